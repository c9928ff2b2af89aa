// Windows implementation of interrupt.h.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/interrupt.h"

namespace kolvadex::platform {
namespace {

// The status a shell reports for a program that SIGINT ended (128 + 2). The
// system's own STATUS_CONTROL_C_EXIT (0xC000013A) would read as 58, the
// status of success, wherever only its low eight bits are kept.
constexpr UINT kInterruptedStatus = 130;

BOOL WINAPI EndAtOnce(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  // Like a signal's default action: no exit handlers, no DLL detach code (the
  // database client's among them) run; an open transaction is never
  // committed, and the server rolls it back when the connection drops.
  TerminateProcess(GetCurrentProcess(), kInterruptedStatus);
  return TRUE;
}

}  // namespace

void EndRunOnInterrupt() noexcept { SetConsoleCtrlHandler(EndAtOnce, TRUE); }

}  // namespace kolvadex::platform
