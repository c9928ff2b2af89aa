#include "db/postgresql/session.h"

#include <atomic>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "common/ascii.h"
#include "common/one_line.h"
#include "common/secret.h"
#include "db/connection_string.h"
#include "db/postgresql/client_library.h"
#include "db/postgresql/errors.h"
#include "platform/environment.h"

namespace kolvadex::db::postgresql {
namespace {

// Finds the schema under its name as given ($1) and in lower case ($2), both
// quoted identifiers: a column is empty (NULL) for a name that names no
// schema. to_regnamespace looks the name up in the server's catalog cache;
// as the first query of a new session (which every run is) this costs the
// server less than anything else that refuses a missing schema: about
// 0.2 ms more than SELECT 1, a third of what quoting the names on the server
// and choosing between them there adds, and a query on pg_namespace more.
constexpr const char* kFindSchemaSql =
    "SELECT pg_catalog.to_regnamespace($1), pg_catalog.to_regnamespace($2)";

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

// Whether the statement is a COPY: its first word, after blanks and comments.
bool StartsWithCopy(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const char c = text[at];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      ++at;
    } else if (text.substr(at, 2) == "--") {
      at = text.find('\n', at);
    } else if (text.substr(at, 2) == "/*") {
      // Block comments nest.
      int depth = 0;
      do {
        if (text.substr(at, 2) == "/*") {
          ++depth;
          at += 2;
        } else if (text.substr(at, 2) == "*/") {
          --depth;
          at += 2;
        } else {
          ++at;
        }
      } while (depth > 0 && at < text.size());
    } else {
      break;
    }
  }
  if (at >= text.size() || text.size() - at < 4) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    if ((text[at + i] | 0x20) != "copy"[i]) return false;
  }
  if (text.size() - at == 4) return true;
  const char next = text[at + 4];
  const bool identifier = (next | 0x20) >= 'a' && (next | 0x20) <= 'z';
  return !identifier && next != '_' && next != '$' && !(next >= '0' && next <= '9') &&
         static_cast<unsigned char>(next) < 0x80;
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

// Whether "password" occurs in `text` in any case (without copying the text,
// which may hold one).
bool MentionsPassword(std::string_view text) {
  return FindIgnoringAsciiCase(text, "password") != std::string_view::npos;
}

class PostgresqlSession final : public Session {
 public:
  explicit PostgresqlSession(std::string library) : library_name_(std::move(library)) {}

  Status Connect(const ConnectParams& params) override {
    conn_.reset();
    if (!libpq_) {
      std::string reason;
      libpq_ = Libpq::Load(library_name_, reason);
      if (!libpq_) {
        return Status::BackendUnavailable(OneLine("PostgreSQL-Clientbibliothek " + library_name_ +
                                                  " kann nicht geladen werden: " + reason));
      }
    }
    const LibpqFunctions& pq = libpq_->fn();

    // Every password known here, to keep them out of messages; wiped on return.
    // Room is reserved, so that no copy is left behind when the list grows.
    SecretList secrets;
    secrets.items.reserve(4);
    secrets.items.emplace_back(params.password);
    // The service may hold a password, and the user is as secret as the
    // rest of the credential file: zero-terminated copies that are wiped.
    Secret service;
    service = params.service;
    Secret user;
    user = params.user;
    for (const std::string_view value : {params.service, params.user, params.password}) {
      if (value.find('\0') != std::string_view::npos) {
        return Status::Error(kStatusPostgresqlConnectFailed,
                             "die Verbindungsdaten enthalten ein Nullzeichen");
      }
    }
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
    return Status::Ok();
  }

  Status SwitchSchema(std::string_view schema) override {
    Status status = StartSchemaSwitch(schema);
    return status.failed() ? status : CompleteSchemaSwitch();
  }

  // Sends the lookup; its answer is read by CompleteSchemaSwitch.
  Status StartSchemaSwitch(std::string_view schema) {
    if (!conn_) return NotConnected();
    static_cast<void>(Settle());
    schema_identifier_.clear();
    schema_pending_ = false;
    schema_sent_ = false;
    if (schema.find('\0') != std::string_view::npos) {
      return Fail(kStatusPostgresqlServerError, "der Schemaname enthaelt ein Nullzeichen");
    }
    schema_name_ = schema;
    schema_pending_ = true;
    // No schema has an empty name: there is nothing to look up.
    if (schema_name_.empty()) return Status::Ok();
    const std::string exact = QuoteIdentifier(schema_name_);
    const std::string lower = QuoteIdentifier(AsciiLower(schema_name_));
    const char* const values[] = {exact.c_str(), lower.c_str()};
    if (libpq_->fn().send_query_params(conn_.get(), kFindSchemaSql, 2, nullptr, values, nullptr,
                                       nullptr, 0) == 0) {
      schema_pending_ = false;
      return FailWith(nullptr);
    }
    schema_sent_ = true;
    return Status::Ok();
  }

