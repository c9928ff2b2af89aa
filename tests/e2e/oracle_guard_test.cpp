// End to end on Oracle through the stand-in client: the guards of a statement
// (ROWS, TIMEOUT), the rehearsal (KOLVADEX_DRY_RUN) and the signals that end a
// run. The stand-in's journal shows which OCI calls cancelled the statement.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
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
