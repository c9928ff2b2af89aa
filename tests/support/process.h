// Running a program as a child process in tests: arguments, working folder,
// standard input; standard output and standard error captured.
#ifndef KOLVADEX_TESTS_SUPPORT_PROCESS_H_
#define KOLVADEX_TESTS_SUPPORT_PROCESS_H_

#include <functional>
#include <string>
#include <vector>

namespace kolvadex::testing {

struct ProcessResult {
  int exit_status = -1;  // the exit status, or 128 + signal number
  std::string out;
  std::string err;
};

struct ProcessOptions {
  std::string working_dir;       // empty: the test's own
  std::string input;             // written to standard input, then closed
  std::vector<std::string> env;  // "NAME=value" entries added to the environment
  // Where standard output goes: empty captures it into ProcessResult::out;
  // kClosedOutput starts the child with standard output closed;
  // kClosedPipeOutput makes it a pipe that nobody reads any more (as in
  // "kolvadex ... | true"); any other text is a file to write to (for example
  // /dev/full). The child starts with the default action for SIGPIPE, as from
  // a shell.
  std::string output_path;
  // When the test runs as root, the child runs as the unprivileged user nobody,
  // so that file permissions apply to it.
  bool unprivileged = false;
  // Sends SIGKILL to the child after this many milliseconds (negative: never).
  int kill_after_ms = -1;
  // Whether the words of the environment variable KOLVADEX_TEST_WRAPPER (for
  // example a valgrind command line) go before args[0].
  bool allow_wrapper = true;
  // Called with the child's process id as soon as it runs (from the thread
  // that called RunProcess), for a test that signals it.
  std::function<void(int pid)> started;
};

inline constexpr const char* kClosedOutput = "<closed>";
inline constexpr const char* kClosedPipeOutput = "<closed pipe>";

// Runs `args[0]` with `args` and waits for it.
ProcessResult RunProcess(const std::vector<std::string>& args, const ProcessOptions& options = {});

// Waits until process `pid` catches `signal` with a handler of its own (Linux:
// /proc/PID/status); false when that does not happen within `timeout_ms`.
bool WaitUntilCatching(int pid, int signal, int timeout_ms);

}  // namespace kolvadex::testing

#endif  // KOLVADEX_TESTS_SUPPORT_PROCESS_H_
