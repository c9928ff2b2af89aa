#include "run/driver.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "common/secret.h"
#include "credentials/credential_file.h"
#include "db/service_display.h"
#include "db/session.h"
#include "platform/dynamic_library.h"
#include "platform/interrupt.h"
#include "platform/text_file.h"
#include "run/command_line.h"
#include "run/exit_status.h"
#include "run/run_state.h"
#include "run/stage_marks.h"
#include "run/statement_stage.h"
#include "statement/guards.h"
#include "statement/substitution.h"

namespace kolvadex {
namespace {

constexpr const char* kDryRunVariable = "KOLVADEX_DRY_RUN";
constexpr const char* kRehearsalRolledBack = "Probelauf: zurueckgerollt, nichts festgeschrieben\n";

// Reads the four connection values. A file that gives nothing is named in one
// line; a key whose value is not cipher text gets an empty value and one line
// naming the key and the file.
void ReadCredentials(RunState& state, ConsoleOut out) {
  using credentials::CredentialKey;
  credentials::ConnectionData data =
      credentials::ReadConnectionData(ReadTextFile(state.credential_file));
  if (!data.file_problem.empty()) {
    out << "Zugangsdatei " << state.credential_file << " " << data.file_problem
        << "; die Verbindungsdaten bleiben leer\n";
  }
  for (const CredentialKey key : credentials::kCredentialKeys) {
    if (data[key].outcome == credentials::DbValue::Outcome::kBadValue) {
      out << "Wert zu " << credentials::KeyName(key) << " in " << state.credential_file
          << " ist kein gueltiger Hex-Text (ganze Gruppen zu 16 Ziffern)\n";
    }
  }
  state.database_name = std::move(data[CredentialKey::kService].value);
  state.user_name = std::move(data[CredentialKey::kUser].value);
  state.password = std::move(data[CredentialKey::kPassword].value);
  state.database_system = std::move(data[CredentialKey::kDatabaseSystem].value);
}

// The values as the trace shows them: a value that equals the password (a
// record that answers every key gives all four the same) masked.
void TraceCredentials(const RunState& state, ConsoleOut out) {
  const std::string_view password = state.password.view();
  const auto shown = [&](const Secret& value) { return MaskSecret(value.view(), password); };
  const Secret service(db::ServiceForDisplay(shown(state.database_name)));
  out << "\n DB-Informationen:\n"
      << "  DbSys    = '" << shown(state.database_system) << "'\n"
      << "  DbName   = '" << service.view() << "'\n"
      << "  Benutzer = '" << shown(state.user_name) << "'\n"
      << "  Passwort = '" << shown(state.password) << "'\n";
}

// With the trace switch, the database's own text for a failed operation.
void TraceDatabaseMessage(const RunState& state, const db::Status& status, ConsoleOut out) {
  if (!state.trace) return;
  if (!status.message().empty()) out << " Datenbankmeldung: " << status.message() << "\n";
}

// With the trace switch, the warnings and notices the server sent.
void TraceNotices(const RunState& state, db::Session& session, ConsoleOut out) {
  for (const std::string& notice : session.TakeNotices()) {
    if (state.trace) out << " Datenbankhinweis: " << notice << "\n";
  }
}

// In a rehearsal: the statement exactly as it was sent, under its heading.
void PrintSentStatement(const RunState& state, ConsoleOut out) {
  out << "\n Probelauf - Anweisung wie gesendet:\n" << state.statement_text << "\n";
}

// Rolls back after a guard or a failure refused the change; a rehearsal says
// that it changed nothing.
int RolledBack(const RunState& state, db::Session& session, ConsoleOut out) {
  static_cast<void>(session.Rollback());
  if (state.rehearsal) out << kRehearsalRolledBack;
  return kExitStatementFailed;
}

}  // namespace

int RunTool(std::span<const std::string_view> args, ConsoleOut out,
            const SessionFactory& open_session) {
  RunState state;
  // Checked before anything is read: a rehearsal asked for with a typo must
  // not become a real run.
  const std::string dry_run = platform::Environment(kDryRunVariable);
  if (!dry_run.empty() && dry_run != "1") {
    out << kDryRunVariable << "='" << dry_run
        << "' ist ungueltig: nur 1 (Probelauf) ist erlaubt; nichts ausgefuehrt\n";
    return kExitUsage;
  }
  state.rehearsal = dry_run == "1";
  if (CheckArguments(args, state, out) != 0) return kExitUsage;
  stage::Credentials();

  ReadCredentials(state, out);
  if (state.trace) TraceCredentials(state, out);

  stage::Connect();
  const std::unique_ptr<db::Session> session = open_session(state.database_system.view());
  const db::ConnectParams params{state.user_name.view(), state.password.view(),
                                 state.database_name.view()};
  db::Status connected = session->Connect(params);
  if (connected.ok()) connected = session->StartSchemaSwitch(kApplicationSchema);
  stage::Statement();
  // While the server answers the schema switch, the statement file is read.
  // Its lines wait until the connect's outcome is printed, and are dropped
  // when the connect failed, as if the file had not been read.
  std::string statement_lines;
  const ConsoleOut held(&statement_lines, [](void* sink, std::string_view text) {
    static_cast<std::string*>(sink)->append(text);
  });
  int statement_status = kExitNoStatement;
  if (connected.ok()) {
    statement_status = GetIniValues(state, held);
    stage::Substitution();
    connected = session->CompleteSchemaSwitch();
  }
  TraceNotices(state, *session, out);
  if (connected.code() == db::kStatusBackendUnavailable) {
    // Why the backend cannot be used, whether tracing or not, before the status line.
    if (!connected.message().empty()) out << connected.message() << "\n";
    out << "dbConnect_Status: " << connected.code() << "\n";
    return kExitConnectFailed;
  }
  if (!connected.ok()) {
    out << "dbConnect_Status: " << connected.code() << "\n";
    TraceDatabaseMessage(state, connected, out);
    return kExitConnectFailed;
  }

  out << statement_lines;
  if (statement_status != 0) return kExitNoStatement;
  statement::ReplaceParameters(state.statement_text, state.parameters);
  stage::Execute();
  if (state.expected_rows && !statement::ChangesRows(state.statement_text)) {
    out << "ROWS in Sektion '" << state.section_name
        << "' gilt nur fuer UPDATE, DELETE, INSERT und MERGE; Anweisung wird nicht ausgefuehrt\n";
    return kExitNoStatement;
  }
  // DDL commits by itself on Oracle, and a PL/SQL block or procedure may
  // commit inside: a rehearsal runs only what a rollback undoes.
  if (state.rehearsal && !statement::ChangesRows(state.statement_text)) {
    PrintSentStatement(state, out);
    out << "Probelauf: nur UPDATE, DELETE, INSERT und MERGE werden ausgefuehrt;"
           " diese Anweisung wird nicht ausgefuehrt\n";
    return kExitNoStatement;
  }

  // From here on SIGTERM and SIGINT (Ctrl-C, Ctrl-Break on Windows) cancel the
  // statement on the server and roll back, instead of ending the process
  // while the server goes on holding its locks.
  platform::InterruptScope interrupts;
  interrupts.SetCancel(
      +[](void* target) noexcept { static_cast<db::Session*>(target)->RequestCancel(); },
      session.get());
  const auto interrupted = [&](const db::Status& status) {
    out << "Abbruch angefordert (Signal): Anweisung auf dem Server abgebrochen, Aenderung "
           "zurueckgerollt\n";
    TraceDatabaseMessage(state, status, out);
    return RolledBack(state, *session, out);
  };
  session->SetTimeLimit(state.timeout_seconds);
  // A statement that succeeds is committed unless a guard decides after it:
  // then the session may send the commit along with the statement, and once
  // the statement succeeded, the commit is under way whatever comes after.
  const bool commit_under_way = !state.expected_rows && !state.rehearsal;
  const db::Status executed = commit_under_way ? session->ExecuteThenCommit(state.statement_text)
                                               : session->Execute(state.statement_text);
  stage::Commit();
  TraceNotices(state, *session, out);
  const std::uint64_t rows = session->RowsProcessed();
  if (state.rehearsal) {
    PrintSentStatement(state, out);
    if (executed.ok()) out << " Verarbeitete Zeilen: " << rows << "\n";
  }
  if (executed.failed()) {
    out << "\n SQL-Fehler : " << executed.code() << "\n";
    if (interrupts.Interrupted()) return interrupted(executed);
    if (executed.time_limit_exceeded()) {
      out << "Zeitlimit von " << state.timeout_seconds
          << " s (TIMEOUT) ueberschritten: Anweisung auf dem Server abgebrochen, Aenderung "
             "zurueckgerollt\n";
    }
    TraceDatabaseMessage(state, executed, out);
    return RolledBack(state, *session, out);
  }
  if (state.trace) out << "\n SQL-Fehler : " << executed.code() << "\n";
  // A request that comes after a successful statement whose commit is under
  // way lets the commit finish; its status says what happened.
  if (!commit_under_way && interrupts.Interrupted()) return interrupted(executed);
  if (state.expected_rows && !state.expected_rows->Contains(rows)) {
    out << rows << " Zeilen verarbeitet, erwartet ROWS=" << state.expected_rows->Text()
        << ": Aenderung zurueckgerollt\n";
    return RolledBack(state, *session, out);
  }
  if (state.rehearsal) {
    const db::Status rolled_back = session->Rollback();
    if (!rolled_back.ok()) {
      // Nothing was committed all the same: ending the session rolls back.
      out << "dbRollback_Status: " << rolled_back.code() << "\n";
      TraceDatabaseMessage(state, rolled_back, out);
      return kExitStatementFailed;
    }
    out << kRehearsalRolledBack;
    return kExitCompleted;
  }

  if (!commit_under_way && interrupts.Interrupted()) return interrupted(executed);
  const db::Status committed = session->Commit();
  stage::End();
  TraceNotices(state, *session, out);
  if (!committed.ok()) {
    out << "dbCommit_Status: " << committed.code() << "\n";
    // Without a connection the server may have committed or not: a rerun
    // could apply the statement twice.
    const bool outcome_unknown = committed.connection_lost();
    if (outcome_unknown) {
      out << "Ergebnis des Commits unbekannt (Verbindung zur Datenbank abgebrochen);"
             " Daten vor einer Wiederholung pruefen\n";
    }
    TraceDatabaseMessage(state, committed, out);
    static_cast<void>(session->Rollback());
    return outcome_unknown ? kExitCommitUnknown : kExitStatementFailed;
  }
  return kExitCompleted;
}

}  // namespace kolvadex
