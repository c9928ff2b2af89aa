// End to end on SQLite: the conformance suite on a real database file, and
// what only SQLite does. The rules of the command line, the credential file
// and the statement file are the same for every backend; they are tested
// here once, on the backend that needs no server.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "credentials/cipher.h"
#include "run/command_line.h"
#include "support/conformance.h"
#include "support/sqlite_backend.h"

namespace kolvadex::testing {
namespace {

INSTANTIATE_TEST_SUITE_P(Conformance, BackendTest, ::testing::Values(Kind<SqliteBackend>("Sqlite")),
                         KindName);

class SqliteRunTest : public ::testing::Test, protected Workbench {
 protected:
  SqliteRunTest() : Workbench(std::make_unique<SqliteBackend>()) {
    WriteStatements(std::string(kCommonStatements) +
                    "[RENAME]\n"
                    "SQL001=UPDATE TERM SET NAME = '$parm02'\n"
                    "SQL002=WHERE ID = $parm01\n"
                    "[QUESTION]\n"
                    "SQL001=UPDATE TERM SET STATE = ? WHERE ID = :id\n");
  }

  using Workbench::Run;

  [[nodiscard]] const std::string& db() const {
    return static_cast<const SqliteBackend&>(backend()).database();
  }
};

TEST_F(SqliteRunTest, TooFewArgumentsPrintHeaderAndUsage) {
  std::ostringstream expected;
  PrintHeader(expected);
  expected << "Falsche Anzahl Parameter\n\n";
  PrintUsage(expected);
  const ProcessResult result = Run({"CLOSE", "QV.INI"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, expected.str());
  EXPECT_EQ(result.err,
            "kolvadex: Falsche Anzahl Parameter: 2 angegeben, mindestens Sektion, Zugangsdatei und "
            "ein Parameter erwartet\n");
}

// A run that ends early says why in one line on standard error, with the
// trace switch as without it; standard output stays as it was. A run that
// completes is silent on both streams.
TEST_F(SqliteRunTest, EveryEarlyEndSaysWhyOnStandardError) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* out;  // without the trace switch
    const char* err;
  };
  const Case cases[] = {
      {"missing section",
       {"NOSUCH", "QV.INI", "1"},
       3,
       "",
       "kolvadex: Sektion 'NOSUCH' gibt es in KOLVADEX.SQLITE.INI nicht (oder sie ist leer); "
       "Anweisung wird nicht ausgefuehrt\n"},
      {"section without SQL001",
       {"NOSQL", "QV.INI", "1"},
       3,
       "",
       "kolvadex: Sektion 'NOSQL' in KOLVADEX.SQLITE.INI hat kein SQL001 (oder es ist leer); "
       "Anweisung wird nicht ausgefuehrt\n"},
      {"failed statement",
       {"BROKEN", "QV.INI", "1"},
       4,
       "\n SQL-Fehler : -1\n",
       "kolvadex: Anweisung fehlgeschlagen, SQL-Fehler -1: no such table: NO_SUCH_TABLE\n"},
      {"completed", {"CLOSE", "QV.INI", "alpha"}, 58, "", ""},
  };
  WriteStatements(std::string(kCommonStatements) + "[NOSQL]\nSQL002=UPDATE TERM SET STATE = 'x'\n");
  for (const Case& c : cases) {
    for (const bool traced : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (traced ? " /D" : ""));
      std::vector<std::string> args = c.args;
      if (traced) args.emplace_back("/D");
      const ProcessResult result = Run(args);
      EXPECT_EQ(result.exit_status, c.status) << result.out;
      EXPECT_EQ(result.err, c.err);
      if (traced) {
        EXPECT_TRUE(result.out.starts_with(" Parm = '")) << result.out;
        EXPECT_NE(result.out.find(c.out), std::string::npos) << result.out;
      } else {
        EXPECT_EQ(result.out, c.out);
      }
    }
  }
  // No statement file, and no database file.
  std::filesystem::remove(dir().File("KOLVADEX.SQLITE.INI"));
  const ProcessResult no_file = Run({"CLOSE", "QV.INI", "1"});
  EXPECT_EQ(no_file.exit_status, 3);
  EXPECT_EQ(no_file.out, "");
  EXPECT_EQ(no_file.err,
            "kolvadex: Anweisungsdatei KOLVADEX.SQLITE.INI gibt es nicht; Anweisung wird nicht "
            "ausgefuehrt\n");
  WriteCredentials({dir().File("missing.db"), "", "", "SQLITE"});
  const ProcessResult no_database = Run({"CLOSE", "QV.INI", "1", "/D"});
  EXPECT_EQ(no_database.exit_status, 0);
  EXPECT_NE(no_database.out.find("dbConnect_Status: -14\n"), std::string::npos) << no_database.out;
  EXPECT_EQ(no_database.err,
            "kolvadex: Verbindung fehlgeschlagen, dbConnect_Status -14: unable to open database "
            "file\n");
}

