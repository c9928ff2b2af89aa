// Faults on the SQLite backend: each run checks the exit status, the console
// lines and that the database holds no partial change.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "statement/substitution.h"
#include "support/backend.h"
#include "support/sqlite_backend.h"

namespace kolvadex::testing {
namespace {

class SqliteFaultTest : public ::testing::Test, protected Workbench {
 protected:
  SqliteFaultTest()
      : Workbench(std::make_unique<SqliteBackend>()),
        db_(static_cast<const SqliteBackend&>(backend()).database()) {
    ExecSql(db_,
            "CREATE TABLE T (ID INTEGER PRIMARY KEY, A INTEGER NOT NULL, TXT TEXT);"
            "INSERT INTO T (ID, A) VALUES (1, 0), (2, 0);");
    WriteCredentials({db_, "", "", "SQLITE"});
    WriteStatements("[INC]\nSQL001=UPDATE T SET A = A + 1 WHERE ID = $parm01\n");
  }
  using Workbench::Run;

  std::string A(int id) {
    return QueryValue(db_, "SELECT A FROM T WHERE ID = " + std::to_string(id));
  }

  const TempDir& dir_ = dir();
  const std::string db_;
};

TEST_F(SqliteFaultTest, CredentialFileThatIsADirectoryReadsAsEmpty) {
  std::filesystem::create_directory(dir_.File("CRED.DIR"));
  const ProcessResult result = Run({"INC", "CRED.DIR", "1"});
  EXPECT_EQ(result.exit_status, 0);
  // No database system: the Oracle backend is chosen, with an empty connect.
  EXPECT_NE(result.out.find("dbConnect_Status: "), std::string::npos);
  EXPECT_EQ(A(1), "0");
}

// What is not a regular file is not read: a FIFO without a writer would block
// the run for ever, /dev/zero would fill its memory. The runs are killed if
// they hang.
class SqliteFaultFileTest : public SqliteFaultTest {
 protected:
  // Makes `name` a FIFO, a link to /dev/zero, a folder, an empty file or a file
  // without a record.
  void Make(const std::string& kind, const std::string& name) {
    const std::string path = dir_.File(name);
    std::filesystem::remove(path);
    if (kind == "fifo") {
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    } else if (kind == "zero") {
      std::filesystem::create_symlink("/dev/zero", path);
    } else if (kind == "folder") {
      std::filesystem::create_directory(path);
    } else if (kind == "empty") {
      dir_.Write(name, "");
    } else {
      dir_.Write(name, "KOLVADEX;KOLVADEX;\n");
    }
  }

