// End to end on every backend: runs with a run key (KOLVADEX_RUN_KEY). The
// journal table KOLVADEX_JOURNAL is made with the definition shipped for the
// backend (journal/<system>.sql); a key applies its change at most once, and
// whatever refuses the change takes the journal row with it.
#include <algorithm>
#include <array>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/conformance.h"

namespace kolvadex::testing {
namespace {

constexpr const char* kBump = "UPDATE TERM SET STATE = STATE || '+' WHERE ID = $parm01";
constexpr const char* kOpen = "1/alpha/open 2/beta/open 3/gamma/open";
constexpr const char* kBumped = "1/alpha/open+ 2/beta/open 3/gamma/open";

ProcessOptions Keyed(const std::string& key, bool rehearsal = false) {
  ProcessOptions options;
  options.env = {"KOLVADEX_RUN_KEY=" + key};
  if (rehearsal) options.env.emplace_back("KOLVADEX_DRY_RUN=1");
  options.kill_after_ms = 60000;
  return options;
}

// The line of a run whose key a committed run has in the journal.
void ExpectAlreadyApplied(const ProcessResult& result, const std::string& key, int rows) {
  static const std::regex kLine(
      "Lauf '([^']*)' wurde bereits am [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} "
      "[+-][0-9]{2}:[0-9]{2} festgeschrieben \\(([0-9]+) Zeilen verarbeitet\\); Anweisung wird "
      "nicht ausgefuehrt\n");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(result.out, match, kLine)) << result.out;
  EXPECT_EQ(match[1], key);
  EXPECT_EQ(match[2], std::to_string(rows));
}

std::string JournalRows(Backend& backend) {
  return backend.Query("SELECT count(*) FROM KOLVADEX_JOURNAL");
}

std::string JournalEntry(Backend& backend, const std::string& key) {
  return backend.Query(
      "SELECT SECTION_NAME || '/' || ROWS_PROCESSED FROM KOLVADEX_JOURNAL "
      "WHERE RUN_KEY = '" +
      key + "'");
}

TEST_P(BackendTest, KeyAppliesTheChangeOnceAndARerunExecutesNothing) {
  backend().CreateJournal();
  WriteSection(kBump);
  const ProcessResult first = Run({"S", "QV.INI", "1", "/D"}, Keyed("job-1"));
  EXPECT_EQ(first.exit_status, 58) << first.out;
  EXPECT_NE(first.out.find(" Journal: Lauf 'job-1' eingetragen\n"), std::string::npos) << first.out;
  EXPECT_NE(first.out.find(" Journal: 1 Zeilen vermerkt\n"), std::string::npos) << first.out;
  EXPECT_EQ(backend().Rows(), kBumped);
  EXPECT_EQ(JournalEntry(backend(), "job-1"), "S/1");

  const ProcessResult again = Run({"S", "QV.INI", "1"}, Keyed("job-1"));
  EXPECT_EQ(again.exit_status, 58);
  ExpectAlreadyApplied(again, "job-1", 1);
  EXPECT_EQ(backend().Rows(), kBumped);
  // A rehearsal says so too, and changes nothing.
  const ProcessResult rehearsal = Run({"S", "QV.INI", "1"}, Keyed("job-1", true));
  EXPECT_EQ(rehearsal.exit_status, 58);
  ExpectAlreadyApplied(rehearsal, "job-1", 1);
  EXPECT_TRUE(rehearsal.out.ends_with("Probelauf: zurueckgerollt, nichts festgeschrieben\n"));

  // Another key is another run; no key is a run as ever, with no journal row.
  EXPECT_EQ(Run({"S", "QV.INI", "2"}, Keyed("job-2")).exit_status, 58);
  EXPECT_EQ(Run({"S", "QV.INI", "3"}).exit_status, 58);
  EXPECT_EQ(backend().Rows(), "1/alpha/open+ 2/beta/open+ 3/gamma/open+");
  EXPECT_EQ(JournalRows(backend()), "2");
}

// Whatever refuses the change rolls the journal row back with it, so that a
// rerun with the key applies the change.
TEST_P(BackendTest, ChangeThatIsRolledBackLeavesNoJournalRow) {
  backend().CreateJournal();
  struct Case {
    const char* name;
    const char* statement;
    const char* keys;
    bool rehearsal;
    int status;
  };
  const Case cases[] = {
      {"ROWS outside", kBump, "ROWS=2\n", false, 4},
      {"statement refused", "UPDATE NO_SUCH_TABLE SET X = $parm01", "", false, 4},
      {"rehearsal", kBump, "", true, 58},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteSection(c.statement, c.keys);
    const ProcessResult result = Run({"S", "QV.INI", "1"}, Keyed("job-1", c.rehearsal));
    EXPECT_EQ(result.exit_status, c.status) << result.out;
    if (c.rehearsal) {
      EXPECT_TRUE(result.out.starts_with(" Probelauf - Lauf 'job-1' steht noch nicht im Journal\n"))
          << result.out;
    }
    EXPECT_EQ(backend().Rows(), kOpen);
    EXPECT_EQ(JournalRows(backend()), "0");
  }
  // The time limit, while another job holds the row (or the database).
  {
    const std::unique_ptr<RowHolder> holder = backend().HoldRow();
    WriteSection(kBump, "TIMEOUT=1\n");
    const ProcessResult result = Run({"S", "QV.INI", "1"}, Keyed("job-1"));
    EXPECT_EQ(result.exit_status, 4) << result.out;
    EXPECT_NE(result.out.find("Zeitlimit von 1 s (TIMEOUT) ueberschritten"), std::string::npos)
        << result.out;
    holder->Commit();
  }
  EXPECT_EQ(JournalRows(backend()), "0");
  // Now the change is applied, once.
  backend().Exec("UPDATE TERM SET STATE = 'open'");
  WriteSection(kBump);
  EXPECT_EQ(Run({"S", "QV.INI", "1"}, Keyed("job-1")).exit_status, 58);
  EXPECT_EQ(backend().Rows(), kBumped);
  EXPECT_EQ(JournalEntry(backend(), "job-1"), "S/1");
}

// Two runs with one key at the same time: one applies the change, the other
// waits for it and reports it as there; never both.
TEST_P(BackendTest, TwoRunsWithOneKeyChangeTheDataOnce) {
  backend().CreateJournal();
  WriteSection(kBump);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const std::string key = "together-" + std::to_string(round);
    std::array<ProcessResult, 2> results;
    std::vector<std::thread> runs;
    for (ProcessResult& result : results) {
      runs.emplace_back([&, key] { result = Run({"S", "QV.INI", "1"}, Keyed(key)); });
    }
    for (std::thread& run : runs) run.join();
    int applied = 0;
    for (const ProcessResult& result : results) {
      EXPECT_EQ(result.exit_status, 58) << result.out;
      if (result.out.empty()) ++applied;
    }
    EXPECT_EQ(applied, 1) << results[0].out << results[1].out;
  }
  EXPECT_EQ(backend().Query("SELECT STATE FROM TERM WHERE ID = 1"), "open+++");
  EXPECT_EQ(JournalRows(backend()), "3");
}

