#include "db/oracle/session.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/secret.h"
#include "common/sql_text.h"
#include "db/oracle/charset.h"
#include "db/oracle/client_library.h"
#include "db/oracle/errors.h"
#include "db/oracle/oci_api.h"
#include "platform/environment.h"
#include "platform/locale_charset.h"

namespace kolvadex::db::oracle {
namespace {

using oci::OCI_DEFAULT;
using oci::sword;
using oci::ub2;
using oci::ub4;
using Clock = std::chrono::steady_clock;

// The text of a statement that a cancel kept from running, and of one that
// the server completed although the cancel or the time limit came first.
constexpr const char* kCancelledBeforeStart = "abgebrochen";
constexpr const char* kCompletedDespiteCancel =
    "Abbruch vom Oracle-Client nicht befolgt; Anweisung wird zurueckgerollt";

bool Succeeded(sword result) {
  return result == oci::OCI_SUCCESS || result == oci::OCI_SUCCESS_WITH_INFO;
}

// The length of a text as OCI takes it. Every text the tool hands over comes
// from a file of at most 256 MiB and the command line, far below OCI's limit.
template <typename Length>
Length LengthOf(std::string_view text) {
  return static_cast<Length>(text.size());
}

// Text attributes and bound text are passed without const, as the interface
// declares them; the client only reads them.
void* AttributeText(std::string_view text) {
  static constexpr char kEmpty[] = "";
  return const_cast<char*>(text.empty() ? kEmpty : text.data());
}

// A statement handle of OCIStmtPrepare2, released with OCIStmtRelease when it
// goes away. It holds a handle only after a successful prepare: what a failed
// one leaves behind is no handle (ODPI-C's dpiOci__stmtPrepare2 forgets it).
class PreparedStatement {
 public:
  PreparedStatement(const oci::Api& api, oci::OCIError* error) : api_(api), error_(error) {}
  PreparedStatement(const PreparedStatement&) = delete;
  PreparedStatement& operator=(const PreparedStatement&) = delete;
  ~PreparedStatement() {
    if (handle_ != nullptr) api_.StmtRelease(handle_, error_, nullptr, 0, OCI_DEFAULT);
  }

  [[nodiscard]] oci::OCIStmt* get() const { return handle_; }
  void Take(oci::OCIStmt* handle) { handle_ = handle; }

 private:
  const oci::Api& api_;
  oci::OCIError* error_;
  oci::OCIStmt* handle_ = nullptr;
};

// Room for a column of a command of the tool's own, as text: the journal's
// SECTION_NAME (VARCHAR2(4000 BYTE)) and its terminator.
constexpr std::size_t kColumnRoom = 4001;

class OracleSession final : public Session {
 public:
  OracleSession() = default;
  ~OracleSession() override { Close(); }

  Status Connect(const ConnectParams& params) override {
    Close();
    if (!client_) {
      std::string reason;
      client_ = ClientLibrary::Load(reason);
      if (!client_) return Status::BackendUnavailable(std::move(reason));
    }
    Status status = Logon(params);
    if (status.failed()) Close();
    return status;
  }

  Status SwitchSchema(std::string_view schema) override {
    return Run("ALTER SESSION SET CURRENT_SCHEMA=" + std::string(schema));
  }

  Status Execute(std::string_view statement) override {
    rows_ = 0;
    if (!connected_) return NotConnected();
    PreparedStatement prepared(fn(), error_);
    if (Status status = Open(statement, prepared); status.failed()) return status;
    ub2 type = 0;
    if (Status status = GetAttribute(prepared.get(), &type, oci::OCI_ATTR_STMT_TYPE);
        status.failed()) {
      return status;
    }
    // A query runs without fetching (no iteration); any other statement once.
    Status status = ExecutePrepared(prepared.get(), type == oci::OCI_STMT_SELECT ? 0 : 1);
    if (status.failed() || !ChangesRows(statement)) return status;
    if ((status = ReadRowCount(prepared.get())).failed()) return status;
    return rows_ != 0 ? Status::Ok() : Status::NoRowsProcessed();
  }

