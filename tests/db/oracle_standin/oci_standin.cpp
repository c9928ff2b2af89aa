// A stand-in for the Oracle client library, for tests on machines without an
// Oracle client or server. Built as libclntsh.so (oci.dll on Windows) in a
// folder of its own, it is loaded by the real kolvadex binary through the
// library search path, and exports the OCI calls the Oracle session uses, with
// their documented signatures and, within what the session needs, the
// behaviour that the OCI reference and the drivers built on the real client
// (ODPI-C, ocilib, node-oracledb) document. Each behaviour below names its
// source; the stand-in does not follow what the session expects.
//
// A SQLite file stands for the server. The configuration is a file of
// "key=value" lines named by the environment variable KOLVADEX_OCI_STANDIN:
//   service=        the one service that attaches; an Easy Connect string
//                   (host:port/service_name) or a TNS alias
//   user=, password= the one account (user name without regard to case)
//   external_user=  when not empty, external authentication logs on as this user
//   schema=         the one schema besides the user's own
//   database=       the SQLite file
//   journal=        the file every call is appended to, one line each
//   password_expires_days=  when set, the logon succeeds with information:
//                   ORA-28002 (the password will expire within that many days)
//   client_version= the version OCIClientVersion reports, "major" or
//                   "major.minor" (default 19.0): below 18 the client has no
//                   OCI_ATTR_CALL_TIMEOUT, below 12.1 no OCI_ATTR_UB8_ROW_COUNT
//                   (ORA-24315 for either)
//   call_timeout=refused  OCI_ATTR_CALL_TIMEOUT is refused whatever the version
//   call_timeout_cleanup=overrun  after a call timeout the cleanup overruns
//                   too: the connection is lost (ORA-03114)
//   execute_sleep_ms=  a row-changing statement keeps the server busy that
//                   long after its work, as a statement waiting for a lock
//                   (the journal says "busy stmtN" when the wait begins)
//   execute_hold_file=  and after that, for as long as this file exists (at
//                   most two minutes): a test ends the wait when it has seen
//                   what it waits for, whatever the machine's speed
//   execute_sleep_table=  only statements that change this table are kept
//                   busy so (another job holds its rows); default: every table
//   commit_sleep_ms=  the commit takes that long on the server
//   commit=lost[:N] the commit reaches the server and is applied, but the
//                   answer is ORA-N (default 03113), and every later call
//                   finds no connection
//   commit=dropped[:N]  the connection breaks before the commit reaches the
//                   server, which rolls back; the client hears the same
//   commit_connection=kept  after commit=lost or commit=dropped the client
//                   still reports the connection usable (OCI_ATTR_SERVER_STATUS
//                   OCI_SERVER_NORMAL) and later calls reach the server, as
//                   after a transaction in doubt (ORA-02054); by default
//                   (gone) it reports it gone. No document says which a real
//                   client reports after which error, so both are imitated.
//   rollback_fails=N  a rollback fails with ORA-N on a live connection and
//                   leaves the transaction open
//   detach=commit   OCIServerDetach of a session that was not ended commits
//                   its open transaction (default: rolls it back)
//   break=ignored   every OCIBreak arrives too late (or too early) to act
//   missed_break=fails_next_call  a break that no call acts on (one that
//                   arrives while no call runs, or one that break=ignored
//                   makes miss its call) ends the next call on the connection
//                   (OCIStmtExecute, OCITransCommit, OCITransRollback) with
//                   ORA-01013; by default it has no after-effect
//   prepare_fails=N OCIStmtPrepare2 fails with ORA-N
//   execute_fails=N OCIStmtExecute of a row-changing statement fails with
//                   ORA-N before it changes anything; the connection stays
//   no_data_record=none  OCI_NO_DATA comes without an error record of its own
//   semicolon=933   a trailing ";" answers ORA-00933 instead of ORA-00911
// The journal names each handle (env1, err2, srv3, svc4, ses5, stmt6, ...) and
// records every call with its arguments and result. A password appears in it
// only as its length.
//
// Breaks and call timeouts. OCIBreak aborts the call running on the
// connection (OCI reference, OCIBreak): a busy statement ends with ORA-01013,
// its work undone, and the connection stays usable, as ocilib's and
// node-oracledb's threads show (ocilib #232: ORA-01013, then the connection
// goes on); OCIReset is for non-blocking mode only (OCI reference, OCIReset)
// and changes nothing here. A break that comes while no call runs does not
// cancel the call that follows it in time (node-oracledb #671: a break sent
// before the round trip started did not cancel it), but no document says
// whether it leaves nothing behind or ends the next call on the connection:
// the stand-in does either (missed_break=). OCI_ATTR_CALL_TIMEOUT ends a busy statement with
// ORA-03136 on an 18c client and ORA-03156 on later ones (ODPI-C's dpiError.c; ODPI-C #101); when
// the cleanup overruns too, the call ends after twice the time with ORA-03114 and the connection is
// gone (ODPI-C's documentation of call timeouts; node-oracledb #1541). After an error,
// OCI_ATTR_SERVER_STATUS of the server handle tells whether the connection is still there
// (OCI_SERVER_NORMAL), as ODPI-C's dpiError.c reads it.
//
// Binds, defines and fetches. OCIBindByPos binds text (SQLT_CHR, SQLT_STR)
// and unsigned integers (SQLT_UIN) to the placeholders of a SQL statement by
// position; OCIStmtExecute reads them (the journal says "bound stmtN :1=...")
// and hands them to SQLite. A query is read whole when it executes;
// OCIDefineByPos and OCIStmtFetch2 hand its rows over one at a time. Details
// and sources at each call below.
//
// Lock waits. The stand-in's server locks the whole SQLite file for a
// transaction (BEGIN IMMEDIATE). A session that finds it locked waits as an
// Oracle session waits for a row another transaction holds: until that one
// ends, or OCIBreak or the call timeout ends the call (ORA-01013, or the call
// timeout's error). So a second INSERT of a primary key that an open
// transaction inserted waits, and fails with ORA-00001 once that one commits
// (see WaitForLock).
//
// Oracle SQL on SQLite. VARCHAR2(n BYTE), SYSTIMESTAMP and TO_CHAR of a
// datetime are put in SQLite's words (see ToSqlite), so that the Oracle DDL of
// the journal runs on the stand-in as it runs through SQL*Plus.
//
// PL/SQL blocks (BEGIN ... END; and DECLARE ... BEGIN ... END;) run their
// statements, separated by ";", in order: NULL does nothing, RAISE
// NO_DATA_FOUND raises it, SELECT ... INTO ... FROM ... raises NO_DATA_FOUND
// when it finds no row, anything else runs as SQL. An unhandled exception
// undoes the block's work; NO_DATA_FOUND then makes OCIStmtExecute return
// OCI_NO_DATA (not OCI_ERROR) with "ORA-01403: no data found" and "ORA-06512"
// in its error record. CALL is not imitated: no document shows what the client
// answers for a procedure that ends in NO_DATA_FOUND.
//
// Character sets. The client character set is the one given to
// OCIEnvNlsCreate (an id of OCINlsCharSetNameToId), or with 0 the one NLS_LANG
// ("language_territory.charset") names: the environment variable, else (as the
// registry under the Oracle home's key on Windows, which the client reads when
// the variable is unset: Oracle's Windows client installation guide,
// "Configuring Locale and Character Sets Using the NLS_LANG Environment
// Variable") the stand-in's own variable KOLVADEX_OCI_STANDIN_REGISTRY_NLS_LANG.
// Without a ".charset" part the language's default character set applies (the
// Oracle NLS_LANG FAQ: each language has a default character set); the
// stand-in knows AMERICAN's, US7ASCII, and gives it to every language. Nothing
// named at all is AMERICAN_AMERICA.US7ASCII (Oracle Database Platform Guide
// for Windows, "NLS_LANG and Other Globalization Parameters").
// OCINlsEnvironmentVariableGet answers that character set's id; OCINlsNameMap
// maps a few IANA names to Oracle's. In US7ASCII every byte above 127 of a
// statement reaches the server as "?", as the real client replaces
// characters it cannot convert.
//
// What else it imitates: for a service other than the configured one, by the
// form of the connect string, ORA-12154 for an alias it cannot resolve, and
// for an Easy Connect string ORA-12545 for another host, ORA-12541 for another
// port (no listener) and ORA-12514 for another service name (the listener does
// not know it); ORA-01017 for other credentials, ORA-01005 for an empty
// password, ORA-01435 for a schema that does not exist, ORA-00911 (or
// ORA-00933) for a trailing ";" outside PL/SQL and for a "$" or "?" that starts
// a word outside a literal (a placeholder left in the text), ORA-01008 for a
// bind variable (":name") that nothing binds (":NEW" and ":OLD" in a trigger's
// body are no bind variables), ORA-24333 for a statement executed with no
// iteration; SQLite's errors as ORA errors (no such table: ORA-00942, unique:
// ORA-00001, ...); row counts and statement types; statements prepared
// locally and parsed by the "server" at execution; row-changing statements run
// in a transaction that commit or rollback ends and that ending the session
// commits (OCI reference, OCISessionEnd). What detaching without ending the
// session does with the transaction no document says (OCI reference,
// OCIServerDetach: it deletes the access path): the server rolls it back, or
// commits it with detach=commit. A process that ends with its connection
// still attached leaves the SQLite file's transaction uncommitted, which
// SQLite rolls back, as the server rolls back the transaction of a client that
// goes away (Oracle Database SQL Language Reference, ROLLBACK); the
// environments it did not free stay reachable until then. The server's deferred constraints are the
// SQLite file's deferred foreign keys: SET CONSTRAINTS ALL IMMEDIATE reports a violation with the
// constraint's own error (ORA-02291) and leaves the transaction open, the commit rolls the
// transaction back and reports ORA-02091 with the constraint's error as a second record (Oracle SQL
// Reference, SET CONSTRAINTS). Freeing the environment frees what is left under it.
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "db/oracle/oci_api.h"

