// The outcome of one session operation (db/session.h), and every status code
// with a meaning of its own, whatever the backend.
//
// A Status is a value: the code, the database's message that belongs to it
// and two facts about a failure. Codes follow the Oracle precompiler
// runtime's sqlcode, so that batch jobs and their logs read the same with
// every backend:
//   0                       success, also a success that carries information;
//   kStatusNoRowsProcessed  an UPDATE, DELETE, INSERT or MERGE that processed
//                           no row: a success all the same;
//   negative                an error: the backend's native code, translated in
//                           its errors.cpp (SQLite: the negative extended result
//                           code; Oracle: -n for ORA-n; PostgreSQL: the numbers
//                           below), or one of the codes below that no database
//                           uses.
// message() is the database's own text on one line (never a password), empty
// after a success and for a failure without a text. connection_lost() tells
// whether the connection to the server broke during the failed operation (a
// commit's outcome is then unknown: the server may have committed).
// time_limit_exceeded() tells whether a failed Execute was cancelled because
// its time limit ran out. condition() names the few kinds of error that the
// journal (db/journal.h) acts on, whatever the backend's code for them.
#ifndef KOLVADEX_DB_STATUS_H_
#define KOLVADEX_DB_STATUS_H_

#include <string>
#include <utility>

namespace kolvadex::db {

// Oracle's "no data found", reported when a row-changing statement changed no row.
inline constexpr int kStatusNoRowsProcessed = 1403;

// The backend cannot be used at all on this machine (its client library is
// missing or unusable). The message is a German line that the driver always
// prints.
inline constexpr int kStatusBackendUnavailable = -100000;

// The Oracle client failed without an Oracle error number (an invalid handle,
// an unexpected return code).
inline constexpr int kStatusClientFailure = -100001;

// Oracle errors the session itself reports (-n for ORA-n); the errors that
// mean a lost connection or a call timeout are listed in db/oracle/errors.cpp.
inline constexpr int kStatusOracleNoDataFound = -1403;   // ORA-01403, a PL/SQL block's
inline constexpr int kStatusOracleCancelled = -1013;     // ORA-01013, a cancelled statement
inline constexpr int kStatusOracleNotConnected = -3114;  // ORA-03114, no connection

// PostgreSQL errors, as PostgreSQL's embedded-SQL precompiler numbers them.
inline constexpr int kStatusPostgresqlServerError = -400;           // every other error
inline constexpr int kStatusPostgresqlConnectFailed = -402;         // no connection
inline constexpr int kStatusPostgresqlUniqueViolation = -403;       // SQLSTATE 23505
inline constexpr int kStatusPostgresqlCardinalityViolation = -404;  // SQLSTATE 21000

// Kinds of error that callers above the session tell apart, each backend
// classifying its own codes in its errors.cpp.
enum class Condition {
  kNone,
  kUniqueViolation,  // a row with the same unique key is there (or was committed meanwhile)
  kMissingTable,     // a table that the statement's own text names does not exist
};

class [[nodiscard]] Status {
 public:
  // Success.
  Status() = default;

  static Status Ok() { return {}; }
  static Status NoRowsProcessed() { return {kStatusNoRowsProcessed, {}}; }
  // A failure: `code` is negative.
  static Status Error(int code, std::string message) { return {code, std::move(message)}; }
  static Status BackendUnavailable(std::string message) {
    return {kStatusBackendUnavailable, std::move(message)};
  }

  // Whether the operation succeeded (kStatusNoRowsProcessed included).
  [[nodiscard]] bool ok() const { return code_ >= 0; }
  [[nodiscard]] bool failed() const { return code_ < 0; }
  [[nodiscard]] bool no_rows_processed() const { return code_ == kStatusNoRowsProcessed; }
  [[nodiscard]] int code() const { return code_; }
  [[nodiscard]] const std::string& message() const { return message_; }
  [[nodiscard]] bool connection_lost() const { return connection_lost_; }
  [[nodiscard]] bool time_limit_exceeded() const { return time_limit_exceeded_; }
  [[nodiscard]] Condition condition() const { return condition_; }

  // Note a fact about a failure.
  Status& SetConnectionLost(bool lost = true) {
    connection_lost_ = lost;
    return *this;
  }
  Status& SetTimeLimitExceeded(bool exceeded = true) {
    time_limit_exceeded_ = exceeded;
    return *this;
  }
  Status& SetCondition(Condition condition) {
    condition_ = condition;
    return *this;
  }

 private:
  Status(int code, std::string message) : code_(code), message_(std::move(message)) {}

  int code_ = 0;
  std::string message_;
  bool connection_lost_ = false;
  bool time_limit_exceeded_ = false;
  Condition condition_ = Condition::kNone;
};

}  // namespace kolvadex::db

#endif  // KOLVADEX_DB_STATUS_H_
