// One database system as the end-to-end tests see it (Backend), and the
// workbench on which a test runs the built kolvadex against it: a fresh
// working folder, the table TERM with three rows, a credential file that
// connects, the statement file, the run as a process and the rows read back.
// The conformance suite (tests/support/conformance.h) states what every
// backend does once; each backend answers in its own words through the
// members below. Statement texts and SQL given to the workbench name the
// table TERM; each backend puts its own table name there.
#ifndef KOLVADEX_TESTS_SUPPORT_BACKEND_H_
#define KOLVADEX_TESTS_SUPPORT_BACKEND_H_

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/sqlite_fixture.h"
#include "support/temp_dir.h"

namespace kolvadex::testing {

// A statement error as the tool reports it: "SQL-Fehler : <status>" and, with
// the trace switch, " Datenbankmeldung: <message>" ("": no such line).
struct Failure {
  int status = 0;
  std::string message;
};

// A journal table of a shape that keeps no row of a run, or a second one, or
// loses it after the row count: the SQL that makes it in place of the shipped
// definition, and the status every run with one key then ends with (3: the
// journal is refused before the statement; 4: the change is rolled back after
// it; 58: the shape still keeps one row, and only the first run applies the
// change).
struct OddJournal {
  const char* name;
  std::string sql;
  int status;
};

// Triggers in SQLite's words (SQLite, and the Oracle stand-in's SQLite file)
// on a journal table: one that ignores every INSERT, and one that deletes a
// run's row once it was updated.
extern const char* const kSqliteJournalIgnoresInserts;
extern const char* const kSqliteJournalDropsUpdatedRows;

// Statements of kCommonStatements that every backend refuses.
enum class Refusal { kNoSuchTable, kUniqueViolation, kTwoStatements };

// Why a statement that waits for a row lock was cancelled.
enum class Cancel { kTimeLimit, kSignal };

// Another job that has changed row 1 of TERM (STATE 'held') and holds it in
// its open transaction, so that a run that changes the row must wait.
class RowHolder {
 public:
  RowHolder() = default;
  RowHolder(const RowHolder&) = delete;
  RowHolder& operator=(const RowHolder&) = delete;
  virtual ~RowHolder() = default;
  // Waits until run `pid` waits for the row and catches `signal` with a
  // handler of its own; false when that does not happen within seconds.
  virtual bool WaitUntilBlocked(int pid, int signal) = 0;
  // Checks, at once after the run ended, that it left nothing behind on the
  // server (nothing to check by default).
  virtual void ExpectRunGone() {}
  // The job commits its change (a failed commit is a test failure).
  virtual void Commit() = 0;
};

class Backend {
 public:
  Backend() = default;
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;
  virtual ~Backend() = default;

  // Gets the database ready for the test `test` (a name unique among the
  // tests) whose working folder is `dir`; throws when it cannot.
  virtual void Open(const TempDir& dir, const std::string& test) = 0;
  // DB_SYSTEM in the credential file: SQLITE, ORACLE, POSTGRESQL.
  [[nodiscard]] virtual std::string DbSystem() const = 0;
  // Credentials that connect to the database.
  [[nodiscard]] virtual Credentials Login() const = 0;
  // What TERM stands for in statements.
  [[nodiscard]] virtual std::string Table() const { return "TERM"; }
  // Runs `sql` on the database as another client would; throws on failure.
  virtual void Exec(const std::string& sql) = 0;
  // The first column of the first row of `sql` ("" no row, "NULL" for NULL).
  [[nodiscard]] virtual std::string Query(const std::string& sql) = 0;
  // Every row of TERM as "ID/NAME/STATE", blank-separated in ID order.
  [[nodiscard]] virtual std::string Rows() = 0;
  // Whether table `name` exists where the tool would make it.
  [[nodiscard]] virtual bool HasTable(const std::string& name) = 0;
  // Makes the journal table KOLVADEX_JOURNAL with the definition shipped for
  // the backend (journal/<system>.sql), empty; DropJournal removes it.
  virtual void CreateJournal() = 0;
  virtual void DropJournal() = 0;
  // The journal shapes of this backend that the tool must not trust.
  [[nodiscard]] virtual std::vector<OddJournal> OddJournals() const = 0;
  // "NAME=value" entries a run needs in its environment.
  [[nodiscard]] virtual std::vector<std::string> Environment() const { return {}; }

