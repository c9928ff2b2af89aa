#include "db/oracle/session.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/secret.h"
#include "db/oracle/charset.h"
#include "db/oracle/client_library.h"
#include "db/oracle/errors.h"
#include "db/oracle/oci_api.h"
#include "platform/dynamic_library.h"
#include "platform/locale_charset.h"

namespace kolvadex::db::oracle {
namespace {

using oci::OCI_DEFAULT;
using oci::sword;
using oci::ub2;
using oci::ub4;
using ClientPtr = std::shared_ptr<const ClientLibrary>;

// One OCI handle, freed with OCIHandleFree. It holds the library as long as it
// lives.
template <typename T, ub4 kType>
class Handle {
 public:
  Handle() = default;
  Handle(ClientPtr client, T* handle) : client_(std::move(client)), handle_(handle) {}
  Handle(Handle&& other) noexcept
      : client_(std::move(other.client_)), handle_(std::exchange(other.handle_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      Reset();
      client_ = std::move(other.client_);
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Reset(); }

  [[nodiscard]] T* get() const { return handle_; }

  void Reset() noexcept {
    if (handle_ != nullptr) client_->api().HandleFree(std::exchange(handle_, nullptr), kType);
    client_.reset();
  }

 private:
  ClientPtr client_;
  T* handle_ = nullptr;
};

// A call that undoes an earlier one (detach, end the session, release the
// statement), made once when the object goes away or is reset.
class ScopedCall {
 public:
  ScopedCall() = default;
  explicit ScopedCall(std::function<void()> call) : call_(std::move(call)) {}
  ScopedCall(ScopedCall&& other) noexcept : call_(std::exchange(other.call_, nullptr)) {}
  ScopedCall& operator=(ScopedCall&& other) noexcept {
    if (this != &other) {
      Reset();
      call_ = std::exchange(other.call_, nullptr);
    }
    return *this;
  }
  ScopedCall(const ScopedCall&) = delete;
  ScopedCall& operator=(const ScopedCall&) = delete;
  ~ScopedCall() { Reset(); }

  void Reset() noexcept {
    if (call_) std::exchange(call_, nullptr)();
  }

 private:
  std::function<void()> call_;
};

// The length of a text as OCI takes it; false when it does not fit.
template <typename Length>
bool LengthOf(std::string_view text, Length& length) {
  if (text.size() > static_cast<std::size_t>(INT32_MAX)) return false;
  length = static_cast<Length>(text.size());
  return true;
}

// Text attributes are passed without const, as the interface declares them; the
// client only reads them.
void* AttributeText(std::string_view text) {
  static constexpr char kEmpty[] = "";
  return const_cast<char*>(text.empty() ? kEmpty : text.data());
}

bool ChangesRows(ub2 statement_type) {
  return statement_type == oci::OCI_STMT_UPDATE || statement_type == oci::OCI_STMT_DELETE ||
         statement_type == oci::OCI_STMT_INSERT || statement_type == oci::OCI_STMT_MERGE;
}

class OracleSession final : public Session {
 public:
  OracleSession() = default;
  ~OracleSession() override { Close(); }

  Status Connect(const ConnectParams& params) override {
    Close();
    std::string reason;
    client_ = ClientLibrary::Load(reason);
    if (!client_) return Status::BackendUnavailable(std::move(reason));
    Status status = Logon(params);
    if (status.failed()) Close();
    return status;
  }

  Status SwitchSchema(std::string_view schema) override {
    return Run("ALTER SESSION SET CURRENT_SCHEMA=" + std::string(schema), false);
  }

