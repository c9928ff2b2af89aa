// How reading a file went, as a value that every layer can hand on
// (platform/text_file.h gives it), and its wording for the console lines.
//
// FileProblem says what is wrong with a file in `state` (not kRead) as the
// German console lines say it after the file's name, for example
// "gibt es nicht"; it is empty for kRead.
#ifndef KOLVADEX_COMMON_FILE_STATE_H_
#define KOLVADEX_COMMON_FILE_STATE_H_

#include <string_view>

namespace kolvadex {

enum class FileState {
  kRead,        // the whole content was read, bytes as stored
  kMissing,     // no such file
  kUnreadable,  // it exists but cannot be read (permissions, an I/O error)
  kNotRegular,  // a FIFO, a device, a folder or a socket: not read
  kTooLarge,    // longer than the limit: not read to its end
};

constexpr std::string_view FileProblem(FileState state) noexcept {
  switch (state) {
    case FileState::kRead:
      break;
    case FileState::kMissing:
      return "gibt es nicht";
    case FileState::kUnreadable:
      return "kann nicht gelesen werden";
    case FileState::kNotRegular:
      return "ist keine regulaere Datei";
    case FileState::kTooLarge:
      return "ist groesser als 256 MiB und wird nicht gelesen";
  }
  return "";
}

}  // namespace kolvadex

#endif  // KOLVADEX_COMMON_FILE_STATE_H_
