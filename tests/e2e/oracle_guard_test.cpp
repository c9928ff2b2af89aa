// End to end on Oracle through the stand-in client: the guards of a statement
// (ROWS, TIMEOUT), the rehearsal (KOLVADEX_DRY_RUN) and the signals that end a
// run. The stand-in's journal shows which OCI calls cancelled the statement.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/sqlite_fixture.h"
#include "support/temp_dir.h"

namespace kolvadex::testing {
namespace {

constexpr const char* kService = "dbhost:1521/QVPDB";

class OracleGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = dir_.File("server.db");
    ExecSql(server_,
            "CREATE TABLE TERM (ID INTEGER PRIMARY KEY, NAME TEXT NOT NULL, STATE TEXT);"
            "INSERT INTO TERM VALUES (1, 'alpha', 'open'), (2, 'beta', 'open'),"
            " (3, 'gamma', 'open');");
    Configure("");
    dir_.Write("QV.INI", CredentialFileText({kService, "batch", "secret", "ORACLE"}));
  }

  // The stand-in's configuration, with `extra` lines.
  void Configure(const std::string& extra) {
    dir_.Write("standin.conf",
               std::string("service=") + kService +
                   "\nuser=batch\npassword=secret\nschema=RARAZOVE\ndatabase=" + server_ +
                   "\njournal=" + dir_.File("journal.txt") + "\n" + extra);
  }

  void WriteSection(const std::string& statement, const std::string& keys) {
    dir_.Write("KOLVADEX.ORACLE.INI", "[S]\nSQL001=" + statement + "\n" + keys);
  }

  ProcessResult Run(std::vector<std::string> args, ProcessOptions options = {}) {
    args.insert(args.begin(), KOLVADEX_BINARY);
    options.working_dir = dir_.path();
    options.env.insert(options.env.end(),
                       {std::string("LD_LIBRARY_PATH=") + KOLVADEX_OCI_STANDIN_DIR,
                        "KOLVADEX_OCI_STANDIN=" + dir_.File("standin.conf")});
    return RunProcess(args, options);
  }

  [[nodiscard]] std::string Journal() const {
    std::ifstream in(dir_.File("journal.txt"));
    std::string text;
    for (std::string line; std::getline(in, line);) text += line + "\n";
    return text;
  }

  std::string Rows() {
    return QueryValue(server_,
                      "SELECT group_concat(ID || '/' || NAME || '/' || STATE, ' ') FROM TERM");
  }

  TempDir dir_;
  std::string server_;
};

TEST_F(OracleGuardTest, RowCountComesFromTheClient) {
  const std::string before = Rows();
  WriteSection("UPDATE TERM SET STATE = 'x' WHERE NAME LIKE '$parm01'", "ROWS=1\n");
  const ProcessResult result = Run({"S", "QV.INI", "%a%"});
  EXPECT_EQ(result.exit_status, 4);
  EXPECT_EQ(result.out, "3 Zeilen verarbeitet, erwartet ROWS=1: Aenderung zurueckgerollt\n");
  EXPECT_EQ(Rows(), before);
  const std::string journal = Journal();
  EXPECT_NE(journal.find("ROW_COUNT -> OCI_SUCCESS 3\n"), std::string::npos) << journal;
  EXPECT_NE(journal.find("OCITransRollback"), std::string::npos) << journal;
  EXPECT_EQ(journal.find("OCITransCommit"), std::string::npos) << journal;

  EXPECT_EQ(Run({"S", "QV.INI", "beta"}).exit_status, 58);
  EXPECT_EQ(Rows(), "1/alpha/open 2/beta/x 3/gamma/open");
}

TEST_F(OracleGuardTest, RowsOnAPlsqlBlockIsRefusedBeforeExecution) {
  WriteSection("BEGIN UPDATE TERM SET STATE = 'x'; END;", "ROWS=1\n");
  const ProcessResult result = Run({"S", "QV.INI", "x"});
  EXPECT_EQ(result.exit_status, 3);
  EXPECT_EQ(result.out,
            "ROWS in Sektion 'S' gilt nur fuer UPDATE, DELETE, INSERT und MERGE; Anweisung wird "
            "nicht ausgefuehrt\n");
  EXPECT_EQ(Journal().find("BEGIN UPDATE"), std::string::npos) << Journal();
}

