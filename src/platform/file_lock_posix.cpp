#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/file_lock.h"

namespace kolvadex::platform {
namespace {

constexpr std::chrono::milliseconds kPollInterval{10};

// Whether `fd` is still the file named `path` (the holder before may have
// removed it after this process opened it).
bool StillNamed(int fd, const std::string& path) {
  struct stat open_file {};
  struct stat named {};
  return fstat(fd, &open_file) == 0 && lstat(path.c_str(), &named) == 0 &&
         open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

}  // namespace

FileLockResult FileLock::Acquire(const std::string& lock_path, std::chrono::milliseconds timeout) {
  FileLockResult result;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Read access is enough for flock, so that a lock file made by another
    // user can be taken too; O_NOFOLLOW keeps a planted link from making or
    // locking a file elsewhere.
    const int fd = open(lock_path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EINTR) continue;
      result.error_number = errno;
      return result;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      if (StillNamed(fd, lock_path)) {
        result.outcome = FileLockResult::Outcome::kLocked;
        result.lock.emplace(FileLock(lock_path, fd));
        return result;
      }
      // Taken after its holder removed it: try the file that is there now.
      close(fd);
      continue;
    }
    const int error = errno;
    close(fd);
    if (error != EWOULDBLOCK && error != EINTR) {
      result.error_number = error;
      return result;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      result.outcome = FileLockResult::Outcome::kTimedOut;
      return result;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

void FileLock::Release() noexcept {
  if (handle_ < 0) return;
  // Removed while still held: whoever opens the name next gets a new file.
  unlink(lock_path_.c_str());
  close(static_cast<int>(handle_));
  handle_ = -1;
}

}  // namespace kolvadex::platform
