// Loading a whole file as text: the thin step between a file name and the
// readers, which all work on text. kolvadex's credential and statement files
// and kolvadex-cred's credential files are all loaded here, through
// OpenInputFile (platform/input_file.h).
//
// ReadTextFile reads only a regular file (a link is followed): a FIFO, a
// device or a folder is refused unread (kNotRegular), so that it can neither
// block the run nor fill its memory. A file longer than `limit` bytes is not
// read to its end (kTooLarge). Whatever the state, `text` is empty unless it
// is kRead. The state is a value of common/file_state.h, which the callers
// word (FileProblem); nothing here prints.
#ifndef KOLVADEX_PLATFORM_TEXT_FILE_H_
#define KOLVADEX_PLATFORM_TEXT_FILE_H_

#include <cstddef>
#include <string>

#include "common/file_state.h"

namespace kolvadex::platform {

// Far above any real credential or statement file.
inline constexpr std::size_t kTextFileLimit = std::size_t{256} << 20;

struct TextFile {
  using State = FileState;
  State state = State::kMissing;
  std::string text;
};

TextFile ReadTextFile(const std::string& path, std::size_t limit = kTextFileLimit);

}  // namespace kolvadex::platform

#endif  // KOLVADEX_PLATFORM_TEXT_FILE_H_
