#include "common/printable.h"

#include <gtest/gtest.h>

#include <string>

namespace kolvadex {
namespace {

// The bytes at the edges of what each function leaves as it is: the last and
// first control character, the first and last printable one, DEL, and a byte
// of a UTF-8 sequence (or a code page's letter).
TEST(PrintableTest, EscapesExactlyTheBytesOutsideItsRange) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    std::string controls;   // EscapeControls
    std::string non_ascii;  // EscapeNonAscii
  };
  const Case cases[] = {
      {"\x00"s, "\\x00", "\\x00"},
      {"\x1F", "\\x1F", "\\x1F"},
      {"\x20", " ", " "},
      {"\x7E", "~", "~"},
      {"\x7F", "\\x7F", "\\x7F"},
      {"\xC3\xA4", "\xC3\xA4", "\\xC3\\xA4"},  // UTF-8 a-umlaut
      {"\xFF", "\xFF", "\\xFF"},
      {"a\nb\x1B[2Jc", "a\\x0Ab\\x1B[2Jc", "a\\x0Ab\\x1B[2Jc"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.non_ascii);
    EXPECT_EQ(EscapeControls(c.text), c.controls);
    EXPECT_EQ(EscapeNonAscii(c.text), c.non_ascii);
  }
}

}  // namespace
}  // namespace kolvadex
