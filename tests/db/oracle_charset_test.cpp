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

TEST(OracleCharsetTest, NlsLangLeavesTheChoiceToTheClient) {
  EXPECT_EQ(ClientCharsetToRequest("GERMAN_GERMANY.WE8ISO8859P15", "UTF-8"), "");
  EXPECT_EQ(ClientCharsetToRequest("", "UTF-8"), "AL32UTF8");
  EXPECT_EQ(ClientCharsetToRequest("", "KOI8-R"), "");
}

}  // namespace
}  // namespace kolvadex::db::oracle