  Status Execute(std::string_view statement) override {
    rows_ = 0;
    if (!connected_) return NotConnected();
    work_pending_ = true;
    if (cancel_requested_.load()) return Status::Error(kStatusOracleCancelled, "abgebrochen");
    // A client from 18c on ends the round trip itself; an older one gets a
    // break from the watchdog at the deadline.
    bool call_timeout = time_limit_ms_ > 0 && HasCallTimeout();
    if (call_timeout) {
      ub4 limit = time_limit_ms_;
      // A client that refuses the attribute after all gets the watchdog.
      call_timeout = api().AttrSet(service_.get(), oci::OCI_HTYPE_SVCCTX, &limit, 0,
                                   oci::OCI_ATTR_CALL_TIMEOUT, error_.get()) == oci::OCI_SUCCESS;
    }
    std::optional<Clock::time_point> deadline;
    if (time_limit_ms_ > 0 && !call_timeout) {
      deadline = Clock::now() + std::chrono::milliseconds(time_limit_ms_);
    }
    Watchdog watchdog(*this, deadline);
    Status status = Run(statement, true);
    const Watchdog::Outcome broke = watchdog.Stop();
    if (broke != Watchdog::Outcome::kNone) {
      // Clears the break on the connection, so that the rollback can follow.
      api().Reset(service_.get(), error_.get());
    }
    if (call_timeout) {
      ub4 none = 0;
      api().AttrSet(service_.get(), oci::OCI_HTYPE_SVCCTX, &none, 0, oci::OCI_ATTR_CALL_TIMEOUT,
                    error_.get());
    }
    if (status.failed()) {
      status.SetTimeLimitExceeded((call_timeout && status.code() == kStatusOracleCallTimedOut) ||
                                  broke == Watchdog::Outcome::kDeadline);
    }
    return status;
  }

  Status Commit() override {
    if (!connected_) return NotConnected();
    Status status = Check(api().TransCommit(service_.get(), error_.get(), OCI_DEFAULT));
    if (status.ok()) work_pending_ = false;
    return status;
  }

  Status Rollback() override {
    if (!connected_) return Status::Ok();
    Status status = Check(api().TransRollback(service_.get(), error_.get(), OCI_DEFAULT));
    if (status.ok()) work_pending_ = false;
    return status;
  }

  // The checks the commit would make, made now: deferred constraints.
  Status CheckConstraints() override { return Run("SET CONSTRAINTS ALL IMMEDIATE", false); }

  Notices TakeNotices() override { return {std::exchange(notices_, {}), 0}; }
  [[nodiscard]] std::uint64_t RowsProcessed() const override { return rows_; }
  void SetTimeLimit(int seconds) override { time_limit_ms_ = static_cast<ub4>(seconds) * 1000U; }
  // The watchdog of the running Execute sees the request and breaks the call.
  void RequestCancel() noexcept override { cancel_requested_.store(true); }

 private:
  using Clock = std::chrono::steady_clock;

  // While Execute runs: a thread that breaks the call (OCIBreak) on a cancel
  // request or at the deadline. Checks every kWatchInterval.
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
        // has just ended, and OCIReset clears the break either way.
        session_.api().Break(session_.service_.get(), session_.break_error_.get());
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

  // Whether the client has OCI_ATTR_CALL_TIMEOUT (18c and later).
  [[nodiscard]] bool HasCallTimeout() const {
    oci::sword major = 0;
    oci::sword minor = 0;
    oci::sword update = 0;
    oci::sword patch = 0;
    oci::sword port = 0;
    api().ClientVersion(&major, &minor, &update, &patch, &port);
    return major >= 18;
  }
  using EnvHandle = Handle<oci::OCIEnv, oci::OCI_HTYPE_ENV>;
  using ErrorHandle = Handle<oci::OCIError, oci::OCI_HTYPE_ERROR>;
  using ServerHandle = Handle<oci::OCIServer, oci::OCI_HTYPE_SERVER>;
  using ServiceHandle = Handle<oci::OCISvcCtx, oci::OCI_HTYPE_SVCCTX>;
  using UserHandle = Handle<oci::OCISession, oci::OCI_HTYPE_SESSION>;

  [[nodiscard]] const oci::Api& api() const { return client_->api(); }

