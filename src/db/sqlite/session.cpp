#include "db/sqlite/session.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "common/sql_text.h"
#include "db/sqlite/errors.h"

namespace kolvadex::db::sqlite {
namespace {

struct DatabaseCloser {
  void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
  void operator()(sqlite3_stmt* stmt) const noexcept { sqlite3_finalize(stmt); }
};
using DatabasePtr = std::unique_ptr<sqlite3, DatabaseCloser>;
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

class SqliteSession final : public Session {
 public:
  Status Connect(const ConnectParams& params) override {
    if (params.service.empty()) {
      // sqlite3_open_v2 would open a private temporary database for "".
      return Fail(SQLITE_CANTOPEN, "kein Datenbankpfad angegeben");
    }
    sqlite3* raw = nullptr;
    const std::string path(params.service);
    const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    db_.reset(raw);
    if (rc != SQLITE_OK) {
      const int code = db_ ? sqlite3_extended_errcode(db_.get()) : rc;
      Status status = StatusFromResult(code, ErrorText(db_.get(), "out of memory"));
      db_.reset();
      return status;
    }
    sqlite3_extended_result_codes(db_.get(), 1);
    // Own handlers instead of sqlite3_busy_timeout: they end a lock wait or a
    // running statement at the time limit or on a cancel request too.
    sqlite3_busy_handler(db_.get(), &SqliteSession::OnBusy, this);
    sqlite3_progress_handler(db_.get(), kProgressSteps, &SqliteSession::OnProgress, this);
    // Foreign keys that the schema declares are enforced only on a
    // connection that turns them on, as every other database enforces them.
    // The setting is the one PRAGMA foreign_keys = ON makes, without a
    // statement to compile.
    if (sqlite3_db_config(db_.get(), SQLITE_DBCONFIG_ENABLE_FKEY, 1, nullptr) != SQLITE_OK) {
      return LatestError(db_.get());
    }
    // Opening is lazy; reading the schema proves that the file is a database.
    return Run("PRAGMA schema_version");
  }

  Status SwitchSchema(std::string_view /*schema*/) override { return Status::Ok(); }

  Status Execute(std::string_view statement) override {
    rows_ = 0;
    Status status = Guarded([&] { return RunStatement(statement); });
    if (status.failed()) rows_ = 0;
    return status;
  }

  Status RunCommands(std::span<const Command> commands, std::vector<Answer>& answers) override {
    return Guarded([&] {
      return RunOneByOne(commands, answers, [this](const Command& command, Answer& answer) {
        return RunCommand(command, answer);
      });
    });
  }

  // Times are kept in UTC, which the text says.
  [[nodiscard]] const Dialect& dialect() const override {
    static constexpr Dialect kDialect{
        '?', "strftime('%Y-%m-%d %H:%M:%S +00:00', 'now')",
        "coalesce(strftime('%Y-%m-%d %H:%M:%S +00:00', APPLIED_AT), APPLIED_AT)",
        "SELECT count(*) FROM pragma_index_list('KOLVADEX_JOURNAL') AS l WHERE l.\"unique\" "
        "AND (SELECT count(*) FROM pragma_index_info(l.name)) = 1 AND "
        "(SELECT name FROM pragma_index_info(l.name)) = 'RUN_KEY' COLLATE NOCASE"};
    return kDialect;
  }

  // Deferred foreign keys are checked at COMMIT: SQLite counts the
  // violations the transaction left open, and COMMIT fails while any is.
  // Violations older than the transaction do not count, as at COMMIT.
  Status CheckConstraints() override {
    if (!db_) return Fail(SQLITE_MISUSE, "nicht verbunden");
    int open = 0;
    int highwater = 0;
    if (sqlite3_db_status(db_.get(), SQLITE_DBSTATUS_DEFERRED_FKS, &open, &highwater, 0) !=
        SQLITE_OK) {
      return Fail(SQLITE_ERROR, "Fremdschluessel nicht pruefbar");
    }
    if (open > 0) return Fail(SQLITE_CONSTRAINT_FOREIGNKEY, "FOREIGN KEY constraint failed");
    return Status::Ok();
  }

