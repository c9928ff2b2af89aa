// End to end on Oracle through the stand-in client: what only the Oracle
// backend does with the guards of a statement, the signals and the rehearsal.
// The journal shows which OCI calls cancelled the statement. The guards every
// backend keeps are in conformance_guard_test.cpp.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "support/backend.h"
#include "support/oracle_backend.h"

namespace kolvadex::testing {
namespace {

class OracleGuardTest : public ::testing::Test, protected Workbench {
 protected:
  OracleGuardTest() : Workbench(std::make_unique<OracleBackend>()) {}
  using Workbench::Run;

  [[nodiscard]] OracleBackend& oracle() const { return static_cast<OracleBackend&>(backend()); }
};

TEST_F(OracleGuardTest, RowsOnAPlsqlBlockIsRefusedBeforeExecution) {
  WriteSection("BEGIN UPDATE TERM SET STATE = 'x'; END;", "ROWS=1\n");
  const ProcessResult result = Run({"S", "QV.INI", "x"});
  EXPECT_EQ(result.exit_status, 3);
  EXPECT_EQ(result.out,
            "ROWS in Sektion 'S' gilt nur fuer UPDATE, DELETE, INSERT und MERGE; Anweisung wird "
            "nicht ausgefuehrt\n");
  EXPECT_EQ(oracle().JournalText().find("BEGIN UPDATE"), std::string::npos)
      << oracle().JournalText();
}

// The time limit with each of the client's means; the statement is rolled back
// every time. A client from 18c on ends the call itself (ORA-03136 on 18c,
// ORA-03156 later: in the conformance suite), and when its cleanup overruns
// too, the connection is gone after twice the limit (ORA-03114). An older
// client, or one that refuses the attribute, gets a break from the watchdog
// (ORA-01013); a break that the call ignores leaves the statement completed,
// which is not committed all the same, whether the missed break has no
// after-effect or ends the next call (the first rollback) with ORA-01013.
TEST_F(OracleGuardTest, TimeLimitEndsTheCallWithTheClientsMeans) {
  struct Case {
    const char* config;
    int status;
    std::vector<std::string> calls;  // in this order
    const char* absent;
  };
  const Case cases[] = {
      {"client_version=12\n",
       -1013,
       {"busy stmt", "OCIBreak svc", "OCIStmtExecute", "ORA-01013", "OCITransRollback svc",
        "-> OCI_SUCCESS", "OCISessionEnd"},
       "CALL_TIMEOUT"},
      {"client_version=19\ncall_timeout=refused\n",
       -1013,
       {"OCIAttrSet svc", "OCI_ERROR ORA-24315", "busy stmt", "OCIBreak svc", "ORA-01013",
        "OCITransRollback svc", "-> OCI_SUCCESS"},
       "CALL_TIMEOUT=1000 -> OCI_SUCCESS"},
      {"client_version=18\n",
       -3136,
       {"CALL_TIMEOUT=1000 -> OCI_SUCCESS", "busy stmt", "OCIStmtExecute", "ORA-03136",
        "OCITransRollback svc", "-> OCI_SUCCESS"},
       "OCIBreak"},
      // The connection is gone: the server rolls back, nothing ends the session.
      {"client_version=19\ncall_timeout_cleanup=overrun\n",
       -3114,
       {"CALL_TIMEOUT=1000 -> OCI_SUCCESS", "busy stmt", "OCIStmtExecute", "ORA-03114",
        "OCIServerDetach"},
       "OCISessionEnd"},
      {"client_version=12\nbreak=ignored\n",
       -1013,
       {"busy stmt", "OCIBreak svc", "ignored", "OCIStmtExecute", "-> OCI_SUCCESS rows=1",
        "OCITransRollback svc", "-> OCI_SUCCESS"},
       "OCITransCommit"},
      {"client_version=12\nbreak=ignored\nmissed_break=fails_next_call\n",
       -1013,
       {"busy stmt", "OCIBreak svc", "ignored", "OCIStmtExecute", "-> OCI_SUCCESS rows=1",
        "OCITransRollback svc", "ORA-01013", "OCITransRollback svc", "-> OCI_SUCCESS",
        "OCISessionEnd"},
       "OCITransCommit"},
  };
  const std::string before = backend().Rows();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    StandinConfig config;
    config.extra = std::string("execute_sleep_ms=3000\n") + c.config;
    oracle().Configure(config);
    WriteSection("UPDATE TERM SET STATE = 'closed' WHERE ID = 1", "TIMEOUT=1\n");
    ProcessOptions options;
    options.kill_after_ms = 30000;
    const ProcessResult result = Run({"S", "QV.INI", "x"}, options);
    EXPECT_EQ(result.exit_status, 4);
    EXPECT_EQ(result.out, "\n SQL-Fehler : " + std::to_string(c.status) +
                              "\nZeitlimit von 1 s (TIMEOUT) ueberschritten: Anweisung auf dem "
                              "Server abgebrochen, Aenderung zurueckgerollt\n");
    oracle().ExpectInLastRun(c.calls);
    const std::string journal = oracle().LastRunText();
    EXPECT_EQ(journal.find(c.absent), std::string::npos) << journal;
    EXPECT_EQ(journal.find("OCIReset"), std::string::npos) << journal;
    EXPECT_EQ(journal.find("OCITransCommit"), std::string::npos) << journal;
    EXPECT_EQ(journal.find("committed"), std::string::npos) << journal;
    EXPECT_EQ(backend().Rows(), before);
  }
}

// The call timeout's errors are the time limit only while one is set: without
// TIMEOUT they are failures of their own, and no line names a limit of 0 s.
TEST_F(OracleGuardTest, CallTimeoutErrorsWithoutTimeoutAreNoTimeLimit) {
  WriteSection("UPDATE TERM SET STATE = 'closed' WHERE ID = 1");
  const std::string before = backend().Rows();
  for (const int code : {12161, 3156, 3136}) {
    SCOPED_TRACE(code);
    StandinConfig config;
    config.extra = "execute_fails=" + std::to_string(code) + "\n";
    oracle().Configure(config);
    const ProcessResult result = Run({"S", "QV.INI", "x"});
    EXPECT_EQ(result.exit_status, 4);
    EXPECT_EQ(result.out, "\n SQL-Fehler : -" + std::to_string(code) + "\n");
    oracle().ExpectInLastRun({"OCIStmtExecute", "OCITransRollback svc", "-> OCI_SUCCESS"});
    EXPECT_EQ(backend().Rows(), before);
  }
}

// A signal whose break the call ignores: the statement completes on the
// server, and is rolled back all the same, whether the missed break has no
// after-effect or ends the next call (the first rollback) with ORA-01013.
TEST_F(OracleGuardTest, SignalWhoseBreakIsIgnoredStillRollsBack) {
  WriteSection("UPDATE TERM SET STATE = 'closed' WHERE ID = 1");
  const std::string before = backend().Rows();
  struct Case {
    const char* missed_break;
    std::vector<std::string> calls;  // in this order
  };
  const Case cases[] = {
      {"none",
       {"busy stmt", "OCIBreak svc", "ignored", "OCIStmtExecute", "-> OCI_SUCCESS rows=1",
        "OCITransRollback svc", "-> OCI_SUCCESS", "OCISessionEnd"}},
      {"fails_next_call",
       {"busy stmt", "OCIBreak svc", "ignored", "OCIStmtExecute", "-> OCI_SUCCESS rows=1",
        "OCITransRollback svc", "ORA-01013", "OCITransRollback svc", "-> OCI_SUCCESS",
        "OCISessionEnd"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missed_break);
    StandinConfig config;
    config.extra =
        std::string("execute_sleep_ms=3000\nbreak=ignored\nmissed_break=") + c.missed_break + "\n";
    oracle().Configure(config);
    ProcessOptions options;
    options.kill_after_ms = 30000;
    std::thread signaller;
    options.started = [&](int pid) {
      signaller = std::thread([this, pid] {
        for (int i = 0; i < 400 && oracle().LastRunText().find("busy stmt") == std::string::npos;
             ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        kill(pid, SIGTERM);
      });
    };
    const ProcessResult result = Run({"S", "QV.INI", "x"}, options);
    signaller.join();
    EXPECT_EQ(result.exit_status, 4);
    EXPECT_EQ(result.out,
              "\n SQL-Fehler : -1013\nAbbruch angefordert (Signal): Anweisung auf dem Server "
              "abgebrochen, Aenderung zurueckgerollt\n");
    oracle().ExpectInLastRun(c.calls);
    EXPECT_EQ(oracle().LastRunText().find("OCITransCommit"), std::string::npos);
    EXPECT_EQ(oracle().LastRunText().find("committed"), std::string::npos);
    EXPECT_EQ(backend().Rows(), before);
  }
}

// TIMEOUT bounds the commit too (a client from 18c on): a commit that the
// call timeout ends may have been applied, as after a lost connection.
TEST_F(OracleGuardTest, TimeLimitBoundsTheCommit) {
  StandinConfig config;
  config.extra = "commit_sleep_ms=5000\n";
  oracle().Configure(config);
  WriteSection("UPDATE TERM SET STATE = 'closed' WHERE ID = 1", "TIMEOUT=1\n");
  ProcessOptions options;
  options.kill_after_ms = 30000;
  const ProcessResult result = Run({"S", "QV.INI", "x", "/D"}, options);
  EXPECT_EQ(result.exit_status, 5);
  EXPECT_TRUE(result.out.ends_with(
      "dbCommit_Status: -3156\n"
      "Ergebnis des Commits unbekannt (Verbindung zur Datenbank abgebrochen); Daten vor einer "
      "Wiederholung pruefen\n"
      " Datenbankmeldung: ORA-03156: OCI call timed out\n"))
      << result.out;
  oracle().ExpectInLastRun(
      {"CALL_TIMEOUT=1000 -> OCI_SUCCESS", "OCIStmtExecute", "OCITransCommit", "ORA-03156"});
  // The server had the commit: the change is there.
  EXPECT_EQ(State(1), "closed");
}

// A deferred constraint is checked at the commit, which a rehearsal never
// reaches: the rehearsal makes the check before it rolls back and ends as the
// real run does, with status 4 and nothing changed. The commit reports
// ORA-02091 with the constraint's error after it; the check reports the
// constraint's error itself.
TEST_F(OracleGuardTest, DeferredConstraintFailsTheRehearsalAsTheCommit) {
  backend().Exec(
      "CREATE TABLE TERM_LINK (ID INTEGER PRIMARY KEY, TERM_ID INTEGER"
      " REFERENCES TERM (ID) DEFERRABLE INITIALLY DEFERRED)");
  WriteSection("INSERT INTO TERM_LINK VALUES (1, 99)");
  const ProcessResult real = Run({"S", "QV.INI", "x", "/D"});
  EXPECT_EQ(real.exit_status, 4);
  EXPECT_TRUE(real.out.ends_with(
      "\n SQL-Fehler : 0\n"
      "dbCommit_Status: -2091\n"
      " Datenbankmeldung: ORA-02091: transaction rolled back ORA-02291: integrity constraint "
      "violated - parent key not found\n"))
      << real.out;

  const ProcessResult rehearsal = Run({"S", "QV.INI", "x", "/D"}, DryRun());
  EXPECT_EQ(rehearsal.exit_status, 4);
  EXPECT_TRUE(rehearsal.out.ends_with(
      " Verarbeitete Zeilen: 1\n"
      "\n SQL-Fehler : 0\n"
      "dbCommit_Status: -2291\n"
      " Datenbankmeldung: ORA-02291: integrity constraint violated - parent key not found\n"
      "Probelauf: zurueckgerollt, nichts festgeschrieben\n"))
      << rehearsal.out;
  oracle().ExpectInLastRun({"SET CONSTRAINTS ALL IMMEDIATE", "ORA-02291", "OCITransRollback svc",
                            "-> OCI_SUCCESS", "OCISessionEnd"});
  EXPECT_EQ(oracle().LastRunText().find("OCITransCommit"), std::string::npos);
  EXPECT_EQ(backend().Query("SELECT COUNT(*) FROM TERM_LINK"), "0");
}

// A PL/SQL block may commit inside: in a rehearsal it is shown, not run.
TEST_F(OracleGuardTest, RehearsalShowsAPlsqlBlockWithoutRunningIt) {
  const std::string before = backend().Rows();
  WriteSection("BEGIN UPDATE TERM SET STATE = 'x'; COMMIT; END;");
  const ProcessResult block = Run({"S", "QV.INI", "x"}, DryRun());
  EXPECT_EQ(block.exit_status, 3);
  EXPECT_TRUE(block.out.ends_with("diese Anweisung wird nicht ausgefuehrt\n")) << block.out;
  EXPECT_EQ(oracle().JournalText().find("BEGIN UPDATE"), std::string::npos)
      << oracle().JournalText();
  EXPECT_EQ(backend().Rows(), before);
}

}  // namespace
}  // namespace kolvadex::testing
