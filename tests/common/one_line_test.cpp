#include "common/one_line.h"

#include <gtest/gtest.h>

namespace kolvadex {
namespace {

TEST(OneLineTest, FoldsLineBreaksTabsAndBlankRuns) {
  struct Case {
    const char* text;
    const char* line;
  };
  for (const Case& c : {
           Case{"  a\r\n\n b\t\tc  ", "a b c"},
           Case{"", ""},
           Case{" \r\n\t ", ""},
           Case{"ORA-00904: \"NOPE\": invalid identifier\n",
                "ORA-00904: \"NOPE\": invalid identifier"},
           Case{"first\rsecond\nthird\r\n", "first second third"},
           Case{"The specified module could not be found.\r\n",
                "The specified module could not be found."},
           // Letters of the code page stay; other control characters are escaped,
           // so that a message cannot forge a line or move the cursor.
           Case{"\xC3\xA4\v\f\x1B[2K\x7F\xC3\xB6", "\xC3\xA4\\x0B\\x0C\\x1B[2K\\x7F\xC3\xB6"},
       }) {
    EXPECT_EQ(OneLine(c.text), c.line) << c.text;
  }
}

}  // namespace
}  // namespace kolvadex
