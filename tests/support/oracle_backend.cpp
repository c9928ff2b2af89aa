#include "support/oracle_backend.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "db/session.h"
#include "db/status.h"
#include "support/sqlite_backend.h"

namespace kolvadex::testing {
namespace {

// The index of the first of `lines` that starts with `call` and holds
// `detail`, or -1.
int Find(const std::vector<std::string>& lines, const std::string& call,
         const std::string& detail = "") {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].starts_with(call + " ") && lines[i].find(detail) != std::string::npos) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

std::string Text(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

void ExpectHandlesReleased(const std::vector<std::string>& lines) {
  std::set<std::string> handed_out;
  std::set<std::string> given_back;
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) {
    std::istringstream words(line);
    std::string call;
    std::string first;
    words >> call >> first;
    const std::size_t arrow = line.find("-> OCI_SUCCESS ");
    if ((call == "OCIHandleAlloc" || call == "OCIStmtPrepare2" || call == "OCIEnvNlsCreate") &&
        arrow != std::string::npos) {
      handed_out.insert(line.substr(arrow + 15));
    }
    if ((call == "OCIHandleFree" || call == "OCIStmtRelease") &&
        line.find("-> OCI_SUCCESS") != std::string::npos) {
      given_back.insert(first);
    }
  }
  EXPECT_EQ(handed_out, given_back) << Text(lines);
  EXPECT_TRUE(lines.back().starts_with("OCIHandleFree env1 ENV -> OCI_SUCCESS left=none"))
      << Text(lines);
}

// The client reported `rows` changed rows (negative: not checked).
void ExpectRowCount(const std::vector<std::string>& lines, int rows) {
  if (rows < 0) return;
  const std::string reported = "ROW_COUNT -> OCI_SUCCESS " + std::to_string(rows);
  const int at = Find(lines, "OCIAttrGet", reported);
  ASSERT_GE(at, 0) << Text(lines);
  EXPECT_TRUE(lines[static_cast<std::size_t>(at)].ends_with(reported)) << Text(lines);
}

// Each of `calls` shows in `text`, in this order.
void ExpectInOrder(const std::string& text, const std::vector<std::string>& calls) {
  std::size_t at = 0;
  for (const std::string& call : calls) {
    at = text.find(call, at);
    ASSERT_NE(at, std::string::npos) << call << "\n" << text;
  }
}

class BusyServer : public RowHolder {
 public:
  explicit BusyServer(const OracleBackend& backend) : backend_(backend) {}
  bool WaitUntilBlocked(int /*pid*/, int /*signal*/) override {
    for (int i = 0; i < 400; ++i) {
      if (backend_.LastRunText().find("busy stmt") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }
  // The job's change reaches the file, and its statements no longer keep
  // the server busy.
  void Commit() override {
    ExecSql(backend_.server(), "UPDATE TERM SET STATE = 'held' WHERE ID = 1");
    backend_.Configure({});
  }

 private:
  const OracleBackend& backend_;
};

// The SQL commands of a script as SQL*Plus sends them: a line that ends in ";"
// ends a command, which goes to the server without the ";"; "--" lines
// between commands are comments that SQL*Plus keeps to itself (SQL*Plus
// User's Guide and Reference, "Entering and Executing Commands").
std::vector<std::string> SqlPlusCommands(const std::string& script) {
  std::vector<std::string> commands;
  std::string command;
  std::istringstream lines(script);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t last = line.find_last_not_of(" \t\r");
    if (last == std::string::npos || (command.empty() && line.starts_with("--"))) continue;
    line.erase(last + 1);
    const bool ends = line.back() == ';';
    if (ends) line.pop_back();
    command += (command.empty() ? "" : "\n") + line;
    if (ends) commands.push_back(std::exchange(command, {}));
  }
  return commands;
}

// Environment variables set for the life of the object, then as before.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(std::vector<std::pair<std::string, std::string>> values) {
    for (auto& [name, value] : values) {
      const char* before = std::getenv(name.c_str());
      previous_.emplace_back(name,
                             before != nullptr ? std::optional<std::string>(before) : std::nullopt);
      setenv(name.c_str(), value.c_str(), 1);
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  ~ScopedEnvironment() {
    for (const auto& [name, value] : previous_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> previous_;
};

}  // namespace

void OracleBackend::Open(const TempDir& dir, const std::string& /*test*/) {
  dir_ = &dir;
  server_ = dir.File("server.db");
  Configure({});
}

Credentials OracleBackend::Login() const {
  return {kOracleService, kOracleUser, kOraclePassword, "ORACLE"};
}

void OracleBackend::Exec(const std::string& sql) { ExecSql(server_, sql); }

std::string OracleBackend::Query(const std::string& sql) { return QueryValue(server_, sql); }

std::string OracleBackend::Rows() { return SqliteRows(server_); }

bool OracleBackend::HasTable(const std::string& name) { return SqliteHasTable(server_, name); }

// journal/oracle.sql runs as a site runs it through SQL*Plus: its commands
// go through an Oracle client, the tool's own session on the stand-in (found
// below an ORACLE_HOME of the test's folder), whose DDL commits by itself.
void OracleBackend::CreateJournal() {
  DropJournal();
  const std::string home = dir_->File("oracle_home");
  std::filesystem::create_directories(home + "/lib");
  if (!std::filesystem::exists(home + "/lib/libclntsh.so")) {
    std::filesystem::create_symlink(std::string(KOLVADEX_OCI_STANDIN_DIR) + "/libclntsh.so",
                                    home + "/lib/libclntsh.so");
  }
  const ScopedEnvironment environment(
      {{"ORACLE_HOME", home}, {"KOLVADEX_OCI_STANDIN", dir_->File("standin.conf")}});
  const std::unique_ptr<db::Session> session = db::OpenSession("ORACLE");
  db::Status status = session->Connect({kOracleUser, kOraclePassword, kOracleService});
  if (status.ok()) status = session->SwitchSchema("RARAZOVE");
  for (const std::string& command : SqlPlusCommands(JournalDefinition("oracle.sql"))) {
    if (status.ok()) status = session->Execute(command);
  }
  if (status.failed()) {
    throw std::runtime_error("journal/oracle.sql on the stand-in: " +
                             std::to_string(status.code()) + " " + status.message());
  }
}

void OracleBackend::DropJournal() { ExecSql(server_, "DROP TABLE IF EXISTS KOLVADEX_JOURNAL"); }

// In the stand-in's own SQL (SQLite). Without a primary key one run at a
// time still applies the change once: the committed row is found first.
std::vector<OddJournal> OracleBackend::OddJournals() const {
  const auto table = [](const std::string& key) {
    return "CREATE TABLE KOLVADEX_JOURNAL (RUN_KEY VARCHAR2(200) NOT NULL" + key +
           ", SECTION_NAME VARCHAR2(4000) NOT NULL, ROWS_PROCESSED NUMBER(20) NOT NULL, "
           "APPLIED_AT TIMESTAMP NOT NULL);";
  };
  return {
      {"no primary key", table(""), 58},
      {"trigger that ignores the insert", table(" PRIMARY KEY") + kSqliteJournalIgnoresInserts, 3},
      {"trigger that deletes the row after the update",
       table(" PRIMARY KEY") + kSqliteJournalDropsUpdatedRows, 4},
  };
}

std::vector<std::string> OracleBackend::Environment() const {
  return {std::string("LD_LIBRARY_PATH=") + KOLVADEX_OCI_STANDIN_DIR,
          "ORACLE_HOME=", "KOLVADEX_OCI_STANDIN=" + dir_->File("standin.conf")};
}

Failure OracleBackend::Refused(Refusal refusal) const {
  switch (refusal) {
    case Refusal::kNoSuchTable:
      return {-942, "ORA-00942: table or view does not exist"};
    case Refusal::kUniqueViolation:
      return {-1, "ORA-00001: unique constraint (RARAZOVE.TERM.NAME) violated"};
    case Refusal::kTwoStatements:
      return {-911, "ORA-00911: invalid character"};
  }
  return {};
}

// Oracle takes no statement terminator in a single statement.
std::optional<Failure> OracleBackend::TrailingSemicolon() const {
  return Failure{-911, "ORA-00911: invalid character"};
}

Failure OracleBackend::Cancelled(Cancel why) const {
  return why == Cancel::kTimeLimit ? Failure{-3156, "ORA-03156: OCI call timed out"}
                                   : Failure{-1013, ""};
}

std::unique_ptr<RowHolder> OracleBackend::HoldRow() {
  StandinConfig config;
  config.extra = "execute_sleep_ms=20000\nexecute_sleep_table=TERM\n";
  Configure(config);
  return std::make_unique<BusyServer>(*this);
}

void OracleBackend::BeforeRun() { run_start_ = Journal().size(); }

std::vector<std::string> OracleBackend::LastRun() const {
  std::vector<std::string> lines = Journal();
  lines.erase(lines.begin(),
              lines.begin() + static_cast<std::ptrdiff_t>(std::min(run_start_, lines.size())));
  return lines;
}

std::string OracleBackend::LastRunText() const { return Text(LastRun()); }

void OracleBackend::ExpectInLastRun(const std::vector<std::string>& parts) const {
  ExpectInOrder(LastRunText(), parts);
}

void OracleBackend::ExpectInJournal(const std::vector<std::string>& parts) const {
  ExpectInOrder(JournalText(), parts);
}

void OracleBackend::ExpectCommitted(int rows) const {
  const std::vector<std::string> lines = LastRun();
  ExpectRowCount(lines, rows);
  EXPECT_GE(Find(lines, "OCITransCommit", "-> OCI_SUCCESS"), 0) << Text(lines);
  EXPECT_EQ(Find(lines, "OCITransRollback"), -1) << Text(lines);
  // Nothing was left for the end of the session to commit.
  EXPECT_EQ(Find(lines, "OCISessionEnd", "committed"), -1) << Text(lines);
  ExpectHandlesReleased(lines);
}

void OracleBackend::ExpectRolledBack(int rows) const {
  const std::vector<std::string> lines = LastRun();
  ExpectRowCount(lines, rows);
  EXPECT_EQ(Find(lines, "OCITransCommit"), -1) << Text(lines);
  const int rollback = Find(lines, "OCITransRollback", "OCI_SUCCESS");
  EXPECT_GE(rollback, 0) << Text(lines);
  EXPECT_LT(rollback, Find(lines, "OCISessionEnd")) << Text(lines);
  EXPECT_EQ(Text(lines).find("committed"), std::string::npos) << Text(lines);
  ExpectHandlesReleased(lines);
}

void OracleBackend::ExpectNothingBegun() const {
  const std::vector<std::string> lines = LastRun();
  EXPECT_EQ(Find(lines, "OCITransCommit"), -1) << Text(lines);
  EXPECT_EQ(Find(lines, "OCITransRollback"), -1) << Text(lines);
  EXPECT_GE(Find(lines, "OCISessionEnd", "OCI_SUCCESS"), 0) << Text(lines);
  ExpectHandlesReleased(lines);
}

// A client from 18c on ends the call itself (OCI_ATTR_CALL_TIMEOUT, set for
// every call of the session); a signal makes the watchdog break the running
// call (OCIBreak), which ends with ORA-01013 on a connection that stays
// usable. Either way the transaction is rolled back, and nothing resets the
// connection (OCIReset is for non-blocking mode) or breaks an idle one.
void OracleBackend::ExpectCancelled(Cancel why) const {
  const std::string journal = Text(LastRun());
  if (why == Cancel::kTimeLimit) {
    ExpectInOrder(journal, {"OCIAttrSet svc", "CALL_TIMEOUT=1000 -> OCI_SUCCESS", "busy stmt",
                            "OCIStmtExecute", "ORA-03156", "OCITransRollback svc"});
    EXPECT_EQ(journal.find("OCIBreak"), std::string::npos) << journal;
  } else {
    ExpectInOrder(journal, {"busy stmt", "OCIBreak svc", "OCIStmtExecute", "ORA-01013",
                            "OCITransRollback svc", "-> OCI_SUCCESS", "OCISessionEnd"});
    EXPECT_EQ(journal.find("idle"), std::string::npos) << journal;
  }
  EXPECT_EQ(journal.find("OCIReset"), std::string::npos) << journal;
  EXPECT_EQ(journal.find("committed"), std::string::npos) << journal;
  EXPECT_EQ(journal.find("OCITransCommit"), std::string::npos) << journal;
}

void OracleBackend::ExpectPasswordKept() const {
  EXPECT_EQ(JournalText().find(kOraclePassword), std::string::npos) << JournalText();
}

void OracleBackend::Configure(const StandinConfig& config) const {
  dir_->Write("standin.conf", "service=" + config.service + "\nuser=" + config.user +
                                  "\npassword=" + config.password +
                                  "\nexternal_user=" + config.external_user +
                                  "\nschema=" + config.schema + "\ndatabase=" + server_ +
                                  "\njournal=" + JournalFile() + "\n" + config.extra);
}

std::string OracleBackend::JournalFile() const { return dir_->File("journal.txt"); }

std::vector<std::string> OracleBackend::Journal() const {
  std::ifstream in(JournalFile());
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string OracleBackend::JournalText() const { return Text(Journal()); }

int OracleBackend::Position(const std::string& call, const std::string& detail) const {
  return Find(Journal(), call, detail);
}

void OracleBackend::ExpectEveryHandleReleased() const { ExpectHandlesReleased(Journal()); }

void OracleBackend::ExpectPasswordNowhere(const ProcessResult& result) const {
  EXPECT_EQ(result.out.find(kOraclePassword), std::string::npos) << result.out;
  EXPECT_EQ(result.err.find(kOraclePassword), std::string::npos) << result.err;
  ExpectPasswordKept();
}

}  // namespace kolvadex::testing
