// Values from files and databases on a console line.
//
// EscapeControls returns `text` with every control character (the bytes 0x00
// to 0x1F and 0x7F) written as \xNN in capital hex digits, so that a value
// cannot start a line of its own, forge one or move the terminal's cursor;
// every other byte stays as it is (letters of the code page included).
// EscapeNonAscii writes every byte outside printable ASCII (0x20 to 0x7E)
// that way, for listings whose bytes must all be seen as they are. Neither
// fails.
#ifndef KOLVADEX_COMMON_PRINTABLE_H_
#define KOLVADEX_COMMON_PRINTABLE_H_

#include <string>
#include <string_view>

namespace kolvadex {

std::string EscapeControls(std::string_view text);
std::string EscapeNonAscii(std::string_view text);

}  // namespace kolvadex

#endif  // KOLVADEX_COMMON_PRINTABLE_H_
