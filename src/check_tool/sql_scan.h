// What the text of a statement holds outside its literals, quoted names and
// comments, as far as it can be told without a database: where a "--"
// comment starts, a quote that never closes, and the ";" that end
// statements. kolvadex-check judges a statement with it; a run never does.
//
// Literals and names: '...' and "..." (a doubled quote stays inside), E'...'
// (a backslash escapes the next character), Oracle's q'[...]' (any
// delimiter; [ ( { < close with ] ) } >), PostgreSQL's $tag$...$tag$ (a "$"
// that follows a letter, a digit or "_" is part of a name, as in V$SESSION).
// Comments: "--" to the line end, "/* ... */" (an unclosed one to the end).
// Blanks are space, tab, line feed, CR, vertical tab and form feed.
// ScanSql never fails; it reads the text once.
#ifndef KOLVADEX_CHECK_TOOL_SQL_SCAN_H_
#define KOLVADEX_CHECK_TOOL_SQL_SCAN_H_

#include <cstddef>
#include <string_view>

namespace kolvadex::check {

inline constexpr std::size_t kNowhere = std::string_view::npos;

struct SqlScan {
  // Where the first "--" comment starts; kNowhere for none.
  std::size_t line_comment = kNowhere;
  // Where a literal or quoted name starts that the text never closes, and
  // its opening quote ("'", "\"", "q'", "E'" or the "$tag$"); kNowhere for none.
  std::size_t unclosed_quote = kNowhere;
  std::string_view unclosed_opening;
  // The ";" after which another statement begins (text other than blanks,
  // comments and ";"); kNowhere when no statement follows a ";".
  std::size_t separator = kNowhere;
  // The last ";" when nothing but blanks, comments and ";" follows it;
  // kNowhere otherwise.
  std::size_t trailing_semicolon = kNowhere;
};

SqlScan ScanSql(std::string_view sql);

}  // namespace kolvadex::check

#endif  // KOLVADEX_CHECK_TOOL_SQL_SCAN_H_
