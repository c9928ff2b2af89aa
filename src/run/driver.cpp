#include "run/driver.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/printable.h"
#include "common/secret.h"
#include "common/sql_text.h"
#include "common/version.h"
#include "credentials/credential_file.h"
#include "db/backend.h"
#include "db/journal.h"
#include "db/service_display.h"
#include "db/session.h"
#include "platform/environment.h"
#include "platform/file_names.h"
#include "platform/interrupt.h"
#include "platform/text_file.h"
#include "run/command_line.h"
#include "run/exit_status.h"
#include "run/run_state.h"
#include "run/statement_stage.h"
#include "statement/guards.h"
#include "statement/substitution.h"

namespace kolvadex {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kDryRunVariable = "KOLVADEX_DRY_RUN";
constexpr const char* kRunKeyVariable = "KOLVADEX_RUN_KEY";
constexpr std::size_t kMaxRunKey = 200;  // bytes, as RUN_KEY of the journal holds them
constexpr const char* kRehearsalRolledBack = "Probelauf: zurueckgerollt, nichts festgeschrieben\n";

// What the database said of a failed operation, for the reason of a run's
// end: "<label> <code>", then its message (escaped; sessions keep secrets out
// of their messages).
std::string Said(std::string_view label, const db::Status& status) {
  std::string said = std::string(label) + " " + std::to_string(status.code());
  if (!status.message().empty()) said += ": " + EscapeControls(status.message());
  return said;
}

// Why `key` cannot be a run key (empty when it can): the journal holds at
// most kMaxRunKey bytes, and every database stores printable ASCII alike.
std::string RunKeyProblem(std::string_view key) {
  if (key.size() > kMaxRunKey) return std::to_string(key.size()) + " Bytes";
  for (const char c : key) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return "Steuerzeichen";
    if (byte > 0x7E) return "Byte ausserhalb von ASCII";
  }
  return {};
}

// The command line, whether the run is a rehearsal and its run key. Too few
// arguments are answered first, with the header and the usage. A rehearsal
// asked for with a typo must not become a real run, and a run key that the
// journal cannot hold must not become a run without one: both are checked
// before anything is read.
Ending ReadCommandLine(std::span<const std::string_view> args, RunState& state, ConsoleOut out) {
  if (!HasEnoughArguments(args, out)) {
    return RunEnd{kExitUsage, "Falsche Anzahl Parameter: " + std::to_string(args.size() - 1) +
                                  " angegeben, mindestens Sektion, Zugangsdatei und ein "
                                  "Parameter erwartet"};
  }
  const std::string dry_run = platform::Environment(kDryRunVariable);
  if (!dry_run.empty() && dry_run != "1") {
    return Refuse(out, kExitUsage,
                  std::string(kDryRunVariable) + "='" + EscapeControls(dry_run) +
                      "' ist ungueltig: nur 1 (Probelauf) ist erlaubt; nichts ausgefuehrt");
  }
  state.rehearsal = dry_run == "1";
  state.run_key = platform::Environment(kRunKeyVariable);
  if (const std::string problem = RunKeyProblem(state.run_key); !problem.empty()) {
    return Refuse(out, kExitUsage,
                  std::string(kRunKeyVariable) + " ist ungueltig (" + problem +
                      "): erlaubt sind hoechstens " + std::to_string(kMaxRunKey) +
                      " Bytes aus druckbaren ASCII-Zeichen (0x20 bis 0x7E); nichts ausgefuehrt");
  }
  if (std::optional<std::string> refused = ReadArguments(args, state, out)) {
    return Refuse(out, kExitUsage, std::move(*refused));
  }
  return std::nullopt;
}

// A connection value as a line may show it: masked where it is the password,
// control characters escaped.
std::string Shown(const RunState& state, const Secret& value) {
  return EscapeControls(MaskSecret(value.view(), state.password.view()));
}

