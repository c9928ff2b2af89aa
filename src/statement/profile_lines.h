// The line rules of the profile reader (profile.h), shared by
// ReadProfileSection (profile.cpp) and OutlineProfile (profile_outline.cpp)
// so that both read every line alike; nothing else includes this file. Each
// translation unit gets its own inlined copy: the run's reader stays as fast
// as it was on its own. None of these fails.
#ifndef KOLVADEX_STATEMENT_PROFILE_LINES_H_
#define KOLVADEX_STATEMENT_PROFILE_LINES_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "common/ascii.h"

namespace kolvadex::statement::profile_lines {

inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v'; }

inline std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// `value` without one outer pair of matching quotes; `quote` is the quote
// removed, or '\0'.
inline std::string_view Unquote(std::string_view value, char& quote) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    quote = value.front();
    return value.substr(1, value.size() - 2);
  }
  quote = '\0';
  return value;
}

// Section and key names as read (trimmed) are the same name without regard
// to ASCII case; NameIdentity gives equal names the same identity.
inline bool SameName(std::string_view a, std::string_view b) {
  return EqualsIgnoringAsciiCase(a, b);
}
inline std::string NameIdentity(std::string_view name) { return AsciiUpper(name); }

// Hands out the lines of a text; any of CR LF, LF and CR ends a line. A
// UTF-8 byte-order mark at the start is skipped.
class LineSplitter {
 public:
  explicit LineSplitter(std::string_view text) : rest_(text) {
    if (rest_.starts_with("\xEF\xBB\xBF")) rest_.remove_prefix(3);
  }

  bool Next(std::string_view& line) {
    if (rest_.empty()) return false;
    const std::size_t end = rest_.find_first_of("\r\n");
    if (end == std::string_view::npos) {
      line = rest_;
      rest_ = {};
      return true;
    }
    line = rest_.substr(0, end);
    const std::size_t ending = rest_.compare(end, 2, "\r\n") == 0 ? 2 : 1;
    rest_.remove_prefix(end + ending);
    return true;
  }

 private:
  std::string_view rest_;
};

// Whether a trimmed line is a section header; if so, its name goes to `name`.
inline bool SectionHeader(std::string_view trimmed, std::string_view& name) {
  if (trimmed.empty() || trimmed.front() != '[') return false;
  trimmed.remove_prefix(1);
  name = Trim(trimmed.substr(0, trimmed.find(']')));
  return true;
}

inline bool IsBlankOrComment(std::string_view trimmed) {
  return trimmed.empty() || trimmed.front() == ';';
}

// Whether a trimmed line that is neither a header, a comment nor blank is a
// key line; if so, its key and value go to `key` and `value`, the quote
// removed from the value to `quote`.
inline bool KeyLine(std::string_view trimmed, std::string_view& key, std::string_view& value,
                    char& quote) {
  const std::size_t equals = trimmed.find('=');
  if (equals == std::string_view::npos) return false;
  key = Trim(trimmed.substr(0, equals));
  value = Unquote(Trim(trimmed.substr(equals + 1)), quote);
  return true;
}

}  // namespace kolvadex::statement::profile_lines

#endif  // KOLVADEX_STATEMENT_PROFILE_LINES_H_
