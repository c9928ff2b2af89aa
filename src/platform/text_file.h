// Loading a whole file as text: the thin step between a file name and the
// readers, which all work on text. kolvadex's credential and statement files
// and kolvadex-cred's credential files are all loaded here, through
// OpenInputFile (platform/input_file.h).
//
// ReadTextFile reads only a regular file (a link is followed): a FIFO, a
// device or a folder is refused unread (kNotRegular), so that it can neither
// block the run nor fill its memory. A file longer than `limit` bytes is not
// read to its end (kTooLarge). Whatever the state, `text` is empty unless it
// is kRead.
#ifndef KOLVADEX_PLATFORM_TEXT_FILE_H_
#define KOLVADEX_PLATFORM_TEXT_FILE_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace kolvadex {

// Far above any real credential or statement file.
inline constexpr std::size_t kTextFileLimit = std::size_t{256} << 20;

struct TextFile {
  enum class State {
    kRead,        // `text` holds the whole content, bytes as stored
    kMissing,     // no such file
    kUnreadable,  // it exists but cannot be read (permissions, an I/O error)
    kNotRegular,  // a FIFO, a device, a folder or a socket: not read
    kTooLarge,    // longer than the limit: not read to its end
  };
  State state = State::kMissing;
  std::string text;
};

TextFile ReadTextFile(const std::string& path, std::size_t limit = kTextFileLimit);

// What is wrong with a file in `state` (not kRead), as the German console
// lines say it after the file's name, for example "gibt es nicht".
std::string_view TextFileProblem(TextFile::State state);

}  // namespace kolvadex

#endif  // KOLVADEX_PLATFORM_TEXT_FILE_H_
