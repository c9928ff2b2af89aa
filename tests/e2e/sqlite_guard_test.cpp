// End to end on SQLite: the guards of a statement (ROWS, TIMEOUT), the
// rehearsal (KOLVADEX_DRY_RUN) and the signals that end a run, through the
// built kolvadex with a real database file.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/sqlite_fixture.h"
#include "support/temp_dir.h"

namespace kolvadex::testing {
namespace {

class SqliteGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = dir_.File("app.db");
    ExecSql(db_,
            "CREATE TABLE TERM (ID INTEGER PRIMARY KEY, NAME TEXT NOT NULL, STATE TEXT);"
            "INSERT INTO TERM VALUES (1, 'alpha', 'open'), (2, 'beta', 'open'),"
            " (3, 'gamma', 'open');");
    dir_.Write("QV.INI", CredentialFileText({db_, "", "", "SQLITE"}));
  }

  // A statement file with one section S: the statement, then `keys` as given.
  void WriteSection(const std::string& statement, const std::string& keys) {
    dir_.Write("KOLVADEX.SQLITE.INI", "[S]\nSQL001=" + statement + "\n" + keys);
  }

  void WriteClose(const std::string& keys) {
    WriteSection("UPDATE TERM SET STATE = 'closed' WHERE NAME LIKE '$parm01'", keys);
  }

  ProcessResult Run(std::vector<std::string> args, std::vector<std::string> env = {}) {
    args.insert(args.begin(), KOLVADEX_BINARY);
    ProcessOptions options;
    options.working_dir = dir_.path();
    options.env = std::move(env);
    return RunProcess(args, options);
  }

  std::string Closed() {
    return QueryValue(db_, "SELECT count(*) FROM TERM WHERE STATE = 'closed'");
  }

  TempDir dir_;
  std::string db_;
};

