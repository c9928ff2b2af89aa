// End to end on Oracle through the stand-in client (support/oracle_backend.h):
// the conformance suite, and what only the Oracle backend does: the order of
// the client calls, the handles, logon and its refusals, PL/SQL, a commit whose
// answer is lost, a rollback that fails, the row count, the client's character
// set, and finding and loading the client library.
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
                    "SQL003=SELECT STATE INTO v FROM TERM WHERE NAME = '$parm01'; END;\n");
  }

  [[nodiscard]] OracleBackend& oracle() const { return static_cast<OracleBackend&>(backend()); }

  void Configure(const StandinConfig& config) const { oracle().Configure(config); }
  void ForgetJournal() const { std::filesystem::remove(oracle().JournalFile()); }
  // The stand-in's usual configuration with the lines `extra` added, and a
  // journal that starts afresh.
  void Reconfigure(const std::string& extra) const {
    StandinConfig config;
    config.extra = extra;
    Configure(config);
    ForgetJournal();
  }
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
      // An unknown service answers by the form of the connect string.
      {"unknown service name",
       {"dbhost:1521/NOPDB", kUser, kPassword, "ORACLE"},
       -12514,
       "ORA-12514: TNS:listener does not currently know of service requested in connect "
       "descriptor"},
      {"no listener on the port",
       {"dbhost:1522/QVPDB", kUser, kPassword, "ORACLE"},
       -12541,
       "ORA-12541: TNS:no listener"},
      {"unknown host",
       {"nohost:1521/QVPDB", kUser, kPassword, "ORACLE"},
       -12545,
       "ORA-12545: Connect failed because target host or object does not exist"},
      {"alias that cannot be resolved",
       {"QVPROD", kUser, kPassword, "ORACLE"},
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

// A PL/SQL block that ends in NO_DATA_FOUND makes the client return
// OCI_NO_DATA: the server has undone the block, so it is an error, not +1403.
// It is -1403 also when it comes without a record of its own, while the error
// handle still holds the warning of the logon.
TEST_F(OracleRunTest, NoDataFoundInPlsqlIsAnErrorAndRollsBack) {
  struct Case {
    const char* config;
    const char* message;
  };
  for (const Case& c :
       {Case{"", "ORA-01403: no data found ORA-06512: at line 1"},
        Case{"password_expires_days=7\nno_data_record=none\n", "ORA-01403: no data found"}}) {
    SCOPED_TRACE(c.config);
    Reconfigure(c.config);
    const ProcessResult quiet = Run({"BLOCK", "QV.INI", "delta"});
    EXPECT_EQ(quiet.exit_status, 4);
    EXPECT_EQ(quiet.out, "\n SQL-Fehler : -1403\n");
    EXPECT_GE(Position("OCIStmtExecute", "-> OCI_NO_DATA"), 0);
    EXPECT_EQ(Position("OCITransCommit"), -1);
    EXPECT_GE(Position("OCITransRollback", "OCI_SUCCESS"), 0);
    ExpectEveryHandleReleased();

    const ProcessResult traced = Run({"BLOCK", "QV.INI", "delta", "/D"});
    EXPECT_EQ(traced.exit_status, 4);
    EXPECT_TRUE(traced.out.ends_with(
        "\n SQL-Fehler : -1403\n Datenbankmeldung: " + std::string(c.message) + "\n"))
        << traced.out;
    EXPECT_EQ(State(1), "open");
  }

  // The same block that finds its row completes.
  const ProcessResult found = Run({"BLOCK", "QV.INI", "beta"});
  EXPECT_EQ(found.exit_status, 58) << found.out;
  EXPECT_EQ(State(1), "blocked");
}

// A commit whose error does not say that the transaction was rolled back has
// an unknown outcome: the server may have committed (commit=lost) or not
// (commit=dropped), and a rerun could apply the statement twice. So it ends
// with status 5, whether the client then reports the connection gone or
// usable: the connection errors, ORA-12609 (the answer did not come within
// SQLNET.RECV_TIMEOUT), ORA-02051 (another branch failed, the local one may
// have committed) and ORA-02054 (in doubt).
TEST_F(OracleRunTest, CommitErrorOfUnknownOutcomeEndsWithStatus5) {
  struct Case {
    const char* code;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"", -3113, "ORA-03113: end-of-file on communication channel"},
      {":12547", -12547, "ORA-12547: TNS:lost contact"},
      {":1092", -1092, "ORA-01092: ORACLE instance terminated. Disconnection forced"},
      {":12609", -12609, "ORA-12609: TNS: Receive timeout occurred"},
      {":2051", -2051,
       "ORA-02051: another session or branch in same transaction failed or finalized"},
      {":2054", -2054, "ORA-02054: transaction 7.12.1043 in-doubt"},
  };
  for (const char* commit : {"lost", "dropped"}) {
    for (const char* connection : {"gone", "kept"}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(commit) + c.code + " " + connection);
        backend().Exec("UPDATE TERM SET STATE = 'open'");
        Reconfigure(std::string("commit=") + commit + c.code + "\ncommit_connection=" + connection +
                    "\n");
        const ProcessResult result = Run({"CLOSE", "QV.INI", "alpha"});
        EXPECT_EQ(result.exit_status, 5);
        EXPECT_EQ(result.out, "dbCommit_Status: " + std::to_string(c.status) +
                                  "\nErgebnis des Commits unbekannt (Verbindung zur Datenbank "
                                  "abgebrochen); Daten vor einer Wiederholung pruefen\n");
        EXPECT_EQ(State(1), std::string(commit) == "lost" ? "closed" : "open");
        // A connection that is gone takes neither a rollback nor the end of
        // the session; on one that is kept nothing is left to commit.
        if (std::string(connection) == "gone") {
          EXPECT_EQ(Position("OCISessionEnd"), -1) << JournalText();
        } else {
          EXPECT_GE(Position("OCISessionEnd", "-> OCI_SUCCESS"), 0) << JournalText();
          EXPECT_EQ(Position("OCISessionEnd", "committed"), -1) << JournalText();
        }
        ExpectEveryHandleReleased();

        const ProcessResult traced = Run({"CLOSE", "QV.INI", "beta", "/D"});
        EXPECT_EQ(traced.exit_status, 5);
        EXPECT_TRUE(traced.out.ends_with(
            "Daten vor einer Wiederholung pruefen\n Datenbankmeldung: " + std::string(c.message) +
            "\n"))
            << traced.out;
        EXPECT_EQ(State(2), std::string(commit) == "lost" ? "closed" : "open");
      }
    }
  }
}

