// The character set of the process's locale, as the platform names it.
// The only place that knows how the platform tells it; one implementation
// file per platform.
#ifndef KOLVADEX_PLATFORM_LOCALE_CHARSET_H_
#define KOLVADEX_PLATFORM_LOCALE_CHARSET_H_

#include <string>

namespace kolvadex::platform {

// The character set of the locale the environment chooses (POSIX: the codeset
// of LC_ALL, LC_CTYPE or LANG, for example "UTF-8" or "ISO-8859-15"; Windows:
// the ANSI code page as "CP1252"). Empty when it cannot be told. Changes no
// process-wide locale setting.
std::string LocaleCharset();

}  // namespace kolvadex::platform

#endif  // KOLVADEX_PLATFORM_LOCALE_CHARSET_H_
