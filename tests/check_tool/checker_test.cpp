#include "check_tool/checker.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kolvadex::check {
namespace {

using db::Backend;
using Outcome = statement::StatementResult::Outcome;

TEST(CheckerTest, TheFileNameTellsTheDatabase) {
  const struct {
    const char* path;
    std::optional<Backend> backend;
  } cases[] = {
      {"KOLVADEX.ORACLE.INI", Backend::kOracle},
      {"kolvadex.sqlite.ini", Backend::kSqlite},
      {"/etc/qv/KOLVADEX.PostgreSQL.INI", Backend::kPostgresql},
      {"C:\\qv\\KOLVADEX.SQLITE.INI", Backend::kSqlite},
      {"KOLVADEX.ORA11.INI", Backend::kOracle},
      {"KOLVADEX..INI", Backend::kOracle},
      {"KOLVADEX.INI", std::nullopt},
      {"statements.ini", std::nullopt},
      {"KOLVADEX.SQLITE.INI/", std::nullopt},
      {"XKOLVADEX.SQLITE.INI", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BackendOfFileName(c.path), c.backend) << c.path;
  }
}

// What a run reads, as the checked sections carry it.
TEST(CheckerTest, CheckedSectionsCarryWhatARunReads) {
  const std::string text =
      "[A]\n"
      "SQL001=UPDATE T SET A = '$parm03', B = '$parm01'\n"
      "SQL002=WHERE C = '$parm03'\n"
      "ROWS=1\n"
      "[B]\nROWS=x\n"
      "[a]\nSQL001=DELETE FROM T\n";
  const FileCheck all = CheckStatementText(text, Backend::kSqlite, {});
  ASSERT_EQ(all.sections.size(), 3U);
  const CheckedSection& a = all.sections[0];
  EXPECT_EQ(a.name, "A");
  EXPECT_EQ(a.line, 1U);
  EXPECT_TRUE(a.read);
  EXPECT_EQ(a.statement, " UPDATE T SET A = '$parm03', B = '$parm01' WHERE C = '$parm03' ");
  EXPECT_EQ(a.judged.outcome, Outcome::kFound);
  EXPECT_EQ(a.judged.expected_rows, (statement::RowRange{1, 1}));
  ASSERT_EQ(a.placeholders.size(), 3U);
  EXPECT_EQ(a.placeholders[0].number, 3);
  EXPECT_EQ(a.placeholders[0].line, 2U);
  EXPECT_EQ(a.placeholders[2].line, 3U);
  EXPECT_EQ(a.parameters_needed, 3);
  EXPECT_EQ(all.sections[1].judged.outcome, Outcome::kNoStatement);
  EXPECT_EQ(all.sections[2].line, 7U);
  EXPECT_FALSE(all.sections[2].read);

  std::vector<Finding::Kind> kinds;
  for (const Finding& finding : all.findings) kinds.push_back(finding.kind);
  EXPECT_EQ(kinds, (std::vector<Finding::Kind>{
                       Finding::Kind::kPlaceholderGap, Finding::Kind::kRepeatedPlaceholder,
                       Finding::Kind::kNoStatementKey, Finding::Kind::kMalformedRows,
                       Finding::Kind::kDuplicateSection}));

  // Named sections: found as a run finds them, each once, with the later
  // sections of the name.
  const FileCheck named = CheckStatementText(text, Backend::kSqlite, {" a ", "A", "C"});
  ASSERT_EQ(named.sections.size(), 3U);
  EXPECT_EQ(named.sections[0].line, 1U);
  EXPECT_EQ(named.sections[1].line, 7U);
  EXPECT_EQ(named.sections[2].name, "C");
  EXPECT_EQ(named.sections[2].line, 0U);
  ASSERT_FALSE(named.findings.empty());
  EXPECT_EQ(named.findings.front().kind, Finding::Kind::kSectionMissing);
  EXPECT_EQ(named.findings.front().line, 0U);
}

}  // namespace
}  // namespace kolvadex::check
