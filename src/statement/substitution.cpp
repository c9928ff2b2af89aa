/*
 * Substitutes positional parameters into a statement and keeps, as sorted position ranges, which
 * characters parameters inserted. ReplaceParameters fills one first occurrence for each k from 1
 * to the parameter count, updating the ranges after every replacement so later lookups see current
 * positions. It then runs FindPlaceholders over the result and reports the first leftover
 * placeholder outside those ranges.
 */
#include "statement/substitution.h"

#include <algorithm>
#include <utility>

#include "common/ascii.h"

namespace kolvadex::statement {
namespace {

// The parts of a text that parameters brought in: sorted, disjoint ranges
// [first, second).
using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;

// Notes that the `length` characters at `at` were replaced by `inserted`
// characters of a parameter.
void NoteReplacement(Ranges& ranges, std::size_t at, std::size_t length, std::size_t inserted) {
  // Ranges are in positions before this replacement: parts before `at` stay, parts past `end`
  // shift by inserted - length, and parts inside the replaced span drop. Example: at 20, length 7,
  // inserted 5 moves [30, 40) to [28, 38); max(first, end) - length cannot underflow, since end >=
  // length.
  const std::size_t end = at + length;
  Ranges next;
  next.reserve(ranges.size() + 2);
  for (const auto& [first, last] : ranges) {
    if (first < at) next.emplace_back(first, std::min(last, at));
    if (last > end)
      next.emplace_back(std::max(first, end) - length + inserted, last - length + inserted);
  }
  if (inserted > 0) next.emplace_back(at, at + inserted);
  std::sort(next.begin(), next.end());
  ranges = std::move(next);
}

bool FromParameter(const Ranges& ranges, std::size_t at) {
  return std::any_of(ranges.begin(), ranges.end(),
                     [at](const auto& range) { return range.first <= at && at < range.second; });
}

}  // namespace

std::string Placeholder(int k) {
  std::string digits = std::to_string(k);
  // Two digits: 7 gives $parm07.
  if (digits.size() < 2) digits.insert(0, 1, '0');
  return "$parm" + digits;
}

std::vector<PlaceholderAt> FindPlaceholders(std::string_view text) {
  std::vector<PlaceholderAt> found;
  for (std::size_t at = text.find("$parm"); at != std::string_view::npos;
       at = text.find("$parm", at + 1)) {
    // Later matches start further on, so none of them can hold two digits either.
    if (text.size() - at < kPlaceholderLength) break;
    const char tens = text[at + 5];
    const char ones = text[at + 6];
    if (!IsAsciiDigit(tens) || !IsAsciiDigit(ones)) continue;
    const int number = (tens - '0') * 10 + (ones - '0');
    if (number > 0) found.push_back({at, number});
  }
  return found;
}

std::optional<UnfilledPlaceholder> ReplaceParameters(std::string& statement,
                                                     const ParameterList& parameters) {
  const std::size_t count = std::min(parameters.size(), kMaxParameters);
  Ranges from_parameters;
  std::vector<bool> taken_by_brought_in(count + 1, false);
  for (std::size_t k = 1; k <= count; ++k) {
    const std::string placeholder = Placeholder(static_cast<int>(k));
    const std::size_t at = statement.find(placeholder);
    if (at == std::string::npos) continue;
    // Example: parameters "$parm02" and "v" on "'$parm01' '$parm02'": step 2 finds the inserted
    // $parm02 first, so the file's own is left and is reported as repeated and taken by brought-in
    // text.
    taken_by_brought_in[k] = FromParameter(from_parameters, at);
    statement.replace(at, placeholder.size(), parameters[k - 1]);
    NoteReplacement(from_parameters, at, placeholder.size(), parameters[k - 1].size());
  }
  for (const PlaceholderAt& left : FindPlaceholders(statement)) {
    if (FromParameter(from_parameters, left.offset)) continue;
    const auto number = static_cast<std::size_t>(left.number);
    const bool repeated = number <= count;
    return UnfilledPlaceholder{left.number, repeated, repeated && taken_by_brought_in[number]};
  }
  return std::nullopt;
}

}  // namespace kolvadex::statement