  ProcessResult RunBounded(std::vector<std::string> args) {
    ProcessOptions options;
    options.kill_after_ms = 30 * 1000;
    return Run(std::move(args), options);
  }
};

TEST_F(SqliteFaultFileTest, CredentialFileThatGivesNothingIsNamed) {
  struct Case {
    const char* kind;
    const char* problem;
  };
  for (const Case& c :
       {Case{"fifo", "ist keine regulaere Datei"}, Case{"zero", "ist keine regulaere Datei"},
        Case{"folder", "ist keine regulaere Datei"}, Case{"empty", "ist leer"},
        Case{"header", "enthaelt keinen Datensatz"}, Case{"missing", "gibt es nicht"}}) {
    SCOPED_TRACE(c.kind);
    const std::string name = std::string("CRED.") + c.kind;
    if (std::string(c.kind) != "missing") Make(c.kind, name);
    // The run goes on with empty values: the Oracle backend, an empty connect.
    const ProcessResult result = RunBounded({"INC", name, "1"});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_TRUE(result.out.starts_with("Zugangsdatei " + name + " " + c.problem +
                                       "; die Verbindungsdaten bleiben leer\n"))
        << result.out;
    EXPECT_NE(result.out.find("dbConnect_Status: "), std::string::npos);
  }
  EXPECT_EQ(A(1), "0");
}

TEST_F(SqliteFaultFileTest, StatementFileThatIsNoRegularFileIsRefused) {
  for (const char* kind : {"fifo", "zero", "folder"}) {
    SCOPED_TRACE(kind);
    Make(kind, "KOLVADEX.SQLITE.INI");
    const ProcessResult result = RunBounded({"INC", "QV.INI", "1"});
    EXPECT_EQ(result.exit_status, 3);
    EXPECT_EQ(result.out, "Anweisungsdatei KOLVADEX.SQLITE.INI ist keine regulaere Datei\n");
  }
  EXPECT_EQ(A(1), "0");
}

TEST_F(SqliteFaultFileTest, CredToolRefusesWhatIsNoRegularFile) {
  for (const char* kind : {"fifo", "zero"}) {
    SCOPED_TRACE(kind);
    Make(kind, "QV.INI");
    ProcessOptions options;
    options.kill_after_ms = 30 * 1000;
    const ProcessResult result =
        RunProcess({KOLVADEX_CRED_BINARY, "show", dir_.File("QV.INI")}, options);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_NE(result.err.find("die Datei " + dir_.File("QV.INI") + " ist keine regulaere Datei"),
              std::string::npos)
        << result.err;
  }
}

TEST_F(SqliteFaultTest, UnreadableFilesAsAnUnprivilegedUser) {
  dir_.OpenToEveryone();
  ProcessOptions as_nobody;
  as_nobody.unprivileged = true;
  ASSERT_EQ(Run({"INC", "QV.INI", "1"}, as_nobody).exit_status, 58);
  ASSERT_EQ(A(1), "1");

  // Credential file unreadable: every value empty, the connect fails.
  chmod(dir_.File("QV.INI").c_str(), 0);
  ProcessResult result = Run({"INC", "QV.INI", "1"}, as_nobody);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_NE(result.out.find("dbConnect_Status: "), std::string::npos);
  EXPECT_TRUE(result.out.starts_with(
      "Zugangsdatei QV.INI kann nicht gelesen werden; die Verbindungsdaten bleiben leer\n"))
      << result.out;
  chmod(dir_.File("QV.INI").c_str(), 0644);

  // Statement file unreadable: one line, status 3.
  chmod(dir_.File("KOLVADEX.SQLITE.INI").c_str(), 0);
  result = Run({"INC", "QV.INI", "1"}, as_nobody);
  EXPECT_EQ(result.exit_status, 3);
  EXPECT_EQ(result.out, "Anweisungsdatei KOLVADEX.SQLITE.INI kann nicht gelesen werden\n");
  chmod(dir_.File("KOLVADEX.SQLITE.INI").c_str(), 0644);

  // Read-only database: the statement fails, nothing changes.
  chmod(db_.c_str(), 0444);
  result = Run({"INC", "QV.INI", "1"}, as_nobody);
  EXPECT_EQ(result.exit_status, 4);
  EXPECT_EQ(result.out, "\n SQL-Fehler : -8\n");
  EXPECT_EQ(A(1), "1");
}

TEST_F(SqliteFaultTest, HugeInputsAreHandledWhole) {
  // A statement file of 50 MB: the wanted section comes last.
  {
    std::ofstream file(dir_.File("KOLVADEX.SQLITE.INI"), std::ios::binary);
    const std::string line = "SQL001=UPDATE T SET TXT = '" + std::string(1000, 'x') + "'\n";
    for (int section = 0; section < 50 * 1000; ++section) {
      file << "[S" << section << "]\n" << line;
    }
    file << "[INC]\nSQL001=UPDATE T SET A = A + 1\nSQL002=WHERE ID = $parm01\n";
  }
  // A credential file of 100,000 records, the answering ones last.
  {
    std::string text;
    for (int record = 0; record < 100000; ++record) text += "H;OTHER;x\n7;OTHER;0011223344556677\n";
    text += CredentialFileText({db_, "", "", "SQLITE"});
    dir_.Write("QV.INI", text);
  }
  ProcessResult result = Run({"INC", "QV.INI", "1"});
  EXPECT_EQ(result.exit_status, 58) << result.out;
  EXPECT_EQ(A(1), "1");

  // 99 parameters of 10 KB each, all of them in the statement.
  std::string pieces = "[BIG]\nSQL001=UPDATE T SET TXT = '";
  std::vector<std::string> args = {"BIG", "QV.INI"};
  for (int k = 1; k <= 99; ++k) {
    pieces += statement::Placeholder(k);
    args.push_back(std::string(10 * 1024, static_cast<char>('a' + k % 26)));
  }
  pieces += "' WHERE ID = 2\n";
  WriteStatements(pieces);
  result = Run(args);
  EXPECT_EQ(result.exit_status, 58) << result.out;
  EXPECT_EQ(QueryValue(db_, "SELECT length(TXT) FROM T WHERE ID = 2"),
            std::to_string(99 * 10 * 1024));
}

TEST_F(SqliteFaultTest, LockedDatabaseIsWaitedForThenFailsClearly) {
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(db_.c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE; UPDATE T SET A = 100 WHERE ID = 2;", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  const auto started = std::chrono::steady_clock::now();
  ProcessOptions options;
  options.allow_wrapper = false;
  const ProcessResult result = Run({"INC", "QV.INI", "1", "/D"}, options);
  const auto waited = std::chrono::steady_clock::now() - started;
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);

  EXPECT_EQ(result.exit_status, 4);
  EXPECT_NE(result.out.find("\n SQL-Fehler : -5\n Datenbankmeldung: database is locked\n"),
            std::string::npos)
      << result.out;
  EXPECT_GE(waited, std::chrono::seconds(4));
  EXPECT_EQ(A(1), "0");
}

TEST_F(SqliteFaultTest, ExclusivelyLockedDatabaseFailsTheConnect) {
  // An exclusive lock keeps even readers out: the connect's first read waits
  // for the busy timeout, then fails; nothing was done.
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(db_.c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE; UPDATE T SET A = 100 WHERE ID = 2;", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  ProcessOptions options;
  options.allow_wrapper = false;
  const ProcessResult result = Run({"INC", "QV.INI", "1"}, options);
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);

  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, "dbConnect_Status: -5\n");
  EXPECT_EQ(A(1), "0");
}

TEST_F(SqliteFaultTest, KilledInTheMiddleOfALongUpdateCommitsNothing) {
  ExecSql(db_,
          "WITH RECURSIVE c(x) AS (SELECT 3 UNION ALL SELECT x + 1 FROM c WHERE x < 1500000) "
          "INSERT INTO T (ID, A) SELECT x, 0 FROM c;");
  WriteStatements("[SLOW]\nSQL001=UPDATE T SET A = A + 1, TXT = hex(randomblob(64))\n");
  ProcessOptions options;
  options.kill_after_ms = 400;
  options.allow_wrapper = false;
  const ProcessResult result = Run({"SLOW", "QV.INI", "x"}, options);
  ASSERT_EQ(result.exit_status, 128 + SIGKILL) << "the update finished before the kill";
  EXPECT_EQ(QueryValue(db_, "SELECT count(*) FROM T WHERE A <> 0 OR TXT IS NOT NULL"), "0");
  EXPECT_EQ(QueryValue(db_, "PRAGMA integrity_check"), "ok");
}

TEST_F(SqliteFaultTest, ClosedOrFullStandardOutputDoesNotChangeTheOutcome) {
  // A pipe whose reader has gone ("kolvadex ... | true") must not end the run
  // by SIGPIPE: a scheduler would take the committed change for a failure.
  const std::vector<std::string> outputs = {kClosedOutput, kClosedPipeOutput, "/dev/full"};
  for (const std::string& output : outputs) {
    SCOPED_TRACE(output);
    ProcessOptions options;
    options.output_path = output;
    EXPECT_EQ(Run({"INC", "QV.INI", "1", "/D"}, options).exit_status, 58);
    EXPECT_EQ(Run({"INC", "QV.INI", "1 OR"}, options).exit_status, 4);
    EXPECT_EQ(Run({"NOSUCH", "QV.INI", "1", "/D"}, options).exit_status, 3);
    EXPECT_EQ(Run({"INC", "NOSUCH.INI", "1"}, options).exit_status, 0);
  }
  EXPECT_EQ(A(1), std::to_string(outputs.size()));
  EXPECT_EQ(QueryValue(db_, "PRAGMA integrity_check"), "ok");
}

TEST_F(SqliteFaultTest, CredToolOutputToAClosedPipeIsAWriteError) {
  for (const char* output : {kClosedPipeOutput, "/dev/full"}) {
    SCOPED_TRACE(output);
    ProcessOptions options;
    options.output_path = output;
    options.input = "value\n";
    const ProcessResult result = RunProcess({KOLVADEX_CRED_BINARY, "encrypt"}, options);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, "kolvadex-cred: die Ausgabe kann nicht geschrieben werden\n");
  }
}

