#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/input_file.h"

namespace kolvadex::platform {
namespace {

InputFile::Outcome FromErrno(int error) {
  return error == ENOENT || error == ENOTDIR ? InputFile::Outcome::kMissing
                                             : InputFile::Outcome::kUnreadable;
}

}  // namespace

InputFile OpenInputFile(const std::string& path) {
  InputFile result;
  // Looked at before opening, so that no device is opened at all.
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    result.outcome = FromErrno(errno);
    return result;
  }
  if (!S_ISREG(info.st_mode)) {
    result.outcome = InputFile::Outcome::kNotRegular;
    return result;
  }
  // Non-blocking, in case a FIFO took the file's place meanwhile; what was
  // opened is checked once more.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    result.outcome = FromErrno(errno);
    return result;
  }
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    result.outcome =
        S_ISREG(info.st_mode) ? InputFile::Outcome::kUnreadable : InputFile::Outcome::kNotRegular;
    close(fd);
    return result;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags != -1) static_cast<void>(fcntl(fd, F_SETFL, flags & ~O_NONBLOCK));
  result.file.reset(fdopen(fd, "rb"));
  if (!result.file) {
    close(fd);
    result.outcome = InputFile::Outcome::kUnreadable;
    return result;
  }
  result.size = static_cast<std::uint64_t>(info.st_size);
  result.outcome = InputFile::Outcome::kOpened;
  return result;
}

}  // namespace kolvadex::platform
