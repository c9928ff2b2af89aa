// The Oracle client character set a run asks for.
//
// Without NLS_LANG the Oracle client assumes 7-bit ASCII and turns every other
// character of a statement into "?". So, unless NLS_LANG is set (then the
// client's own choice stands), the environment is created with the Oracle
// name of the character set of the process's locale.
#ifndef KOLVADEX_DB_ORACLE_CHARSET_H_
#define KOLVADEX_DB_ORACLE_CHARSET_H_

#include <string>
#include <string_view>

namespace kolvadex::db::oracle {

// Oracle's name for a character set as the platform names it ("UTF-8" ->
// "AL32UTF8", "ISO-8859-1" -> "WE8ISO8859P1", "CP1252" -> "WE8MSWIN1252",
// ASCII -> "US7ASCII", ...; case and "-", "_" ignored). Empty for a character
// set it does not know.
std::string_view OracleCharsetName(std::string_view platform_name);

// The character set to create the client environment with: empty when
// `nls_lang` is not empty (the client reads it itself) or the locale's
// character set is unknown, else OracleCharsetName(`locale_charset`).
std::string ClientCharsetToRequest(std::string_view nls_lang, std::string_view locale_charset);

}  // namespace kolvadex::db::oracle

#endif  // KOLVADEX_DB_ORACLE_CHARSET_H_
