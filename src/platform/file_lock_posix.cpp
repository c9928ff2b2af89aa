// POSIX implementation of file_lock.h: flock on the whole lock file.
//
// The lock file is opened read-only (enough for flock, so that a lock file
// made by another user can be taken too), without following a symbolic link
// (a planted link makes or locks no file elsewhere) and without blocking (a
// FIFO in its place would block the open until a writer came); what was
// opened must then be a regular file.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_lock.h"

namespace kolvadex::platform {

FileLock::Attempt FileLock::TryOnce(const std::string& lock_path) {
  Attempt attempt;
  const int fd = open(lock_path.c_str(),
                      O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
  if (fd < 0) {
    // A link, a folder or a socket is not opened at all.
    const int error = errno;
    struct stat named {};
    if (error == EINTR) {
      attempt.outcome = Attempt::Outcome::kBusy;
    } else if (lstat(lock_path.c_str(), &named) == 0 && !S_ISREG(named.st_mode)) {
      attempt.outcome = Attempt::Outcome::kNotRegular;
    } else {
      attempt.error_number = error;
    }
    return attempt;
  }
  struct stat opened {};
  const bool examined = fstat(fd, &opened) == 0;
  if (examined && !S_ISREG(opened.st_mode)) {
    attempt.outcome = Attempt::Outcome::kNotRegular;
  } else if (examined && flock(fd, LOCK_EX | LOCK_NB) == 0) {
    attempt.outcome = Attempt::Outcome::kLocked;
    attempt.handle = fd;
    return attempt;
  } else if (examined && (errno == EWOULDBLOCK || errno == EINTR)) {
    attempt.outcome = Attempt::Outcome::kBusy;
  } else {
    attempt.error_number = errno;
  }
  close(fd);
  return attempt;
}

void FileLock::Close(std::intptr_t handle) noexcept { close(static_cast<int>(handle)); }

}  // namespace kolvadex::platform