// A write past the file-size limit of the process (ulimit -f) fails as a
// write error: the run rolls back and says so, instead of being killed by
// SIGXFSZ with nothing said.
TEST_F(SqliteFaultTest, FileSizeLimitIsAWriteError) {
  WriteStatements("[GROW]\nSQL001=UPDATE T SET TXT = hex(randomblob(1000000))\n");
  const auto limit_blocks = std::filesystem::file_size(db_) / 512 + 8;
  ProcessOptions options;
  options.working_dir = dir_.path();
  options.allow_wrapper = false;  // the limit is the tool's, not a wrapper's
  const ProcessResult result = RunProcess(
      {"/bin/sh", "-c", "ulimit -f " + std::to_string(limit_blocks) + " && exec \"$0\" \"$@\"",
       KOLVADEX_BINARY, "GROW", "QV.INI", "/D"},
      options);
  EXPECT_EQ(result.exit_status, 4) << result.out;
  EXPECT_NE(result.out.find("SQL-Fehler : -"), std::string::npos) << result.out;
  EXPECT_EQ(QueryValue(db_, "SELECT count(TXT) FROM T"), "0");
}

// A file over 256 MiB is refused from its size: under a memory limit that
// normal runs live with, the run says so instead of running out of memory
// while it reads the file.
TEST_F(SqliteFaultTest, FileTooLargeIsRefusedBeforeItIsRead) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
  const std::string statement_file = dir_.File("KOLVADEX.SQLITE.INI");
  std::filesystem::resize_file(statement_file, (std::uintmax_t{256} << 20U) + 1);
  ProcessOptions options;
  options.working_dir = dir_.path();
  options.allow_wrapper = false;  // the limit is the tool's, not a wrapper's
  const ProcessResult result =
      RunProcess({"/bin/sh", "-c", "ulimit -v 131072 && exec \"$0\" \"$@\"", KOLVADEX_BINARY, "INC",
                  "QV.INI", "1"},
                 options);
  EXPECT_EQ(result.exit_status, 3) << result.out;
  EXPECT_EQ(
      result.out,
      "Anweisungsdatei KOLVADEX.SQLITE.INI ist groesser als 256 MiB und wird nicht gelesen\n");
  EXPECT_EQ(A(1), "0");
}

}  // namespace
}  // namespace kolvadex::testing
