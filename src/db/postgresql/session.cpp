#include "db/postgresql/session.h"

#if defined(_WIN32)
#include <winsock2.h>
#else
#include <poll.h>
#include <sys/socket.h>
#endif

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/ascii.h"
#include "common/one_line.h"
#include "common/secret.h"
#include "common/sql_text.h"
#include "db/connection_string.h"
#include "db/postgresql/client_library.h"
#include "db/postgresql/errors.h"
#include "platform/environment.h"

namespace kolvadex::db::postgresql {
namespace {

using Clock = std::chrono::steady_clock;
using Deadline = std::optional<Clock::time_point>;

// Finds the schema under its name as given ($1) and in lower case ($2), both
// quoted identifiers: a column is empty (NULL) for a name that names no
// schema.
constexpr const char* kFindSchemaSql =
    "SELECT pg_catalog.to_regnamespace($1), pg_catalog.to_regnamespace($2)";

// The journal's commands: the key is $1 of each. The table is named
// unquoted, as its definition names it (journal/postgresql.sql), so that
// both fold to lower case. APPLIED_AT is the start of the transaction, on the
// server's clock; it is read in the session's time zone.
constexpr const char* kInsertJournalSql =
    "INSERT INTO KOLVADEX_JOURNAL (RUN_KEY, SECTION_NAME, ROWS_PROCESSED, APPLIED_AT) "
    "VALUES ($1, $2, 0, pg_catalog.now())";
constexpr const char* kRecordRowsSql =
    "UPDATE KOLVADEX_JOURNAL SET ROWS_PROCESSED = $2 WHERE RUN_KEY = $1";
// The read of a committed row, around the table's (qualified) name.
constexpr const char* kReadJournalSql =
    "SELECT pg_catalog.to_char(APPLIED_AT, 'YYYY-MM-DD HH24:MI:SS'), ROWS_PROCESSED FROM ";
constexpr const char* kJournalWhereSql = "KOLVADEX_JOURNAL WHERE RUN_KEY = $1";

// The longest a wait for the server sleeps before it looks again for a cancel
// request (a signal interrupts the sleep, unless it came just before it).
constexpr int kPollSliceMilliseconds = 100;

// `name` as a quoted identifier: in double quotes, each double quote doubled.
std::string QuoteIdentifier(std::string_view name) {
  std::string quoted = "\"";
  for (const char c : name) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

// libpq's notice processor: keeps each warning or notice on one line, at
// most kMaxNotices of them, and counts the rest.
void CollectNotice(void* arg, const char* message) noexcept {
  auto& notices = *static_cast<Notices*>(arg);
  if (notices.texts.size() >= kMaxNotices) {
    ++notices.left_out;
    return;
  }
  try {
    notices.texts.push_back(OneLine(message));
  } catch (...) {  // a notice lost for want of memory is counted
    ++notices.left_out;
  }
}

// Waits at most `milliseconds` until `socket` can be read (or written, with
// `write`); a signal ends the wait early. Shutting a socket down makes every
// later read on it see the end of the connection.
#if defined(_WIN32)
void PollSocket(int socket, bool write, int milliseconds) {
  WSAPOLLFD fd{static_cast<SOCKET>(socket),
               static_cast<SHORT>(POLLRDNORM | (write ? POLLWRNORM : 0)), 0};
  static_cast<void>(WSAPoll(&fd, 1, milliseconds));
}
void ShutDownSocket(int socket) {
  static_cast<void>(shutdown(static_cast<SOCKET>(socket), SD_BOTH));
}
#else
void PollSocket(int socket, bool write, int milliseconds) {
  pollfd fd{socket, static_cast<short>(POLLIN | (write ? POLLOUT : 0)), 0};
  static_cast<void>(poll(&fd, 1, milliseconds));
}
void ShutDownSocket(int socket) { static_cast<void>(shutdown(socket, SHUT_RDWR)); }
#endif

class PostgresqlSession final : public Session {
 public:
  explicit PostgresqlSession(std::string library) : library_name_(std::move(library)) {}

  Status Connect(const ConnectParams& params) override {
    conn_.reset();
    commit_sent_ = false;
    record_.reset();
    abandoned_ = false;
    if (!libpq_) {
      std::string reason;
      libpq_ = Libpq::Load(library_name_, reason);
      if (!libpq_) {
        return Status::BackendUnavailable(OneLine("PostgreSQL-Clientbibliothek " + library_name_ +
                                                  " kann nicht geladen werden: " + reason));
      }
    }
    const LibpqFunctions& pq = libpq_->fn();

    // Every secret known here, to keep them out of messages; wiped on return.
    // Room is reserved, so that no copy is left behind when the list grows.
    SecretList secrets;
    secrets.items.reserve(8);
    secrets.items.emplace_back(params.password);
    // The service may hold a password, and the user is as secret as the
    // rest of the credential file: zero-terminated copies that are wiped.
    Secret service;
    service = params.service;
    Secret user;
    user = params.user;
    if (Status checked = CheckService(service, secrets.items); checked.failed()) return checked;

    const std::string timeout = std::to_string(kDefaultConnectTimeoutSeconds);
    // Later entries win: the service overrides the default timeout and
    // application name, the credential file's user and password override the
    // service's. libpq reads PGCONNECT_TIMEOUT only for a timeout not given,
    // so the default is given only without it.
    std::vector<const char*> keywords{"fallback_application_name"};
    std::vector<const char*> values{"kolvadex"};
    if (platform::Environment("PGCONNECT_TIMEOUT").empty()) {
      keywords.push_back("connect_timeout");
      values.push_back(timeout.c_str());
    }
    const auto add = [&](const char* keyword, const char* value) {
      if (*value == '\0') return;
      keywords.push_back(keyword);
      values.push_back(value);
    };
    add("dbname", service.c_str());
    add("user", user.c_str());
    add("password", secrets.items.front().c_str());
    keywords.push_back(nullptr);
    values.push_back(nullptr);

    conn_ = ConnectionPtr(pq.connectdb_params(keywords.data(), values.data(), 1),
                          ConnectionCloser{pq.finish});
    if (!conn_) {
      return Status::Error(kStatusPostgresqlConnectFailed, "kein Speicher fuer die Verbindung");
    }
    if (pq.status(conn_.get()) != CONNECTION_OK) {
      Status failed = Status::Error(kStatusPostgresqlConnectFailed,
                                    Redact(OneLine(pq.error_message(conn_.get())), secrets.items));
      conn_.reset();
      return failed;
    }
    pq.set_notice_processor(conn_.get(), CollectNotice, &notices_);
    // From here on no libpq call waits for the server: Await does.
    static_cast<void>(pq.set_nonblocking(conn_.get(), 1));
    cancel_ = CancelPtr(pq.get_cancel(conn_.get()), CancelFreer{pq.free_cancel});
    return Status::Ok();
  }

  Status SwitchSchema(std::string_view schema) override {
    if (!conn_) return NotConnected();
    Settle();
    schema_identifier_.clear();
    const std::string exact = QuoteIdentifier(schema);
    const std::string lower = QuoteIdentifier(AsciiLower(schema));
    // No schema has an empty name: there is nothing to look up.
    if (!schema.empty()) {
      const LibpqFunctions& pq = libpq_->fn();
      const char* const values[] = {exact.c_str(), lower.c_str()};
      if (pq.send_query_params(conn_.get(), kFindSchemaSql, 2, nullptr, values, nullptr, nullptr,
                               0) == 0) {
        return FailWith(nullptr);
      }
      const ResultPtr result = NextResult(WaitLimit(true));
      if (!Succeeded(result)) return FailWith(result);
      // The exact name first; a NULL column reads as empty.
      if (pq.ntuples(result.get()) == 1 && *pq.getvalue(result.get(), 0, 0) != '\0') {
        schema_identifier_ = exact;
      } else if (pq.ntuples(result.get()) == 1 && *pq.getvalue(result.get(), 0, 1) != '\0') {
        schema_identifier_ = lower;
      }
    }
    if (schema_identifier_.empty()) {
      const std::string name(schema);
      const std::string folded = AsciiLower(schema);
      std::string text = "SQLSTATE 3F000: Schema \"" + name + "\" existiert nicht";
      if (folded != name) text += " (auch nicht als \"" + folded + "\")";
      return Fail(kStatusPostgresqlServerError, OneLine(text));
    }
    return Status::Ok();
  }

  Status Execute(std::string_view statement) override { return Execute(statement, false); }

  Status ExecuteThenCommit(std::string_view statement) override { return Execute(statement, true); }

  Status ClaimRunKey(std::string_view key, std::string_view section,
                     std::optional<JournalEntry>& applied) override {
    applied.reset();
    return Timed(Claim(key, section, applied));
  }

  // With pipeline mode the UPDATE is only noted in record_, to travel with
  // the commit or with the checks of a rehearsal (RunAfterRecord), which take
  // it (Rollback forgets it); without pipeline mode it runs at once.
  Status RecordRowsProcessed(std::string_view key, std::uint64_t rows) override {
    if (Status ready = ReadyForCommand(); ready.failed()) return Timed(ready);
    Record record{std::string(key), std::to_string(rows)};
    if (libpq_->has_pipeline()) {
      record_ = std::move(record);
      return Status::Ok();
    }
    const ResultPtr result =
        Run(kRecordRowsSql, WaitLimit(true), {record.key.c_str(), record.rows.c_str()});
    return Timed(Succeeded(result) ? Status::Ok() : FailWith(result));
  }

  Status Commit() override {
    const std::optional<Record> record = std::exchange(record_, std::nullopt);
    if (!conn_) return NotConnected();
    const LibpqFunctions& pq = libpq_->fn();
    ResultPtr result(nullptr, ResultClearer{pq.clear});
    if (commit_sent_) {
      result = TakeCommitAnswer();
    } else {
      if (pq.transaction_status(conn_.get()) == PQTRANS_IDLE) return Status::Ok();
      // The connection broke before the commit was sent: nothing was committed.
      if (pq.status(conn_.get()) == CONNECTION_BAD)
        return FailWith(nullptr).SetConnectionLost(false);
      result = RunAfterRecord(record, "COMMIT", WaitLimit(false));
    }
    if (!Succeeded(result)) return FailWith(result);
    // COMMIT of a transaction that an error broke answers "ROLLBACK".
    if (std::strcmp(pq.cmd_status(result.get()), "ROLLBACK") == 0) {
      return Fail(kStatusPostgresqlServerError,
                  "SQLSTATE 25P02: die Transaktion war fehlgeschlagen und wurde zurueckgerollt");
    }
    return Status::Ok();
  }

  Status Rollback() override {
    record_.reset();
    if (!conn_) return Status::Ok();
    // A commit sent along with the statement cannot be undone.
    Settle();
    if (libpq_->fn().transaction_status(conn_.get()) == PQTRANS_IDLE) return Status::Ok();
    const ResultPtr result = Run("ROLLBACK", WaitLimit(false));
    return Succeeded(result) ? Status::Ok() : FailWith(result);
  }

  // The checks the commit would make, made now: deferred constraints.
  Status CheckConstraints() override {
    const std::optional<Record> record = std::exchange(record_, std::nullopt);
    if (!conn_) return NotConnected();
    Settle();
    const ResultPtr result =
        RunAfterRecord(record, "SET CONSTRAINTS ALL IMMEDIATE", WaitLimit(true));
    return Succeeded(result) ? Status::Ok() : FailWith(result);
  }

  Notices TakeNotices() override { return std::exchange(notices_, {}); }
  [[nodiscard]] std::uint64_t RowsProcessed() const override { return rows_; }
  void SetTimeLimit(int seconds) override { time_limit_seconds_ = seconds; }

  // Only notes the request: the wait for the server that notices it sends the
  // cancel request.
  void RequestCancel() noexcept override { cancel_requested_.store(true); }

 private:
  struct ConnectionCloser {
    decltype(&PQfinish) finish = nullptr;
    void operator()(PGconn* conn) const noexcept { finish(conn); }
  };
  struct ResultClearer {
    decltype(&PQclear) clear = nullptr;
    void operator()(PGresult* result) const noexcept { clear(result); }
  };
  struct CancelFreer {
    decltype(&PQfreeCancel) free = nullptr;
    void operator()(PGcancel* cancel) const noexcept { free(cancel); }
  };
  using ConnectionPtr = std::unique_ptr<PGconn, ConnectionCloser>;
  using ResultPtr = std::unique_ptr<PGresult, ResultClearer>;
  using CancelPtr = std::unique_ptr<PGcancel, CancelFreer>;

  // The journal's row count that RecordRowsProcessed leaves for the commit
  // (pipeline mode only): the run key and the count as text.
  struct Record {
    std::string key;
    std::string rows;
  };

  struct ConninfoFreer {
    decltype(&PQconninfoFree) free = nullptr;
    void operator()(PQconninfoOption* options) const noexcept { free(options); }
  };

  struct SecretList {
    SecretList() = default;
    SecretList(const SecretList&) = delete;
    SecretList& operator=(const SecretList&) = delete;
    ~SecretList() {
      for (std::string& item : items) SecureWipe(item);
    }
    std::vector<std::string> items;
  };

  // Checks a service that libpq would expand, and adds the secrets it holds
  // (every parameter libpq shows as a password field: password, sslpassword)
  // to `secrets`. A malformed service fails with
  // kStatusPostgresqlConnectFailed; libpq's text quotes parts of the service,
  // so it is only shown when the service names no secret parameter.
  Status CheckService(const Secret& service, std::vector<std::string>& secrets) {
    const std::optional<Uri> uri = ParseUri(service.view());
    secrets.emplace_back(uri && uri->password ? *uri->password : std::string_view());
    if (!IsConnectionString(service.view())) return Status::Ok();
    const LibpqFunctions& pq = libpq_->fn();
    char* error = nullptr;
    const std::unique_ptr<PQconninfoOption, ConninfoFreer> options(
        pq.conninfo_parse(service.c_str(), &error), ConninfoFreer{pq.conninfo_free});
    if (options) {
      for (const PQconninfoOption* option = options.get(); option->keyword != nullptr; ++option) {
        if (option->dispchar != nullptr && option->dispchar[0] == '*' && option->val != nullptr) {
          secrets.emplace_back(option->val);
          SecureWipe(option->val, std::strlen(option->val));
        }
      }
      return Status::Ok();
    }
    std::string detail = error != nullptr ? OneLine(error) : std::string("kein Speicher");
    if (error != nullptr) pq.freemem(error);
    std::string message = "ungueltige Verbindungsangabe (NET8)";
    if (FindSecretParameterEnd(service.view()) == std::string_view::npos) {
      message += ": " + Redact(std::move(detail), secrets);
    } else {
      SecureWipe(detail);
    }
    return Status::Error(kStatusPostgresqlConnectFailed, std::move(message));
  }

  // Runs `statement` in the transaction, which it opens when none is open;
  // with `then_commit` the commit follows a statement that succeeds. With
  // pipeline mode everything travels to the server together: the commands of
  // the transaction's start, the statement and the commit take one round
  // trip, and an error skips every command after it (nothing is committed
  // after an error). The commit's answer stays for Commit to read. Without
  // pipeline mode (libpq before 14) the commands run one after the other and
  // Commit sends the commit.
  Status Execute(std::string_view statement, bool then_commit) {
    return Timed(RunStatement(statement, then_commit));
  }

  // `status`, a failure noted as having run out of time when the time limit
  // caused it (SQLSTATE 57014 without a cancel request, or an answer given
  // up).
  Status Timed(Status status) const {
    if (status.failed()) {
      status.SetTimeLimitExceeded(time_limit_seconds_ > 0 && (query_canceled_ || abandoned_) &&
                                  !cancel_requested_.load());
    }
    return status;
  }

  Status RunStatement(std::string_view statement, bool then_commit) {
    rows_ = 0;
    if (Status ready = ReadyForCommand(); ready.failed()) return ready;
    // Nothing in a transaction could end a copy: none is sent.
    if (StartsWithKeyword(SkipToFirstWord(statement), "COPY")) {
      return Fail(kStatusPostgresqlServerError, "COPY wird nicht unterstuetzt");
    }
    const std::string text(statement);
    const Limit limit = WaitLimit(true);
    // Without pipeline mode Commit sends the commit.
    const bool pipeline = libpq_->has_pipeline();
    then_commit = then_commit && pipeline;
    if (Status sent = SendInTransaction(text.c_str(), {}, then_commit, limit); sent.failed()) {
      return sent;
    }
    const ResultPtr result = NextResult(limit);
    Status status = StatementStatus(result);
    if (!pipeline) return status;
    if (status.ok() && then_commit) {
      // The commit's answer (and its notices) are Commit's.
      commit_sent_ = true;
    } else {
      EndPipeline();
    }
    return status.SetCommitSent(then_commit && (status.ok() || !RefusedByServer(result)));
  }

  // What opens the transaction: BEGIN, then the schema alone as the search
  // path, set for this transaction only, so that it holds behind a connection
  // pool that hands out a server session per transaction. One statement
  // each, so that they can travel in a pipeline.
  std::vector<std::string> TransactionStart() const {
    std::vector<std::string> commands{"BEGIN"};
    if (!schema_identifier_.empty()) {
      commands.push_back("SET LOCAL search_path TO " + schema_identifier_);
    }
    // The server ends the statement at the time limit, lock waits included.
    if (time_limit_seconds_ > 0) {
      commands.push_back("SET LOCAL statement_timeout = '" + std::to_string(time_limit_seconds_) +
                         "s'");
    }
    return commands;
  }

  // The outcome of the statement's result.
  Status StatementStatus(const ResultPtr& result) {
    const LibpqFunctions& pq = libpq_->fn();
    switch (result ? pq.result_status(result.get()) : PGRES_FATAL_ERROR) {
      case PGRES_COMMAND_OK:
      case PGRES_TUPLES_OK:
        break;
      case PGRES_EMPTY_QUERY:
        return Fail(kStatusPostgresqlServerError, "der Text enthaelt keine SQL-Anweisung");
      case PGRES_COPY_IN:
      case PGRES_COPY_OUT:
      case PGRES_COPY_BOTH:
        // A copy the refusal above did not see: nothing but the end of the
        // connection ends it.
        ShutDownSocket(pq.socket(conn_.get()));
        return Fail(kStatusPostgresqlServerError, "COPY wird nicht unterstuetzt")
            .SetConnectionLost();
      default:
        return FailWith(result);
    }
    const std::optional<std::uint64_t> rows = RowsInCommandTag(pq.cmd_status(result.get()));
    rows_ = rows.value_or(0);
    return rows == 0U ? Status::NoRowsProcessed() : Status::Ok();
  }

  // Queues one command (the extended query protocol, which refuses a text of
  // more than one statement); Await sends it.
  bool Send(const char* sql, std::initializer_list<const char*> params = {}) {
    return libpq_->fn().send_query_params(conn_.get(), sql, static_cast<int>(params.size()),
                                          nullptr, params.size() > 0 ? params.begin() : nullptr,
                                          nullptr, nullptr, 0) != 0;
  }

  // When a wait for the server, starting now, sends a cancel request and
  // when it gives the answer up. Without a time limit never; with one, the
  // cancel request goes at the limit (never for a command that the server
  // ends at the limit by itself, statement_timeout), and the answer is given
  // up kCancelGraceSeconds after the limit.
  struct Limit {
    Deadline cancel_at;
    Deadline give_up_at;
  };
  Limit WaitLimit(bool server_ends_it) const {
    if (time_limit_seconds_ <= 0) return {};
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(time_limit_seconds_);
    return {server_ends_it ? Deadline() : Deadline(limit),
            limit + std::chrono::seconds(kCancelGraceSeconds)};
  }

  // Runs `sql`, after the journal UPDATE of `record` (taken from record_)
  // when there is one: the two in one pipeline, one round trip, and the
  // server skips `sql` after an error of the UPDATE. The UPDATE's result
  // when it failed, otherwise the result of `sql`; nullptr when the
  // connection broke or a command could not be sent.
  ResultPtr RunAfterRecord(const std::optional<Record>& record, const char* sql,
                           const Limit& limit) {
    if (!record) return Run(sql, limit);
    const LibpqFunctions& pq = libpq_->fn();
    ResultPtr result(nullptr, ResultClearer{pq.clear});
    if (pq.enter_pipeline_mode(conn_.get()) == 0) return result;
    if (Send(kRecordRowsSql, {record->key.c_str(), record->rows.c_str()}) && Send(sql) &&
        pq.pipeline_sync(conn_.get()) != 0) {
      result = NextResult(limit);
      if (Succeeded(result)) result = NextResult(limit);
    }
    EndPipeline();
    return result;
  }

  // Runs one command outside pipeline mode: its result, or nullptr when it
  // could not be sent.
  ResultPtr Run(const char* sql, const Limit& limit,
                std::initializer_list<const char*> params = {}) {
    if (!Send(sql, params)) return ResultPtr(nullptr, ResultClearer{libpq_->fn().clear});
    return NextResult(limit);
  }

  // The run's row in the journal, in the transaction that it opens when none
  // is open; with pipeline mode the start of the transaction and the INSERT
  // take one round trip. A committed row of the key fails the INSERT with a
  // unique violation (after a wait for the transaction that held it, within
  // the time limit): then the transaction is rolled back and the row is read.
  Status Claim(std::string_view key, std::string_view section,
               std::optional<JournalEntry>& applied) {
    if (Status ready = ReadyForCommand(); ready.failed()) return ready;
    const std::string key_text(key);
    const std::string section_text(section);
    const Limit limit = WaitLimit(true);
    if (Status sent = SendInTransaction(kInsertJournalSql, {key_text.c_str(), section_text.c_str()},
                                        false, limit);
        sent.failed()) {
      return sent;
    }
    const ResultPtr inserted = NextResult(limit);
    Status status = Succeeded(inserted) ? Status::Ok() : FailWith(inserted);
    if (libpq_->has_pipeline()) EndPipeline();
    if (status.ok()) return status;
    if (NamesNoRelation(inserted)) {
      return Status::Error(kStatusJournalMissing, status.message());
    }
    if (status.code() != kStatusPostgresqlUniqueViolation) return status;
    if (Status rolled_back = Rollback(); rolled_back.failed()) return rolled_back;
    // After the rollback the search path is the session's own again: the
    // schema found names the table.
    const std::string read = std::string(kReadJournalSql) +
                             (schema_identifier_.empty() ? "" : schema_identifier_ + ".") +
                             kJournalWhereSql;
    const ResultPtr row = Run(read.c_str(), WaitLimit(false), {key_text.c_str()});
    if (!Succeeded(row)) return FailWith(row);
    const LibpqFunctions& pq = libpq_->fn();
    if (pq.ntuples(row.get()) != 1) return status;
    const std::string_view rows_text = pq.getvalue(row.get(), 0, 1);
    std::uint64_t rows = 0;
    std::from_chars(rows_text.data(), rows_text.data() + rows_text.size(), rows);
    applied = JournalEntry{pq.getvalue(row.get(), 0, 0), rows};
    return Status::Ok();
  }

  // Whether the failed `result` says that a relation named in the command's
  // own text does not exist (SQLSTATE 42P01 with a position in the text): for
  // a command on the journal table, that the table is missing, rather than a
  // table that a trigger of the site's uses.
  bool NamesNoRelation(const ResultPtr& result) const {
    if (!result) return false;
    const LibpqFunctions& pq = libpq_->fn();
    const char* const sqlstate = pq.result_error_field(result.get(), PG_DIAG_SQLSTATE);
    return sqlstate != nullptr && std::strcmp(sqlstate, "42P01") == 0 &&
           pq.result_error_field(result.get(), PG_DIAG_STATEMENT_POSITION) != nullptr;
  }

  // Sends `sql` with `params` (text values) in the transaction, after the
  // commands that open it when none is open, and with `then_commit` a COMMIT
  // after it, and reads the answers to the opening commands. With pipeline
  // mode everything travels to the server together and an error skips every
  // command after it (nothing is committed after an error); without it
  // (libpq before 14) the opening commands run one after the other and
  // `then_commit` must be false. Success: the answer to `sql` is the next
  // result, and a pipeline stays open for the caller to end (EndPipeline) or
  // for Commit to read the commit's answer. Failure: nothing more is to be
  // read and the pipeline is ended; commit_sent() tells whether the COMMIT
  // may have run.
  Status SendInTransaction(const char* sql, std::initializer_list<const char*> params,
                           bool then_commit, const Limit& limit) {
    const LibpqFunctions& pq = libpq_->fn();
    std::vector<std::string> start;
    if (pq.transaction_status(conn_.get()) == PQTRANS_IDLE) start = TransactionStart();
    if (!libpq_->has_pipeline()) {
      for (const std::string& command : start) {
        const ResultPtr begun = Run(command.c_str(), limit);
        if (!Succeeded(begun)) return FailWith(begun);
      }
      return Send(sql, params) ? Status::Ok() : FailWith(nullptr);
    }

    if (pq.enter_pipeline_mode(conn_.get()) == 0) return FailWith(nullptr);
    bool sent = true;
    for (const std::string& command : start) sent = sent && Send(command.c_str());
    // The server sends the answer to `sql` before it runs the commit, so
    // that the commit's wait is the commit's alone.
    sent = sent && Send(sql, params) &&
           (!then_commit || (pq.send_flush_request(conn_.get()) != 0 && Send("COMMIT"))) &&
           pq.pipeline_sync(conn_.get()) != 0;
    if (!sent) {
      Status status = FailWith(nullptr);
      EndPipeline();
      return status;
    }
    for (std::size_t i = 0; i < start.size(); ++i) {
      const ResultPtr begun = NextResult(limit);
      if (!Succeeded(begun)) {
        // The server skips the commit after its own error; without an answer
        // it may have run everything.
        Status status = FailWith(begun);
        EndPipeline();
        return status.SetCommitSent(then_commit && !RefusedByServer(begun));
      }
    }
    return Status::Ok();
  }

  // The next result of the command being read (nullptr when the connection
  // broke before it). A command's result is followed by nullptr, which is
  // read too, except after a pipeline's sync point.
  ResultPtr NextResult(const Limit& limit) {
    const LibpqFunctions& pq = libpq_->fn();
    Await(limit);
    ResultPtr result(pq.get_result(conn_.get()), ResultClearer{pq.clear});
    if (result && pq.result_status(result.get()) != PGRES_PIPELINE_SYNC) {
      Await(limit);
      if (PGresult* more = pq.get_result(conn_.get())) pq.clear(more);
    }
    return result;
  }

  // Waits until libpq can hand over the next result without waiting itself
  // (or the connection broke), sending what is still queued meanwhile. A
  // cancel request goes to the server at the limit's time and as soon as
  // RequestCancel was called; kCancelGraceSeconds after it, or at the
  // limit's time to give up, the answer is given up: the connection is shut
  // down, so that libpq reports it broken, and abandoned_ is set.
  void Await(Limit limit) {
    const LibpqFunctions& pq = libpq_->fn();
    PGconn* const conn = conn_.get();
    bool cancel_sent = false;
    for (;;) {
      const int unsent = pq.flush(conn);
      if (unsent < 0 || (unsent == 0 && pq.is_busy(conn) == 0)) return;
      const Clock::time_point now = Clock::now();
      if (!cancel_sent &&
          (cancel_requested_.load() || (limit.cancel_at && now >= *limit.cancel_at))) {
        cancel_sent = true;
        char error[256];
        if (cancel_) pq.cancel(cancel_.get(), error, static_cast<int>(sizeof error));
        limit.give_up_at = std::min(limit.give_up_at.value_or(Clock::time_point::max()),
                                    now + std::chrono::seconds(kCancelGraceSeconds));
      }
      if (limit.give_up_at && now >= *limit.give_up_at) {
        abandoned_ = true;
        ShutDownSocket(pq.socket(conn));
      }
      PollSocket(pq.socket(conn), unsent > 0, kPollSliceMilliseconds);
      if (pq.consume_input(conn) == 0) return;
    }
  }

  // Reads what is left up to the pipeline's sync point and leaves pipeline
  // mode.
  void EndPipeline() {
    const LibpqFunctions& pq = libpq_->fn();
    const Limit limit = WaitLimit(false);
    for (int empty = 0; empty < 2 && pq.status(conn_.get()) == CONNECTION_OK;) {
      Await(limit);
      PGresult* result = pq.get_result(conn_.get());
      if (result == nullptr) {
        ++empty;
        continue;
      }
      empty = 0;
      const bool sync = pq.result_status(result) == PGRES_PIPELINE_SYNC;
      pq.clear(result);
      if (sync) break;
    }
    static_cast<void>(pq.exit_pipeline_mode(conn_.get()));
  }

  // The answer to the commit sent along with the statement; leaves pipeline
  // mode.
  ResultPtr TakeCommitAnswer() {
    commit_sent_ = false;
    ResultPtr result = NextResult(WaitLimit(false));
    EndPipeline();
    return result;
  }

  // Before another command: reads the answer to a commit sent along with the
  // statement.
  void Settle() {
    if (commit_sent_) static_cast<void>(TakeCommitAnswer());
  }

  // Before a command of the run (the statement, the journal's): settles the
  // connection; fails without one, or once a cancel was requested.
  Status ReadyForCommand() {
    if (!conn_) return NotConnected();
    Settle();
    if (cancel_requested_.load()) return Fail(kStatusPostgresqlServerError, "abgebrochen");
    return Status::Ok();
  }

  // Whether the server answered the command with an error of its own (which
  // carries a SQLSTATE), rather than libpq reporting a lost connection.
  bool RefusedByServer(const ResultPtr& result) const {
    return result && libpq_->fn().result_error_field(result.get(), PG_DIAG_SQLSTATE) != nullptr;
  }

  bool Succeeded(const ResultPtr& result) const {
    if (!result) return false;
    const ExecStatusType status = libpq_->fn().result_status(result.get());
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  }

  // The failure of a command (no result: libpq's text), and whether the
  // connection was lost with it. Notes whether the server cancelled it.
  Status FailWith(const ResultPtr& result) {
    if (abandoned_) {
      return Fail(kStatusPostgresqlServerError, "keine Antwort der Datenbank " +
                                                    std::to_string(kCancelGraceSeconds) +
                                                    " s nach dem Abbruch; Verbindung getrennt")
          .SetConnectionLost();
    }
    const LibpqFunctions& pq = libpq_->fn();
    const bool bad = pq.status(conn_.get()) == CONNECTION_BAD;
    if (!result) {
      return Fail(kStatusPostgresqlServerError, OneLine(pq.error_message(conn_.get())))
          .SetConnectionLost(bad);
    }
    const char* const sqlstate = pq.result_error_field(result.get(), PG_DIAG_SQLSTATE);
    const char* const primary = pq.result_error_field(result.get(), PG_DIAG_MESSAGE_PRIMARY);
    const char* fallback = pq.result_error_message(result.get());
    if (fallback == nullptr || *fallback == '\0') fallback = pq.error_message(conn_.get());
    query_canceled_ = IsQueryCanceled(sqlstate);
    return ServerFailure(sqlstate, primary, fallback, bad);
  }

  Status Fail(int code, std::string message) {
    query_canceled_ = false;
    return Status::Error(code, std::move(message));
  }

  Status NotConnected() {
    return Fail(kStatusPostgresqlServerError, "keine Verbindung zur Datenbank");
  }

  std::string library_name_;
  // Declared before conn_: libpq calls the notice processor until the
  // connection is closed, through the function table of libpq_ (the library
  // itself stays loaded until the process ends). Closing the connection
  // rolls back what was not committed.
  Notices notices_;
  std::unique_ptr<Libpq> libpq_;
  ConnectionPtr conn_{nullptr, ConnectionCloser{}};
  CancelPtr cancel_{nullptr, CancelFreer{}};  // for conn_
  std::string schema_identifier_;             // found by SwitchSchema, quoted
  bool commit_sent_ = false;                  // with the statement; Commit reads its answer
  std::optional<Record> record_;              // left by RecordRowsProcessed for the commit
  bool abandoned_ = false;                    // a wait gave the answer up and shut the connection
  std::uint64_t rows_ = 0;                    // processed by the latest Execute
  int time_limit_seconds_ = 0;
  bool query_canceled_ = false;  // the latest failure was SQLSTATE 57014
  std::atomic<bool> cancel_requested_{false};
};

}  // namespace

std::unique_ptr<Session> MakeSession() { return MakeSession(kLibpqName); }

std::unique_ptr<Session> MakeSession(std::string library) {
  return std::make_unique<PostgresqlSession>(std::move(library));
}

}  // namespace kolvadex::db::postgresql