  // A row of a key that another transaction holds makes an INSERT wait, as
  // any INSERT of a primary key does, until that one ends: ORA-00001 once it
  // has committed.
  Status RunCommands(std::span<const Command> commands, std::vector<Answer>& answers) override {
    if (!connected_) return NotConnected();
    return RunOneByOne(commands, answers, [this](const Command& command, Answer& answer) {
      return RunCommand(command, answer);
    });
  }

  [[nodiscard]] const Dialect& dialect() const override {
    static constexpr Dialect kDialect{':', "SYSTIMESTAMP",
                                      "TO_CHAR(APPLIED_AT, 'YYYY-MM-DD HH24:MI:SS TZH:TZM')", ""};
    return kDialect;
  }

  Status Commit() override {
    if (!connected_) return NotConnected();
    Status status = Check(fn().TransCommit(service_, error_, OCI_DEFAULT));
    if (status.ok()) {
      work_pending_ = false;
    } else {
      // Only an error documented to mean a rollback tells the outcome; after
      // any other (a lost connection whatever the server handle says, the end
      // of the call timeout, a transaction in doubt) the server may have
      // committed, and the failure is reported as a lost connection.
      status.SetConnectionLost(!IsCommitRolledBack(status.code()));
    }
    return status;
  }

  Status Rollback() override {
    if (!connected_) return Status::Ok();
    Status status = Check(fn().TransRollback(service_, error_, OCI_DEFAULT));
    if (status.ok()) work_pending_ = false;
    return status;
  }

  // The checks the commit would make, made now: deferred constraints. A
  // violation fails with the constraint's own error, where the commit would
  // fail with ORA-02091 and that error after it.
  Status CheckConstraints() override { return Run("SET CONSTRAINTS ALL IMMEDIATE"); }

  // A client in US7ASCII turns every byte above 127 into "?".
  [[nodiscard]] bool CanSend(std::string_view text) const override {
    return client_charset_ != kUs7AsciiId || std::all_of(text.begin(), text.end(), [](char c) {
             return static_cast<unsigned char>(c) <= 127;
           });
  }

  Notices TakeNotices() override { return {std::exchange(notices_, {}), 0}; }
  [[nodiscard]] std::uint64_t RowsProcessed() const override { return rows_; }

  // A client from 18c on bounds every round trip itself (OCI_ATTR_CALL_TIMEOUT
  // on the service context): the statement, the commit and the rollback each
  // get the limit. An older client, or one that refuses the attribute, gets a
  // break from the watchdog, for the statement alone.
  void SetTimeLimit(int seconds) override {
    time_limit_ms_ = static_cast<ub4>(seconds) * 1000U;
    if (!connected_ || !client_->has_call_timeout() ||
        (time_limit_ms_ == 0 && !call_timeout_set_)) {
      return;
    }
    ub4 limit = time_limit_ms_;
    call_timeout_set_ = fn().AttrSet(service_, oci::OCI_HTYPE_SVCCTX, &limit, 0,
                                     oci::OCI_ATTR_CALL_TIMEOUT, error_) == oci::OCI_SUCCESS &&
                        limit > 0;
  }

  // The watchdog of the running Execute sees the request and breaks the call.
  void RequestCancel() noexcept override { cancel_requested_.store(true); }

 private:
  // While OCIStmtExecute runs: a thread that breaks the call (OCIBreak) on a
  // cancel request or at the deadline. Checks every kWatchInterval. It lives
  // around the call alone, so that no break goes to an idle connection.
  class Watchdog {
   public:
    enum class Outcome { kNone, kCancelled, kDeadline };
    static constexpr std::chrono::milliseconds kWatchInterval{20};

    Watchdog(OracleSession& session, std::optional<Clock::time_point> deadline)
        : session_(session), deadline_(deadline), thread_([this] { Watch(); }) {}
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    ~Watchdog() { Stop(); }

