#include "platform/command_shell.h"

namespace kolvadex::platform {

CommandShell TheCommandShell() { return CommandShell::kPosix; }

}  // namespace kolvadex::platform