// Reads the four connection values. A file that gives nothing is named in one
// line, and the connect goes ahead with empty values. A key whose value is
// not cipher text is named in one line with the file, and the run ends there,
// before any client is loaded: without its real value it could only connect
// to the wrong place. With the trace switch, the values follow.
Ending ReadCredentials(RunState& state, ConsoleOut out) {
  using credentials::CredentialKey;
  credentials::ConnectionData data =
      credentials::ReadConnectionData(platform::ReadTextFile(state.credential_file));
  if (!data.file_problem.empty()) {
    out << "Zugangsdatei " << state.credential_file << " " << data.file_problem
        << "; die Verbindungsdaten bleiben leer\n";
  }
  Ending undeciphered;
  for (const CredentialKey key : credentials::kCredentialKeys) {
    if (data[key].outcome == credentials::DbValue::Outcome::kBadValue) {
      const RunEnd refused =
          Refuse(out, kExitConnectFailed,
                 "Wert zu " + std::string(credentials::KeyName(key)) + " in " +
                     EscapeControls(state.credential_file) +
                     " ist kein gueltiger Hex-Text (ganze Gruppen zu 16 Ziffern)");
      if (!undeciphered) undeciphered = refused;
    }
  }
  if (undeciphered) return undeciphered;
  state.database_name = std::move(data[CredentialKey::kService].value);
  state.user_name = std::move(data[CredentialKey::kUser].value);
  state.password = std::move(data[CredentialKey::kPassword].value);
  state.database_system = std::move(data[CredentialKey::kDatabaseSystem].value);
  if (!state.trace) return std::nullopt;
  // A value that equals the password (a record that answers every key gives
  // all four the same) is masked under every label.
  const Secret service(db::ServiceForDisplay(Shown(state, state.database_name)));
  out << "\n DB-Informationen:\n"
      << "  DbSys    = '" << Shown(state, state.database_system) << "'\n"
      << "  DbName   = '" << service.view() << "'\n"
      << "  Benutzer = '" << Shown(state, state.user_name) << "'\n"
      << "  Passwort = '" << Shown(state, state.password) << "'\n";
  return std::nullopt;
}

// With the trace switch, the warnings and notices the server sent.
void TraceNotices(const RunState& state, db::Session& session, ConsoleOut out) {
  const db::Notices notices = session.TakeNotices();
  if (!state.trace) return;
  for (const std::string& notice : notices.texts) out << " Datenbankhinweis: " << notice << "\n";
  if (notices.left_out > 0) {
    out << " Datenbankhinweise: " << notices.left_out << " weitere ausgelassen\n";
  }
}

// With the trace switch, the database's own text for a failed operation.
void TraceMessage(const RunState& state, const db::Status& status, ConsoleOut out) {
  if (state.trace && !status.message().empty()) {
    out << " Datenbankmeldung: " << status.message() << "\n";
  }
}

// A failed operation's status line ("<label>: <code>"), then its text.
void PrintFailure(const RunState& state, std::string_view label, const db::Status& status,
                  ConsoleOut out) {
  out << label << ": " << status.code() << "\n";
  TraceMessage(state, status, out);
}

// Connects and switches to the application schema. Failure: the status line
// (and why the backend cannot be used at all, whether tracing or not).
Ending Connect(const RunState& state, db::Session& session, ConsoleOut out) {
  db::Status connected =
      session.Connect({state.user_name.view(), state.password.view(), state.database_name.view()});
  if (connected.ok()) connected = session.SwitchSchema(kApplicationSchema);
  TraceNotices(state, session, out);
  if (connected.ok()) return std::nullopt;
  if (connected.code() == db::kStatusBackendUnavailable) {
    if (!connected.message().empty()) out << connected.message() << "\n";
    out << "dbConnect_Status: " << connected.code() << "\n";
  } else {
    PrintFailure(state, "dbConnect_Status", connected, out);
  }
  if (connected.code() == db::kStatusBackendUnavailable && !connected.message().empty()) {
    return RunEnd{kExitConnectFailed, EscapeControls(connected.message())};
  }
  return RunEnd{kExitConnectFailed,
                "Verbindung fehlgeschlagen, " + Said("dbConnect_Status", connected)};
}

