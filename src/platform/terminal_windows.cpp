// Windows implementation of terminal.h: the console mode of standard input.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/terminal.h"

namespace kolvadex::platform {
namespace {

// The console mode to restore when Ctrl-C, Ctrl-Break or closing the console
// ends the process while echo is off; a console control handler can reach
// nothing else. The console mode outlives the process, so it must come back.
struct SavedConsole {
  HANDLE input = nullptr;
  DWORD mode = 0;
};
SavedConsole saved_console;

BOOL WINAPI RestoreOnControl(DWORD /*event*/) {
  SetConsoleMode(saved_console.input, saved_console.mode);
  return FALSE;  // the next handler (the system's) ends the process
}

}  // namespace

bool StandardInputIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

EchoOff::EchoOff() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (input == nullptr || input == INVALID_HANDLE_VALUE || GetConsoleMode(input, &mode) == 0) {
    return;
  }
  saved_console = {input, mode};
  SetConsoleCtrlHandler(RestoreOnControl, TRUE);
  active_ = SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
  if (!active_) SetConsoleCtrlHandler(RestoreOnControl, FALSE);
}

EchoOff::~EchoOff() {
  if (!active_) return;
  SetConsoleMode(saved_console.input, saved_console.mode);
  SetConsoleCtrlHandler(RestoreOnControl, FALSE);
  // The Enter that ended the hidden line was not shown either; end the line
  // on the console as the echo would have.
  const HANDLE console = CreateFileA("CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
  if (console != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(console, "\r\n", 2, &written, nullptr);
    CloseHandle(console);
  }
}

}  // namespace kolvadex::platform
