// The Oracle session on its own, against the stand-in client library, for what
// a run of the tool never does or cannot see: dropping a session with
// uncommitted work, calling it before it is connected, connecting twice, the
// client library after the session. The stand-in is found below $ORACLE_HOME,
// which the session reads when it connects.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "db/session.h"
#include "db/status.h"
#include "support/sqlite_fixture.h"
#include "support/temp_dir.h"

namespace kolvadex::testing {
namespace {

class OracleSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = dir_.File("server.db");
    ExecSql(server_,
            "CREATE TABLE T (ID INTEGER PRIMARY KEY, A INTEGER NOT NULL);"
            "INSERT INTO T VALUES (1, 0);");
    dir_.Write("standin.conf",
               "service=QV\nuser=batch\npassword=secret\nschema=RARAZOVE\n"
               "database=" +
                   server_ + "\njournal=" + dir_.File("journal.txt") + "\n");
    std::filesystem::create_directory(dir_.File("lib"));
    std::filesystem::create_symlink(std::string(KOLVADEX_OCI_STANDIN_DIR) + "/libclntsh.so",
                                    dir_.File("lib/libclntsh.so"));
    setenv("ORACLE_HOME", dir_.path().c_str(), 1);
    setenv("KOLVADEX_OCI_STANDIN", dir_.File("standin.conf").c_str(), 1);
  }

  void TearDown() override {
    unsetenv("ORACLE_HOME");
    unsetenv("KOLVADEX_OCI_STANDIN");
  }

  [[nodiscard]] std::string Journal() const {
    std::ifstream in(dir_.File("journal.txt"));
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::string A() { return QueryValue(server_, "SELECT A FROM T WHERE ID = 1"); }

  static constexpr db::ConnectParams kParams{"batch", "secret", "QV"};

  // Connects and switches to the application schema, as a run does.
  static db::Status ConnectToSchema(db::Session& session) {
    db::Status status = session.Connect(kParams);
    return status.failed() ? status : session.SwitchSchema("RARAZOVE");
  }

  TempDir dir_;
  std::string server_;
};

TEST_F(OracleSessionTest, UncommittedWorkIsRolledBackWhenTheSessionGoesAway) {
  {
    const std::unique_ptr<db::Session> session = db::OpenSession("ORACLE");
    const db::Status connected = ConnectToSchema(*session);
    ASSERT_EQ(connected.code(), 0) << connected.message();
    const db::Status executed = session->Execute("UPDATE T SET A = 1");
    ASSERT_EQ(executed.code(), 0) << executed.message();
  }
  // Ending an Oracle session commits; the session must roll back first.
  EXPECT_EQ(A(), "0");
  const std::string journal = Journal();
  const std::size_t rollback = journal.find("OCITransRollback");
  ASSERT_NE(rollback, std::string::npos) << journal;
  EXPECT_LT(rollback, journal.find("OCISessionEnd"));
  EXPECT_EQ(journal.find("committed"), std::string::npos) << journal;
  EXPECT_NE(journal.find("OCIHandleFree env1 ENV -> OCI_SUCCESS left=none"), std::string::npos);
}

TEST_F(OracleSessionTest, CommittedWorkStaysAndNothingIsRolledBack) {
  {
    const std::unique_ptr<db::Session> session = db::OpenSession("oracle");
    const db::Status connected = ConnectToSchema(*session);
    ASSERT_EQ(connected.code(), 0) << connected.message();
    ASSERT_EQ(session->Execute("UPDATE T SET A = 2").code(), 0);
    ASSERT_EQ(session->Commit().code(), 0);
  }
  EXPECT_EQ(A(), "2");
  EXPECT_EQ(Journal().find("OCITransRollback"), std::string::npos) << Journal();
}

TEST_F(OracleSessionTest, CallsBeforeConnectingAreRefused) {
  const std::unique_ptr<db::Session> session = db::OpenSession("ORACLE");
  const db::Status executed = session->Execute("UPDATE T SET A = 3");
  EXPECT_EQ(executed.code(), db::kStatusOracleNotConnected);
  EXPECT_EQ(executed.message(), "keine Verbindung zur Oracle-Datenbank");
  EXPECT_EQ(session->SwitchSchema("RARAZOVE").code(), db::kStatusOracleNotConnected);
  const db::Command lookup{"SELECT 1 FROM DUAL", {}, 1};
  std::vector<db::Answer> answers;
  EXPECT_EQ(session->RunCommands({&lookup, 1}, answers).code(), db::kStatusOracleNotConnected);
  EXPECT_TRUE(answers.empty());
  EXPECT_EQ(session->Commit().code(), db::kStatusOracleNotConnected);
  EXPECT_EQ(session->Rollback().code(), 0);
  // A failed connect leaves the session unconnected too.
  EXPECT_EQ(session->Connect({"batch", "wrong", "QV"}).code(), -1017);
  EXPECT_EQ(session->Execute("UPDATE T SET A = 3").code(), db::kStatusOracleNotConnected);
  EXPECT_EQ(A(), "0");
}

TEST_F(OracleSessionTest, ConnectingAgainReleasesTheFirstSession) {
  const std::unique_ptr<db::Session> session = db::OpenSession("ORACLE");
  ASSERT_EQ(session->Connect(kParams).code(), 0);
  ASSERT_EQ(session->Execute("UPDATE T SET A = 4").code(), 0);
  ASSERT_EQ(session->Connect(kParams).code(), 0);
  // The first session's work was rolled back and its handles freed.
  EXPECT_EQ(A(), "0");
  const std::string journal = Journal();
  const std::size_t first_freed = journal.find("OCIHandleFree env1 ENV -> OCI_SUCCESS left=none",
                                               journal.find("OCIServerDetach"));
  ASSERT_NE(first_freed, std::string::npos) << journal;
  EXPECT_NE(journal.find("OCISessionBegin", first_freed), std::string::npos) << journal;
}

TEST_F(OracleSessionTest, MessagesAreOneLine) {
  const std::unique_ptr<db::Session> session = db::OpenSession("ORACLE");
  ASSERT_EQ(ConnectToSchema(*session).code(), 0);
  const db::Status invalid_identifier = session->Execute("UPDATE T SET NOPE = 1");
  EXPECT_EQ(invalid_identifier.code(), -904);
  EXPECT_EQ(invalid_identifier.message(), "ORA-00904: \"NOPE\": invalid identifier");
  EXPECT_EQ(session->Execute("UPDATE T SET A = 5 WHERE ID = 2").code(), db::kStatusNoRowsProcessed);
  EXPECT_EQ(session->Execute("DELETE FROM T WHERE ID = 1").code(), 0);
  const db::Status invalid_statement = session->Execute("FROBNICATE T");
  EXPECT_EQ(invalid_statement.code(), -900);
  EXPECT_EQ(invalid_statement.message(), "ORA-00900: invalid SQL statement");
}

// The client library stays loaded when the session goes away (a client with
// threads of its own must not be unloaded under them).
TEST_F(OracleSessionTest, ClientLibraryStaysLoadedAfterTheSession) {
  {
    const std::unique_ptr<db::Session> session = db::OpenSession("ORACLE");
    ASSERT_EQ(ConnectToSchema(*session).code(), 0);
  }
  void* library = dlopen(dir_.File("lib/libclntsh.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(library, nullptr);
  if (library != nullptr) dlclose(library);
}

}  // namespace
}  // namespace kolvadex::testing
