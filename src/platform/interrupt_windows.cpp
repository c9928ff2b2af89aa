// Windows implementation of interrupt.h: one console control handler, set up
// at start, serves both the default (end at once with status 130) and the
// scope (note the request, cancel, let the run roll back).
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdexcept>

#include "platform/interrupt.h"

namespace kolvadex::platform {
namespace {

// The status a shell reports for a program that SIGINT ended (128 + 2).
constexpr UINT kInterruptedStatus = 130;

// The scope a request is for. The control handler runs on a thread of its
// own and reaches nothing else: this is the one place the process keeps such
// a pointer.
std::atomic<InterruptScope*> active_scope{nullptr};  // NOLINT(*-avoid-non-const-global-variables)
// Whether a scope was made: from then on a request outside a scope is
// ignored. Read by the control thread, like the pointer above.
std::atomic<bool> scope_made{false};  // NOLINT(*-avoid-non-const-global-variables)

bool IsInterrupt(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT;
}

BOOL WINAPI OnControlEvent(DWORD event) {
  if (!IsInterrupt(event)) return FALSE;
  if (InterruptScope* scope = active_scope.load(); scope != nullptr) {
    scope->Notify();
    return TRUE;  // the run goes on, cancels and rolls back
  }
  if (scope_made.load()) return TRUE;  // the run's status stands
  // Like a signal's default action: no exit handlers, no DLL detach code (the
  // database client's among them) run; an open transaction is never
  // committed, and the server rolls it back when the connection drops.
  TerminateProcess(GetCurrentProcess(), kInterruptedStatus);
  return TRUE;
}

}  // namespace

void EndRunOnInterrupt() noexcept { SetConsoleCtrlHandler(OnControlEvent, TRUE); }

InterruptScope::InterruptScope() {
  InterruptScope* expected = nullptr;
  if (!active_scope.compare_exchange_strong(expected, this)) {
    throw std::logic_error("an InterruptScope is already active");
  }
  scope_made.store(true);
}

InterruptScope::~InterruptScope() { active_scope.store(nullptr); }

}  // namespace kolvadex::platform
