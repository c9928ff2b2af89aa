// End to end on PostgreSQL: a connection that breaks and a server that stops
// answering, at each point of a run, through a proxy between the run and the
// test server (support/pg_proxy.h) or by stopping the server's process; and
// a commit that waits for a synchronous standby that never comes; a lost
// commit of a run with a run key and its rerun. Each case checks the status,
// the lines and what the server holds afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "db/postgresql/session.h"
#include "support/pg_fixture.h"
#include "support/pg_proxy.h"
#include "support/postgresql_backend.h"

namespace kolvadex::testing {
namespace {

using Clock = std::chrono::steady_clock;
using Action = PgProxy::Action;

constexpr const char* kClose = "UPDATE TERM SET STATE = 'closed' WHERE NAME = 'alpha'";
constexpr const char* kUnknown =
    "dbCommit_Status: -400\n"
    "Ergebnis des Commits unbekannt (Verbindung zur Datenbank abgebrochen); Daten vor einer "
    "Wiederholung pruefen\n";
constexpr const char* kCancelled =
    "Abbruch angefordert (Signal): Anweisung auf dem Server abgebrochen, Aenderung "
    "zurueckgerollt\n";

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

class PostgresqlFaultTest : public ::testing::Test, protected Workbench {
 protected:
  PostgresqlFaultTest() : Workbench(std::make_unique<PostgresqlBackend>()) {}
  using Workbench::Run;

  const PostgresqlBackend& pg() const { return static_cast<const PostgresqlBackend&>(backend()); }

  // The credential file connects through `proxy` (or straight to the server),
  // with the test's application name and `extra` settings.
  void Connect(const PgProxy* proxy, const std::string& extra = "") const {
    const PgServer& server = TestServer();
    const std::string service = proxy != nullptr ? proxy->Service() : server.Service();
    WriteCredentials({service + " application_name=" + pg().application() + extra, server.user,
                      server.password, "POSTGRESQL"});
  }

  // Runs the section S, bounded, with the run key `run_key` when it is not
  // empty; `started` gets the run's process id.
  ProcessResult RunS(std::function<void(int pid)> started = {},
                     const std::string& run_key = "") const {
    ProcessOptions options;
    options.kill_after_ms = 40000;
    options.started = std::move(started);
    if (!run_key.empty()) options.env = {"KOLVADEX_RUN_KEY=" + run_key};
    return Run({"S", "QV.INI", "x"}, options);
  }

  // The server process of the run's session ("" when there is none).
  std::string BackendPid() const {
    return PgQueryValue("SELECT pid FROM pg_catalog.pg_stat_activity WHERE application_name = '" +
                        pg().application() + "'");
  }

  // Cancels a COMMIT of the run's session that still waits for the
  // synchronous standby ("t"; "" when none waits). The server's process
  // does not notice that its client went away.
  std::string CancelWaitingCommits() const {
    return PgQueryValue(
        "SELECT pg_catalog.pg_cancel_backend(pid) FROM pg_catalog.pg_stat_activity WHERE "
        "application_name = '" +
        pg().application() + "' AND wait_event = 'SyncRep'");
  }

