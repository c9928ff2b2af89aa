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
// The tool's own commands (the run key's journal, db/journal.h) go through
// RunCommands: SQL text with placeholders as the session's Dialect writes
// them, values bound as text, in the run's transaction. The Dialect holds the
// few pieces of SQL text in which the backends differ for them.
#ifndef KOLVADEX_DB_SESSION_H_
#define KOLVADEX_DB_SESSION_H_

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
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

// One command of the tool's own: its text, with the placeholders 1, 2, ...
// written as Dialect::parameter_mark says and standing in the text in that
// order (Oracle binds by position), their values as text in that order, and
// for a query the number of its columns (0 for any other command).
struct Command {
  std::string_view sql;
  std::vector<std::string_view> params;
  int columns = 0;
};

// What a command gave: the rows an INSERT, UPDATE or DELETE processed, or a
// query's rows with each column as text (NULL as the empty text).
struct Answer {
  std::uint64_t rows_processed = 0;
  std::vector<std::vector<std::string>> rows;
};

// The SQL text in which the backends differ for the tool's own commands.
struct Dialect {
  char parameter_mark = '?';      // before a placeholder's number: ?1, $1, :1
  std::string_view current_time;  // the server's current time, its zone or offset included
  // The journal's APPLIED_AT as the text "YYYY-MM-DD HH:MM:SS +HH:MM".
  std::string_view applied_at_text;
  // A query whose one value counts the unique keys of the journal table that
  // consist of RUN_KEY alone; empty where the backend cannot tell cheaply.
  std::string_view journal_key_query;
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
  // Makes the checks that the commit would make now (deferred constraints),
  // without ending the transaction: success, or the failure the commit would
  // have reported. For a rehearsal, which never commits.
  virtual Status CheckConstraints() = 0;
  // Runs `commands` in order in the transaction, which it opens when none is
  // open, within the time limit and subject to RequestCancel as Execute is;
  // stops at the first that fails. The session may send them to the server
  // together. `answers` gets one Answer for each command that succeeded.
  // Success, or the failure of the command that failed.
  virtual Status RunCommands(std::span<const Command> commands, std::vector<Answer>& answers) = 0;
  [[nodiscard]] virtual const Dialect& dialect() const = 0;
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

// RunCommands for a session that runs its commands one at a time:
// `run_one(command, answer)` for each in order, until one fails.
template <typename RunOne>
Status RunOneByOne(std::span<const Command> commands, std::vector<Answer>& answers,
                   RunOne run_one) {
  for (const Command& command : commands) {
    Answer answer;
    if (Status status = run_one(command, answer); status.failed()) return status;
    answers.push_back(std::move(answer));
  }
  return Status::Ok();
}

// Chooses the backend from the database system name (ASCII case ignored):
// "SQLITE" -> SQLite, "POSTGRESQL" -> PostgreSQL, anything else -> Oracle.
// Never fails: a backend that cannot be used reports kStatusBackendUnavailable
// from Connect.
std::unique_ptr<Session> OpenSession(std::string_view database_system);

}  // namespace kolvadex::db

#endif  // KOLVADEX_DB_SESSION_H_