    // Ends the watch; tells whether and why the call was broken.
    Outcome Stop() {
      {
        const std::lock_guard lock(mutex_);
        done_ = true;
      }
      wake_.notify_all();
      if (thread_.joinable()) thread_.join();
      return outcome_;
    }

   private:
    void Watch() {
      std::unique_lock lock(mutex_);
      while (!done_) {
        if (session_.cancel_requested_.load()) {
          outcome_ = Outcome::kCancelled;
        } else if (deadline_ && Clock::now() >= *deadline_) {
          outcome_ = Outcome::kDeadline;
        } else {
          wake_.wait_for(lock, kWatchInterval);
          continue;
        }
        // Made while Stop waits for the lock: the call is still running, or
        // has just ended and the break comes too late for it.
        session_.fn().Break(session_.service_, session_.break_error_);
        return;
      }
    }

    OracleSession& session_;
    std::optional<Clock::time_point> deadline_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    Outcome outcome_ = Outcome::kNone;
    std::thread thread_;  // last: starts when everything above is ready
  };

  [[nodiscard]] const oci::Api& fn() const { return client_->fn(); }

  // Environment, server attachment and user session, in this order.
  Status Logon(const ConnectParams& params) {
    const oci::Api& api = fn();
    const ub2 charset = ClientCharset();
    // Threaded: the watchdog breaks a running call from a thread of its own.
    const sword created = api.EnvNlsCreate(&env_, oci::OCI_THREADED, nullptr, nullptr, nullptr,
                                           nullptr, 0, nullptr, charset, charset);
    if (!Succeeded(created)) {
      // The client is installed but cannot start (its message files, NLS_LANG).
      const Status reason = StatusFromCall(api, created, env_, oci::OCI_HTYPE_ENV);
      return Status::BackendUnavailable(
          "Oracle-Client kann keine Umgebung anlegen (OCIEnvNlsCreate: " + reason.message() +
          "); ORACLE_HOME und NLS_LANG pruefen");
    }
    if (Status status = Allocate(error_, oci::OCI_HTYPE_ERROR); status.failed()) return status;
    // The character set the client works in, whoever chose it (as ODPI-C's
    // dpiEnv.c reads it); 0 when the client does not tell.
    if (api.AttrGet(env_, oci::OCI_HTYPE_ENV, &client_charset_, nullptr,
                    oci::OCI_ATTR_ENV_CHARSET_ID, error_) != oci::OCI_SUCCESS) {
      client_charset_ = 0;
    }
    if (Status status = Allocate(break_error_, oci::OCI_HTYPE_ERROR); status.failed()) {
      return status;
    }
    if (Status status = Allocate(server_, oci::OCI_HTYPE_SERVER); status.failed()) return status;

    const auto service_length = LengthOf<oci::sb4>(params.service);
    Secret service;  // zero-terminated, as the client expects, and wiped
    service = params.service;
    Status status = Check(api.ServerAttach(server_, error_,
                                           reinterpret_cast<const oci::OraText*>(service.c_str()),
                                           service_length, OCI_DEFAULT));
    if (status.failed()) return status;
    attached_ = true;

    if ((status = Allocate(service_, oci::OCI_HTYPE_SVCCTX)).failed()) return status;
    if ((status = SetAttribute(service_, oci::OCI_HTYPE_SVCCTX, server_, 0, oci::OCI_ATTR_SERVER))
            .failed()) {
      return status;
    }
    return BeginSession(params);
  }