// Where the definition of the journal table for `database_system` is
// installed with the tool: kJournalFolder beside the folder of the program
// (bin); the relative name alone when the program's path is not known.
std::string JournalDefinition(std::string_view database_system) {
  const char* file = "oracle.sql";
  switch (db::ChooseBackend(database_system)) {
    case db::Backend::kSqlite:
      file = "sqlite.sql";
      break;
    case db::Backend::kPostgresql:
      file = "postgresql.sql";
      break;
    case db::Backend::kOracle:
      break;
  }
  const char separator = platform::PathSeparator();
  std::string folder = kJournalFolder;
  std::replace(folder.begin(), folder.end(), '/', separator);
  std::string root = platform::ProgramPath();
  for (int up = 0; up < 2 && !root.empty(); ++up) {
    const std::size_t at = root.find_last_of(separator);
    root.resize(at == std::string::npos ? 0 : at);
  }
  if (!root.empty()) folder = root + separator + folder;
  return folder + separator + file;
}

// In a rehearsal: the statement exactly as it was sent, under its heading.
void PrintSentStatement(const RunState& state, ConsoleOut out) {
  out << "\n Probelauf - Anweisung wie gesendet:\n" << EscapeControls(state.statement_text) << "\n";
}

// Reads the statement and puts the parameters into its placeholders; refuses,
// before anything is executed, a placeholder left without its value and a
// statement that its guards or a rehearsal do not allow.
Ending LoadStatement(RunState& state, ConsoleOut out) {
  if (Ending end = GetIniValues(state, out)) return end;
  const std::string section = "Sektion '" + EscapeControls(state.section_name) + "'";
  if (const auto unfilled = statement::ReplaceParameters(state.statement_text, state.parameters)) {
    const std::string placeholder = statement::Placeholder(unfilled->number);
    std::string why;
    if (unfilled->taken_by_brought_in) {
      why = "den Wert bekam ein " + placeholder + ", das ein frueherer Parameter mitbrachte (";
    } else if (unfilled->repeated) {
      why = "nur sein erstes Vorkommen wird ersetzt (";
    }
    return Refuse(out, kExitNoStatement,
                  "Platzhalter " + placeholder + " in " + section + " bleibt ohne Wert: " + why +
                      std::to_string(state.parameters.size()) + " Parameter angegeben" +
                      (unfilled->repeated ? ")" : "") + "; Anweisung wird nicht ausgefuehrt");
  }
  if (state.expected_rows && !ChangesRows(state.statement_text)) {
    return Refuse(out, kExitNoStatement,
                  "ROWS in " + section +
                      " gilt nur fuer UPDATE, DELETE, INSERT und MERGE; Anweisung wird nicht "
                      "ausgefuehrt");
  }
  // DDL commits by itself on Oracle, and a PL/SQL block or procedure may
  // commit inside: a rehearsal runs only what a rollback undoes.
  if (state.rehearsal && !ChangesRows(state.statement_text)) {
    PrintSentStatement(state, out);
    return Refuse(out, kExitNoStatement,
                  "Probelauf: nur UPDATE, DELETE, INSERT und MERGE werden ausgefuehrt;"
                  " diese Anweisung wird nicht ausgefuehrt");
  }
  // The journal row shares the statement's transaction, which only such a
  // statement leaves to the commit.
  if (!state.run_key.empty() && !ChangesRows(state.statement_text)) {
    return Refuse(out, kExitNoStatement,
                  std::string(kRunKeyVariable) +
                      " gilt nur fuer UPDATE, DELETE, INSERT und MERGE; Anweisung der " + section +
                      " wird nicht ausgefuehrt");
  }
  return std::nullopt;
}

