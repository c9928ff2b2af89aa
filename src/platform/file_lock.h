// An advisory lock that serialises changes to one file among the processes
// that ask for it: a lock file next to the file, held while it is read,
// changed and replaced. The only place that knows how the platform locks:
// the waiting is here (file_lock.cpp), one try and the release in one file
// per platform.
//
// FileLock::Acquire(lock_path, timeout) opens the lock file `lock_path`,
// making it when it is not there, and takes the lock on it, trying again
// while another process holds it, for `timeout` at most.
// - kLocked: `lock` holds the lock until it goes away. The lock file stays
//   where it is: it holds nothing, and the next change takes it again.
// - kTimedOut: another process held the lock for the whole time.
// - kNotRegular: something other than a regular file is at `lock_path` (a
//   FIFO, a folder, a device, a socket, a symbolic link). It is opened
//   without waiting (a FIFO without a writer does not block) and never
//   locked; nobody can take the lock until it is gone.
// - kFailed: the lock file cannot be made or opened (`error_number` says why).
// The lock binds only processes that take it; it is released when the
// process ends, however it ends (a lock file left behind is simply taken).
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
  // One try of the platform, without waiting: kLocked sets `handle`, kBusy
  // means another process holds the lock.
  struct Attempt {
    enum class Outcome { kLocked, kBusy, kNotRegular, kFailed };
    Outcome outcome = Outcome::kFailed;
    std::intptr_t handle = -1;
    int error_number = 0;
  };
  static Attempt TryOnce(const std::string& lock_path);
  // Closes the platform's handle of the lock file, which releases the lock.
  static void Close(std::intptr_t handle) noexcept;

  explicit FileLock(std::intptr_t handle) : handle_(handle) {}

  std::intptr_t handle_ = -1;  // the platform's handle of the open lock file; -1: none
};

struct FileLockResult {
  enum class Outcome { kLocked, kTimedOut, kNotRegular, kFailed };
  Outcome outcome = Outcome::kFailed;
  int error_number = 0;
  std::optional<FileLock> lock;  // set for kLocked
};

}  // namespace kolvadex::platform

#endif  // KOLVADEX_PLATFORM_FILE_LOCK_H_
