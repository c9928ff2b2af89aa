#include "statement/guards.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kolvadex::statement {
namespace {

TEST(ParseRowsTest, ReadsEveryFormOfRange) {
  struct Case {
    const char* value;
    std::optional<std::uint64_t> min;
    std::optional<std::uint64_t> max;
    const char* text;
  };
  for (const Case& c :
       {Case{"1", 1, 1, "1"}, Case{"0", 0, 0, "0"}, Case{"1-10", 1, 10, "1-10"},
        Case{"5-5", 5, 5, "5"}, Case{"1-", 1, std::nullopt, "1-"},
        Case{"0-", 0, std::nullopt, "0-"}, Case{"-500", std::nullopt, 500, "-500"},
        Case{"007", 7, 7, "7"},
        Case{"18446744073709551615", UINT64_MAX, UINT64_MAX, "18446744073709551615"}}) {
    SCOPED_TRACE(c.value);
    const std::optional<RowRange> range = ParseRows(c.value);
    ASSERT_TRUE(range.has_value());
    EXPECT_EQ(*range, (RowRange{c.min, c.max}));
    EXPECT_EQ(range->Text(), c.text);
  }
}

TEST(ParseRowsTest, RefusesMalformedValues) {
  for (const char* value :
       {"abc", "5-1", "+1", "-", "--1", "1--", "1-2-3", "1 - 2", "1 ", " 1", "1,5", "0x10", "1e3",
        "-1-", "18446744073709551616", "1-99999999999999999999"}) {
    EXPECT_FALSE(ParseRows(value).has_value()) << value;
  }
}

TEST(RowRangeTest, ContainsItsBoundsAndNothingOutside) {
  const RowRange between{1, 10};
  EXPECT_FALSE(between.Contains(0));
  EXPECT_TRUE(between.Contains(1));
  EXPECT_TRUE(between.Contains(10));
  EXPECT_FALSE(between.Contains(11));
  EXPECT_TRUE((RowRange{std::nullopt, 500}).Contains(0));
  EXPECT_FALSE((RowRange{std::nullopt, 500}).Contains(501));
  EXPECT_TRUE((RowRange{0, std::nullopt}).Contains(UINT64_MAX));
}

TEST(ParseTimeoutTest, WholeSecondsFromOneUp) {
  EXPECT_EQ(ParseTimeout("1"), 1);
  EXPECT_EQ(ParseTimeout("30"), 30);
  EXPECT_EQ(ParseTimeout("2147483"), kMaxTimeoutSeconds);
  for (const char* value :
       {"0", "-1", "+5", "1.5", "5s", "2147484", "99999999999999999999", " 5", "abc", "1 0"}) {
    EXPECT_FALSE(ParseTimeout(value).has_value()) << value;
  }
}

}  // namespace
}  // namespace kolvadex::statement
