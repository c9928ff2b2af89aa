// The PostgreSQL session against the test run's server, below the driver:
// loading libpq, the schema switch, transactions and failures that the
// command line cannot provoke.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "db/postgresql/session.h"
#include "db/session.h"
#include "db/status.h"
#include "support/pg_fixture.h"

namespace kolvadex::db::postgresql {
namespace {

using testing::PgExec;
using testing::PgQueryValue;
using testing::TestServer;

std::unique_ptr<Session> Connected(const std::string& service_extra = "") {
  std::unique_ptr<Session> session = MakeSession();
  const testing::PgServer& server = TestServer();
  const std::string service = server.Service() + service_extra;
  const Status status = session->Connect({server.user, server.password, service});
  EXPECT_EQ(status.code(), 0) << status.message();
  return session;
}

TEST(PostgresqlSessionTest, MissingLibraryMakesTheBackendUnavailable) {
  const std::unique_ptr<Session> session = MakeSession("libpq-not-installed.so.5");
  const Status connected = session->Connect({"u", "p", "db"});
  EXPECT_EQ(connected.code(), kStatusBackendUnavailable);
  const std::string& message = connected.message();
  EXPECT_TRUE(
      message.starts_with("PostgreSQL-Clientbibliothek libpq-not-installed.so.5 kann "
                          "nicht geladen werden: "))
      << message;
  EXPECT_NE(message.find("libpq-not-installed.so.5: cannot open shared object file"),
            std::string::npos)
      << message;
  EXPECT_EQ(message.find('\n'), std::string::npos);
  // Nothing else works, nothing crashes.
  EXPECT_LT(session->SwitchSchema("RARAZOVE").code(), 0);
  EXPECT_LT(session->Execute("UPDATE T SET X = 1").code(), 0);
  EXPECT_LT(session->Commit().code(), 0);
  EXPECT_EQ(session->Rollback().code(), 0);
}

TEST(PostgresqlSessionTest, LibraryWithoutLibpqFunctionsIsRefused) {
  const std::unique_ptr<Session> session = MakeSession("libsqlite3.so.0");
  const Status connected = session->Connect({"u", "p", "db"});
  EXPECT_EQ(connected.code(), kStatusBackendUnavailable);
  EXPECT_EQ(connected.message(),
            "PostgreSQL-Clientbibliothek libsqlite3.so.0 kann nicht geladen werden: die Funktion "
            "PQconnectdbParams fehlt (libpq 14 oder neuer noetig)");
}

TEST(PostgresqlSessionTest, SchemaIsFoundAsGivenFirstThenInLowerCase) {
  PgExec(
      "DROP SCHEMA IF EXISTS \"KvxExact\", kvxexact, kvxlower CASCADE;"
      "CREATE SCHEMA \"KvxExact\"; CREATE SCHEMA kvxexact; CREATE SCHEMA kvxlower;"
      "CREATE TABLE \"KvxExact\".marker (hits INTEGER); INSERT INTO \"KvxExact\".marker VALUES (0);"
      "CREATE TABLE kvxexact.marker (hits INTEGER); INSERT INTO kvxexact.marker VALUES (0);"
      "CREATE TABLE kvxlower.marker (hits INTEGER); INSERT INTO kvxlower.marker VALUES (0);"
      "DROP TABLE IF EXISTS public.kvx_public_only;"
      "CREATE TABLE public.kvx_public_only (hits INTEGER); "
      "INSERT INTO public.kvx_public_only VALUES (0);");
  for (const char* schema : {"KvxExact", "KVXLOWER", "kvxlower"}) {
    SCOPED_TRACE(schema);
    const std::unique_ptr<Session> session = Connected();
    const Status switched = session->SwitchSchema(schema);
    ASSERT_EQ(switched.code(), 0) << switched.message();
    const Status executed = session->Execute("UPDATE marker SET hits = hits + 1");
    EXPECT_EQ(executed.code(), 0) << executed.message();
    const Status committed = session->Commit();
    EXPECT_EQ(committed.code(), 0) << committed.message();
    // The schema alone is the search path: nothing resolves in public.
    const Status in_public = session->Execute("UPDATE kvx_public_only SET hits = hits + 1");
    EXPECT_EQ(in_public.code(), -400);
    EXPECT_EQ(in_public.message(), "SQLSTATE 42P01: relation \"kvx_public_only\" does not exist");
    EXPECT_EQ(session->Rollback().code(), 0);
  }
  EXPECT_EQ(PgQueryValue("SELECT hits FROM \"KvxExact\".marker"), "1");
  EXPECT_EQ(PgQueryValue("SELECT hits FROM kvxexact.marker"), "0");
  EXPECT_EQ(PgQueryValue("SELECT hits FROM kvxlower.marker"), "2");
  EXPECT_EQ(PgQueryValue("SELECT hits FROM public.kvx_public_only"), "0");
}

TEST(PostgresqlSessionTest, SchemaNameIsNeverSqlText) {
  for (const char* schema :
       {"rarazove\"; DROP SCHEMA rarazove CASCADE; --", "rarazove, public", "", "pg_catalog'"}) {
    SCOPED_TRACE(schema);
    const std::unique_ptr<Session> session = Connected();
    const Status switched = session->SwitchSchema(schema);
    EXPECT_EQ(switched.code(), -400);
    EXPECT_TRUE(switched.message().starts_with("SQLSTATE 3F000: Schema \"")) << switched.message();
  }
  EXPECT_EQ(PgQueryValue("SELECT count(*) FROM pg_namespace WHERE nspname = 'rarazove'"), "1");
}

TEST(PostgresqlSessionTest, TextsThatAreNotOneStatementAreRefused) {
  const std::unique_ptr<Session> session = Connected();
  const Status empty = session->Execute("");
  EXPECT_EQ(empty.code(), -400);
  EXPECT_EQ(empty.message(), "der Text enthaelt keine SQL-Anweisung");
  EXPECT_EQ(session->Execute("  -- nur ein Kommentar").code(), -400);
  EXPECT_EQ(session->Rollback().code(), 0);
}

TEST(PostgresqlSessionTest, RollbackAndClosingDiscardTheWork) {
  PgExec(
      "DROP TABLE IF EXISTS rarazove.kvx_discard;"
      "CREATE TABLE rarazove.kvx_discard (hits INTEGER); "
      "INSERT INTO rarazove.kvx_discard VALUES (0);");
  {
    const std::unique_ptr<Session> session = Connected();
    ASSERT_EQ(session->SwitchSchema("RARAZOVE").code(), 0);
    EXPECT_EQ(session->Commit().code(), 0);  // nothing to commit yet
    EXPECT_EQ(session->Execute("UPDATE kvx_discard SET hits = hits + 1").code(), 0);
    EXPECT_EQ(session->Rollback().code(), 0);
    EXPECT_EQ(session->Rollback().code(), 0);
    EXPECT_EQ(session->Execute("UPDATE kvx_discard SET hits = hits + 10").code(), 0);
    // Neither committed nor rolled back: closing the session discards it.
  }
  EXPECT_EQ(PgQueryValue("SELECT hits FROM rarazove.kvx_discard"), "0");
}

TEST(PostgresqlSessionTest, CommitAfterAFailedStatementIsNoSuccess) {
  const std::unique_ptr<Session> session = Connected();
  ASSERT_EQ(session->SwitchSchema("RARAZOVE").code(), 0);
  EXPECT_EQ(session->Execute("UPDATE no_such_table SET x = 1").code(), -400);
  const Status committed = session->Commit();
  EXPECT_EQ(committed.code(), -400);
  EXPECT_EQ(committed.message(),
            "SQLSTATE 25P02: die Transaktion war fehlgeschlagen und wurde zurueckgerollt");
  // The session is usable again.
  EXPECT_EQ(session->Execute("SELECT 1").code(), 0);
  EXPECT_EQ(session->Commit().code(), 0);
}

// The tool's own commands: values bound as text, row counts and rows as
// text, and the first failure ends them, in the statement's transaction.
TEST(PostgresqlSessionTest, OwnCommandsAnswerWithRowsAndStopAtTheFirstFailure) {
  PgExec(
      "DROP TABLE IF EXISTS rarazove.kvx_own;"
      "CREATE TABLE rarazove.kvx_own (k TEXT PRIMARY KEY, n BIGINT);");
  const std::unique_ptr<Session> session = Connected();
  ASSERT_EQ(session->SwitchSchema("RARAZOVE").code(), 0);
  const std::vector<Command> commands{{"INSERT INTO kvx_own VALUES ($1, $2)", {"a'b", "7"}, 0},
                                      {"SELECT k, n, NULL FROM kvx_own WHERE k = $1", {"a'b"}, 3},
                                      {"INSERT INTO kvx_own VALUES ($1, 0)", {"a'b"}, 0},
                                      {"SELECT 1", {}, 1}};
  std::vector<Answer> answers;
  const Status status = session->RunCommands(commands, answers);
  EXPECT_EQ(status.code(), kStatusPostgresqlUniqueViolation);
  EXPECT_EQ(status.condition(), Condition::kUniqueViolation);
  ASSERT_EQ(answers.size(), 2U);
  EXPECT_EQ(answers[0].rows_processed, 1U);
  EXPECT_EQ(answers[1].rows, (std::vector<std::vector<std::string>>{{"a'b", "7", ""}}));
  EXPECT_EQ(session->Rollback().code(), 0);
  EXPECT_EQ(PgQueryValue("SELECT count(*) FROM rarazove.kvx_own"), "0");
  const Command missing{"SELECT 1 FROM kvx_no_such_table", {}, 1};
  answers.clear();
  EXPECT_EQ(session->RunCommands({&missing, 1}, answers).condition(), Condition::kMissingTable);
  EXPECT_EQ(session->Rollback().code(), 0);
}

TEST(PostgresqlSessionTest, LostConnectionIsAnErrorNotACrash) {
  const std::unique_ptr<Session> session = Connected(" application_name=kvx_lost_connection");
  ASSERT_EQ(session->SwitchSchema("RARAZOVE").code(), 0);
  PgExec(
      "SELECT pg_terminate_backend(pid) FROM pg_stat_activity"
      " WHERE application_name = 'kvx_lost_connection'",
      true);
  const Status executed = session->Execute("SELECT 1");
  EXPECT_EQ(executed.code(), -400);
  EXPECT_FALSE(executed.message().empty());
  EXPECT_EQ(executed.message().find('\n'), std::string::npos);
  EXPECT_LT(session->Commit().code(), 0);
  static_cast<void>(session->Rollback());
}

TEST(PostgresqlSessionTest, ConnectAgainReplacesTheConnection) {
  const std::unique_ptr<Session> session = MakeSession();
  const testing::PgServer& server = TestServer();
  EXPECT_EQ(session->Connect({server.user, "wrong", server.Service()}).code(), -402);
  const Status unconnected = session->Execute("SELECT 1");
  EXPECT_EQ(unconnected.code(), -400);
  EXPECT_EQ(unconnected.message(), "keine Verbindung zur Datenbank");
  const Status connected = session->Connect({server.user, server.password, server.Service()});
  EXPECT_EQ(connected.code(), 0) << connected.message();
  EXPECT_EQ(session->Execute("SELECT 1").code(), 0);
  EXPECT_EQ(session->Commit().code(), 0);
}

}  // namespace
}  // namespace kolvadex::db::postgresql
