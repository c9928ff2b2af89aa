// The driver's own logic, in-process, with a fake session: every path from the
// connect to the commit, with and without the trace switch, what is printed in
// which order, the database calls made, and the exit status. The credential
// file and the statement file are real files in a fresh working directory.
#include "run/driver.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/version.h"
#include "credentials/credential_writer.h"
#include "db/journal.h"
#include "db/session.h"
#include "db/status.h"
#include "platform/file_names.h"
#include "run/command_line.h"
#include "support/temp_dir.h"

namespace kolvadex::testing {
namespace {

// What the fake session answers, operation by operation.
struct Outcomes {
  // Every default answer lets the run go through: the Committed case sets none of them and ends
  // with status 58.
  db::Status connect{};
  db::Status switch_schema{};
  db::Status execute{};
  db::Status check{};                         // CheckConstraints
  db::Status claim{};                         // the journal's lookup of the key
  // When set, the three-column lookup answers one row with the entry's section, row count and
  // time. When empty, the lookup answers no row, meaning the key is not in the journal yet.
  std::optional<db::JournalEntry> applied{};  // the committed row the lookup finds
  // A value of 0 gives the KeyWithAJournalThatKeepsNoRow case, where the INSERT is found to keep
  // no row.
  std::uint64_t journal_rows = 1;             // rows each journal command touches or counts
  db::Status record{};                        // the journal's UPDATE of the row count
  db::Status commit{};
  db::Status rollback{};
  // This is what RowsProcessed reports after a successful Execute. Run sets it to 0 when Execute
  // fails.
  std::uint64_t rows = 1;
  // TakeNotices hands over at most the one notice left by the last recorded call. notices_left_out
  // is passed along as the count of notices that were dropped.
  bool notices = false;  // one notice after each operation
  std::uint64_t notices_left_out = 0;
  // Run raises SIGINT inside Execute, so the driver's handling of the signal happens while the
  // statement counts as running.
  bool signal_in_execute = false;  // SIGINT arrives while the statement runs
};

// Records every call in `log` and answers from `outcomes`.
class FakeSession final : public db::Session {
 public:
  // Holds references only: the outcomes and the log must outlive the session, which the tests
  // ensure by keeping both in the test's frame across RunTool.
  FakeSession(const Outcomes& outcomes, std::vector<std::string>& log)
      : outcomes_(outcomes), log_(log) {}

  // Logs user, password and service in that order. The record {"QV", "batch", "geheim", "FAKE"}
  // therefore gives the "Connect(batch,geheim,QV)" of CONNECTED.
  db::Status Connect(const db::ConnectParams& params) override {
    return Record("Connect(" + std::string(params.user) + "," + std::string(params.password) + "," +
                      std::string(params.service) + ")",
                  outcomes_.connect);
  }
  db::Status SwitchSchema(std::string_view schema) override {
    return Record("SwitchSchema(" + std::string(schema) + ")", outcomes_.switch_schema);
  }
  // Goes through Run rather than Record so that the signal and the row count can be handled.
  db::Status Execute(std::string_view statement) override {
    return Run("Execute(" + std::string(statement) + ")");
  }
  db::Status CheckConstraints() override { return Record("CheckConstraints", outcomes_.check); }
  // A journal in memory: the lookup finds `applied`, every other command
  // touches or counts `journal_rows`. Logged as the commands' first words.
  db::Status RunCommands(std::span<const db::Command> commands,
                         std::vector<db::Answer>& answers) override {
    // Logs the first word of each command's SQL, joined by commas. For example, an INSERT followed
    // by a SELECT is logged as "RunCommands(INSERT,SELECT)".
    std::string call = "RunCommands(";
    for (const db::Command& command : commands) {
      call += std::string(command.sql.substr(0, command.sql.find(' '))) +
              (&command == &commands.back() ? ")" : ",");
    }
    // A batch whose first command asks for three columns is taken as the journal lookup, one whose
    // first command starts with UPDATE as the row-count record, and any other batch (the INSERT)
    // always succeeds.
    const bool lookup = commands.front().columns == 3;
    const bool update = commands.front().sql.starts_with("UPDATE");
    db::Status outcome =
        Record(call, lookup ? outcomes_.claim : (update ? outcomes_.record : db::Status::Ok()));
    // A failed batch appends no answers, so the driver sees only the status.
    if (outcome.failed()) return outcome;
    // Appends one answer per command: the applied row for a three-column command, or no row when
    // applied is empty. A one-column command gets a single row holding journal_rows as text, and a
    // zero-column command gets journal_rows as its row count.
    for (const db::Command& command : commands) {
      db::Answer& answer = answers.emplace_back();
      if (command.columns == 3 && outcomes_.applied) {
        const db::JournalEntry& entry = *outcomes_.applied;
        answer.rows.push_back({entry.section, entry.rows_processed, entry.applied_at});
      } else if (command.columns == 1) {
        answer.rows.push_back({std::to_string(outcomes_.journal_rows)});
      } else if (command.columns == 0) {
        answer.rows_processed = outcomes_.journal_rows;
      }
    }
    return outcome;
  }
  [[nodiscard]] const db::Dialect& dialect() const override {
    // A function-local static, so the returned reference stays valid after the call.
    static constexpr db::Dialect kDialect{'?', "NOW", "APPLIED_AT", ""};
    return kDialect;
  }
  db::Status Commit() override { return Record("Commit", outcomes_.commit); }
  db::Status Rollback() override { return Record("Rollback", outcomes_.rollback); }
  // std::exchange empties the pending notice, so each notice is handed out once. Because every
  // recorded call replaces it, the traced cases show a notice after SwitchSchema but none after
  // Connect.
  db::Notices TakeNotices() override {
    if (!outcomes_.notices || pending_notice_.empty()) return {};
    return {{std::exchange(pending_notice_, {})}, outcomes_.notices_left_out};
  }
  [[nodiscard]] std::uint64_t RowsProcessed() const override { return rows_; }
  // Only logs and does not go through Record, so it leaves no notice. The seconds come from
  // TIMEOUT, and they are 0 when the section has none, as the cases show.
  void SetTimeLimit(int seconds) override {
    log_.push_back("SetTimeLimit(" + std::to_string(seconds) + ")");
  }
  // Only sets the atomic flag, which Run reads right after raising SIGINT.
  void RequestCancel() noexcept override { cancel_requested_.store(true); }

