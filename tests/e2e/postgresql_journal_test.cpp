// End to end on PostgreSQL: what a run key does on a real server beyond the
// conformance suite (a commit whose connection breaks and its rerun are in
// postgresql_fault_test.cpp). A run that finds its key held by another run
// waits for that one and then reports the change as there, or ends its wait
// at its time limit or a signal and writes nothing; a site's own trigger on
// the journal that fails rolls the run back.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/backend.h"
#include "support/pg_fixture.h"
#include "support/postgresql_backend.h"

namespace kolvadex::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kBump = "UPDATE TERM SET STATE = STATE || '+' WHERE ID = 1";

class PostgresqlJournalTest : public ::testing::Test, protected Workbench {
 protected:
  PostgresqlJournalTest() : Workbench(std::make_unique<PostgresqlBackend>()) {
    backend().CreateJournal();
  }
  using Workbench::Run;

  const PostgresqlBackend& pg() const { return static_cast<const PostgresqlBackend&>(backend()); }

  // Runs the section S with the run key `key`, bounded; `started` gets the
  // run's process id.
  ProcessResult RunKeyed(const std::string& key, std::function<void(int pid)> started = {}) const {
    ProcessOptions options;
    options.env = {"KOLVADEX_RUN_KEY=" + key};
    options.kill_after_ms = 40000;
    options.started = std::move(started);
    return Run({"S", "QV.INI", "x"}, options);
  }

  // Every journal row as "RUN_KEY=SECTION_NAME/ROWS_PROCESSED", in key order.
  std::string Journal() {
    return backend().Query(
        "SELECT coalesce(string_agg(RUN_KEY || '=' || SECTION_NAME || '/' || ROWS_PROCESSED, ' ' "
        "ORDER BY RUN_KEY), '') FROM KOLVADEX_JOURNAL");
  }

