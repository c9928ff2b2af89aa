#include "check_tool/sql_scan.h"

#include <gtest/gtest.h>

#include <string>

namespace kolvadex::check {
namespace {

struct ScanCase {
  std::string sql;
  std::size_t line_comment = kNowhere;
  std::size_t unclosed_quote = kNowhere;
  std::string opening = {};
  std::size_t separator = kNowhere;
  std::size_t trailing_semicolon = kNowhere;
};

TEST(SqlScanTest, CommentsQuotesAndSemicolonsOutsideLiterals) {
  const ScanCase cases[] = {
      {"UPDATE T SET A = 1"},
      {"A -- x; 'y", 2},
      {"A = 'a -- b; c' -- d", 16},
      {"A = \"a--b\"; ", kNowhere, kNowhere, "", kNowhere, 10},
      {"A /* -- ; ' */ B"},
      {"A /* unclosed ' ; --"},
      {"-- only", 0},
      {"A--B", 1},
      {"A = 'it''s'"},
      {"A = 'x", kNowhere, 4, "'"},
      {"A = 'x' || \"y", kNowhere, 11, "\""},
      {"A = q'[it's; --]' B"},
      {"A = nQ'{a'}' B"},
      {"A = q'#x' ", kNowhere, 4, "q'"},
      {"A = Nq'<x' ", kNowhere, 4, "Nq'"},
      {"A = E'it\\'s'"},
      {"A = E'x\\'", kNowhere, 4, "E'"},
      {"A = $$x; 'y --$$"},
      {"A = $tag$x; $$ $tag$ B"},
      {"A = $tag$x;", kNowhere, 4, "$tag$"},
      {"A = $parm01$parm02; ", kNowhere, kNowhere, "", kNowhere, 18},
      {"SELECT V$SESSION, A#B FROM T; x", kNowhere, kNowhere, "", 28},
      {"A; B", kNowhere, kNowhere, "", 1},
      {"A;;B", kNowhere, kNowhere, "", 2},
      {"A;", kNowhere, kNowhere, "", kNowhere, 1},
      {"A ; -- done", 4, kNowhere, "", kNowhere, 2},
      {"A;; /* x */ ", kNowhere, kNowhere, "", kNowhere, 2},
      {"A = ';'"},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.sql);
    const SqlScan scan = ScanSql(c.sql);
    EXPECT_EQ(scan.line_comment, c.line_comment);
    EXPECT_EQ(scan.unclosed_quote, c.unclosed_quote);
    EXPECT_EQ(scan.unclosed_opening, c.opening);
    EXPECT_EQ(scan.separator, c.separator);
    EXPECT_EQ(scan.trailing_semicolon, c.trailing_semicolon);
  }
}

}  // namespace
}  // namespace kolvadex::check
