// End to end on PostgreSQL: the guards of a statement (ROWS, TIMEOUT), the
// rehearsal (KOLVADEX_DRY_RUN) and the signals that end a run, through the
// built kolvadex against the test run's own server. A second session of the
// test holds row locks where a run must wait; what is left on the server is
// checked at once after the run.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/pg_fixture.h"
#include "support/process.h"
#include "support/sqlite_fixture.h"
#include "support/temp_dir.h"

namespace kolvadex::testing {
namespace {

class PostgresqlGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    table_ = ("guard_" + name).substr(0, 63);
    application_ = ("kvx_" + name).substr(0, 40) + "_" + std::to_string(getpid());
    PgExec("DROP TABLE IF EXISTS rarazove." + table_ + "; CREATE TABLE rarazove." + table_ +
           " (ID INTEGER PRIMARY KEY, NAME TEXT NOT NULL, STATE TEXT);"
           "INSERT INTO rarazove." +
           table_ + " VALUES (1, 'alpha', 'open'), (2, 'beta', 'open'), (3, 'gamma', 'open');");
    const PgServer& server = TestServer();
    dir_.Write("QV.INI", CredentialFileText({server.Service() + " application_name=" + application_,
                                             server.user, server.password, "POSTGRESQL"}));
  }

  void WriteSection(const std::string& statement, const std::string& keys) {
    dir_.Write("KOLVADEX.POSTGRESQL.INI", "[S]\nSQL001=" + statement + "\n" + keys);
  }

  ProcessResult Run(std::vector<std::string> args, ProcessOptions options = {}) {
    args.insert(args.begin(), KOLVADEX_BINARY);
    options.working_dir = dir_.path();
    return RunProcess(args, options);
  }

  std::string Rows() {
    return PgQueryValue(
        "SELECT string_agg(concat_ws('/', ID, NAME, STATE), ' ' ORDER BY ID) FROM "
        "rarazove." +
        table_);
  }

  // What the run left on the server, checked at once after it ended: its
  // statements still active, and its lock requests still waiting.
  std::string LeftOnTheServer() {
    const std::string run =
        "(SELECT pid FROM pg_catalog.pg_stat_activity WHERE "
        "application_name = '" +
        application_ + "')";
    return PgQueryValue("SELECT (SELECT count(*) FROM pg_catalog.pg_stat_activity WHERE pid IN " +
                        run +
                        " AND state <> 'idle') || ' active, ' || (SELECT count(*) FROM "
                        "pg_catalog.pg_locks WHERE NOT granted AND pid IN " +
                        run + ") || ' waiting'");
  }

  // Whether the run's statement waits for a lock on the server.
  bool WaitsForALock() {
    return PgQueryValue(
               "SELECT count(*) FROM pg_catalog.pg_stat_activity WHERE "
               "application_name = '" +
               application_ + "' AND wait_event_type = 'Lock'") == "1";
  }

  TempDir dir_;
  std::string table_;
  std::string application_;
};

TEST_F(PostgresqlGuardTest, RowCountComesFromTheCommandTag) {
  const std::string t = table_;
  struct Case {
    std::string statement;
    const char* keys;
    int status;
    const char* out;
  };
  const std::vector<Case> cases = {
      {"UPDATE " + t + " SET STATE = 'x'", "ROWS=1\n", 4,
       "3 Zeilen verarbeitet, erwartet ROWS=1: Aenderung zurueckgerollt\n"},
      {"DELETE FROM " + t + " WHERE ID > 1", "ROWS=-1\n", 4,
       "2 Zeilen verarbeitet, erwartet ROWS=-1: Aenderung zurueckgerollt\n"},
      {"INSERT INTO " + t + " SELECT ID + 10, NAME, STATE FROM " + t, "ROWS=4-\n", 4,
       "3 Zeilen verarbeitet, erwartet ROWS=4-: Aenderung zurueckgerollt\n"},
      {"MERGE INTO " + t + " USING (SELECT 1 AS ID) AS S ON " + t +
           ".ID = S.ID WHEN MATCHED THEN UPDATE SET STATE = 'x'",
       "ROWS=2-3\n", 4, "1 Zeilen verarbeitet, erwartet ROWS=2-3: Aenderung zurueckgerollt\n"},
  };
  const std::string before = Rows();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    WriteSection(c.statement, c.keys);
    const ProcessResult result = Run({"S", "QV.INI", "x"});
    EXPECT_EQ(result.exit_status, c.status);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(Rows(), before);
  }
  WriteSection("UPDATE " + t + " SET STATE = 'closed' WHERE ID < 3", "ROWS=2\n");
  EXPECT_EQ(Run({"S", "QV.INI", "x"}).exit_status, 58);
  EXPECT_EQ(Rows(), "1/alpha/closed 2/beta/closed 3/gamma/open");
}

