#include "db/sqlite/errors.h"

#include <sqlite3.h>

#include <utility>

#include "common/one_line.h"

namespace kolvadex::db::sqlite {

Status StatusFromResult(int extended_result, std::string message) {
  if (extended_result == SQLITE_OK || extended_result == SQLITE_DONE ||
      extended_result == SQLITE_ROW) {
    return Status::Ok();
  }
  Status status = Status::Error(-extended_result, std::move(message));
  if (extended_result == SQLITE_CONSTRAINT_PRIMARYKEY ||
      extended_result == SQLITE_CONSTRAINT_UNIQUE) {
    status.SetCondition(Condition::kUniqueViolation);
  } else if ((extended_result & 0xff) == SQLITE_ERROR &&
             status.message().starts_with("no such table")) {
    status.SetCondition(Condition::kMissingTable);
  }
  return status;
}

Status LatestError(sqlite3* db) {
  return StatusFromResult(sqlite3_extended_errcode(db), ErrorText(db, ""));
}

std::string ErrorText(sqlite3* db, const char* fallback) {
  return OneLine(db != nullptr ? sqlite3_errmsg(db) : fallback);
}

}  // namespace kolvadex::db::sqlite
