#include "support/sqlite_backend.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace kolvadex::testing {
namespace {

// Waits until process `pid` has the file `path` open (Linux: /proc/PID/fd).
bool WaitUntilOpen(int pid, const std::string& path) {
  const std::filesystem::path wanted = std::filesystem::canonical(path);
  for (int i = 0; i < 4000; ++i) {
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
      std::error_code unreadable;
      if (std::filesystem::read_symlink(entry.path(), unreadable) == wanted) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

class LockHolder : public RowHolder {
 public:
  explicit LockHolder(std::string path) : path_(std::move(path)) {
    sqlite3_open(path_.c_str(), &db_);
    EXPECT_TRUE(Exec("BEGIN IMMEDIATE; UPDATE TERM SET STATE = 'held' WHERE ID = 1"));
  }
  ~LockHolder() override { sqlite3_close(db_); }

  bool WaitUntilBlocked(int pid, int signal) override {
    // Connected, then catching the signal: the run is at its statement (a
    // wrapper such as valgrind catches every signal from the start).
    if (!WaitUntilOpen(pid, path_) || !WaitUntilCatching(pid, signal, 20000)) return false;
    const char* wrapper = std::getenv("KOLVADEX_TEST_WRAPPER");
    std::this_thread::sleep_for(
        std::chrono::milliseconds(wrapper != nullptr && *wrapper != '\0' ? 2000 : 300));
    return true;
  }

  void Commit() override { EXPECT_TRUE(Exec("COMMIT")); }

 private:
  bool Exec(const char* sql) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
  }

  std::string path_;
  sqlite3* db_ = nullptr;
};

}  // namespace

std::string SqliteRows(const std::string& path) {
  return QueryValue(path,
                    "SELECT group_concat(ID || '/' || NAME || '/' || ifnull(STATE, 'NULL'), ' ') "
                    "FROM (SELECT * FROM TERM ORDER BY ID)");
}

bool SqliteHasTable(const std::string& path, const std::string& name) {
  return QueryValue(path, "SELECT count(*) FROM sqlite_master WHERE name = '" + name + "'") == "1";
}

std::unique_ptr<RowHolder> HoldSqliteRow(const std::string& path) {
  return std::make_unique<LockHolder>(path);
}

void SqliteBackend::Open(const TempDir& dir, const std::string& /*test*/) {
  database_ = dir.File("app.db");
}

Credentials SqliteBackend::Login() const { return {database_, "scott", "tiger", "SQLITE"}; }

void SqliteBackend::Exec(const std::string& sql) { ExecSql(database_, sql); }

std::string SqliteBackend::Query(const std::string& sql) { return QueryValue(database_, sql); }

std::string SqliteBackend::Rows() { return SqliteRows(database_); }

bool SqliteBackend::HasTable(const std::string& name) { return SqliteHasTable(database_, name); }

void SqliteBackend::CreateJournal() {
  DropJournal();
  ExecSql(database_, JournalDefinition("sqlite.sql"));
}

void SqliteBackend::DropJournal() { ExecSql(database_, "DROP TABLE IF EXISTS KOLVADEX_JOURNAL"); }

std::vector<OddJournal> SqliteBackend::OddJournals() const {
  const auto table = [](const std::string& key) {
    return "CREATE TABLE KOLVADEX_JOURNAL (RUN_KEY TEXT NOT NULL" + key +
           ", SECTION_NAME TEXT NOT NULL, ROWS_PROCESSED INTEGER NOT NULL, APPLIED_AT TEXT NOT "
           "NULL);";
  };
  return {
      {"no primary key", table(""), 3},
      {"primary key on conflict ignore", table(" PRIMARY KEY ON CONFLICT IGNORE"), 58},
      {"primary key on conflict replace", table(" PRIMARY KEY ON CONFLICT REPLACE"), 58},
      {"trigger that ignores the insert", table(" PRIMARY KEY") + kSqliteJournalIgnoresInserts, 3},
      {"trigger that deletes the row after the update",
       table(" PRIMARY KEY") + kSqliteJournalDropsUpdatedRows, 4},
  };
}

Failure SqliteBackend::Refused(Refusal refusal) const {
  switch (refusal) {
    case Refusal::kNoSuchTable:
      return {-1, "no such table: NO_SUCH_TABLE"};
    case Refusal::kUniqueViolation:
      return {-2067, "UNIQUE constraint failed: TERM.NAME"};
    case Refusal::kTwoStatements:
      return {-1, "der Text enthaelt mehr als eine SQL-Anweisung"};
  }
  return {};
}

Failure SqliteBackend::Cancelled(Cancel why) const {
  return why == Cancel::kTimeLimit ? Failure{-5, "database is locked"} : Failure{-5, ""};
}

std::unique_ptr<RowHolder> SqliteBackend::HoldRow() { return HoldSqliteRow(database_); }

}  // namespace kolvadex::testing
