// End to end on PostgreSQL against the test run's own server
// (support/postgresql_backend.h): the conformance suite, and what only the
// PostgreSQL backend does: the forms of a service, connect failures and
// timeouts, the server's own errors, the search path, commit failures, runs
// at once on the same row, and loading libpq only when needed.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "db/postgresql/session.h"
#include "support/conformance.h"
#include "support/pg_fixture.h"
#include "support/postgresql_backend.h"

namespace kolvadex::testing {
namespace {

INSTANTIATE_TEST_SUITE_P(Conformance, BackendTest,
                         ::testing::Values(Kind<PostgresqlBackend>("Postgresql")), KindName);

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A TCP socket on 127.0.0.1 that listens but never answers: the kernel
// completes the handshake, the server's greeting never comes.
class SilentListener {
 public:
  SilentListener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    auto* const generic = reinterpret_cast<sockaddr*>(&address);
    if (fd_ < 0 || bind(fd_, generic, sizeof address) != 0 || listen(fd_, 16) != 0 ||
        getsockname(fd_, generic, &length) != 0) {
      ADD_FAILURE() << "cannot open a listening socket";
      return;
    }
    port_ = ntohs(address.sin_port);
  }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  ~SilentListener() {
    if (fd_ >= 0) close(fd_);
  }
  [[nodiscard]] int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A port on 127.0.0.1 where nothing listens (it was free a moment ago).
int UnusedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  auto* const generic = reinterpret_cast<sockaddr*>(&address);
  bind(fd, generic, sizeof address);
  getsockname(fd, generic, &length);
  close(fd);
  return ntohs(address.sin_port);
}

class PostgresqlRunTest : public ::testing::Test, protected Workbench {
 protected:
  PostgresqlRunTest()
      : Workbench(std::make_unique<PostgresqlBackend>()), table_(backend().Table()) {
    // CODE and PARENT are checked at commit.
    backend().Exec(
        "ALTER TABLE TERM ADD N INTEGER NOT NULL DEFAULT 0,"
        " ADD CODE INTEGER UNIQUE DEFERRABLE INITIALLY DEFERRED,"
        " ADD PARENT INTEGER REFERENCES TERM (ID) DEFERRABLE INITIALLY DEFERRED;"
        " UPDATE TERM SET CODE = ID");
    WriteStatements(std::string(kCommonStatements) +
                    "[COUNT]\n"
                    "SQL001=UPDATE TERM SET N = N + 1 WHERE ID = 1\n"
                    "[SYNTAX]\n"
                    "SQL001=UPDATE TERM SET STATE = 'x' WHERE\n"
                    "[COPY]\n"
                    "SQL001=COPY TERM FROM STDIN\n"
                    "[COPY_OUT]\n"
                    "SQL001=/* Ausgabe */ copy (UPDATE TERM SET STATE = 'copied' RETURNING ID) TO "
                    "STDOUT\n"
                    "[SAMECODE]\n"
                    "SQL001=UPDATE TERM SET STATE = 'recoded', CODE = 2 WHERE ID = 1\n"
                    "[ORPHAN]\n"
                    "SQL001=UPDATE TERM SET STATE = 'adopted', PARENT = 99 WHERE ID = 1\n"
                    "[NOTICES]\n"
                    "SQL001=DO $$ BEGIN FOR i IN 1..200000 LOOP RAISE NOTICE 'Hinweis %', i;"
                    " END LOOP; END $$\n"
                    "[MERGE_NONE]\n"
                    "SQL001=MERGE INTO TERM USING (SELECT -1 AS ID) AS S ON TERM.ID = S.ID\n"
                    "SQL002=WHEN MATCHED THEN UPDATE SET N = 0\n"
                    "[TWO_ROWS]\n"
                    "SQL001=UPDATE TERM SET STATE = (SELECT NAME FROM TERM) WHERE ID = 1\n"
                    "[SUICIDE]\n"
                    "SQL001=UPDATE TERM SET STATE = 'x' WHERE "
                    "pg_catalog.pg_terminate_backend(pg_catalog.pg_backend_pid())\n"
                    "[AUDIT]\n"
                    "SQL001=INSERT INTO TERM_audit VALUES (1)\n"
                    "[CALL]\n"
                    "SQL001=CALL TERM_close()\n");
  }