TEST_F(PostgresqlGuardTest, TimeLimitCancelsTheLockWaitOnTheServer) {
  PgSession holder;
  holder.Exec("BEGIN; UPDATE rarazove." + table_ + " SET STATE = 'held' WHERE ID = 1");
  WriteSection("UPDATE " + table_ + " SET STATE = 'closed' WHERE ID = 1", "TIMEOUT=1\n");
  ProcessOptions options;
  options.kill_after_ms = 30000;
  const ProcessResult result = Run({"S", "QV.INI", "x", "/D"}, options);
  EXPECT_EQ(LeftOnTheServer(), "0 active, 0 waiting");
  EXPECT_EQ(result.exit_status, 4);
  EXPECT_TRUE(result.out.ends_with(
      "\n SQL-Fehler : -400\n"
      "Zeitlimit von 1 s (TIMEOUT) ueberschritten: Anweisung auf dem Server abgebrochen, "
      "Aenderung zurueckgerollt\n"
      " Datenbankmeldung: SQLSTATE 57014: canceling statement due to statement timeout\n"))
      << result.out;
  holder.Exec("COMMIT");
  EXPECT_EQ(Rows(), "1/alpha/held 2/beta/open 3/gamma/open");
}

// A scheduler that ends the job must not leave its statement running on the
// server, holding or waiting for row locks.
TEST_F(PostgresqlGuardTest, TerminationSignalCancelsTheStatementOnTheServer) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    PgSession holder;
    holder.Exec("BEGIN; UPDATE rarazove." + table_ + " SET STATE = 'held' WHERE ID = 1");
    WriteSection("UPDATE " + table_ + " SET STATE = 'closed'", "");
    ProcessOptions options;
    options.kill_after_ms = 30000;
    std::thread signaller;
    options.started = [&](int pid) {
      signaller = std::thread([this, pid, signal] {
        for (int i = 0; i < 400 && !WaitsForALock(); ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        kill(pid, signal);
      });
    };
    const ProcessResult result = Run({"S", "QV.INI", "x"}, options);
    EXPECT_EQ(LeftOnTheServer(), "0 active, 0 waiting");
    signaller.join();
    EXPECT_EQ(result.exit_status, 4);
    EXPECT_EQ(result.out,
              "\n SQL-Fehler : -400\nAbbruch angefordert (Signal): Anweisung auf dem Server "
              "abgebrochen, Aenderung zurueckgerollt\n");
    holder.Exec("ROLLBACK");
    EXPECT_EQ(Rows(), "1/alpha/open 2/beta/open 3/gamma/open");
  }
}

TEST_F(PostgresqlGuardTest, RehearsalChangesNothing) {
  const std::string before = Rows();
  WriteSection("UPDATE " + table_ + " SET STATE = 'closed' WHERE NAME = '$parm01'", "");
  ProcessOptions options;
  options.env = {"KOLVADEX_DRY_RUN=1"};
  const ProcessResult result = Run({"S", "QV.INI", "beta"}, options);
  EXPECT_EQ(result.exit_status, 58);
  EXPECT_EQ(result.out, "\n Probelauf - Anweisung wie gesendet:\n UPDATE " + table_ +
                            " SET STATE = 'closed' WHERE NAME = 'beta' \n"
                            " Verarbeitete Zeilen: 1\n"
                            "Probelauf: zurueckgerollt, nichts festgeschrieben\n");
  EXPECT_EQ(Rows(), before);

  // DDL is shown, not run.
  WriteSection("CREATE TABLE " + table_ + "_new (ID INTEGER)", "");
  const ProcessResult ddl = Run({"S", "QV.INI", "x"}, options);
  EXPECT_EQ(ddl.exit_status, 3);
  EXPECT_TRUE(ddl.out.ends_with("diese Anweisung wird nicht ausgefuehrt\n")) << ddl.out;
  EXPECT_EQ(PgQueryValue("SELECT to_regclass('rarazove." + table_ + "_new') IS NULL"), "t");
}

}  // namespace
}  // namespace kolvadex::testing
