// Looking at SQL text without parsing it: where its first word starts,
// whether that word is a given keyword, and whether the statement is one that
// changes rows. Shared by the driver (which statements ROWS applies to and a
// rehearsal runs) and the backends (when "no row processed" is worth
// reporting), so that both agree on what a statement's first word is.
//
// SkipToFirstWord returns `sql` from its first word on, after white space,
// "--" line comments, "/* */" block comments and opening parentheses; an
// empty view when there is no word.
// StartsWithKeyword tells whether `text` begins with `keyword` (given in
// upper case; ASCII case ignored in `text`) as a whole word: the keyword is
// not followed by a letter, a digit, "_", "$" or "#".
#ifndef KOLVADEX_COMMON_SQL_TEXT_H_
#define KOLVADEX_COMMON_SQL_TEXT_H_

#include <string_view>

namespace kolvadex {

std::string_view SkipToFirstWord(std::string_view sql);

bool StartsWithKeyword(std::string_view text, std::string_view keyword);

// Whether the first word of `sql` is UPDATE, DELETE, INSERT or MERGE: the
// statements whose row count means something and that a rollback undoes.
bool ChangesRows(std::string_view sql);

}  // namespace kolvadex

#endif  // KOLVADEX_COMMON_SQL_TEXT_H_
