#include "statement/guards.h"

namespace kolvadex::statement {
namespace {

// A whole decimal number of digits alone (at least one); nullopt otherwise or
// on overflow.
std::optional<std::uint64_t> ParseCount(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::string RowRange::Text() const {
  if (min && max && *min == *max) return std::to_string(*min);
  std::string text = min ? std::to_string(*min) : std::string();
  text += '-';
  if (max) text += std::to_string(*max);
  return text;
}

std::optional<RowRange> ParseRows(std::string_view value) {
  const std::size_t dash = value.find('-');
  if (dash == std::string_view::npos) {
    const auto exact = ParseCount(value);
    if (!exact) return std::nullopt;
    return RowRange{exact, exact};
  }
  const std::string_view low = value.substr(0, dash);
  const std::string_view high = value.substr(dash + 1);
  if (low.empty() && high.empty()) return std::nullopt;
  RowRange range;
  if (!low.empty() && !(range.min = ParseCount(low))) return std::nullopt;
  if (!high.empty() && !(range.max = ParseCount(high))) return std::nullopt;
  if (range.min && range.max && *range.min > *range.max) return std::nullopt;
  return range;
}

std::optional<int> ParseTimeout(std::string_view value) {
  const auto seconds = ParseCount(value);
  if (!seconds || *seconds < 1 || *seconds > static_cast<std::uint64_t>(kMaxTimeoutSeconds)) {
    return std::nullopt;
  }
  return static_cast<int>(*seconds);
}

}  // namespace kolvadex::statement