namespace {

namespace oci = kolvadex::db::oracle::oci;
using oci::sb4;
using oci::sword;
using oci::ub2;
using oci::ub4;

constexpr ub4 kMagic = 0x4b4f4349;
constexpr ub2 kStmtUnknown = 0;
constexpr ub2 kStmtUpdate = 2;
constexpr ub2 kStmtDelete = 3;
constexpr ub2 kStmtInsert = 4;
constexpr ub2 kStmtCreate = 5;
constexpr ub2 kStmtDrop = 6;
constexpr ub2 kStmtAlter = 7;
constexpr ub2 kStmtBegin = 8;
constexpr ub2 kStmtDeclare = 9;

// OCI_ATTR_SERVER_STATUS of a server whose connection is gone.
constexpr ub4 kServerNotConnected = 0;

// Handle types of binds and defines (the OCI header oci.h, as ocilib's
// oci_defs.h repeats it).
constexpr ub4 kHtypeBind = 5;
constexpr ub4 kHtypeDefine = 6;

struct Config {
  std::string service;
  std::string user;
  std::string password;
  std::string external_user;
  std::string schema;
  std::string database;
  std::string journal;
  std::string password_expires_days;
  sb4 commit_lost_code = 0;  // 0: the commit's answer arrives
  int client_major = 19;
  int client_minor = 0;
  bool call_timeout_refused = false;
  bool cleanup_overruns = false;
  int execute_sleep_ms = 0;
  std::string execute_hold_file;    // empty: none
  std::string execute_sleep_table;  // empty: every table
  int commit_sleep_ms = 0;
  bool commit_dropped = false;          // the connection breaks before the commit arrives
  bool commit_connection_kept = false;  // the connection outlives commit=lost or dropped
  sb4 rollback_fails = 0;
  bool breaks_ignored = false;
  bool detach_commits = false;           // a detach commits the open transaction
  bool missed_break_fails_next = false;  // a missed break ends the next call
  sb4 prepare_fails = 0;
  sb4 execute_fails = 0;
  bool no_data_record = true;
  sb4 semicolon_code = 911;
};

// One diagnostic record of an error handle: ORA-code and its text.
struct Record {
  sb4 code = 0;
  std::string text;
};

struct Env;

struct Handle {
  ub4 magic = kMagic;
  ub4 type = 0;
  std::string name;
  Env* env = nullptr;
  // The records of the latest error or warning reported through this handle;
  // a later success leaves them as they are.
  std::vector<Record> records;
  virtual ~Handle() = default;
};

struct Env : Handle {
  Config config;
  ub2 charset = 0;  // the client character set in effect
  std::FILE* journal = nullptr;
  int next_number = 1;
  std::set<Handle*> children;
};

struct ErrorHandle : Handle {};

// How a wait for a lock held by another session ended early.
enum class WaitEnd { kNone, kBreak, kCallTimeout };

struct Server : Handle {
  sqlite3* db = nullptr;
  std::atomic<bool> call_running{false};    // an OCIStmtExecute is under way
  std::atomic<bool> break_received{false};  // OCIBreak arrived during that call
  std::atomic<bool> break_pending{false};   // a missed break, for the next call
  // Of the running OCIStmtExecute: its statement, when it began, the call
  // timeout of its service, and how a lock wait in it ended.
  std::string call_statement;
  std::chrono::steady_clock::time_point call_start;
  ub4 call_timeout_ms = 0;
  WaitEnd wait_end = WaitEnd::kNone;
  bool in_transaction = false;
  bool lost = false;  // the connection broke
};

struct UserSession : Handle {
  std::string user;
  std::string password;
  bool password_given = false;
  bool begun = false;
  std::string current_schema;
};

struct Service : Handle {
  Server* server = nullptr;
  ub4 call_timeout_ms = 0;  // OCI_ATTR_CALL_TIMEOUT
  UserSession* session = nullptr;
};

// A program variable bound to a placeholder (OCIBindByPos) or defined for a
// column of a query (OCIDefineByPos): where it is, its size and its external
// data type, and the indicator (sb2, -1 for NULL) when one is given.
struct Variable : Handle {
  void* value = nullptr;
  sb4 size = 0;
  ub2 dty = 0;
  void* indicator = nullptr;
};

// One value of a row that a query found.
struct Cell {
  int type = SQLITE_NULL;
  sqlite3_int64 integer = 0;
  std::string text;
};

struct Statement : Handle {
  Service* service = nullptr;
  std::string text;
  ub2 kind = kStmtUnknown;  // OCI_ATTR_STMT_TYPE
  ub4 rows = 0;
  // Binds and defines by position; their handles go with the statement.
  std::map<ub4, std::unique_ptr<Variable>> binds;
  std::map<ub4, std::unique_ptr<Variable>> defines;
  // The rows of the query executed last, and the next one to fetch.
  bool executed_query = false;
  std::vector<std::vector<Cell>> result;
  std::size_t next_row = 0;
};

const char* TypeName(ub4 type) {
  switch (type) {
    case oci::OCI_HTYPE_ENV:
      return "ENV";
    case oci::OCI_HTYPE_ERROR:
      return "ERROR";
    case oci::OCI_HTYPE_SVCCTX:
      return "SVCCTX";
    case oci::OCI_HTYPE_STMT:
      return "STMT";
    case oci::OCI_HTYPE_SERVER:
      return "SERVER";
    case oci::OCI_HTYPE_SESSION:
      return "SESSION";
    default:
      return "?";
  }
}

const char* NamePrefix(ub4 type) {
  switch (type) {
    case oci::OCI_HTYPE_ENV:
      return "env";
    case oci::OCI_HTYPE_ERROR:
      return "err";
    case oci::OCI_HTYPE_SVCCTX:
      return "svc";
    case oci::OCI_HTYPE_STMT:
      return "stmt";
    case oci::OCI_HTYPE_SERVER:
      return "srv";
    case oci::OCI_HTYPE_SESSION:
      return "ses";
    default:
      return "h";
  }
}

// The handle behind `pointer` when it is a live handle of `type` (any type for 0).
template <typename T>
T* As(const void* pointer, ub4 type) {
  if (pointer == nullptr) return nullptr;
  auto* handle = static_cast<Handle*>(const_cast<void*>(pointer));
  if (handle->magic != kMagic || (type != 0 && handle->type != type)) return nullptr;
  return dynamic_cast<T*>(handle);
}

std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

void WriteLine(std::FILE* journal, const std::string& line) {
  // OCIBreak comes from another thread than the call it breaks.
  static std::mutex mutex;
  const std::lock_guard lock(mutex);
  std::fputs(line.c_str(), journal);
  std::fputc('\n', journal);
  std::fflush(journal);
}

void Journal(Env* env, const std::string& line) {
  if (env != nullptr && env->journal != nullptr) WriteLine(env->journal, line);
}

// For a call that takes no handle: the journal the configuration names.
void Journal(const Config& config, const std::string& line) {
  if (config.journal.empty()) return;
  std::FILE* journal = std::fopen(config.journal.c_str(), "ab");
  if (journal == nullptr) return;
  WriteLine(journal, line);
  std::fclose(journal);
}

std::string Name(const void* pointer) {
  const auto* handle = As<Handle>(pointer, 0);
  if (handle != nullptr) return handle->name;
  return pointer == nullptr ? "null" : "invalid";
}

// Records `call` with its result; returns the result.
sword Done(Env* env, const std::string& call, sword result, const std::string& extra = "") {
  std::string line = call + " -> ";
  line += result == oci::OCI_SUCCESS             ? "OCI_SUCCESS"
          : result == oci::OCI_SUCCESS_WITH_INFO ? "OCI_SUCCESS_WITH_INFO"
          : result == oci::OCI_INVALID_HANDLE    ? "OCI_INVALID_HANDLE"
          : result == oci::OCI_NO_DATA           ? "OCI_NO_DATA"
                                                 : "OCI_ERROR";
  if (!extra.empty()) line += " " + extra;
  Journal(env, line);
  return result;
}

std::string OraNumber(sb4 code) {
  char number[16];
  std::snprintf(number, sizeof number, "ORA-%05d", static_cast<int>(code));
  return number;
}

Record MakeRecord(sb4 code, const std::string& text) {
  return {code, OraNumber(code) + ": " + text + "\n"};
}

// Puts `records` into `error` and records the call with `result` and the
// first record's number.
sword Report(Env* env, Handle* error, const std::string& call, sword result,
             std::vector<Record> records) {
  const std::string number = OraNumber(records.front().code);
  if (error != nullptr) error->records = std::move(records);
  return Done(env, call, result, number);
}

// Puts ORA-`code` with `text` (and any further lines) into `error` and records
// the call with `result`.
sword Report(Env* env, Handle* error, const std::string& call, sword result, sb4 code,
             const std::string& text) {
  return Report(env, error, call, result, {MakeRecord(code, text)});
}

// Puts ORA-`code` into `error` and records the failed call.
sword Fail(Env* env, Handle* error, const std::string& call, sb4 code, const std::string& text) {
  return Report(env, error, call, oci::OCI_ERROR, code, text);
}

bool ReadConfig(Config& config) {
  const char* path = std::getenv("KOLVADEX_OCI_STANDIN");
  if (path == nullptr) return false;
  std::ifstream in(path);
  if (!in) return false;
  for (std::string line; std::getline(in, line);) {
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    if (key == "service") config.service = value;
    if (key == "user") config.user = value;
    if (key == "password") config.password = value;
    if (key == "external_user") config.external_user = value;
    if (key == "schema") config.schema = value;
    if (key == "database") config.database = value;
    if (key == "journal") config.journal = value;
    if (key == "password_expires_days") config.password_expires_days = value;
    if (key == "client_version") {
      config.client_major = std::atoi(value.c_str());
      const std::size_t dot = value.find('.');
      config.client_minor = dot == std::string::npos ? 0 : std::atoi(value.c_str() + dot + 1);
    }
    if (key == "call_timeout") config.call_timeout_refused = value == "refused";
    if (key == "call_timeout_cleanup") config.cleanup_overruns = value == "overrun";
    if (key == "execute_sleep_ms") config.execute_sleep_ms = std::atoi(value.c_str());
    if (key == "execute_hold_file") config.execute_hold_file = value;
    if (key == "execute_sleep_table") config.execute_sleep_table = Upper(value);
    if (key == "commit_sleep_ms") config.commit_sleep_ms = std::atoi(value.c_str());
    if (key == "commit" && (value.starts_with("lost") || value.starts_with("dropped"))) {
      const std::size_t colon = value.find(':');
      config.commit_lost_code =
          colon != std::string::npos ? std::atoi(value.c_str() + colon + 1) : 3113;
      config.commit_dropped = value.starts_with("dropped");
    }
    if (key == "commit_connection") config.commit_connection_kept = value == "kept";
    if (key == "rollback_fails") config.rollback_fails = std::atoi(value.c_str());
    if (key == "detach") config.detach_commits = value == "commit";
    if (key == "break") config.breaks_ignored = value == "ignored";
    if (key == "missed_break") config.missed_break_fails_next = value == "fails_next_call";
    if (key == "prepare_fails") config.prepare_fails = std::atoi(value.c_str());
    if (key == "execute_fails") config.execute_fails = std::atoi(value.c_str());
    if (key == "no_data_record") config.no_data_record = value != "none";
    if (key == "semicolon") config.semicolon_code = std::atoi(value.c_str());
  }
  return true;
}

template <typename T>
T* NewChild(Env* env, ub4 type) {
  auto* handle = new T();
  handle->type = type;
  handle->env = env;
  handle->name = NamePrefix(type) + std::to_string(env->next_number++);
  env->children.insert(handle);
  return handle;
}

void DeleteChild(Handle* handle) {
  if (auto* server = dynamic_cast<Server*>(handle); server != nullptr && server->db != nullptr) {
    sqlite3_close_v2(server->db);
  }
  if (auto* session = dynamic_cast<UserSession*>(handle); session != nullptr) {
    std::fill(session->password.begin(), session->password.end(), '\0');
  }
  handle->env->children.erase(handle);
  handle->magic = 0;
  delete handle;
}

// Skips blanks, comments and opening parentheses before the first word.
std::string FirstWord(std::string_view sql) {
  for (;;) {
    while (!sql.empty() &&
           (std::isspace(static_cast<unsigned char>(sql.front())) || sql.front() == '(')) {
      sql.remove_prefix(1);
    }
    if (sql.starts_with("--")) {
      const std::size_t end = sql.find('\n');
      sql = end == std::string_view::npos ? std::string_view() : sql.substr(end + 1);
    } else if (sql.starts_with("/*")) {
      const std::size_t end = sql.find("*/", 2);
      sql = end == std::string_view::npos ? std::string_view() : sql.substr(end + 2);
    } else {
      break;
    }
  }
  std::size_t length = 0;
  while (length < sql.size() &&
         (std::isalnum(static_cast<unsigned char>(sql[length])) || sql[length] == '_')) {
    ++length;
  }
  return Upper(sql.substr(0, length));
}

ub2 StatementType(std::string_view sql) {
  const std::string word = FirstWord(sql);
  if (word == "SELECT" || word == "WITH") return oci::OCI_STMT_SELECT;
  if (word == "UPDATE") return kStmtUpdate;
  if (word == "DELETE") return kStmtDelete;
  if (word == "INSERT") return kStmtInsert;
  if (word == "CREATE") return kStmtCreate;
  if (word == "DROP") return kStmtDrop;
  if (word == "ALTER") return kStmtAlter;
  if (word == "BEGIN") return kStmtBegin;
  if (word == "DECLARE") return kStmtDeclare;
  return kStmtUnknown;
}

// Whether `sql` is CREATE [OR REPLACE] TRIGGER: its body is PL/SQL.
bool DefinesTrigger(std::string_view sql) {
  std::string compact;
  for (const char c : Upper(sql.substr(0, 64))) {
    if (!std::isspace(static_cast<unsigned char>(c))) compact += c;
  }
  return compact.starts_with("CREATETRIGGER") || compact.starts_with("CREATEORREPLACETRIGGER");
}

// Whether ":NEW" or ":OLD" (any case) starts at `at`: in a trigger's body the
// rows the trigger sees, no bind variables.
bool TriggerRowReference(std::string_view sql, std::size_t at) {
  const std::string word = Upper(sql.substr(at, 4));
  const std::size_t end = at + 4;
  const bool whole = end >= sql.size() ||
                     (std::isalnum(static_cast<unsigned char>(sql[end])) == 0 && sql[end] != '_');
  return whole && (word == ":NEW" || word == ":OLD");
}

// SQLite has no MERGE: the stand-in does not know it.
bool ChangesRows(ub2 type) {
  return type == kStmtUpdate || type == kStmtDelete || type == kStmtInsert;
}

// What follows "<prefix>" in SQLite's message, e.g. "T.NAME" of
// "UNIQUE constraint failed: T.NAME".
std::string After(const std::string& message, std::string_view prefix) {
  const std::size_t at = message.find(prefix);
  return at == std::string::npos ? message : message.substr(at + prefix.size());
}

constexpr const char* kParentKeyNotFound = "integrity constraint violated - parent key not found";

// SQLite's latest error as an Oracle error.
sword FailFromSqlite(Env* env, Handle* error, const std::string& call, sqlite3* db,
                     const std::string& schema) {
  const int code = sqlite3_extended_errcode(db);
  const std::string message = sqlite3_errmsg(db);
  switch (code) {
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_PRIMARYKEY:
      return Fail(env, error, call, 1,
                  "unique constraint (" + schema + "." + After(message, ": ") + ") violated");
    case SQLITE_CONSTRAINT_NOTNULL:
      return Fail(env, error, call, 1400, "cannot insert NULL into (" + After(message, ": ") + ")");
    case SQLITE_CONSTRAINT_CHECK:
      return Fail(env, error, call, 2290,
                  "check constraint (" + schema + "." + After(message, ": ") + ") violated");
    case SQLITE_CONSTRAINT_FOREIGNKEY:
      return Fail(env, error, call, 2291, kParentKeyNotFound);
    default:
      break;
  }
  if ((code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED) {
    return Fail(env, error, call, 54,
                "resource busy and acquire with NOWAIT specified or timeout expired");
  }
  if ((code & 0xff) == SQLITE_READONLY) {
    return Fail(env, error, call, 16000,
                "database or pluggable database open for read-only access");
  }
  if (message.starts_with("no such table")) {
    return Fail(env, error, call, 942, "table or view does not exist");
  }
  if (message.starts_with("no such column: ")) {
    return Fail(env, error, call, 904,
                "\"" + Upper(After(message, ": ")) + "\": invalid identifier");
  }
  if (message.find("syntax error") != std::string::npos ||
      message.find("incomplete input") != std::string::npos) {
    return Fail(env, error, call, 933, "SQL command not properly ended");
  }
  return Fail(env, error, call, 600, "internal error code, arguments: [" + message + "]");
}

bool Run(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Whether `sql` is "ALTER SESSION SET CURRENT_SCHEMA=<name>"; the name goes to `schema`.
bool SchemaSwitch(std::string_view sql, std::string& schema) {
  std::string text = Upper(Trim(sql));
  std::string compact;
  for (const char c : text) {
    if (!std::isspace(static_cast<unsigned char>(c))) compact += c;
  }
  constexpr std::string_view kPrefix = "ALTERSESSIONSETCURRENT_SCHEMA=";
  if (!compact.starts_with(kPrefix)) return false;
  // Keep the original spelling of a quoted name; an unquoted one is upper case.
  const std::size_t equals = sql.find('=');
  std::string_view name = Trim(sql.substr(equals + 1));
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
    schema = std::string(name.substr(1, name.size() - 2));
  } else {
    schema = Upper(name);
  }
  return true;
}

// The violations of deferred foreign keys that the open transaction left.
int DeferredViolations(Server* server) {
  int open = 0;
  int highwater = 0;
  sqlite3_db_status(server->db, SQLITE_DBSTATUS_DEFERRED_FKS, &open, &highwater, 0);
  return open;
}

// Whether `sql` is "SET CONSTRAINTS ALL IMMEDIATE" in any case and spacing.
bool SetsConstraintsImmediate(std::string_view sql) {
  std::string compact;
  for (const char c : Upper(Trim(sql))) {
    if (!std::isspace(static_cast<unsigned char>(c))) compact += c;
  }
  return compact == "SETCONSTRAINTSALLIMMEDIATE";
}

// A bind variable (":name", ":1") in SQL text: where it starts, how long it is.
struct Placeholder {
  std::size_t at = 0;
  std::size_t length = 0;
};

bool NameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$' || c == '#';
}

// The bind variables of `sql` in their order, outside literals and quoted
// names; ":NEW" and ":OLD" in a trigger's body are the rows the trigger sees,
// no bind variables. A "$" or "?" that starts a word there is no SQL (a
// placeholder of the tool left in the text): `invalid` becomes 911.
std::vector<Placeholder> Placeholders(std::string_view sql, sb4& invalid) {
  const bool trigger = DefinesTrigger(sql);
  std::vector<Placeholder> found;
  invalid = 0;
  char quote = 0;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      continue;
    }
    const bool starts_word = i == 0 || !NameChar(sql[i - 1]);
    if ((c == '$' && starts_word) || c == '?') invalid = 911;
    if (c == ':' && i + 1 < sql.size() && std::isalnum(static_cast<unsigned char>(sql[i + 1])) &&
        !(trigger && TriggerRowReference(sql, i))) {
      std::size_t end = i + 1;
      while (end < sql.size() && NameChar(sql[end])) ++end;
      found.push_back({i, end - i});
      i = end - 1;
    }
  }
  return found;
}

