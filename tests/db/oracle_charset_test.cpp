#include <gtest/gtest.h>

#include "db/oracle/charset.h"

namespace kolvadex::db::oracle {
namespace {

TEST(OracleCharsetTest, PlatformNamesBecomeOracleNames) {
  struct Case {
    const char* platform;
    const char* oracle;
  };
  for (const Case& c : {Case{"UTF-8", "AL32UTF8"}, Case{"utf8", "AL32UTF8"},
                        Case{"ANSI_X3.4-1968", "US7ASCII"}, Case{"ISO-8859-1", "WE8ISO8859P1"},
                        Case{"ISO-8859-15", "WE8ISO8859P15"}, Case{"CP1252", "WE8MSWIN1252"},
                        Case{"CP1250", "EE8MSWIN1250"}, Case{"KOI8-R", ""}, Case{"", ""}}) {
    EXPECT_EQ(OracleCharsetName(c.platform), c.oracle) << c.platform;
  }
}

// Every ANSI code page of a Windows locale has its Oracle name: the client's
// name map may not know "CPnnnn" and would leave it in US7ASCII.
TEST(OracleCharsetTest, WindowsCodePagesBecomeOracleNames) {
  struct Case {
    const char* code_page;
    const char* oracle;
  };
  for (const Case& c :
       {Case{"CP874", "TH8TISASCII"}, Case{"CP932", "JA16SJIS"}, Case{"CP936", "ZHS16GBK"},
        Case{"CP949", "KO16MSWIN949"}, Case{"CP950", "ZHT16MSWIN950"},
        Case{"CP1250", "EE8MSWIN1250"}, Case{"CP1251", "CL8MSWIN1251"},
        Case{"CP1252", "WE8MSWIN1252"}, Case{"CP1253", "EL8MSWIN1253"},
        Case{"CP1254", "TR8MSWIN1254"}, Case{"CP1255", "IW8MSWIN1255"},
        Case{"CP1256", "AR8MSWIN1256"}, Case{"CP1257", "BLT8MSWIN1257"},
        Case{"CP1258", "VN8MSWIN1258"}, Case{"cp1253", "EL8MSWIN1253"}, Case{"CP1259", ""}}) {
    EXPECT_EQ(OracleCharsetName(c.code_page), c.oracle) << c.code_page;
  }
}

// The locale's character set only when nothing names one: NLS_LANG in the
// environment (with or without a character set part) and whatever the client
// reads itself win; the client answers US7ASCII when nothing is named.
TEST(OracleCharsetTest, LocaleOnlyWhenNothingNamesACharacterSet) {
  constexpr oci::ub2 kWe8MsWin1252Id = 178;
  EXPECT_TRUE(UseLocaleCharset("", kUs7AsciiId));
  EXPECT_FALSE(UseLocaleCharset("", kWe8MsWin1252Id));
  EXPECT_FALSE(UseLocaleCharset("GERMAN_GERMANY.WE8ISO8859P15", kUs7AsciiId));
  EXPECT_FALSE(UseLocaleCharset("GERMAN_GERMANY", kUs7AsciiId));
}

}  // namespace
}  // namespace kolvadex::db::oracle
