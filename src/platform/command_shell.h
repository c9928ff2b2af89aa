// The command shell a tool's user types its command lines into: a POSIX shell,
// or cmd.exe on Windows. The tools follow its conventions where users see
// them: "/?" asks for help in cmd.exe, and the examples of a help are lines
// for that shell.
#ifndef KOLVADEX_PLATFORM_COMMAND_SHELL_H_
#define KOLVADEX_PLATFORM_COMMAND_SHELL_H_

namespace kolvadex::platform {

enum class CommandShell { kPosix, kCmd };

// kCmd on Windows, kPosix elsewhere.
CommandShell TheCommandShell();

}  // namespace kolvadex::platform

#endif  // KOLVADEX_PLATFORM_COMMAND_SHELL_H_
