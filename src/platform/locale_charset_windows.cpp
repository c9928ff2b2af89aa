#include <windows.h>

#include <string>

#include "platform/locale_charset.h"

namespace kolvadex::platform {

std::string LocaleCharset() { return "CP" + std::to_string(GetACP()); }

}  // namespace kolvadex::platform