  // Waits until `sessions` sessions of the test's runs wait for a lock.
  bool WaitUntilWaiting(int sessions) const {
    for (int i = 0; i < 400; ++i) {
      if (PgQueryValue("SELECT count(*) FROM pg_catalog.pg_stat_activity WHERE application_name "
                       "= '" +
                       pg().application() + "' AND wait_event_type = 'Lock'") ==
          std::to_string(sessions)) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }
};

// The line of a run whose key a committed run has in the journal.
void ExpectAlreadyApplied(const std::string& out, const std::string& key, int rows) {
  EXPECT_TRUE(std::regex_match(
      out, std::regex("Lauf '" + key +
                      "' wurde bereits am [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} "
                      "[+-][0-9]{2}:[0-9]{2} festgeschrieben \\(" +
                      std::to_string(rows) +
                      " Zeilen verarbeitet\\); Anweisung wird nicht ausgefuehrt\n")))
      << out;
}

// Two runs with one key: the first holds its key while its statement waits
// for a row that another job holds; the second waits for the first one's key
// on the server, and once the first commits, reports its change as there.
TEST_F(PostgresqlJournalTest, RunWaitsForTheRunThatHoldsItsKey) {
  WriteSection(kBump);
  const std::unique_ptr<RowHolder> holder = backend().HoldRow();
  ProcessResult first;
  ProcessResult second;
  std::thread first_run([&] { first = RunKeyed("job-1"); });
  ASSERT_TRUE(WaitUntilWaiting(1));
  std::thread second_run([&] { second = RunKeyed("job-1"); });
  const bool both_waited = WaitUntilWaiting(2);
  holder->Commit();
  first_run.join();
  second_run.join();
  EXPECT_TRUE(both_waited);
  EXPECT_EQ(first.exit_status, 58);
  EXPECT_EQ(first.out, "");
  EXPECT_EQ(second.exit_status, 58);
  ExpectAlreadyApplied(second.out, "job-1", 1);
  EXPECT_EQ(State(1), "held+");
  EXPECT_EQ(Journal(), "job-1=S/1");
}

// Another run holds the key longer than the run may wait: at its time limit,
// or at SIGTERM, the run's wait is cancelled on the server as a statement's
// is, and it writes nothing; once the other run has rolled back, the key
// applies its change.
TEST_F(PostgresqlJournalTest, WaitForAKeyThatAnotherRunHoldsIsBounded) {
  struct Case {
    const char* keys;
    bool signal;
    const char* out;
  };
  const Case cases[] = {
      {"TIMEOUT=1\n", false,
       "\n SQL-Fehler : -400\nZeitlimit von 1 s (TIMEOUT) ueberschritten: Anweisung auf dem Server "
       "abgebrochen, Aenderung zurueckgerollt\n"},
      {"", true,
       "\n SQL-Fehler : -400\nAbbruch angefordert (Signal): Anweisung auf dem Server abgebrochen, "
       "Aenderung zurueckgerollt\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal ? "SIGTERM" : c.keys);
    WriteSection(kBump, c.keys);
    {
      PgSession other;
      other.Exec(
          "BEGIN; INSERT INTO rarazove.KOLVADEX_JOURNAL VALUES ('job-1', 'S', 0, "
          "pg_catalog.now())");
      std::thread signaller;
      const Clock::time_point start = Clock::now();
      const ProcessResult result = RunKeyed("job-1", [&](int pid) {
        if (!c.signal) return;
        signaller = std::thread([&, pid] {
          if (WaitUntilWaiting(1) && WaitUntilCatching(pid, SIGTERM, 5000)) kill(pid, SIGTERM);
        });
      });
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      if (signaller.joinable()) signaller.join();
      EXPECT_EQ(result.exit_status, 4);
      EXPECT_EQ(result.out, c.out);
      if (!c.signal) {
        EXPECT_GE(seconds, 1);
      }
      EXPECT_LT(seconds, 10);
      // Nothing of the run is left waiting on the server.
      EXPECT_EQ(pg().LeftOnTheServer(), "0 active, 0 waiting");
      other.Exec("ROLLBACK");
    }
    EXPECT_EQ(State(1), "open");
    EXPECT_EQ(Journal(), "");
  }
  WriteSection(kBump);
  EXPECT_EQ(RunKeyed("job-1").exit_status, 58);
  EXPECT_EQ(State(1), "open+");
  EXPECT_EQ(Journal(), "job-1=S/1");
}

// A trigger of the site's on the journal that fails makes the run fail and
// roll back: at the INSERT as any statement error (a table missing for the
// trigger is not a missing journal), and at the UPDATE of the row count.
TEST_F(PostgresqlJournalTest, FailingTriggerOnTheJournalRollsTheRunBack) {
  struct Case {
    const char* event;
    const char* body;
    bool rehearsal;
    const char* tail;  // of the traced output
  };
  const Case cases[] = {
      {"INSERT", "INSERT INTO no_such_audit VALUES (NEW.RUN_KEY)", false,
       "\n SQL-Fehler : -400\n Datenbankmeldung: SQLSTATE 42P01: relation \"no_such_audit\" does "
       "not exist\n"},
      {"UPDATE", "RAISE EXCEPTION 'Journal gesperrt'", false,
       "\n SQL-Fehler : 0\n\n SQL-Fehler : -400\n Datenbankmeldung: SQLSTATE P0001: "
       "Journal gesperrt\n"},
      {"UPDATE", "RAISE EXCEPTION 'Journal gesperrt'", true,
       "\n SQL-Fehler : 0\n\n SQL-Fehler : -400\n Datenbankmeldung: SQLSTATE P0001: "
       "Journal gesperrt\nProbelauf: zurueckgerollt, nichts festgeschrieben\n"},
  };
  WriteSection(kBump);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.event) + (c.rehearsal ? ", rehearsal" : ""));
    backend().Exec(std::string("CREATE FUNCTION rarazove.TERM_journal() RETURNS trigger LANGUAGE "
                               "plpgsql AS $$ BEGIN ") +
                   c.body + "; RETURN NEW; END $$; CREATE TRIGGER TERM_journal BEFORE " + c.event +
                   " ON KOLVADEX_JOURNAL FOR EACH ROW EXECUTE FUNCTION rarazove.TERM_journal()");
    ProcessOptions options;
    options.env = {"KOLVADEX_RUN_KEY=job-1"};
    if (c.rehearsal) options.env.emplace_back("KOLVADEX_DRY_RUN=1");
    const ProcessResult result = Run({"S", "QV.INI", "x", "/D"}, options);
    backend().Exec("DROP FUNCTION rarazove.TERM_journal() CASCADE");
    EXPECT_EQ(result.exit_status, 4);
    EXPECT_TRUE(result.out.ends_with(c.tail)) << result.out;
    EXPECT_EQ(State(1), "open");
    EXPECT_EQ(Journal(), "");
  }
}

