// The process entry of kolvadex-cred and kolvadex-check, one skeleton for
// both: it makes sure the standard streams are open (platform/
// standard_streams.h), lets writes fail rather than end the process by a
// signal, unties the C++ streams from C's, runs the tool, flushes standard
// output and ends with the tool's status. Anything the tool throws ends it
// with "PROGRAM: unerwarteter Fehler: ..." on standard error, and standard
// output that cannot be written with "PROGRAM: die Ausgabe kann nicht
// geschrieben werden"; both with the status `failure`.
#ifndef KOLVADEX_PLATFORM_PROGRAM_MAIN_H_
#define KOLVADEX_PLATFORM_PROGRAM_MAIN_H_

#include <functional>
#include <span>
#include <string_view>

namespace kolvadex::platform {

// What a tool's run is given: the arguments, args[0] the program path. It
// writes to std::cout and std::cerr and returns the exit status.
using ToolRun = std::function<int(std::span<const std::string_view> args)>;

int RunProgram(int argc, char** argv, std::string_view program, int failure, const ToolRun& run);

}  // namespace kolvadex::platform

#endif  // KOLVADEX_PLATFORM_PROGRAM_MAIN_H_
