// Requests from outside to end a run: SIGTERM and SIGINT on POSIX; Ctrl-C,
// Ctrl-Break and closing the console on Windows.
//
// While an InterruptScope lives, such a request does not end the process: the
// scope notes it (Interrupted() turns true for good) and calls the cancel
// function registered with SetCancel, once per request. On POSIX that call is
// made inside the signal handler, so the function must be async-signal-safe
// (store lock-free atomics, PQcancel, sqlite3_interrupt, nothing that
// allocates or locks); on Windows it is made on the console's control
// thread. At most one scope lives at a time (a second one throws
// std::logic_error).
//
// Once a scope was made, a request never ends the process: after the scope
// it is ignored until the process ends, so that a run that has started its
// statement ends with the status that says what happened to the data (a
// request while the session closes after the commit must not turn a
// committed change into a killed run). Before the first scope the default
// below applies.
//
// EndRunOnInterrupt, called once at start, makes the default outside a scope
// end the process at once with nothing more done (no commit, no further
// output). POSIX: SIGINT's and SIGTERM's default action already does that; it
// sets up nothing. Windows: Ctrl-C and Ctrl-Break end the process with status
// 130, the status a shell shows for a program that SIGINT ended; the system's
// own STATUS_CONTROL_C_EXIT would read as 58, the status of success, wherever
// only its low eight bits are kept.
#ifndef KOLVADEX_PLATFORM_INTERRUPT_H_
#define KOLVADEX_PLATFORM_INTERRUPT_H_

#include <atomic>

namespace kolvadex::platform {

using CancelFunction = void (*)(void* context) noexcept;

void EndRunOnInterrupt() noexcept;

class InterruptScope {
 public:
  InterruptScope();
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;
  ~InterruptScope();

  [[nodiscard]] bool Interrupted() const noexcept { return interrupted_.load(); }
  // Registers `function` (nullptr: none) to be called with `context`.
  void SetCancel(CancelFunction function, void* context) noexcept {
    function_.store(nullptr);
    context_.store(context);
    function_.store(function);
  }
  // What a request does: notes it and calls the cancel function.
  // Async-signal-safe; the platform's handler calls it.
  void Notify() noexcept {
    interrupted_.store(true);
    if (const CancelFunction function = function_.load(); function != nullptr) {
      function(context_.load());
    }
  }

 private:
  std::atomic<bool> interrupted_{false};
  std::atomic<CancelFunction> function_{nullptr};
  std::atomic<void*> context_{nullptr};
};

}  // namespace kolvadex::platform

#endif  // KOLVADEX_PLATFORM_INTERRUPT_H_
