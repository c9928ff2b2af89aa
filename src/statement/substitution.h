// Parameter substitution: the placeholders $parm01 ... $parm99 of a statement
// take the positional parameters 1 ... 99. This file owns the list of
// parameters and their limit, which the command line checks.
//
// For k = 1 up to the number of parameters, in order, the first occurrence of
// "$parm" + k in two digits is replaced by parameter k, verbatim (no quoting:
// the statement file decides whether a placeholder stands inside quotes).
// Each step works on the text as the earlier steps left it, so a parameter
// holding a later placeholder is itself substituted. A second occurrence of a
// placeholder and placeholders without a parameter stay as they are.
// Nothing here fails or prints.
#ifndef KOLVADEX_STATEMENT_SUBSTITUTION_H_
#define KOLVADEX_STATEMENT_SUBSTITUTION_H_

#include <cstddef>
#include <string>
#include <vector>

namespace kolvadex::statement {

// The positional parameters in command-line order; item 0 is parameter 1.
using ParameterList = std::vector<std::string>;

// Placeholders have two digits, so no more parameters can be used.
inline constexpr std::size_t kMaxParameters = 99;

// The placeholder of parameter k (1 <= k <= 99).
std::string Placeholder(int k);

// Substitutes as described above; parameters past kMaxParameters are ignored.
void ReplaceParameters(std::string& statement, const ParameterList& parameters);

}  // namespace kolvadex::statement

#endif  // KOLVADEX_STATEMENT_SUBSTITUTION_H_
