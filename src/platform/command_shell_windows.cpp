// Windows implementation of command_shell.h: programs are started from cmd.exe.
#include "platform/command_shell.h"

namespace kolvadex::platform {

CommandShell TheCommandShell() { return CommandShell::kCmd; }

}  // namespace kolvadex::platform