  // The user session on the attached server: the credential file's user and
  // password, or the client's external authentication when both are empty.
  Status BeginSession(const ConnectParams& params) {
    const oci::Api& api = fn();
    Status status = Allocate(user_, oci::OCI_HTYPE_SESSION);
    if (status.failed()) return status;
    const bool external = params.user.empty() && params.password.empty();
    if (!external) {
      if ((status = SetAttribute(user_, oci::OCI_HTYPE_SESSION, AttributeText(params.user),
                                 LengthOf<ub4>(params.user), oci::OCI_ATTR_USERNAME))
              .failed() ||
          (status = SetAttribute(user_, oci::OCI_HTYPE_SESSION, AttributeText(params.password),
                                 LengthOf<ub4>(params.password), oci::OCI_ATTR_PASSWORD))
              .failed()) {
        return status;
      }
    }
    status = Check(api.SessionBegin(
        service_, error_, user_, external ? oci::OCI_CRED_EXT : oci::OCI_CRED_RDBMS, OCI_DEFAULT));
    if (status.failed()) return status;
    session_begun_ = true;
    if ((status = SetAttribute(service_, oci::OCI_HTYPE_SVCCTX, user_, 0, oci::OCI_ATTR_SESSION))
            .failed()) {
      return status;
    }
    connected_ = true;
    return Status::Ok();
  }

  // The character set to create the environment in: 0 (the client's choice)
  // unless nothing names one (charset.h); then the id of the locale's
  // character set, or 0 when the client does not know it.
  [[nodiscard]] ub2 ClientCharset() const {
    const oci::Api& api = fn();
    ub2 named = kUs7AsciiId;
    std::size_t size = 0;
    if (api.NlsEnvironmentVariableGet(&named, 0, oci::OCI_NLS_CHARSET_ID, 0, &size) !=
        oci::OCI_SUCCESS) {
      named = kUs7AsciiId;
    }
    if (!UseLocaleCharset(platform::Environment("NLS_LANG"), named)) return 0;
    // The id is looked up in an environment made for that alone, in AL32UTF8,
    // as ODPI-C makes its own (so that no NLS setting is read for it).
    const std::string locale = platform::LocaleCharset();
    oci::OCIEnv* probe = nullptr;
    const sword created = api.EnvNlsCreate(&probe, oci::OCI_THREADED, nullptr, nullptr, nullptr,
                                           nullptr, 0, nullptr, kAl32Utf8Id, kAl32Utf8Id);
    ub2 id = 0;
    if (Succeeded(created)) {
      std::string name(OracleCharsetName(locale));
      if (name.empty()) {
        // A name outside the table, mapped as ODPI-C maps an IANA name.
        std::array<oci::OraText, oci::OCI_NLS_MAXBUFSZ> mapped{};
        if (api.NlsNameMap(probe, mapped.data(), mapped.size(),
                           reinterpret_cast<const oci::OraText*>(locale.c_str()),
                           oci::OCI_NLS_CS_IANA_TO_ORA) == oci::OCI_SUCCESS) {
          mapped.back() = 0;
          name = reinterpret_cast<const char*>(mapped.data());
        }
      }
      if (!name.empty()) {
        id = api.NlsCharSetNameToId(probe, reinterpret_cast<const oci::OraText*>(name.c_str()));
      }
    }
    if (probe != nullptr) api.HandleFree(probe, oci::OCI_HTYPE_ENV);
    return id;
  }

  // Prepares `text` into `prepared`.
  Status Prepare(std::string_view text, PreparedStatement& prepared) {
    const auto length = LengthOf<ub4>(text);
    const std::string statement(text);  // zero-terminated, as the client expects
    oci::OCIStmt* handle = nullptr;
    Status status = Check(fn().StmtPrepare2(
        service_, &handle, error_, reinterpret_cast<const oci::OraText*>(statement.c_str()), length,
        nullptr, 0, oci::OCI_NTV_SYNTAX, OCI_DEFAULT));
    if (status.ok()) prepared.Take(handle);
    return status;
  }

  // Prepares and executes `text` once, a statement that is no query.
  Status Run(std::string_view text) {
    if (!connected_) return NotConnected();
    PreparedStatement prepared(fn(), error_);
    if (Status status = Prepare(text, prepared); status.failed()) return status;
    return Check(
        fn().StmtExecute(service_, prepared.get(), error_, 1, 0, nullptr, nullptr, OCI_DEFAULT));
  }