// A client that would change a byte of the statement would run another one:
// refused before anything is executed. (A run key is printable ASCII, which
// every client carries.)
Ending CheckClientCarries(const RunState& state, const db::Session& session, ConsoleOut out) {
  if (session.CanSend(state.statement_text)) return std::nullopt;
  return Refuse(out, kExitNoStatement,
                "Anweisung der Sektion '" + EscapeControls(state.section_name) +
                    "' enthaelt Zeichen, die der Zeichensatz des Datenbank-Clients nicht "
                    "darstellt; Anweisung wird nicht ausgefuehrt");
}

// The statement's execution and its end: commit, or roll back when a guard, a
// failure or a cancel refuses the change.
class Execution {
 public:
  Execution(const RunState& state, db::Session& session, ConsoleOut out)
      : state_(state), session_(session), out_(out) {
    // From here on SIGTERM and SIGINT (Ctrl-C, Ctrl-Break on Windows) cancel
    // the statement on the server and roll back, instead of ending the
    // process while the server goes on holding its locks; once the scope
    // ends, they no longer change the status.
    interrupts_.SetCancel(
        +[](void* target) noexcept { static_cast<db::Session*>(target)->RequestCancel(); },
        &session_);
  }

  RunEnd Run() {
    session_.SetTimeLimit(state_.timeout_seconds);
    const bool keyed = !state_.run_key.empty();
    if (keyed) {
      if (Ending end = ClaimRunKey()) return *end;
    }
    const Clock::time_point started = Clock::now();
    const db::Status executed = session_.Execute(state_.statement_text);
    const bool late = state_.timeout_seconds > 0 &&
                      Clock::now() - started >= std::chrono::seconds(state_.timeout_seconds);
    TraceNotices(state_, session_, out_);
    const std::uint64_t rows = session_.RowsProcessed();
    if (state_.rehearsal) {
      PrintSentStatement(state_, out_);
      if (executed.ok()) out_ << " Verarbeitete Zeilen: " << rows << "\n";
    }
    if (executed.failed()) return Failed("Anweisung", executed);
    if (state_.trace) out_ << "\n SQL-Fehler : " << executed.code() << "\n";
    // A cancel that came while or after the statement ran keeps everything
    // from being committed, whatever the server did with it; so does a
    // statement that returned after its time limit (work the database could
    // not interrupt, one long function, say).
    if (interrupts_.Interrupted()) return Interrupted(executed);
    if (late) {
      return RolledBack("Zeitlimit von " + std::to_string(state_.timeout_seconds) +
                        " s (TIMEOUT) ueberschritten: Anweisung erst danach beendet, Aenderung "
                        "zurueckgerollt");
    }
    if (state_.expected_rows && !state_.expected_rows->Contains(rows)) {
      return RolledBack(std::to_string(rows) + " Zeilen verarbeitet, erwartet ROWS=" +
                        state_.expected_rows->Text() + ": Aenderung zurueckgerollt");
    }
    if (keyed) {
      if (Ending end = RecordRowsProcessed(rows)) return *end;
    }
    if (state_.rehearsal) return EndRehearsal();
    if (interrupts_.Interrupted()) return Interrupted(executed);
    return Commit();
  }

