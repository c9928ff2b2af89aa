#include "statement/guards.h"

#include "common/ascii.h"

namespace kolvadex::statement {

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
    const auto exact = ParseDecimal(value);
    if (!exact) return std::nullopt;
    return RowRange{exact, exact};
  }
  const std::string_view low = value.substr(0, dash);
  const std::string_view high = value.substr(dash + 1);
  if (low.empty() && high.empty()) return std::nullopt;
  RowRange range;
  if (!low.empty() && !(range.min = ParseDecimal(low))) return std::nullopt;
  if (!high.empty() && !(range.max = ParseDecimal(high))) return std::nullopt;
  if (range.min && range.max && *range.min > *range.max) return std::nullopt;
  return range;
}

std::optional<int> ParseTimeout(std::string_view value) {
  const auto seconds = ParseDecimal(value);
  if (!seconds || *seconds < 1 || *seconds > static_cast<std::uint64_t>(kMaxTimeoutSeconds)) {
    return std::nullopt;
  }
  return static_cast<int>(*seconds);
}

}  // namespace kolvadex::statement
