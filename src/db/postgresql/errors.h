// PostgreSQL outcomes as session statuses: the one place they are translated.
//
// The numbers are those of PostgreSQL's embedded-SQL precompiler (its sqlcode):
// a connection that cannot be opened is kStatusConnectFailed, a unique
// violation (SQLSTATE 23505) kStatusUniqueViolation, a cardinality violation
// (21000, a subquery that returned more than one row)
// kStatusCardinalityViolation, and every other error kStatusServerError. The
// SQLSTATE itself goes into the message.
#ifndef KOLVADEX_DB_POSTGRESQL_ERRORS_H_
#define KOLVADEX_DB_POSTGRESQL_ERRORS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kolvadex::db::postgresql {

inline constexpr int kStatusServerError = -400;
inline constexpr int kStatusConnectFailed = -402;
inline constexpr int kStatusUniqueViolation = -403;
inline constexpr int kStatusCardinalityViolation = -404;

// The status for an error the server reported with `sqlstate` (five
// characters; nullptr or empty when the error has none, for example when
// libpq itself failed).
int StatusFromSqlState(const char* sqlstate);

// Whether `sqlstate` says the connection is gone: class 08 (connection
// exception) or 57P01 to 57P03 (the server shut down or terminated the
// session). False for nullptr.
bool IsConnectionLoss(const char* sqlstate);

// Whether a command status tag ("UPDATE 0", "INSERT 0 0", "MERGE 0", ...)
// reports an UPDATE, DELETE, INSERT or MERGE that processed no row. Read from
// the tag itself: libpq before version 15 gives no row count for MERGE.
bool NoRowsProcessed(std::string_view command_status);

// The rows an UPDATE, DELETE, INSERT or MERGE processed, read from its command
// status tag ("UPDATE 3" -> 3); 0 for any other tag or one without a number.
std::uint64_t RowsInCommandTag(std::string_view command_status);

// The message for an error: "SQLSTATE <code>: <primary message>" when the
// server sent both, otherwise `fallback` (libpq's own text). Always one line.
std::string ErrorText(const char* sqlstate, const char* primary, const char* fallback);

// `text` on one line: line breaks and tabs become blanks, runs of blanks one
// blank, and blanks at both ends are dropped.
std::string OneLine(std::string_view text);

// `text` with every occurrence of each non-empty secret replaced by "********".
std::string Redact(std::string text, const std::vector<std::string>& secrets);

}  // namespace kolvadex::db::postgresql

#endif  // KOLVADEX_DB_POSTGRESQL_ERRORS_H_