// A journal whose table keeps no row of a run, or a second one, or loses it:
// three runs with one key change the data at most once, whatever the shape,
// and a run that cannot trust the journal says what it did.
TEST_P(BackendTest, KeyedChangeAppliesAtMostOnceWhateverTheJournalsShape) {
  std::vector<OddJournal> shapes = backend().OddJournals();
  // A keyed statement that deletes its own journal row.
  shapes.push_back({"statement that deletes its own journal row", "", 4});
  for (const OddJournal& shape : shapes) {
    SCOPED_TRACE(shape.name);
    backend().Exec("UPDATE TERM SET STATE = 'open'");
    if (shape.sql.empty()) {
      backend().CreateJournal();
      WriteSection("DELETE FROM KOLVADEX_JOURNAL WHERE RUN_KEY = '$parm01'");
    } else {
      backend().DropJournal();
      backend().Exec(shape.sql);
      WriteSection(kBump);
    }
    for (int run = 0; run < 3; ++run) {
      const ProcessResult result =
          Run({"S", "QV.INI", shape.sql.empty() ? "odd-1" : "1"}, Keyed("odd-1"));
      EXPECT_EQ(result.exit_status, shape.status) << run << ": " << result.out;
      if (shape.status == 58 && run > 0) ExpectAlreadyApplied(result, "odd-1", 1);
      if (shape.status != 58) {
        EXPECT_TRUE(result.out.starts_with("Journaltabelle KOLVADEX_JOURNAL: ")) << result.out;
        EXPECT_TRUE(result.out.ends_with(shape.status == 3 ? "; Anweisung wird nicht ausgefuehrt\n"
                                                           : "; Aenderung zurueckgerollt\n"))
            << result.out;
      }
    }
    EXPECT_EQ(backend().Rows(), shape.status == 58 ? kBumped : kOpen);
  }
  backend().DropJournal();
}

// A key names one run of one section: a key committed for section S does
// not stand for another section's run, which executes nothing.
TEST_P(BackendTest, KeyCommittedForAnotherSectionExecutesNothing) {
  backend().CreateJournal();
  WriteStatements("[S]\nSQL001=" + std::string(kBump) +
                  "\n[OTHER]\nSQL001=UPDATE TERM SET STATE = 'other' WHERE ID = $parm01\n");
  ASSERT_EQ(Run({"S", "QV.INI", "1"}, Keyed("night-1")).exit_status, 58);
  const ProcessResult other = Run({"OTHER", "QV.INI", "2"}, Keyed("night-1"));
  EXPECT_EQ(other.exit_status, 3) << other.out;
  EXPECT_EQ(other.out,
            "Lauf 'night-1' wurde fuer Sektion 'S' festgeschrieben, nicht fuer Sektion 'OTHER'; "
            "Anweisung wird nicht ausgefuehrt\n");
  EXPECT_EQ(backend().Rows(), kBumped);
  EXPECT_EQ(JournalEntry(backend(), "night-1"), "S/1");
}

TEST_P(BackendTest, MissingJournalTableIsNamedAndNothingRuns) {
  backend().DropJournal();
  WriteSection(kBump);
  const ProcessResult result = Run({"S", "QV.INI", "1"}, Keyed("job-1"));
  EXPECT_EQ(result.exit_status, 3);
  std::string system = backend().Login().database_system;
  std::transform(system.begin(), system.end(), system.begin(),
                 [](char c) { return static_cast<char>(c - 'A' + 'a'); });
  // The line names the definition shipped beside the program's folder.
  static const std::regex kLine(
      "Journaltabelle KOLVADEX_JOURNAL gibt es nicht; ihre Definition steht in (.*[/\\\\]journal"
      "[/\\\\]([a-z]+)\\.sql); Anweisung wird nicht ausgefuehrt\n");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(result.out, match, kLine)) << result.out;
  EXPECT_EQ(match[2], system);
  if (const std::string path = match[1]; path.starts_with("/")) {
    std::ifstream named(path, std::ios::binary);
    std::ostringstream text;
    text << named.rdbuf();
    EXPECT_EQ(text.str(), JournalDefinition(system + ".sql")) << path;
  }
  EXPECT_EQ(backend().Rows(), kOpen);
}

}  // namespace
}  // namespace kolvadex::testing