  // Begins a statement of the transaction on the connected session: prepares
  // `text` into `prepared`, unless a cancel came first.
  Status Open(std::string_view text, PreparedStatement& prepared) {
    work_pending_ = true;
    if (cancel_requested_.load()) {
      return Status::Error(kStatusOracleCancelled, kCancelledBeforeStart);
    }
    return Prepare(text, prepared);
  }

  // Executes `statement` with `iterations` (0 for a query that is not
  // fetched here). The watchdog breaks the call on a cancel request, and at
  // the time limit unless the client's call timeout bounds the call itself.
  Status ExecutePrepared(oci::OCIStmt* statement, ub4 iterations) {
    const Clock::time_point start = Clock::now();
    const std::chrono::milliseconds limit(time_limit_ms_);
    std::optional<Clock::time_point> deadline;
    if (limit.count() > 0 && !call_timeout_set_) deadline = start + limit;
    Watchdog watchdog(*this, deadline);
    const sword result =
        fn().StmtExecute(service_, statement, error_, iterations, 0, nullptr, nullptr, OCI_DEFAULT);
    const Watchdog::Outcome broke = watchdog.Stop();
    Status status = Check(result);
    // A break that came before the round trip does not cancel it
    // (node-oracledb #671); one that came after it may be ignored or may end
    // the next call (no document says which), the rollback at worst, which
    // Close makes again. What the server completed against a cancel or the
    // time limit is not to be committed.
    if (status.ok() && (broke != Watchdog::Outcome::kNone || cancel_requested_.load())) {
      status = Status::Error(kStatusOracleCancelled, kCompletedDespiteCancel);
    }
    if (status.failed()) {
      // The call timeout ends a call with one of its errors, or with a lost
      // connection when its cleanup overruns too (after twice the limit).
      // Its errors mean the time limit only while it is set, as ODPI-C
      // counts them (dpiError__setFromOCI): without one, ORA-12161 and the
      // others are failures of their own.
      const bool limit_elapsed = limit.count() > 0 && Clock::now() - start >= limit;
      status.SetTimeLimitExceeded(broke == Watchdog::Outcome::kDeadline ||
                                  (call_timeout_set_ && IsCallTimeout(status.code())) ||
                                  (status.connection_lost() && limit_elapsed));
    }
    return status;
  }

  // Binds `text` to the placeholder at `position` (1 for the first), as text
  // of its length (SQLT_CHR). The client reads it when the statement executes;
  // the bind handle goes with the statement handle (OCI reference,
  // OCIBindByPos).
  Status BindText(const PreparedStatement& prepared, ub4 position, std::string_view text) {
    oci::OCIBind* bind = nullptr;
    return Check(fn().BindByPos(prepared.get(), &bind, error_, position, AttributeText(text),
                                LengthOf<oci::sb4>(text), oci::SQLT_CHR, nullptr, nullptr, nullptr,
                                0, nullptr, OCI_DEFAULT));
  }

