// Parameter substitution: the placeholders $parm01 ... $parm99 of a statement
// take the positional parameters 1 ... 99. This file owns the list of
// parameters and their limit, which the command line checks, and the form of
// a placeholder.
//
// For k = 1 up to the number of parameters, in order, the first occurrence of
// "$parm" + k in two digits is replaced by parameter k, verbatim (no quoting:
// the statement file decides whether a placeholder stands inside quotes).
// Each step works on the text as the earlier steps left it, so a parameter
// holding a later placeholder is itself substituted.
//
// A placeholder of the statement file that the substitution leaves in the
// text (its number is beyond the parameters given, or it is a second
// occurrence of a placeholder whose first occurrence took the value) would
// reach the database as text: inside quotes it is an ordinary literal and
// would be written into the data. ReplaceParameters reports the first such
// placeholder, so that the caller refuses the statement. Text that a
// parameter brought in is never reported, whatever it holds. Nothing here
// prints.
#ifndef KOLVADEX_STATEMENT_SUBSTITUTION_H_
#define KOLVADEX_STATEMENT_SUBSTITUTION_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kolvadex::statement {

// The positional parameters in command-line order; item 0 is parameter 1.
using ParameterList = std::vector<std::string>;

// Placeholders have two digits, so no more parameters can be used.
inline constexpr std::size_t kMaxParameters = 99;

// The length of a placeholder: "$parm" and two digits.
inline constexpr std::size_t kPlaceholderLength = 7;

// The placeholder of parameter k (1 <= k <= 99).
std::string Placeholder(int k);

// One placeholder in a text: where it starts and its number (1 ... 99).
struct PlaceholderAt {
  std::size_t offset = 0;
  int number = 0;
};

// Every placeholder of `text` in order: "$parm" followed by two digits that
// make 01 ... 99 (case-sensitive; "$parm00" and "$parm1" are none, "$parm010"
// is $parm01 followed by "0").
std::vector<PlaceholderAt> FindPlaceholders(std::string_view text);

// A placeholder of the statement file left in the text after substitution.
struct UnfilledPlaceholder {
  int number = 0;         // the placeholder's number
  bool repeated = false;  // a later occurrence: the first one took parameter `number`
  // With `repeated`: the occurrence that took the value was one that an
  // earlier parameter brought in, not the file's own.
  bool taken_by_brought_in = false;
};

// Substitutes as described above; parameters past kMaxParameters are ignored.
// Returns the first placeholder of the original text that was left unfilled,
// or nullopt when every one took its parameter.
[[nodiscard]] std::optional<UnfilledPlaceholder> ReplaceParameters(std::string& statement,
                                                                   const ParameterList& parameters);

}  // namespace kolvadex::statement

#endif  // KOLVADEX_STATEMENT_SUBSTITUTION_H_