// A journal row that the run cannot read: a committed run of the key shows
// itself all the same by the unique violation of the INSERT, and the rerun
// says that its change is there and why it cannot say more; a key not yet
// applied cannot be checked, and nothing runs.
TEST_F(PostgresqlJournalTest, KeyProvenAppliedWhoseRowCannotBeReadIsApplied) {
  WriteSection(kBump);
  ASSERT_EQ(RunKeyed("job-1").exit_status, 58);
  backend().Exec("REVOKE SELECT ON KOLVADEX_JOURNAL FROM CURRENT_USER");
  const ProcessResult rerun = RunKeyed("job-1");
  EXPECT_EQ(rerun.exit_status, 58) << rerun.out;
  EXPECT_EQ(rerun.out,
            "Lauf 'job-1' wurde bereits festgeschrieben (Journalzeile nicht lesbar: SQLSTATE "
            "42501: permission denied for table kolvadex_journal); Anweisung wird nicht "
            "ausgefuehrt\n");
  const ProcessResult other = RunKeyed("job-2");
  EXPECT_EQ(other.exit_status, 3) << other.out;
  EXPECT_EQ(other.out,
            "Journaltabelle KOLVADEX_JOURNAL: nicht lesbar: SQLSTATE 42501: permission denied for "
            "table kolvadex_journal; Anweisung wird nicht ausgefuehrt\n");
  backend().Exec("GRANT SELECT ON KOLVADEX_JOURNAL TO CURRENT_USER");
  EXPECT_EQ(State(1), "open+");
  EXPECT_EQ(Journal(), "job-1=S/1");
}

// Behind a connection pool in transaction mode (PgBouncer), which hands each
// transaction whatever server session is free: the schema, the journal row
// and the change share one transaction, so plain runs work as ever and 40
// keyed runs at once over 20 keys apply each key's change exactly once.
TEST_F(PostgresqlJournalTest, FortyKeyedRunsAtOnceThroughATransactionPool) {
  const PgServer& server = TestServer();
  WriteCredentials({server.BouncerService() + " application_name=" + pg().application(),
                    server.user, server.password, "POSTGRESQL"});
  backend().Exec("UPDATE TERM SET STATE = '0' WHERE ID = 1");
  WriteSection("UPDATE TERM SET STATE = CAST(CAST(STATE AS integer) + 1 AS text) WHERE ID = 1");
  ASSERT_EQ(Run({"S", "QV.INI", "x"}).exit_status, 58);
  ASSERT_EQ(State(1), "1");
  backend().Exec("UPDATE TERM SET STATE = '0' WHERE ID = 1");

  constexpr int kRuns = 40;
  std::vector<ProcessResult> results(kRuns);
  std::vector<std::thread> runs;
  for (int run = 0; run < kRuns; ++run) {
    runs.emplace_back([&, run] {
      results[static_cast<std::size_t>(run)] =
          RunKeyed("pool-" + std::to_string(run % (kRuns / 2)));
    });
  }
  for (std::thread& run : runs) run.join();
  int applied = 0;
  for (const ProcessResult& result : results) {
    EXPECT_EQ(result.exit_status, 58) << result.out;
    if (result.out.empty()) ++applied;
  }
  EXPECT_EQ(applied, kRuns / 2);
  EXPECT_EQ(State(1), std::to_string(kRuns / 2));
  EXPECT_EQ(backend().Query("SELECT count(*) FROM KOLVADEX_JOURNAL"), std::to_string(kRuns / 2));
}

}  // namespace
}  // namespace kolvadex::testing
