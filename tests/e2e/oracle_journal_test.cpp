// End to end on Oracle through the stand-in client: runs with a run key where
// the stand-in shows what the conformance suite cannot. The key reaches the
// server only as a bound value; a commit whose answer is lost, whether or not
// it was applied, is finished exactly once by a rerun with the key; and a run
// that finds the key held by another run waits for that one, then sees its
// outcome.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/backend.h"
#include "support/oracle_backend.h"

namespace kolvadex::testing {
namespace {

// One change in three sections: as it is, refused by ROWS (rolled back), and
// with a time limit.
constexpr const char* kStatements =
    "[S]\nSQL001=UPDATE TERM SET STATE = STATE || '+' WHERE ID = 1\n"
    "[REFUSED]\nSQL001=UPDATE TERM SET STATE = STATE || '+' WHERE ID = 1\nROWS=2\n"
    "[LIMITED]\nSQL001=UPDATE TERM SET STATE = STATE || '+' WHERE ID = 1\nTIMEOUT=1\n";
constexpr const char* kAlreadyApplied = "' wurde bereits am ";

ProcessOptions Keyed(const std::string& key) {
  ProcessOptions options;
  options.env = {"KOLVADEX_RUN_KEY=" + key};
  options.kill_after_ms = 60000;
  return options;
}

class OracleJournalTest : public ::testing::Test, protected Workbench {
 protected:
  OracleJournalTest() : Workbench(std::make_unique<OracleBackend>()) {
    WriteStatements(kStatements);
  }

  using Workbench::Run;

  [[nodiscard]] OracleBackend& oracle() const { return static_cast<OracleBackend&>(backend()); }

  // The stand-in's usual configuration with the lines `extra` added.
  void Reconfigure(const std::string& extra) const {
    StandinConfig config;
    config.extra = extra;
    oracle().Configure(config);
  }

