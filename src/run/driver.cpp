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

// What a stage gives the run: nothing to go on with the next stage, or the
// exit status the run ends with.
using Ending = std::optional<ExitStatus>;
using Clock = std::chrono::steady_clock;

constexpr const char* kDryRunVariable = "KOLVADEX_DRY_RUN";
constexpr const char* kRunKeyVariable = "KOLVADEX_RUN_KEY";
constexpr std::size_t kMaxRunKey = 200;  // bytes, as RUN_KEY of the journal holds them
constexpr const char* kRehearsalRolledBack = "Probelauf: zurueckgerollt, nichts festgeschrieben\n";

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
  if (!HasEnoughArguments(args, out)) return kExitUsage;
  const std::string dry_run = platform::Environment(kDryRunVariable);
  if (!dry_run.empty() && dry_run != "1") {
    out << kDryRunVariable << "='" << EscapeControls(dry_run)
        << "' ist ungueltig: nur 1 (Probelauf) ist erlaubt; nichts ausgefuehrt\n";
    return kExitUsage;
  }
  state.rehearsal = dry_run == "1";
  state.run_key = platform::Environment(kRunKeyVariable);
  if (const std::string problem = RunKeyProblem(state.run_key); !problem.empty()) {
    out << kRunKeyVariable << " ist ungueltig (" << problem << "): erlaubt sind hoechstens "
        << kMaxRunKey << " Bytes aus druckbaren ASCII-Zeichen (0x20 bis 0x7E); nichts ausgefuehrt\n";
    return kExitUsage;
  }
  if (!ReadArguments(args, state, out)) return kExitUsage;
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
      credentials::ReadConnectionData(ReadTextFile(state.credential_file));
  if (!data.file_problem.empty()) {
    out << "Zugangsdatei " << state.credential_file << " " << data.file_problem
        << "; die Verbindungsdaten bleiben leer\n";
  }
  bool undeciphered = false;
  for (const CredentialKey key : credentials::kCredentialKeys) {
    if (data[key].outcome == credentials::DbValue::Outcome::kBadValue) {
      out << "Wert zu " << credentials::KeyName(key) << " in " << state.credential_file
          << " ist kein gueltiger Hex-Text (ganze Gruppen zu 16 Ziffern)\n";
      undeciphered = true;
    }
  }
  if (undeciphered) return kExitConnectFailed;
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
  return kExitConnectFailed;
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
  if (GetIniValues(state, out) != 0) return kExitNoStatement;
  if (const auto unfilled = statement::ReplaceParameters(state.statement_text, state.parameters)) {
    const std::string placeholder = statement::Placeholder(unfilled->number);
    out << "Platzhalter " << placeholder << " in Sektion '" << EscapeControls(state.section_name)
        << "' bleibt ohne Wert: ";
    if (unfilled->taken_by_brought_in) {
      out << "den Wert bekam ein " << placeholder << ", das ein frueherer Parameter mitbrachte (";
    } else if (unfilled->repeated) {
      out << "nur sein erstes Vorkommen wird ersetzt (";
    }
    out << state.parameters.size() << " Parameter angegeben" << (unfilled->repeated ? ")" : "")
        << "; Anweisung wird nicht ausgefuehrt\n";
    return kExitNoStatement;
  }
  if (state.expected_rows && !ChangesRows(state.statement_text)) {
    out << "ROWS in Sektion '" << state.section_name
        << "' gilt nur fuer UPDATE, DELETE, INSERT und MERGE; Anweisung wird nicht ausgefuehrt\n";
    return kExitNoStatement;
  }
  // DDL commits by itself on Oracle, and a PL/SQL block or procedure may
  // commit inside: a rehearsal runs only what a rollback undoes.
  if (state.rehearsal && !ChangesRows(state.statement_text)) {
    PrintSentStatement(state, out);
    out << "Probelauf: nur UPDATE, DELETE, INSERT und MERGE werden ausgefuehrt;"
           " diese Anweisung wird nicht ausgefuehrt\n";
    return kExitNoStatement;
  }
  // The journal row shares the statement's transaction, which only such a
  // statement leaves to the commit.
  if (!state.run_key.empty() && !ChangesRows(state.statement_text)) {
    out << kRunKeyVariable << " gilt nur fuer UPDATE, DELETE, INSERT und MERGE; Anweisung der "
        << "Sektion '" << state.section_name << "' wird nicht ausgefuehrt\n";
    return kExitNoStatement;
  }
  return std::nullopt;
}

