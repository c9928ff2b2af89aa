// End to end on every backend: the guards of a statement (ROWS, TIMEOUT), the
// rehearsal (KOLVADEX_DRY_RUN) and the signals that end a run. What only one
// backend does is tested beside its instantiation (sqlite_guard_test.cpp,
// oracle_guard_test.cpp, postgresql_guard_test.cpp).
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "support/conformance.h"

namespace kolvadex::testing {
namespace {

constexpr const char* kClose = "UPDATE TERM SET STATE = 'closed' WHERE NAME LIKE '$parm01'";
constexpr const char* kOpen = "1/alpha/open 2/beta/open 3/gamma/open";
constexpr const char* kHeld = "1/alpha/held 2/beta/open 3/gamma/open";
constexpr const char* kRehearsalEnd = "Probelauf: zurueckgerollt, nichts festgeschrieben\n";

TEST_P(BackendTest, RowCountOutsideTheRangeRollsBack) {
  struct Case {
    const char* statement;
    const char* keys;
    const char* parameter;  // for kClose: alpha 1 row, %a% 3 rows, none no row
    int status;
    const char* out;
    int rows;  // the rows the statement processed
    const char* after;
  };
  // How the value of ROWS may be written is tested once, on SQLite.
  const Case cases[] = {
      {kClose, "ROWS=1\n", "alpha", 58, "", 1, "1/alpha/closed 2/beta/open 3/gamma/open"},
      {kClose, "ROWS=1\n", "%a%", 4,
       "3 Zeilen verarbeitet, erwartet ROWS=1: Aenderung zurueckgerollt\n", 3, kOpen},
      {kClose, "ROWS=0-\n", "none", 58, "", 0, kOpen},
      {kClose, "ROWS=1-\n", "none", 4,
       "0 Zeilen verarbeitet, erwartet ROWS=1-: Aenderung zurueckgerollt\n", 0, kOpen},
      // The count of every kind of change.
      {"DELETE FROM TERM WHERE ID > 1", "ROWS=-1\n", "x", 4,
       "2 Zeilen verarbeitet, erwartet ROWS=-1: Aenderung zurueckgerollt\n", 2, kOpen},
      {"INSERT INTO TERM SELECT ID + 10, NAME || '+', STATE FROM TERM", "ROWS=4-\n", "x", 4,
       "3 Zeilen verarbeitet, erwartet ROWS=4-: Aenderung zurueckgerollt\n", 3, kOpen},
      {"UPDATE TERM SET STATE = 'closed' WHERE ID < 3", "ROWS=2\n", "x", 58, "", 2,
       "1/alpha/closed 2/beta/closed 3/gamma/open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.statement) + " " + c.keys + c.parameter);
    backend().Exec("UPDATE TERM SET STATE = 'open'");
    WriteSection(c.statement, c.keys);
    const ProcessResult result = Run({"S", "QV.INI", c.parameter});
    EXPECT_EQ(result.exit_status, c.status);
    EXPECT_EQ(result.out, c.out);
    if (c.status == 58) {
      backend().ExpectCommitted(c.rows);
    } else {
      backend().ExpectRolledBack(c.rows);
    }
    EXPECT_EQ(backend().Rows(), c.after);
  }
}

TEST_P(BackendTest, RowCountOutsideTheRangeWithTraceShowsTheStatus) {
  WriteSection(kClose, "ROWS=1-\n");
  const ProcessResult none = Run({"S", "QV.INI", "none", "/D"});
  EXPECT_EQ(none.exit_status, 4);
  EXPECT_TRUE(
      none.out.ends_with("  >>>>> SQL-Statement <<<<<\n"
                         "\n SQL-Fehler : 1403\n"
                         "0 Zeilen verarbeitet, erwartet ROWS=1-: Aenderung zurueckgerollt\n"))
      << none.out;
  // Inside the range a statement that processed no row still commits.
  WriteSection(kClose, "ROWS=0-1\n");
  const ProcessResult allowed = Run({"S", "QV.INI", "none", "/D"});
  EXPECT_EQ(allowed.exit_status, 58);
  EXPECT_TRUE(allowed.out.ends_with("\n SQL-Fehler : 1403\n")) << allowed.out;
}

TEST_P(BackendTest, RowsOnAStatementThatChangesNoRowsIsRefused) {
  WriteSection("SELECT count(*) FROM TERM", "ROWS=1\n");
  const ProcessResult result = Run({"S", "QV.INI", "x"});
  EXPECT_EQ(result.exit_status, 3);
  EXPECT_EQ(result.out,
            "ROWS in Sektion 'S' gilt nur fuer UPDATE, DELETE, INSERT und MERGE; Anweisung wird "
            "nicht ausgefuehrt\n");
}

// The time limit ends the wait for a row that another job holds: the
// statement is cancelled (on the server; SQLite has none) and rolled back;
// the other job goes on and commits.
TEST_P(BackendTest, TimeLimitCancelsTheLockWaitAndRollsBack) {
  const Failure failure = backend().Cancelled(Cancel::kTimeLimit);
  const std::string expected = ErrorLine(failure.status) +
                               "Zeitlimit von 1 s (TIMEOUT) ueberschritten: Anweisung " +
                               (backend().DbSystem() == "SQLITE" ? "" : "auf dem Server ") +
                               "abgebrochen, Aenderung zurueckgerollt\n";
  for (const bool traced : {false, true}) {
    SCOPED_TRACE(traced ? "traced" : "quiet");
    const std::unique_ptr<RowHolder> holder = backend().HoldRow();
    WriteSection("UPDATE TERM SET STATE = 'closed'", "TIMEOUT=1\n");
    ProcessOptions options;
    options.kill_after_ms = 30000;
    std::vector<std::string> args = {"S", "QV.INI", "x"};
    if (traced) args.emplace_back("/D");
    const ProcessResult result = Run(args, options);
    holder->ExpectRunGone();
    EXPECT_EQ(result.exit_status, 4);
    if (traced) {
      EXPECT_TRUE(result.out.ends_with(expected + " Datenbankmeldung: " + failure.message + "\n"))
          << result.out;
    } else {
      EXPECT_EQ(result.out, expected);
    }
    backend().ExpectCancelled(Cancel::kTimeLimit);
    holder->Commit();
    EXPECT_EQ(backend().Rows(), kHeld);
    backend().Exec("UPDATE TERM SET STATE = 'open'");
  }
}

// A scheduler that ends the job while its statement waits: the statement is
// cancelled on the server and rolled back, and the run says so with status 4.
TEST_P(BackendTest, TerminationSignalCancelsAndRollsBack) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    const std::unique_ptr<RowHolder> holder = backend().HoldRow();
    WriteSection("UPDATE TERM SET STATE = 'closed'");
    ProcessOptions options;
    options.kill_after_ms = 30000;
    bool blocked = false;
    std::thread signaller;
    options.started = [&](int pid) {
      signaller = std::thread([&holder, &blocked, pid, signal] {
        blocked = holder->WaitUntilBlocked(pid, signal);
        kill(pid, signal);
      });
    };
    const ProcessResult result = Run({"S", "QV.INI", "x"}, options);
    holder->ExpectRunGone();
    signaller.join();
    EXPECT_TRUE(blocked);
    EXPECT_EQ(result.exit_status, 4);
    EXPECT_EQ(result.out, ErrorLine(backend().Cancelled(Cancel::kSignal).status) +
                              "Abbruch angefordert (Signal): Anweisung auf dem Server "
                              "abgebrochen, Aenderung zurueckgerollt\n");
    backend().ExpectCancelled(Cancel::kSignal);
    holder->Commit();
    EXPECT_EQ(backend().Rows(), kHeld);
    backend().Exec("UPDATE TERM SET STATE = 'open'");
  }
}

TEST_P(BackendTest, RehearsalShowsTheStatementAndChangesNothing) {
  WriteSection(kClose);
  const ProcessResult result = Run({"S", "QV.INI", "alpha"}, DryRun());
  EXPECT_EQ(result.exit_status, 58);
  EXPECT_EQ(result.out, "\n Probelauf - Anweisung wie gesendet:\n" +
                            Sql(" UPDATE TERM SET STATE = 'closed' WHERE NAME LIKE 'alpha' \n") +
                            " Verarbeitete Zeilen: 1\n" + kRehearsalEnd);
  backend().ExpectRolledBack(1);
  EXPECT_EQ(backend().Rows(), kOpen);

  // With the guards applied: the status of the real run.
  WriteSection(kClose, "ROWS=1\n");
  const ProcessResult guarded = Run({"S", "QV.INI", "%a%", "/D"}, DryRun());
  EXPECT_EQ(guarded.exit_status, 4);
  EXPECT_TRUE(
      guarded.out.ends_with(" Verarbeitete Zeilen: 3\n"
                            "\n SQL-Fehler : 0\n"
                            "3 Zeilen verarbeitet, erwartet ROWS=1: Aenderung zurueckgerollt\n" +
                            std::string(kRehearsalEnd)))
      << guarded.out;
  backend().ExpectRolledBack(3);
  EXPECT_EQ(backend().Rows(), kOpen);
}

TEST_P(BackendTest, RehearsalRunsNoOtherStatement) {
  WriteSection("CREATE TABLE TERM_AUDIT (ID INTEGER)");
  const ProcessResult result = Run({"S", "QV.INI", "x"}, DryRun());
  EXPECT_EQ(result.exit_status, 3);
  EXPECT_EQ(result.out,
            "\n Probelauf - Anweisung wie gesendet:\n" +
                Sql(" CREATE TABLE TERM_AUDIT (ID INTEGER) \n") +
                "Probelauf: nur UPDATE, DELETE, INSERT und MERGE werden ausgefuehrt; diese "
                "Anweisung wird nicht ausgefuehrt\n");
  EXPECT_FALSE(backend().HasTable(Sql("TERM_AUDIT")));
}

}  // namespace
}  // namespace kolvadex::testing