 private:
  // The run key's row in the journal, before the statement: nothing more
  // when a run with the key committed already (its change is there), or the
  // journal is missing or does not do what it must.
  Ending ClaimRunKey() {
    const db::Claim claim = db::ClaimRunKey(session_, state_.run_key, state_.section_name);
    TraceNotices(state_, session_, out_);
    const std::string key = EscapeControls(state_.run_key);
    const std::string no_statement = "; Anweisung wird nicht ausgefuehrt";
    switch (claim.outcome) {
      case db::Claim::Outcome::kClaimed:
        break;
      case db::Claim::Outcome::kFailed:
        return Failed("Journal", claim.status);
      case db::Claim::Outcome::kMissingTable: {
        RunEnd end = Refuse(out_, kExitNoStatement,
                            std::string("Journaltabelle ") + db::kJournalTable +
                                " gibt es nicht; ihre Definition steht in " +
                                JournalDefinition(state_.database_system.view()) + no_statement);
        TraceMessage(state_, claim.status, out_);
        static_cast<void>(session_.Rollback());
        return end;
      }
      case db::Claim::Outcome::kRefused:
        return Refuse(out_, kExitNoStatement,
                      std::string("Journaltabelle ") + db::kJournalTable + ": " +
                          EscapeControls(claim.problem) + no_statement);
      case db::Claim::Outcome::kOtherSection:
        return Refuse(out_, kExitNoStatement,
                      "Lauf '" + key + "' wurde fuer Sektion '" +
                          EscapeControls(claim.entry.section) +
                          "' festgeschrieben, nicht fuer Sektion '" +
                          EscapeControls(state_.section_name) + "'" + no_statement);
      case db::Claim::Outcome::kApplied: {
        const std::string when =
            claim.problem.empty()
                ? "am " + EscapeControls(claim.entry.applied_at) + " festgeschrieben (" +
                      EscapeControls(claim.entry.rows_processed) + " Zeilen verarbeitet)"
                : "festgeschrieben (Journalzeile nicht lesbar: " + EscapeControls(claim.problem) +
                      ")";
        out_ << "Lauf '" << key << "' wurde bereits " << when << no_statement << "\n";
        if (state_.rehearsal) out_ << kRehearsalRolledBack;
        return RunEnd{kExitCompleted, {}};
      }
    }
    if (state_.trace) out_ << " Journal: Lauf '" << key << "' eingetragen\n";
    if (state_.rehearsal) {
      out_ << " Probelauf - Lauf '" << key << "' steht noch nicht im Journal\n";
    }
    return std::nullopt;
  }

  Ending RecordRowsProcessed(std::uint64_t rows) {
    const db::Record recorded = db::RecordRowsProcessed(session_, state_.run_key, rows);
    TraceNotices(state_, session_, out_);
    switch (recorded.outcome) {
      case db::Record::Outcome::kRecorded:
        break;
      case db::Record::Outcome::kFailed:
        return Failed("Journal", recorded.status);
      case db::Record::Outcome::kRefused:
        return RolledBack(std::string("Journaltabelle ") + db::kJournalTable + ": " +
                          EscapeControls(recorded.problem) + "; Aenderung zurueckgerollt");
    }
    if (state_.trace) out_ << " Journal: " << rows << " Zeilen vermerkt\n";
    return std::nullopt;
  }

  // A failed statement (or journal command, as `what` says): its status line,
  // why it was cancelled, and with the trace switch the database's text.
  RunEnd Failed(std::string_view what, const db::Status& executed) {
    out_ << "\n SQL-Fehler : " << executed.code() << "\n";
    if (interrupts_.Interrupted()) return Interrupted(executed);
    std::string reason = std::string(what) + " fehlgeschlagen, " + Said("SQL-Fehler", executed);
    if (executed.time_limit_exceeded()) {
      // SQLite runs in the process: there is no server to cancel it on.
      const bool embedded =
          db::ChooseBackend(state_.database_system.view()) == db::Backend::kSqlite;
      reason = "Zeitlimit von " + std::to_string(state_.timeout_seconds) +
               " s (TIMEOUT) ueberschritten: Anweisung " +
               (embedded ? "abgebrochen" : "auf dem Server abgebrochen") +
               ", Aenderung zurueckgerollt";
      out_ << reason << "\n";
    }
    TraceMessage(state_, executed, out_);
    return RolledBack({}, std::move(reason));
  }

  RunEnd Interrupted(const db::Status& status) {
    const std::string line =
        "Abbruch angefordert (Signal): Anweisung auf dem Server abgebrochen, Aenderung "
        "zurueckgerollt";
    out_ << line << "\n";
    TraceMessage(state_, status, out_);
    return RolledBack({}, line);
  }