// A client that would change a byte of the statement would run another one:
// refused before anything is executed. (A run key is printable ASCII, which
// every client carries.)
Ending CheckClientCarries(const RunState& state, const db::Session& session, ConsoleOut out) {
  if (session.CanSend(state.statement_text)) return std::nullopt;
  out << "Anweisung der Sektion '" << EscapeControls(state.section_name)
      << "' enthaelt Zeichen, die der Zeichensatz des Datenbank-Clients nicht darstellt;"
         " Anweisung wird nicht ausgefuehrt\n";
  return kExitNoStatement;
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

  ExitStatus Run() {
    session_.SetTimeLimit(state_.timeout_seconds);
    const bool keyed = !state_.run_key.empty();
    if (keyed) {
      if (const Ending end = ClaimRunKey()) return *end;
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
    if (executed.failed()) return Failed(executed);
    if (state_.trace) out_ << "\n SQL-Fehler : " << executed.code() << "\n";
    // A cancel that came while or after the statement ran keeps everything
    // from being committed, whatever the server did with it; so does a
    // statement that returned after its time limit (work the database could
    // not interrupt, one long function, say).
    if (interrupts_.Interrupted()) return Interrupted(executed);
    if (late) {
      out_ << "Zeitlimit von " << state_.timeout_seconds
           << " s (TIMEOUT) ueberschritten: Anweisung erst danach beendet, Aenderung "
              "zurueckgerollt\n";
      return RolledBack();
    }
    if (state_.expected_rows && !state_.expected_rows->Contains(rows)) {
      out_ << rows << " Zeilen verarbeitet, erwartet ROWS=" << state_.expected_rows->Text()
           << ": Aenderung zurueckgerollt\n";
      return RolledBack();
    }
    if (keyed) {
      if (const Ending end = RecordRowsProcessed(rows)) return *end;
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
    switch (claim.outcome) {
      case db::Claim::Outcome::kClaimed:
        break;
      case db::Claim::Outcome::kFailed:
        return Failed(claim.status);
      case db::Claim::Outcome::kMissingTable:
        out_ << "Journaltabelle " << db::kJournalTable << " gibt es nicht; ihre Definition steht in "
             << JournalDefinition(state_.database_system.view()) << "; Anweisung wird nicht "
             << "ausgefuehrt\n";
        TraceMessage(state_, claim.status, out_);
        static_cast<void>(session_.Rollback());
        return kExitNoStatement;
      case db::Claim::Outcome::kRefused:
        out_ << "Journaltabelle " << db::kJournalTable << ": " << EscapeControls(claim.problem)
             << "; Anweisung wird nicht ausgefuehrt\n";
        return kExitNoStatement;
      case db::Claim::Outcome::kOtherSection:
        out_ << "Lauf '" << key << "' wurde fuer Sektion '" << EscapeControls(claim.entry.section)
             << "' festgeschrieben, nicht fuer Sektion '" << EscapeControls(state_.section_name)
             << "'; Anweisung wird nicht ausgefuehrt\n";
        return kExitNoStatement;
      case db::Claim::Outcome::kApplied:
        out_ << "Lauf '" << key << "' wurde bereits ";
        if (claim.problem.empty()) {
          out_ << "am " << EscapeControls(claim.entry.applied_at) << " festgeschrieben ("
               << EscapeControls(claim.entry.rows_processed) << " Zeilen verarbeitet)";
        } else {
          out_ << "festgeschrieben (Journalzeile nicht lesbar: " << EscapeControls(claim.problem)
               << ")";
        }
        out_ << "; Anweisung wird nicht ausgefuehrt\n";
        if (state_.rehearsal) out_ << kRehearsalRolledBack;
        return kExitCompleted;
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
        return Failed(recorded.status);
      case db::Record::Outcome::kRefused:
        out_ << "Journaltabelle " << db::kJournalTable << ": " << EscapeControls(recorded.problem)
             << "; Aenderung zurueckgerollt\n";
        return RolledBack();
    }
    if (state_.trace) out_ << " Journal: " << rows << " Zeilen vermerkt\n";
    return std::nullopt;
  }

  ExitStatus Failed(const db::Status& executed) {
    out_ << "\n SQL-Fehler : " << executed.code() << "\n";
    if (interrupts_.Interrupted()) return Interrupted(executed);
    if (executed.time_limit_exceeded()) {
      // SQLite runs in the process: there is no server to cancel it on.
      const bool embedded = db::ChooseBackend(state_.database_system.view()) == db::Backend::kSqlite;
      out_ << "Zeitlimit von " << state_.timeout_seconds << " s (TIMEOUT) ueberschritten: Anweisung "
           << (embedded ? "abgebrochen" : "auf dem Server abgebrochen")
           << ", Aenderung zurueckgerollt\n";
    }
    TraceMessage(state_, executed, out_);
    return RolledBack();
  }

  ExitStatus Interrupted(const db::Status& status) {
    out_ << "Abbruch angefordert (Signal): Anweisung auf dem Server abgebrochen, Aenderung "
            "zurueckgerollt\n";
    TraceMessage(state_, status, out_);
    return RolledBack();
  }

  // A rehearsal makes the checks the commit would make, then rolls back.
  ExitStatus EndRehearsal() {
    const db::Status checked = session_.CheckConstraints();
    TraceNotices(state_, session_, out_);
    if (checked.failed()) {
      PrintFailure(state_, "dbCommit_Status", checked, out_);
      return RolledBack();
    }
    const db::Status rolled_back = session_.Rollback();
    if (rolled_back.failed()) {
      // Nothing was committed all the same: the session does not end a
      // transaction that it could not roll back with a commit.
      PrintFailure(state_, "dbRollback_Status", rolled_back, out_);
      return kExitStatementFailed;
    }
    out_ << kRehearsalRolledBack;
    return kExitCompleted;
  }

  ExitStatus Commit() {
    const db::Status committed = session_.Commit();
    TraceNotices(state_, session_, out_);
    if (committed.ok()) return kExitCompleted;
    if (committed.connection_lost()) return CommitUnknown(committed);
    PrintFailure(state_, "dbCommit_Status", committed, out_);
    static_cast<void>(session_.Rollback());
    return kExitStatementFailed;
  }

  // Without a connection the server may have committed or not: a rerun
  // could apply the statement twice.
  ExitStatus CommitUnknown(const db::Status& status) {
    out_ << "dbCommit_Status: " << status.code() << "\n"
         << "Ergebnis des Commits unbekannt (Verbindung zur Datenbank abgebrochen);"
            " Daten vor einer Wiederholung pruefen\n";
    TraceMessage(state_, status, out_);
    static_cast<void>(session_.Rollback());
    return kExitCommitUnknown;
  }

  // Rolls back after a guard or a failure refused the change; a rehearsal
  // says that it changed nothing.
  ExitStatus RolledBack() {
    static_cast<void>(session_.Rollback());
    if (state_.rehearsal) out_ << kRehearsalRolledBack;
    return kExitStatementFailed;
  }

  const RunState& state_;
  db::Session& session_;
  ConsoleOut out_;
  platform::InterruptScope interrupts_;
};

}  // namespace

int RunTool(std::span<const std::string_view> args, ConsoleOut out,
            const SessionFactory& open_session) {
  RunState state;
  if (const Ending end = ReadCommandLine(args, state, out)) return *end;
  if (const Ending end = ReadCredentials(state, out)) return *end;
  const std::unique_ptr<db::Session> session = open_session(state.database_system.view());
  if (const Ending end = Connect(state, *session, out)) return *end;
  if (const Ending end = LoadStatement(state, out)) return *end;
  if (const Ending end = CheckClientCarries(state, *session, out)) return *end;
  return Execution(state, *session, out).Run();
}

}  // namespace kolvadex
