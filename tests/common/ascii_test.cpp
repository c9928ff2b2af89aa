#include "common/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace kolvadex {
namespace {

TEST(AsciiTest, FoldsOnlyTheAsciiLetters) {
  // Every byte value: the letters change, nothing else does.
  for (int i = 0; i < 256; ++i) {
    const auto c = static_cast<char>(i);
    const bool upper = c >= 'A' && c <= 'Z';
    const bool lower = c >= 'a' && c <= 'z';
    EXPECT_EQ(AsciiUpper(c), lower ? static_cast<char>(c - 32) : c) << i;
    EXPECT_EQ(AsciiLower(c), upper ? static_cast<char>(c + 32) : c) << i;
  }
  EXPECT_EQ(AsciiUpper("PostgreSQL_9.6 \xC3\xA4"), "POSTGRESQL_9.6 \xC3\xA4");
  EXPECT_EQ(AsciiLower("PostgreSQL_9.6 \xC3\x84"), "postgresql_9.6 \xC3\x84");
  EXPECT_EQ(AsciiUpper(std::string("a\0b", 3)), std::string("A\0B", 3));
}

TEST(AsciiTest, ComparesAndFindsIgnoringCase) {
  EXPECT_TRUE(EqualsIgnoringAsciiCase("SQLite", "SQLITE"));
  EXPECT_TRUE(EqualsIgnoringAsciiCase("", ""));
  EXPECT_FALSE(EqualsIgnoringAsciiCase("SQLite", "SQLITE3"));
  EXPECT_FALSE(EqualsIgnoringAsciiCase("\xC3\xA4", "\xC3\x84"));  // not ASCII: not folded
  EXPECT_FALSE(EqualsIgnoringAsciiCase("@", "`"));  // 0x40 and 0x60 differ by the case bit

  EXPECT_EQ(FindIgnoringAsciiCase("user=x PassWord=y", "password"), 7U);
  EXPECT_EQ(FindIgnoringAsciiCase("PASSWORD", "password"), 0U);
  EXPECT_EQ(FindIgnoringAsciiCase("passwor", "password"), std::string_view::npos);
  EXPECT_EQ(FindIgnoringAsciiCase("", "password"), std::string_view::npos);
}

}  // namespace
}  // namespace kolvadex
