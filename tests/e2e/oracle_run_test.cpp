// End to end on Oracle through the stand-in client (support/oracle_backend.h):
// the conformance suite, and what only the Oracle backend does: the order of
// the client calls, the handles, logon and its refusals, PL/SQL, a commit whose
// answer is lost, the client's character set, and finding and loading the
// client library.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/conformance.h"
#include "support/oracle_backend.h"

namespace kolvadex::testing {
namespace {

INSTANTIATE_TEST_SUITE_P(Conformance, BackendTest, ::testing::Values(Kind<OracleBackend>("Oracle")),
                         KindName);

constexpr const char* kService = kOracleService;
constexpr const char* kUser = kOracleUser;
constexpr const char* kPassword = kOraclePassword;

constexpr const char* kNoLibraryPrefix =
    "Oracle-Client-Bibliothek nicht geladen; versucht: libclntsh.so, libclntsh.so.23.1, "
    "libclntsh.so.21.1, libclntsh.so.19.1, libclntsh.so.18.1, libclntsh.so.12.1, "
    "libclntsh.so.11.1 im Suchpfad";

class OracleRunTest : public ::testing::Test, protected Workbench {
 protected:
  OracleRunTest() : Workbench(std::make_unique<OracleBackend>()) {
    WriteStatements(std::string(kCommonStatements) +
                    "[BIND]\n"
                    "SQL001=UPDATE TERM SET STATE = :state WHERE ID = 1\n"
                    "[BLOCK]\n"
                    "SQL001=DECLARE v VARCHAR2(10);\n"
                    "SQL002=BEGIN UPDATE TERM SET STATE = 'blocked' WHERE ID = 1;\n"
                    "SQL003=SELECT STATE INTO v FROM TERM WHERE NAME = '$parm01'; END;\n"
                    "[CALL]\n"
                    "SQL001=CALL CLOSE_CHECKED('$parm01')\n");
  }

  [[nodiscard]] OracleBackend& oracle() const { return static_cast<OracleBackend&>(backend()); }

  void Configure(const StandinConfig& config) const { oracle().Configure(config); }
  void ForgetJournal() const { std::filesystem::remove(oracle().JournalFile()); }
  [[nodiscard]] int Position(const std::string& call, const std::string& detail = "") const {
    return oracle().Position(call, detail);
  }
  [[nodiscard]] std::string JournalText() const { return oracle().JournalText(); }
  void ExpectEveryHandleReleased() const { oracle().ExpectEveryHandleReleased(); }
  void ExpectPasswordNowhere(const ProcessResult& result) const {
    oracle().ExpectPasswordNowhere(result);
  }