  [[nodiscard]] std::string JournalEntry(const std::string& key) const {
    std::string quoted;
    for (const char c : key) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return backend().Query(
        "SELECT SECTION_NAME || '/' || ROWS_PROCESSED || '/' || count(*) FROM KOLVADEX_JOURNAL "
        "WHERE RUN_KEY = '" +
        quoted + "'");
  }
};

// The commit reaches the server and its answer is lost, or the connection
// breaks before it arrives: status 5 either way. The rerun with the key
// reports the change as there, or applies it; the data change once.
TEST_F(OracleJournalTest, RerunAfterALostCommitAppliesTheChangeExactlyOnce) {
  // A quote and a comment in the key: it is bound, never part of the text.
  const std::string key = "night'run -- 7";
  struct Case {
    const char* commit;
    const char* state_after_loss;
  };
  for (const Case& c : {Case{"lost", "open+"}, Case{"dropped", "open"}}) {
    SCOPED_TRACE(c.commit);
    backend().Exec("UPDATE TERM SET STATE = 'open'");
    oracle().Configure({});
    backend().CreateJournal();
    Reconfigure(std::string("commit=") + c.commit + "\n");
    const ProcessResult lost = Run({"S", "QV.INI", "x"}, Keyed(key));
    EXPECT_EQ(lost.exit_status, 5) << lost.out;
    EXPECT_EQ(State(1), c.state_after_loss);

    oracle().Configure({});
    const ProcessResult rerun = Run({"S", "QV.INI", "x", "/D"}, Keyed(key));
    EXPECT_EQ(rerun.exit_status, 58) << rerun.out;
    const bool applied_before = std::string(c.state_after_loss) == "open+";
    EXPECT_EQ(rerun.out.find(kAlreadyApplied) != std::string::npos, applied_before) << rerun.out;
    EXPECT_EQ(State(1), "open+");
    EXPECT_EQ(JournalEntry(key), "S/1/1");

    // The key and the section are bound by position, the row count as an
    // unsigned integer; the text of no statement holds them.
    const std::string journal = oracle().LastRunText();
    // First the committed row of the key (TO_CHAR, OCIDefineByPos,
    // OCIStmtFetch2), every value bound by position as text.
    oracle().ExpectInLastRun({"OCIStmtPrepare2",
                              "TO_CHAR(APPLIED_AT, 'YYYY-MM-DD HH24:MI:SS TZH:TZM')",
                              "OCIBindByPos", "position=1 dty=1 value_sz=14", "OCIDefineByPos",
                              "position=1 dty=5", "OCIStmtExecute", "iters=0", "OCIStmtFetch2"});
    if (applied_before) {
      oracle().ExpectInLastRun(
          {"OCIStmtFetch2", "orientation=2 offset=0 mode=0 -> OCI_SUCCESS", "OCITransRollback"});
      EXPECT_EQ(journal.find("INSERT INTO"), std::string::npos) << journal;
    } else {
      oracle().ExpectInLastRun(
          {"OCIStmtFetch2", "OCI_NO_DATA", "VALUES (:1, :2, 0, SYSTIMESTAMP)", "OCIBindByPos",
           "position=1 dty=1 value_sz=14", "OCIBindByPos", "position=2 dty=1 value_sz=1",
           "bound stmt", ":1=\"night'run -- 7\" :2=\"S\"",
           "SET ROWS_PROCESSED = :1, APPLIED_AT = SYSTIMESTAMP WHERE RUN_KEY = :2", "OCIBindByPos",
           "position=1 dty=1 value_sz=1", "bound stmt", ":1=\"1\" :2=\"night'run -- 7\"",
           "OCITransCommit"});
    }
    for (std::size_t at = journal.find("OCIStmtPrepare2"); at != std::string::npos;
         at = journal.find("OCIStmtPrepare2", at + 1)) {
      EXPECT_EQ(journal.substr(at, journal.find('\n', at) - at).find("night"), std::string::npos)
          << journal;
    }
    oracle().ExpectEveryHandleReleased();
  }
}

// Another run holds the key in its open transaction (the stand-in keeps its
// statement busy for 3 s): the second run's INSERT waits for it. When the
// first commits, the second reports the change as there; when it rolls back,
// the second applies the change; TIMEOUT bounds the wait, through the call
// timeout of the client (18c on) or a break of the watchdog (older ones).
TEST_F(OracleJournalTest, RunWaitsForAnotherRunWithTheKey) {
  struct Case {
    const char* client;  // the stand-in's client version
    const char* first;   // the first run's section
    const char* second;  // the second run's section
    int first_status;
    int second_status;
    const char* out;                   // start of the second run's output
    std::vector<std::string> journal;  // in this order
  };
  const Case cases[] = {
      {"19",
       "S",
       "S",
       58,
       58,
       "Lauf 'held' wurde bereits am ",
       {"busy stmt", "waits stmt", "OCITransCommit", "-> OCI_SUCCESS", "ORA-00001",
        "OCIStmtFetch2"}},
      {"19",
       "REFUSED",
       "S",
       4,
       58,
       "",
       {"busy stmt", "waits stmt", "OCITransRollback", "rows=1", "OCITransCommit"}},
      {"19",
       "S",
       "LIMITED",
       58,
       4,
       "\n SQL-Fehler : -3156\nZeitlimit von 1 s (TIMEOUT) ueberschritten",
       {"busy stmt", "waits stmt", "ORA-03156", "OCITransCommit"}},
      {"12",
       "S",
       "LIMITED",
       58,
       4,
       "\n SQL-Fehler : -1013\nZeitlimit von 1 s (TIMEOUT) ueberschritten",
       {"busy stmt", "waits stmt", "OCIBreak", "ORA-01013", "OCITransCommit"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " then " + c.second + ", client " + c.client);
    backend().Exec("UPDATE TERM SET STATE = 'open'");
    oracle().Configure({});
    backend().CreateJournal();
    // The first run's statement stays busy until the test removes the file:
    // when the second has begun to wait, or has given up at its limit.
    const std::string hold = dir().File("hold");
    dir().Write("hold", "");
    Reconfigure("execute_sleep_ms=1\nexecute_hold_file=" + hold +
                "\nexecute_sleep_table=TERM\nclient_version=" + c.client + "\n");
    std::filesystem::remove(oracle().JournalFile());

    ProcessResult first;
    std::thread holder([&] { first = Run({c.first, "QV.INI", "x"}, Keyed("held")); });
    const auto journal_shows = [&](const char* text) {
      for (int i = 0; i < 12000; ++i) {
        if (oracle().JournalText().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      return false;
    };
    const bool busy = journal_shows("busy stmt");
    ProcessResult second;
    std::thread waiter([&] { second = Run({c.second, "QV.INI", "x"}, Keyed("held")); });
    if (c.second_status == 4) {
      waiter.join();  // its time limit ends its wait
    } else {
      EXPECT_TRUE(journal_shows("waits stmt"));
    }
    std::filesystem::remove(hold);
    if (waiter.joinable()) waiter.join();
    holder.join();
    ASSERT_TRUE(busy);
    EXPECT_EQ(first.exit_status, c.first_status) << first.out;
    EXPECT_EQ(second.exit_status, c.second_status) << second.out;
    EXPECT_TRUE(second.out.starts_with(c.out)) << second.out;
    // One of the two applied the change.
    EXPECT_EQ(State(1), "open+");
    EXPECT_EQ(backend().Query("SELECT count(*) FROM KOLVADEX_JOURNAL"), "1");
    oracle().ExpectInJournal(c.journal);
  }
}

}  // namespace
}  // namespace kolvadex::testing