// Oracle SQL the stand-in's SQLite file does not speak, in the words it does
// (Oracle Database SQL Language Reference):
//   - the length semantics of a character type, VARCHAR2(200 BYTE) or
//     VARCHAR2(200 CHAR), go: SQLite has no such clause (and keeps any
//     length); VARCHAR2, NUMBER(20) and TIMESTAMP WITH TIME ZONE are type
//     names SQLite takes as they are, with its affinities (text, numeric);
//   - SYSTIMESTAMP, the server's time with its time zone, is the time of the
//     stand-in's server, which runs on UTC: "YYYY-MM-DD HH:MM:SS.fff+00:00";
//   - TO_CHAR(datetime, 'fmt') with the format elements YYYY, MM, DD, HH24,
//     MI, SS, TZH and TZM (the hours and minutes of the time zone's offset,
//     +00 and 00 on the stand-in's UTC) is SQLite's strftime; another element is ORA-01821 (date
//     format not recognized), `unsupported` names it.
// Placeholders are "?n" by then, literals stay as they are.
std::string ToSqlite(std::string_view sql, std::string& unsupported) {
  std::string out;
  char quote = 0;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (quote != 0 || c == '\'' || c == '"') {
      if (quote == 0) {
        quote = c;
      } else if (c == quote) {
        quote = 0;
      }
      out += c;
      continue;
    }
    const bool starts_word = i == 0 || !NameChar(sql[i - 1]);
    std::size_t end = i;
    while (end < sql.size() && NameChar(sql[end])) ++end;
    const std::string word = starts_word ? Upper(sql.substr(i, end - i)) : std::string();
    if (word == "SYSTIMESTAMP") {
      out += "strftime('%Y-%m-%d %H:%M:%f+00:00', 'now')";
      i = end - 1;
      continue;
    }
    const std::string_view before = Trim(out);
    if ((word == "BYTE" || word == "CHAR") && !before.empty() &&
        std::isdigit(static_cast<unsigned char>(before.back())) != 0 &&
        Trim(sql.substr(end)).starts_with(")")) {
      i = end - 1;  // "(200 BYTE)" becomes "(200 )"
      continue;
    }
    if (word == "TO_CHAR") {
      // TO_CHAR(expression, 'format'): the format is the last argument.
      const std::size_t open = sql.find_first_not_of(" \t\r\n", end);
      const std::size_t close = open == std::string_view::npos ? open : sql.find(')', open);
      const std::size_t literal_end =
          close == std::string_view::npos ? close : sql.find_last_of('\'', close);
      const std::size_t literal_start = literal_end == std::string_view::npos || literal_end == 0
                                            ? std::string_view::npos
                                            : sql.find_last_of('\'', literal_end - 1);
      const std::size_t comma = literal_start == std::string_view::npos
                                    ? literal_start
                                    : sql.find_last_of(',', literal_start);
      if (open != std::string_view::npos && sql[open] == '(' && comma != std::string_view::npos &&
          comma > open) {
        const std::string model =
            Upper(sql.substr(literal_start + 1, literal_end - literal_start - 1));
        std::string format;
        for (std::size_t at = 0; at < model.size();) {
          // TZH and TZM: the offset of the stand-in's time zone, UTC.
          constexpr std::pair<std::string_view, std::string_view> kElements[] = {
              {"YYYY", "%Y"}, {"HH24", "%H"}, {"MM", "%m"},   {"DD", "%d"},
              {"MI", "%M"},   {"SS", "%S"},   {"TZH", "+00"}, {"TZM", "00"}};
          bool known = false;
          for (const auto& [element, conversion] : kElements) {
            if (std::string_view(model).substr(at).starts_with(element)) {
              format += conversion;
              at += element.size();
              known = true;
              break;
            }
          }
          if (known) continue;
          if (std::isalpha(static_cast<unsigned char>(model[at])) != 0) {
            unsupported = model;
            return {};
          }
          format += model[at++];
        }
        out += "strftime('" + format + "', " +
               std::string(Trim(sql.substr(open + 1, comma - open - 1))) + ")";
        i = close;
        continue;
      }
    }
    if (!word.empty()) {
      out += sql.substr(i, end - i);
      i = end - 1;
      continue;
    }
    out += c;
  }
  return out;
}

// `text` split at ";" outside literals, each part trimmed, empty parts left out.
std::vector<std::string> SplitStatements(std::string_view text) {
  std::vector<std::string> parts;
  std::string part;
  bool in_literal = false;
  for (const char c : text) {
    if (c == '\'') in_literal = !in_literal;
    if (c == ';' && !in_literal) {
      if (!Trim(part).empty()) parts.emplace_back(Trim(part));
      part.clear();
    } else {
      part += c;
    }
  }
  if (!Trim(part).empty()) parts.emplace_back(Trim(part));
  return parts;
}

// The position of `word` as a whole word in upper-case `upper` from `from`, or npos.
std::size_t FindWord(const std::string& upper, std::string_view word, std::size_t from = 0) {
  for (std::size_t at = upper.find(word, from); at != std::string::npos;
       at = upper.find(word, at + 1)) {
    const bool before = at == 0 || std::isalnum(static_cast<unsigned char>(upper[at - 1])) == 0;
    const std::size_t end = at + word.size();
    const bool after =
        end >= upper.size() ||
        (std::isalnum(static_cast<unsigned char>(upper[end])) == 0 && upper[end] != '_');
    if (before && after) return at;
  }
  return std::string::npos;
}

// The statements of a PL/SQL block; false when it has none.
bool BlockBody(std::string_view text, std::vector<std::string>& body) {
  const std::string upper = Upper(text);
  const std::size_t begin = FindWord(upper, "BEGIN");
  const std::size_t end = upper.rfind("END");
  if (begin == std::string::npos || end == std::string::npos || end < begin) return false;
  body = SplitStatements(text.substr(begin + 5, end - begin - 5));
  return true;
}

// Character sets the stand-in knows, with Oracle's ids.
constexpr std::pair<std::string_view, ub2> kCharsets[] = {
    {"US7ASCII", 1},       {"WE8ISO8859P1", 31},  {"WE8ISO8859P9", 39},  {"WE8ISO8859P15", 46},
    {"EE8MSWIN1250", 170}, {"CL8MSWIN1251", 171}, {"WE8MSWIN1252", 178}, {"EL8MSWIN1253", 174},
    {"UTF8", 871},         {"AL32UTF8", 873},
};
constexpr ub2 kUs7Ascii = 1;

// IANA names of character sets and Oracle's names for them (OCINlsNameMap).
constexpr std::pair<std::string_view, std::string_view> kIanaNames[] = {
    {"US-ASCII", "US7ASCII"},         {"ISO-8859-1", "WE8ISO8859P1"},
    {"ISO-8859-9", "WE8ISO8859P9"},   {"ISO-8859-15", "WE8ISO8859P15"},
    {"WINDOWS-1252", "WE8MSWIN1252"}, {"UTF-8", "AL32UTF8"},
};

