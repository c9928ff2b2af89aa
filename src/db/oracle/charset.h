// The Oracle client character set a run asks for.
//
// Without a character set named anywhere the Oracle client assumes 7-bit
// ASCII and turns every other character of a statement into "?". So, when
// neither NLS_LANG in the environment nor the client's own settings (on
// Windows NLS_LANG in the registry under the Oracle home's key) name one, the
// environment is created in the character set of the process's locale.
#ifndef KOLVADEX_DB_ORACLE_CHARSET_H_
#define KOLVADEX_DB_ORACLE_CHARSET_H_

#include <string_view>

#include "db/oracle/oci_api.h"

namespace kolvadex::db::oracle {

// Oracle's ids of two character sets (ODPI-C's dpiImpl.h): US7ASCII, the
// client's own when nothing names one, and AL32UTF8.
inline constexpr oci::ub2 kUs7AsciiId = 1;
inline constexpr oci::ub2 kAl32Utf8Id = 873;

// Oracle's name for a character set as the platform names it ("UTF-8" ->
// "AL32UTF8", "ISO-8859-1" -> "WE8ISO8859P1", "CP1252" -> "WE8MSWIN1252",
// ASCII -> "US7ASCII", ...; case and "-", "_" ignored). Empty for a character
// set it does not know.
std::string_view OracleCharsetName(std::string_view platform_name);

// Whether to create the client environment in the locale's character set:
// only when `nls_lang` (the environment variable) is empty and `named_id`,
// the character set the client finds named in its own settings
// (OCINlsEnvironmentVariableGet), is US7ASCII, which it answers when none is
// named. NLS_LANG without a character set part means the language's default,
// which the client chooses.
bool UseLocaleCharset(std::string_view nls_lang, oci::ub2 named_id);

}  // namespace kolvadex::db::oracle

#endif  // KOLVADEX_DB_ORACLE_CHARSET_H_
