// Database session: the one interface through which the tool talks to a
// database, whatever the backend.
//
// A Session owns one connection and every native handle that belongs to it;
// destroying it rolls back what was not committed, logs off and releases the
// handles (and, for a backend loaded at run time, the library after them,
// unless the backend keeps it loaded until the process ends).
//
// Every operation returns its outcome as a db::Status (db/status.h): the code,
// the database's message on one line, and whether a failure lost the
// connection or ran out of time. Nothing about an outcome is kept in the
// session to be asked for later. TakeNotices() hands over the warnings and
// notices the server sent along with its answers (each on one line), oldest
// first, and forgets them; a session keeps at most kMaxNotices of them and
// counts the rest. RowsProcessed() gives the number of rows the latest
// successful Execute of an UPDATE, DELETE, INSERT or MERGE processed, as the
// database counts them (0 after any other statement or a failure).
//
// Time limit and cancellation: SetTimeLimit(seconds) bounds every following
// Execute, lock waits included, and the commit (0, the default, leaves the
// backend's own waiting as it is); when the limit runs out the statement is
// cancelled on the server and Execute fails with time_limit_exceeded().
// RequestCancel() cancels the running Execute on the server, or makes the
// next one fail before it starts; it is async-signal-safe, for a signal
// handler or another thread. A statement that the server completed although
// a cancel or the time limit came first is reported as failed all the same,
// so that nothing is committed against a cancel. After either, Rollback ends
// the transaction.
#ifndef KOLVADEX_DB_SESSION_H_
#define KOLVADEX_DB_SESSION_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/status.h"

namespace kolvadex::db {

struct ConnectParams {
  std::string_view user;
  std::string_view password;
  std::string_view service;
};

// The warnings and notices of a server, oldest first, and how many more were
// left out once kMaxNotices were kept.
struct Notices {
  std::vector<std::string> texts;
  std::uint64_t left_out = 0;
};

inline constexpr std::size_t kMaxNotices = 100;

class Session {
 public:
  Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  virtual ~Session() = default;

  // Opens the connection: success, or a failure (kStatusBackendUnavailable
  // when the backend cannot be used on this machine).
  virtual Status Connect(const ConnectParams& params) = 0;
  // Makes `schema` the default schema of the session: success, or a failure
  // (a schema that does not exist is one).
  virtual Status SwitchSchema(std::string_view schema) = 0;
  // Runs one statement inside a transaction that Commit or Rollback ends:
  // success, kStatusNoRowsProcessed, or a failure.
  virtual Status Execute(std::string_view statement) = 0;
  // Execute, for a caller that commits the statement whenever it succeeds.
  // The session may send the commit along with the statement, to save a
  // round trip to the server, and then says so with commit_sent() on the
  // outcome, success or failure: Commit must follow a success and reports the
  // commit's outcome, Rollback cannot undo it, and a failure that lost the
  // connection leaves the commit's outcome unknown. It never commits after a
  // failure of the statement. By default it is Execute, which sends no commit.
  virtual Status ExecuteThenCommit(std::string_view statement) { return Execute(statement); }
  // Makes the checks that the commit would make now (deferred constraints),
  // without ending the transaction: success, or the failure the commit would
  // have reported. For a rehearsal, which never commits.
  virtual Status CheckConstraints() = 0;
  // Success (also when there was nothing to commit), or a failure.
  virtual Status Commit() = 0;
  // Success (also when there was nothing to roll back), or a failure.
  virtual Status Rollback() = 0;
  // The server's warnings and notices since the previous call.
  virtual Notices TakeNotices() { return {}; }
  // Rows processed by the latest Execute.
  [[nodiscard]] virtual std::uint64_t RowsProcessed() const = 0;
  virtual void SetTimeLimit(int seconds) = 0;
  virtual void RequestCancel() noexcept = 0;
};

// Chooses the backend from the database system name (ASCII case ignored):
// "SQLITE" -> SQLite, "POSTGRESQL" -> PostgreSQL, anything else -> Oracle.
// Never fails: a backend that cannot be used reports kStatusBackendUnavailable
// from Connect.
std::unique_ptr<Session> OpenSession(std::string_view database_system);

}  // namespace kolvadex::db

#endif  // KOLVADEX_DB_SESSION_H_