  std::string Value(const std::string& column, int id) {
    return backend().Query("SELECT " + column + " FROM TERM WHERE ID = " + std::to_string(id));
  }

  // Every row of the table, all columns, to show that nothing changed.
  std::string Rows() {
    return backend().Query(
        "SELECT string_agg(concat_ws('/', ID, NAME, STATE, N, CODE), ' ' ORDER BY ID) FROM TERM");
  }

  ProcessResult Run(std::vector<std::string> args, std::vector<std::string> env = {}) {
    ProcessOptions options;
    options.env = std::move(env);
    return Workbench::Run(std::move(args), options);
  }

  const std::string table_;
};

TEST_F(PostgresqlRunTest, EveryFormOfServiceConnects) {
  const PgServer& server = TestServer();
  dir().Write("pg_service.conf", "[qv]\nhost=" + server.host + "\nport=" + server.port +
                                     "\ndbname=" + server.database + "\n");
  struct Form {
    const char* what;
    std::string service;
    std::string user;
    std::string password;
    std::vector<std::string> env;
  };
  const std::vector<Form> forms = {
      {"plain database name, server from libpq's environment",
       server.database,
       server.user,
       server.password,
       {"PGHOST=" + server.socket_dir, "PGPORT=" + server.port}},
      {"key=value over the Unix socket",
       "host=" + server.socket_dir + " port=" + server.port + " dbname=" + server.database,
       server.user,
       server.password,
       {}},
      {"URI over TCP",
       "postgresql://" + server.host + ":" + server.port + "/" + server.database,
       server.user,
       server.password,
       {}},
      {"URI with user and password, none in the credential file",
       "postgres://" + server.user + ":" + server.password + "@" + server.host + ":" + server.port +
           "/" + server.database,
       "",
       "",
       {}},
      {"user and password of the credential file win over those of the service",
       server.Service() + " user=someone_else password=wrong",
       server.user,
       server.password,
       {}},
      {"service of a pg_service.conf",
       "service=qv",
       server.user,
       server.password,
       {"PGSERVICEFILE=" + dir().File("pg_service.conf")}},
  };
  int runs = 0;
  for (const Form& form : forms) {
    SCOPED_TRACE(form.what);
    WriteCredentials({form.service, form.user, form.password, "postgresql"});
    const ProcessResult result = Run({"COUNT", "QV.INI", "/D"}, form.env);
    EXPECT_EQ(result.exit_status, 58) << result.out;
    EXPECT_TRUE(result.out.ends_with("\n SQL-Fehler : 0\n")) << result.out;
    EXPECT_EQ(result.out.find(server.password), std::string::npos) << result.out;
    EXPECT_EQ(Value("N", 1), std::to_string(++runs));
  }
}

TEST_F(PostgresqlRunTest, WrongPasswordFailsTheConnect) {
  const PgServer& server = TestServer();
  WriteCredentials({server.Service(), server.user, "Falsches-Kennwort-1", "POSTGRESQL"});
  const ProcessResult result = Run({"CLOSE", "QV.INI", "alpha"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, "dbConnect_Status: -402\n");

  const ProcessResult traced = Run({"CLOSE", "QV.INI", "alpha", "/D"});
  EXPECT_EQ(traced.exit_status, 0);
  EXPECT_NE(traced.out.find("\ndbConnect_Status: -402\n Datenbankmeldung: "), std::string::npos)
      << traced.out;
  EXPECT_NE(traced.out.find("password authentication failed for user \"" + server.user + "\""),
            std::string::npos)
      << traced.out;
  EXPECT_EQ(traced.out.find("Falsches-Kennwort-1"), std::string::npos) << traced.out;
  EXPECT_EQ(Value("STATE", 1), "open");
}

TEST_F(PostgresqlRunTest, PasswordInTheServiceIsNeverShown) {
  const PgServer& server = TestServer();
  const std::string secret = "Geheim-im-Dienst-7";
  const std::string address = server.host + ":" + server.port;
  const std::vector<std::string> services = {
      "postgresql://" + server.user + ":" + secret + "@" + address + "/" + server.database,
      "postgresql://" + server.user + "@" + address + "/" + server.database + "?password=" + secret,
      "host=" + server.host + " port=" + server.port + " password=" + secret +
          " dbname=" + server.database,
      // Malformed: libpq's own error texts quote the service.
      "postgresql://" + server.user + ":" + secret + "@[::1/" + server.database,
      "postgresql://" + server.user + ":" + secret + "@" + address + "/db?x=%zz",
      "host=" + server.host + " password='" + secret,
      "host=" + server.host + " password=" + secret + " dbname",
  };
  for (const std::string& service : services) {
    SCOPED_TRACE(service);
    WriteCredentials({service, server.user, "", "POSTGRESQL"});
    const ProcessResult result = Run({"CLOSE", "QV.INI", "alpha", "/D"});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_NE(result.out.find("\ndbConnect_Status: -402\n Datenbankmeldung: "), std::string::npos)
        << result.out;
    EXPECT_EQ(result.out.find(secret), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("********"), std::string::npos) << result.out;
  }
}

// Every secret libpq knows (password, sslpassword) is masked in the
// server's messages, here in one that quotes a database name equal to it.
TEST_F(PostgresqlRunTest, SecretsOfTheServiceAreMaskedInMessages) {
  const PgServer& server = TestServer();
  const std::string secret = "Geheim-ssl-7";
  for (const char* key : {"password", "sslpassword"}) {
    SCOPED_TRACE(key);
    WriteCredentials({"host=" + server.host + " port=" + server.port + " dbname=" + secret + " " +
                          key + "=" + secret,
                      server.user, server.password, "POSTGRESQL"});
    const ProcessResult result = Run({"CLOSE", "QV.INI", "alpha", "/D"});
    EXPECT_EQ(result.exit_status, 0);
    const std::size_t at = result.out.find("\ndbConnect_Status: -402\n Datenbankmeldung: ");
    ASSERT_NE(at, std::string::npos) << result.out;
    const std::string message = result.out.substr(at);
    EXPECT_NE(message.find("database \"********\" does not exist"), std::string::npos) << message;
    EXPECT_EQ(message.find(secret), std::string::npos) << message;
  }
}

// libpq warns about a password file that others may read on standard error
// itself, before any connection exists; the run's own lines stay on standard
// output.
TEST_F(PostgresqlRunTest, PasswordFileWarningGoesToStandardError) {
  const PgServer& server = TestServer();
  dir().Write(".pgpass", "*:*:*:*:" + server.password + "\n");
  chmod(dir().File(".pgpass").c_str(), 0644);
  WriteCredentials({server.Service(), server.user, "", "POSTGRESQL"});
  const ProcessResult result = Run({"CLOSE", "QV.INI", "alpha"}, {"HOME=" + dir().path()});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, "dbConnect_Status: -402\n");
  EXPECT_NE(result.err.find("WARNING: password file \"" + dir().File(".pgpass") +
                            "\" has group or world access"),
            std::string::npos)
      << result.err;
}

TEST_F(PostgresqlRunTest, ServerNotRunningFailsAtOnce) {
  const std::string service =
      "host=127.0.0.1 port=" + std::to_string(UnusedPort()) + " dbname=" + TestServer().database;
  WriteCredentials({service, TestServer().user, TestServer().password, "POSTGRESQL"});
  const Clock::time_point start = Clock::now();
  const ProcessResult result = Run({"CLOSE", "QV.INI", "alpha", "/D"});
  EXPECT_LT(SecondsSince(start), db::postgresql::kDefaultConnectTimeoutSeconds);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_NE(result.out.find("\ndbConnect_Status: -402\n Datenbankmeldung: "), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("Connection refused"), std::string::npos) << result.out;
}

// A server that accepts the connection and then stays silent must not hang the
// batch job: the connect gives up after the timeout, the service's own, else
// PGCONNECT_TIMEOUT's, else the tool's default, each as libpq reads it.
TEST_F(PostgresqlRunTest, SilentServerFailsAfterTheConnectTimeout) {
  constexpr double kDefault = db::postgresql::kDefaultConnectTimeoutSeconds;
  const SilentListener listener;
  const std::string address = "127.0.0.1 port=" + std::to_string(listener.port());
  struct Case {
    const char* what;
    std::string service;
    std::vector<std::string> env;
    bool traced;
    std::string shows;  // traced: the message; else the whole output ("": killed after 3 s)
    double at_least;    // seconds
    double below;
  };
  const std::vector<Case> cases = {
      {"the default",
       "host=" + address + " dbname=x",
       {},
       true,
       "timeout",
       kDefault - 1,
       3 * kDefault},
      {"the service's own timeout wins over PGCONNECT_TIMEOUT",
       "postgresql://127.0.0.1:" + std::to_string(listener.port()) + "/x?connect_timeout=2",
       {"PGCONNECT_TIMEOUT=9"},
       false,
       "dbConnect_Status: -402\n",
       1.5,
       kDefault - 0.5},
      {"PGCONNECT_TIMEOUT wins over the default",
       "host=" + address + " dbname=x",
       {"PGCONNECT_TIMEOUT=2"},
       false,
       "dbConnect_Status: -402\n",
       1.5,
       kDefault - 0.5},
      {"1 counts as 2",
       "host=" + address + " dbname=x connect_timeout=1",
       {},
       true,
       "timeout",
       1.5,
       kDefault - 0.5},
      {"only whole numbers",
       "host=" + address + " dbname=x connect_timeout=0.5",
       {},
       true,
       "invalid integer value \"0.5\" for connection option \"connect_timeout\"",
       0,
       1},
      // 0 or less: no timeout at all.
      {"-1 waits for ever",
       "host=" + address + " dbname=x connect_timeout=-1",
       {},
       false,
       "",
       2.9,
       2 * kDefault},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteCredentials({c.service, "someone", "secret", "POSTGRESQL"});
    ProcessOptions options;
    options.env = c.env;
    options.kill_after_ms = c.shows.empty() ? 3000 : 30000;
    std::vector<std::string> args = {"CLOSE", "QV.INI", "alpha"};
    if (c.traced) args.emplace_back("/D");
    const Clock::time_point start = Clock::now();
    const ProcessResult result = Workbench::Run(args, options);
    const double seconds = SecondsSince(start);
    if (c.shows.empty()) {
      EXPECT_EQ(result.exit_status, 128 + SIGKILL);
    } else {
      EXPECT_EQ(result.exit_status, 0);
    }
    if (c.traced) {
      EXPECT_NE(result.out.find("\ndbConnect_Status: -402\n Datenbankmeldung: "), std::string::npos)
          << result.out;
      EXPECT_NE(result.out.find(c.shows), std::string::npos) << result.out;
    } else {
      EXPECT_EQ(result.out, c.shows);
    }
    EXPECT_GE(seconds, c.at_least);
    // Under a wrapper (valgrind) the start of the tool alone can take
    // seconds: which timeout won is told by the times of a plain run.
    if (std::getenv("KOLVADEX_TEST_WRAPPER") == nullptr) {
      EXPECT_LT(seconds, c.below);
    }
  }
}

TEST_F(PostgresqlRunTest, UnknownSchemaFailsTheConnect) {
  const PgServer& server = TestServer();
  WriteCredentials(
      {"host=" + server.host + " port=" + server.port + " dbname=" + server.database_without_schema,
       server.user, server.password, "POSTGRESQL"});
  const ProcessResult result = Run({"CLOSE", "QV.INI", "alpha"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, "dbConnect_Status: -400\n");

  const ProcessResult traced = Run({"CLOSE", "QV.INI", "alpha", "/D"});
  EXPECT_EQ(traced.exit_status, 0);
  EXPECT_TRUE(
      traced.out.ends_with("\ndbConnect_Status: -400\n"
                           " Datenbankmeldung: SQLSTATE 3F000: Schema \"RARAZOVE\" existiert nicht"
                           " (auch nicht als \"rarazove\")\n"))
      << traced.out;

  // The statement file is read only after the schema was found: what reading
  // it prints never shows, and a missing statement does not change the
  // outcome.
  for (const bool without_file : {false, true}) {
    SCOPED_TRACE(without_file ? "no statement file" : "no such section");
    if (without_file) std::remove(dir().File(StatementFileName()).c_str());
    const ProcessResult missing = Run({"NO_SUCH_SECTION", "QV.INI", "alpha", "/D"});
    EXPECT_EQ(missing.exit_status, 0);
    EXPECT_EQ(missing.out.find("GetIniValues"), std::string::npos) << missing.out;
    EXPECT_TRUE(missing.out.ends_with(
        "\ndbConnect_Status: -400\n"
        " Datenbankmeldung: SQLSTATE 3F000: Schema \"RARAZOVE\" existiert nicht"
        " (auch nicht als \"rarazove\")\n"))
        << missing.out;
  }
}

TEST_F(PostgresqlRunTest, RejectedStatementChangesNothing) {
  const std::string before = Rows();
  struct Case {
    const char* section;
    int status;
    const char* message;
  };
  for (const Case& c :
       {Case{"SYNTAX", -400, "SQLSTATE 42601: syntax error at end of input"},
        Case{"COPY", -400, "COPY wird nicht unterstuetzt"},
        Case{"COPY_OUT", -400, "COPY wird nicht unterstuetzt"},
        // As PostgreSQL's embedded-SQL precompiler reports it.
        Case{"TWO_ROWS", -404,
             "SQLSTATE 21000: more than one row returned by a subquery used as an expression"}}) {
    SCOPED_TRACE(c.section);
    const std::string status_line = "\n SQL-Fehler : " + std::to_string(c.status) + "\n";
    const ProcessResult result = Run({c.section, "QV.INI", "x"});
    EXPECT_EQ(result.exit_status, 4);
    EXPECT_EQ(result.out, status_line);
    const ProcessResult traced = Run({c.section, "QV.INI", "x", "/D"});
    EXPECT_EQ(traced.exit_status, 4);
    EXPECT_TRUE(traced.out.ends_with(status_line + " Datenbankmeldung: " + c.message + "\n"))
        << traced.out;
    EXPECT_EQ(Rows(), before);
  }
}

// The server dies while the statement runs: its own message is shown, not the
// failed rollback's.
TEST_F(PostgresqlRunTest, FirstErrorStaysWhenTheRollbackFails) {
  const std::string before = Rows();
  const ProcessResult result = Run({"SUICIDE", "QV.INI", "x", "/D"});
  EXPECT_EQ(result.exit_status, 4);
  EXPECT_NE(result.out.find("\n SQL-Fehler : -400\n"
                            " Datenbankmeldung: SQLSTATE 57P01: terminating connection due to "
                            "administrator command\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(result.out.find("no connection to the server"), std::string::npos) << result.out;
  EXPECT_EQ(Rows(), before);
}

// Unqualified names resolve in the application schema alone, as Oracle's
// CURRENT_SCHEMA: a table that exists only in public is not found.
TEST_F(PostgresqlRunTest, TableOnlyInPublicIsNotFound) {
  PgExec("DROP TABLE IF EXISTS public." + table_ + "_audit; CREATE TABLE public." + table_ +
         "_audit (ID INTEGER)");
  const ProcessResult result = Run({"AUDIT", "QV.INI", "x", "/D"});
  EXPECT_EQ(result.exit_status, 4);
  EXPECT_TRUE(
      result.out.ends_with("\n SQL-Fehler : -400\n Datenbankmeldung: SQLSTATE 42P01: "
                           "relation \"" +
                           table_ + "_audit\" does not exist\n"))
      << result.out;
  EXPECT_EQ(PgQueryValue("SELECT count(*) FROM public." + table_ + "_audit"), "0");
}

// A procedure that commits cannot run inside the tool's transaction.
TEST_F(PostgresqlRunTest, CallOfAProcedureThatCommitsFails) {
  PgExec("CREATE OR REPLACE PROCEDURE rarazove." + table_ +
         "_close() LANGUAGE plpgsql AS $$ BEGIN UPDATE rarazove." + table_ +
         " SET STATE = 'called'; COMMIT; END $$");
  const std::string before = Rows();
  const ProcessResult result = Run({"CALL", "QV.INI", "x", "/D"});
  EXPECT_EQ(result.exit_status, 4);
  EXPECT_TRUE(result.out.ends_with(
      "\n SQL-Fehler : -400\n Datenbankmeldung: SQLSTATE 2D000: invalid transaction termination\n"))
      << result.out;
  EXPECT_EQ(Rows(), before);
}

// The connection breaks while COMMIT waits for a synchronous standby (that
// never comes): the server has committed locally, so the outcome is unknown
// to the run and a rerun would apply the change twice.
TEST_F(PostgresqlRunTest, ConnectionLostDuringCommitEndsWithStatus5) {
  const std::string application = "kvx_lost_" + std::to_string(getpid());
  WriteCredentials({TestServer().Service() + " application_name=" + application +
                        " options='-c synchronous_commit=on'",
                    TestServer().user, TestServer().password, "POSTGRESQL"});
  ProcessResult result;
  std::thread run([&] { result = Run({"CLOSE", "QV.INI", "alpha", "/D"}); });
  std::string terminated;
  for (int i = 0; i < 200 && terminated != "t"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    terminated = PgQueryValue(
        "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = '" +
        application + "' AND wait_event = 'SyncRep'");
  }
  run.join();
  EXPECT_EQ(terminated, "t");
  EXPECT_EQ(result.exit_status, 5);
  EXPECT_NE(result.out.find(
                " Datenbankhinweis: WARNING: canceling the wait for synchronous replication and "
                "terminating connection due to administrator command DETAIL: The transaction has "
                "already committed locally, but might not have been replicated to the standby.\n"
                "dbCommit_Status: -400\n"
                "Ergebnis des Commits unbekannt (Verbindung zur Datenbank abgebrochen); Daten vor "
                "einer Wiederholung pruefen\n"
                " Datenbankmeldung: "),
            std::string::npos)
      << result.out;
  // The row was committed after all.
  EXPECT_EQ(Value("STATE", 1), "closed");
}

// A deferred constraint is checked at commit, and a rehearsal checks it
// before it rolls back: both end alike, and nothing changes.
TEST_F(PostgresqlRunTest, ViolationFoundByTheCommitRollsBack) {
  const std::string before = Rows();
  struct Case {
    const char* section;
    int status;
    const char* sqlstate;
  };
  for (const Case& c : {Case{"SAMECODE", -403, "23505"}, Case{"ORPHAN", -400, "23503"}}) {
    for (const bool rehearsal : {false, true}) {
      SCOPED_TRACE(std::string(c.section) + (rehearsal ? ", rehearsal" : ""));
      const ProcessResult result =
          Workbench::Run({c.section, "QV.INI", "x", "/D"}, rehearsal ? DryRun() : ProcessOptions{});
      EXPECT_EQ(result.exit_status, 4);
      EXPECT_NE(result.out.find("\n SQL-Fehler : 0\n"
                                "dbCommit_Status: " +
                                std::to_string(c.status) + "\n Datenbankmeldung: SQLSTATE " +
                                c.sqlstate + ": "),
                std::string::npos)
          << result.out;
      EXPECT_EQ(result.out.ends_with("Probelauf: zurueckgerollt, nichts festgeschrieben\n"),
                rehearsal)
          << result.out;
      EXPECT_EQ(Rows(), before);
    }
  }
}

// Notices are kept only as far as the trace shows them, however many come.
TEST_F(PostgresqlRunTest, ManyNoticesAreCountedNotKept) {
  const ProcessResult quiet = Run({"NOTICES", "QV.INI", "x"});
  EXPECT_EQ(quiet.exit_status, 58);
  EXPECT_EQ(quiet.out, "");
  const ProcessResult traced = Run({"NOTICES", "QV.INI", "x", "/D"});
  EXPECT_EQ(traced.exit_status, 58);
  std::string expected;
  for (std::size_t i = 1; i <= db::kMaxNotices; ++i) {
    expected += " Datenbankhinweis: NOTICE: Hinweis " + std::to_string(i) + "\n";
  }
  expected += " Datenbankhinweise: " + std::to_string(200000 - db::kMaxNotices) +
              " weitere ausgelassen\n\n SQL-Fehler : 0\n";
  EXPECT_TRUE(traced.out.ends_with("  >>>>> SQL-Statement <<<<<\n" + expected)) << traced.out;
}

TEST_F(PostgresqlRunTest, MergeOfNoRowIs1403) {
  const std::string before = Rows();
  const ProcessResult result = Run({"MERGE_NONE", "QV.INI", "x", "/D"});
  EXPECT_EQ(result.exit_status, 58);
  EXPECT_TRUE(result.out.ends_with("\n SQL-Fehler : 1403\n")) << result.out;
  EXPECT_EQ(Rows(), before);
}

TEST_F(PostgresqlRunTest, TwentyRunsAtOnceEachApplyTheirChange) {
  constexpr int kRuns = 20;
  std::vector<ProcessResult> results(kRuns);
  std::vector<std::thread> threads;
  for (int i = 0; i < kRuns; ++i) {
    threads.emplace_back([this, &results, i] {
      results[static_cast<std::size_t>(i)] = Run({"COUNT", "QV.INI", "x"});
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const ProcessResult& result : results) {
    EXPECT_EQ(result.exit_status, 58) << result.out;
    EXPECT_EQ(result.out, "");
  }
  EXPECT_EQ(Value("N", 1), std::to_string(kRuns));
  EXPECT_EQ(Value("N", 2), "0");
}

// libpq and its dependencies cost start-up time: only a PostgreSQL run loads it.
TEST_F(PostgresqlRunTest, OnlyAPostgresqlRunLoadsLibpq) {
  const ProcessResult postgresql = Run({"CLOSE", "QV.INI", "alpha"}, {"LD_DEBUG=libs"});
  EXPECT_EQ(postgresql.exit_status, 58);
  EXPECT_NE(postgresql.err.find("libpq.so.5"), std::string::npos);

  const std::string db = dir().File("app.db");
  ExecSql(db,
          "CREATE TABLE TERM (NAME TEXT, STATE TEXT); INSERT INTO TERM VALUES ('alpha', 'open');");
  dir().Write("KOLVADEX.SQLITE.INI",
              "[CLOSE]\nSQL001=UPDATE TERM SET STATE = 'closed' WHERE NAME = '$parm01'\n");
  WriteCredentials({db, "", "", "SQLITE"});
  const ProcessResult sqlite = Run({"CLOSE", "QV.INI", "alpha"}, {"LD_DEBUG=libs"});
  EXPECT_EQ(sqlite.exit_status, 58);
  EXPECT_NE(sqlite.err.find("libsqlite3"), std::string::npos);  // the loader did report
  EXPECT_EQ(sqlite.err.find("libpq"), std::string::npos);
  EXPECT_EQ(QueryValue(db, "SELECT STATE FROM TERM"), "closed");
}
}  // namespace
}  // namespace kolvadex::testing
