// One thing a tool found in a file, and the one way the tools print it:
//   FILE:LINE: [SECTION] TEXT
// kolvadex-check's findings (a LINE always, "0" for the whole file, and
// always a SECTION, "[]" for none) and kolvadex-cred check's problems (a
// LINE or a range of lines "3-4" for a record, none for the file as a whole,
// and no SECTION) are Diagnostics of their own Kind. The fields are shown as
// they are: whoever fills them escapes what comes from a file or a command
// line. Forming texts only: nothing here prints, and nothing fails.
#ifndef KOLVADEX_COMMON_DIAGNOSTIC_H_
#define KOLVADEX_COMMON_DIAGNOSTIC_H_

#include <optional>
#include <string>

namespace kolvadex {

template <typename Kind>
struct Diagnostic {
  std::string file;                    // as named on the command line
  std::string line;                    // "12", "3-4"; empty: the file as a whole
  std::optional<std::string> section;  // shown in brackets, "[]" for an empty one
  Kind kind{};
  std::string text;  // what it is, and what a run does because of it
};

// The line of `diagnostic`, without a line end.
template <typename Kind>
std::string Format(const Diagnostic<Kind>& diagnostic) {
  std::string line = diagnostic.file;
  if (!diagnostic.line.empty()) line.append(":").append(diagnostic.line);
  line.append(": ");
  if (diagnostic.section) line.append("[").append(*diagnostic.section).append("] ");
  return line.append(diagnostic.text);
}

}  // namespace kolvadex

#endif  // KOLVADEX_COMMON_DIAGNOSTIC_H_
