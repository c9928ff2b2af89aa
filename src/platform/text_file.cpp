#include "platform/text_file.h"

#include <algorithm>
#include <cstdio>

#include "platform/input_file.h"

namespace kolvadex::platform {
namespace {

// Room for the first read of a file whose size is not known (0): one page,
// more than most credential and statement files need.
constexpr std::size_t kFirstRoom = 4096;

TextFile::State FromOutcome(InputFile::Outcome outcome) {
  switch (outcome) {
    case InputFile::Outcome::kOpened:
      return TextFile::State::kRead;
    case InputFile::Outcome::kMissing:
      return TextFile::State::kMissing;
    case InputFile::Outcome::kUnreadable:
      return TextFile::State::kUnreadable;
    case InputFile::Outcome::kNotRegular:
      return TextFile::State::kNotRegular;
  }
  return TextFile::State::kUnreadable;
}

}  // namespace

TextFile ReadTextFile(const std::string& path, std::size_t limit) {
  TextFile result;
  const InputFile input = OpenInputFile(path);
  result.state = FromOutcome(input.outcome);
  if (result.state != TextFile::State::kRead) return result;
  // A file that is too large is refused from its size, before any of it is
  // read into memory.
  if (input.size > limit) {
    result.state = TextFile::State::kTooLarge;
    return result;
  }
  std::FILE* const file = input.file.get();
  // Straight into the text, with room for the whole file and one byte more,
  // doubling the room whenever a read fills it (the file grew): linear in the
  // size of the file. The room never goes past one byte more than the limit:
  // that byte tells a file that grew too long.
  std::string& text = result.text;
  const std::size_t most = limit + 1;
  std::size_t used = 0;
  // Only as much room as the file needs: the room is zero-filled first.
  const auto known = static_cast<std::size_t>(input.size);
  text.resize(std::min(known > 0 ? known + 1 : kFirstRoom, most));
  for (;;) {
    used += std::fread(text.data() + used, 1, text.size() - used, file);
    if (used < text.size()) break;  // fread stops short only at the end or on an error
    if (used == most) break;
    text.resize(std::min(2 * text.size(), most));
  }
  if (std::ferror(file) != 0) {
    result.state = TextFile::State::kUnreadable;
  } else if (used > limit) {
    result.state = TextFile::State::kTooLarge;
  }
  if (result.state != TextFile::State::kRead) {
    text.clear();
    text.shrink_to_fit();
    return result;
  }
  text.resize(used);
  return result;
}

}  // namespace kolvadex::platform
