#include "run/statement_stage.h"

#include <string_view>
#include <utility>

#include "platform/text_file.h"
#include "run/exit_status.h"
#include "statement/guards.h"
#include "statement/statement_reader.h"

namespace kolvadex {
namespace {

// The line that refuses a malformed guard, naming the section, the key and the value.
void PrintMalformedGuard(const RunState& state, const statement::StatementResult& result,
                         std::string_view key, std::string_view allowed, ConsoleOut out) {
  out << key << " in Sektion '" << state.section_name << "' von " << result.file_name
      << ": ungueltiger Wert '" << result.malformed_value << "' (erlaubt: " << allowed
      << "); Anweisung wird nicht ausgefuehrt\n";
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
      out << "Ungueltiges Datenbanksystem '" << state.database_system.view()
          << "': es darf keinen Pfad enthalten\n";
      return kExitNoStatement;
    case Outcome::kFileNotRead:
      out << "Anweisungsdatei " << result.file_name << " " << TextFileProblem(result.file_state)
          << "\n";
      return kExitNoStatement;
    case Outcome::kNoStatement:
      return kExitNoStatement;
    case Outcome::kZeroByte:
      out << "Anweisung der Sektion '" << state.section_name << "' in " << result.file_name
          << " enthaelt ein Nullbyte und wird nicht ausgefuehrt\n";
      return kExitNoStatement;
    case Outcome::kMalformedRows:
      PrintMalformedGuard(state, result, statement::kRowsKey, "N, N-M, N- oder -M", out);
      return kExitNoStatement;
    case Outcome::kMalformedTimeout:
      PrintMalformedGuard(state, result, statement::kTimeoutKey, "ganze Sekunden von 1 bis 2147483",
                          out);
      return kExitNoStatement;
    case Outcome::kFound:
      break;
  }
  state.statement_text = std::move(result.text);
  state.expected_rows = result.expected_rows;
  state.timeout_seconds = result.timeout_seconds;
  if (state.trace) out << "  >>>>> SQL-Statement <<<<<\n";
  return 0;
}

}  // namespace kolvadex