  Status CompleteSchemaSwitch() {
    if (!schema_pending_) return Status::Ok();
    schema_pending_ = false;
    if (schema_sent_) {
      schema_sent_ = false;
      const ResultPtr result = AwaitResult();
      if (!Succeeded(result)) return FailWith(result);
      // The exact name first; a NULL column reads as empty.
      const LibpqFunctions& pq = libpq_->fn();
      if (pq.ntuples(result.get()) == 1 && *pq.getvalue(result.get(), 0, 0) != '\0') {
        schema_identifier_ = QuoteIdentifier(schema_name_);
      } else if (pq.ntuples(result.get()) == 1 && *pq.getvalue(result.get(), 0, 1) != '\0') {
        schema_identifier_ = QuoteIdentifier(AsciiLower(schema_name_));
      }
    }
    if (schema_identifier_.empty()) {
      const std::string lower = AsciiLower(schema_name_);
      std::string text = "SQLSTATE 3F000: Schema \"" + schema_name_ + "\" existiert nicht";
      if (lower != schema_name_) text += " (auch nicht als \"" + lower + "\")";
      return Fail(kStatusPostgresqlServerError, OneLine(text));
    }
    return Status::Ok();
  }

  Status Execute(std::string_view statement) override { return Execute(statement, false); }

  Status ExecuteThenCommit(std::string_view statement) override { return Execute(statement, true); }

  Status Commit() override {
    if (!conn_) return NotConnected();
    ResultPtr result(nullptr, ResultClearer{libpq_->fn().clear});
    if (commit_sent_) {
      result = TakeCommitAnswer();
    } else {
      if (Status settled = Settle(); settled.failed()) return settled;
      if (libpq_->fn().transaction_status(conn_.get()) == PQTRANS_IDLE) return Status::Ok();
      result = Run("COMMIT");
    }
    if (!Succeeded(result)) return FailWith(result);
    // COMMIT of a transaction that an error broke answers "ROLLBACK".
    if (std::strcmp(libpq_->fn().cmd_status(result.get()), "ROLLBACK") == 0) {
      return Fail(kStatusPostgresqlServerError,
                  "SQLSTATE 25P02: die Transaktion war fehlgeschlagen und wurde zurueckgerollt");
    }
    return Status::Ok();
  }

  Status Rollback() override {
    if (!conn_) return Status::Ok();
    // A commit sent along with the statement cannot be undone.
    static_cast<void>(Settle());
    if (libpq_->fn().transaction_status(conn_.get()) == PQTRANS_IDLE) return Status::Ok();
    const ResultPtr result = Run("ROLLBACK");
    if (Succeeded(result)) return Status::Ok();
    return FailWith(result);
  }

  // The checks the commit would make, made now: deferred constraints.
  Status CheckConstraints() override {
    if (!conn_) return NotConnected();
    if (Status settled = Settle(); settled.failed()) return settled;
    const ResultPtr result = Run("SET CONSTRAINTS ALL IMMEDIATE");
    return Succeeded(result) ? Status::Ok() : FailWith(result);
  }

  Notices TakeNotices() override { return std::exchange(notices_, {}); }
  [[nodiscard]] std::uint64_t RowsProcessed() const override { return rows_; }
  void SetTimeLimit(int seconds) override { time_limit_seconds_ = seconds; }

  // PQcancel is async-signal-safe: it opens a connection of its own and sends
  // the request; the statement then fails with SQLSTATE 57014.
  void RequestCancel() noexcept override {
    cancel_requested_.store(true);
    if (PGcancel* cancel = cancellable_.load(); cancel != nullptr) {
      char error[256];
      cancel_function_(cancel, error, static_cast<int>(sizeof error));
    }
  }

 private:
  struct ConnectionCloser {
    decltype(&PQfinish) finish = nullptr;
    void operator()(PGconn* conn) const noexcept { finish(conn); }
  };
  struct ResultClearer {
    decltype(&PQclear) clear = nullptr;
    void operator()(PGresult* result) const noexcept { clear(result); }
  };
  using ConnectionPtr = std::unique_ptr<PGconn, ConnectionCloser>;
  using ResultPtr = std::unique_ptr<PGresult, ResultClearer>;

  struct CancelFreer {
    decltype(&PQfreeCancel) free = nullptr;
    void operator()(PGcancel* cancel) const noexcept { free(cancel); }
  };