TEST_F(SqliteGuardTest, RowCountOutsideTheRangeRollsBack) {
  struct Case {
    const char* keys;
    const char* pattern;  // alpha: 1 row, %a%: 3 rows, none: no row
    int status;
    const char* out;
    const char* closed;
  };
  const Case cases[] = {
      {"ROWS=1\n", "alpha", 58, "", "1"},
      {"ROWS=1\n", "%a%", 4, "3 Zeilen verarbeitet, erwartet ROWS=1: Aenderung zurueckgerollt\n",
       "0"},
      {"rows=1-10\n", "%a%", 58, "", "3"},
      {"Rows = 4-\n", "%a%", 4,
       "3 Zeilen verarbeitet, erwartet ROWS=4-: Aenderung zurueckgerollt\n", "0"},
      {"ROWS=-2\n", "%a%", 4, "3 Zeilen verarbeitet, erwartet ROWS=-2: Aenderung zurueckgerollt\n",
       "0"},
      {"ROWS='-2'\n", "alpha", 58, "", "1"},
      {"ROWS=0-\n", "none", 58, "", "0"},
      {"ROWS=1-\n", "none", 4, "0 Zeilen verarbeitet, erwartet ROWS=1-: Aenderung zurueckgerollt\n",
       "0"},
      // An empty value is no guard, as a missing key.
      {"ROWS=\n", "%a%", 58, "", "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.keys) + c.pattern);
    ExecSql(db_, "UPDATE TERM SET STATE = 'open'");
    WriteClose(c.keys);
    const ProcessResult result = Run({"S", "QV.INI", c.pattern});
    EXPECT_EQ(result.exit_status, c.status);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(Closed(), c.closed);
  }
}

TEST_F(SqliteGuardTest, RowCountOutsideTheRangeWithTraceShowsTheStatus) {
  WriteClose("ROWS=1-\n");
  const ProcessResult none = Run({"S", "QV.INI", "none", "/D"});
  EXPECT_EQ(none.exit_status, 4);
  EXPECT_TRUE(
      none.out.ends_with("  >>>>> SQL-Statement <<<<<\n"
                         "\n SQL-Fehler : 1403\n"
                         "0 Zeilen verarbeitet, erwartet ROWS=1-: Aenderung zurueckgerollt\n"))
      << none.out;
  // Inside the range a statement that processed no row still commits.
  WriteClose("ROWS=0-1\n");
  const ProcessResult allowed = Run({"S", "QV.INI", "none", "/D"});
  EXPECT_EQ(allowed.exit_status, 58);
  EXPECT_TRUE(allowed.out.ends_with("\n SQL-Fehler : 1403\n")) << allowed.out;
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

TEST_F(SqliteGuardTest, RowsOnAStatementThatChangesNoRowsIsRefused) {
  WriteSection("SELECT count(*) FROM TERM", "ROWS=1\n");
  const ProcessResult result = Run({"S", "QV.INI", "x"});
  EXPECT_EQ(result.exit_status, 3);
  EXPECT_EQ(result.out,
            "ROWS in Sektion 'S' gilt nur fuer UPDATE, DELETE, INSERT und MERGE; Anweisung wird "
            "nicht ausgefuehrt\n");
}

// A second connection that holds the write lock of the database until it
// commits, as another batch job in the middle of its transaction.
class LockHolder {
 public:
  explicit LockHolder(const std::string& path) {
    sqlite3_open(path.c_str(), &db_);
    Exec("BEGIN IMMEDIATE; UPDATE TERM SET STATE = 'held' WHERE ID = 3");
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  ~LockHolder() { sqlite3_close(db_); }
  bool Exec(const char* sql) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
  }

 private:
  sqlite3* db_ = nullptr;
};

// Waits until process `pid` has the file `path` open (Linux: /proc/PID/fd).
bool WaitUntilOpen(int pid, const std::string& path) {
  const std::filesystem::path wanted = std::filesystem::canonical(path);
  for (int i = 0; i < 4000; ++i) {
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
      std::error_code unreadable;
      if (std::filesystem::read_symlink(entry.path(), unreadable) == wanted) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

constexpr const char* kLongStatement =
    "UPDATE TERM SET STATE = (WITH RECURSIVE C(X) AS (SELECT 1 UNION ALL SELECT X + 1 FROM C "
    "WHERE X < 2000000000) SELECT count(*) FROM C) WHERE ID = 1";

// The time limit ends a wait for a lock (the busy handler) and a statement
// that runs long (the progress handler); either is rolled back.
TEST_F(SqliteGuardTest, TimeLimitCancelsAndRollsBack) {
  struct Case {
    const char* what;
    std::string statement;
    bool locked;
    int status;
  };
  const Case cases[] = {
      {"lock wait", "UPDATE TERM SET STATE = 'closed' WHERE ID < 3", true, -5},
      {"long statement", kLongStatement, false, -9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LockHolder holder(db_);
    if (!c.locked) {
      ASSERT_TRUE(holder.Exec("ROLLBACK"));
    }
    WriteSection(c.statement, "TIMEOUT=1\n");
    ProcessOptions options;
    options.working_dir = dir_.path();
    options.kill_after_ms = 30000;
    const ProcessResult result = RunProcess({KOLVADEX_BINARY, "S", "QV.INI", "x"}, options);
    EXPECT_EQ(result.exit_status, 4);
    EXPECT_EQ(result.out, "\n SQL-Fehler : " + std::to_string(c.status) +
                              "\nZeitlimit von 1 s (TIMEOUT) ueberschritten: Anweisung auf dem "
                              "Server abgebrochen, Aenderung zurueckgerollt\n");
    // The other job goes on and commits; the run left nothing behind.
    if (c.locked) {
      EXPECT_TRUE(holder.Exec("COMMIT"));
    }
    EXPECT_EQ(QueryValue(db_, "SELECT group_concat(STATE, ',') FROM TERM"),
              c.locked ? "open,open,held" : "open,open,open");
    ExecSql(db_, "UPDATE TERM SET STATE = 'open'");
  }
}

// A scheduler that ends the job while its statement waits: the statement is
// cancelled and rolled back, and the run says so with status 4.
TEST_F(SqliteGuardTest, TerminationSignalCancelsAndRollsBack) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    LockHolder holder(db_);
    WriteSection("UPDATE TERM SET STATE = 'closed' WHERE ID < 3", "");
    ProcessOptions options;
    options.working_dir = dir_.path();
    options.kill_after_ms = 30000;
    options.started = [this, signal](int pid) {
      std::thread([this, pid, signal] {
        // Connected, then catching the signal: the run is at its statement
        // (a wrapper such as valgrind catches every signal from the start).
        if (WaitUntilOpen(pid, db_) && WaitUntilCatching(pid, signal, 20000)) {
          const char* wrapper = std::getenv("KOLVADEX_TEST_WRAPPER");
          std::this_thread::sleep_for(
              std::chrono::milliseconds(wrapper != nullptr && *wrapper != '\0' ? 2000 : 300));
          kill(pid, signal);
        }
      }).detach();
    };
    const ProcessResult result = RunProcess({KOLVADEX_BINARY, "S", "QV.INI", "x"}, options);
    EXPECT_EQ(result.exit_status, 4);
    EXPECT_EQ(result.out,
              "\n SQL-Fehler : -5\nAbbruch angefordert (Signal): Anweisung auf dem Server "
              "abgebrochen, Aenderung zurueckgerollt\n");
    EXPECT_TRUE(holder.Exec("COMMIT"));
    EXPECT_EQ(QueryValue(db_, "SELECT group_concat(STATE, ',') FROM TERM"), "open,open,held");
    ExecSql(db_, "UPDATE TERM SET STATE = 'open'");
  }
}

constexpr const char* kRehearsalEnd = "Probelauf: zurueckgerollt, nichts festgeschrieben\n";

TEST_F(SqliteGuardTest, RehearsalShowsTheStatementAndChangesNothing) {
  WriteClose("");
  const ProcessResult result = Run({"S", "QV.INI", "alpha"}, {"KOLVADEX_DRY_RUN=1"});
  EXPECT_EQ(result.exit_status, 58);
  EXPECT_EQ(result.out, std::string("\n Probelauf - Anweisung wie gesendet:\n"
                                    " UPDATE TERM SET STATE = 'closed' WHERE NAME LIKE 'alpha' \n"
                                    " Verarbeitete Zeilen: 1\n") +
                            kRehearsalEnd);
  EXPECT_EQ(Closed(), "0");

  // With the guards applied: the status of the real run.
  WriteClose("ROWS=1\n");
  const ProcessResult guarded = Run({"S", "QV.INI", "%a%", "/D"}, {"KOLVADEX_DRY_RUN=1"});
  EXPECT_EQ(guarded.exit_status, 4);
  EXPECT_TRUE(
      guarded.out.ends_with(" Verarbeitete Zeilen: 3\n"
                            "\n SQL-Fehler : 0\n"
                            "3 Zeilen verarbeitet, erwartet ROWS=1: Aenderung zurueckgerollt\n" +
                            std::string(kRehearsalEnd)))
      << guarded.out;
  EXPECT_EQ(Closed(), "0");
}

TEST_F(SqliteGuardTest, RehearsalRunsNoOtherStatement) {
  WriteSection("CREATE TABLE AUDIT (ID INTEGER)", "");
  const ProcessResult result = Run({"S", "QV.INI", "x"}, {"KOLVADEX_DRY_RUN=1"});
  EXPECT_EQ(result.exit_status, 3);
  EXPECT_EQ(result.out,
            "\n Probelauf - Anweisung wie gesendet:\n"
            " CREATE TABLE AUDIT (ID INTEGER) \n"
            "Probelauf: nur UPDATE, DELETE, INSERT und MERGE werden ausgefuehrt; diese Anweisung "
            "wird nicht ausgefuehrt\n");
  EXPECT_EQ(QueryValue(db_, "SELECT count(*) FROM sqlite_master WHERE name = 'AUDIT'"), "0");
}

TEST_F(SqliteGuardTest, OtherDryRunValuesAreRefusedBeforeAnythingIsRead) {
  WriteClose("");
  for (const char* value : {"0", "yes", "true", " 1", "1 ", "11"}) {
    SCOPED_TRACE(value);
    // Too few arguments: not even the usage text is printed.
    const ProcessResult result = Run({"S", "QV.INI"}, {std::string("KOLVADEX_DRY_RUN=") + value});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out,
              std::string("KOLVADEX_DRY_RUN='") + value +
                  "' ist ungueltig: nur 1 (Probelauf) ist erlaubt; nichts ausgefuehrt\n");
  }
  // Set but empty is not set.
  EXPECT_EQ(Run({"S", "QV.INI", "alpha"}, {"KOLVADEX_DRY_RUN="}).exit_status, 58);
  EXPECT_EQ(Closed(), "1");
}

}  // namespace
}  // namespace kolvadex::testing
