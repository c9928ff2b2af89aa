#include "run/statement_stage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include "support/temp_dir.h"

namespace kolvadex {
namespace {

using namespace std::string_literals;

struct StageCase {
  const char* database_system;
  const char* section;
  int status;
  std::string statement_text;
  std::optional<statement::RowRange> expected_rows;
  int timeout_seconds;
  std::string lines;   // without the trace lines
  bool found = false;  // a statement was found that a line then refuses
};

TEST(GetIniValuesTest, LinesStatusAndStateOfEachOutcome) {
  const testing::TempDir dir;
  dir.Write("KOLVADEX.SQLITE.INI",
            "[UPD]\nSQL001=UPDATE T SET A = 1 \0\nSQL002=WHERE B = 2\n"
            "[GUARDED]\nSQL001=UPDATE T SET A = 1\n rows = \"1-10\"\nTimeout=30\n"
            "[PLAIN]\nSQL001=UPDATE T SET A = 1\n"
            "[BADROWS]\nSQL001=UPDATE T SET A = 1\nROWS=1-x\n"
            "[BADTIMEOUT]\nSQL001=UPDATE T SET A = 1\nROWS=5\nTIMEOUT=2147484\n"
            "[OTHER]\nSQL001=\0\nROWS=x\n"s);
  std::filesystem::create_directory(dir.File("KOLVADEX.DIR.INI"));
  const testing::WorkingDirectory inside(dir.path());
  constexpr auto kNone = std::nullopt;
  const StageCase cases[] = {
      {"../../etc/X", "S", 3, "", kNone, 0,
       "Ungueltiges Datenbanksystem '../../etc/X': es darf keinen Pfad enthalten\n"},
      {"DIR", "S", 3, "", kNone, 0, "Anweisungsdatei KOLVADEX.DIR.INI ist keine regulaere Datei\n"},
      {"NONE", "S", 3, "", kNone, 0, ""},
      {"SQLITE", "MISSING", 3, "", kNone, 0, ""},
      {"SQLITE", "UPD", 3, "", kNone, 0,
       "Anweisung der Sektion 'UPD' in KOLVADEX.SQLITE.INI enthaelt ein Nullbyte und wird nicht "
       "ausgefuehrt\n",
       true},
      {"SQLITE", "BADROWS", 3, "", kNone, 0,
       "ROWS in Sektion 'BADROWS' von KOLVADEX.SQLITE.INI: ungueltiger Wert '1-x' (erlaubt: N, "
       "N-M, N- oder -M); Anweisung wird nicht ausgefuehrt\n",
       true},
      {"SQLITE", "BADTIMEOUT", 3, "", kNone, 0,
       "TIMEOUT in Sektion 'BADTIMEOUT' von KOLVADEX.SQLITE.INI: ungueltiger Wert '2147484' "
       "(erlaubt: ganze Sekunden von 1 bis 2147483); Anweisung wird nicht ausgefuehrt\n",
       true},
      {"SQLITE", "GUARDED", 0, " UPDATE T SET A = 1 ", statement::RowRange{1, 10}, 30, ""},
      {"SQLITE", "PLAIN", 0, " UPDATE T SET A = 1 ", kNone, 0, ""},
  };
  for (const StageCase& c : cases) {
    for (const bool trace : {false, true}) {
      SCOPED_TRACE(std::string(c.database_system) + " " + c.section + (trace ? " /D" : ""));
      RunState state;
      state.section_name = c.section;
      state.database_system = c.database_system;
      state.trace = trace;
      std::ostringstream out;
      const Ending end = GetIniValues(state, out);
      EXPECT_EQ(end ? static_cast<int>(end->status) : 0, c.status);
      // What a refusal prints is its reason too; a silent one has a reason of its own.
      if (end) {
        EXPECT_FALSE(end->reason.empty());
        if (!c.lines.empty()) {
          EXPECT_EQ(end->reason + "\n", c.lines);
        }
      }
      std::string expected = c.lines;
      // The trace's header for a statement found comes before a refusal of it.
      if (trace) {
        expected = std::string("\nStr GetIniValues\n") +
                   (c.status == 0 || c.found ? "  >>>>> SQL-Statement <<<<<\n" : "") + expected;
      }
      EXPECT_EQ(out.str(), expected);
      EXPECT_EQ(state.statement_text, c.statement_text);
      EXPECT_EQ(state.expected_rows, c.expected_rows);
      EXPECT_EQ(state.timeout_seconds, c.timeout_seconds);
    }
  }
}

// Where nothing is printed on standard output, the reason still says which
// file or section is missing.
TEST(GetIniValuesTest, SilentEndsSayWhatIsMissing) {
  testing::TempDir dir;
  dir.Write("KOLVADEX.SQLITE.INI", "[EMPTY]\nROWS=1\n[NOSQL]\nSQL002=UPDATE T SET A = 1\n");
  const testing::WorkingDirectory inside(dir.path());
  const struct {
    const char* database_system;
    const char* section;
    const char* reason;
  } cases[] = {
      {"NONE", "S", "Anweisungsdatei KOLVADEX.NONE.INI gibt es nicht"},
      {"SQLITE", "MISSING",
       "Sektion 'MISSING' gibt es in KOLVADEX.SQLITE.INI nicht (oder sie ist leer)"},
      {"SQLITE", "NOSQL",
       "Sektion 'NOSQL' in KOLVADEX.SQLITE.INI hat kein SQL001 (oder es ist leer)"},
      {"SQLITE", "EMPTY",
       "Sektion 'EMPTY' in KOLVADEX.SQLITE.INI hat kein SQL001 (oder es ist leer)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.section);
    RunState state;
    state.section_name = c.section;
    state.database_system = c.database_system;
    std::ostringstream out;
    const Ending end = GetIniValues(state, out);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->status, kExitNoStatement);
    EXPECT_EQ(end->reason, std::string(c.reason) + "; Anweisung wird nicht ausgefuehrt");
    EXPECT_EQ(out.str(), "");
  }
}

}  // namespace
}  // namespace kolvadex
