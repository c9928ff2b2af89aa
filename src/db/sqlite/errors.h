// SQLite result codes as session outcomes: the one place they are translated.
#ifndef KOLVADEX_DB_SQLITE_ERRORS_H_
#define KOLVADEX_DB_SQLITE_ERRORS_H_

#include <string>

#include "db/status.h"

struct sqlite3;

namespace kolvadex::db::sqlite {

// Success for SQLITE_OK, SQLITE_DONE and SQLITE_ROW; otherwise a failure with
// the negative extended result code and `message`.
Status StatusFromResult(int extended_result, std::string message);

// The failure of the connection's latest call: its extended result code and
// error text on one line.
Status LatestError(sqlite3* db);

// The connection's latest error text on one line, or `fallback` without a
// connection.
std::string ErrorText(sqlite3* db, const char* fallback);

}  // namespace kolvadex::db::sqlite

#endif  // KOLVADEX_DB_SQLITE_ERRORS_H_