 private:
  // The notice is named after the call's text before "(", e.g. "Hinweis nach Execute".
  db::Status Record(std::string call, const db::Status& outcome) {
    pending_notice_ = "Hinweis nach " + call.substr(0, call.find('('));
    log_.push_back(std::move(call));
    return outcome;
  }

  // std::raise returns only after the handler has run. So if the driver's handler asked for a
  // cancel, the flag is already set, and the log line becomes "Execute( UPDATE T SET A = 7 )
  // RequestCancel".
  db::Status Run(std::string call) {
    if (outcomes_.signal_in_execute) {
      EXPECT_EQ(std::raise(SIGINT), 0);
      if (cancel_requested_.load()) call += " RequestCancel";
    }
    db::Status outcome = Record(std::move(call), outcomes_.execute);
    rows_ = outcome.ok() ? outcomes_.rows : 0;
    return outcome;
  }

  const Outcomes& outcomes_;
  std::vector<std::string>& log_;
  std::string pending_notice_;
  std::uint64_t rows_ = 0;
  // Never reset, since each run opens a fresh session.
  std::atomic<bool> cancel_requested_{false};
};

// Builds the error status that the database answers with, for example code -904 with its ORA text.
db::Status Fail(int code, std::string message) {
  return db::Status::Error(code, std::move(message));
}

// Marked as a lost connection. A failed commit then gives status 5 and the "Ergebnis des Commits
// unbekannt" message instead of the plain commit failure.
db::Status LostConnection(int code, std::string message) {
  db::Status status = Fail(code, std::move(message));
  status.SetConnectionLost();
  return status;
}

// Marked as an exceeded time limit, which gives the "Zeitlimit von 5 s (TIMEOUT)" message after
// the SQL-Fehler line.
db::Status TimedOut(int code, std::string message) {
  db::Status status = Fail(code, std::move(message));
  status.SetTimeLimitExceeded();
  return status;
}

// With the parameter "7", $parm01 becomes 7, and the statement is sent as " UPDATE T SET A = 7 "
// with the spaces seen in the calls.
constexpr const char* kUpdate = "[JOB]\nSQL001=UPDATE T SET A = $parm01\n";
// ROWS=1 is the row guard: 3 processed rows, or 0, roll the change back with status 4.
constexpr const char* kUpdateRows = "[JOB]\nSQL001=UPDATE T SET A = $parm01\nROWS=1\n";
// TIMEOUT=5 reaches the session as SetTimeLimit(5). Without it the runs call SetTimeLimit(0).
constexpr const char* kUpdateTimeout = "[JOB]\nSQL001=UPDATE T SET A = $parm01\nTIMEOUT=5\n";
// A statement that changes no rows: it is refused for a rehearsal or a run key, and never
// executed.
constexpr const char* kSelect = "[JOB]\nSQL001=SELECT A FROM T WHERE ID = $parm01\n";
constexpr const char* kSelectRows = "[JOB]\nSQL001=SELECT A FROM T\nROWS=1\n";
// This file has no [JOB] section, so the run connects, finds no statement and ends with status 3.
constexpr const char* kOtherSection = "[OTHER]\nSQL001=UPDATE T SET A = 1\n";

// The calls of a run up to the statement.
#define CONNECTED "Connect(batch,geheim,QV); SwitchSchema(RARAZOVE); "
// What the trace switch prints before the connect's outcome, and what reading
// the statement adds after it.
#define TRACE_START        \
  " Parm = '7'\n"          \
  "\n DB-Informationen:\n" \
  "  DbSys    = 'FAKE'\n"  \
  "  DbName   = 'QV'\n"    \
  "  Benutzer = 'batch'\n" \
  "  Passwort = '********'\n"
// Printed after the connect, when the statement file is read. The NoStatementTraced case shows
// only its first two lines when the section is missing.
#define TRACE_STATEMENT "\nStr GetIniValues\n  >>>>> SQL-Statement <<<<<\n"
#define ROLLED_BACK_REHEARSAL "Probelauf: zurueckgerollt, nichts festgeschrieben\n"
// What a rehearsal prints before executing: the statement with its parameter substituted.
#define SENT "\n Probelauf - Anweisung wie gesendet:\n UPDATE T SET A = 7 \n"

// One complete run of RunTool. Each pointer left null leaves its environment variable unset.
struct Case {
  const char* name;
  // true adds "/D" after the parameter.
  bool trace = false;
  const char* dry_run = nullptr;  // KOLVADEX_DRY_RUN, unset when null
  const char* statement_file = kUpdate;
  const char* run_key = nullptr;  // KOLVADEX_RUN_KEY, unset when null
  Outcomes outcomes{};
  // The test joins the logged calls the same way, so even the last call is followed by "; ".
  const char* calls = "";  // "; " after each
  const char* out = "";
  // 58 marks a completed run: committed, rehearsed or already applied. The test expects empty
  // standard error only for 58.
  int status = 0;
};

// Statuses seen in these cases: 0 when the connect or schema switch fails, 1 for an invalid
// environment variable, 3 when the run is refused before the statement executes, 4 when it fails
// or is rolled back, 5 when the commit's result is unknown, and 58 when the run completes.
const Case kCases[] = {
    {.name = "Committed",
     .calls = CONNECTED "SetTimeLimit(0); Execute( UPDATE T SET A = 7 ); Commit; ",
     .out = "",
     .status = 58},
    {.name = "CommittedTraced",
     .trace = true,
     .outcomes = {.notices = true},
     .calls = CONNECTED "SetTimeLimit(0); Execute( UPDATE T SET A = 7 ); Commit; ",
     .out = TRACE_START " Datenbankhinweis: Hinweis nach SwitchSchema\n" TRACE_STATEMENT
                        " Datenbankhinweis: Hinweis nach Execute\n"
                        "\n SQL-Fehler : 0\n"
                        " Datenbankhinweis: Hinweis nach Commit\n",
     .status = 58},
    // A server that floods the session with notices: those kept, and how
    // many more there were.
    {.name = "NoticesLeftOut",
     .trace = true,
     .outcomes = {.notices = true, .notices_left_out = 5},
     .calls = CONNECTED "SetTimeLimit(0); Execute( UPDATE T SET A = 7 ); Commit; ",
     .out = TRACE_START " Datenbankhinweis: Hinweis nach SwitchSchema\n"
                        " Datenbankhinweise: 5 weitere ausgelassen\n" TRACE_STATEMENT
                        " Datenbankhinweis: Hinweis nach Execute\n"
                        " Datenbankhinweise: 5 weitere ausgelassen\n"
                        "\n SQL-Fehler : 0\n"
                        " Datenbankhinweis: Hinweis nach Commit\n"
                        " Datenbankhinweise: 5 weitere ausgelassen\n",
     .status = 58},
    {.name = "NoticesOnlyWithTheTrace",
     .outcomes = {.notices = true},
     .calls = CONNECTED "SetTimeLimit(0); Execute( UPDATE T SET A = 7 ); Commit; ",
     .out = "",
     .status = 58},
    {.name = "NoRowProcessedIsCommitted",
     .trace = true,
     .outcomes = {.execute = db::Status::NoRowsProcessed(), .rows = 0},
     .calls = CONNECTED "SetTimeLimit(0); Execute( UPDATE T SET A = 7 ); Commit; ",
     .out = TRACE_START TRACE_STATEMENT "\n SQL-Fehler : 1403\n",
     .status = 58},
    {.name = "ConnectFails",
     .outcomes = {.connect = Fail(-1017, "ORA-01017: invalid username/password")},
     .calls = "Connect(batch,geheim,QV); ",
     .out = "dbConnect_Status: -1017\n",
     .status = 0},
    {.name = "ConnectFailsTraced",
     .trace = true,
     .outcomes = {.connect = Fail(-1017, "ORA-01017: invalid username/password")},
     .calls = "Connect(batch,geheim,QV); ",
     .out = TRACE_START "dbConnect_Status: -1017\n"
                        " Datenbankmeldung: ORA-01017: invalid username/password\n",
     .status = 0},
    {.name = "BackendUnavailable",
     .outcomes = {.connect = db::Status::BackendUnavailable("Bibliothek fehlt")},
     .calls = "Connect(batch,geheim,QV); ",
     .out = "Bibliothek fehlt\ndbConnect_Status: -100000\n",
     .status = 0},
    {.name = "BackendUnavailableTraced",
     .trace = true,
     .outcomes = {.connect = db::Status::BackendUnavailable("Bibliothek fehlt")},
     .calls = "Connect(batch,geheim,QV); ",
     .out = TRACE_START "Bibliothek fehlt\ndbConnect_Status: -100000\n",
     .status = 0},
    {.name = "BackendUnavailableWithoutReason",
     .outcomes = {.connect = db::Status::BackendUnavailable("")},
     .calls = "Connect(batch,geheim,QV); ",
     .out = "dbConnect_Status: -100000\n",
     .status = 0},
    {.name = "SchemaSwitchFails",
     .trace = true,
     .outcomes = {.switch_schema = Fail(-400, "SQLSTATE 3F000: Schema fehlt")},
     .calls = CONNECTED,
     .out = TRACE_START "dbConnect_Status: -400\n Datenbankmeldung: SQLSTATE 3F000: Schema fehlt\n",
     .status = 0},
    // The statement file is not read after a failed switch.
    {.name = "SchemaSwitchFailsBeforeTheStatementFile",
     .trace = true,
     .outcomes = {.switch_schema = Fail(-1435, "ORA-01435: user does not exist")},
     .calls = CONNECTED,
     .out =
         TRACE_START "dbConnect_Status: -1435\n Datenbankmeldung: ORA-01435: user does not exist\n",
     .status = 0},
    {.name = "NoStatement",
     .statement_file = kOtherSection,
     .calls = CONNECTED,
     .out = "",
     .status = 3},
    {.name = "NoStatementTraced",
     .trace = true,
     .statement_file = kOtherSection,
     .calls = CONNECTED,
     .out = TRACE_START "\nStr GetIniValues\n",
     .status = 3},
    {.name = "StatementFails",
     .outcomes = {.execute = Fail(-904, "ORA-00904: invalid identifier")},
     .calls = CONNECTED "SetTimeLimit(0); Execute( UPDATE T SET A = 7 ); Rollback; ",
     .out = "\n SQL-Fehler : -904\n",
     .status = 4},
    {.name = "StatementFailsTraced",
     .trace = true,
     .outcomes = {.execute = Fail(-904, "ORA-00904: invalid identifier"),
                  .rollback = Fail(-3113, "ORA-03113: end-of-file")},
     .calls = CONNECTED "SetTimeLimit(0); Execute( UPDATE T SET A = 7 ); Rollback; ",
     .out = TRACE_START TRACE_STATEMENT
     "\n SQL-Fehler : -904\n Datenbankmeldung: ORA-00904: invalid identifier\n",
     .status = 4},
    {.name = "CommitFails",
     .trace = true,
     .outcomes = {.commit = Fail(-2091, "ORA-02091: transaction rolled back")},
     .calls = CONNECTED "SetTimeLimit(0); Execute( UPDATE T SET A = 7 ); Commit; Rollback; ",
     .out = TRACE_START TRACE_STATEMENT
     "\n SQL-Fehler : 0\n"
     "dbCommit_Status: -2091\n Datenbankmeldung: ORA-02091: transaction rolled back\n",
     .status = 4},
    {.name = "CommitLosesTheConnection",
     .outcomes = {.commit = LostConnection(-3113, "ORA-03113: end-of-file")},
     .calls = CONNECTED "SetTimeLimit(0); Execute( UPDATE T SET A = 7 ); Commit; Rollback; ",
     .out = "dbCommit_Status: -3113\n"
            "Ergebnis des Commits unbekannt (Verbindung zur Datenbank abgebrochen); Daten vor "
            "einer Wiederholung pruefen\n",
     .status = 5},
    {.name = "RowsInRangeAreCommitted",
     .statement_file = kUpdateRows,
     .calls = CONNECTED "SetTimeLimit(0); Execute( UPDATE T SET A = 7 ); Commit; ",
     .out = "",
     .status = 58},
    {.name = "RowsOutsideTheRangeAreRolledBack",
     .statement_file = kUpdateRows,
     .outcomes = {.rows = 3},
     .calls = CONNECTED "SetTimeLimit(0); Execute( UPDATE T SET A = 7 ); Rollback; ",
     .out = "3 Zeilen verarbeitet, erwartet ROWS=1: Aenderung zurueckgerollt\n",
     .status = 4},
    {.name = "RowsOnAStatementThatChangesNoRows",
     .statement_file = kSelectRows,
     .calls = CONNECTED,
     .out = "ROWS in Sektion 'JOB' gilt nur fuer UPDATE, DELETE, INSERT und MERGE; Anweisung wird "
            "nicht ausgefuehrt\n",
     .status = 3},
    {.name = "TimeoutExceeded",
     .trace = true,
     .statement_file = kUpdateTimeout,
     .outcomes = {.execute = TimedOut(-3156, "ORA-03156: OCI call timed out")},
     .calls = CONNECTED "SetTimeLimit(5); Execute( UPDATE T SET A = 7 ); Rollback; ",
     .out = TRACE_START TRACE_STATEMENT
     "\n SQL-Fehler : -3156\n"
     "Zeitlimit von 5 s (TIMEOUT) ueberschritten: Anweisung auf dem Server abgebrochen, "
     "Aenderung zurueckgerollt\n"
     " Datenbankmeldung: ORA-03156: OCI call timed out\n",
     .status = 4},
    {.name = "FailureWithinTheTimeout",
     .statement_file = kUpdateTimeout,
     .outcomes = {.execute = Fail(-1, "ORA-00001: unique constraint violated")},
     .calls = CONNECTED "SetTimeLimit(5); Execute( UPDATE T SET A = 7 ); Rollback; ",
     .out = "\n SQL-Fehler : -1\n",
     .status = 4},
    {.name = "Rehearsal",
     .dry_run = "1",
     .outcomes = {.rows = 2},
     .calls =
         CONNECTED "SetTimeLimit(0); Execute( UPDATE T SET A = 7 ); CheckConstraints; Rollback; ",
     .out = SENT " Verarbeitete Zeilen: 2\n" ROLLED_BACK_REHEARSAL,
     .status = 58},
    {.name = "RehearsalTraced",
     .trace = true,
     .dry_run = "1",
     .calls =
         CONNECTED "SetTimeLimit(0); Execute( UPDATE T SET A = 7 ); CheckConstraints; Rollback; ",
     .out = TRACE_START TRACE_STATEMENT SENT
     " Verarbeitete Zeilen: 1\n\n SQL-Fehler : 0\n" ROLLED_BACK_REHEARSAL,
     .status = 58},
    {.name = "RehearsalWithAFailingStatement",
     .dry_run = "1",
     .outcomes = {.execute = Fail(-904, "ORA-00904: invalid identifier")},
     .calls = CONNECTED "SetTimeLimit(0); Execute( UPDATE T SET A = 7 ); Rollback; ",
     .out = SENT "\n SQL-Fehler : -904\n" ROLLED_BACK_REHEARSAL,
     .status = 4},
    {.name = "RehearsalWithRowsOutsideTheRange",
     .dry_run = "1",
     .statement_file = kUpdateRows,
     .outcomes = {.rows = 0},
     .calls = CONNECTED "SetTimeLimit(0); Execute( UPDATE T SET A = 7 ); Rollback; ",
     .out = SENT
     " Verarbeitete Zeilen: 0\n"
     "0 Zeilen verarbeitet, erwartet ROWS=1: Aenderung zurueckgerollt\n" ROLLED_BACK_REHEARSAL,
     .status = 4},
    {.name = "RehearsalRollbackFails",
     .trace = true,
     .dry_run = "1",
     .outcomes = {.rollback = Fail(-3114, "ORA-03114: not connected")},
     .calls =
         CONNECTED "SetTimeLimit(0); Execute( UPDATE T SET A = 7 ); CheckConstraints; Rollback; ",
     .out = TRACE_START TRACE_STATEMENT SENT " Verarbeitete Zeilen: 1\n\n SQL-Fehler : 0\n"
                                             "dbRollback_Status: -3114\n"
                                             " Datenbankmeldung: ORA-03114: not connected\n",
     .status = 4},
    {.name = "RehearsalOfAStatementThatChangesNoRows",
     .dry_run = "1",
     .statement_file = kSelect,
     .calls = CONNECTED,
     .out = "\n Probelauf - Anweisung wie gesendet:\n SELECT A FROM T WHERE ID = 7 \n"
            "Probelauf: nur UPDATE, DELETE, INSERT und MERGE werden ausgefuehrt; diese "
            "Anweisung wird nicht ausgefuehrt\n",
     .status = 3},
    {.name = "InvalidRehearsalSwitch",
     .dry_run = "ja",
     .calls = "",
     .out = "KOLVADEX_DRY_RUN='ja' ist ungueltig: nur 1 (Probelauf) ist erlaubt; nichts "
            "ausgefuehrt\n",
     .status = 1},
    {.name = "InterruptCancelsTheStatement",
     .trace = true,
     .outcomes = {.execute = Fail(-1013, "ORA-01013: user requested cancel"),
                  .signal_in_execute = true},
     .calls = CONNECTED "SetTimeLimit(0); Execute( UPDATE T SET A = 7 ) RequestCancel; Rollback; ",
     .out = TRACE_START TRACE_STATEMENT
     "\n SQL-Fehler : -1013\n"
     "Abbruch angefordert (Signal): Anweisung auf dem Server abgebrochen, Aenderung "
     "zurueckgerollt\n"
     " Datenbankmeldung: ORA-01013: user requested cancel\n",
     .status = 4},
    // The statement ended before the cancel reached it: a guard still to
    // decide means nothing is committed ...
    {.name = "InterruptAfterTheStatementBeforeTheCommit",
     .statement_file = kUpdateRows,
     .outcomes = {.signal_in_execute = true},
     .calls = CONNECTED "SetTimeLimit(0); Execute( UPDATE T SET A = 7 ) RequestCancel; Rollback; ",
     .out = "Abbruch angefordert (Signal): Anweisung auf dem Server abgebrochen, Aenderung "
            "zurueckgerollt\n",
     .status = 4},
    // ... and so is one without a guard.
    {.name = "InterruptAfterTheStatementWithTheCommitNotSent",
     .outcomes = {.signal_in_execute = true},
     .calls = CONNECTED "SetTimeLimit(0); Execute( UPDATE T SET A = 7 ) RequestCancel; Rollback; ",
     .out = "Abbruch angefordert (Signal): Anweisung auf dem Server abgebrochen, Aenderung "
            "zurueckgerollt\n",
     .status = 4},
    // A rehearsal makes the checks of the commit (deferred constraints).
    {.name = "RehearsalWithADeferredConstraintFailing",
     .trace = true,
     .dry_run = "1",
     .outcomes = {.check = Fail(-787, "FOREIGN KEY constraint failed")},
     .calls =
         CONNECTED "SetTimeLimit(0); Execute( UPDATE T SET A = 7 ); CheckConstraints; Rollback; ",
     .out = TRACE_START TRACE_STATEMENT SENT " Verarbeitete Zeilen: 1\n\n SQL-Fehler : 0\n"
                                             "dbCommit_Status: -787\n Datenbankmeldung: FOREIGN "
                                             "KEY constraint failed\n" ROLLED_BACK_REHEARSAL,
     .status = 4},
    // A placeholder of the statement file left without its value is refused
    // before anything is executed.
    {.name = "PlaceholderWithoutItsParameter",
     .statement_file = "[JOB]\nSQL001=UPDATE T SET A = '$parm02' WHERE B = '$parm01'\n",
     .calls = CONNECTED,
     .out = "Platzhalter $parm02 in Sektion 'JOB' bleibt ohne Wert: 1 Parameter angegeben; "
            "Anweisung wird nicht ausgefuehrt\n",
     .status = 3},
    // A run key: the journal row before the statement, its row count after.
    {.name = "Keyed",
     .trace = true,
     .run_key = "job-1",
     .calls = CONNECTED "SetTimeLimit(0); RunCommands(SELECT); RunCommands(INSERT,SELECT); "
                        "Execute( UPDATE T SET A = 7 ); "
                        "RunCommands(UPDATE,SELECT); Commit; ",
     .out = TRACE_START TRACE_STATEMENT " Journal: Lauf 'job-1' eingetragen\n"
                                        "\n SQL-Fehler : 0\n Journal: 1 Zeilen vermerkt\n",
     .status = 58},
    {.name = "KeyAlreadyApplied",
     .run_key = "job-1",
     .outcomes = {.applied = db::JournalEntry{"JOB", "3", "2026-12-13 10:00:00 +01:00"}},
     .calls = CONNECTED "SetTimeLimit(0); RunCommands(SELECT); Rollback; ",
     .out = "Lauf 'job-1' wurde bereits am 2026-12-13 10:00:00 +01:00 festgeschrieben (3 Zeilen "
            "verarbeitet); Anweisung wird nicht ausgefuehrt\n",
     .status = 58},
    // A key is one run of one section: another section's run is not applied.
    {.name = "KeyCommittedForAnotherSection",
     .run_key = "job-1",
     .outcomes = {.applied = db::JournalEntry{"OTHER", "3", "2026-12-13 10:00:00 +01:00"}},
     .calls = CONNECTED "SetTimeLimit(0); RunCommands(SELECT); Rollback; ",
     .out = "Lauf 'job-1' wurde fuer Sektion 'OTHER' festgeschrieben, nicht fuer Sektion 'JOB'; "
            "Anweisung wird nicht ausgefuehrt\n",
     .status = 3},
    {.name = "KeyWithoutAJournalTable",
     .run_key = "job-1",
     .outcomes = {.claim = Fail(-1, "no such table: KOLVADEX_JOURNAL")
                               .SetCondition(db::Condition::kMissingTable)},
     .calls = CONNECTED "SetTimeLimit(0); RunCommands(SELECT); Rollback; ",
     .out = "Journaltabelle KOLVADEX_JOURNAL gibt es nicht; ihre Definition steht in "
            "<journal>/oracle.sql; Anweisung wird nicht ausgefuehrt\n",
     .status = 3},
    // A journal that keeps no row (or more than one) is refused before the
    // statement, and after it the change is rolled back.
    {.name = "KeyWithAJournalThatKeepsNoRow",
     .run_key = "job-1",
     .outcomes = {.journal_rows = 0},
     .calls = CONNECTED "SetTimeLimit(0); RunCommands(SELECT); RunCommands(INSERT,SELECT); "
                        "Rollback; ",
     .out = "Journaltabelle KOLVADEX_JOURNAL: das INSERT hat 0 Zeilen eingetragen, erwartet 1; "
            "Anweisung wird nicht ausgefuehrt\n",
     .status = 3},
    // Another run holds the key longer than TIMEOUT.
    {.name = "KeyHeldBeyondTheTimeout",
     .statement_file = kUpdateTimeout,
     .run_key = "job-1",
     .outcomes = {.claim = TimedOut(-5, "database is locked")},
     .calls = CONNECTED "SetTimeLimit(5); RunCommands(SELECT); Rollback; ",
     .out = "\n SQL-Fehler : -5\nZeitlimit von 5 s (TIMEOUT) ueberschritten: Anweisung auf dem "
            "Server abgebrochen, Aenderung zurueckgerollt\n",
     .status = 4},
    // A guard that refuses the change rolls the journal row back with it.
    {.name = "KeyWithRowsOutsideTheRange",
     .statement_file = kUpdateRows,
     .run_key = "job-1",
     .outcomes = {.rows = 3},
     .calls = CONNECTED "SetTimeLimit(0); RunCommands(SELECT); RunCommands(INSERT,SELECT); "
                        "Execute( UPDATE T SET A = 7 ); Rollback; ",
     .out = "3 Zeilen verarbeitet, erwartet ROWS=1: Aenderung zurueckgerollt\n",
     .status = 4},
    {.name = "KeyedRehearsal",
     .dry_run = "1",
     .run_key = "job-1",
     .calls = CONNECTED "SetTimeLimit(0); RunCommands(SELECT); RunCommands(INSERT,SELECT); "
                        "Execute( UPDATE T SET A = 7 ); RunCommands(UPDATE,SELECT); "
                        "CheckConstraints; Rollback; ",
     .out = " Probelauf - Lauf 'job-1' steht noch nicht im Journal\n" SENT
            " Verarbeitete Zeilen: 1\n" ROLLED_BACK_REHEARSAL,
     .status = 58},
    {.name = "KeyedRehearsalOfAnAppliedKey",
     .dry_run = "1",
     .run_key = "job-1",
     .outcomes = {.applied = db::JournalEntry{"JOB", "1", "2026-12-13 10:00:00 +00:00"}},
     .calls = CONNECTED "SetTimeLimit(0); RunCommands(SELECT); Rollback; ",
     .out = "Lauf 'job-1' wurde bereits am 2026-12-13 10:00:00 +00:00 festgeschrieben (1 Zeilen "
            "verarbeitet); Anweisung wird nicht ausgefuehrt\n" ROLLED_BACK_REHEARSAL,
     .status = 58},
    {.name = "KeyOnAStatementThatChangesNoRows",
     .statement_file = kSelect,
     .run_key = "job-1",
     .calls = CONNECTED,
     .out = "KOLVADEX_RUN_KEY gilt nur fuer UPDATE, DELETE, INSERT und MERGE; Anweisung der "
            "Sektion 'JOB' wird nicht ausgefuehrt\n",
     .status = 3},
    {.name = "KeyTooLong",
     .run_key =
         "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567"
         "8901234567890123456789012345678901234567890123456789012345678901234567890123456789012345"
         "678901234567890123456789"
         "0",
     .calls = "",
     .out = "KOLVADEX_RUN_KEY ist ungueltig (201 Bytes): erlaubt sind hoechstens 200 Bytes aus "
            "druckbaren ASCII-Zeichen (0x20 bis 0x7E); nichts ausgefuehrt\n",
     .status = 1},
    {.name = "KeyOf200Bytes",
     .run_key =
         "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567"
         "8901234567890123456789012345678901234567890123456789012345678901234567890123456789012345"
         "678901234567890123456789",
     .calls = CONNECTED "SetTimeLimit(0); RunCommands(SELECT); RunCommands(INSERT,SELECT); "
                        "Execute( UPDATE T SET A = 7 ); RunCommands(UPDATE,SELECT); Commit; ",
     .out = "",
     .status = 58},
    {.name = "KeyWithAControlCharacter",
     .run_key = "job\x7f"
                "1",
     .calls = "",
     .out = "KOLVADEX_RUN_KEY ist ungueltig (Steuerzeichen): erlaubt sind hoechstens 200 Bytes aus "
            "druckbaren ASCII-Zeichen (0x20 bis 0x7E); nichts ausgefuehrt\n",
     .status = 1},
    {.name = "KeyWithAByteBeyondAscii",
     .run_key = "nacht-\xe4",
     .calls = "",
     .out = "KOLVADEX_RUN_KEY ist ungueltig (Byte ausserhalb von ASCII): erlaubt sind hoechstens "
            "200 Bytes aus druckbaren ASCII-Zeichen (0x20 bis 0x7E); nichts ausgefuehrt\n",
     .status = 1},
    {.name = "PlaceholderTwice",
     .trace = true,
     .statement_file = "[JOB]\nSQL001=UPDATE T SET A = $parm01 WHERE B = $parm01\n",
     .calls = CONNECTED,
     .out = TRACE_START TRACE_STATEMENT
     "Platzhalter $parm01 in Sektion 'JOB' bleibt ohne Wert: nur sein erstes Vorkommen wird "
     "ersetzt (1 Parameter angegeben); Anweisung wird nicht ausgefuehrt\n",
     .status = 3},
};

class DriverTest : public ::testing::TestWithParam<Case> {};

TEST_P(DriverTest, RunsTheStagesInOrder) {
  const Case& c = GetParam();
  TempDir dir;
  // The record names FAKE as the database system. The statement file is therefore written as
  // KOLVADEX.FAKE.INI, and the factory is expected to be asked for "FAKE".
  dir.Write("QV.INI", credentials::FormatCredentialFile({"QV", "batch", "geheim", "FAKE"}));
  dir.Write("KOLVADEX.FAKE.INI", c.statement_file);
  // Switches the working directory to the folder, where the statement file is looked for.
  const WorkingDirectory in_folder(dir.path());
  // Only set when the case gives a value. Both variables are unset right after RunTool so that the
  // next case starts without them.
  if (c.dry_run != nullptr) setenv("KOLVADEX_DRY_RUN", c.dry_run, 1);
  if (c.run_key != nullptr) setenv("KOLVADEX_RUN_KEY", c.run_key, 1);

  std::vector<std::string> log;
  std::string opened;
  // Records the database system the session was opened for. A run refused before the connect, such
  // as an invalid KOLVADEX_DRY_RUN, leaves it empty.
  const SessionFactory open_session = [&](std::string_view database_system) {
    opened = database_system;
    return std::make_unique<FakeSession>(c.outcomes, log);
  };
  const std::string credential_file = dir.File("QV.INI");
  // Like argv, with the program name first. "7" is the one parameter that replaces $parm01.
  std::vector<std::string_view> args = {"kolvadex", "JOB", credential_file, "7"};
  if (c.trace) args.emplace_back("/D");
  std::ostringstream out;
  std::ostringstream err;
  const int status = RunTool(args, out, err, open_session);

  unsetenv("KOLVADEX_DRY_RUN");
  unsetenv("KOLVADEX_RUN_KEY");
  std::string calls;
  for (const std::string& call : log) calls += call + "; ";
  EXPECT_EQ(calls, c.calls);
  // The journal table's definitions lie beside the folder of the program.
  std::string expected = c.out;
  // "<journal>" is 9 characters long. It is replaced by kJournalFolder under the program's
  // grandparent folder, so a program in <build>/tests maps to <build>/kJournalFolder.
  if (const std::size_t at = expected.find("<journal>"); at != std::string::npos) {
    const std::filesystem::path program = platform::ProgramPath();
    expected.replace(at, 9, (program.parent_path().parent_path() / kJournalFolder).string());
  }
  EXPECT_EQ(out.str(), expected);
  EXPECT_EQ(status, c.status);
  // A run that does not complete says why on standard error, in one line.
  if (c.status == 58) {
    EXPECT_EQ(err.str(), "");
  } else {
    EXPECT_TRUE(err.str().starts_with("kolvadex: ")) << err.str();
    // The only newline is the last character, so the reason is exactly one line.
    EXPECT_EQ(err.str().find('\n'), err.str().size() - 1) << err.str();
  }
  EXPECT_EQ(opened, log.empty() ? "" : "FAKE");
}

INSTANTIATE_TEST_SUITE_P(Paths, DriverTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) {
                           return std::string(param.param.name);
                         });

// A record that answers every key gives the database system the password:
// no line shows it, with the trace switch or without.
TEST(DriverSecretTest, DatabaseSystemThatIsThePasswordIsMasked) {
  TempDir dir;
  const std::string secret = "pa/ss";
  // All four fields are the secret, and its "/" breaks the rule that the database system contains
  // no path. The run stops with status 3, and because the system equals the password, the error
  // shows it as '********'.
  dir.Write("QV.INI", credentials::FormatCredentialFile({secret, secret, secret, secret}));
  const WorkingDirectory in_folder(dir.path());
  Outcomes outcomes;
  std::vector<std::string> log;
  const SessionFactory open_session = [&](std::string_view) {
    return std::make_unique<FakeSession>(outcomes, log);
  };
  for (const bool trace : {false, true}) {
    std::vector<std::string_view> args = {"kolvadex", "JOB", "QV.INI", "7"};
    if (trace) args.emplace_back("/D");
    std::ostringstream out;
    std::ostringstream err;
    // Both with and without the trace, the refusal comes before any statement is executed.
    EXPECT_EQ(RunTool(args, out, err, open_session), 3);
    EXPECT_EQ(err.str().find(secret), std::string::npos) << err.str();
    EXPECT_TRUE(out.str().ends_with(
        "Ungueltiges Datenbanksystem '********': es darf keinen Pfad enthalten\n"))
        << out.str();
    EXPECT_EQ(out.str().find(secret), std::string::npos) << out.str();
  }
}

// Too few arguments: header and usage, and no session is opened.
TEST(DriverUsageTest, WrongCommandLineOpensNoSession) {
  bool opened = false;
  // Only notes that it was called: with too few arguments the run must stop before asking for a
  // session.
  const SessionFactory open_session = [&](std::string_view) -> std::unique_ptr<db::Session> {
    opened = true;
    return nullptr;
  };
  const std::vector<std::string_view> args = {"kolvadex", "JOB"};
  std::ostringstream expected;
  // Built from the same header, count line and usage that TooFewArgumentsPrintHeaderAndUsage
  // spells out in full.
  PrintHeader(expected);
  expected << "Falsche Anzahl Parameter\n\n";
  PrintUsage(expected);
  // The command line's own rule comes first, whatever the environment says.
  for (const char* environment : {"", "KOLVADEX_DRY_RUN", "KOLVADEX_RUN_KEY"}) {
    SCOPED_TRACE(environment);
    // "ja\tnein" is invalid for both variables: it is not "1" for the rehearsal switch, and it
    // holds a control character for the run key. Still only the count error is reported.
    if (*environment != '\0') setenv(environment, "ja\tnein", 1);
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(RunTool(args, out, err, open_session), 1);
    // Counts 1 because the program name is not counted, only "JOB".
    EXPECT_EQ(err.str(),
              "kolvadex: Falsche Anzahl Parameter: 1 angegeben, mindestens Sektion, Zugangsdatei "
              "und ein Parameter erwartet\n");
    if (*environment != '\0') unsetenv(environment);
    EXPECT_EQ(out.str(), expected.str());
  }
  EXPECT_FALSE(opened);
}

}  // namespace
}  // namespace kolvadex::testing