ub2 CharsetId(std::string_view name) {
  const std::string upper = Upper(name);
  for (const auto& [known, id] : kCharsets) {
    if (upper == known) return id;
  }
  return 0;
}

std::string_view CharsetName(ub2 id) {
  for (const auto& [name, known] : kCharsets) {
    if (id == known) return name;
  }
  return "?";
}

// The character set NLS_LANG names ("language_territory.charset"): the
// environment variable, else the simulated registry value; without a
// character set part, the language's default (US7ASCII for every language the
// stand-in knows), and US7ASCII when nothing is set (see the top of the file).
ub2 NamedCharset() {
  const char* nls_lang = std::getenv("NLS_LANG");
  if (nls_lang == nullptr || *nls_lang == 0)
    nls_lang = std::getenv("KOLVADEX_OCI_STANDIN_REGISTRY_NLS_LANG");
  if (nls_lang == nullptr) return kUs7Ascii;
  const std::string_view value(nls_lang);
  const std::size_t dot = value.rfind('.');
  const ub2 id = dot == std::string_view::npos ? 0 : CharsetId(value.substr(dot + 1));
  return id != 0 ? id : kUs7Ascii;
}

// The environments not freed yet: a process may end with its connection
// still attached (see the top of the file).
std::set<Env*>& LiveEnvironments() {
  static auto* const live = new std::set<Env*>();
  return *live;
}

sword CreateEnvironment(oci::OCIEnv** envhpp, const std::string& call, ub2 charset) {
  if (envhpp == nullptr) return oci::OCI_INVALID_HANDLE;
  *envhpp = nullptr;
  auto* env = new Env();
  if (!ReadConfig(env->config)) {
    delete env;
    return oci::OCI_ERROR;
  }
  env->type = oci::OCI_HTYPE_ENV;
  env->env = env;
  env->name = "env" + std::to_string(env->next_number++);
  env->charset = charset != 0 ? charset : NamedCharset();
  LiveEnvironments().insert(env);
  if (!env->config.journal.empty()) env->journal = std::fopen(env->config.journal.c_str(), "ab");
  *envhpp = reinterpret_cast<oci::OCIEnv*>(static_cast<Handle*>(env));
  return Done(env, call + " client=" + std::string(CharsetName(env->charset)), oci::OCI_SUCCESS,
              env->name);
}

// The parts of an Easy Connect string host[:port]/service_name; false for a
// TNS alias.
struct EasyConnect {
  std::string host;
  std::string port = "1521";
  std::string service_name;
};

bool ParseEasyConnect(const std::string& text, EasyConnect& parts) {
  const std::size_t slash = text.find('/');
  if (slash == std::string::npos) return false;
  const std::string address = text.substr(0, slash);
  const std::size_t colon = address.find(':');
  parts.host = Upper(address.substr(0, colon));
  if (colon != std::string::npos) parts.port = address.substr(colon + 1);
  parts.service_name = Upper(text.substr(slash + 1));
  return true;
}

// A service other than the configured one, refused as the form of the connect
// string says: an alias that cannot be resolved, an unknown host, a port
// without a listener, a service name the listener does not know.
sword RefuseService(Env* env, Handle* error, const std::string& call, const std::string& service) {
  EasyConnect wanted;
  EasyConnect known;
  if (!ParseEasyConnect(service, wanted)) {
    return Fail(env, error, call, 12154, "TNS:could not resolve the connect identifier specified");
  }
  if (!ParseEasyConnect(env->config.service, known) || wanted.host != known.host) {
    return Fail(env, error, call, 12545,
                "Connect failed because target host or object does not exist");
  }
  if (wanted.port != known.port) return Fail(env, error, call, 12541, "TNS:no listener");
  return Fail(env, error, call, 12514,
              "TNS:listener does not currently know of service requested in connect descriptor");
}

// Runs a PL/SQL block (see the top of the file): its work is undone when it
// raises an exception, and NO_DATA_FOUND makes the call return OCI_NO_DATA.
sword FailOnServer(Env* env, Handle* error, const std::string& call, Service* service,
                   const std::string& schema);
int WaitForLock(void* data, int count);

sword RunBlock(Env* env, Handle* error, const std::string& call, Service* service,
               UserSession* session, Statement* statement) {
  Server* server = service->server;
  std::vector<std::string> body;
  if (!BlockBody(Trim(statement->text), body)) {
    return Fail(env, error, call, 6550,
                "line 1, column 1: PLS-00103: Encountered an unexpected symbol");
  }
  if (!server->in_transaction) {
    if (!Run(server->db, "BEGIN IMMEDIATE")) {
      return FailOnServer(env, error, call, service, session->current_schema);
    }
    server->in_transaction = true;
  }
  Run(server->db, "SAVEPOINT standin_block");
  const auto undo = [&] { Run(server->db, "ROLLBACK TO standin_block; RELEASE standin_block"); };
  for (std::string sql : body) {
    const std::string upper = Upper(sql);
    if (upper == "NULL") continue;
    bool no_data = upper == "RAISE NO_DATA_FOUND";
    if (!no_data && FirstWord(sql) == "SELECT") {
      // SELECT ... INTO ... FROM: the INTO part is the block's, not SQL.
      const std::size_t into = FindWord(upper, "INTO");
      const std::size_t from = FindWord(upper, "FROM", into == std::string::npos ? 0 : into);
      if (into != std::string::npos && from != std::string::npos) {
        sql = sql.substr(0, into) + sql.substr(from);
      }
      sqlite3_stmt* prepared = nullptr;
      int rc = sqlite3_prepare_v2(server->db, sql.c_str(), -1, &prepared, nullptr);
      if (rc == SQLITE_OK) rc = sqlite3_step(prepared);
      sqlite3_finalize(prepared);
      if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        const sword result = FailFromSqlite(env, error, call, server->db, session->current_schema);
        undo();
        return result;
      }
      no_data = rc == SQLITE_DONE;
    } else if (!no_data && !Run(server->db, sql.c_str())) {
      const sword result = FailFromSqlite(env, error, call, server->db, session->current_schema);
      undo();
      return result;
    }
    if (no_data) {
      undo();
      // The OCI reference documents no diagnostic record for OCI_NO_DATA; with
      // no_data_record=none the error handle keeps an earlier call's records.
      if (!env->config.no_data_record) return Done(env, call, oci::OCI_NO_DATA);
      return Report(env, error, call, oci::OCI_NO_DATA, 1403,
                    "no data found\nORA-06512: at line 1");
    }
  }
  Run(server->db, "RELEASE standin_block");
  return Done(env, call, oci::OCI_SUCCESS);
}

}  // namespace

