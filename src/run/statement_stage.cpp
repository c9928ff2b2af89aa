#include "run/statement_stage.h"

#include <string_view>
#include <utility>

#include "common/printable.h"
#include "common/secret.h"
#include "platform/text_file.h"
#include "run/exit_status.h"
#include "statement/guards.h"
#include "statement/statement_reader.h"

namespace kolvadex {
namespace {

// The trace's line for a section whose statement was found (a refusal of it
// may follow).
constexpr const char* kStatementFound = "  >>>>> SQL-Statement <<<<<\n";

// The database system as a line may show it: masked where it is the password
// (a record that answers every key gives it the password), control
// characters escaped. The statement file's name holds it too.
std::string ShownSystem(const RunState& state) {
  return EscapeControls(MaskSecret(state.database_system.view(), state.password.view()));
}
std::string ShownFileName(const RunState& state) {
  return "KOLVADEX." + ShownSystem(state) + ".INI";
}

// The line that refuses a malformed guard, naming the section, the key and the value.
void PrintMalformedGuard(const RunState& state, const statement::StatementResult& result,
                         std::string_view key, std::string_view allowed, ConsoleOut out) {
  out << key << " in Sektion '" << state.section_name << "' von " << ShownFileName(state)
      << ": ungueltiger Wert '" << EscapeControls(result.malformed_value)
      << "' (erlaubt: " << allowed << "); Anweisung wird nicht ausgefuehrt\n";
}

}  // namespace

int GetIniValues(RunState& state, ConsoleOut out) {
  using Outcome = statement::StatementResult::Outcome;
  if (state.trace) out << "\nStr GetIniValues\n";
  statement::StatementResult result =
      statement::ReadStatement(state.database_system.view(), state.section_name);
  state.statement_text.clear();
  state.expected_rows.reset();
  state.timeout_seconds = 0;
  switch (result.outcome) {
    case Outcome::kPathInName:
      out << "Ungueltiges Datenbanksystem '" << ShownSystem(state)
          << "': es darf keinen Pfad enthalten\n";
      return kExitNoStatement;
    case Outcome::kAmbiguous:
      out << "Anweisungsdatei " << ShownFileName(state) << " gibt es nur in "
          << result.candidates.size() << " anderen Schreibweisen";
      // Each name holds the database system, which is masked where it is the password.
      if (ShownSystem(state) == EscapeControls(state.database_system.view())) {
        const char* separator = " (";
        for (const std::string& name : result.candidates) {
          out << separator << EscapeControls(name);
          separator = ", ";
        }
        out << ")";
      }
      out << "; Anweisung wird nicht ausgefuehrt\n";
      return kExitNoStatement;
    case Outcome::kFileNotRead:
      out << "Anweisungsdatei " << ShownFileName(state) << " " << TextFileProblem(result.file_state)
          << "\n";
      return kExitNoStatement;
    case Outcome::kNoStatement:
      return kExitNoStatement;
    case Outcome::kZeroByte:
      if (state.trace) out << kStatementFound;
      out << "Anweisung der Sektion '" << state.section_name << "' in " << ShownFileName(state)
          << " enthaelt ein Nullbyte und wird nicht ausgefuehrt\n";
      return kExitNoStatement;
    case Outcome::kMalformedRows:
      if (state.trace) out << kStatementFound;
      PrintMalformedGuard(state, result, statement::kRowsKey, "N, N-M, N- oder -M", out);
      return kExitNoStatement;
    case Outcome::kMalformedTimeout:
      if (state.trace) out << kStatementFound;
      PrintMalformedGuard(state, result, statement::kTimeoutKey, "ganze Sekunden von 1 bis 2147483",
                          out);
      return kExitNoStatement;
    case Outcome::kFound:
      break;
  }
  state.statement_text = std::move(result.text);
  state.expected_rows = result.expected_rows;
  state.timeout_seconds = result.timeout_seconds;
  if (state.trace) out << kStatementFound;
  return 0;
}

}  // namespace kolvadex
