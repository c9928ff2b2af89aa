#include "db/postgresql/session.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <span>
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
#include "platform/socket_wait.h"

namespace kolvadex::db::postgresql {
namespace {

using Clock = std::chrono::steady_clock;
using Deadline = std::optional<Clock::time_point>;

// Finds the schema under its name as given ($1) and in lower case ($2), both
// quoted identifiers: a column is empty (NULL) for a name that names no
// schema.
constexpr const char* kFindSchemaSql =
    "SELECT pg_catalog.to_regnamespace($1), pg_catalog.to_regnamespace($2)";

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

class PostgresqlSession final : public Session {
 public:
  explicit PostgresqlSession(std::string library) : library_name_(std::move(library)) {}

  Status Connect(const ConnectParams& params) override {
    conn_.reset();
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

    const ConnectOptions options(service, user, secrets.items.front());
    conn_ = ConnectionPtr(pq.connectdb_params(options.keywords.data(), options.values.data(), 1),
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

  // The lookup is bounded as the connect is: it belongs to connecting, and a
  // run's own time limit is not known yet.
  Status SwitchSchema(std::string_view schema) override {
    if (!conn_) return NotConnected();
    schema_identifier_.clear();
    const std::string exact = QuoteIdentifier(schema);
    const std::string lower = QuoteIdentifier(AsciiLower(schema));
    // No schema has an empty name: there is nothing to look up.
    if (!schema.empty()) {
      const LibpqFunctions& pq = libpq_->fn();
      const Clock::time_point limit =
          Clock::now() + std::chrono::seconds(kDefaultConnectTimeoutSeconds);
      const ResultPtr result =
          Run(kFindSchemaSql, {limit, limit + kCancelGrace}, {exact.c_str(), lower.c_str()});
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

  Status Execute(std::string_view statement) override {
    rows_ = 0;
    if (StartsWithKeyword(SkipToFirstWord(statement), "COPY")) return RefuseCopy(false);
    const Outgoing command{std::string(statement), {}};
    return Timed(InTransaction({&command, 1}, [this](std::size_t, const ResultPtr& result) {
      return StatementStatus(result);
    }));
  }

  Status RunCommands(std::span<const Command> commands, std::vector<Answer>& answers) override {
    std::vector<Outgoing> outgoing;
    outgoing.reserve(commands.size());
    for (const Command& command : commands) {
      outgoing.push_back(
          {std::string(command.sql), {command.params.begin(), command.params.end()}});
    }
    return Timed(InTransaction(outgoing, [&](std::size_t i, const ResultPtr& result) {
      if (!Succeeded(result)) return FailWith(result);
      answers.push_back(TakeAnswer(result, commands[i].columns));
      return Status::Ok();
    }));
  }

  [[nodiscard]] const Dialect& dialect() const override {
    static constexpr Dialect kDialect{
        '$', "pg_catalog.clock_timestamp()",
        "pg_catalog.to_char(CAST(APPLIED_AT AS pg_catalog.timestamptz), "
        "'YYYY-MM-DD HH24:MI:SS TZH:TZM')",
        "SELECT pg_catalog.count(*) FROM pg_catalog.pg_index AS i JOIN pg_catalog.pg_attribute "
        "AS a ON a.attrelid = i.indrelid AND a.attnum = i.indkey[0] WHERE i.indrelid = "
        "CAST('KOLVADEX_JOURNAL' AS pg_catalog.regclass) AND i.indisunique AND i.indnkeyatts = 1 "
        "AND i.indpred IS NULL AND a.attname = 'run_key'"};
    return kDialect;
  }

  Status Commit() override {
    if (!conn_) return NotConnected();
    const LibpqFunctions& pq = libpq_->fn();
    if (pq.transaction_status(conn_.get()) == PQTRANS_IDLE) return Status::Ok();
    // The connection broke before the commit was sent: nothing was committed.
    if (pq.status(conn_.get()) == CONNECTION_BAD) return FailWith(nullptr).SetConnectionLost(false);
    const ResultPtr result = Run("COMMIT", WaitLimit(false));
    if (!Succeeded(result)) return FailWith(result);
    // COMMIT of a transaction that an error broke answers "ROLLBACK".
    if (std::strcmp(pq.cmd_status(result.get()), "ROLLBACK") == 0) {
      return Fail(kStatusPostgresqlServerError,
                  "SQLSTATE 25P02: die Transaktion war fehlgeschlagen und wurde zurueckgerollt");
    }
    return Status::Ok();
  }

  Status Rollback() override {
    if (!conn_ || libpq_->fn().transaction_status(conn_.get()) == PQTRANS_IDLE) {
      return Status::Ok();
    }
    const ResultPtr result = Run("ROLLBACK", WaitLimit(false));
    return Succeeded(result) ? Status::Ok() : FailWith(result);
  }

  // The checks the commit would make, made now: deferred constraints.
  Status CheckConstraints() override {
    if (!conn_) return NotConnected();
    const ResultPtr result = Run("SET CONSTRAINTS ALL IMMEDIATE", WaitLimit(true));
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

  // The keywords and values of the connect. Later entries win: the service
  // overrides the default timeout and application name, the credential
  // file's user and password override the service's. libpq reads
  // PGCONNECT_TIMEOUT only for a timeout not given, so the default is given
  // only without it. The values point into the texts passed.
  struct ConnectOptions {
    ConnectOptions(const Secret& service, const Secret& user, const std::string& password) {
      if (platform::Environment("PGCONNECT_TIMEOUT").empty()) {
        keywords.push_back("connect_timeout");
        values.push_back(timeout.c_str());
      }
      Add("dbname", service.c_str());
      Add("user", user.c_str());
      Add("password", password.c_str());
      keywords.push_back(nullptr);
      values.push_back(nullptr);
    }
    void Add(const char* keyword, const char* value) {
      if (*value == '\0') return;
      keywords.push_back(keyword);
      values.push_back(value);
    }
    std::string timeout = std::to_string(kDefaultConnectTimeoutSeconds);
    std::vector<const char*> keywords{"fallback_application_name"};
    std::vector<const char*> values{"kolvadex"};
  };

  // One command of the transaction, its values zero-terminated.
  struct Outgoing {
    std::string sql;
    std::vector<std::string> params;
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

  // Runs `commands` in the transaction, after the commands that open it when
  // none is open, all in one pipeline: one round trip, and the server skips
  // every command after an error. `take` judges the result of command i;
  // the first failure it reports ends the reading.
  template <typename Take>
  Status InTransaction(std::span<const Outgoing> commands, Take take) {
    if (Status ready = ReadyForCommand(); ready.failed()) return ready;
    const LibpqFunctions& pq = libpq_->fn();
    std::vector<std::string> start;
    if (pq.transaction_status(conn_.get()) == PQTRANS_IDLE) start = TransactionStart();
    const Limit limit = WaitLimit(true);
    if (pq.enter_pipeline_mode(conn_.get()) == 0) return FailWith(nullptr);
    bool sent = true;
    for (const std::string& command : start) sent = sent && Send(command.c_str(), kNoParams);
    for (const Outgoing& command : commands)
      sent = sent && Send(command.sql.c_str(), command.params);
    sent = sent && pq.pipeline_sync(conn_.get()) != 0;
    Status status = sent ? Status::Ok() : FailWith(nullptr);
    for (std::size_t i = 0; status.ok() && i < start.size(); ++i) {
      const ResultPtr begun = NextResult(limit);
      if (!Succeeded(begun)) status = FailWith(begun);
    }
    for (std::size_t i = 0; status.ok() && i < commands.size(); ++i) {
      status = take(i, NextResult(limit));
    }
    EndPipeline();
    return status;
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
        return RefuseCopy(true);  // one that Execute's look at the text did not see
      default:
        return FailWith(result);
    }
    const std::optional<std::uint64_t> rows = RowsInCommandTag(pq.cmd_status(result.get()));
    rows_ = rows.value_or(0);
    return rows == 0U ? Status::NoRowsProcessed() : Status::Ok();
  }

  // What a command of the tool's own gave: its row count, or its rows.
  Answer TakeAnswer(const ResultPtr& result, int columns) const {
    const LibpqFunctions& pq = libpq_->fn();
    Answer answer;
    answer.rows_processed = RowsInCommandTag(pq.cmd_status(result.get())).value_or(0);
    const int rows = columns > 0 ? pq.ntuples(result.get()) : 0;
    for (int row = 0; row < rows; ++row) {
      std::vector<std::string>& values = answer.rows.emplace_back();
      for (int column = 0; column < columns; ++column) {
        values.emplace_back(pq.getvalue(result.get(), row, column));
      }
    }
    return answer;
  }

  // Queues one command (the extended query protocol, which refuses a text of
  // more than one statement); Await sends it.
  template <typename Params>
  bool Send(const char* sql, const Params& params) {
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const auto& param : params) values.push_back(ToCString(param));
    return libpq_->fn().send_query_params(conn_.get(), sql, static_cast<int>(values.size()),
                                          nullptr, values.empty() ? nullptr : values.data(),
                                          nullptr, nullptr, 0) != 0;
  }
  static constexpr std::initializer_list<const char*> kNoParams{};
  static const char* ToCString(const char* text) { return text; }
  static const char* ToCString(const std::string& text) { return text.c_str(); }

  // When a wait for the server, starting now, sends a cancel request and
  // when it gives the answer up. Without a time limit never; with one, the
  // cancel request goes at the limit (never for a command that the server
  // ends at the limit by itself, statement_timeout), and the answer is given
  // up kCancelGraceSeconds after the limit.
  struct Limit {
    Deadline cancel_at;
    Deadline give_up_at;
  };
  static constexpr std::chrono::seconds kCancelGrace{kCancelGraceSeconds};
  Limit WaitLimit(bool server_ends_it) const {
    if (time_limit_seconds_ <= 0) return {};
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(time_limit_seconds_);
    return {server_ends_it ? Deadline() : Deadline(limit), limit + kCancelGrace};
  }

  // Runs one command outside pipeline mode: its result, or nullptr when it
  // could not be sent.
  ResultPtr Run(const char* sql, const Limit& limit,
                std::initializer_list<const char*> params = {}) {
    if (!Send(sql, params)) return ResultPtr(nullptr, ResultClearer{libpq_->fn().clear});
    return NextResult(limit);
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
        limit.give_up_at =
            std::min(limit.give_up_at.value_or(Clock::time_point::max()), now + kCancelGrace);
      }
      if (limit.give_up_at && now >= *limit.give_up_at) {
        abandoned_ = true;
        platform::ShutDownSocket(pq.socket(conn));
      }
      platform::WaitForSocket(pq.socket(conn), unsent > 0, kPollSliceMilliseconds);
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

  // Before a command of the run (the statement, the journal's): fails
  // without a connection, or once a cancel was requested.
  Status ReadyForCommand() {
    if (!conn_) return NotConnected();
    if (cancel_requested_.load()) return Fail(kStatusPostgresqlServerError, "abgebrochen");
    return Status::Ok();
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
    return ServerFailure(
        sqlstate, primary, fallback, bad,
        pq.result_error_field(result.get(), PG_DIAG_STATEMENT_POSITION) != nullptr);
  }

  // Nothing in a transaction could end a COPY: it is refused before anything
  // is sent, or, once the server began one (`started`), by ending the
  // connection, which nothing else ends.
  Status RefuseCopy(bool started) {
    if (started) platform::ShutDownSocket(libpq_->fn().socket(conn_.get()));
    return Fail(kStatusPostgresqlServerError, "COPY wird nicht unterstuetzt")
        .SetConnectionLost(started);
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
