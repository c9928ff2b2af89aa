// Guards of a statement: optional keys beside SQL001, SQL002, ... in the same
// section of the statement file, read with the same profile rules (key names
// without regard to case, values trimmed, one outer pair of quotes removed).
// Older tools ignore them.
//
//   ROWS     the number of rows the statement must process: "N" (exactly N),
//            "N-M" (N to M, both included, N <= M), "N-" (at least N), "-M"
//            (at most M); decimal digits only, no sign and no blanks inside.
//   TIMEOUT  the longest the statement may take, lock waits included, in whole
//            seconds from 1 to kMaxTimeoutSeconds.
// A key that is missing or empty is not set. ParseRows and ParseTimeout return
// nullopt for a malformed value; they never throw for any input.
#ifndef KOLVADEX_STATEMENT_GUARDS_H_
#define KOLVADEX_STATEMENT_GUARDS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kolvadex::statement {

inline constexpr const char* kRowsKey = "ROWS";
inline constexpr const char* kTimeoutKey = "TIMEOUT";
// The longest time limit every backend can carry (2^31 - 1 milliseconds).
inline constexpr int kMaxTimeoutSeconds = 2147483;

struct RowRange {
  std::optional<std::uint64_t> min;  // none: no lower bound
  std::optional<std::uint64_t> max;  // none: no upper bound

  [[nodiscard]] bool Contains(std::uint64_t rows) const {
    return (!min || rows >= *min) && (!max || rows <= *max);
  }
  // The range as ROWS writes it: "1", "1-10", "1-" or "-500".
  [[nodiscard]] std::string Text() const;
  friend bool operator==(const RowRange&, const RowRange&) = default;
};

std::optional<RowRange> ParseRows(std::string_view value);
std::optional<int> ParseTimeout(std::string_view value);

}  // namespace kolvadex::statement

#endif  // KOLVADEX_STATEMENT_GUARDS_H_