extern "C" {

sword OCIEnvCreate(oci::OCIEnv** envhpp, ub4 mode, const void* /*ctxp*/,
                   void* (* /*malocfp*/)(void*, std::size_t),
                   void* (* /*ralocfp*/)(void*, void*, std::size_t),
                   void (* /*mfreefp*/)(void*, void*), std::size_t /*xtramem_sz*/,
                   void** /*usrmempp*/) {
  return CreateEnvironment(envhpp, "OCIEnvCreate mode=" + std::to_string(mode), 0);
}

sword OCIEnvNlsCreate(oci::OCIEnv** envhpp, ub4 mode, void* /*ctxp*/,
                      void* (* /*malocfp*/)(void*, std::size_t),
                      void* (* /*ralocfp*/)(void*, void*, std::size_t),
                      void (* /*mfreefp*/)(void*, void*), std::size_t /*xtramem_sz*/,
                      void** /*usrmempp*/, ub2 charset, ub2 ncharset) {
  return CreateEnvironment(envhpp,
                           "OCIEnvNlsCreate mode=" + std::to_string(mode) + " charset=" +
                               std::to_string(charset) + " ncharset=" + std::to_string(ncharset),
                           charset);
}

ub2 OCINlsCharSetNameToId(void* envhp, const oci::OraText* name) {
  Env* env = As<Env>(envhp, oci::OCI_HTYPE_ENV);
  if (env == nullptr || name == nullptr) return 0;
  const std::string text(reinterpret_cast<const char*>(name));
  const ub2 id = CharsetId(text);
  Journal(env,
          "OCINlsCharSetNameToId " + env->name + " " + Quoted(text) + " -> " + std::to_string(id));
  return id;
}

sword OCIHandleAlloc(const void* parenth, void** hndlpp, ub4 type, std::size_t /*xtramem_sz*/,
                     void** /*usrmempp*/) {
  Env* env = As<Env>(parenth, oci::OCI_HTYPE_ENV);
  if (env == nullptr || hndlpp == nullptr) return oci::OCI_INVALID_HANDLE;
  const std::string call = "OCIHandleAlloc " + env->name + " " + TypeName(type);
  Handle* handle = nullptr;
  switch (type) {
    case oci::OCI_HTYPE_ERROR:
      handle = NewChild<ErrorHandle>(env, type);
      break;
    case oci::OCI_HTYPE_SERVER:
      handle = NewChild<Server>(env, type);
      break;
    case oci::OCI_HTYPE_SVCCTX:
      handle = NewChild<Service>(env, type);
      break;
    case oci::OCI_HTYPE_SESSION:
      handle = NewChild<UserSession>(env, type);
      break;
    case oci::OCI_HTYPE_STMT:
      handle = NewChild<Statement>(env, type);
      break;
    default:
      return Done(env, call, oci::OCI_INVALID_HANDLE);
  }
  *hndlpp = handle;
  return Done(env, call, oci::OCI_SUCCESS, handle->name);
}

sword OCIHandleFree(void* hndlp, ub4 type) {
  Handle* handle = As<Handle>(hndlp, type);
  if (handle == nullptr) return oci::OCI_INVALID_HANDLE;
  Env* env = handle->env;
  const std::string call = "OCIHandleFree " + handle->name + " " + TypeName(type);
  if (handle != env) {
    DeleteChild(handle);
    return Done(env, call, oci::OCI_SUCCESS);
  }
  // Freeing the environment frees every handle still allocated under it.
  std::string left = "left=";
  if (env->children.empty()) left += "none";
  while (!env->children.empty()) {
    Handle* child = *env->children.begin();
    if (left.back() != '=') left += ",";
    left += child->name;
    DeleteChild(child);
  }
  Done(env, call, oci::OCI_SUCCESS, left);
  if (env->journal != nullptr) std::fclose(env->journal);
  LiveEnvironments().erase(env);
  env->magic = 0;
  delete env;
  return oci::OCI_SUCCESS;
}

sword OCIErrorGet(void* hndlp, ub4 recordno, oci::OraText* /*sqlstate*/, sb4* errcodep,
                  oci::OraText* bufp, ub4 bufsiz, ub4 type) {
  Handle* handle = As<Handle>(hndlp, type);
  if (handle == nullptr) return oci::OCI_INVALID_HANDLE;
  if (recordno == 0 || recordno > handle->records.size()) return oci::OCI_NO_DATA;
  const Record& record = handle->records[recordno - 1];
  if (errcodep != nullptr) *errcodep = record.code;
  if (bufp != nullptr && bufsiz > 0) {
    const std::size_t length = std::min<std::size_t>(record.text.size(), bufsiz - 1);
    std::memcpy(bufp, record.text.data(), length);
    bufp[length] = 0;
  }
  return oci::OCI_SUCCESS;
}

sword OCIAttrSet(void* trgthndlp, ub4 trghndltyp, void* attributep, ub4 size, ub4 attrtype,
                 oci::OCIError* errhp) {
  Handle* target = As<Handle>(trgthndlp, trghndltyp);
  Handle* error = As<ErrorHandle>(errhp, oci::OCI_HTYPE_ERROR);
  if (target == nullptr || error == nullptr) return oci::OCI_INVALID_HANDLE;
  Env* env = target->env;
  std::string call = "OCIAttrSet " + target->name + " " + TypeName(trghndltyp) + " ";
  if (auto* service = dynamic_cast<Service*>(target); service != nullptr) {
    if (attrtype == oci::OCI_ATTR_SERVER) {
      service->server = As<Server>(attributep, oci::OCI_HTYPE_SERVER);
      if (service->server == nullptr) return Done(env, call + "SERVER", oci::OCI_INVALID_HANDLE);
      return Done(env, call + "SERVER=" + service->server->name, oci::OCI_SUCCESS);
    }
    if (attrtype == oci::OCI_ATTR_CALL_TIMEOUT && env->config.client_major >= 18 &&
        !env->config.call_timeout_refused && attributep != nullptr) {
      service->call_timeout_ms = *static_cast<const ub4*>(attributep);
      return Done(env, call + "CALL_TIMEOUT=" + std::to_string(service->call_timeout_ms),
                  oci::OCI_SUCCESS);
    }
    if (attrtype == oci::OCI_ATTR_SESSION) {
      service->session = As<UserSession>(attributep, oci::OCI_HTYPE_SESSION);
      if (service->session == nullptr) return Done(env, call + "SESSION", oci::OCI_INVALID_HANDLE);
      return Done(env, call + "SESSION=" + service->session->name, oci::OCI_SUCCESS);
    }
  }
  if (auto* session = dynamic_cast<UserSession*>(target); session != nullptr) {
    const std::string value = attributep == nullptr
                                  ? std::string()
                                  : std::string(static_cast<const char*>(attributep), size);
    if (attrtype == oci::OCI_ATTR_USERNAME) {
      session->user = value;
      return Done(env, call + "USERNAME=" + Quoted(value), oci::OCI_SUCCESS);
    }
    if (attrtype == oci::OCI_ATTR_PASSWORD) {
      session->password = value;
      session->password_given = true;
      return Done(env, call + "PASSWORD=(" + std::to_string(size) + " bytes)", oci::OCI_SUCCESS);
    }
  }
  return Fail(env, error, call + std::to_string(attrtype), 24315, "illegal attribute type");
}

sword OCIAttrGet(const void* trgthndlp, ub4 trghndltyp, void* attributep, ub4* sizep, ub4 attrtype,
                 oci::OCIError* errhp) {
  Handle* error = As<ErrorHandle>(errhp, oci::OCI_HTYPE_ERROR);
  if (error == nullptr || attributep == nullptr) return oci::OCI_INVALID_HANDLE;
  if (auto* server = As<Server>(trgthndlp, oci::OCI_HTYPE_SERVER);
      server != nullptr && trghndltyp == oci::OCI_HTYPE_SERVER) {
    const std::string call = "OCIAttrGet " + server->name + " SERVER ";
    if (attrtype != oci::OCI_ATTR_SERVER_STATUS) {
      return Fail(server->env, error, call + std::to_string(attrtype), 24315,
                  "illegal attribute type");
    }
    const ub4 status =
        server->db == nullptr || server->lost ? kServerNotConnected : oci::OCI_SERVER_NORMAL;
    *static_cast<ub4*>(attributep) = status;
    if (sizep != nullptr) *sizep = sizeof(ub4);
    return Done(server->env, call + "SERVER_STATUS", oci::OCI_SUCCESS, std::to_string(status));
  }
  // The client character set of the environment (OCI reference, environment
  // handle attributes: OCI_ATTR_ENV_CHARSET_ID).
  if (auto* env = As<Env>(trgthndlp, oci::OCI_HTYPE_ENV);
      env != nullptr && trghndltyp == oci::OCI_HTYPE_ENV) {
    const std::string call = "OCIAttrGet " + env->name + " ENV ";
    if (attrtype != oci::OCI_ATTR_ENV_CHARSET_ID) {
      return Fail(env, error, call + std::to_string(attrtype), 24315, "illegal attribute type");
    }
    *static_cast<ub2*>(attributep) = env->charset;
    if (sizep != nullptr) *sizep = sizeof(ub2);
    return Done(env, call + "ENV_CHARSET_ID", oci::OCI_SUCCESS,
                std::string(CharsetName(env->charset)));
  }
  auto* statement = As<Statement>(trgthndlp, trghndltyp);
  if (statement == nullptr) return oci::OCI_INVALID_HANDLE;
  Env* env = statement->env;
  const std::string call = "OCIAttrGet " + statement->name + " " + TypeName(trghndltyp) + " ";
  const Config& config = env->config;
  if (attrtype == oci::OCI_ATTR_UB8_ROW_COUNT &&
      (config.client_major > 12 || (config.client_major == 12 && config.client_minor >= 1))) {
    *static_cast<oci::ub8*>(attributep) = statement->rows;
    if (sizep != nullptr) *sizep = sizeof(oci::ub8);
    return Done(env, call + "UB8_ROW_COUNT", oci::OCI_SUCCESS, std::to_string(statement->rows));
  }
  if (attrtype == oci::OCI_ATTR_STMT_TYPE) {
    *static_cast<ub2*>(attributep) = statement->kind;
    if (sizep != nullptr) *sizep = sizeof(ub2);
    return Done(env, call + "STMT_TYPE", oci::OCI_SUCCESS, std::to_string(statement->kind));
  }
  if (attrtype == oci::OCI_ATTR_ROW_COUNT) {
    *static_cast<ub4*>(attributep) = statement->rows;
    if (sizep != nullptr) *sizep = sizeof(ub4);
    return Done(env, call + "ROW_COUNT", oci::OCI_SUCCESS, std::to_string(statement->rows));
  }
  return Fail(env, error, call + std::to_string(attrtype), 24315, "illegal attribute type");
}

sword OCIServerAttach(oci::OCIServer* srvhp, oci::OCIError* errhp, const oci::OraText* dblink,
                      sb4 dblink_len, ub4 mode) {
  auto* server = As<Server>(srvhp, oci::OCI_HTYPE_SERVER);
  Handle* error = As<ErrorHandle>(errhp, oci::OCI_HTYPE_ERROR);
  if (server == nullptr || error == nullptr) return oci::OCI_INVALID_HANDLE;
  Env* env = server->env;
  const std::string service = dblink == nullptr || dblink_len <= 0
                                  ? std::string()
                                  : std::string(reinterpret_cast<const char*>(dblink),
                                                static_cast<std::size_t>(dblink_len));
  const std::string call = "OCIServerAttach " + server->name + " " + Name(errhp) +
                           " dblink=" + Quoted(service) + " mode=" + std::to_string(mode);
  if (server->db != nullptr) return Fail(env, error, call, 24309, "already connected to a server");
  if (service != env->config.service) return RefuseService(env, error, call, service);
  if (sqlite3_open_v2(env->config.database.c_str(), &server->db, SQLITE_OPEN_READWRITE, nullptr) !=
      SQLITE_OK) {
    sqlite3_close_v2(server->db);
    server->db = nullptr;
    return Fail(env, error, call, 12541, "TNS:no listener");
  }
  sqlite3_extended_result_codes(server->db, 1);
  sqlite3_busy_handler(server->db, &WaitForLock, server);
  // Oracle enforces the foreign keys a schema declares.
  Run(server->db, "PRAGMA foreign_keys = ON");
  return Done(env, call, oci::OCI_SUCCESS);
}

sword OCIServerDetach(oci::OCIServer* srvhp, oci::OCIError* errhp, ub4 mode) {
  auto* server = As<Server>(srvhp, oci::OCI_HTYPE_SERVER);
  Handle* error = As<ErrorHandle>(errhp, oci::OCI_HTYPE_ERROR);
  if (server == nullptr || error == nullptr) return oci::OCI_INVALID_HANDLE;
  Env* env = server->env;
  const std::string call =
      "OCIServerDetach " + server->name + " " + error->name + " mode=" + std::to_string(mode);
  if (server->db == nullptr) return Fail(env, error, call, 24324, "service handle not initialized");
  std::string extra;
  if (server->in_transaction) {
    // Cut off without ending the session: the server rolls back, or commits.
    const bool commit = env->config.detach_commits;
    Run(server->db, commit ? "COMMIT" : "ROLLBACK");
    server->in_transaction = false;
    extra = commit ? "committed" : "rolled-back";
  }
  sqlite3_close_v2(server->db);
  server->db = nullptr;
  return Done(env, call, oci::OCI_SUCCESS, extra);
}

sword OCISessionBegin(oci::OCISvcCtx* svchp, oci::OCIError* errhp, oci::OCISession* usrhp,
                      ub4 credt, ub4 mode) {
  auto* service = As<Service>(svchp, oci::OCI_HTYPE_SVCCTX);
  auto* session = As<UserSession>(usrhp, oci::OCI_HTYPE_SESSION);
  Handle* error = As<ErrorHandle>(errhp, oci::OCI_HTYPE_ERROR);
  if (service == nullptr || session == nullptr || error == nullptr) return oci::OCI_INVALID_HANDLE;
  Env* env = service->env;
  const std::string credentials = credt == oci::OCI_CRED_RDBMS ? "RDBMS"
                                  : credt == oci::OCI_CRED_EXT ? "EXT"
                                                               : std::to_string(credt);
  const std::string call = "OCISessionBegin " + service->name + " " + error->name + " " +
                           session->name + " credt=" + credentials +
                           " mode=" + std::to_string(mode);
  // The password is needed no longer than this call.
  struct Wipe {
    std::string& text;
    ~Wipe() {
      std::fill(text.begin(), text.end(), '\0');
      text.clear();
    }
  } wipe{session->password};
  if (service->server == nullptr || service->server->db == nullptr) {
    return Fail(env, error, call, 24324, "service handle not initialized");
  }
  if (session->begun) return Fail(env, error, call, 24313, "user already authenticated");
  const Config& config = env->config;
  if (credt == oci::OCI_CRED_EXT) {
    if (config.external_user.empty()) {
      return Fail(env, error, call, 1017, "invalid username/password; logon denied");
    }
    session->user = config.external_user;
  } else if (credt == oci::OCI_CRED_RDBMS) {
    if (session->password.empty()) {
      return Fail(env, error, call, 1005, "null password given; logon denied");
    }
    if (Upper(session->user) != Upper(config.user) || session->password != config.password) {
      return Fail(env, error, call, 1017, "invalid username/password; logon denied");
    }
  } else {
    return Fail(env, error, call, 24300, "bad value for mode");
  }
  session->begun = true;
  session->current_schema = Upper(session->user);
  if (!config.password_expires_days.empty()) {
    return Report(env, error, call, oci::OCI_SUCCESS_WITH_INFO, 28002,
                  "the password will expire within " + config.password_expires_days + " days");
  }
  return Done(env, call, oci::OCI_SUCCESS);
}

sword OCISessionEnd(oci::OCISvcCtx* svchp, oci::OCIError* errhp, oci::OCISession* usrhp, ub4 mode) {
  auto* service = As<Service>(svchp, oci::OCI_HTYPE_SVCCTX);
  Handle* error = As<ErrorHandle>(errhp, oci::OCI_HTYPE_ERROR);
  if (service == nullptr || error == nullptr) return oci::OCI_INVALID_HANDLE;
  auto* session =
      usrhp != nullptr ? As<UserSession>(usrhp, oci::OCI_HTYPE_SESSION) : service->session;
  Env* env = service->env;
  const std::string call = "OCISessionEnd " + service->name + " " + error->name + " " +
                           Name(session) + " mode=" + std::to_string(mode);
  if (session == nullptr || !session->begun) {
    return Fail(env, error, call, 24313, "user session not authenticated");
  }
  std::string extra;
  Server* server = service->server;
  if (server != nullptr && server->lost) {
    session->begun = false;
    return Fail(env, error, call, 3114, "not connected to ORACLE");
  }
  if (server != nullptr && server->in_transaction) {
    // Ending a session commits its open transaction.
    Run(server->db, "COMMIT");
    server->in_transaction = false;
    extra = "committed";
  }
  session->begun = false;
  return Done(env, call, oci::OCI_SUCCESS, extra);
}

sword OCIStmtPrepare2(oci::OCISvcCtx* svchp, oci::OCIStmt** stmthp, oci::OCIError* errhp,
                      const oci::OraText* stmttext, ub4 stmt_len, const oci::OraText* /*key*/,
                      ub4 keylen, ub4 language, ub4 mode) {
  auto* service = As<Service>(svchp, oci::OCI_HTYPE_SVCCTX);
  Handle* error = As<ErrorHandle>(errhp, oci::OCI_HTYPE_ERROR);
  if (service == nullptr || error == nullptr || stmthp == nullptr) return oci::OCI_INVALID_HANDLE;
  Env* env = service->env;
  const std::string text = stmttext == nullptr
                               ? std::string()
                               : std::string(reinterpret_cast<const char*>(stmttext), stmt_len);
  const std::string call = "OCIStmtPrepare2 " + service->name + " " + error->name +
                           " text=" + Quoted(text) + " keylen=" + std::to_string(keylen) +
                           " language=" + std::to_string(language) +
                           " mode=" + std::to_string(mode);
  if (env->config.prepare_fails != 0) {
    // What a failed call leaves in *stmthp is not documented; ODPI-C
    // (dpiOci__stmtPrepare2) forgets it and never releases it. Here it is a
    // pointer to no handle at all.
    static Handle no_handle;
    no_handle.magic = 0;
    *stmthp = reinterpret_cast<oci::OCIStmt*>(&no_handle);
    return Fail(env, error, call, env->config.prepare_fails,
                "unable to allocate memory in the user side");
  }
  *stmthp = nullptr;
  if (stmttext == nullptr)
    return Fail(env, error, call, 24430, "Null values for sqltext and key were specified.");
  auto* statement = NewChild<Statement>(env, oci::OCI_HTYPE_STMT);
  statement->service = service;
  statement->text = text;
  if (env->charset == kUs7Ascii) {
    // What the client cannot convert reaches the server as "?".
    for (char& c : statement->text) {
      if (static_cast<unsigned char>(c) > 127) c = '?';
    }
  }
  statement->kind = StatementType(text);
  *stmthp = reinterpret_cast<oci::OCIStmt*>(static_cast<Handle*>(statement));
  return Done(env, call, oci::OCI_SUCCESS, statement->name);
}

sword OCIStmtRelease(oci::OCIStmt* stmtp, oci::OCIError* errhp, const oci::OraText* /*key*/,
                     ub4 /*keylen*/, ub4 mode) {
  auto* statement = As<Statement>(stmtp, oci::OCI_HTYPE_STMT);
  Handle* error = As<ErrorHandle>(errhp, oci::OCI_HTYPE_ERROR);
  if (error == nullptr) return oci::OCI_INVALID_HANDLE;
  const std::string call =
      "OCIStmtRelease " + Name(stmtp) + " " + error->name + " mode=" + std::to_string(mode);
  if (statement == nullptr) return Done(error->env, call, oci::OCI_INVALID_HANDLE);
  Env* env = statement->env;
  DeleteChild(statement);
  return Done(env, call, oci::OCI_SUCCESS);
}

}  // extern "C"