  // Environment, server attachment and user session, in this order.
  Status Logon(const ConnectParams& params) {
    // Unless NLS_LANG says otherwise, the client works in the character set
    // of the process's locale, not in 7-bit ASCII. Its id is looked up with
    // an environment of the client's own choice, made for that alone.
    const std::string charset_name =
        ClientCharsetToRequest(platform::Environment("NLS_LANG"), platform::LocaleCharset());
    ub2 charset = 0;
    if (!charset_name.empty()) {
      oci::OCIEnv* probe = nullptr;
      const sword probed = api().EnvNlsCreate(&probe, OCI_DEFAULT, nullptr, nullptr, nullptr,
                                              nullptr, 0, nullptr, 0, 0);
      const EnvHandle probe_handle(client_, probe);
      if (probe != nullptr &&
          (probed == oci::OCI_SUCCESS || probed == oci::OCI_SUCCESS_WITH_INFO)) {
        charset = api().NlsCharSetNameToId(
            probe, reinterpret_cast<const oci::OraText*>(charset_name.c_str()));
      }
    }
    oci::OCIEnv* env = nullptr;
    // Threaded: the watchdog breaks a running call from a thread of its own.
    const sword created = api().EnvNlsCreate(&env, oci::OCI_THREADED, nullptr, nullptr, nullptr,
                                             nullptr, 0, nullptr, charset, charset);
    if (env != nullptr) env_ = EnvHandle(client_, env);
    if (created != oci::OCI_SUCCESS && created != oci::OCI_SUCCESS_WITH_INFO) {
      // The client is installed but cannot start (its message files, NLS_LANG).
      const Status reason = StatusFromCall(api(), created, env, oci::OCI_HTYPE_ENV);
      return Status::BackendUnavailable(
          "Oracle-Client kann keine Umgebung anlegen (OCIEnvNlsCreate: " + reason.message() +
          "); ORACLE_HOME und NLS_LANG pruefen");
    }
    if (Status status = Allocate(error_); status.failed()) return status;
    if (Status status = Allocate(break_error_); status.failed()) return status;
    if (Status status = Allocate(server_); status.failed()) return status;

    oci::sb4 service_length = 0;
    if (!LengthOf(params.service, service_length)) return TooLong();
    Secret service;  // zero-terminated, as the client expects, and wiped
    service = params.service;
    Status status = Check(api().ServerAttach(server_.get(), error_.get(),
                                             reinterpret_cast<const oci::OraText*>(service.c_str()),
                                             service_length, OCI_DEFAULT));
    if (status.failed()) return status;
    detach_ = ScopedCall([client = client_, server = server_.get(), error = error_.get()] {
      client->api().ServerDetach(server, error, OCI_DEFAULT);
    });

    if ((status = Allocate(service_)).failed()) return status;
    if ((status = SetAttribute(service_.get(), oci::OCI_HTYPE_SVCCTX, server_.get(), 0,
                               oci::OCI_ATTR_SERVER))
            .failed()) {
      return status;
    }
    if ((status = Allocate(user_)).failed()) return status;
    const bool external = params.user.empty() && params.password.empty();
    if (!external) {
      ub4 user_length = 0;
      ub4 password_length = 0;
      if (!LengthOf(params.user, user_length) || !LengthOf(params.password, password_length)) {
        return TooLong();
      }
      if ((status = SetAttribute(user_.get(), oci::OCI_HTYPE_SESSION, AttributeText(params.user),
                                 user_length, oci::OCI_ATTR_USERNAME))
              .failed() ||
          (status =
               SetAttribute(user_.get(), oci::OCI_HTYPE_SESSION, AttributeText(params.password),
                            password_length, oci::OCI_ATTR_PASSWORD))
              .failed()) {
        return status;
      }
    }
    status =
        Check(api().SessionBegin(service_.get(), error_.get(), user_.get(),
                                 external ? oci::OCI_CRED_EXT : oci::OCI_CRED_RDBMS, OCI_DEFAULT));
    if (status.failed()) return status;
    logoff_ = ScopedCall(
        [client = client_, service = service_.get(), error = error_.get(), user = user_.get()] {
          client->api().SessionEnd(service, error, user, OCI_DEFAULT);
        });
    if ((status = SetAttribute(service_.get(), oci::OCI_HTYPE_SVCCTX, user_.get(), 0,
                               oci::OCI_ATTR_SESSION))
            .failed()) {
      return status;
    }
    connected_ = true;
    return Status::Ok();
  }

