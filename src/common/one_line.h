// Messages from outside (a database client, the system) on one console line.
//
// OneLine returns `text` with every run of line breaks (CR, LF), tabs and
// blanks turned into one blank, and none at either end; any other control
// character is written as \xNN (common/printable.h), every other byte stays
// as it is. An empty or all-blank text gives an empty one. It does not fail.
#ifndef KOLVADEX_COMMON_ONE_LINE_H_
#define KOLVADEX_COMMON_ONE_LINE_H_

#include <string>
#include <string_view>

namespace kolvadex {

std::string OneLine(std::string_view text);

}  // namespace kolvadex

#endif  // KOLVADEX_COMMON_ONE_LINE_H_