  // While Execute runs, a cancel request reaches the server. The cancel
  // object lives as long as the session: a signal handler may still hold it.
  class CancelScope {
   public:
    explicit CancelScope(PostgresqlSession& session) : session_(session) {
      const LibpqFunctions& pq = session_.libpq_->fn();
      if (!session_.cancel_) {
        session_.cancel_ =
            CancelPtr(pq.get_cancel(session_.conn_.get()), CancelFreer{pq.free_cancel});
        session_.cancel_function_ = pq.cancel;
      }
      session_.cancellable_.store(session_.cancel_.get());
    }
    CancelScope(const CancelScope&) = delete;
    CancelScope& operator=(const CancelScope&) = delete;
    ~CancelScope() { session_.cancellable_.store(nullptr); }

   private:
    PostgresqlSession& session_;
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

  // Checks a service that libpq would expand, and adds the passwords it holds
  // to `secrets`. A malformed service fails with kStatusPostgresqlConnectFailed;
  // libpq's text quotes parts of the service, so it is only shown when the
  // service holds no password.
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
        if (std::strcmp(option->keyword, "password") == 0 && option->val != nullptr) {
          secrets.emplace_back(option->val);
          SecureWipe(option->val, std::strlen(option->val));
        }
      }
      return Status::Ok();
    }
    std::string detail = error != nullptr ? OneLine(error) : std::string("kein Speicher");
    if (error != nullptr) pq.freemem(error);
    std::string message = "ungueltige Verbindungsangabe (NET8)";
    if (!MentionsPassword(service.view())) {
      message += ": " + Redact(std::move(detail), secrets);
    } else {
      SecureWipe(detail);
    }
    return Status::Error(kStatusPostgresqlConnectFailed, std::move(message));
  }

  // Runs `text` in the transaction, which it opens when none is open; with
  // `then_commit` the commit follows a statement that succeeds. With pipeline
  // mode everything travels to the server together: the commands of the
  // transaction's start, the statement and the commit take one round trip,
  // and an error skips every command after it (nothing is committed after an
  // error). The commit's answer stays for Commit to read. Without pipeline
  // mode (libpq before 14), and for COPY, which pipeline mode cannot end, the
  // commands run one after the other and Commit sends the commit.
  // A failure that the server's statement_timeout caused (SQLSTATE 57014
  // without a cancel request) ran out of time.
  Status Execute(std::string_view statement, bool then_commit) {
    query_canceled_ = false;
    Status status = RunStatement(statement, then_commit);
    if (status.failed()) {
      status.SetTimeLimitExceeded(time_limit_seconds_ > 0 && query_canceled_ &&
                                  !cancel_requested_.load());
    }
    return status;
  }

  Status RunStatement(std::string_view statement, bool then_commit) {
    rows_ = 0;
    if (!conn_) return NotConnected();
    if (Status settled = Settle(); settled.failed()) return settled;
    const CancelScope cancellable(*this);
    if (cancel_requested_.load()) return Fail(kStatusPostgresqlServerError, "abgebrochen");
    const std::string text(statement);
    if (text.find('\0') != std::string::npos) {
      return Fail(kStatusPostgresqlServerError, "die Anweisung enthaelt ein Nullzeichen");
    }
    const LibpqFunctions& pq = libpq_->fn();
    const bool begin = pq.transaction_status(conn_.get()) == PQTRANS_IDLE;
    if (!libpq_->has_pipeline() || StartsWithCopy(text)) {
      if (begin) {
        for (const std::string& command : TransactionStart()) {
          const ResultPtr begun = RunExtended(command.c_str());
          if (!Succeeded(begun)) return FailWith(begun);
        }
      }
      return StatementStatus(RunExtended(text.c_str()));
    }

    if (pq.enter_pipeline_mode(conn_.get()) == 0) return FailWith(nullptr);
    int expected = 0;  // results before the statement's
    bool sent = true;
    if (begin) {
      for (const std::string& command : TransactionStart()) {
        sent = sent && Send(command.c_str());
        ++expected;
      }
    }
    sent = sent && Send(text.c_str());
    sent = sent && (!then_commit || Send("COMMIT"));
    sent = sent && pq.pipeline_sync(conn_.get()) != 0;
    if (!sent) {
      Status status = FailWith(nullptr);
      EndPipeline();
      return status;
    }
    for (int i = 0; i < expected; ++i) {
      const ResultPtr begun = NextResult();
      if (!Succeeded(begun)) {
        // The server skips the commit after its own error; without an answer
        // it may have run everything.
        Status status = FailWith(begun);
        EndPipeline();
        return status.SetCommitSent(then_commit && !RefusedByServer(begun));
      }
    }
    const ResultPtr result = NextResult();
    if (IsCopy(result)) {
      // Not ended by anything in pipeline mode: closing the connection ends
      // the copy and the transaction, and nothing was committed.
      Status status = StatementStatus(result);
      conn_.reset();
      return status;
    }
    Status status = StatementStatus(result);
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
        // libpq ends the copy with the next command (the rollback).
        return Fail(kStatusPostgresqlServerError, "COPY wird nicht unterstuetzt");
      default:
        return FailWith(result);
    }
    const std::optional<std::uint64_t> rows = RowsInCommandTag(pq.cmd_status(result.get()));
    rows_ = rows.value_or(0);
    return rows == 0U ? Status::NoRowsProcessed() : Status::Ok();
  }

  // Queues one command in the pipeline (the extended query protocol).
  bool Send(const char* sql) {
    return libpq_->fn().send_query_params(conn_.get(), sql, 0, nullptr, nullptr, nullptr, nullptr,
                                          0) != 0;
  }

  // The next command's result in the pipeline (nullptr when the connection
  // broke before it), read up to the end of that command.
  ResultPtr NextResult() {
    const LibpqFunctions& pq = libpq_->fn();
    ResultPtr result(pq.get_result(conn_.get()), ResultClearer{pq.clear});
    if (result && pq.result_status(result.get()) != PGRES_PIPELINE_SYNC && !IsCopy(result)) {
      // A command's results end with nullptr.
      while (PGresult* more = pq.get_result(conn_.get())) pq.clear(more);
    }
    return result;
  }

  // Whether the server waits for or sends the data of a COPY (libpq then
  // answers that state, again and again).
  bool IsCopy(const ResultPtr& result) const {
    if (!result) return false;
    const ExecStatusType status = libpq_->fn().result_status(result.get());
    return status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH;
  }

  // Reads what is left up to the pipeline's sync point and leaves pipeline
  // mode.
  void EndPipeline() {
    const LibpqFunctions& pq = libpq_->fn();
    for (int empty = 0; empty < 2 && pq.status(conn_.get()) == CONNECTION_OK;) {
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

  // The answer of the one command sent outside pipeline mode (the schema
  // lookup): its error if it has one, else its last result.
  ResultPtr AwaitResult() {
    const LibpqFunctions& pq = libpq_->fn();
    ResultPtr kept(nullptr, ResultClearer{pq.clear});
    while (PGresult* result = pq.get_result(conn_.get())) {
      if (kept && pq.result_status(kept.get()) == PGRES_FATAL_ERROR) {
        pq.clear(result);
      } else {
        kept.reset(result);
      }
    }
    return kept;
  }

  // The answer to the commit sent along with the statement; leaves pipeline
  // mode.
  ResultPtr TakeCommitAnswer() {
    commit_sent_ = false;
    ResultPtr result = NextResult();
    EndPipeline();
    return result;
  }

  // Before another command: reads the answer to a commit sent along with the
  // statement, and completes a schema switch that was started; returns the
  // switch's outcome.
  Status Settle() {
    if (commit_sent_) static_cast<void>(TakeCommitAnswer());
    return schema_pending_ ? CompleteSchemaSwitch() : Status::Ok();
  }

  ResultPtr Run(const char* sql) {
    return ResultPtr(libpq_->fn().exec(conn_.get(), sql), ResultClearer{libpq_->fn().clear});
  }

  // Runs one command through the extended query protocol, which refuses a
  // text of more than one statement.
  ResultPtr RunExtended(const char* sql) {
    return ResultPtr(
        libpq_->fn().exec_params(conn_.get(), sql, 0, nullptr, nullptr, nullptr, nullptr, 0),
        ResultClearer{libpq_->fn().clear});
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
  Notices notices_;  // filled by libpq through CollectNotice
  // Declared before conn_, so the library is closed after the connection.
  // Closing the connection rolls back what was not committed.
  std::unique_ptr<Libpq> libpq_;
  ConnectionPtr conn_{nullptr, ConnectionCloser{}};
  std::string schema_name_;        // as given to StartSchemaSwitch
  bool schema_pending_ = false;    // started, not completed
  bool schema_sent_ = false;       // the lookup is on its way
  std::string schema_identifier_;  // found by SwitchSchema, quoted
  bool commit_sent_ = false;       // with the statement; Commit reads its answer
  std::uint64_t rows_ = 0;         // processed by the latest Execute
  int time_limit_seconds_ = 0;
  bool query_canceled_ = false;  // the latest failure was SQLSTATE 57014
  using CancelPtr = std::unique_ptr<PGcancel, CancelFreer>;
  CancelPtr cancel_{nullptr, CancelFreer{}};  // made by the first Execute
  decltype(&PQcancel) cancel_function_ = nullptr;
  std::atomic<PGcancel*> cancellable_{nullptr};  // cancel_ while Execute runs
  std::atomic<bool> cancel_requested_{false};
};

}  // namespace

std::unique_ptr<Session> MakeSession() { return MakeSession(kLibpqName); }

std::unique_ptr<Session> MakeSession(std::string library) {
  return std::make_unique<PostgresqlSession>(std::move(library));
}

}  // namespace kolvadex::db::postgresql
