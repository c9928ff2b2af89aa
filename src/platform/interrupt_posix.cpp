#include <cerrno>
#include <csignal>
#include <stdexcept>

#include "platform/interrupt.h"

namespace kolvadex::platform {
namespace {

// The scope a signal is for. A signal handler reaches nothing else: this is
// the one place the process keeps such a pointer.
std::atomic<InterruptScope*> active_scope{nullptr};  // NOLINT(*-avoid-non-const-global-variables)

static_assert(std::atomic<InterruptScope*>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnTerminationSignal(int /*signal*/) {
  const int saved_errno = errno;
  if (InterruptScope* scope = active_scope.load(); scope != nullptr) scope->Notify();
  errno = saved_errno;
}

constexpr int kSignals[] = {SIGTERM, SIGINT};

}  // namespace

void EndRunOnInterrupt() noexcept {}

InterruptScope::InterruptScope() {
  InterruptScope* expected = nullptr;
  if (!active_scope.compare_exchange_strong(expected, this)) {
    throw std::logic_error("an InterruptScope is already active");
  }
  struct sigaction action = {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal : kSignals) sigaddset(&action.sa_mask, signal);
  // Interrupted system calls go on: the database clients wait in poll(),
  // which returns EINTR all the same, and retry.
  action.sa_flags = SA_RESTART;
  for (const int signal : kSignals) sigaction(signal, &action, nullptr);
}

InterruptScope::~InterruptScope() {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (const int signal : kSignals) sigaction(signal, &ignore, nullptr);
  active_scope.store(nullptr);
}

}  // namespace kolvadex::platform
