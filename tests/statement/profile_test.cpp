#include "statement/profile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kolvadex::statement {
namespace {

struct ProfileCase {
  const char* name;
  std::string text;
  std::string section;
  std::string key;
  std::string expected;
};

const ProfileCase kCases[] = {
    {"plain", "[S]\nK=v\n", "S", "K", "v"},
    {"section and key ignore case", "[GetTerm]\nsql001=v\n", "GETTERM", "SQL001", "v"},
    {"blanks around names and values", "  [ S ]  \n \t K \v=  v w \t\n", "S", "K", "v w"},
    {"double quotes", "[S]\nK=  \" v \"  \n", "S", "K", " v "},
    {"single quotes", "[S]\nK='v'\n", "S", "K", "v"},
    {"mismatched quotes stay", "[S]\nK=\"v'\n", "S", "K", "\"v'"},
    {"one quote stays", "[S]\nK=\"\n", "S", "K", "\""},
    {"inner quotes stay", "[S]\nK=a \"b\" c\n", "S", "K", "a \"b\" c"},
    {"comment line", "[S]\n;K=v\nK=w\n", "S", "K", "w"},
    {"indented comment line", "[S]\n  ;K=v\n", "S", "K", ""},
    {"semicolon inside a value", "[S]\nK=UPDATE T SET A=1; -- x\n", "S", "K",
     "UPDATE T SET A=1; -- x"},
    {"hash is text", "[S]\n#K=v\n", "S", "#K", "v"},
    {"value after the first equals", "[S]\nK=a=b\n", "S", "K", "a=b"},
    {"empty value", "[S]\nK=\nK=w\n", "S", "K", ""},
    {"first key wins", "[S]\nK=1\nk=2\n", "S", "K", "1"},
    {"first section only", "[S]\nA=1\n[T]\nK=t\n[S]\nK=2\n", "S", "K", ""},
    {"line without equals", "[S]\nK\nK=v\n", "S", "K", "v"},
    {"CR LF", "[S]\r\nK=v\r\nL=w\r\n", "S", "L", "w"},
    {"CR alone", "[S]\rK=v\rL=w", "S", "L", "w"},
    {"last line without line end", "[S]\nK=v", "S", "K", "v"},
    {"byte-order mark", "\xEF\xBB\xBF[S]\nK=v\n", "S", "K", "v"},
    {"missing section", "[T]\nK=v\n", "S", "K", ""},
    {"missing key", "[S]\nL=v\n", "S", "K", ""},
    {"keys before any section", "K=v\n[S]\n", "S", "K", ""},
    {"header without closing bracket", "[S\nK=v\n", "S", "K", "v"},
    {"header without closing bracket, blanks", "[T]\n [ GETTERM \t\nK=v\n", "GETTERM", "K", "v"},
    {"header without closing bracket ends the section before", "[T]\n[GETTERM\nK=v\n", "T", "K",
     ""},
    {"text after the closing bracket", "[S] x\nK=v\n", "S", "K", "v"},
    {"name ends at the first closing bracket", "[A]B]\nK=v\n", "A", "K", "v"},
    {"no name up to the last closing bracket", "[A]B]\nK=v\n", "A]B", "K", ""},
    {"empty text", "", "S", "K", ""},
};

TEST(ProfileTest, ObservableRulesOfTheProfileApi) {
  for (const ProfileCase& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GetProfileString(c.text, c.section, c.key), c.expected);
  }
}

// The outline reads every section a run can ask for exactly as the run does.
TEST(ProfileOutlineTest, ReadSectionsGiveWhatARunReads) {
  const std::string more =
      "K=before\n[S]\nA=1\n a = 2\n[s]\nA=3\n[ T ]x\nB='q'\nB=r\nC\n[U\rD=\"d\"\r\n";
  std::vector<std::string> texts = {more};
  for (const ProfileCase& c : kCases) texts.push_back(c.text);
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    for (const OutlinedSection& section : OutlineProfile(text).sections) {
      if (!section.read()) continue;
      const ProfileSection run = ReadProfileSection(text, section.header.name);
      const ProfileSection outlined = ProfileSectionOf(section);
      EXPECT_EQ(outlined.size(), run.size());
      for (const OutlinedKey& key : section.keys) {
        EXPECT_EQ(outlined.Get(key.line.name), run.Get(key.line.name));
        if (key.read()) {
          EXPECT_EQ(key.line.value, run.Get(key.line.name));
        }
      }
    }
  }
}

TEST(ProfileOutlineTest, NumbersLinesAndTellsHowEachWasRead) {
  using Kind = ProfileLine::Kind;
  const std::string text =
      "\xEF\xBB\xBFK=v\r\n"  // 1: before the first header
      "[A]B] \n"             // 2: section A, "B]" not read
      "; note\r"             // 3
      "SQL001 = 'x' \n"      // 4: quotes removed
      "\n"                   // 5
      "sql001=y\n"           // 6: a repeated key
      "SQL002 UPDATE\n"      // 7: no "=": not read
      "[ a\n"                // 8: section a again, without "]"
      "SQL001=\"z'\n";       // 9: quotes that do not match stay
  const ProfileOutline outline = OutlineProfile(text);
  ASSERT_EQ(outline.preamble.keys.size(), 1U);
  EXPECT_EQ(outline.preamble.keys[0].line.number, 1U);
  EXPECT_EQ(outline.preamble.keys[0].line.name, "K");
  EXPECT_FALSE(outline.preamble.read());
  ASSERT_EQ(outline.sections.size(), 2U);

  const OutlinedSection& a = outline.sections[0];
  EXPECT_EQ(a.header.kind, Kind::kSection);
  EXPECT_EQ(a.header.number, 2U);
  EXPECT_EQ(a.header.name, "A");
  EXPECT_EQ(a.header.text, "[A]B]");
  EXPECT_TRUE(a.header.closed);
  EXPECT_EQ(a.header.after, "B]");
  EXPECT_TRUE(a.read());
  ASSERT_EQ(a.keys.size(), 2U);
  EXPECT_EQ(a.keys[0].line.number, 4U);
  EXPECT_EQ(a.keys[0].line.value, "x");
  EXPECT_EQ(a.keys[0].line.quote, '\'');
  EXPECT_TRUE(a.keys[0].read());
  EXPECT_EQ(a.keys[1].line.number, 6U);
  EXPECT_EQ(a.keys[1].first, 4U);
  EXPECT_FALSE(a.keys[1].read());
  ASSERT_EQ(a.unread_lines.size(), 1U);
  EXPECT_EQ(a.unread_lines[0].number, 7U);
  EXPECT_EQ(a.unread_lines[0].kind, Kind::kOther);

  const OutlinedSection& again = outline.sections[1];
  EXPECT_EQ(again.header.number, 8U);
  EXPECT_EQ(again.header.name, "a");
  EXPECT_FALSE(again.header.closed);
  EXPECT_EQ(again.first, 2U);
  EXPECT_FALSE(again.read());
  ASSERT_EQ(again.keys.size(), 1U);
  EXPECT_EQ(again.keys[0].line.value, "\"z'");
  EXPECT_EQ(again.keys[0].line.quote, '\0');
  EXPECT_TRUE(again.keys[0].read());  // the first of its name in its own section

  EXPECT_TRUE(AsksForSection(" \ta ", "A"));
  EXPECT_FALSE(AsksForSection("A]B", "A"));
  EXPECT_TRUE(AsksForSection("", ""));
}

}  // namespace
}  // namespace kolvadex::statement