  Status Commit() override {
    if (!db_) return Fail(SQLITE_MISUSE, "nicht verbunden");
    if (sqlite3_get_autocommit(db_.get()) != 0) return Status::Ok();
    return Run("COMMIT");
  }

  Status Rollback() override {
    if (!db_ || sqlite3_get_autocommit(db_.get()) != 0) return Status::Ok();
    return Run("ROLLBACK");
  }

  [[nodiscard]] std::uint64_t RowsProcessed() const override { return rows_; }
  void SetTimeLimit(int seconds) override { time_limit_ = std::chrono::seconds(seconds); }

  void RequestCancel() noexcept override {
    cancel_requested_.store(true);
    if (sqlite3* db = executing_.load(); db != nullptr) sqlite3_interrupt(db);
  }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr int kProgressSteps = 1000;  // virtual machine steps between checks

  // Runs `work` with the deadline set and cancel requests interrupting it. A
  // cancel or the time limit that SQLite did not act on (it came during
  // BEGIN, or between two checks of the progress handler) still fails it.
  template <typename Work>
  Status Guarded(Work work) {
    if (!db_) return Fail(SQLITE_MISUSE, "nicht verbunden");
    time_limit_exceeded_ = false;
    Status status = Fail(SQLITE_INTERRUPT, "abgebrochen");
    {
      const ExecutionScope execution(*this);
      if (!cancel_requested_.load()) status = work();
    }
    if (status.ok() && (time_limit_exceeded_ || cancel_requested_.load())) {
      status = Fail(SQLITE_INTERRUPT, "interrupted");
    }
    if (status.failed()) status.SetTimeLimitExceeded(time_limit_exceeded_);
    return status;
  }

