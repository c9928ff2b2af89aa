#include "support/postgresql_backend.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "support/pg_fixture.h"

namespace kolvadex::testing {
namespace {

constexpr const char* kSearchPath = "SET search_path TO rarazove; ";

class SecondSession : public RowHolder {
 public:
  explicit SecondSession(const PostgresqlBackend& backend) : backend_(backend) {
    session_.Exec("BEGIN; UPDATE rarazove." + backend.Table() + " SET STATE = 'held' WHERE ID = 1");
  }
  bool WaitUntilBlocked(int /*pid*/, int /*signal*/) override {
    for (int i = 0; i < 400; ++i) {
      if (backend_.WaitsForALock()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }
  void ExpectRunGone() override { EXPECT_EQ(backend_.LeftOnTheServer(), "0 active, 0 waiting"); }
  void Commit() override { session_.Exec("COMMIT"); }

 private:
  const PostgresqlBackend& backend_;
  PgSession session_;
};

}  // namespace

void PostgresqlBackend::Open(const TempDir& /*dir*/, const std::string& test) {
  std::string name;
  for (const char c : test) {
    name += std::isalnum(static_cast<unsigned char>(c)) != 0
                ? static_cast<char>(std::tolower(static_cast<unsigned char>(c)))
                : '_';
  }
  // Short enough for the names the server derives from it (constraints).
  if (name.size() > 38) {
    char hash[9];
    std::snprintf(hash, sizeof hash, "%08zx", std::hash<std::string>{}(name)&0xffffffffU);
    name = name.substr(name.size() - 29) + "_" + hash;
  }
  table_ = "t_" + name;
  application_ = "kvx_" + name + "_" + std::to_string(getpid());
  PgExec("DROP TABLE IF EXISTS rarazove." + table_);
}

Credentials PostgresqlBackend::Login() const {
  const PgServer& server = TestServer();
  return {server.Service() + " application_name=" + application_, server.user, server.password,
          "POSTGRESQL"};
}

void PostgresqlBackend::Exec(const std::string& sql) {
  PgExec(kSearchPath + ReplaceTerm(sql, table_));
}

std::string PostgresqlBackend::Query(const std::string& sql) {
  return PgQueryValue(kSearchPath + ReplaceTerm(sql, table_));
}

std::string PostgresqlBackend::Rows() {
  return PgQueryValue(
      "SELECT string_agg(concat_ws('/', ID, NAME, coalesce(STATE, 'NULL')), ' ' ORDER BY ID) "
      "FROM rarazove." +
      table_);
}

void PostgresqlBackend::CreateJournal() {
  DropJournal();
  PgExec(kSearchPath + JournalDefinition("postgresql.sql"));
}

void PostgresqlBackend::DropJournal() {
  PgExec("DROP TABLE IF EXISTS rarazove.kolvadex_journal CASCADE");
}

std::vector<OddJournal> PostgresqlBackend::OddJournals() const {
  const auto table = [](const std::string& key, const std::string& applied_at) {
    return "CREATE TABLE KOLVADEX_JOURNAL (RUN_KEY varchar(200) NOT NULL" + key +
           ", SECTION_NAME text NOT NULL, ROWS_PROCESSED bigint NOT NULL, APPLIED_AT " +
           applied_at + " NOT NULL);";
  };
  const std::string keyed = table(" PRIMARY KEY", "timestamptz");
  return {
      {"no primary key", table("", "timestamptz"), 3},
      {"trigger that returns no row",
       keyed + "CREATE OR REPLACE FUNCTION rarazove.kj_none() RETURNS trigger LANGUAGE plpgsql AS "
               "$$BEGIN RETURN NULL; END$$;"
               "CREATE TRIGGER kj_bi BEFORE INSERT ON KOLVADEX_JOURNAL FOR EACH ROW EXECUTE "
               "FUNCTION rarazove.kj_none()",
       3},
      {"rule that does nothing instead",
       keyed + "CREATE RULE kj_nothing AS ON INSERT TO KOLVADEX_JOURNAL DO INSTEAD NOTHING", 3},
      {"trigger that deletes the row after the update",
       keyed + "CREATE OR REPLACE FUNCTION rarazove.kj_drop() RETURNS trigger LANGUAGE plpgsql AS "
               "$$BEGIN DELETE FROM rarazove.KOLVADEX_JOURNAL WHERE RUN_KEY = NEW.RUN_KEY; RETURN "
               "NULL; END$$;"
               "CREATE TRIGGER kj_au AFTER UPDATE ON KOLVADEX_JOURNAL FOR EACH ROW EXECUTE "
               "FUNCTION rarazove.kj_drop()",
       4},
      // A time kept as text is still read back as a time.
      {"time kept as text", table(" PRIMARY KEY", "text"), 58},
  };
}

bool PostgresqlBackend::HasTable(const std::string& name) {
  return PgQueryValue("SELECT to_regclass('rarazove." + ReplaceTerm(name, table_) +
                      "') IS NOT NULL") == "t";
}

Failure PostgresqlBackend::Refused(Refusal refusal) const {
  switch (refusal) {
    case Refusal::kNoSuchTable:
      return {-400, "SQLSTATE 42P01: relation \"no_such_table\" does not exist"};
    case Refusal::kUniqueViolation:
      return {-403, "SQLSTATE 23505: duplicate key value violates unique constraint \"" + table_ +
                        "_name_key\""};
    case Refusal::kTwoStatements:
      return {-400, "SQLSTATE 42601: cannot insert multiple commands into a prepared statement"};
  }
  return {};
}

Failure PostgresqlBackend::Cancelled(Cancel why) const {
  return why == Cancel::kTimeLimit
             ? Failure{-400, "SQLSTATE 57014: canceling statement due to statement timeout"}
             : Failure{-400, ""};
}

std::unique_ptr<RowHolder> PostgresqlBackend::HoldRow() {
  return std::make_unique<SecondSession>(*this);
}

std::string PostgresqlBackend::LeftOnTheServer() const {
  const std::string run =
      "(SELECT pid FROM pg_catalog.pg_stat_activity WHERE application_name = '" + application_ +
      "')";
  return PgQueryValue("SELECT (SELECT count(*) FROM pg_catalog.pg_stat_activity WHERE pid IN " +
                      run +
                      " AND state <> 'idle') || ' active, ' || (SELECT count(*) FROM "
                      "pg_catalog.pg_locks WHERE NOT granted AND pid IN " +
                      run + ") || ' waiting'");
}

bool PostgresqlBackend::WaitsForALock() const {
  return PgQueryValue(
             "SELECT count(*) FROM pg_catalog.pg_stat_activity WHERE application_name = '" +
             application_ + "' AND wait_event_type = 'Lock'") == "1";
}

}  // namespace kolvadex::testing
