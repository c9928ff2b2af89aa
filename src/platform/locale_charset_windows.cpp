// Windows implementation of locale_charset.h: the ANSI code page of the
// system, which the narrow (A) functions and the C runtime's default locale
// use, as "CP" and its number ("CP1252", "CP65001" where UTF-8 is chosen).
// GetACP never fails and changes nothing.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

#include "platform/locale_charset.h"

namespace kolvadex::platform {

std::string LocaleCharset() { return "CP" + std::to_string(GetACP()); }

}  // namespace kolvadex::platform