TEST_F(SqliteRunTest, EmptyPasswordIsShownEmpty) {
  WriteCredentials({db(), "", "", "sqlite"});
  const ProcessResult result = Run({"CLOSE", "QV.INI", "/d", "beta"});
  EXPECT_EQ(result.exit_status, 58);
  EXPECT_NE(result.out.find("  Benutzer = ''\n  Passwort = ''\n"), std::string::npos);
  EXPECT_EQ(State(2), "closed");
}

TEST_F(SqliteRunTest, ZeroByteInTheStatementChangesNothing) {
  // SQLite would read the statement only up to the zero byte, without its
  // WHERE clause.
  using namespace std::string_literals;
  WriteStatements(
      "[CLOSE]\nSQL001=UPDATE TERM SET STATE = 'closed' \0\nSQL002=WHERE NAME = '$parm01'\n"s);
  const ProcessResult result = Run({"CLOSE", "QV.INI", "alpha"});
  EXPECT_EQ(result.exit_status, 3);
  EXPECT_EQ(result.out,
            "Anweisung der Sektion 'CLOSE' in KOLVADEX.SQLITE.INI enthaelt ein Nullbyte und wird "
            "nicht ausgefuehrt\n");
  EXPECT_EQ(backend().Rows(), "1/alpha/open 2/beta/open 3/gamma/open");
}

TEST_F(SqliteRunTest, BindParameterInTheStatementIsRefused) {
  // SQLite reads ?, :name and the like as parameters of its own and would set
  // them to NULL; nothing is ever bound, so such a text is refused.
  const ProcessResult result = Run({"QUESTION", "QV.INI", "x", "/D"});
  EXPECT_EQ(result.exit_status, 4);
  EXPECT_TRUE(
      result.out.ends_with("\n SQL-Fehler : -1\n Datenbankmeldung: der Text enthaelt den "
                           "Parameter ?, fuer den es keinen Wert gibt\n"))
      << result.out;
  EXPECT_EQ(backend().Rows(), "1/alpha/open 2/beta/open 3/gamma/open");
}

TEST_F(SqliteRunTest, ParametersAreSqlText) {
  const ProcessResult result = Run({"RENAME", "QV.INI", "2", "it's"});
  // The parameter is SQL text: its quote ends the literal, and the statement fails.
  EXPECT_EQ(result.exit_status, 4);
  EXPECT_EQ(Run({"RENAME", "QV.INI", "2", "delta"}).exit_status, 58);
  EXPECT_EQ(backend().Query("SELECT NAME || '/' || STATE FROM TERM WHERE ID = 2"), "delta/open");
}

