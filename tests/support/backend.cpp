#include "support/backend.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace kolvadex::testing {

const char* const kCommonStatements =
    "; statements of the batch jobs\n"
    "[CLOSE]\n"
    "SQL001=UPDATE TERM SET STATE = 'closed'\n"
    "SQL002=WHERE NAME = '$parm01'\n"
    "[BROKEN]\n"
    "SQL001=UPDATE NO_SUCH_TABLE SET X = 1\n"
    "[DUPLICATE]\n"
    "SQL001=UPDATE TERM SET STATE = 'renamed', NAME = 'beta' WHERE ID = 1\n"
    "[TWO]\n"
    "SQL001=UPDATE TERM SET STATE = 'first' WHERE ID = 1;\n"
    "SQL002=UPDATE TERM SET STATE = 'second' WHERE ID = 2\n"
    "[LEFTOVER]\n"
    "SQL001=UPDATE TERM SET STATE = '$parm02' WHERE NAME = '$parm01'\n"
    "[BROUGHT_IN]\n"
    "SQL001=UPDATE TERM SET STATE = '$parm01' WHERE NAME = '$parm02'\n"
    "[REPEATED]\n"
    "SQL001=UPDATE TERM SET STATE = '$parm01' WHERE NAME = '$parm01'\n"
    "[SET_STATE]\n"
    "SQL001=UPDATE TERM SET STATE = '$parm01' WHERE ID = 1\n"
    "[SEMICOLON]\n"
    "SQL001=UPDATE TERM SET STATE = 'done' WHERE ID = $parm01;\n"
    "[DELETE_NONE]\n"
    "SQL001=DELETE FROM TERM WHERE ID = -1\n"
    "[INSERT_NONE]\n"
    "SQL001=INSERT INTO TERM SELECT * FROM TERM WHERE 1 = 0\n"
    "[QUERY]\n"
    "SQL001=SELECT COUNT(*) FROM TERM\n"
    "[QUERY_NONE]\n"
    "SQL001=SELECT ID FROM TERM WHERE 1 = 0\n";

std::string ErrorLine(int status) { return "\n SQL-Fehler : " + std::to_string(status) + "\n"; }

const char* const kSqliteJournalIgnoresInserts =
    "CREATE TRIGGER KJ_BI BEFORE INSERT ON KOLVADEX_JOURNAL BEGIN SELECT RAISE(IGNORE); END";
const char* const kSqliteJournalDropsUpdatedRows =
    "CREATE TRIGGER KJ_AU AFTER UPDATE ON KOLVADEX_JOURNAL BEGIN DELETE FROM KOLVADEX_JOURNAL "
    "WHERE RUN_KEY = NEW.RUN_KEY; END";

std::string JournalDefinition(const std::string& file) {
  std::ifstream in(std::string(KOLVADEX_JOURNAL_SOURCE_DIR) + "/" + file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (text.str().empty()) throw std::runtime_error("no journal definition " + file);
  return text.str();
}

ProcessOptions DryRun() {
  ProcessOptions options;
  options.env = {"KOLVADEX_DRY_RUN=1"};
  return options;
}

std::string ReplaceTerm(const std::string& text, const std::string& table) {
  std::string result;
  std::size_t from = 0;
  for (std::size_t at = text.find("TERM"); at != std::string::npos; at = text.find("TERM", from)) {
    result.append(text, from, at - from).append(table);
    from = at + 4;
  }
  return result.append(text, from);
}

Workbench::Workbench(std::unique_ptr<Backend> backend) : backend_(std::move(backend)) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  backend_->Open(dir_, test != nullptr ? std::string(test->test_suite_name()) + "." + test->name()
                                       : std::string("test"));
  backend_->Exec(
      "CREATE TABLE TERM (ID INTEGER PRIMARY KEY, NAME TEXT NOT NULL UNIQUE, STATE TEXT);"
      "INSERT INTO TERM VALUES (1, 'alpha', 'open'), (2, 'beta', 'open'), (3, 'gamma', 'open')");
  WriteCredentials(backend_->Login());
}

std::string Workbench::Sql(const std::string& text) const {
  return ReplaceTerm(text, backend_->Table());
}

std::string Workbench::StatementFileName() const {
  return "KOLVADEX." + backend_->DbSystem() + ".INI";
}

void Workbench::WriteStatements(const std::string& text) const {
  dir_.Write(StatementFileName(), Sql(text));
}

void Workbench::WriteSection(const std::string& statement, const std::string& keys) const {
  WriteStatements("[S]\nSQL001=" + statement + "\n" + keys);
}

void Workbench::WriteCredentials(const Credentials& credentials) const {
  dir_.Write("QV.INI", CredentialFileText(credentials));
}

ProcessResult Workbench::Run(std::vector<std::string> args, ProcessOptions options) const {
  args.insert(args.begin(), KOLVADEX_BINARY);
  options.working_dir = dir_.path();
  std::vector<std::string> env = backend_->Environment();
  env.insert(env.end(), options.env.begin(), options.env.end());
  options.env = std::move(env);
  backend_->BeforeRun();
  return RunProcess(args, options);
}

std::string Workbench::State(int id) const {
  return backend_->Query("SELECT STATE FROM " + backend_->Table() +
                         " WHERE ID = " + std::to_string(id));
}

void Workbench::ExpectRefused(const std::string& section, const Failure& failure,
                              const std::string& parameter) const {
  SCOPED_TRACE(section);
  const std::string before = backend_->Rows();
  const ProcessResult quiet = Run({section, "QV.INI", parameter});
  EXPECT_EQ(quiet.exit_status, 4);
  EXPECT_EQ(quiet.out, ErrorLine(failure.status));
  backend_->ExpectRolledBack();
  const ProcessResult traced = Run({section, "QV.INI", parameter, "/D"});
  EXPECT_EQ(traced.exit_status, 4);
  EXPECT_TRUE(traced.out.ends_with(ErrorLine(failure.status) +
                                   " Datenbankmeldung: " + failure.message + "\n"))
      << traced.out;
  EXPECT_EQ(backend_->Rows(), before);
}

void Workbench::ExpectPasswordKept(const ProcessResult& result) const {
  const std::string password = backend_->Login().password;
  ASSERT_FALSE(password.empty());
  EXPECT_EQ(result.out.find(password), std::string::npos) << result.out;
  EXPECT_EQ(result.err.find(password), std::string::npos) << result.err;
  backend_->ExpectPasswordKept();
}

}  // namespace kolvadex::testing
