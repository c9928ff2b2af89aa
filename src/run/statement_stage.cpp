#include "run/statement_stage.h"

#include <string>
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
  return statement::StatementFileNameOf(ShownSystem(state));
}

// The line that refuses a malformed guard, naming the section, the key and the value.
RunEnd MalformedGuard(const RunState& state, const statement::StatementResult& result,
                      std::string_view key, std::string_view allowed, ConsoleOut out) {
  if (state.trace) out << kStatementFound;
  return Refuse(out, kExitNoStatement,
                std::string(key) + " in Sektion '" + EscapeControls(state.section_name) + "' von " +
                    ShownFileName(state) + ": ungueltiger Wert '" +
                    EscapeControls(result.malformed_value) + "' (erlaubt: " + std::string(allowed) +
                    "); Anweisung wird nicht ausgefuehrt");
}

// Why a readable file gave no statement: no file, no such section, or a
// section without SQL001 (nothing on standard output, as ever).
RunEnd NoStatement(const RunState& state, const statement::StatementResult& result) {
  const std::string section = "Sektion '" + EscapeControls(state.section_name) + "'";
  std::string reason;
  if (result.file_state == platform::TextFile::State::kMissing) {
    reason = "Anweisungsdatei " + ShownFileName(state) + " gibt es nicht";
  } else if (!result.section_found) {
    reason = section + " gibt es in " + ShownFileName(state) + " nicht (oder sie ist leer)";
  } else {
    reason = section + " in " + ShownFileName(state) + " hat kein SQL001 (oder es ist leer)";
  }
  return {kExitNoStatement, reason + "; Anweisung wird nicht ausgefuehrt"};
}

// The line that names the several statement files whose names differ only in case.
RunEnd Ambiguous(const RunState& state, const statement::StatementResult& result, ConsoleOut out) {
  std::string line = "Anweisungsdatei " + ShownFileName(state) + " gibt es nur in " +
                     std::to_string(result.candidates.size()) + " anderen Schreibweisen";
  // Each name holds the database system, which is masked where it is the password.
  if (ShownSystem(state) == EscapeControls(state.database_system.view())) {
    const char* separator = " (";
    for (const std::string& name : result.candidates) {
      line += separator + EscapeControls(name);
      separator = ", ";
    }
    line += ")";
  }
  return Refuse(out, kExitNoStatement, line + "; Anweisung wird nicht ausgefuehrt");
}

}  // namespace

Ending GetIniValues(RunState& state, ConsoleOut out) {
  using Outcome = statement::StatementResult::Outcome;
  if (state.trace) out << "\nStr GetIniValues\n";
  statement::StatementResult result =
      statement::ReadStatement(state.database_system.view(), state.section_name);
  state.statement_text.clear();
  state.expected_rows.reset();
  state.timeout_seconds = 0;
  switch (result.outcome) {
    case Outcome::kPathInName:
      return Refuse(out, kExitNoStatement,
                    "Ungueltiges Datenbanksystem '" + ShownSystem(state) +
                        "': es darf keinen Pfad enthalten");
    case Outcome::kAmbiguous:
      return Ambiguous(state, result, out);
    case Outcome::kFileNotRead:
      return Refuse(out, kExitNoStatement,
                    "Anweisungsdatei " + ShownFileName(state) + " " +
                        std::string(FileProblem(result.file_state)));
    case Outcome::kNoStatement:
      return NoStatement(state, result);
    case Outcome::kZeroByte:
      if (state.trace) out << kStatementFound;
      return Refuse(out, kExitNoStatement,
                    "Anweisung der Sektion '" + EscapeControls(state.section_name) + "' in " +
                        ShownFileName(state) + " enthaelt ein Nullbyte und wird nicht ausgefuehrt");
    case Outcome::kMalformedRows:
      return MalformedGuard(state, result, statement::kRowsKey, "N, N-M, N- oder -M", out);
    case Outcome::kMalformedTimeout:
      return MalformedGuard(state, result, statement::kTimeoutKey,
                            "ganze Sekunden von 1 bis 2147483", out);
    case Outcome::kFound:
      break;
  }
  state.statement_text = std::move(result.text);
  state.expected_rows = result.expected_rows;
  state.timeout_seconds = result.timeout_seconds;
  if (state.trace) out << kStatementFound;
  return std::nullopt;
}

}  // namespace kolvadex
