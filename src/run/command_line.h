// Command line: section name, credential file, positional parameters and the
// trace switch, plus the tool's two fixed console texts (header box, usage).
//
//   kolvadex SECTION CREDENTIAL-FILE PARAMETER... [/D]
//
// "/D" or "/d" anywhere from the third argument on sets the trace switch and
// takes no number; every other argument from the third on is a parameter,
// numbered 1, 2, ... in its order. An empty argument is an empty parameter.
#ifndef KOLVADEX_RUN_COMMAND_LINE_H_
#define KOLVADEX_RUN_COMMAND_LINE_H_

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/console_out.h"
#include "run/run_state.h"

namespace kolvadex {

// Whether there are at least three arguments (args[0] is the program path);
// when there are fewer, prints the header, "Falsche Anzahl Parameter", an
// empty line and the usage text, and answers false.
bool HasEnoughArguments(std::span<const std::string_view> args, ConsoleOut out);

// Fills the command-line fields of `state` from at least three arguments;
// with the trace switch set, prints one line per parameter (control
// characters escaped). Gives the line that refuses the command line when
// there are more than statement::kMaxParameters (99, statement/substitution.h)
// parameters (nothing is printed then), or nothing.
std::optional<std::string> ReadArguments(std::span<const std::string_view> args, RunState& state,
                                         ConsoleOut out);

// The header box and the usage text, as printed on a wrong command line.
void PrintHeader(ConsoleOut out);
void PrintUsage(ConsoleOut out);

}  // namespace kolvadex

#endif  // KOLVADEX_RUN_COMMAND_LINE_H_