  // A command of the tool's own: its values bound as text by position; a
  // query's columns defined as zero-terminated text and fetched row by row
  // (OCI_NO_DATA after the last, OCI reference, OCIStmtFetch2).
  Status RunCommand(const Command& command, Answer& answer) {
    PreparedStatement prepared(fn(), error_);
    Status status = Open(command.sql, prepared);
    ub4 position = 0;
    for (const std::string_view value : command.params) {
      if (status.ok()) status = BindText(prepared, ++position, value);
    }
    const auto columns = static_cast<std::size_t>(command.columns);
    std::vector<std::array<char, kColumnRoom>> values(columns);
    std::vector<std::int16_t> indicators(columns);  // sb2: -1 for NULL
    for (std::size_t i = 0; status.ok() && i < columns; ++i) {
      oci::OCIDefine* define = nullptr;  // goes with the statement handle
      status =
          Check(fn().DefineByPos(prepared.get(), &define, error_, static_cast<ub4>(i + 1),
                                 values[i].data(), static_cast<oci::sb4>(kColumnRoom),
                                 oci::SQLT_STR, &indicators[i], nullptr, nullptr, OCI_DEFAULT));
    }
    if (status.ok()) status = ExecutePrepared(prepared.get(), columns > 0 ? 0 : 1);
    if (status.failed()) return status;
    if (columns == 0) {
      const std::uint64_t statement_rows = rows_;  // the statement's, kept
      status = ReadRowCount(prepared.get());
      answer.rows_processed = std::exchange(rows_, statement_rows);
      return status;
    }
    for (;;) {
      const sword fetched =
          fn().StmtFetch2(prepared.get(), error_, 1, oci::OCI_FETCH_NEXT, 0, OCI_DEFAULT);
      if (fetched == oci::OCI_NO_DATA) return Status::Ok();
      if ((status = Check(fetched)).failed()) return status;
      std::vector<std::string>& row = answer.rows.emplace_back();
      for (std::size_t i = 0; i < columns; ++i) {
        values[i].back() = 0;
        row.emplace_back(indicators[i] == -1 ? "" : values[i].data());
      }
    }
  }

  // The rows the statement processed, as ub8 where the client has it.
  Status ReadRowCount(oci::OCIStmt* statement) {
    if (client_->has_ub8_row_count()) {
      oci::ub8 rows = 0;
      Status status = GetAttribute(statement, &rows, oci::OCI_ATTR_UB8_ROW_COUNT);
      if (status.ok()) rows_ = rows;
      return status;
    }
    ub4 rows = 0;
    Status status = GetAttribute(statement, &rows, oci::OCI_ATTR_ROW_COUNT);
    if (status.ok()) rows_ = rows;
    return status;
  }

  template <typename T>
  Status Allocate(T*& handle, ub4 type) {
    void* raw = nullptr;
    const sword result = fn().HandleAlloc(env_, &raw, type, 0, nullptr);
    handle = static_cast<T*>(raw);
    return StatusFromCall(fn(), result, env_, oci::OCI_HTYPE_ENV);
  }

  Status SetAttribute(void* target, ub4 target_type, void* value, ub4 size, ub4 attribute) {
    return Check(fn().AttrSet(target, target_type, value, size, attribute, error_));
  }

  template <typename T>
  Status GetAttribute(oci::OCIStmt* statement, T* value, ub4 attribute) {
    return Check(fn().AttrGet(statement, oci::OCI_HTYPE_STMT, value, nullptr, attribute, error_));
  }

  // The outcome of a call made with the error handle. The warning of a success
  // with information (ORA-28002, the password will expire; ORA-24344, compiled
  // with errors) is kept for the trace. After a failure the server handle
  // tells whether the connection is still there (OCI_ATTR_SERVER_STATUS, as
  // ODPI-C's dpiError.c reads it), whatever the error was.
  Status Check(sword result) {
    const oci::Api& api = fn();
    if (result == oci::OCI_SUCCESS_WITH_INFO) {
      oci::sb4 code = 0;
      std::string warning = RecordText(api, error_, oci::OCI_HTYPE_ERROR, code);
      if (!warning.empty()) notices_.push_back(std::move(warning));
    }
    Status status = StatusFromCall(api, result, error_, oci::OCI_HTYPE_ERROR);
    if (status.failed() && attached_ && !status.connection_lost()) {
      ub4 server_status = 0;
      status.SetConnectionLost(api.AttrGet(server_, oci::OCI_HTYPE_SERVER, &server_status, nullptr,
                                           oci::OCI_ATTR_SERVER_STATUS,
                                           error_) != oci::OCI_SUCCESS ||
                               server_status != oci::OCI_SERVER_NORMAL);
    }
    return status;
  }

  static Status NotConnected() {
    return Status::Error(kStatusOracleNotConnected, "keine Verbindung zur Oracle-Datenbank");
  }