// A rollback that fails on a live connection must not be followed by the end
// of the session, which would commit what was to be undone, nor by a detach,
// which no document says rolls back: connection and handles are left to the
// end of the process, and the server rolls back the transaction of a client
// that went away. Nothing is committed whatever a detach would do.
TEST_F(OracleRunTest, FailedRollbackLeavesTheTransactionToTheEndOfTheProcess) {
  WriteStatements("[ALL]\nSQL001=UPDATE TERM SET STATE = 'closed'\nROWS=1\n");
  const std::string before = backend().Rows();
  struct Case {
    const char* what;
    std::vector<std::string> env;
    const char* out;
  };
  const Case cases[] = {
      {"rows outside the range",
       {},
       "3 Zeilen verarbeitet, erwartet ROWS=1: Aenderung zurueckgerollt\n"},
      {"a rehearsal",
       {"KOLVADEX_DRY_RUN=1"},
       "Probelauf: zurueckgerollt, nichts festgeschrieben\n"},
  };
  for (const char* detach : {"rollback", "commit"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", detach=" + detach);
      Reconfigure(std::string("rollback_fails=604\ndetach=") + detach + "\n");
      const ProcessResult result = Run({"ALL", "QV.INI", "x"}, c.env);
      EXPECT_EQ(result.exit_status, 4);
      EXPECT_TRUE(result.out.ends_with(c.out)) << result.out;
      oracle().ExpectInJournal({"OCITransRollback", "ORA-00604", "OCITransRollback", "ORA-00604",
                                "SERVER_STATUS -> OCI_SUCCESS 1"});
      // Nothing follows: no end of the session, no detach, no handle freed.
      EXPECT_TRUE(JournalText().ends_with("SERVER_STATUS -> OCI_SUCCESS 1\n")) << JournalText();
      EXPECT_EQ(backend().Rows(), before);
    }
  }
}