  // A rehearsal makes the checks the commit would make, then rolls back.
  RunEnd EndRehearsal() {
    const db::Status checked = session_.CheckConstraints();
    TraceNotices(state_, session_, out_);
    if (checked.failed()) {
      PrintFailure(state_, "dbCommit_Status", checked, out_);
      return RolledBack({}, "Probelauf: Pruefung des Commits fehlgeschlagen, " +
                                Said("dbCommit_Status", checked));
    }
    const db::Status rolled_back = session_.Rollback();
    if (rolled_back.failed()) {
      // Nothing was committed all the same: the session does not end a
      // transaction that it could not roll back with a commit.
      PrintFailure(state_, "dbRollback_Status", rolled_back, out_);
      return RunEnd{kExitStatementFailed, "Probelauf: Rollback fehlgeschlagen, " +
                                              Said("dbRollback_Status", rolled_back)};
    }
    out_ << kRehearsalRolledBack;
    return RunEnd{kExitCompleted, {}};
  }

  RunEnd Commit() {
    const db::Status committed = session_.Commit();
    TraceNotices(state_, session_, out_);
    if (committed.ok()) return RunEnd{kExitCompleted, {}};
    if (committed.connection_lost()) return CommitUnknown(committed);
    PrintFailure(state_, "dbCommit_Status", committed, out_);
    static_cast<void>(session_.Rollback());
    return RunEnd{kExitStatementFailed,
                  "Commit fehlgeschlagen, " + Said("dbCommit_Status", committed)};
  }

  // Without a connection the server may have committed or not: a rerun
  // could apply the statement twice.
  RunEnd CommitUnknown(const db::Status& status) {
    const std::string line =
        "Ergebnis des Commits unbekannt (Verbindung zur Datenbank abgebrochen);"
        " Daten vor einer Wiederholung pruefen";
    out_ << "dbCommit_Status: " << status.code() << "\n" << line << "\n";
    TraceMessage(state_, status, out_);
    static_cast<void>(session_.Rollback());
    return RunEnd{kExitCommitUnknown, line + ", " + Said("dbCommit_Status", status)};
  }

  // Rolls back after a guard or a failure refused the change, printing
  // `line` when there is one; a rehearsal says that it changed nothing. The
  // reason is `reason`, or the line.
  RunEnd RolledBack(std::string line, std::string reason = {}) {
    if (!line.empty()) out_ << line << "\n";
    static_cast<void>(session_.Rollback());
    if (state_.rehearsal) out_ << kRehearsalRolledBack;
    return RunEnd{kExitStatementFailed, reason.empty() ? std::move(line) : std::move(reason)};
  }

  const RunState& state_;
  db::Session& session_;
  ConsoleOut out_;
  platform::InterruptScope interrupts_;
};

// The run's stages in their order, up to its end.
RunEnd RunStages(std::span<const std::string_view> args, ConsoleOut out,
                 const SessionFactory& open_session) {
  RunState state;
  if (Ending end = ReadCommandLine(args, state, out)) return *end;
  if (Ending end = ReadCredentials(state, out)) return *end;
  const std::unique_ptr<db::Session> session = open_session(state.database_system.view());
  if (Ending end = Connect(state, *session, out)) return *end;
  if (Ending end = LoadStatement(state, out)) return *end;
  if (Ending end = CheckClientCarries(state, *session, out)) return *end;
  return Execution(state, *session, out).Run();
}

}  // namespace

int RunTool(std::span<const std::string_view> args, ConsoleOut out, ConsoleOut err,
            const SessionFactory& open_session) {
  const RunEnd end = RunStages(args, out, open_session);
  if (end.status != kExitCompleted) err << "kolvadex: " << end.reason << "\n";
  return end.status;
}

}  // namespace kolvadex
