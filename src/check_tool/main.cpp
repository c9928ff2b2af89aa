// Process entry of kolvadex-check: hands the arguments and the standard
// streams to the tool and ends with the status it decides.
#include <iostream>
#include <string_view>
#include <vector>

#include "check_tool/check_tool.h"
#include "platform/standard_streams.h"

int main(int argc, char** argv) {
  kolvadex::platform::IgnoreWriteSignals();
  std::ios::sync_with_stdio(false);
  const std::vector<std::string_view> args(argv, argv + argc);
  const kolvadex::CheckExitStatus status = kolvadex::RunCheckTool(args, std::cout, std::cerr);
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "kolvadex-check: die Ausgabe kann nicht geschrieben werden\n";
    return kolvadex::kCheckExitTrouble;
  }
  return status;
}
