#include "run/driver.h"

#include <memory>
#include <string>
#include <string_view>

#include "common/text_file.h"
#include "credentials/credential_file.h"
#include "db/service_display.h"
#include "db/session.h"
#include "run/command_line.h"
#include "run/exit_status.h"
#include "run/run_state.h"
#include "statement/statement_reader.h"
#include "statement/substitution.h"

namespace kolvadex {
namespace {

// What makes a credential file useless as a whole, or empty when it holds a
// record.
std::string_view CredentialFileProblem(const TextFile& file) {
  if (file.state != TextFile::State::kRead) return TextFileProblem(file.state);
  if (file.text.empty()) return "ist leer";
  credentials::CredentialReader reader(file.text);
  credentials::CredentialRecord record;
  if (!reader.Next(record)) return "enthaelt keinen Datensatz";
  return {};
}

// Reads the four connection values. A file that gives nothing is named in one
// line; a key whose value is not cipher text gets an empty value and one line
// naming the key and the file.
void ReadCredentials(RunState& state, ConsoleOut out) {
  const TextFile file = ReadTextFile(state.credential_file);
  if (const std::string_view problem = CredentialFileProblem(file); !problem.empty()) {
    out << "Zugangsdatei " << state.credential_file << " " << problem
        << "; die Verbindungsdaten bleiben leer\n";
  }
  const auto lookup = [&](std::string_view key) {
    credentials::DbValue answer = credentials::GetDbValue(file.text, "", key, 0);
    if (answer.outcome == credentials::DbValue::Outcome::kBadValue) {
      out << "Wert zu " << key << " in " << state.credential_file
          << " ist kein gueltiger Hex-Text (ganze Gruppen zu 16 Ziffern)\n";
    }
    return std::move(answer.value);
  };
  state.database_name = lookup("NET8").view();
  state.user_name = lookup("LOGIN").view();
  state.password = lookup("PASS");
  state.database_system = lookup("DB_SYSTEM").view();
}

// The values as the trace shows them: a value that equals the password (a
// record that answers every key gives all four the same) as "********".
void TraceCredentials(const RunState& state, ConsoleOut out) {
  constexpr std::string_view kMask = "********";
  const std::string_view password = state.password.view();
  const auto shown = [&](std::string_view value) {
    return !password.empty() && value == password ? kMask : value;
  };
  const std::string service = db::ServiceForDisplay(shown(state.database_name));
  out << "\n DB-Informationen:\n"
      << "  DbSys    = '" << shown(state.database_system) << "'\n"
      << "  DbName   = '" << service << "'\n"
      << "  Benutzer = '" << shown(state.user_name) << "'\n"
      << "  Passwort = '" << (password.empty() ? "" : kMask) << "'\n";
}

// With the trace switch, the database's own text for a failed operation.
void TraceDatabaseMessage(const RunState& state, const db::Session& session, ConsoleOut out) {
  if (!state.trace) return;
  const std::string message = session.LastMessage();
  if (!message.empty()) out << " Datenbankmeldung: " << message << "\n";
}

// With the trace switch, the warnings and notices the server sent.
void TraceNotices(const RunState& state, db::Session& session, ConsoleOut out) {
  for (const std::string& notice : session.TakeNotices()) {
    if (state.trace) out << " Datenbankhinweis: " << notice << "\n";
  }
}

}  // namespace

int RunTool(std::span<const std::string_view> args, ConsoleOut out) {
  RunState state;
  if (CheckArguments(args, state, out) != 0) return kExitUsage;

  ReadCredentials(state, out);
  if (state.trace) TraceCredentials(state, out);

  const std::unique_ptr<db::Session> session = db::OpenSession(state.database_system);
  const db::ConnectParams params{state.user_name, state.password.view(), state.database_name};
  state.status = db::dbConnect(*session, params, kApplicationSchema);
  // While the server answers the schema switch, the statement file is read.
  // Its lines wait until the connect's outcome is printed, and are dropped
  // when the connect failed, as if the file had not been read.
  std::string statement_lines;
  const ConsoleOut held(&statement_lines, [](void* sink, std::string_view text) {
    static_cast<std::string*>(sink)->append(text);
  });
  int statement_status = kExitNoStatement;
  if (state.status == 0) {
    statement_status = statement::GetIniValues(state, held);
    state.status = db::dbCompleteConnect(*session);
  }
  TraceNotices(state, *session, out);
  if (state.status == db::kStatusBackendUnavailable) {
    // Why the backend cannot be used, whether tracing or not, before the status line.
    const std::string notice = session->LastMessage();
    if (!notice.empty()) out << notice << "\n";
    out << "dbConnect_Status: " << state.status << "\n";
    return kExitConnectFailed;
  }
  if (state.status != 0) {
    out << "dbConnect_Status: " << state.status << "\n";
    TraceDatabaseMessage(state, *session, out);
    return kExitConnectFailed;
  }

  out << statement_lines;
  if (statement_status != 0) return kExitNoStatement;
  statement::ReplaceParameters(state.statement_text, state.parameters);

  // Every statement that succeeds is committed: the session may send the
  // commit along with it.
  state.status = db::dbExecute(*session, state.statement_text, db::AfterSuccess::kCommit);
  TraceNotices(state, *session, out);
  if (state.status < 0) {
    db::dbRollback(*session);
    out << "\n SQL-Fehler : " << state.status << "\n";
    TraceDatabaseMessage(state, *session, out);
    return kExitStatementFailed;
  }
  if (state.trace) out << "\n SQL-Fehler : " << state.status << "\n";

  state.status = db::dbCommit(*session);
  TraceNotices(state, *session, out);
  if (state.status != 0) {
    out << "dbCommit_Status: " << state.status << "\n";
    // Without a connection the server may have committed or not: a rerun
    // could apply the statement twice.
    const bool outcome_unknown = session->ConnectionLost();
    if (outcome_unknown) {
      out << "Ergebnis des Commits unbekannt (Verbindung zur Datenbank abgebrochen);"
             " Daten vor einer Wiederholung pruefen\n";
    }
    TraceDatabaseMessage(state, *session, out);
    db::dbRollback(*session);
    return outcome_unknown ? kExitCommitUnknown : kExitStatementFailed;
  }
  return kExitCompleted;
}

}  // namespace kolvadex
