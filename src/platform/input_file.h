// Opening a file that is to be read whole (a credential or statement file).
//
// OpenInputFile opens `path` for reading only when it is a regular file (after
// following symbolic links): a FIFO, a device such as /dev/zero or a folder
// could block the reader for ever or feed it without end, so it is not read at
// all. Opening never waits, not even for a FIFO without a writer.
// On success `file` is open and owned by the result and `size` is the file's
// size when it was opened (it may grow while it is read); otherwise `file` is
// empty and `outcome` says why.
#ifndef KOLVADEX_PLATFORM_INPUT_FILE_H_
#define KOLVADEX_PLATFORM_INPUT_FILE_H_

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace kolvadex::platform {

struct FileCloser {
  void operator()(std::FILE* file) const noexcept { static_cast<void>(std::fclose(file)); }
};

struct InputFile {
  enum class Outcome {
    kOpened,
    kMissing,     // no such file (or a link to nothing)
    kUnreadable,  // it exists but cannot be opened (permissions, an I/O error)
    kNotRegular,  // a FIFO, a device, a folder or a socket
  };
  Outcome outcome = Outcome::kMissing;
  std::unique_ptr<std::FILE, FileCloser> file;
  std::uint64_t size = 0;
};

InputFile OpenInputFile(const std::string& path);

}  // namespace kolvadex::platform

#endif  // KOLVADEX_PLATFORM_INPUT_FILE_H_