namespace {

// While an OCIStmtExecute runs on `server`: the time in which OCIBreak acts
// and the call timeout of `service` counts.
class RunningCall {
 public:
  RunningCall(Server& server, const Service& service, const Statement& statement)
      : server_(server) {
    server_.call_statement = statement.name;
    server_.call_start = std::chrono::steady_clock::now();
    server_.call_timeout_ms = service.call_timeout_ms;
    server_.wait_end = WaitEnd::kNone;
    server_.call_running.store(true);
  }
  RunningCall(const RunningCall&) = delete;
  RunningCall& operator=(const RunningCall&) = delete;
  ~RunningCall() {
    server_.call_running.store(false);
    server_.break_received.store(false);
  }

 private:
  Server& server_;
};

// The server of a service context or server handle.
Server* ServerOf(void* hndlp) {
  if (auto* service = As<Service>(hndlp, oci::OCI_HTYPE_SVCCTX); service != nullptr) {
    return service->server;
  }
  return As<Server>(hndlp, oci::OCI_HTYPE_SERVER);
}

// A call on `server` that a missed break ends (missed_break=fails_next_call):
// ORA-01013, else OCI_SUCCESS.
sword MissedBreak(Env* env, Handle* error, const std::string& call, Server* server) {
  if (!server->break_pending.exchange(false)) return oci::OCI_SUCCESS;
  return Fail(env, error, call, 1013, "user requested cancel of current operation");
}

// Texts of the errors that the controls make a call end with (a lost
// connection, a call timeout).
std::string ControlledErrorText(sb4 code) {
  switch (code) {
    case 3113:
      return "end-of-file on communication channel";
    case 3135:
      return "connection lost contact";
    case 12537:
      return "TNS:connection closed";
    case 12547:
      return "TNS:lost contact";
    case 12570:
      return "TNS:packet reader failure";
    case 1092:
      return "ORACLE instance terminated. Disconnection forced";
    case 12609:
      return "TNS: Receive timeout occurred";
    case 2051:
      return "another session or branch in same transaction failed or finalized";
    case 2054:
      return "transaction 7.12.1043 in-doubt";
    case 12161:
      return "TNS:internal error: partial data received";
    case 3136:
      return "inbound connection timed out";
    case 3156:
      return "OCI call timed out";
    default:
      return "connection to the server lost";
  }
}

// A call that the service's call timeout ended. The client breaks the call
// and cleans up within a second period of the timeout; when the cleanup
// overruns, the connection is gone and the server rolls back.
sword CallTimedOut(Env* env, Handle* error, const std::string& call, Service* service) {
  Server* server = service->server;
  if (env->config.cleanup_overruns) {
    std::this_thread::sleep_for(std::chrono::milliseconds(service->call_timeout_ms));
    if (server->in_transaction) Run(server->db, "ROLLBACK");
    server->in_transaction = false;
    server->lost = true;
    return Fail(env, error, call, 3114, "not connected to ORACLE");
  }
  if (env->config.client_major == 18)
    return Fail(env, error, call, 3136, "inbound connection timed out");
  return Fail(env, error, call, 3156, "OCI call timed out");
}

// Keeps the server busy for `sleep_ms`, as a statement or commit that waits;
// the result of the call when a break or the call timeout ends the wait
// first, else OCI_SUCCESS.
constexpr std::int64_t kMaxHoldMs = 120000;

sword Busy(Env* env, Handle* error, const std::string& call, Service* service, int sleep_ms) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
    if (service->server->break_received.load()) {
      return Fail(env, error, call, 1013, "user requested cancel of current operation");
    }
    if (service->call_timeout_ms != 0 && elapsed >= service->call_timeout_ms) {
      return CallTimedOut(env, error, call, service);
    }
    const std::string& hold = env->config.execute_hold_file;
    if (elapsed >= sleep_ms &&
        (hold.empty() || !std::filesystem::exists(hold) || elapsed >= kMaxHoldMs)) {
      return oci::OCI_SUCCESS;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// SQLite's busy handler on the server's file: a lock that another session
// holds is waited for as Oracle waits for a row that another transaction
// holds, without a limit of its own, until OCIBreak or the call timeout ends
// the running call (Oracle Database Concepts, "Data Concurrency and
// Consistency": a writer of a row blocks a concurrent writer of it until its
// transaction ends). An INSERT of a primary key that another transaction
// inserted and has not committed waits so, then fails with ORA-00001 if that
// one commits and succeeds if it rolls back (the wait event "enq: TX - row
// lock contention" in share mode, as DBA write-ups of it describe). SQLite
// locks the whole file, so the stand-in waits where Oracle would wait for one
// row only. The journal says "waits stmtN" when the wait of a call begins.
int WaitForLock(void* data, int count) {
  auto* server = static_cast<Server*>(data);
  if (server->call_running.load()) {
    if (count == 0) Journal(server->env, "waits " + server->call_statement);
    if (server->break_received.load()) {
      server->wait_end = WaitEnd::kBreak;
      return 0;
    }
    const auto elapsed = std::chrono::steady_clock::now() - server->call_start;
    if (server->call_timeout_ms != 0 &&
        elapsed >= std::chrono::milliseconds(server->call_timeout_ms)) {
      server->wait_end = WaitEnd::kCallTimeout;
      return 0;
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return 1;
}

// A failure of SQLite in a call on `service`: a lock wait that a break or
// the call timeout ended, or SQLite's own error.
sword FailOnServer(Env* env, Handle* error, const std::string& call, Service* service,
                   const std::string& schema) {
  switch (std::exchange(service->server->wait_end, WaitEnd::kNone)) {
    case WaitEnd::kBreak:
      return Fail(env, error, call, 1013, "user requested cancel of current operation");
    case WaitEnd::kCallTimeout:
      return CallTimedOut(env, error, call, service);
    case WaitEnd::kNone:
      break;
  }
  return FailFromSqlite(env, error, call, service->server->db, schema);
}

// The table a row-changing statement changes, upper case, without its schema.
std::string TargetTable(std::string_view sql) {
  const std::string upper = Upper(sql);
  const std::string verb = FirstWord(sql);
  std::size_t at = FindWord(upper, verb) + verb.size();
  const auto next_word = [&] {
    const std::size_t start = upper.find_first_not_of(" \t\r\n", at);
    if (start == std::string::npos) return std::string();
    at = start;
    while (at < upper.size() && (NameChar(upper[at]) || upper[at] == '.')) ++at;
    return upper.substr(start, at - start);
  };
  std::string name = next_word();
  if (name == "INTO" || name == "FROM") name = next_word();
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(dot + 1);
}

// The value of a bound variable as SQLite takes it, and as the journal shows
// it ("NULL", a number, or a quoted text). Text reaches the server in the
// client character set as the statement does; a text of length zero is NULL
// (Oracle Database SQL Language Reference, "Nulls": a character value with a
// length of zero is null).
std::string BindValue(sqlite3_stmt* prepared, int position, const Variable& variable, ub2 charset) {
  if (variable.indicator != nullptr &&
      *static_cast<const std::int16_t*>(variable.indicator) == -1) {
    sqlite3_bind_null(prepared, position);
    return "NULL";
  }
  if (variable.dty == oci::SQLT_UIN) {
    std::uint64_t number = 0;
    std::memcpy(&number, variable.value,
                std::min<std::size_t>(sizeof number, static_cast<std::size_t>(variable.size)));
    sqlite3_bind_int64(prepared, position, static_cast<sqlite3_int64>(number));
    return std::to_string(number);
  }
  const auto* bytes = static_cast<const char*>(variable.value);
  std::size_t length = static_cast<std::size_t>(variable.size);
  if (variable.dty == oci::SQLT_STR) {
    length = static_cast<std::size_t>(std::find(bytes, bytes + length, '\0') - bytes);
  }
  std::string text(bytes, length);
  if (charset == kUs7Ascii) {
    for (char& c : text) {
      if (static_cast<unsigned char>(c) > 127) c = '?';
    }
  }
  if (text.empty()) {
    sqlite3_bind_null(prepared, position);
    return "NULL";
  }
  sqlite3_bind_text(prepared, position, text.data(), static_cast<int>(text.size()),
                    SQLITE_TRANSIENT);
  return Quoted(text);
}

#if !defined(KOLVADEX_OCI_STANDIN_WITHOUT_BINDS)
// The row `cells` of a query into the defines of `statement`: OCI_SUCCESS, or
// ORA-01405 for a NULL without an indicator and OCI_SUCCESS_WITH_INFO with
// ORA-01406 for a text that its buffer cut short (Oracle Database Error
// Messages). Text reaches the client in its character set.
sword CopyRow(Env* env, Handle* error, const std::string& call, const Statement& statement,
              const std::vector<Cell>& cells) {
  bool truncated = false;
  for (std::size_t column = 0; column < cells.size(); ++column) {
    const auto define = statement.defines.find(static_cast<ub4>(column + 1));
    if (define == statement.defines.end()) {
      return Fail(env, error, call, 24374, "define not done before fetch or execute and fetch");
    }
    const Variable& target = *define->second;
    const Cell& cell = cells[column];
    auto* indicator = static_cast<std::int16_t*>(target.indicator);
    if (cell.type == SQLITE_NULL) {
      if (indicator == nullptr) return Fail(env, error, call, 1405, "fetched column value is NULL");
      *indicator = -1;
      continue;
    }
    if (indicator != nullptr) *indicator = 0;
    if (target.dty == oci::SQLT_UIN) {
      const auto number = static_cast<std::uint64_t>(cell.integer);
      std::memcpy(target.value, &number,
                  std::min<std::size_t>(sizeof number, static_cast<std::size_t>(target.size)));
      continue;
    }
    std::string text = cell.text;
    if (env->charset == kUs7Ascii) {
      for (char& c : text) {
        if (static_cast<unsigned char>(c) > 127) c = '?';
      }
    }
    // A zero-terminated text keeps room for its zero.
    const bool terminated = target.dty == oci::SQLT_STR && target.size > 0;
    const auto room = static_cast<std::size_t>(std::max<sb4>(target.size, 0));
    const std::size_t kept = std::min(text.size(), terminated ? room - 1 : room);
    truncated = truncated || kept < text.size();
    std::memcpy(target.value, text.data(), kept);
    if (terminated) static_cast<char*>(target.value)[kept] = 0;
  }
  if (truncated) {
    return Report(env, error, call, oci::OCI_SUCCESS_WITH_INFO, 1406,
                  "fetched column value was truncated");
  }
  return Done(env, call, oci::OCI_SUCCESS);
}

// Keeps a bind (OCIBindByPos) or a define (OCIDefineByPos) of the statement
// at `position`, replacing one there, and hands out its handle: position 0 is
// ORA-01036, a type other than SQLT_CHR, SQLT_STR and SQLT_UIN ORA-03115.
template <typename H>
sword AddVariable(oci::OCIStmt* stmtp, oci::OCIError* errhp, H** handle, bool define, ub4 position,
                  void* valuep, sb4 value_sz, ub2 dty, void* indp, ub4 mode) {
  auto* statement = As<Statement>(stmtp, oci::OCI_HTYPE_STMT);
  Handle* error = As<ErrorHandle>(errhp, oci::OCI_HTYPE_ERROR);
  if (statement == nullptr || error == nullptr || handle == nullptr) {
    return oci::OCI_INVALID_HANDLE;
  }
  Env* env = statement->env;
  const std::string call =
      std::string(define ? "OCIDefineByPos " : "OCIBindByPos ") + statement->name + " " +
      error->name + " position=" + std::to_string(position) + " dty=" + std::to_string(dty) +
      " value_sz=" + std::to_string(value_sz) + " mode=" + std::to_string(mode);
  if (position == 0) return Fail(env, error, call, 1036, "illegal variable name/number");
  if (dty != oci::SQLT_CHR && dty != oci::SQLT_STR && dty != oci::SQLT_UIN) {
    return Fail(env, error, call, 3115, "unsupported network datatype or representation");
  }
  auto variable = std::make_unique<Variable>();
  variable->type = define ? kHtypeDefine : kHtypeBind;
  variable->env = env;
  variable->name = statement->name + "." + std::to_string(position);
  variable->value = valuep;
  variable->size = value_sz;
  variable->dty = dty;
  variable->indicator = indp;
  *handle = reinterpret_cast<H*>(static_cast<Handle*>(variable.get()));
  const std::string name = variable->name;
  (define ? statement->defines : statement->binds)[position] = std::move(variable);
  return Done(env, call, oci::OCI_SUCCESS, name);
}
#endif

}  // namespace

extern "C" {

sword OCIStmtExecute(oci::OCISvcCtx* svchp, oci::OCIStmt* stmtp, oci::OCIError* errhp, ub4 iters,
                     ub4 rowoff, const oci::OCISnapshot* /*snap_in*/,
                     oci::OCISnapshot* /*snap_out*/, ub4 mode) {
  auto* service = As<Service>(svchp, oci::OCI_HTYPE_SVCCTX);
  auto* statement = As<Statement>(stmtp, oci::OCI_HTYPE_STMT);
  Handle* error = As<ErrorHandle>(errhp, oci::OCI_HTYPE_ERROR);
  if (service == nullptr || statement == nullptr || error == nullptr)
    return oci::OCI_INVALID_HANDLE;
  Env* env = service->env;
  const std::string call = "OCIStmtExecute " + service->name + " " + statement->name + " " +
                           error->name + " iters=" + std::to_string(iters) +
                           " rowoff=" + std::to_string(rowoff) + " mode=" + std::to_string(mode);
  statement->rows = 0;
  Server* server = service->server;
  UserSession* session = service->session;
  if (server == nullptr || server->db == nullptr || session == nullptr || !session->begun ||
      server->lost) {
    return Fail(env, error, call, 3114, "not connected to ORACLE");
  }
  if (MissedBreak(env, error, call, server) != oci::OCI_SUCCESS) return oci::OCI_ERROR;
  const RunningCall running(*server, *service, *statement);
  if (iters == 0 && statement->kind != oci::OCI_STMT_SELECT) {
    return Fail(env, error, call, 24333, "zero iteration count");
  }
  const std::string_view text = Trim(statement->text);
  const bool trigger = DefinesTrigger(text);
  const bool plsql = statement->kind == kStmtBegin || statement->kind == kStmtDeclare || trigger;
  if (!plsql && text.ends_with(";")) {
    const sb4 code = env->config.semicolon_code;
    return Fail(env, error, call, code,
                code == 933 ? "SQL command not properly ended" : "invalid character");
  }
  if (std::string schema; SchemaSwitch(text, schema)) {
    if (schema != env->config.schema && schema != Upper(session->user)) {
      return Fail(env, error, call, 1435, "user does not exist");
    }
    session->current_schema = schema;
    return Done(env, call, oci::OCI_SUCCESS);
  }
  // The violations of deferred foreign keys, reported as the constraint's
  // own error; the transaction stays open.
  if (SetsConstraintsImmediate(text)) {
    if (DeferredViolations(server) > 0) return Fail(env, error, call, 2291, kParentKeyNotFound);
    return Done(env, call, oci::OCI_SUCCESS);
  }
  if (statement->kind == kStmtUnknown) return Fail(env, error, call, 900, "invalid SQL statement");
  if (const sb4 code = env->config.execute_fails; code != 0 && ChangesRows(statement->kind)) {
    return Fail(env, error, call, code, ControlledErrorText(code));
  }
  sb4 invalid = 0;
  const std::vector<Placeholder> placeholders = Placeholders(text, invalid);
  if (invalid != 0) return Fail(env, error, call, invalid, "invalid character");
  if (statement->kind == kStmtBegin || statement->kind == kStmtDeclare) {
    // Binds in PL/SQL are not imitated: a bind variable there stays unbound.
    if (!placeholders.empty()) return Fail(env, error, call, 1008, "not all variables bound");
    return RunBlock(env, error, call, service, session, statement);
  }
  // Bound by position, each placeholder of a SQL statement is a position of
  // its own, from left to right, whatever its name (python-oracledb's thin
  // driver, which speaks to the server itself, binds so). A position without
  // a bind is ORA-01008, a bind beyond the placeholders ORA-01036.
  for (std::size_t position = 1; position <= placeholders.size(); ++position) {
    if (!statement->binds.contains(static_cast<ub4>(position))) {
      return Fail(env, error, call, 1008, "not all variables bound");
    }
  }
  if (!statement->binds.empty() && statement->binds.rbegin()->first > placeholders.size()) {
    return Fail(env, error, call, 1036, "illegal variable name/number");
  }

  // SQLite numbers the placeholders "?n" and names a trigger's rows NEW and
  // OLD, without the colon.
  std::string sql(text);
  for (std::size_t n = placeholders.size(); n > 0; --n) {
    sql.replace(placeholders[n - 1].at, placeholders[n - 1].length, "?" + std::to_string(n));
  }
  if (trigger) {
    for (std::size_t at = sql.find(':'); at != std::string::npos; at = sql.find(':', at)) {
      if (TriggerRowReference(sql, at)) {
        sql.erase(at, 1);
      } else {
        ++at;
      }
    }
  }
  std::string unsupported;
  sql = ToSqlite(sql, unsupported);
  if (!unsupported.empty()) return Fail(env, error, call, 1821, "date format not recognized");
  sqlite3_stmt* prepared = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(server->db, sql.data(), static_cast<int>(sql.size()), &prepared, &tail) !=
      SQLITE_OK) {
    sqlite3_finalize(prepared);
    return FailOnServer(env, error, call, service, session->current_schema);
  }
  if (prepared == nullptr ||
      !Trim(std::string_view(tail, static_cast<std::size_t>(sql.data() + sql.size() - tail)))
           .empty()) {
    sqlite3_finalize(prepared);
    return Fail(env, error, call, 911, "invalid character");
  }
  // The client reads the bound variables when the statement executes (OCI
  // Programmer's Guide, "Binding and Defining in OCI": the bind is by
  // reference).
  if (!placeholders.empty()) {
    std::string bound = "bound " + statement->name;
    for (const auto& [position, variable] : statement->binds) {
      bound += " :" + std::to_string(position) + "=" +
               BindValue(prepared, static_cast<int>(position), *variable, env->charset);
    }
    Journal(env, bound);
  }
  if (ChangesRows(statement->kind) && !server->in_transaction) {
    if (!Run(server->db, "BEGIN IMMEDIATE")) {
      sqlite3_finalize(prepared);
      return FailOnServer(env, error, call, service, session->current_schema);
    }
    server->in_transaction = true;
  }
  const std::string& held = env->config.execute_sleep_table;
  const bool busy = ChangesRows(statement->kind) && env->config.execute_sleep_ms > 0 &&
                    (held.empty() || TargetTable(text) == held);
  if (busy) Run(server->db, "SAVEPOINT standin_statement");
  // A query is read whole when it executes, as the server's statement-level
  // read consistency shows it (Oracle Database Concepts, "Data Concurrency
  // and Consistency": the data a query returns is committed and consistent
  // for one point in time); OCIStmtFetch2 hands its rows over. A
  // row-changing statement runs to its end.
  const bool query = statement->kind == oci::OCI_STMT_SELECT;
  statement->executed_query = false;
  statement->result.clear();
  statement->next_row = 0;
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(prepared)) == SQLITE_ROW) {
    if (!query) continue;
    std::vector<Cell>& row = statement->result.emplace_back();
    for (int column = 0; column < sqlite3_column_count(prepared); ++column) {
      Cell& cell = row.emplace_back();
      cell.type = sqlite3_column_type(prepared, column);
      cell.integer = sqlite3_column_int64(prepared, column);
      const auto* value = sqlite3_column_text(prepared, column);
      if (value != nullptr) cell.text = reinterpret_cast<const char*>(value);
    }
  }
  sqlite3_finalize(prepared);
  if (rc != SQLITE_DONE) return FailOnServer(env, error, call, service, session->current_schema);
  statement->executed_query = query;
  if (ChangesRows(statement->kind)) statement->rows = static_cast<ub4>(sqlite3_changes(server->db));
  if (busy) {
    Journal(env, "busy " + statement->name);
    const sword waited = Busy(env, error, call, service, env->config.execute_sleep_ms);
    if (waited != oci::OCI_SUCCESS) {
      // The server undoes the statement; the transaction stays open (unless
      // the connection is gone, and with it the transaction).
      if (!server->lost)
        Run(server->db, "ROLLBACK TO standin_statement; RELEASE standin_statement");
      statement->rows = 0;
      return waited;
    }
    Run(server->db, "RELEASE standin_statement");
  }
  return Done(env, call, oci::OCI_SUCCESS, "rows=" + std::to_string(statement->rows));
}

#if !defined(KOLVADEX_OCI_STANDIN_WITHOUT_BINDS)
// Binds a program variable to the placeholder at `position` (OCI reference,
// OCIBindByPos): text of its length (SQLT_CHR), a zero-terminated text
// (SQLT_STR) or an unsigned integer (SQLT_UIN); another type is not imitated
// (ORA-03115). Binding a position again replaces its bind; the bind handle is
// freed with the statement handle. Arrays and PL/SQL tables are not imitated.
// Built with KOLVADEX_OCI_STANDIN_WITHOUT_BINDS, the stand-in lacks these three
// calls, as a library that is not the full client would.
sword OCIBindByPos(oci::OCIStmt* stmtp, oci::OCIBind** bindpp, oci::OCIError* errhp, ub4 position,
                   void* valuep, sb4 value_sz, ub2 dty, void* indp, ub2* /*alenp*/, ub2* /*rcodep*/,
                   ub4 /*maxarr_len*/, ub4* /*curelep*/, ub4 mode) {
  return AddVariable(stmtp, errhp, bindpp, false, position, valuep, value_sz, dty, indp, mode);
}

// Defines a program variable for the column at `position` of a query (OCI
// reference, OCIDefineByPos), of the types OCIBindByPos takes; the define
// handle is freed with the statement handle.
sword OCIDefineByPos(oci::OCIStmt* stmtp, oci::OCIDefine** defnpp, oci::OCIError* errhp,
                     ub4 position, void* valuep, sb4 value_sz, ub2 dty, void* indp, ub2* /*rlenp*/,
                     ub2* /*rcodep*/, ub4 mode) {
  return AddVariable(stmtp, errhp, defnpp, true, position, valuep, value_sz, dty, indp, mode);
}

// Fetches the next row of the executed query into its defines, one row per
// call (OCI reference, OCIStmtFetch2): OCI_NO_DATA after the last row, with
// ORA-01403 in the error handle as after a PL/SQL block (none with
// no_data_record=none); ORA-24338 for a statement that is no executed query.
sword OCIStmtFetch2(oci::OCIStmt* stmtp, oci::OCIError* errhp, ub4 nrows, ub2 orientation,
                    sb4 scroll_offset, ub4 mode) {
  auto* statement = As<Statement>(stmtp, oci::OCI_HTYPE_STMT);
  Handle* error = As<ErrorHandle>(errhp, oci::OCI_HTYPE_ERROR);
  if (statement == nullptr || error == nullptr) return oci::OCI_INVALID_HANDLE;
  Env* env = statement->env;
  const std::string call =
      "OCIStmtFetch2 " + statement->name + " " + error->name + " nrows=" + std::to_string(nrows) +
      " orientation=" + std::to_string(orientation) + " offset=" + std::to_string(scroll_offset) +
      " mode=" + std::to_string(mode);
  if (!statement->executed_query) {
    return Fail(env, error, call, 24338, "statement handle not executed");
  }
  if (statement->next_row >= statement->result.size()) {
    if (!env->config.no_data_record) return Done(env, call, oci::OCI_NO_DATA);
    return Report(env, error, call, oci::OCI_NO_DATA, 1403, "no data found");
  }
  return CopyRow(env, error, call, *statement, statement->result[statement->next_row++]);
}
#endif

sword OCIBreak(void* hndlp, oci::OCIError* errhp) {
  Server* server = ServerOf(hndlp);
  Handle* error = As<ErrorHandle>(errhp, oci::OCI_HTYPE_ERROR);
  if (server == nullptr || error == nullptr) return oci::OCI_INVALID_HANDLE;
  // Only a running call can be broken; with break=ignored the break comes
  // too late or too early for the call.
  const bool running = server->call_running.load();
  const bool ignored = server->env->config.breaks_ignored;
  if (running && !ignored) {
    server->break_received.store(true);
  } else if (server->env->config.missed_break_fails_next) {
    server->break_pending.store(true);
  }
  return Done(server->env, "OCIBreak " + Name(hndlp) + " " + error->name, oci::OCI_SUCCESS,
              !running  ? "idle"
              : ignored ? "ignored"
                        : "");
}

// For non-blocking mode only; in blocking mode there is nothing to reset.
sword OCIReset(void* hndlp, oci::OCIError* errhp) {
  Server* server = ServerOf(hndlp);
  Handle* error = As<ErrorHandle>(errhp, oci::OCI_HTYPE_ERROR);
  if (server == nullptr || error == nullptr) return oci::OCI_INVALID_HANDLE;
  return Done(server->env, "OCIReset " + Name(hndlp) + " " + error->name, oci::OCI_SUCCESS);
}

void OCIClientVersion(sword* major_version, sword* minor_version, sword* update_num,
                      sword* patch_num, sword* port_update_num) {
  // No environment exists to read the configuration from: read it here.
  Config config;
  ReadConfig(config);
  *major_version = config.client_major;
  *minor_version = config.client_minor;
  *update_num = 0;
  *patch_num = 0;
  *port_update_num = 0;
}

sword OCINlsEnvironmentVariableGet(void* val, std::size_t /*size*/, ub2 item, ub2 /*charset*/,
                                   std::size_t* rsize) {
  Config config;
  ReadConfig(config);
  if (val == nullptr || item != oci::OCI_NLS_CHARSET_ID) {
    Journal(config, "OCINlsEnvironmentVariableGet item=" + std::to_string(item) + " -> OCI_ERROR");
    return oci::OCI_ERROR;
  }
  const ub2 id = NamedCharset();
  *static_cast<ub2*>(val) = id;
  if (rsize != nullptr) *rsize = sizeof(ub2);
  Journal(config,
          "OCINlsEnvironmentVariableGet CHARSET_ID -> OCI_SUCCESS " + std::string(CharsetName(id)));
  return oci::OCI_SUCCESS;
}

sword OCINlsNameMap(void* envhp, oci::OraText* buf, std::size_t buflen, const oci::OraText* srcbuf,
                    ub4 flag) {
  Env* env = As<Env>(envhp, oci::OCI_HTYPE_ENV);
  if (env == nullptr) return oci::OCI_INVALID_HANDLE;
  const std::string source = srcbuf == nullptr ? "" : reinterpret_cast<const char*>(srcbuf);
  const std::string call =
      "OCINlsNameMap " + env->name + " " + Quoted(source) + " flag=" + std::to_string(flag);
  if (buf == nullptr || flag != oci::OCI_NLS_CS_IANA_TO_ORA) return Done(env, call, oci::OCI_ERROR);
  for (const auto& [iana, oracle] : kIanaNames) {
    if (Upper(source) == iana && oracle.size() < buflen) {
      std::memcpy(buf, oracle.data(), oracle.size());
      buf[oracle.size()] = 0;
      return Done(env, call, oci::OCI_SUCCESS, std::string(oracle));
    }
  }
  return Done(env, call, oci::OCI_ERROR);
}

sword OCITransCommit(oci::OCISvcCtx* svchp, oci::OCIError* errhp, ub4 flags) {
  auto* service = As<Service>(svchp, oci::OCI_HTYPE_SVCCTX);
  Handle* error = As<ErrorHandle>(errhp, oci::OCI_HTYPE_ERROR);
  if (service == nullptr || error == nullptr) return oci::OCI_INVALID_HANDLE;
  Env* env = service->env;
  const std::string call =
      "OCITransCommit " + service->name + " " + error->name + " flags=" + std::to_string(flags);
  Server* server = service->server;
  if (server == nullptr || server->db == nullptr || server->lost)
    return Fail(env, error, call, 3114, "not connected to ORACLE");
  if (MissedBreak(env, error, call, server) != oci::OCI_SUCCESS) return oci::OCI_ERROR;
  // A deferred constraint that is violated rolls the transaction back.
  if (server->in_transaction && DeferredViolations(server) > 0) {
    Run(server->db, "ROLLBACK");
    server->in_transaction = false;
    return Report(
        env, error, call, oci::OCI_ERROR,
        {MakeRecord(2091, "transaction rolled back"), MakeRecord(2291, kParentKeyNotFound)});
  }
  if (env->config.commit_dropped) {
    // The connection breaks before the commit reaches the server, which
    // rolls the transaction back.
    if (server->in_transaction) Run(server->db, "ROLLBACK");
    server->in_transaction = false;
    server->lost = !env->config.commit_connection_kept;
    return Fail(env, error, call, env->config.commit_lost_code,
                ControlledErrorText(env->config.commit_lost_code));
  }
  // From here on the server commits, whatever the client hears of it.
  if (server->in_transaction) {
    if (!Run(server->db, "COMMIT")) {
      return FailFromSqlite(env, error, call, server->db,
                            Upper(service->session ? service->session->user : ""));
    }
    server->in_transaction = false;
  }
  if (const sb4 lost = env->config.commit_lost_code; lost != 0) {
    // The answer never arrives, or is an error all the same.
    server->lost = !env->config.commit_connection_kept;
    return Fail(env, error, call, lost, ControlledErrorText(lost));
  }
  if (env->config.commit_sleep_ms > 0) {
    const sword waited = Busy(env, error, call, service, env->config.commit_sleep_ms);
    if (waited != oci::OCI_SUCCESS) return waited;
  }
  return Done(env, call, oci::OCI_SUCCESS);
}

sword OCITransRollback(oci::OCISvcCtx* svchp, oci::OCIError* errhp, ub4 flags) {
  auto* service = As<Service>(svchp, oci::OCI_HTYPE_SVCCTX);
  Handle* error = As<ErrorHandle>(errhp, oci::OCI_HTYPE_ERROR);
  if (service == nullptr || error == nullptr) return oci::OCI_INVALID_HANDLE;
  Env* env = service->env;
  const std::string call =
      "OCITransRollback " + service->name + " " + error->name + " flags=" + std::to_string(flags);
  Server* server = service->server;
  if (server == nullptr || server->db == nullptr || server->lost)
    return Fail(env, error, call, 3114, "not connected to ORACLE");
  if (MissedBreak(env, error, call, server) != oci::OCI_SUCCESS) return oci::OCI_ERROR;
  if (const sb4 code = env->config.rollback_fails; code != 0) {
    return Fail(env, error, call, code, "error occurred at recursive SQL level 1");
  }
  if (server->in_transaction) {
    Run(server->db, "ROLLBACK");
    server->in_transaction = false;
  }
  return Done(env, call, oci::OCI_SUCCESS);
}

}  // extern "C"