// A success with information (here: the password expires soon) shows in the
// trace; without it a successful run still prints nothing.
TEST_F(OracleRunTest, ExpiringPasswordShowsInTheTrace) {
  Reconfigure("password_expires_days=7\n");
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

// With no character set named anywhere the client would work in 7-bit ASCII
// and turn an umlaut into "?": the environment gets the character set of the
// locale instead. NLS_LANG in the environment, with or without a character
// set part, and what the client reads itself (on Windows the registry) win.
// A client left in US7ASCII would send another statement: it is refused
// before anything is executed.
TEST_F(OracleRunTest, ClientCharacterSetFollowsTheLocaleUnlessOneIsNamed) {
  backend().Exec("INSERT INTO TERM VALUES (4, 'M\xc3\xbcller', 'open')");
  constexpr const char* kRefused =
      "Anweisung der Sektion 'CLOSE' enthaelt Zeichen, die der Zeichensatz des Datenbank-Clients "
      "nicht darstellt; Anweisung wird nicht ausgefuehrt\n";
  struct Case {
    const char* what;
    std::vector<std::string> env;
    const char* create;
    bool refused;
  };
  const Case cases[] = {
      {"NLS_LANG names the character set",
       {"LC_ALL=C", "NLS_LANG=GERMAN_GERMANY.AL32UTF8"},
       "OCIEnvNlsCreate mode=1 charset=0 ncharset=0 client=AL32UTF8 ",
       false},
      // The language's default, whatever the locale.
      {"NLS_LANG without a character set",
       {"LC_ALL=C.UTF-8", "NLS_LANG=GERMAN_GERMANY"},
       "OCIEnvNlsCreate mode=1 charset=0 ncharset=0 client=US7ASCII ",
       true},
      {"the registry names the character set",
       {"LC_ALL=C", "NLS_LANG=", "KOLVADEX_OCI_STANDIN_REGISTRY_NLS_LANG=GERMAN_GERMANY.AL32UTF8"},
       "OCIEnvNlsCreate mode=1 charset=0 ncharset=0 client=AL32UTF8 ",
       false},
      {"a UTF-8 locale",
       {"LC_ALL=C.UTF-8", "NLS_LANG="},
       "OCIEnvNlsCreate mode=1 charset=873 ncharset=873 client=AL32UTF8 ",
       false},
      // An ASCII locale cannot carry the umlaut.
      {"an ASCII locale",
       {"LC_ALL=C", "NLS_LANG="},
       "OCIEnvNlsCreate mode=1 charset=1 ncharset=1 client=US7ASCII ",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    backend().Exec("UPDATE TERM SET STATE = 'open' WHERE ID = 4");
    ForgetJournal();
    const ProcessResult result = Run({"CLOSE", "QV.INI", "M\xc3\xbcller"}, c.env);
    EXPECT_EQ(result.exit_status, c.refused ? 3 : 58) << result.out;
    EXPECT_EQ(result.out, c.refused ? kRefused : "");
    // The environment of the session is the last one created.
    const std::string journal = JournalText();
    EXPECT_EQ(journal.find(c.create, journal.rfind("OCIEnvNlsCreate")),
              journal.rfind("OCIEnvNlsCreate"))
        << journal;
    EXPECT_EQ(Position("OCIStmtPrepare2", "UPDATE") == -1, c.refused) << journal;
    EXPECT_EQ(State(4), c.refused ? "open" : "closed");
    ExpectEveryHandleReleased();
  }
  // A statement of ASCII alone goes through such a client.
  const ProcessResult ascii = Run({"CLOSE", "QV.INI", "alpha"}, {"LC_ALL=C", "NLS_LANG="});
  EXPECT_EQ(ascii.exit_status, 58) << ascii.out;
  EXPECT_EQ(State(1), "closed");
}

// A run key that a client might change (a byte beyond ASCII) is refused
// before anything is read, whatever the client's character set.
TEST_F(OracleRunTest, RunKeyBeyondAsciiIsRefusedBeforeAnythingIsRead) {
  backend().CreateJournal();
  ForgetJournal();
  for (const char* nls_lang : {"", "GERMAN_GERMANY.AL32UTF8"}) {
    SCOPED_TRACE(nls_lang);
    const ProcessResult result =
        Run({"CLOSE", "QV.INI", "alpha"}, {"LC_ALL=C", std::string("NLS_LANG=") + nls_lang,
                                           "KOLVADEX_RUN_KEY=M\xc3\xbcller-2026-12-13"});
    EXPECT_EQ(result.exit_status, 1) << result.out;
    EXPECT_EQ(result.out,
              "KOLVADEX_RUN_KEY ist ungueltig (Byte ausserhalb von ASCII): erlaubt sind "
              "hoechstens 200 Bytes aus druckbaren ASCII-Zeichen (0x20 bis 0x7E); nichts "
              "ausgefuehrt\n");
    EXPECT_EQ(JournalText(), "");
  }
  EXPECT_EQ(backend().Query("SELECT COUNT(*) FROM KOLVADEX_JOURNAL"), "0");
  EXPECT_EQ(State(1), "open");
}

// A locale whose character set the tool's table does not know: the client
// maps its IANA name to Oracle's (OCINlsNameMap). A Windows code page, which
// that map may not know as "CPnnnn" (a Greek locale in CP1253 here, as
// Windows names its ANSI code page), is in the table.
TEST_F(OracleRunTest, LocaleCharacterSetIsMappedByTheTableOrTheClient) {
  struct Case {
    const char* language;
    const char* charset;
    const char* create;
    bool name_map;
  };
  const Case cases[] = {
      {"tr_TR", "ISO-8859-9", "charset=39 ncharset=39 client=WE8ISO8859P9", true},
      {"el_GR", "CP1253", "charset=174 ncharset=174 client=EL8MSWIN1253", false},
  };
  for (const Case& c : cases) {
    const std::string locale = std::string(c.language) + "." + c.charset;
    SCOPED_TRACE(locale);
    TempDir locales;
    ProcessOptions quiet;
    quiet.allow_wrapper = false;
    if (RunProcess({"/usr/bin/localedef", "-i", c.language, "-f", c.charset, locales.File(locale)},
                   quiet)
            .exit_status != 0) {
      GTEST_SKIP() << "localedef cannot make the locale " << locale;
    }
    backend().Exec("UPDATE TERM SET STATE = 'open'");
    ForgetJournal();
    // glibc keeps the folder list of LOCPATH until the process ends: no leak of
    // the tool's for the leak sanitizer to report.
    locales.Write("lsan.supp", "leak:__argz_add_sep\n");
    const ProcessResult result =
        Run({"CLOSE", "QV.INI", "alpha"},
            {"LOCPATH=" + locales.path(), "LC_ALL=" + locale,
             "NLS_LANG=", "LSAN_OPTIONS=suppressions=" + locales.File("lsan.supp")});
    EXPECT_EQ(result.exit_status, 58) << result.out << result.err;
    EXPECT_EQ(State(1), "closed");
    EXPECT_EQ(Position("OCINlsNameMap") >= 0, c.name_map) << JournalText();
    EXPECT_GE(Position("OCIEnvNlsCreate", c.create), 0) << JournalText();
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
  // A library by the client's name that lacks its calls, and one that has
  // the calls of a run but not those that bind, define and fetch (a run with
  // a key needs them): unusable for every run, as every client has them all.
  struct Lacking {
    const char* folder;
    const char* call;
  };
  for (const Lacking& lacking : {Lacking{KOLVADEX_OCI_NO_CALLS_DIR, "OCIEnvNlsCreate"},
                                 Lacking{KOLVADEX_OCI_NO_BINDS_DIR, "OCIBindByPos"}}) {
    SCOPED_TRACE(lacking.call);
    const ProcessResult result = RunWith({"CLOSE", "QV.INI", "alpha"}, lacking.folder, "");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out,
              std::string("Oracle-Client-Bibliothek libclntsh.so ist unbrauchbar: die Funktion ") +
                  lacking.call + " fehlt\ndbConnect_Status: -100000\n");
  }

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

// What a failed OCIStmtPrepare2 leaves behind is no statement handle: it is
// never released.
TEST_F(OracleRunTest, FailedPrepareReleasesNothing) {
  Reconfigure("prepare_fails=1019\n");
  const ProcessResult result = Run({"CLOSE", "QV.INI", "alpha", "/D"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_TRUE(result.out.ends_with(
      "dbConnect_Status: -1019\n"
      " Datenbankmeldung: ORA-01019: unable to allocate memory in the user side\n"))
      << result.out;
  EXPECT_EQ(Position("OCIStmtRelease"), -1) << JournalText();
  ExpectEveryHandleReleased();
}

// The row count comes as ub8 from clients that have it (12.1 on), as ub4 from
// older ones; which statements report one is decided by their text.
TEST_F(OracleRunTest, RowCountAsTheClientHasIt) {
  WriteStatements("[ALL]\nSQL001=/* every term */ UPDATE TERM SET STATE = 'closed'\nROWS=3\n");
  struct Case {
    const char* client;
    const char* attribute;
    const char* absent;
  };
  for (const Case& c : {Case{"19", "UB8_ROW_COUNT -> OCI_SUCCESS 3", "STMT ROW_COUNT"},
                        Case{"12.1", "UB8_ROW_COUNT -> OCI_SUCCESS 3", "STMT ROW_COUNT"},
                        Case{"11.2", "STMT ROW_COUNT -> OCI_SUCCESS 3", "UB8_ROW_COUNT"}}) {
    SCOPED_TRACE(c.client);
    backend().Exec("UPDATE TERM SET STATE = 'open'");
    Reconfigure(std::string("client_version=") + c.client + "\n");
    const ProcessResult result = Run({"ALL", "QV.INI", "x"});
    EXPECT_EQ(result.exit_status, 58) << result.out;
    EXPECT_GE(Position("OCIAttrGet", c.attribute), 0) << JournalText();
    EXPECT_EQ(JournalText().find(c.absent), std::string::npos) << JournalText();
    EXPECT_EQ(backend().Rows(), "1/alpha/closed 2/beta/closed 3/gamma/closed");
  }
}

// :NEW and :OLD in a trigger's body are the rows the trigger sees, not bind
// variables; the body keeps its PL/SQL "END;".
TEST_F(OracleRunTest, TriggerIsCreatedWithItsRows) {
  backend().Exec("CREATE TABLE TERM_LOG (ID INTEGER, OLD_STATE TEXT, NEW_STATE TEXT)");
  WriteStatements(
      "[TRIGGER]\n"
      "SQL001=CREATE TRIGGER TERM_AUDIT AFTER UPDATE ON TERM FOR EACH ROW\n"
      "SQL002=BEGIN INSERT INTO TERM_LOG VALUES (:NEW.ID, :old.STATE, :New.STATE); END;\n"
      "[CLOSE]\n"
      "SQL001=UPDATE TERM SET STATE = 'closed' WHERE NAME = '$parm01'\n");
  const ProcessResult created = Run({"TRIGGER", "QV.INI", "x"});
  EXPECT_EQ(created.exit_status, 58) << created.out;
  const ProcessResult closed = Run({"CLOSE", "QV.INI", "beta"});
  EXPECT_EQ(closed.exit_status, 58) << closed.out;
  EXPECT_EQ(backend().Query("SELECT ID || '/' || OLD_STATE || '/' || NEW_STATE FROM TERM_LOG"),
            "2/open/closed");
}

// Depending on the server, a trailing ";" answers ORA-00911 or ORA-00933: a
// statement error either way.
TEST_F(OracleRunTest, TrailingSemicolonMayAnswer933) {
  Reconfigure("semicolon=933\n");
  ExpectRefused("SEMICOLON", {-933, "ORA-00933: SQL command not properly ended"}, "2");
}

}  // namespace
}  // namespace kolvadex::testing
