#include <langinfo.h>

#include <clocale>

#include "platform/locale_charset.h"

namespace kolvadex::platform {

std::string LocaleCharset() {
  // A locale object of its own, so that the process's locale stays as it is.
  const locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) return {};
  const char* const codeset = nl_langinfo_l(CODESET, locale);
  std::string name = codeset != nullptr ? codeset : "";
  freelocale(locale);
  return name;
}

}  // namespace kolvadex::platform