  // Waits until the run's COMMIT waits for the synchronous standby.
  bool WaitUntilCommitWaits() const {
    for (int i = 0; i < 400; ++i) {
      if (PgQueryValue("SELECT count(*) FROM pg_catalog.pg_stat_activity WHERE application_name "
                       "= '" +
                       pg().application() + "' AND wait_event = 'SyncRep'") == "1") {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }
};

// The server has the whole transaction when an answer comes back; the
// connection breaks after it. The COMMIT goes on its own after the
// statement's answer, so a break before it leaves nothing committed (status
// 4), with ROWS as without.
TEST_F(PostgresqlFaultTest, ConnectionLostAfterAnAnswer) {
  struct Case {
    const char* keys;
    const char* after;  // the command whose completion comes through
    int status;
    const char* out;
    const char* state;  // of row 1 afterwards
  };
  const Case cases[] = {
      {"", "BEGIN", 4, "\n SQL-Fehler : -400\n", "open"},
      {"", "SET", 4, "\n SQL-Fehler : -400\n", "open"},
      {"", "UPDATE", 4, "dbCommit_Status: -400\n", "open"},
      {"ROWS=1\n", "BEGIN", 4, "\n SQL-Fehler : -400\n", "open"},
      {"ROWS=1\n", "SET", 4, "\n SQL-Fehler : -400\n", "open"},
      {"ROWS=1\n", "UPDATE", 4, "dbCommit_Status: -400\n", "open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.keys) + "after " + c.after);
    backend().Exec("UPDATE TERM SET STATE = 'open'");
    WriteSection(kClose, c.keys);
    const PgProxy proxy(Action::kDropAfter, 'C', c.after);
    Connect(&proxy);
    const ProcessResult result = RunS();
    EXPECT_TRUE(proxy.Acted());
    EXPECT_EQ(result.exit_status, c.status);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(State(1), c.state);
  }
}

// The connection breaks while COMMIT waits for a synchronous standby: the
// server has committed locally, and the run says that it cannot know.
TEST_F(PostgresqlFaultTest, ConnectionLostWhileTheCommitWaits) {
  for (const char* keys : {"", "ROWS=1\n"}) {
    SCOPED_TRACE(keys);
    backend().Exec("UPDATE TERM SET STATE = 'open'");
    WriteSection(kClose, keys);
    PgProxy proxy;
    Connect(&proxy, " options='-c synchronous_commit=on'");
    bool waited = false;
    std::thread dropper;
    const ProcessResult result = RunS([&](int /*pid*/) {
      dropper = std::thread([&] {
        waited = WaitUntilCommitWaits();
        proxy.Drop();
      });
    });
    dropper.join();
    EXPECT_TRUE(waited);
    EXPECT_EQ(result.exit_status, 5);
    EXPECT_EQ(result.out, kUnknown);
    // The server's process goes on waiting without its client; cancelled,
    // it shows what it committed.
    EXPECT_EQ(CancelWaitingCommits(), "t");
    EXPECT_EQ(State(1), "closed");
  }
}

// A server that stops answering: the run gives up a grace after the time
// limit or a signal, drops the connection and says what it knows: status 5
// once the COMMIT was sent (the server did commit here), 4 before.
TEST_F(PostgresqlFaultTest, ServerThatStopsAnsweringIsGivenUp) {
  constexpr int kGrace = db::postgresql::kCancelGraceSeconds;
  const std::string time_limit_rolled_back =
      "\n SQL-Fehler : -400\nZeitlimit von 1 s (TIMEOUT) ueberschritten: Anweisung auf dem Server "
      "abgebrochen, Aenderung zurueckgerollt\n";
  struct Case {
    const char* keys;
    const char* held;  // the first answer the server's process keeps back
    bool signal;       // SIGTERM once the answer is held
    int status;
    std::string out;
    const char* state;
  };
  const Case cases[] = {
      {"TIMEOUT=1\n", "UPDATE", false, 4, time_limit_rolled_back, "open"},
      {"TIMEOUT=1\nROWS=1\n", "UPDATE", false, 4, time_limit_rolled_back, "open"},
      {"TIMEOUT=1\nROWS=1\n", "COMMIT", false, 5, kUnknown, "closed"},
      {"", "UPDATE", true, 4, std::string("\n SQL-Fehler : -400\n") + kCancelled, "open"},
      {"ROWS=1\n", "UPDATE", true, 4, std::string("\n SQL-Fehler : -400\n") + kCancelled, "open"},
      {"", "COMMIT", true, 5, kUnknown, "closed"},
      {"ROWS=1\n", "COMMIT", true, 5, kUnknown, "closed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.keys) + "held " + c.held + (c.signal ? ", SIGTERM" : ""));
    backend().Exec("UPDATE TERM SET STATE = 'open'");
    WriteSection(kClose, c.keys);
    PgProxy proxy(Action::kHoldBefore, 'C', c.held);
    Connect(&proxy);
    std::thread signaller;
    Clock::time_point held;
    const Clock::time_point start = Clock::now();
    const ProcessResult result = RunS([&](int pid) {
      signaller = std::thread([&, pid] {
        EXPECT_TRUE(proxy.WaitUntilActed(20000));
        held = Clock::now();
        if (c.signal && WaitUntilCatching(pid, SIGTERM, 5000)) kill(pid, SIGTERM);
      });
    });
    const double seconds = SecondsSince(start);
    signaller.join();
    EXPECT_EQ(result.exit_status, c.status);
    EXPECT_EQ(result.out, c.out);
    EXPECT_GE(seconds, c.signal ? kGrace : 1 + kGrace);
    // Ended soon after the grace (under valgrind too).
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - held).count(), 1 + kGrace + 6);
    EXPECT_EQ(State(1), c.state);
  }
}

// The server's process itself stops (SIGSTOP) while the statement waits for a
// row lock: the cancel request gets no answer, and SIGTERM ends the run a
// grace later.
TEST_F(PostgresqlFaultTest, StoppedServerProcessIsGivenUpAfterASignal) {
  struct Case {
    const char* keys;
    int status;
    std::string out;
  };
  const Case cases[] = {{"", 4, std::string("\n SQL-Fehler : -400\n") + kCancelled},
                        {"ROWS=1\n", 4, std::string("\n SQL-Fehler : -400\n") + kCancelled}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    const std::unique_ptr<RowHolder> holder = backend().HoldRow();
    WriteSection(kClose, c.keys);
    Connect(nullptr);
    std::string stopped;
    std::thread signaller;
    const ProcessResult result = RunS([&](int pid) {
      signaller = std::thread([&, pid] {
        if (!holder->WaitUntilBlocked(pid, SIGTERM)) return;
        stopped = BackendPid();
        kill(std::stoi(stopped), SIGSTOP);
        if (WaitUntilCatching(pid, SIGTERM, 5000)) kill(pid, SIGTERM);
      });
    });
    signaller.join();
    ASSERT_FALSE(stopped.empty());
    kill(std::stoi(stopped), SIGCONT);
    EXPECT_EQ(result.exit_status, c.status);
    EXPECT_EQ(result.out, c.out);
    // Resumed, the server cancels the statement: nothing of the run is committed.
    holder->Commit();
    EXPECT_EQ(State(1), "held");
    backend().Exec("UPDATE TERM SET STATE = 'open'");
  }
}

// While the session looks for its schema, before the statement file is
// read, SIGTERM ends the run at once as before any execution: nothing has
// been changed.
TEST_F(PostgresqlFaultTest, SignalDuringTheSchemaLookupEndsTheRun) {
  WriteSection(kClose, "TIMEOUT=1\n");
  PgProxy proxy(Action::kHoldBefore, 'C', "SELECT");
  Connect(&proxy);
  std::thread signaller;
  const Clock::time_point start = Clock::now();
  const ProcessResult result = RunS([&](int pid) {
    signaller = std::thread([&, pid] {
      if (proxy.WaitUntilActed(20000)) kill(pid, SIGTERM);
    });
  });
  signaller.join();
  EXPECT_EQ(result.exit_status, 128 + SIGTERM);
  EXPECT_EQ(result.out, "");
  EXPECT_LT(SecondsSince(start), 10);
  EXPECT_EQ(State(1), "open");
}

// A server that stops answering the schema lookup: the lookup belongs to the
// connect and is bounded like it, with or without TIMEOUT (which is not
// known yet): cancelled after the connect timeout, given up a grace later.
TEST_F(PostgresqlFaultTest, SchemaLookupWithoutAnAnswerIsGivenUp) {
  constexpr int kBound =
      db::postgresql::kDefaultConnectTimeoutSeconds + db::postgresql::kCancelGraceSeconds;
  WriteSection(kClose, "TIMEOUT=1\n");
  PgProxy proxy(Action::kHoldBefore, 'C', "SELECT");
  Connect(&proxy);
  const Clock::time_point start = Clock::now();
  const ProcessResult result = RunS();
  const double seconds = SecondsSince(start);
  EXPECT_TRUE(proxy.Acted());
  EXPECT_EQ(result.exit_status, 0) << result.out;
  EXPECT_EQ(result.out, "dbConnect_Status: -400\n");
  EXPECT_GE(seconds, kBound);
  EXPECT_EQ(State(1), "open");
}

// A signal that comes after the server completed the statement, before its
// answer is read: the commit had not gone, and nothing is committed (4),
// with ROWS as without.
TEST_F(PostgresqlFaultTest, SignalAfterTheStatementCommitsNothing) {
  struct Case {
    const char* keys;
    int status;
    const char* out;
    const char* state;
  };
  for (const Case& c : {Case{"", 4, kCancelled, "open"}, Case{"ROWS=1\n", 4, kCancelled, "open"}}) {
    SCOPED_TRACE(c.keys);
    backend().Exec("UPDATE TERM SET STATE = 'open'");
    WriteSection(kClose, c.keys);
    PgProxy proxy(Action::kHoldBefore, 'C', "UPDATE");
    Connect(&proxy);
    std::thread signaller;
    const ProcessResult result = RunS([&](int pid) {
      signaller = std::thread([&, pid] {
        if (!proxy.WaitUntilActed(20000) || !WaitUntilCatching(pid, SIGTERM, 5000)) return;
        kill(pid, SIGTERM);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        proxy.Release();
      });
    });
    signaller.join();
    EXPECT_EQ(result.exit_status, c.status);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(State(1), c.state);
  }
}

// COMMIT waits for a synchronous standby that never comes: at the time limit
// the run cancels the wait; the server has committed locally and says so.
TEST_F(PostgresqlFaultTest, TimeLimitEndsTheWaitForAStandby) {
  for (const char* keys : {"TIMEOUT=1\n", "TIMEOUT=1\nROWS=1\n"}) {
    SCOPED_TRACE(keys);
    backend().Exec("UPDATE TERM SET STATE = 'open'");
    WriteSection(kClose, keys);
    Connect(nullptr, " options='-c synchronous_commit=on'");
    ProcessOptions options;
    options.kill_after_ms = 40000;
    const Clock::time_point start = Clock::now();
    const ProcessResult result = Run({"S", "QV.INI", "x", "/D"}, options);
    const double seconds = SecondsSince(start);
    EXPECT_EQ(CancelWaitingCommits(), "");
    EXPECT_EQ(result.exit_status, 58);
    EXPECT_TRUE(result.out.ends_with(
        "\n SQL-Fehler : 0\n"
        " Datenbankhinweis: WARNING: canceling wait for synchronous replication due to user "
        "request DETAIL: The transaction has already committed locally, but might not have been "
        "replicated to the standby.\n"))
        << result.out;
    EXPECT_GE(seconds, 1);
    EXPECT_LT(seconds, 20);
    EXPECT_EQ(State(1), "closed");
  }
}

// A run with a run key loses its connection once it has sent COMMIT, so
// that it cannot know the outcome (status 5). The rerun with the same key
// reports the change as there where the server committed, and applies it
// where the COMMIT never reached the server: either way the row changes once.
TEST_F(PostgresqlFaultTest, RerunWithTheKeyAfterALostCommitChangesTheDataOnce) {
  struct Case {
    const char* name;
    Action action;
    char type;
    std::string text;
    bool committed;  // by the first run
  };
  const Case cases[] = {
      // The server's answer to COMMIT is held back, then the connection dropped.
      {"the server committed", Action::kHoldBefore, 'C', "COMMIT", true},
      // The parse of COMMIT as the unnamed statement never reaches the server.
      {"the COMMIT never arrived", Action::kCutBefore, 'P', std::string("\0COMMIT", 7), false},
  };
  backend().CreateJournal();
  WriteSection("UPDATE TERM SET STATE = STATE || '+' WHERE ID = 1");
  const auto journal = [this] {
    return backend().Query(
        "SELECT coalesce(string_agg(RUN_KEY || '=' || SECTION_NAME || '/' || ROWS_PROCESSED, ' '), "
        "'') FROM KOLVADEX_JOURNAL");
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    backend().Exec("UPDATE TERM SET STATE = 'open'; DELETE FROM KOLVADEX_JOURNAL");
    PgProxy proxy(c.action, c.type, c.text);
    Connect(&proxy);
    std::thread dropper;
    const ProcessResult lost = RunS(
        [&](int /*pid*/) {
          dropper = std::thread([&] {
            if (proxy.WaitUntilActed(20000)) proxy.Drop();
          });
        },
        "job-1");
    if (dropper.joinable()) dropper.join();
    EXPECT_TRUE(proxy.Acted());
    EXPECT_EQ(lost.exit_status, 5);
    EXPECT_EQ(lost.out, kUnknown);
    EXPECT_EQ(State(1), c.committed ? "open+" : "open");
    EXPECT_EQ(journal(), c.committed ? "job-1=S/1" : "");

    Connect(nullptr);
    const ProcessResult rerun = RunS({}, "job-1");
    EXPECT_EQ(rerun.exit_status, 58);
    if (c.committed) {
      EXPECT_TRUE(rerun.out.starts_with("Lauf 'job-1' wurde bereits am ")) << rerun.out;
      EXPECT_TRUE(rerun.out.ends_with(
          " festgeschrieben (1 Zeilen verarbeitet); Anweisung wird nicht ausgefuehrt\n"))
          << rerun.out;
    } else {
      EXPECT_EQ(rerun.out, "");
    }
    EXPECT_EQ(State(1), "open+");
    EXPECT_EQ(journal(), "job-1=S/1");
  }
}

}  // namespace
}  // namespace kolvadex::testing
