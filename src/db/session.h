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
//
// CanSend(text) tells whether the session's client can carry every byte of
// `text` to the server unchanged; a caller refuses a statement or a run key
// that it cannot, before anything is executed, rather than have another text
// arrive (an Oracle client in US7ASCII turns each byte above 127 into "?").
//
// The journal: a keyed run writes a row into the table KOLVADEX_JOURNAL of
// the session's schema (RUN_KEY, SECTION_NAME, ROWS_PROCESSED, APPLIED_AT),
// in the statement's transaction, so that it is committed with the statement
// or rolled back with it, and a key applies its change at most once.
#ifndef KOLVADEX_DB_SESSION_H_
#define KOLVADEX_DB_SESSION_H_

#include <cstdint>
#include <memory>
#include <optional>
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

// The name of the journal table, as every backend writes it.
inline constexpr const char* kJournalTable = "KOLVADEX_JOURNAL";

// A run key's committed row in the journal.
struct JournalEntry {
  std::string applied_at;  // APPLIED_AT, the server's time, "YYYY-MM-DD HH:MM:SS"
  std::uint64_t rows_processed = 0;
};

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
  // Begins the transaction (when none is open) with the run's journal row:
  // RUN_KEY `key`, SECTION_NAME `section`, ROWS_PROCESSED 0, APPLIED_AT the
  // server's current time. While another transaction holds a row of the same
  // key, it waits for that one to end, within the time limit. Outcomes:
  // success with `applied` empty: the row is written, not committed, and the
  // statement may follow; success with `applied` set: a committed row of the
  // key was there already, nothing was written and the transaction is rolled
  // back; kStatusJournalMissing: there is no journal table, nothing was
  // written; any other failure as Execute reports it (the transaction is then
  // for Rollback to end).
  virtual Status ClaimRunKey(std::string_view key, std::string_view section,
                             std::optional<JournalEntry>& applied) = 0;
  // Sets ROWS_PROCESSED of the run's row, written by ClaimRunKey, to `rows`:
  // success, or a failure as Execute reports it. The session may instead
  // send the change with the next Commit or CheckConstraints, to save a round
  // trip; a failure of it then fails that call, and nothing is committed.
  virtual Status RecordRowsProcessed(std::string_view key, std::uint64_t rows) = 0;
  // Success (also when there was nothing to commit), or a failure.
  virtual Status Commit() = 0;
  // Success (also when there was nothing to roll back), or a failure.
  virtual Status Rollback() = 0;
  // The server's warnings and notices since the previous call.
  virtual Notices TakeNotices() { return {}; }
  // Rows processed by the latest Execute.
  [[nodiscard]] virtual std::uint64_t RowsProcessed() const = 0;
  // Whether the connected session's client carries `text` unchanged.
  [[nodiscard]] virtual bool CanSend(std::string_view /*text*/) const { return true; }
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
