// End to end on SQLite: what only SQLite does with the guards of a statement
// (a time limit that ends a statement that runs long), and the rules of the
// guard keys (how they are written, malformed values) and of
// KOLVADEX_DRY_RUN, which are the same for every backend and are tested here
// once. The guards every backend keeps are in
// conformance_guard_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/backend.h"
#include "support/fault_shim.h"
#include "support/sqlite_backend.h"

namespace kolvadex::testing {
namespace {

class SqliteGuardTest : public ::testing::Test, protected Workbench {
 protected:
  SqliteGuardTest() : Workbench(std::make_unique<SqliteBackend>()) {}
  using Workbench::Run;

  void WriteClose(const std::string& keys) {
    WriteSection("UPDATE TERM SET STATE = 'closed' WHERE NAME LIKE '$parm01'", keys);
  }

  std::string Closed() {
    return backend().Query("SELECT count(*) FROM TERM WHERE STATE = 'closed'");
  }
};

// The ways the value of ROWS may be written (the row count of each backend
// against a range is in the conformance suite).
TEST_F(SqliteGuardTest, RowsGuardInEveryWrittenForm) {
  struct Case {
    const char* keys;
    const char* pattern;  // alpha: 1 row, %a%: 3 rows
    int status;
    const char* out;
    const char* closed;
  };
  const Case cases[] = {
      {"rows=1-10\n", "%a%", 58, "", "3"},
      {"Rows = 4-\n", "%a%", 4,
       "3 Zeilen verarbeitet, erwartet ROWS=4-: Aenderung zurueckgerollt\n", "0"},
      {"ROWS=-2\n", "%a%", 4, "3 Zeilen verarbeitet, erwartet ROWS=-2: Aenderung zurueckgerollt\n",
       "0"},
      {"ROWS='-2'\n", "alpha", 58, "", "1"},
      // An empty value is no guard, as a missing key.
      {"ROWS=\n", "%a%", 58, "", "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.keys) + c.pattern);
    backend().Exec("UPDATE TERM SET STATE = 'open'");
    WriteClose(c.keys);
    const ProcessResult result = Run({"S", "QV.INI", c.pattern});
    EXPECT_EQ(result.exit_status, c.status);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(Closed(), c.closed);
  }
}

TEST_F(SqliteGuardTest, MalformedGuardIsRefusedBeforeAnythingIsExecuted) {
  struct Case {
    const char* line;
    const char* key;
    const char* value;
    const char* allowed;
  };
  const Case cases[] = {
      {"ROWS=abc", "ROWS", "abc", "N, N-M, N- oder -M"},
      {"rows=5-1", "ROWS", "5-1", "N, N-M, N- oder -M"},
      {"ROWS=+1", "ROWS", "+1", "N, N-M, N- oder -M"},
      {"ROWS=1 - 3", "ROWS", "1 - 3", "N, N-M, N- oder -M"},
      {"TIMEOUT=0", "TIMEOUT", "0", "ganze Sekunden von 1 bis 2147483"},
      {"Timeout=1.5", "TIMEOUT", "1.5", "ganze Sekunden von 1 bis 2147483"},
      {"TIMEOUT=30s", "TIMEOUT", "30s", "ganze Sekunden von 1 bis 2147483"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    WriteClose(std::string(c.line) + "\n");
    const ProcessResult result = Run({"S", "QV.INI", "%a%"});
    EXPECT_EQ(result.exit_status, 3);
    EXPECT_EQ(result.out, std::string(c.key) + " in Sektion 'S' von KOLVADEX.SQLITE.INI: " +
                              "ungueltiger Wert '" + c.value + "' (erlaubt: " + c.allowed +
                              "); Anweisung wird nicht ausgefuehrt\n");
    EXPECT_EQ(Closed(), "0");
  }
}

constexpr const char* kLongStatement =
    "UPDATE TERM SET STATE = (WITH RECURSIVE C(X) AS (SELECT 1 UNION ALL SELECT X + 1 FROM C "
    "WHERE X < 2000000000) SELECT count(*) FROM C) WHERE ID = 1";

// Besides a wait for a lock (the busy handler), the time limit ends a
// statement that runs long (the progress handler); it is rolled back.
TEST_F(SqliteGuardTest, TimeLimitCancelsALongStatement) {
  WriteSection(kLongStatement, "TIMEOUT=1\n");
  ProcessOptions options;
  options.kill_after_ms = 30000;
  const ProcessResult result = Run({"S", "QV.INI", "x"}, options);
  EXPECT_EQ(result.exit_status, 4);
  EXPECT_EQ(result.out,
            "\n SQL-Fehler : -9\nZeitlimit von 1 s (TIMEOUT) ueberschritten: Anweisung "
            "abgebrochen, Aenderung zurueckgerollt\n");
  EXPECT_EQ(backend().Rows(), "1/alpha/open 2/beta/open 3/gamma/open");
}

// A statement that SQLite cannot interrupt (one long SQL function; here the
// statement's last step is held back 1.5 s) completes after its time limit:
// it is rolled back all the same, whatever the machine's speed.
TEST_F(SqliteGuardTest, StatementThatReturnsAfterItsTimeLimitIsRolledBack) {
  WriteSection("UPDATE TERM SET STATE = 'closed' /* slow */ WHERE ID = $parm01", "TIMEOUT=1\n");
  for (const bool traced : {false, true}) {
    SCOPED_TRACE(traced ? "traced" : "quiet");
    std::vector<std::string> args{"S", "QV.INI", "1"};
    if (traced) args.emplace_back("/D");
    const ProcessResult result = Run(args, InjectFault("slow-statement"));
    EXPECT_EQ(result.exit_status, 4) << result.out;
    EXPECT_TRUE(result.out.ends_with(std::string(traced ? "\n SQL-Fehler : 0\n" : "") +
                                     "Zeitlimit von 1 s (TIMEOUT) ueberschritten: Anweisung erst "
                                     "danach beendet, Aenderung zurueckgerollt\n"))
        << result.out;
    EXPECT_EQ(backend().Rows(), "1/alpha/open 2/beta/open 3/gamma/open");
  }
}

TEST_F(SqliteGuardTest, OtherDryRunValuesAreRefusedBeforeAnythingIsRead) {
  WriteClose("");
  for (const char* value : {"0", "yes", "true", " 1", "1 ", "11"}) {
    SCOPED_TRACE(value);
    ProcessOptions options;
    options.env = {std::string("KOLVADEX_DRY_RUN=") + value};
    const ProcessResult result = Run({"S", "QV.INI", "alpha"}, options);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out,
              std::string("KOLVADEX_DRY_RUN='") + value +
                  "' ist ungueltig: nur 1 (Probelauf) ist erlaubt; nichts ausgefuehrt\n");
    // Too few arguments are the command line's own refusal, and come first.
    const ProcessResult too_few = Run({"S", "QV.INI"}, options);
    EXPECT_EQ(too_few.exit_status, 1);
    EXPECT_TRUE(too_few.out.find("Falsche Anzahl Parameter\n") != std::string::npos) << too_few.out;
  }
  // Set but empty is not set.
  ProcessOptions empty;
  empty.env = {"KOLVADEX_DRY_RUN="};
  EXPECT_EQ(Run({"S", "QV.INI", "alpha"}, empty).exit_status, 58);
  EXPECT_EQ(Closed(), "1");
}

// A cancel requested while the transaction starts is not acted on by SQLite;
// the statement then completes, and nothing is committed all the same.
TEST_F(SqliteGuardTest, SignalThatSqliteDidNotActOnCommitsNothing) {
  WriteClose("");
  const ProcessResult result = Run({"S", "QV.INI", "alpha"}, InjectFault("signal-begin"));
  EXPECT_EQ(result.exit_status, 4);
  EXPECT_TRUE(result.out.ends_with(
      "Abbruch angefordert (Signal): Anweisung auf dem Server abgebrochen, Aenderung "
      "zurueckgerollt\n"))
      << result.out;
  EXPECT_EQ(Closed(), "0");
}

// Once committed, a signal while the session closes does not turn the run
// into a killed one: the scheduler must not run it again.
TEST_F(SqliteGuardTest, SignalAfterTheCommitKeepsTheStatus) {
  WriteClose("");
  const ProcessResult result = Run({"S", "QV.INI", "alpha"}, InjectFault("signal-close"));
  EXPECT_EQ(result.exit_status, 58) << result.out;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(Closed(), "1");
}

}  // namespace
}  // namespace kolvadex::testing