// A client from 18c on ends the call itself (OCI_ATTR_CALL_TIMEOUT); an older
// one gets a break (OCIBreak) from the watchdog, then OCIReset. Either way the
// transaction is rolled back.
TEST_F(OracleGuardTest, TimeLimitEndsTheCallWithTheClientsMeans) {
  struct Case {
    const char* config;
    int status;
    std::vector<std::string> calls;  // in this order
    const char* absent;
  };
  const Case cases[] = {
      {"client_version=19\n",
       -3156,
       {"OCIAttrSet svc", "CALL_TIMEOUT=1000 -> OCI_SUCCESS", "busy stmt", "OCIStmtExecute",
        "CALL_TIMEOUT=0 -> OCI_SUCCESS", "OCITransRollback"},
       "OCIBreak"},
      {"client_version=12\n",
       -1013,
       {"busy stmt", "OCIBreak svc", "OCIStmtExecute", "OCIReset svc", "OCITransRollback"},
       "CALL_TIMEOUT"},
      // A client that refuses the attribute after all gets the watchdog.
      {"client_version=19\ncall_timeout=refused\n",
       -1013,
       {"OCIAttrSet svc", "OCI_ERROR ORA-24315", "busy stmt", "OCIBreak svc", "OCIReset svc",
        "OCITransRollback"},
       "CALL_TIMEOUT=1000 -> OCI_SUCCESS"},
  };
  const std::string before = Rows();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    Configure(std::string("execute_sleep_ms=20000\n") + c.config);
    std::remove(dir_.File("journal.txt").c_str());
    WriteSection("UPDATE TERM SET STATE = 'closed'", "TIMEOUT=1\n");
    ProcessOptions options;
    options.kill_after_ms = 30000;
    const ProcessResult result = Run({"S", "QV.INI", "x"}, options);
    EXPECT_EQ(result.exit_status, 4);
    EXPECT_EQ(result.out, "\n SQL-Fehler : " + std::to_string(c.status) +
                              "\nZeitlimit von 1 s (TIMEOUT) ueberschritten: Anweisung auf dem "
                              "Server abgebrochen, Aenderung zurueckgerollt\n");
    const std::string journal = Journal();
    std::size_t at = 0;
    for (const std::string& call : c.calls) {
      at = journal.find(call, at);
      ASSERT_NE(at, std::string::npos) << call << "\n" << journal;
    }
    EXPECT_EQ(journal.find(c.absent), std::string::npos) << journal;
    EXPECT_EQ(journal.find("ORA-03111"), std::string::npos)
        << journal;  // reset before the rollback
    EXPECT_EQ(journal.find("OCITransCommit"), std::string::npos) << journal;
    EXPECT_EQ(Rows(), before);
  }
}

TEST_F(OracleGuardTest, TerminationSignalBreaksTheCall) {
  Configure("execute_sleep_ms=20000\n");
  WriteSection("UPDATE TERM SET STATE = 'closed'", "");
  const std::string before = Rows();
  ProcessOptions options;
  options.kill_after_ms = 30000;
  std::thread signaller;
  options.started = [&](int pid) {
    signaller = std::thread([this, pid] {
      for (int i = 0; i < 400 && Journal().find("busy stmt") == std::string::npos; ++i) {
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
  const std::string journal = Journal();
  const std::size_t broken = journal.find("OCIBreak");
  const std::size_t reset = journal.find("OCIReset");
  const std::size_t rolled_back = journal.find("OCITransRollback");
  EXPECT_NE(broken, std::string::npos) << journal;
  EXPECT_LT(broken, reset) << journal;
  EXPECT_LT(reset, rolled_back) << journal;
  EXPECT_EQ(journal.find("committed"), std::string::npos) << journal;
  EXPECT_EQ(journal.find("ORA-03111"), std::string::npos) << journal;
  EXPECT_EQ(Rows(), before);
}

TEST_F(OracleGuardTest, RehearsalRollsBackAndEndsTheSessionWithoutCommit) {
  const std::string before = Rows();
  WriteSection("UPDATE TERM SET STATE = 'closed' WHERE NAME = '$parm01'", "");
  ProcessOptions options;
  options.env = {"KOLVADEX_DRY_RUN=1"};
  const ProcessResult result = Run({"S", "QV.INI", "alpha"}, options);
  EXPECT_EQ(result.exit_status, 58);
  EXPECT_EQ(result.out,
            "\n Probelauf - Anweisung wie gesendet:\n"
            " UPDATE TERM SET STATE = 'closed' WHERE NAME = 'alpha' \n"
            " Verarbeitete Zeilen: 1\n"
            "Probelauf: zurueckgerollt, nichts festgeschrieben\n");
  EXPECT_EQ(Rows(), before);
  const std::string journal = Journal();
  EXPECT_NE(journal.find("OCITransRollback"), std::string::npos) << journal;
  EXPECT_EQ(journal.find("OCITransCommit"), std::string::npos) << journal;
  EXPECT_EQ(journal.find("committed"), std::string::npos) << journal;

  // A PL/SQL block may commit inside: it is shown, not run.
  WriteSection("BEGIN UPDATE TERM SET STATE = 'x'; COMMIT; END;", "");
  const ProcessResult block = Run({"S", "QV.INI", "x"}, options);
  EXPECT_EQ(block.exit_status, 3);
  EXPECT_TRUE(block.out.ends_with("diese Anweisung wird nicht ausgefuehrt\n")) << block.out;
  EXPECT_EQ(Journal().find("BEGIN UPDATE"), std::string::npos) << Journal();
  EXPECT_EQ(Rows(), before);
}

}  // namespace
}  // namespace kolvadex::testing
