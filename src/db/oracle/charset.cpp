#include "db/oracle/charset.h"

#include <array>
#include <string>
#include <utility>

#include "common/ascii.h"

namespace kolvadex::db::oracle {
namespace {

// Platform names without "-" and "_", upper case. The Windows code pages
// ("CP" and the number, as the tool names the ANSI code page) are all named
// here: Oracle's name map (OCINlsNameMap) takes IANA names, and a "CPnnnn" it
// does not know would leave the client in US7ASCII.
constexpr std::array<std::pair<std::string_view, std::string_view>, 24> kNames = {{
    {"UTF8", "AL32UTF8"},         {"ANSIX3.41968", "US7ASCII"}, {"ASCII", "US7ASCII"},
    {"USASCII", "US7ASCII"},      {"ISO88591", "WE8ISO8859P1"}, {"ISO885915", "WE8ISO8859P15"},
    {"ISO88592", "EE8ISO8859P2"}, {"ISO88595", "CL8ISO8859P5"}, {"CP874", "TH8TISASCII"},
    {"CP932", "JA16SJIS"},        {"CP936", "ZHS16GBK"},        {"CP949", "KO16MSWIN949"},
    {"CP950", "ZHT16MSWIN950"},   {"CP1250", "EE8MSWIN1250"},   {"CP1251", "CL8MSWIN1251"},
    {"CP1252", "WE8MSWIN1252"},   {"CP1253", "EL8MSWIN1253"},   {"CP1254", "TR8MSWIN1254"},
    {"CP1255", "IW8MSWIN1255"},   {"CP1256", "AR8MSWIN1256"},   {"CP1257", "BLT8MSWIN1257"},
    {"CP1258", "VN8MSWIN1258"},   {"CP65001", "AL32UTF8"},      {"CP850", "WE8PC850"},
}};

std::string Normalized(std::string_view name) {
  std::string normal;
  for (const char c : name) {
    if (c == '-' || c == '_') continue;
    normal += AsciiUpper(c);
  }
  return normal;
}

}  // namespace

std::string_view OracleCharsetName(std::string_view platform_name) {
  const std::string normal = Normalized(platform_name);
  for (const auto& [platform, oracle] : kNames) {
    if (normal == platform) return oracle;
  }
  return {};
}

bool UseLocaleCharset(std::string_view nls_lang, oci::ub2 named_id) {
  return nls_lang.empty() && named_id == kUs7AsciiId;
}

}  // namespace kolvadex::db::oracle
