// An advisory lock that serialises changes to one file among the processes
// that ask for it: a lock file next to the file, held while it is read,
// changed and replaced. The only place that knows how the platform locks;
// one implementation file per platform.
//
// FileLock::Acquire(lock_path, timeout) takes the lock file `lock_path`,
// making it when it is not there, and waits up to `timeout` while another
// process holds it.
// - kLocked: `lock` holds the lock until it goes away; then the lock file is
//   removed and the lock released, in this order, so that a process that
//   waited on the removed file takes the lock anew.
// - kTimedOut: another process held the lock for the whole time.
// - kFailed: the lock file cannot be made or opened (`error_number` says why).
// The lock binds only processes that take it; it is released when the
// process ends, however it ends (a lock file left behind by a killed process
// is taken over).
#ifndef KOLVADEX_PLATFORM_FILE_LOCK_H_
#define KOLVADEX_PLATFORM_FILE_LOCK_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace kolvadex::platform {

struct FileLockResult;

class FileLock {
 public:
  static FileLockResult Acquire(const std::string& lock_path, std::chrono::milliseconds timeout);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  FileLock(std::string lock_path, std::intptr_t handle);
  void Release() noexcept;

  std::string lock_path_;
  std::intptr_t handle_ = -1;  // the platform's handle of the open lock file; -1: none
};

struct FileLockResult {
  enum class Outcome { kLocked, kTimedOut, kFailed };
  Outcome outcome = Outcome::kFailed;
  int error_number = 0;
  std::optional<FileLock> lock;  // set for kLocked
};

}  // namespace kolvadex::platform

#endif  // KOLVADEX_PLATFORM_FILE_LOCK_H_