  // Ends everything Connect began, in the reverse order. Ending the session
  // commits what is open (OCI reference, OCISessionEnd), so work that was not
  // committed is rolled back first. When that fails on a connection the
  // client still reports usable, neither the end of the session nor a detach
  // may follow: what the server does with the open transaction of a detached
  // session no document says (OCI reference, OCIServerDetach). The connection
  // and its handles are then left to the end of the process, and the server
  // rolls back the transaction of a client that goes away without ending it
  // (Oracle Database SQL Language Reference, ROLLBACK: a program that
  // terminates abnormally; Oracle Database Concepts, "Transaction
  // Termination"). A connection the client reports gone is detached.
  void Close() noexcept {
    if (!client_) return;
    const oci::Api& api = fn();
    const bool rolled_back = !session_begun_ || !work_pending_ ||
                             Succeeded(api.TransRollback(service_, error_, OCI_DEFAULT));
    if (!rolled_back && ConnectionUsable()) {
      // Forgotten, not freed: freeing them might end the connection.
      env_ = nullptr;
      error_ = break_error_ = nullptr;
      server_ = nullptr;
      service_ = nullptr;
      user_ = nullptr;
    } else {
      if (session_begun_ && rolled_back) api.SessionEnd(service_, error_, user_, OCI_DEFAULT);
      if (attached_) api.ServerDetach(server_, error_, OCI_DEFAULT);
    }
    Free(user_, oci::OCI_HTYPE_SESSION);
    Free(service_, oci::OCI_HTYPE_SVCCTX);
    Free(server_, oci::OCI_HTYPE_SERVER);
    Free(break_error_, oci::OCI_HTYPE_ERROR);
    Free(error_, oci::OCI_HTYPE_ERROR);
    Free(env_, oci::OCI_HTYPE_ENV);
    attached_ = false;
    session_begun_ = false;
    connected_ = false;
    work_pending_ = false;
    call_timeout_set_ = false;
    client_charset_ = 0;
  }

  // Whether the client reports the connection of the attached server usable
  // (OCI_ATTR_SERVER_STATUS).
  [[nodiscard]] bool ConnectionUsable() const noexcept {
    ub4 server_status = 0;
    return attached_ &&
           fn().AttrGet(server_, oci::OCI_HTYPE_SERVER, &server_status, nullptr,
                        oci::OCI_ATTR_SERVER_STATUS, error_) == oci::OCI_SUCCESS &&
           server_status == oci::OCI_SERVER_NORMAL;
  }

  template <typename T>
  void Free(T*& handle, ub4 type) noexcept {
    if (handle != nullptr) fn().HandleFree(std::exchange(handle, nullptr), type);
  }

  std::unique_ptr<ClientLibrary> client_;  // loaded by the first Connect
  oci::OCIEnv* env_ = nullptr;
  oci::OCIError* error_ = nullptr;
  oci::OCIError* break_error_ = nullptr;  // the watchdog's, apart from the running call's
  oci::OCIServer* server_ = nullptr;
  oci::OCISvcCtx* service_ = nullptr;
  oci::OCISession* user_ = nullptr;
  bool attached_ = false;          // OCIServerDetach is due
  bool session_begun_ = false;     // OCISessionEnd is due
  bool connected_ = false;         // logged on and ready for statements
  bool work_pending_ = false;      // executed since the last commit or rollback
  bool call_timeout_set_ = false;  // OCI_ATTR_CALL_TIMEOUT bounds the calls
  std::uint64_t rows_ = 0;         // processed by the latest Execute
  ub4 time_limit_ms_ = 0;
  ub2 client_charset_ = 0;  // OCI_ATTR_ENV_CHARSET_ID of the environment
  std::atomic<bool> cancel_requested_{false};
  std::vector<std::string> notices_;  // warnings of calls that succeeded with information
};

}  // namespace

std::unique_ptr<Session> MakeSession() { return std::make_unique<OracleSession>(); }

}  // namespace kolvadex::db::oracle