// The exports have exactly the signatures the session's binding declares.
static_assert(std::is_same_v<decltype(&OCIEnvCreate), oci::OCIEnvCreateFn>);
static_assert(std::is_same_v<decltype(&OCIEnvNlsCreate), oci::OCIEnvNlsCreateFn>);
static_assert(std::is_same_v<decltype(&OCINlsCharSetNameToId), oci::OCINlsCharSetNameToIdFn>);
static_assert(std::is_same_v<decltype(&OCIHandleAlloc), oci::OCIHandleAllocFn>);
static_assert(std::is_same_v<decltype(&OCIHandleFree), oci::OCIHandleFreeFn>);
static_assert(std::is_same_v<decltype(&OCIAttrSet), oci::OCIAttrSetFn>);
static_assert(std::is_same_v<decltype(&OCIAttrGet), oci::OCIAttrGetFn>);
static_assert(std::is_same_v<decltype(&OCIServerAttach), oci::OCIServerAttachFn>);
static_assert(std::is_same_v<decltype(&OCIServerDetach), oci::OCIServerDetachFn>);
static_assert(std::is_same_v<decltype(&OCISessionBegin), oci::OCISessionBeginFn>);
static_assert(std::is_same_v<decltype(&OCISessionEnd), oci::OCISessionEndFn>);
static_assert(std::is_same_v<decltype(&OCIStmtPrepare2), oci::OCIStmtPrepare2Fn>);
static_assert(std::is_same_v<decltype(&OCIStmtExecute), oci::OCIStmtExecuteFn>);
static_assert(std::is_same_v<decltype(&OCIStmtRelease), oci::OCIStmtReleaseFn>);
#if !defined(KOLVADEX_OCI_STANDIN_WITHOUT_BINDS)
static_assert(std::is_same_v<decltype(&OCIBindByPos), oci::OCIBindByPosFn>);
static_assert(std::is_same_v<decltype(&OCIDefineByPos), oci::OCIDefineByPosFn>);
static_assert(std::is_same_v<decltype(&OCIStmtFetch2), oci::OCIStmtFetch2Fn>);
#endif
static_assert(std::is_same_v<decltype(&OCITransCommit), oci::OCITransCommitFn>);
static_assert(std::is_same_v<decltype(&OCITransRollback), oci::OCITransRollbackFn>);
static_assert(std::is_same_v<decltype(&OCIErrorGet), oci::OCIErrorGetFn>);
static_assert(std::is_same_v<decltype(&OCIBreak), oci::OCIBreakFn>);
static_assert(std::is_same_v<decltype(&OCIClientVersion), oci::OCIClientVersionFn>);
static_assert(
    std::is_same_v<decltype(&OCINlsEnvironmentVariableGet), oci::OCINlsEnvironmentVariableGetFn>);
static_assert(std::is_same_v<decltype(&OCINlsNameMap), oci::OCINlsNameMapFn>);
