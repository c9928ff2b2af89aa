#include "statement/statement_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace kolvadex::statement {
namespace {

std::string Assemble(const std::string& profile) {
  return AssembleStatement(ReadProfileSection(profile, "S"));
}

TEST(AssembleStatementTest, JoinsPiecesWithBlanks) {
  EXPECT_EQ(Assemble("[S]\nSQL001=UPDATE T SET A = 1\nSQL002=WHERE B = 2\n"),
            " UPDATE T SET A = 1 WHERE B = 2 ");
}

TEST(AssembleStatementTest, StopsAtTheFirstMissingOrEmptyKey) {
  EXPECT_EQ(Assemble("[S]\nSQL001=A\nSQL003=C\n"), " A ");
  EXPECT_EQ(Assemble("[S]\nSQL001=A\nSQL002=\nSQL003=C\n"), " A ");
  EXPECT_EQ(Assemble("[S]\nSQL001=\nSQL002=B\n"), " ");
  EXPECT_EQ(Assemble("[T]\nSQL001=A\n"), " ");
}

TEST(AssembleStatementTest, LongValuesAreAppendedWhole) {
  for (const std::size_t length : {79UL, 80UL, 81UL, 240UL, 500UL, 100000UL}) {
    const std::string value(length, 'v');
    EXPECT_EQ(Assemble("[S]\nSQL001=" + value + "\nSQL002=w\n"), " " + value + " w ");
  }
}

TEST(AssembleStatementTest, KeysGoOnPastSql999) {
  std::string profile = "[S]\n";
  std::string expected;
  for (int n = 1; n <= 1001; ++n) {
    profile += StatementKey(n) + "=" + std::to_string(n) + "\n";
    expected += " " + std::to_string(n);
  }
  EXPECT_EQ(StatementKey(7), "SQL007");
  EXPECT_EQ(StatementKey(1000), "SQL1000");
  EXPECT_EQ(Assemble(profile), expected + " ");
}

TEST(StatementFileNameTest, NamesTheFileAndRefusesPaths) {
  EXPECT_EQ(StatementFileName("ORACLE"), "KOLVADEX.ORACLE.INI");
  EXPECT_EQ(StatementFileName(""), "KOLVADEX..INI");
  for (const char* bad : {"../ORACLE", "A/B", "A\\B", "..", "X..Y"}) {
    EXPECT_FALSE(StatementFileName(bad).has_value()) << bad;
  }
}

using Outcome = StatementResult::Outcome;
using namespace std::string_literals;

// One statement file for every outcome but a path in the name and an
// unreadable file.
const std::string kStatementFile =
    "[UPD]\nSQL001=UPDATE T SET A = 1 \0\nSQL002=WHERE B = 2\n"
    "[GUARDED]\nSQL001=UPDATE T SET A = 1\n rows = \"1-10\"\nTimeout=30\n"
    "[PLAIN]\nSQL001=UPDATE T SET A = 1\nSQL002=WHERE B = 2\n"
    "[BADROWS]\nSQL001=UPDATE T SET A = 1\nROWS=x\nTIMEOUT=y\n"
    "[BADTIMEOUT]\nSQL001=UPDATE T SET A = 1\nROWS=5\nTIMEOUT=0\n"
    "[GUARDSONLY]\nROWS=x\n"
    "[OTHER]\nSQL001=\0\nROWS=x\n"s;

struct ReadCase {
  const char* database_system;
  const char* section;
  Outcome outcome;
  platform::TextFile::State file_state;
  std::string text;
  std::optional<RowRange> expected_rows;
  int timeout_seconds;
  const char* malformed_value;
};

TEST(ReadStatementTest, OutcomeOfEachKindOfSection) {
  const testing::TempDir dir;
  dir.Write("KOLVADEX.SQLITE.INI", kStatementFile);
  // A folder where a file should be.
  std::filesystem::create_directory(dir.File("KOLVADEX.DIR.INI"));
  const testing::WorkingDirectory inside(dir.path());
  using State = platform::TextFile::State;
  constexpr auto kNone = std::nullopt;
  const ReadCase cases[] = {
      // Refused before any file is read.
      {"../X", "S", Outcome::kPathInName, State::kMissing, "", kNone, 0, ""},
      {"DIR", "S", Outcome::kFileNotRead, State::kNotRegular, "", kNone, 0, ""},
      {"NONE", "S", Outcome::kNoStatement, State::kMissing, "", kNone, 0, ""},
      {"SQLITE", "MISSING", Outcome::kNoStatement, State::kRead, "", kNone, 0, ""},
      // A malformed guard does not matter where there is no statement.
      {"SQLITE", "GUARDSONLY", Outcome::kNoStatement, State::kRead, "", kNone, 0, ""},
      // The database interfaces end a statement at a zero byte: run, this
      // would be "UPDATE T SET A = 1", and change every row.
      {"SQLITE", "UPD", Outcome::kZeroByte, State::kRead, "", kNone, 0, ""},
      // ROWS is judged first.
      {"SQLITE", "BADROWS", Outcome::kMalformedRows, State::kRead, "", kNone, 0, "x"},
      {"SQLITE", "BADTIMEOUT", Outcome::kMalformedTimeout, State::kRead, "", kNone, 0, "0"},
      {"SQLITE", "GUARDED", Outcome::kFound, State::kRead, " UPDATE T SET A = 1 ", RowRange{1, 10},
       30, ""},
      // A zero byte and a malformed guard in another section do not matter.
      {"SQLITE", "PLAIN", Outcome::kFound, State::kRead, " UPDATE T SET A = 1 WHERE B = 2 ", kNone,
       0, ""},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(std::string(c.database_system) + " " + c.section);
    const StatementResult result = ReadStatement(c.database_system, c.section);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.file_name, c.outcome == Outcome::kPathInName
                                    ? ""
                                    : "KOLVADEX." + std::string(c.database_system) + ".INI");
    EXPECT_EQ(result.file_state, c.file_state);
    EXPECT_EQ(result.text, c.text);
    EXPECT_EQ(result.expected_rows, c.expected_rows);
    EXPECT_EQ(result.timeout_seconds, c.timeout_seconds);
    EXPECT_EQ(result.malformed_value, c.malformed_value);
    // A file's text judged without a run gives the same, section by section.
    if (c.file_state == State::kRead) {
      const StatementResult judged = JudgeStatement(ReadProfileSection(kStatementFile, c.section));
      EXPECT_EQ(judged.outcome, result.outcome);
      EXPECT_EQ(judged.file_name, "");
      EXPECT_EQ(judged.file_state, State::kRead);
      EXPECT_EQ(judged.text, result.text);
      EXPECT_EQ(judged.expected_rows, result.expected_rows);
      EXPECT_EQ(judged.timeout_seconds, result.timeout_seconds);
      EXPECT_EQ(judged.malformed_value, result.malformed_value);
    }
  }
}

}  // namespace
}  // namespace kolvadex::statement
