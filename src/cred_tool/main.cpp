// Process entry of kolvadex-cred: hands the arguments and the standard streams
// to the tool (platform/program_main.h) and ends with the status it decides.
#include <iostream>

#include "cred_tool/cred_tool.h"
#include "platform/program_main.h"
#include "platform/terminal.h"

int main(int argc, char** argv) {
  return kolvadex::platform::RunProgram(
      argc, argv, "kolvadex-cred", kolvadex::kCredExitFailed, [](auto args) {
        return kolvadex::RunCredTool(args, std::cin, std::cout, std::cerr,
                                     kolvadex::platform::StandardInputIsTerminal());
      });
}