  // A command of the tool's own, its values bound as text, in a transaction
  // that it begins when none is open.
  Status RunCommand(const Command& command, Answer& answer) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_.get(), command.sql.data(), Length(command.sql), &raw, nullptr) !=
        SQLITE_OK) {
      return LatestError(db_.get());
    }
    const StatementPtr stmt(raw);
    int position = 0;
    for (const std::string_view value : command.params) {
      // A text of no characters is still a text, not NULL.
      sqlite3_bind_text(raw, ++position, value.empty() ? "" : value.data(), Length(value),
                        SQLITE_TRANSIENT);
    }
    if (sqlite3_get_autocommit(db_.get()) != 0) {
      if (Status status = Run("BEGIN IMMEDIATE"); status.failed()) return status;
    }
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int column = 0; column < command.columns; ++column) {
        const unsigned char* text = sqlite3_column_text(raw, column);
        row.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
      }
      answer.rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) return LatestError(db_.get());
    if (command.columns == 0) {
      answer.rows_processed = static_cast<std::uint64_t>(sqlite3_changes64(db_.get()));
    }
    return Status::Ok();
  }

  // The statement of Execute, in a transaction that it begins when none is open.
  Status RunStatement(std::string_view statement) {
    const char* tail = nullptr;
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db_.get(), statement.data(), Length(statement), &raw, &tail);
    StatementPtr stmt(raw);
    if (rc != SQLITE_OK) return LatestError(db_.get());
    if (!stmt) return Fail(SQLITE_ERROR, "der Text enthaelt keine SQL-Anweisung");
    if (HoldsAnotherStatement(
            statement.substr(static_cast<std::size_t>(tail - statement.data())))) {
      return Fail(SQLITE_ERROR, "der Text enthaelt mehr als eine SQL-Anweisung");
    }
    // Nothing is ever bound: SQLite would run a parameter left in the text
    // ($parm01 without its argument, ?, :name, @name) as NULL.
    if (sqlite3_bind_parameter_count(stmt.get()) > 0) {
      const char* const name = sqlite3_bind_parameter_name(stmt.get(), 1);
      return StatusFromResult(SQLITE_ERROR, std::string("der Text enthaelt den Parameter ") +
                                                (name != nullptr ? name : "?") +
                                                ", fuer den es keinen Wert gibt");
    }
    if (sqlite3_get_autocommit(db_.get()) != 0) {
      if (Status status = Run("BEGIN IMMEDIATE"); status.failed()) return status;
    }
    // Step to the end: a statement that returns rows (RETURNING) changes them
    // all only when every row has been stepped through.
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) return LatestError(db_.get());
    // sqlite3_changes keeps the count of the latest UPDATE, DELETE or INSERT.
    if (!ChangesRows(sqlite3_sql(stmt.get()))) return Status::Ok();
    rows_ = static_cast<std::uint64_t>(sqlite3_changes64(db_.get()));
    return rows_ == 0 ? Status::NoRowsProcessed() : Status::Ok();
  }

  // While Execute runs: the deadline is set, and a cancel request interrupts.
  class ExecutionScope {
   public:
    explicit ExecutionScope(SqliteSession& session) : session_(session) {
      session_.time_limit_exceeded_ = false;
      if (session_.time_limit_.count() > 0)
        session_.deadline_ = Clock::now() + session_.time_limit_;
      session_.executing_.store(session_.db_.get());
    }
    ExecutionScope(const ExecutionScope&) = delete;
    ExecutionScope& operator=(const ExecutionScope&) = delete;
    ~ExecutionScope() {
      session_.executing_.store(nullptr);
      session_.deadline_.reset();
    }

   private:
    SqliteSession& session_;
  };

  // Whether the running statement must stop now.
  bool MustStop(Clock::time_point now) {
    if (executing_.load() == nullptr) return false;
    if (cancel_requested_.load()) return true;
    if (deadline_ && now >= *deadline_) {
      time_limit_exceeded_ = true;
      return true;
    }
    return false;
  }

  // A lock wait: kBusyTimeoutMs from its start, or up to the deadline.
  static int OnBusy(void* self, int count) noexcept {
    auto& session = *static_cast<SqliteSession*>(self);
    const Clock::time_point now = Clock::now();
    if (count == 0) session.busy_since_ = now;
    if (session.MustStop(now)) return 0;
    const Clock::time_point end =
        session.deadline_ ? *session.deadline_
                          : session.busy_since_ + std::chrono::milliseconds(kBusyTimeoutMs);
    if (now >= end) return 0;
    std::this_thread::sleep_for(
        std::min<Clock::duration>(end - now, std::chrono::milliseconds(10)));
    return 1;
  }

  static int OnProgress(void* self) noexcept {
    return static_cast<SqliteSession*>(self)->MustStop(Clock::now()) ? 1 : 0;
  }

  // Every text the tool hands over comes from a file of at most 256 MiB and
  // the command line, far below SQLite's limit.
  static int Length(std::string_view text) { return static_cast<int>(text.size()); }

  // Whether the rest after the first statement holds a statement too; blanks,
  // comments and empty statements (";") do not count.
  bool HoldsAnotherStatement(std::string_view rest) {
    while (!rest.empty()) {
      const char* tail = nullptr;
      sqlite3_stmt* raw = nullptr;
      const int rc = sqlite3_prepare_v2(db_.get(), rest.data(), Length(rest), &raw, &tail);
      StatementPtr stmt(raw);
      if (rc != SQLITE_OK || stmt) return true;
      const auto used = tail == nullptr ? 0 : static_cast<std::size_t>(tail - rest.data());
      if (used == 0) return true;  // nothing SQLite can read, a zero byte say: refuse
      rest.remove_prefix(used);
    }
    return false;
  }

  Status Run(const char* sql) {
    if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
      return LatestError(db_.get());
    }
    return Status::Ok();
  }

  static Status Fail(int code, const char* message) { return StatusFromResult(code, message); }

  DatabasePtr db_;
  std::uint64_t rows_ = 0;  // processed by the latest Execute
  std::chrono::seconds time_limit_{0};
  std::optional<Clock::time_point> deadline_;  // of the running Execute
  Clock::time_point busy_since_;               // start of the current lock wait
  bool time_limit_exceeded_ = false;
  std::atomic<bool> cancel_requested_{false};
  std::atomic<sqlite3*> executing_{nullptr};  // the database while Execute runs
};

}  // namespace

std::unique_ptr<Session> MakeSession() { return std::make_unique<SqliteSession>(); }

}  // namespace kolvadex::db::sqlite