  // Runs kolvadex with the library search path and ORACLE_HOME given.
  ProcessResult RunWith(std::vector<std::string> args, const std::string& library_path,
                        const std::string& oracle_home) const {
    ProcessOptions options;
    options.env = {"LD_LIBRARY_PATH=" + library_path, "ORACLE_HOME=" + oracle_home};
    return Workbench::Run(std::move(args), options);
  }
  ProcessResult Run(std::vector<std::string> args, std::vector<std::string> env = {}) const {
    ProcessOptions options;
    options.env = std::move(env);
    return Workbench::Run(std::move(args), options);
  }
};

// Refused by the server: a bind variable is never bound.
TEST_F(OracleRunTest, BindVariableIsRefused) {
  ExpectRefused("BIND", {-1008, "ORA-01008: not all variables bound"});
}

TEST_F(OracleRunTest, SuccessfulRunChangesTheRowAndCommits) {
  const ProcessResult result = Run({"CLOSE", "QV.INI", "alpha"});
  EXPECT_EQ(result.exit_status, 58);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(State(1), "closed");
  EXPECT_EQ(State(2), "open");

  // User and password reach the client separately, the service unchanged.
  EXPECT_GE(Position("OCIServerAttach", "dblink=\"dbhost:1521/QVPDB\""), 0);
  EXPECT_GE(Position("OCIAttrSet", "USERNAME=\"batch\""), 0);
  EXPECT_GE(Position("OCIAttrSet", "PASSWORD=(10 bytes)"), 0);
  // Logon, schema, statement, commit, logoff, detach: in this order.
  const int logon = Position("OCISessionBegin", "credt=RDBMS mode=0 -> OCI_SUCCESS");
  const int schema = Position("OCIStmtPrepare2", "\"ALTER SESSION SET CURRENT_SCHEMA=RARAZOVE\"");
  const int statement = Position("OCIStmtPrepare2", "UPDATE TERM SET STATE = 'closed'");
  const int execute = Position("OCIStmtExecute", "iters=1 rowoff=0 mode=0 -> OCI_SUCCESS rows=1");
  const int commit = Position("OCITransCommit", "-> OCI_SUCCESS");
  const int logoff = Position("OCISessionEnd", "-> OCI_SUCCESS");
  const int detach = Position("OCIServerDetach", "-> OCI_SUCCESS");
  EXPECT_GE(logon, 0);
  EXPECT_LT(logon, schema);
  EXPECT_LT(schema, statement);
  EXPECT_LT(statement, execute);
  EXPECT_LT(execute, commit);
  EXPECT_LT(commit, logoff);
  EXPECT_LT(logoff, detach);
  EXPECT_EQ(Position("OCITransRollback"), -1);
  // Nothing was left for the end of the session to commit.
  EXPECT_EQ(Position("OCISessionEnd", "committed"), -1);
  ExpectEveryHandleReleased();
  ExpectPasswordNowhere(result);
}

TEST_F(OracleRunTest, RefusedConnectEndsWithStatus0) {
  struct Case {
    const char* name;
    Credentials credentials;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"wrong password",
       {kService, kUser, "tiger", "ORACLE"},
       -1017,
       "ORA-01017: invalid username/password; logon denied"},
      {"wrong user",
       {kService, "scott", kPassword, "ORACLE"},
       -1017,
       "ORA-01017: invalid username/password; logon denied"},
      {"no password",
       {kService, kUser, "", "ORACLE"},
       -1005,
       "ORA-01005: null password given; logon denied"},
      {"unknown service",
       {"dbhost:1521/NOPDB", kUser, kPassword, "ORACLE"},
       -12154,
       "ORA-12154: TNS:could not resolve the connect identifier specified"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ForgetJournal();
    WriteCredentials(c.credentials);
    const std::string status_line = "dbConnect_Status: " + std::to_string(c.status) + "\n";

    const ProcessResult quiet = Run({"CLOSE", "QV.INI", "alpha"});
    EXPECT_EQ(quiet.exit_status, 0);
    EXPECT_EQ(quiet.out, status_line);
    const ProcessResult traced = Run({"CLOSE", "QV.INI", "alpha", "/D"});
    EXPECT_EQ(traced.exit_status, 0);
    EXPECT_TRUE(traced.out.ends_with(status_line + " Datenbankmeldung: " + c.message + "\n"))
        << traced.out;

    // No statement reached the server, and nothing was left behind.
    EXPECT_EQ(Position("OCIStmtPrepare2"), -1);
    EXPECT_EQ(Position("OCISessionEnd"), -1);
    ExpectEveryHandleReleased();
    ExpectPasswordNowhere(traced);
  }
  EXPECT_EQ(State(1), "open");
}

TEST_F(OracleRunTest, UnknownSchemaFailsTheConnect) {
  StandinConfig config;
  config.schema = "OTHER";
  Configure(config);
  const ProcessResult result = Run({"CLOSE", "QV.INI", "alpha", "/D"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_TRUE(
      result.out.ends_with("dbConnect_Status: -1435\n"
                           " Datenbankmeldung: ORA-01435: user does not exist\n"))
      << result.out;
  // The session was opened, so it is ended before the handles go.
  EXPECT_LT(Position("OCIStmtExecute", "ORA-01435"), Position("OCISessionEnd", "OCI_SUCCESS"));
  EXPECT_EQ(Position("OCIStmtPrepare2", "UPDATE"), -1);
  ExpectEveryHandleReleased();
  EXPECT_EQ(State(1), "open");
}

// A PL/SQL block or CALL that ends in NO_DATA_FOUND makes the client return
// OCI_NO_DATA: the server has undone the block, so it is an error, not +1403.
TEST_F(OracleRunTest, NoDataFoundInPlsqlIsAnErrorAndRollsBack) {
  StandinConfig config;
  config.extra =
      "procedure=CLOSE_CHECKED:UPDATE TERM SET STATE = 'called' WHERE ID = 1;"
      " SELECT STATE INTO v FROM TERM WHERE NAME = 'delta'\n";
  Configure(config);
  for (const char* section : {"BLOCK", "CALL"}) {
    SCOPED_TRACE(section);
    ForgetJournal();
    const ProcessResult quiet = Run({section, "QV.INI", "delta"});
    EXPECT_EQ(quiet.exit_status, 4);
    EXPECT_EQ(quiet.out, "\n SQL-Fehler : -1403\n");
    EXPECT_GE(Position("OCIStmtExecute", "-> OCI_NO_DATA ORA-01403"), 0);
    EXPECT_EQ(Position("OCITransCommit"), -1);
    EXPECT_GE(Position("OCITransRollback", "OCI_SUCCESS"), 0);
    ExpectEveryHandleReleased();

    const ProcessResult traced = Run({section, "QV.INI", "delta", "/D"});
    EXPECT_EQ(traced.exit_status, 4);
    EXPECT_TRUE(
        traced.out.ends_with("\n SQL-Fehler : -1403\n Datenbankmeldung: ORA-01403: no "
                             "data found ORA-06512: at line 1\n"))
        << traced.out;
    EXPECT_EQ(State(1), "open");
  }
  // The same block that finds its row completes.
  const ProcessResult found = Run({"BLOCK", "QV.INI", "beta"});
  EXPECT_EQ(found.exit_status, 58) << found.out;
  EXPECT_EQ(State(1), "blocked");
}

// The commit reached the server, the answer did not: a rerun could apply the
// statement twice.
TEST_F(OracleRunTest, ConnectionLostAtCommitEndsWithStatus5) {
  StandinConfig config;
  config.extra = "commit=lost\n";
  Configure(config);
  const ProcessResult result = Run({"CLOSE", "QV.INI", "alpha"});
  EXPECT_EQ(result.exit_status, 5);
  EXPECT_EQ(result.out,
            "dbCommit_Status: -3113\n"
            "Ergebnis des Commits unbekannt (Verbindung zur Datenbank abgebrochen); Daten vor "
            "einer Wiederholung pruefen\n");
  EXPECT_EQ(State(1), "closed");
  ExpectEveryHandleReleased();

  const ProcessResult traced = Run({"CLOSE", "QV.INI", "beta", "/D"});
  EXPECT_EQ(traced.exit_status, 5);
  EXPECT_TRUE(
      traced.out.ends_with("Daten vor einer Wiederholung pruefen\n"
                           " Datenbankmeldung: ORA-03113: end-of-file on communication channel\n"))
      << traced.out;
}

// A success with information (here: the password expires soon) shows in the
// trace; without it a successful run still prints nothing.
TEST_F(OracleRunTest, ExpiringPasswordShowsInTheTrace) {
  StandinConfig config;
  config.extra = "password_expires_days=7\n";
  Configure(config);
  const ProcessResult quiet = Run({"CLOSE", "QV.INI", "alpha"});
  EXPECT_EQ(quiet.exit_status, 58);
  EXPECT_EQ(quiet.out, "");
  const ProcessResult traced = Run({"CLOSE", "QV.INI", "beta", "/D"});
  EXPECT_EQ(traced.exit_status, 58);
  EXPECT_NE(traced.out.find("  Passwort = '********'\n"
                            " Datenbankhinweis: ORA-28002: the password will expire within 7 "
                            "days\n"
                            "\nStr GetIniValues\n"),
            std::string::npos)
      << traced.out;
  EXPECT_EQ(State(2), "closed");
}

// Without NLS_LANG the client would work in 7-bit ASCII and turn an umlaut
// into "?": the environment gets the character set of the locale instead.
TEST_F(OracleRunTest, ClientCharacterSetFollowsTheLocaleUnlessNlsLangIsSet) {
  backend().Exec("INSERT INTO TERM VALUES (4, 'M\xc3\xbcller', 'open')");
  struct Case {
    const char* what;
    std::vector<std::string> env;
    const char* create;
    int exit_status;
    const char* state;
  };
  const Case cases[] = {
      {"NLS_LANG names the character set",
       {"LC_ALL=C", "NLS_LANG=GERMAN_GERMANY.AL32UTF8"},
       "OCIEnvNlsCreate mode=1 charset=0 ncharset=0 client=AL32UTF8 ",
       58,
       "closed"},
      {"a UTF-8 locale",
       {"LC_ALL=C.UTF-8", "NLS_LANG="},
       "OCIEnvNlsCreate mode=1 charset=873 ncharset=873 client=AL32UTF8 ",
       58,
       "closed"},
      // An ASCII locale cannot carry the umlaut: no row matches.
      {"an ASCII locale",
       {"LC_ALL=C", "NLS_LANG="},
       "OCIEnvNlsCreate mode=1 charset=1 ncharset=1 client=US7ASCII ",
       58,
       "open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    backend().Exec("UPDATE TERM SET STATE = 'open' WHERE ID = 4");
    ForgetJournal();
    const ProcessResult result = Run({"CLOSE", "QV.INI", "M\xc3\xbcller"}, c.env);
    EXPECT_EQ(result.exit_status, c.exit_status) << result.out;
    EXPECT_GE(Position("OCIEnvNlsCreate", c.create), 0) << JournalText();
    EXPECT_EQ(State(4), c.state);
    ExpectEveryHandleReleased();
  }
}

TEST_F(OracleRunTest, QueryRunsWithoutFetching) {
  const ProcessResult result = Run({"QUERY", "QV.INI", "x", "/D"});
  EXPECT_EQ(result.exit_status, 58);
  EXPECT_TRUE(result.out.ends_with("\n SQL-Fehler : 0\n")) << result.out;
  EXPECT_GE(Position("OCIStmtExecute", "iters=0"), 0);
}

TEST_F(OracleRunTest, EmptyUserAndPasswordAskForExternalAuthentication) {
  WriteCredentials({kService, "", "", "ORACLE"});
  // The server does not know the operating-system user: refused.
  const ProcessResult refused = Run({"CLOSE", "QV.INI", "alpha"});
  EXPECT_EQ(refused.exit_status, 0);
  EXPECT_EQ(refused.out, "dbConnect_Status: -1017\n");
  EXPECT_GE(Position("OCISessionBegin", "credt=EXT"), 0);
  ExpectEveryHandleReleased();

  ForgetJournal();
  StandinConfig config;
  config.external_user = "OPS$BATCH";
  Configure(config);
  const ProcessResult accepted = Run({"CLOSE", "QV.INI", "alpha"});
  EXPECT_EQ(accepted.exit_status, 58);
  EXPECT_EQ(State(1), "closed");
  EXPECT_GE(Position("OCISessionBegin", "credt=EXT mode=0 -> OCI_SUCCESS"), 0);
  // No user name or password is set for an external logon.
  EXPECT_EQ(Position("OCIAttrSet", "USERNAME"), -1);
  EXPECT_EQ(Position("OCIAttrSet", "PASSWORD"), -1);
  ExpectEveryHandleReleased();
}

TEST_F(OracleRunTest, NoClientLibraryPrintsWhyWithStatus0) {
  TempDir empty;
  const ProcessResult quiet = RunWith({"CLOSE", "QV.INI", "alpha"}, empty.path(), "");
  EXPECT_EQ(quiet.exit_status, 0);
  EXPECT_TRUE(quiet.out.starts_with(std::string(kNoLibraryPrefix) +
                                    " (ORACLE_HOME ist nicht gesetzt); Grund: libclntsh.so"))
      << quiet.out;
  EXPECT_TRUE(quiet.out.ends_with("\ndbConnect_Status: -100000\n")) << quiet.out;
  EXPECT_EQ(std::count(quiet.out.begin(), quiet.out.end(), '\n'), 2) << quiet.out;

  // With the trace switch the line comes once, before the status line.
  const ProcessResult traced = RunWith({"CLOSE", "QV.INI", "alpha", "/D"}, empty.path(), "");
  EXPECT_EQ(traced.exit_status, 0);
  EXPECT_TRUE(traced.out.ends_with(quiet.out)) << traced.out;
  EXPECT_EQ(traced.out.find("Datenbankmeldung"), std::string::npos) << traced.out;

  // An ORACLE_HOME without a client is named as the second place searched.
  const ProcessResult with_home = RunWith({"CLOSE", "QV.INI", "alpha"}, empty.path(), empty.path());
  EXPECT_TRUE(with_home.out.starts_with(std::string(kNoLibraryPrefix) + " und in " + empty.path() +
                                        "/lib; Grund: "))
      << with_home.out;
  ExpectPasswordNowhere(with_home);
  EXPECT_EQ(State(1), "open");
}

TEST_F(OracleRunTest, ClientBelowOracleHomeIsFound) {
  TempDir empty;
  TempDir home;
  std::filesystem::create_directory(home.File("lib"));
  std::filesystem::create_symlink(std::string(KOLVADEX_OCI_STANDIN_DIR) + "/libclntsh.so",
                                  home.File("lib/libclntsh.so.19.1"));
  const ProcessResult result = RunWith({"CLOSE", "QV.INI", "alpha"}, empty.path(), home.path());
  EXPECT_EQ(result.exit_status, 58) << result.out;
  EXPECT_EQ(State(1), "closed");
}

TEST_F(OracleRunTest, UnusableClientLibraryIsNamed) {
  TempDir empty;
  // A library by the client's name that lacks its calls.
  const ProcessResult no_calls =
      RunWith({"CLOSE", "QV.INI", "alpha"}, KOLVADEX_OCI_NO_CALLS_DIR, "");
  EXPECT_EQ(no_calls.exit_status, 0);
  EXPECT_EQ(no_calls.out,
            "Oracle-Client-Bibliothek libclntsh.so ist unbrauchbar: die Funktion "
            "OCIEnvNlsCreate fehlt\ndbConnect_Status: -100000\n");

  // A file below ORACLE_HOME that is no library: the loader's reason names it.
  TempDir home;
  std::filesystem::create_directory(home.File("lib"));
  home.Write("lib/libclntsh.so", "not a shared library\n");
  const ProcessResult broken = RunWith({"CLOSE", "QV.INI", "alpha"}, empty.path(), home.path());
  EXPECT_EQ(broken.exit_status, 0);
  EXPECT_NE(broken.out.find("; Grund: " + home.File("lib/libclntsh.so") + ": "), std::string::npos)
      << broken.out;
  EXPECT_TRUE(broken.out.ends_with("\ndbConnect_Status: -100000\n")) << broken.out;

  // A client that loads but cannot create its environment.
  std::filesystem::remove(dir().File("standin.conf"));
  const ProcessResult no_environment = Run({"CLOSE", "QV.INI", "alpha"});
  EXPECT_EQ(no_environment.exit_status, 0);
  EXPECT_EQ(
      no_environment.out,
      "Oracle-Client kann keine Umgebung anlegen (OCIEnvNlsCreate: Oracle-Client meldet einen "
      "Fehler ohne Fehlernummer); ORACLE_HOME und NLS_LANG pruefen\n"
      "dbConnect_Status: -100000\n");
}
}  // namespace
}  // namespace kolvadex::testing