  // How the backend refuses the statement `refusal` of kCommonStatements.
  [[nodiscard]] virtual Failure Refused(Refusal refusal) const = 0;
  // How it answers a single statement that ends in ";": nullopt when it runs.
  [[nodiscard]] virtual std::optional<Failure> TrailingSemicolon() const = 0;
  // The error of a statement cancelled while it waited for a row lock (its
  // message is the one a run with the trace switch shows after a time limit).
  [[nodiscard]] virtual Failure Cancelled(Cancel why) const = 0;
  // Another job that holds row 1 (see RowHolder).
  [[nodiscard]] virtual std::unique_ptr<RowHolder> HoldRow() = 0;

  // What the backend records of a run besides its console and its rows (the
  // Oracle stand-in's journal of client calls); nothing to check by default.
  // BeforeRun is called before every run; the others check the last run.
  virtual void BeforeRun() {}
  // The transaction was committed after the client reported `rows` changed
  // rows (negative: not checked).
  virtual void ExpectCommitted(int /*rows*/) const {}
  // The transaction was rolled back before the session ended; the client
  // reported `rows` changed rows (negative: not checked).
  virtual void ExpectRolledBack(int /*rows*/ = -1) const {}
  // Connected, but no transaction was begun, committed or rolled back.
  virtual void ExpectNothingBegun() const {}
  // The statement was cancelled on the server by the client's means.
  virtual void ExpectCancelled(Cancel /*why*/) const {}
  // The password reached nothing but the server (the run's output is checked
  // by the workbench).
  virtual void ExpectPasswordKept() const {}
};

// The statement file every backend is tested with (TERM as above).
extern const char* const kCommonStatements;

class Workbench {
 public:
  // Opens `backend` for the running test in a fresh folder: table TERM
  // (ID INTEGER PRIMARY KEY, NAME TEXT NOT NULL UNIQUE, STATE TEXT) holding
  // 1/alpha/open 2/beta/open 3/gamma/open, and QV.INI with its Login().
  explicit Workbench(std::unique_ptr<Backend> backend);

  [[nodiscard]] Backend& backend() const { return *backend_; }
  [[nodiscard]] const TempDir& dir() const { return dir_; }
  // `text` with every TERM replaced by the backend's table name.
  [[nodiscard]] std::string Sql(const std::string& text) const;
  // KOLVADEX.<DbSystem()>.INI
  [[nodiscard]] std::string StatementFileName() const;
  // Writes the statement file (Sql(text)).
  void WriteStatements(const std::string& text) const;
  // Writes a statement file with the one section S: SQL001=Sql(statement), then `keys`.
  void WriteSection(const std::string& statement, const std::string& keys = "") const;
  void WriteCredentials(const Credentials& credentials) const;
  // Runs kolvadex with `args` in the working folder, the backend's
  // environment and then `options.env` added.
  ProcessResult Run(std::vector<std::string> args, ProcessOptions options = {}) const;
  // STATE of row `id`.
  [[nodiscard]] std::string State(int id) const;
  // Runs `section` with `parameter` once without and once with the trace
  // switch: status 4, the error line (and the database's message when
  // traced), rolled back, no row changed.
  void ExpectRefused(const std::string& section, const Failure& failure,
                     const std::string& parameter = "x") const;
  // The password of Login() shows nowhere in `result`, nor anywhere else the
  // backend can see.
  void ExpectPasswordKept(const ProcessResult& result) const;

 private:
  TempDir dir_;
  std::unique_ptr<Backend> backend_;
};

// "\n SQL-Fehler : <status>\n"
std::string ErrorLine(int status);

// The definition of the journal table shipped for `file` (sqlite.sql, ...).
std::string JournalDefinition(const std::string& file);

// Options of a rehearsal: KOLVADEX_DRY_RUN=1.
ProcessOptions DryRun();

// `text` with every TERM replaced by `table`.
std::string ReplaceTerm(const std::string& text, const std::string& table);

}  // namespace kolvadex::testing

#endif  // KOLVADEX_TESTS_SUPPORT_BACKEND_H_