  // Prepares and executes `text` once. With `count_rows`, a row-changing
  // statement that processed no row reports kStatusNoRowsProcessed.
  Status Run(std::string_view text, bool count_rows) {
    if (!connected_) return NotConnected();
    ub4 length = 0;
    if (!LengthOf(text, length)) return TooLong();
    const std::string statement(text);  // zero-terminated, as the client expects
    oci::OCIStmt* raw = nullptr;
    const sword prepared =
        api().StmtPrepare2(service_.get(), &raw, error_.get(),
                           reinterpret_cast<const oci::OraText*>(statement.c_str()), length,
                           nullptr, 0, oci::OCI_NTV_SYNTAX, OCI_DEFAULT);
    ScopedCall release;
    if (raw != nullptr) {
      release = ScopedCall([client = client_, raw, error = error_.get()] {
        client->api().StmtRelease(raw, error, nullptr, 0, OCI_DEFAULT);
      });
    }
    Status status = Check(prepared);
    if (status.failed()) return status;

    ub2 type = 0;
    if ((status = GetAttribute(raw, &type, oci::OCI_ATTR_STMT_TYPE)).failed()) return status;
    // A query runs without fetching (no iteration); any other statement once.
    const ub4 iterations = type == oci::OCI_STMT_SELECT ? 0 : 1;
    status = Check(api().StmtExecute(service_.get(), raw, error_.get(), iterations, 0, nullptr,
                                     nullptr, OCI_DEFAULT));
    if (status.failed() || !count_rows || !ChangesRows(type)) return status;

    ub4 rows = 0;
    if ((status = GetAttribute(raw, &rows, oci::OCI_ATTR_ROW_COUNT)).failed()) return status;
    rows_ = rows;
    return rows != 0 ? Status::Ok() : Status::NoRowsProcessed();
  }

  template <typename T, ub4 kType>
  Status Allocate(Handle<T, kType>& handle) {
    void* raw = nullptr;
    const sword result = api().HandleAlloc(env_.get(), &raw, kType, 0, nullptr);
    if (raw != nullptr) handle = Handle<T, kType>(client_, static_cast<T*>(raw));
    return StatusFromCall(api(), result, env_.get(), oci::OCI_HTYPE_ENV);
  }

  Status SetAttribute(void* target, ub4 target_type, void* value, ub4 size, ub4 attribute) {
    return Check(api().AttrSet(target, target_type, value, size, attribute, error_.get()));
  }

  template <typename T>
  Status GetAttribute(oci::OCIStmt* statement, T* value, ub4 attribute) {
    return Check(
        api().AttrGet(statement, oci::OCI_HTYPE_STMT, value, nullptr, attribute, error_.get()));
  }

  // The outcome of a call made with the error handle. The warning of a success
  // with information (ORA-28002, the password will expire; ORA-24344, compiled
  // with errors) is kept for the trace.
  Status Check(sword result) {
    if (result == oci::OCI_SUCCESS_WITH_INFO) {
      oci::sb4 code = 0;
      std::string warning = RecordText(api(), error_.get(), oci::OCI_HTYPE_ERROR, code);
      if (!warning.empty()) notices_.push_back(std::move(warning));
    }
    return StatusFromCall(api(), result, error_.get(), oci::OCI_HTYPE_ERROR);
  }

  static Status NotConnected() {
    return Status::Error(kStatusOracleNotConnected, "keine Verbindung zur Oracle-Datenbank");
  }

  static Status TooLong() {
    return Status::Error(kStatusClientFailure, "Text zu lang fuer den Oracle-Client");
  }

  // Ends everything Connect began, in the reverse order.
  void Close() noexcept {
    if (connected_ && work_pending_) {
      // Ending the session would commit what the driver did not commit.
      api().TransRollback(service_.get(), error_.get(), OCI_DEFAULT);
    }
    connected_ = false;
    work_pending_ = false;
    logoff_.Reset();
    detach_.Reset();
    user_.Reset();
    service_.Reset();
    server_.Reset();
    break_error_.Reset();
    error_.Reset();
    env_.Reset();
    client_.reset();
  }

  ClientPtr client_;
  EnvHandle env_;
  ErrorHandle error_;
  ErrorHandle break_error_;  // the watchdog's, apart from the running call's
  ServerHandle server_;
  ServiceHandle service_;
  UserHandle user_;
  ScopedCall detach_;  // OCIServerDetach
  ScopedCall logoff_;  // OCISessionEnd
  bool connected_ = false;
  bool work_pending_ = false;  // executed since the last commit or rollback
  std::uint64_t rows_ = 0;     // processed by the latest Execute
  ub4 time_limit_ms_ = 0;
  std::atomic<bool> cancel_requested_{false};
  std::vector<std::string> notices_;  // warnings of calls that succeeded with information
};

}  // namespace

std::unique_ptr<Session> MakeSession() { return std::make_unique<OracleSession>(); }

}  // namespace kolvadex::db::oracle
