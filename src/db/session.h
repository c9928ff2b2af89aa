// Database session: the one interface through which the tool talks to a
// database, whatever the backend.
//
// A Session owns one connection and every native handle that belongs to it;
// destroying it rolls back what was not committed, logs off and releases the
// handles (and, for a backend loaded at run time, the library after them,
// unless the backend keeps it loaded until the process ends).
//
// Statuses follow the Oracle precompiler runtime's sqlcode, whatever the
// backend, so that batch jobs and their logs read the same everywhere:
//   0                      success (also a success that carries information);
//   negative               an error; the backend's native code, translated in
//                          one place per backend;
//   kStatusNoRowsProcessed an UPDATE, DELETE, INSERT or MERGE that processed no
//                          row; a success all the same.
// After a non-zero status, LastMessage() gives the database's own text on one
// line (never a password); it is empty when there is none. A failed rollback
// after a failed operation keeps that operation's message.
// ConnectionLost() tells, after a failed operation, whether the connection to
// the server broke during it: for a commit the outcome is then unknown (the
// server may have committed). TakeNotices() hands over the warnings and
// notices the server sent along with its answers (each on one line), oldest
// first, and forgets them. RowsProcessed() gives the number of rows the latest
// successful Execute of an UPDATE, DELETE, INSERT or MERGE processed, as the
// database counts them (0 after any other statement or a failure).
//
// Time limit and cancellation: SetTimeLimit(seconds) bounds every following
// Execute, lock waits included (0, the default, leaves the backend's own
// waiting as it is); when the limit runs out the statement is cancelled on
// the server and Execute fails with TimeLimitExceeded() true. RequestCancel()
// cancels the running Execute on the server, or makes the next one fail
// before it starts; it is async-signal-safe, for a signal handler or another
// thread. After either, Rollback ends the transaction.
#ifndef KOLVADEX_DB_SESSION_H_
#define KOLVADEX_DB_SESSION_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kolvadex::db {

// Oracle's "no data found", reported when a row-changing statement changed no row.
inline constexpr int kStatusNoRowsProcessed = 1403;

// The backend cannot be used at all on this machine (its client library is
// missing or unusable). No database uses this number as an error.
// LastMessage() then holds a German line that the driver always prints.
inline constexpr int kStatusBackendUnavailable = -100000;

struct ConnectParams {
  std::string_view user;
  std::string_view password;
  std::string_view service;
};

class Session {
 public:
  Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  virtual ~Session() = default;

  // Opens the connection. Returns 0, or a negative status.
  virtual int Connect(const ConnectParams& params) = 0;
  // Makes `schema` the default schema of the session. Returns 0, or a negative
  // status (a schema that does not exist is an error).
  virtual int SwitchSchema(std::string_view schema) = 0;
  // SwitchSchema in two steps, so that the caller can do other work while
  // the server answers: StartSchemaSwitch returns a negative status when the
  // switch failed already, else 0; CompleteSchemaSwitch then returns the
  // switch's status. Nothing else may run on the session between the two.
  // By default the whole switch runs in the first step.
  virtual int StartSchemaSwitch(std::string_view schema) { return SwitchSchema(schema); }
  virtual int CompleteSchemaSwitch() { return 0; }
  // Runs one statement inside a transaction that Commit or Rollback ends.
  // Returns 0, kStatusNoRowsProcessed, or a negative status.
  virtual int Execute(std::string_view statement) = 0;
  // Execute, for a caller that commits the statement whenever it succeeds:
  // Commit must follow every status of 0 or more, and reports the commit's
  // outcome; Rollback cannot undo such a statement. The session may send the
  // commit along with the statement, to save a round trip to the server; it
  // never commits after a failure, which Rollback then ends. By default it
  // is Execute.
  virtual int ExecuteThenCommit(std::string_view statement) { return Execute(statement); }
  virtual int Commit() = 0;
  virtual int Rollback() = 0;
  // The database's message for the latest non-zero status, on one line.
  [[nodiscard]] virtual std::string LastMessage() const = 0;
  // Whether the latest failed operation lost the connection to the server.
  [[nodiscard]] virtual bool ConnectionLost() const { return false; }
  // The server's warnings and notices since the previous call.
  virtual std::vector<std::string> TakeNotices() { return {}; }
  // Rows processed by the latest Execute.
  [[nodiscard]] virtual std::uint64_t RowsProcessed() const = 0;
  virtual void SetTimeLimit(int seconds) = 0;
  // Whether the latest failed Execute was cancelled because its time ran out.
  [[nodiscard]] virtual bool TimeLimitExceeded() const = 0;
  virtual void RequestCancel() noexcept = 0;
};

// Chooses the backend from the database system name (ASCII case ignored):
// "SQLITE" -> SQLite, "POSTGRESQL" -> PostgreSQL, anything else -> Oracle.
// Never fails: a backend that cannot be used reports kStatusBackendUnavailable
// from Connect.
std::unique_ptr<Session> OpenSession(std::string_view database_system);

// What follows a statement that succeeds.
enum class AfterSuccess {
  kCallerDecides,  // the caller commits or rolls back (ExecuteThenCommit is not used)
  kCommit,         // the caller commits every statement that succeeds (ExecuteThenCommit)
};

// The operations of one run, as the driver calls them.
// dbConnect connects and starts the switch to the schema; it returns the first
// non-zero status, and does not switch the schema when the connection failed.
// When it returned 0, dbCompleteConnect waits for the switch and returns its
// status; the caller may do work of its own between the two.
int dbConnect(Session& session, const ConnectParams& params, std::string_view schema);
int dbCompleteConnect(Session& session);
int dbExecute(Session& session, std::string_view statement,
              AfterSuccess after_success = AfterSuccess::kCallerDecides);
// Returns 0 when the commit succeeded, else its status.
int dbCommit(Session& session);
int dbRollback(Session& session);

}  // namespace kolvadex::db

#endif  // KOLVADEX_DB_SESSION_H_
