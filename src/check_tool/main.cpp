// Process entry of kolvadex-check: hands the arguments and the standard
// streams to the tool (platform/program_main.h) and ends with the status it
// decides.
#include <iostream>

#include "check_tool/check_tool.h"
#include "platform/program_main.h"

int main(int argc, char** argv) {
  return kolvadex::platform::RunProgram(
      argc, argv, "kolvadex-check", kolvadex::kCheckExitTrouble,
      [](auto args) { return kolvadex::RunCheckTool(args, std::cout, std::cerr); });
}
