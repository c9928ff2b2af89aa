#include "platform/program_main.h"

#include <exception>
#include <iostream>
#include <vector>

#include "platform/standard_streams.h"

namespace kolvadex::platform {

int RunProgram(int argc, char** argv, std::string_view program, int failure, const ToolRun& run) {
  EnsureStandardStreams();
  IgnoreWriteSignals();
  std::ios::sync_with_stdio(false);
  int status = failure;
  try {
    const std::vector<std::string_view> args(argv, argv + argc);
    status = run(args);
  } catch (const std::exception& error) {
    std::cerr << program << ": unerwarteter Fehler: " << error.what() << "\n";
    status = failure;
  }
  std::cout.flush();
  if (!std::cout) {
    std::cerr << program << ": die Ausgabe kann nicht geschrieben werden\n";
    return failure;
  }
  return status;
}

}  // namespace kolvadex::platform
