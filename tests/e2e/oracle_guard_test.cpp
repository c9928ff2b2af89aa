// End to end on Oracle through the stand-in client: what only the Oracle
// backend does with the guards of a statement and the rehearsal. The journal
// shows which OCI calls cancelled the statement. The guards every backend
// keeps are in conformance_guard_test.cpp.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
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

// A client from 18c on ends the call itself (OCI_ATTR_CALL_TIMEOUT, in the
// conformance suite); an older one gets a break (OCIBreak) from the watchdog,
// then OCIReset, and so does a client that refuses the attribute after all.
// Either way the transaction is rolled back.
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
       {"busy stmt", "OCIBreak svc", "OCIStmtExecute", "OCIReset svc", "OCITransRollback"},
       "CALL_TIMEOUT"},
      {"client_version=19\ncall_timeout=refused\n",
       -1013,
       {"OCIAttrSet svc", "OCI_ERROR ORA-24315", "busy stmt", "OCIBreak svc", "OCIReset svc",
        "OCITransRollback"},
       "CALL_TIMEOUT=1000 -> OCI_SUCCESS"},
  };
  const std::string before = backend().Rows();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    StandinConfig config;
    config.extra = std::string("execute_sleep_ms=20000\n") + c.config;
    oracle().Configure(config);
    std::remove(oracle().JournalFile().c_str());
    WriteSection("UPDATE TERM SET STATE = 'closed'", "TIMEOUT=1\n");
    ProcessOptions options;
    options.kill_after_ms = 30000;
    const ProcessResult result = Run({"S", "QV.INI", "x"}, options);
    EXPECT_EQ(result.exit_status, 4);
    EXPECT_EQ(result.out, "\n SQL-Fehler : " + std::to_string(c.status) +
                              "\nZeitlimit von 1 s (TIMEOUT) ueberschritten: Anweisung auf dem "
                              "Server abgebrochen, Aenderung zurueckgerollt\n");
    const std::string journal = oracle().JournalText();
    std::size_t at = 0;
    for (const std::string& call : c.calls) {
      at = journal.find(call, at);
      ASSERT_NE(at, std::string::npos) << call << "\n" << journal;
    }
    EXPECT_EQ(journal.find(c.absent), std::string::npos) << journal;
    EXPECT_EQ(journal.find("ORA-03111"), std::string::npos)
        << journal;  // reset before the rollback
    EXPECT_EQ(journal.find("OCITransCommit"), std::string::npos) << journal;
    EXPECT_EQ(backend().Rows(), before);
  }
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
