// PostgreSQL outcomes as session outcomes: the one place they are translated.
//
// The codes (db/status.h) are those of PostgreSQL's embedded-SQL precompiler
// (its sqlcode): a connection that cannot be opened is
// kStatusPostgresqlConnectFailed, a unique violation (SQLSTATE 23505)
// kStatusPostgresqlUniqueViolation, a cardinality violation (21000, a
// subquery that returned more than one row)
// kStatusPostgresqlCardinalityViolation, and every other error
// kStatusPostgresqlServerError. The SQLSTATE itself goes into the message.
#ifndef KOLVADEX_DB_POSTGRESQL_ERRORS_H_
#define KOLVADEX_DB_POSTGRESQL_ERRORS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/status.h"

namespace kolvadex::db::postgresql {

// The code for an error the server reported with `sqlstate` (five
// characters; nullptr or empty when the error has none, for example when
// libpq itself failed).
int StatusFromSqlState(const char* sqlstate);

// Whether `sqlstate` says the connection is gone: class 08 (connection
// exception) or 57P01 to 57P03 (the server shut down or terminated the
// session). False for nullptr.
bool IsConnectionLoss(const char* sqlstate);

// The failure of a command the server (or libpq) refused: the code for
// `sqlstate`, ErrorText(sqlstate, primary, fallback) as the message, and
// whether the connection is gone (`connection_bad`, libpq's own view, or
// IsConnectionLoss(sqlstate)). Its condition: a unique violation for 23505;
// a missing table for 42P01 when the error points into the command's own
// text (`in_statement_text`), not into a trigger's or a function's.
Status ServerFailure(const char* sqlstate, const char* primary, const char* fallback,
                     bool connection_bad, bool in_statement_text = false);

// Whether `sqlstate` is 57014 (query_canceled: a statement timeout or a cancel
// request). False for nullptr.
bool IsQueryCanceled(const char* sqlstate);

// The rows an UPDATE, DELETE, INSERT or MERGE processed, read from its command
// status tag ("UPDATE 3" -> 3, "INSERT 0 12" -> 12, "MERGE 0" -> 0); nothing
// for any other tag or one without a number. Read from the tag itself: libpq
// before version 15 gives no row count for MERGE.
std::optional<std::uint64_t> RowsInCommandTag(std::string_view command_status);

// The message for an error: "SQLSTATE <code>: <primary message>" when the
// server sent both, otherwise `fallback` (libpq's own text). Always one line.
std::string ErrorText(const char* sqlstate, const char* primary, const char* fallback);

// `text` with every occurrence of each non-empty secret replaced by "********".
std::string Redact(std::string text, const std::vector<std::string>& secrets);

}  // namespace kolvadex::db::postgresql

#endif  // KOLVADEX_DB_POSTGRESQL_ERRORS_H_