TEST_F(SqliteRunTest, MissingDatabaseFileFailsTheConnect) {
  WriteCredentials({dir().File("missing.db"), "scott", "tiger", "SQLITE"});
  const ProcessResult result = Run({"CLOSE", "QV.INI", "alpha"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, "dbConnect_Status: -14\n");
  EXPECT_FALSE(std::ifstream(dir().File("missing.db")).good());
}

TEST_F(SqliteRunTest, MissingCredentialFileLeavesEverythingEmpty) {
  const ProcessResult result = Run({"CLOSE", "NOSUCH.INI", "alpha", "/D"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_NE(result.out.find("  DbSys    = ''\n  DbName   = ''\n"), std::string::npos);
  EXPECT_NE(result.out.find("dbConnect_Status: "), std::string::npos);
}

// A value that cannot be deciphered ends the run before any client is loaded
// (a database system that is no cipher text would load the Oracle client for
// a SQLite job), whichever key it is.
TEST_F(SqliteRunTest, ValueThatIsNotCipherTextEndsTheRunBeforeTheConnect) {
  for (const char* key : {"LOGIN", "DB_SYSTEM"}) {
    SCOPED_TRACE(key);
    std::string text = CredentialFileText({db(), "scott", "tiger", "SQLITE"});
    const std::string field = std::string(";") + key + ";";
    text.replace(text.find(field) + field.size(), 3, "XYZ");
    dir().Write("QV.INI", text);
    for (const bool traced : {false, true}) {
      std::vector<std::string> args{"CLOSE", "QV.INI", "alpha"};
      if (traced) args.emplace_back("/D");
      const ProcessResult result = Run(args);
      // Traced, the parameter's line comes first.
      EXPECT_EQ(result.out, std::string(traced ? " Parm = 'alpha'\n" : "") + "Wert zu " + key +
                                " in QV.INI ist kein gueltiger Hex-Text (ganze Gruppen zu 16 "
                                "Ziffern)\n");
      EXPECT_EQ(result.exit_status, 0);
    }
  }
  EXPECT_EQ(backend().Rows(), "1/alpha/open 2/beta/open 3/gamma/open");
}

TEST_F(SqliteRunTest, PasswordIsMaskedUnderEveryLabel) {
  // A first record with number 0 answers all four keys with the password.
  dir().Write("QV.INI", "H;KOLVADEX;x\n0;PASS;" + credentials::EncryptValue("tiger") + "\n" +
                            CredentialFileText({db(), "scott", "tiger", "SQLITE"}));
  const ProcessResult result = Run({"CLOSE", "QV.INI", "alpha", "/D"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_NE(result.out.find("  DbSys    = '********'\n"
                            "  DbName   = '********'\n"
                            "  Benutzer = '********'\n"
                            "  Passwort = '********'\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(result.out.find("tiger"), std::string::npos) << result.out;
  EXPECT_EQ(State(1), "open");
}

// Foreign keys that the schema declares hold as on every other database: a
// statement that breaks one fails, and a deferred one fails the commit, in
// the real run and in its rehearsal alike.
TEST_F(SqliteRunTest, ForeignKeysAreEnforced) {
  backend().Exec(
      "CREATE TABLE P (ID INTEGER PRIMARY KEY);"
      "CREATE TABLE C (ID INTEGER PRIMARY KEY, P_ID INTEGER REFERENCES P (ID));"
      "CREATE TABLE D (ID INTEGER PRIMARY KEY,"
      "                P_ID INTEGER REFERENCES P (ID) DEFERRABLE INITIALLY DEFERRED);"
      "INSERT INTO P VALUES (1), (2), (3); INSERT INTO C VALUES (1, 1); INSERT INTO D VALUES (1, "
      "2)");
  WriteStatements("[DELETE]\nSQL001=DELETE FROM P WHERE ID = $parm01\n");
  const ProcessResult immediate = Run({"DELETE", "QV.INI", "1"});
  EXPECT_EQ(immediate.exit_status, 4);
  EXPECT_EQ(immediate.out, "\n SQL-Fehler : -787\n");
  const ProcessResult deferred = Run({"DELETE", "QV.INI", "2"});
  EXPECT_EQ(deferred.exit_status, 4);
  EXPECT_EQ(deferred.out, "dbCommit_Status: -787\n");
  const ProcessResult rehearsal = Run({"DELETE", "QV.INI", "2", "/D"}, DryRun());
  EXPECT_EQ(rehearsal.exit_status, 4);
  EXPECT_TRUE(
      rehearsal.out.ends_with("\n SQL-Fehler : 0\n"
                              "dbCommit_Status: -787\n"
                              " Datenbankmeldung: FOREIGN KEY constraint failed\n"
                              "Probelauf: zurueckgerollt, nichts festgeschrieben\n"))
      << rehearsal.out;
  EXPECT_EQ(backend().Query("SELECT group_concat(ID) FROM P"), "1,2,3");
  // Rows that broke a key before the run do not fail a rehearsal whose
  // statement breaks none, as they would not fail its commit.
  backend().Exec("PRAGMA foreign_keys = OFF; DELETE FROM P WHERE ID = 2");
  EXPECT_EQ(Run({"DELETE", "QV.INI", "3"}, DryRun()).exit_status, 58);
  EXPECT_EQ(Run({"DELETE", "QV.INI", "3"}).exit_status, 58);
  EXPECT_EQ(backend().Query("SELECT group_concat(ID) FROM P"), "1");
}

// A value deciphered from a hand-made file cannot forge a line of the trace.
TEST_F(SqliteRunTest, ControlCharactersOfValuesAreEscaped) {
  WriteCredentials({db() + "\n SQL-Fehler : 0\x1B[2K", "scott", "tiger", "SQLITE"});
  const ProcessResult result = Run({"CLOSE", "QV.INI", "alpha", "/D"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_NE(result.out.find("  DbName   = '" + db() + "\\x0A SQL-Fehler : 0\\x1B[2K'\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(result.out.find("\n SQL-Fehler"), std::string::npos) << result.out;
}

// Which of several statement files that differ only in case would run
// depended on the order of the folder: none does.
TEST_F(SqliteRunTest, StatementFilesDifferingOnlyInCaseAreRefused) {
  const std::string statements = Sql("[CLOSE]\nSQL001=UPDATE TERM SET STATE = 'closed'\n");
  std::filesystem::remove(dir().File(StatementFileName()));
  dir().Write("kolvadex.sqlite.ini", statements);
  dir().Write("KOLVADEX.sqlite.ini", statements);
  const ProcessResult result = Run({"CLOSE", "QV.INI", "/D"});
  EXPECT_EQ(result.exit_status, 3);
  EXPECT_TRUE(result.out.ends_with(
      "\nStr GetIniValues\nAnweisungsdatei KOLVADEX.SQLITE.INI gibt es nur in 2 anderen "
      "Schreibweisen (KOLVADEX.sqlite.ini, kolvadex.sqlite.ini); Anweisung wird nicht "
      "ausgefuehrt\n"))
      << result.out;
  EXPECT_EQ(backend().Rows(), "1/alpha/open 2/beta/open 3/gamma/open");
  // One of them alone is found whatever its case.
  std::filesystem::remove(dir().File("KOLVADEX.sqlite.ini"));
  EXPECT_EQ(Run({"CLOSE", "QV.INI", "x"}).exit_status, 58);
  EXPECT_EQ(backend().Rows(), "1/alpha/closed 2/beta/closed 3/gamma/closed");
}

}  // namespace
}  // namespace kolvadex::testing
