// End to end for kolvadex-cred: the built program runs as a process in a
// temporary folder; the files it makes are read back by kolvadex itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/version.h"
#include "credentials/cipher.h"
#include "credentials/credential_file.h"
#include "credentials/credential_writer.h"
#include "support/fault_shim.h"
#include "support/process.h"
#include "support/sqlite_fixture.h"
#include "support/temp_dir.h"

namespace kolvadex::testing {
namespace {

using credentials::EncryptValue;

// Builds one record as the tool and kolvadex read it: a header line, then "number;key;hex". Only
// the value goes through EncryptValue, so a test can give a record any number, key or header it
// needs. For example, Record("Q;P;", "3", "PASS", "x") gives "Q;P;\n3;PASS;<hex of x>\n". As the
// check and show tests show, the section is the part of the header after its second ";", here 'P'.
std::string Record(const std::string& header, const std::string& number, const std::string& key,
                   const std::string& plain) {
  // Lines end in LF only, and each record takes two lines. That is why show and check name records
  // as "Zeilen 1-2", "3-4" and so on, and name a value by the second line of its pair.
  return header + "\n" + number + ";" + key + ";" + EncryptValue(plain) + "\n";
}

// Whether the programs under test are the Windows build, which
// scripts/test-windows.sh drives through Wine with KOLVADEX_WINDOWS_BUILD set.
bool WindowsBuild() {
  // The variable counts only when it is set to a non-empty text; an empty value means the programs
  // under test are not the Windows build.
  const char* windows = std::getenv("KOLVADEX_WINDOWS_BUILD");
  return windows != nullptr && *windows != '\0';
}

// A file as `write` makes it on the platform of the programs under test:
// `text` with CR LF for LF in the Windows build.
std::string Written(const std::string& text) {
  // On any other build the text is the expected file as it is.
  if (!WindowsBuild()) return text;
  std::string converted;
  // Each LF becomes CR LF. A text that already held CR LF would come out with CR CR LF, so callers
  // pass LF-only text such as the output of FormatCredentialFile.
  for (const char c : text) converted += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return converted;
}

// The value kolvadex reads for `key` (NET8, LOGIN, PASS or DB_SYSTEM).
std::string Lookup(const std::string& text, const std::string& key) {
  // KeyNamed accepts only the four key names. An unknown name fails the calling test here and
  // gives an empty string, instead of indexing the parsed data with no key.
  const std::optional<credentials::CredentialKey> known = credentials::KeyNamed(key);
  EXPECT_TRUE(known.has_value()) << key;
  // Returning early keeps the unknown key from being used as an index below.
  if (!known) return {};
  // ReadConnectionData parses the whole text the way kolvadex does, so the first record that
  // answers a key gives its value. The view is copied into a std::string so the result does not
  // depend on the parsed data staying alive.
  return std::string(credentials::ReadConnectionData(text)[*known].value.view());
}

// Each test gets its own temporary folder with an SQLite database and a statement file. A
// credential file that kolvadex-cred writes there can then be proved by a real kolvadex run that
// changes a row.
class CredToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // db_ is a full path inside the folder. Tests use it as the NET8 value for DB_SYSTEM SQLITE.
    db_ = dir_.File("app.db");
    // One row (ID 1, 'alpha', 'open'). A run of section CLOSE with parameter alpha turns it to
    // 'closed', which State() reads back.
    ExecSql(db_,
            "CREATE TABLE TERM (ID INTEGER PRIMARY KEY, NAME TEXT NOT NULL, STATE TEXT);"
            "INSERT INTO TERM VALUES (1, 'alpha', 'open');");
    // The statement file's name holds the database system, so it fits credential files with
    // DB_SYSTEM SQLITE. $parm01 takes the first parameter after the credential file's name.
    dir_.Write("KOLVADEX.SQLITE.INI",
               "[CLOSE]\nSQL001=UPDATE TERM SET STATE = 'closed' WHERE NAME = '$parm01'\n");
  }

  // args is taken by value so the binary can be put in front without touching the caller's vector.
  ProcessResult Cred(std::vector<std::string> args, const std::string& input = "",
                     ProcessOptions options = {}) {
    // The binary is put in front so callers pass only the command line they test.
    args.insert(args.begin(), KOLVADEX_CRED_BINARY);
    // working_dir and input always replace whatever the caller's options held. Only the other
    // options, such as fault injection, limits or running unprivileged, come from the caller.
    // Relative names such as QV.INI resolve in the test's folder.
    options.working_dir = dir_.path();
    // The input reaches kolvadex-cred on standard input, where it reads every value from.
    options.input = input;
    return RunProcess(args, options);
  }

  // kolvadex runs in the same folder without any input, so it finds QV.INI and KOLVADEX.SQLITE.INI
  // by their relative names.
  ProcessResult Kolvadex(std::vector<std::string> args) {
    args.insert(args.begin(), KOLVADEX_BINARY);
    ProcessOptions options;
    // Only the working folder is set here; all other process options stay at their defaults.
    options.working_dir = dir_.path();
    return RunProcess(args, options);
  }

  std::string Read(const std::string& name) const {
    // Binary mode keeps every CR, so tests can compare line ends byte for byte.
    std::ifstream file(dir_.File(name), std::ios::binary);
    std::ostringstream content;
    // The whole file is streamed into the string at once.
    content << file.rdbuf();
    return content.str();
  }

  // The names in the folder, sorted: a left-over temporary file shows here.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    // Only the folder's top level is listed. A temporary file or lock file the tool leaves beside
    // QV.INI shows up here.
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      names.push_back(entry.path().filename().string());
    }
    // Sorting makes the list independent of directory order, so it can be compared with a fixed
    // vector.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Reads row 1 straight from the database, so a test checks the effect of a kolvadex run rather
  // than its output.
  std::string State() const { return QueryValue(db_, "SELECT STATE FROM TERM WHERE ID = 1"); }

  // Shared by the tests for FIFOs, devices and folders; defined after the tests it serves.
  void ExpectRefusedAsNoRegularFile(const std::string& name, const std::string& what);

  // dir_ is declared before db_, and SetUp fills db_ from it.
  TempDir dir_;
  // Set in SetUp and used as the NET8 value wherever kolvadex must really connect.
  std::string db_;
};

// Gives only the nine permission bits, so type, set-ID and sticky bits do not take part in
// comparisons. If stat fails, the test fails, and the zeroed struct gives 0.
unsigned Permissions(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0);
  // For example, a mode of 0100600 gives 0600 here.
  return info.st_mode & 0777U;
}

// Empty LOGIN and PASS lines still count as lines; exactly four lines are required.
TEST_F(CredToolTest, WrittenFileIsReadByKolvadex) {
  // As a script does it: one value a line, user and password empty for SQLite.
  const ProcessResult written = Cred({"write", "QV.INI"}, db_ + "\n\n\nSQLITE\n");
  EXPECT_EQ(written.exit_status, 0) << written.err;
  EXPECT_EQ(written.out, "");
  EXPECT_EQ(written.err, "");
  // Compared with the formatted text through Written, so the same expectation holds for LF builds
  // and for the CR LF Windows build.
  EXPECT_EQ(Read("QV.INI"), Written(credentials::FormatCredentialFile({db_, "", "", "SQLITE"})));
  // A new file is readable and writable by its owner only.
  EXPECT_EQ(Permissions(dir_.File("QV.INI")), 0600U);

  // /D turns on kolvadex's trace, which shows the decoded DbSys and DbName.
  const ProcessResult run = Kolvadex({"CLOSE", "QV.INI", "alpha", "/D"});
  // 58 is the status these tests expect from a kolvadex run that succeeded.
  EXPECT_EQ(run.exit_status, 58) << run.out;
  // Both lines must appear in a row, so the tool's file was decoded into the right keys.
  EXPECT_NE(run.out.find("  DbSys    = 'SQLITE'\n  DbName   = '" + db_ + "'\n"), std::string::npos)
      << run.out;
  // The row changed: the credentials led to the right database.
  EXPECT_EQ(State(), "closed");
  // check finds nothing wrong with a file that write has made.
  EXPECT_EQ(Cred({"check", "QV.INI"}).out, "QV.INI: in Ordnung\n");
}

// write ends its lines as the platform's text files do, CR LF on Windows
// (whose build this suite drives through Wine as well); set keeps the line
// ends a file has, whichever they are.
TEST_F(CredToolTest, WriteEndsLinesAsThePlatformDoesAndSetKeepsThem) {
  // First the written file, whose line ends depend on the build, then the same comparison as in
  // the test above.
  const ProcessResult written = Cred({"write", "QV.INI"}, db_ + "\n\n\nSQLITE\n");
  EXPECT_EQ(written.exit_status, 0) << written.err;
  EXPECT_EQ(Read("QV.INI"), Written(credentials::FormatCredentialFile({db_, "", "", "SQLITE"})));
  // The LF-only form, independent of the build.
  const std::string lf = credentials::FormatCredentialFile({db_, "", "", "SQLITE"});
  std::string crlf;
  // Built by hand rather than through Written, so the CR LF case is tested on every build.
  for (const char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // Three starting files: as written on this platform, LF only, and CR LF.
  for (const std::string& before : {Read("QV.INI"), lf, crlf}) {
    // Each round starts again from its own file, so a set never sees the result of the previous
    // round.
    dir_.Write("QV.INI", before);
    const ProcessResult set = Cred({"set", "QV.INI", "NET8"}, "svc\n");
    EXPECT_EQ(set.exit_status, 0) << set.err;
    const std::string after = Read("QV.INI");
    // A CR is in the file after set exactly when there was one before, so set keeps each file's
    // own line ends.
    EXPECT_EQ(after.find('\r') != std::string::npos, before.find('\r') != std::string::npos);
    EXPECT_EQ(Lookup(after, "NET8"), "svc");
  }
}

TEST_F(CredToolTest, WriteTakesEveryValueWholeAndTheLastLineWithoutLineFeed) {
  // A long value with parentheses and '=' must come back whole, not cut at any of these signs.
  const std::string service =
      "(DESCRIPTION=(ADDRESS=(HOST=db.example)(PORT=1521))(SERVICE_NAME=a.b))";
  // CR LF line ends, and no line end after the last value. The password holds ';', '=', quotes and
  // a trailing blank, which the hex form stores without conflict with the record's ';' separators.
  const ProcessResult written =
      Cred({"write", "QV.INI"}, service + "\r\nscott\r\np;w = \"x\" \r\nORACLE");
  EXPECT_EQ(written.exit_status, 0) << written.err;
  const std::string text = Read("QV.INI");
  EXPECT_EQ(Lookup(text, "NET8"), service);
  EXPECT_EQ(Lookup(text, "LOGIN"), "scott");
  // The trailing blank is kept: only the line end is taken off, never other white space.
  EXPECT_EQ(Lookup(text, "PASS"), "p;w = \"x\" ");
  EXPECT_EQ(Lookup(text, "DB_SYSTEM"), "ORACLE");
}

TEST_F(CredToolTest, WriteWarnsAboutValuesThatCheckWouldFlag) {
  // An empty password for ORACLE is written anyway. The warning goes to standard error and the
  // status stays 0.
  const ProcessResult written = Cred({"write", "QV.INI"}, "svc\nscott\n\nORACLE\n");
  EXPECT_EQ(written.exit_status, 0);
  EXPECT_EQ(written.err,
            "kolvadex-cred: Warnung: QV.INI:6: Wert fuer PASS ist entschluesselt leer\n");
}

TEST_F(CredToolTest, WriteKeepsAnExistingFileUnlessForced) {
  // Any content will do: the file is only checked for its presence and compared afterwards.
  dir_.Write("QV.INI", "old content\n");
  const std::string input = db_ + "\n\n\nSQLITE\n";
  // Without --force, an existing file ends the run with status 1 before anything is read or
  // written.
  const ProcessResult kept = Cred({"write", "QV.INI"}, input);
  EXPECT_EQ(kept.exit_status, 1);
  EXPECT_EQ(kept.err, "kolvadex-cred: die Datei QV.INI gibt es schon; --force ersetzt sie\n");
  EXPECT_EQ(Read("QV.INI"), "old content\n");

  // --force may stand before the file's name.
  const ProcessResult forced = Cred({"write", "--force", "QV.INI"}, input);
  EXPECT_EQ(forced.exit_status, 0) << forced.err;
  EXPECT_EQ(Read("QV.INI"), Written(credentials::FormatCredentialFile({db_, "", "", "SQLITE"})));
  // A replaced file gets mode 0600 like a new one; the old file's mode is not kept by write.
  EXPECT_EQ(Permissions(dir_.File("QV.INI")), 0600U);
  // The lock file stays beside the file, for the next change.
  EXPECT_EQ(Names(),
            (std::vector<std::string>{"KOLVADEX.SQLITE.INI", "QV.INI", "QV.INI.lock", "app.db"}));
}

// Every case must be refused before any file is made, not even a lock file.
TEST_F(CredToolTest, WriteRefusesBadInputAndWritesNothing) {
  struct Case {
    const char* name;
    std::string input;
    std::string message;
  };
  // The embedded NUL needs the explicit length of 10: a\n b\n c\0d\n d\n makes four lines, and the
  // third, PASS, holds the zero byte. A lone CR inside a line is refused, while CR before LF is a
  // line end.
  const Case cases[] = {
      {"no input", "",
       "die Eingabe endet vor dem Wert fuer NET8 (erwartet: je eine Zeile fuer NET8, "
       "LOGIN, PASS, DB_SYSTEM)"},
      {"three lines", "a\nb\nc\n",
       "die Eingabe endet vor dem Wert fuer DB_SYSTEM (erwartet: je eine "
       "Zeile fuer NET8, LOGIN, PASS, DB_SYSTEM)"},
      {"five lines", "a\nb\nc\nd\ne\n",
       "die Eingabe hat mehr als vier Zeilen (erwartet: je eine "
       "Zeile fuer NET8, LOGIN, PASS, DB_SYSTEM)"},
      {"an empty fifth line", "a\nb\nc\nd\n\n",
       "die Eingabe hat mehr als vier Zeilen (erwartet: je "
       "eine Zeile fuer NET8, LOGIN, PASS, DB_SYSTEM)"},
      {"a zero byte", std::string("a\nb\nc\0d\nd\n", 10),
       "der Wert fuer PASS enthaelt ein Null-Byte und kann nicht gespeichert werden"},
      {"a carriage return inside a value", "a\nb\rc\nc\nd\n",
       "der Wert fuer LOGIN enthaelt ein Zeilenende (CR oder LF) und kann nicht gespeichert "
       "werden"},
  };
  // Taken once: no case may add a name.
  const std::vector<std::string> before = Names();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult result = Cred({"write", "QV.INI"}, c.input);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "kolvadex-cred: " + c.message + "\n");
    // No QV.INI and no QV.INI.lock after any refusal.
    EXPECT_EQ(Names(), before);
  }
}

TEST_F(CredToolTest, WriteFailuresLeaveNothingBehind) {
  // The lock file beside the target is opened first, so a missing folder shows up as the lock
  // file's error.
  const ProcessResult no_folder = Cred({"write", "nosuch/QV.INI"}, "a\nb\nc\nd\n");
  EXPECT_EQ(no_folder.exit_status, 1);
  // Failure messages end with "(sie ist unveraendert)" even when the file does not exist.
  EXPECT_EQ(no_folder.err,
            "kolvadex-cred: die Datei nosuch/QV.INI kann nicht geschrieben werden: ihre Sperrdatei "
            "nosuch/QV.INI.lock kann nicht geoeffnet werden: No such file or directory (sie ist "
            "unveraendert)\n");

  // A folder under the target's name: even --force must not replace it.
  std::filesystem::create_directory(dir_.File("QV.INI"));
  // Taken after the folder is made, so Names() must stay exactly as it is, with no lock file and
  // no temporary file.
  const std::vector<std::string> before = Names();
  const ProcessResult onto_folder = Cred({"write", "--force", "QV.INI"}, "a\nb\nc\nd\n");
  EXPECT_EQ(onto_folder.exit_status, 1);
  EXPECT_NE(onto_folder.err.find("kann nicht geschrieben werden"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_directory(dir_.File("QV.INI")));
  // The failed run left nothing in the folder.
  EXPECT_EQ(Names(), before);
}

// A file as sites keep them: CR LF line ends, headers of their own, a
// comment-like record, a second PASS record that is never read, and a last
// line without line end.
std::string SiteFile(const std::string& service) {
  // Mixed CR LF and LF, headers of their own, a PASS record in section ALT after the one that is
  // read, and DB_SYSTEM without a final line end. Tests check that set keeps all of these byte for
  // byte.
  return "QUAVENTIS;PROD;Stand 2019\r\n"
         "1;NET8;" +
         EncryptValue(service) +
         "\r\n"
         "QUAVENTIS;PROD;\r\n"
         "2;LOGIN;" +
         EncryptValue("scott") +
         "\r\n"
         "QUAVENTIS;PROD;\r\n"
         "3;PASS;" +
         EncryptValue("tiger") +
         "\r\n"
         "QUAVENTIS;ALT;\n"
         "8;PASS;" +
         EncryptValue("old tiger") +
         "\n"
         "QUAVENTIS;PROD;\r\n"
         "4;DB_SYSTEM;" +
         EncryptValue("SQLITE");
}

TEST_F(CredToolTest, SetRotatesOneValueAndKeepsEveryOtherByte) {
  // The service names a database file that does not exist, so the first kolvadex run cannot
  // connect.
  const std::string before = SiteFile(dir_.File("moved.db"));
  // dir_.Write is used directly: the tool must cope with a file it did not make.
  dir_.Write("QV.INI", before);
  // The service points to a database that is not there: the connect fails.
  EXPECT_EQ(Kolvadex({"CLOSE", "QV.INI", "alpha"}).exit_status, 0);

  // Only NET8 changes, to the path of the real database.
  const ProcessResult set = Cred({"set", "QV.INI", "NET8"}, db_ + "\n");
  EXPECT_EQ(set.exit_status, 0) << set.err;
  EXPECT_EQ(set.out, "");
  // The site file holds a password, which SQLite does not use: a warning, as after every change.
  EXPECT_EQ(set.err,
            "kolvadex-cred: Warnung: QV.INI:6: Wert fuer PASS ist gesetzt, aber SQLite kennt keine "
            "Passwoerter; kolvadex verwendet ihn nicht\n");
  // The byte comparison below is over the whole file.
  const std::string after = Read("QV.INI");
  const std::string old_value = EncryptValue(dir_.File("moved.db"));
  const std::string new_value = EncryptValue(db_);
  // The NET8 record is the file's first, so the first occurrence of its hex is that value.
  const std::size_t at = before.find(old_value);
  EXPECT_EQ(after.substr(0, at), before.substr(0, at));
  EXPECT_EQ(after.substr(at, new_value.size()), new_value);
  // Prefix, new value and suffix together: every byte outside the value is as before, CR LF, LF
  // and the ALT record included, even though the value's length changed.
  EXPECT_EQ(after.substr(at + new_value.size()), before.substr(at + old_value.size()));

  // With the corrected service, kolvadex now connects and runs CLOSE.
  EXPECT_EQ(Kolvadex({"CLOSE", "QV.INI", "alpha"}).exit_status, 58);
  EXPECT_EQ(State(), "closed");

  // The quarterly password change: one line, the rest of the file as it was.
  const ProcessResult rotated = Cred({"set", "QV.INI", "PASS"}, "lion 2025");
  EXPECT_EQ(rotated.exit_status, 0) << rotated.err;
  const std::string rotated_text = Read("QV.INI");
  EXPECT_EQ(Lookup(rotated_text, "PASS"), "lion 2025");
  // The expected text is the previous file with only the PASS hex replaced.
  std::string expected = after;
  // find takes the first match, which is the PROD record; the PASS record in section ALT comes
  // later and stays as it is.
  expected.replace(expected.find(EncryptValue("tiger")), EncryptValue("tiger").size(),
                   EncryptValue("lion 2025"));
  EXPECT_EQ(rotated_text, expected);
  // The file was replaced without a temporary file left behind; only the lock file stays.
  EXPECT_EQ(Names(),
            (std::vector<std::string>{"KOLVADEX.SQLITE.INI", "QV.INI", "QV.INI.lock", "app.db"}));
}

// Owner, group and all mode bits of a file that set replaces must survive the replacement.
TEST_F(CredToolTest, ReplacedFilesKeepTheirOwnerAndSetKeepsThePermissions) {
  const std::string path = dir_.File("QV.INI");
  dir_.Write("QV.INI", credentials::FormatCredentialFile({db_, "", "old", "SQLITE"}));
  // A site's batch user owns the file; an administrator rotates the password.
  const bool can_give_away = chown(path.c_str(), 4321, 4322) == 0;
  // Every bit of the mode stays, set-group-ID and sticky included.
  ASSERT_EQ(chmod(path.c_str(), 03640), 0);

  // set replaces the whole file, yet the stat below must show the old owner and mode.
  ASSERT_EQ(Cred({"set", "QV.INI", "PASS"}, "new\n").exit_status, 0);
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // All twelve mode bits are compared, unlike Permissions(), which keeps only nine.
  EXPECT_EQ(info.st_mode & 07777U, 03640U);
  // Owner checks run only where chown succeeded, which needs privilege.
  if (can_give_away) {
    EXPECT_EQ(info.st_uid, 4321U);
    EXPECT_EQ(info.st_gid, 4322U);
  }

  // A file written anew is for its owner alone.
  ASSERT_EQ(Cred({"write", "--force", "QV.INI"}, db_ + "\n\n\nSQLITE\n").exit_status, 0);
  // stat again after write --force.
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // Only the nine permission bits are checked, so write's new mode is 0600 whatever the old file
  // had.
  EXPECT_EQ(info.st_mode & 0777U, 0600U);
  // The owner still stays when chown could give the file away.
  if (can_give_away) {
    EXPECT_EQ(info.st_uid, 4321U);
  }
}

// An access list lets one more user read the file; the group bits of the
// mode are then its mask. set keeps the list, the mask and every extended
// attribute, so that the user can still read the file and nobody else can.
TEST_F(CredToolTest, SetKeepsTheAccessListAndTheExtendedAttributes) {
  // Starts from a plain file that set can replace.
  const std::string path = dir_.File("QV.INI");
  dir_.Write("QV.INI", credentials::FormatCredentialFile({db_, "", "old", "SQLITE"}));
  // Group bits start at --- so the mask setfacl gives is visible alone.
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  // Access lists and extended attributes are POSIX's: the Linux build is
  // tested here also where the suite drives another build (Windows keeps its
  // access lists, tested by its platform tests).
  ProcessOptions tool;
  // Per the comment above, the tools and kolvadex-cred run here as the Linux build even where the
  // suite drives another one.
  tool.allow_wrapper = false;
  // Adds a read entry for user nobody; this also makes the kernel store system.posix_acl_access.
  const ProcessResult acl = RunProcess({"setfacl", "-m", "u:nobody:r", path}, tool);
  // Skipped where the filesystem or tools give no POSIX access lists.
  if (acl.exit_status != 0) GTEST_SKIP() << "no POSIX access lists here: " << acl.err;
  const std::string note = "rotated quarterly";
  // User attributes may not be supported; the check below expects the attribute only where this
  // call succeeded.
  const bool user_attribute =
      setxattr(path.c_str(), "user.kolvadex.note", note.data(), note.size(), 0) == 0;
  // Reads every extended attribute into a map of name to value, so the whole set can be compared
  // before and after.
  const auto attributes = [&] {
    // One buffer of 4096 bytes holds every name, each ended by a NUL.
    std::string names(4096, '\0');
    // A negative size fails the test, and is then treated as an empty list by the resize below.
    const ssize_t size = listxattr(path.c_str(), names.data(), names.size());
    EXPECT_GE(size, 0);
    // Cut to the real length, so the loop walks only the names returned.
    names.resize(static_cast<std::size_t>(std::max<ssize_t>(size, 0)));
    std::map<std::string, std::string> values;
    // Each step jumps past the NUL that ends the current name.
    for (std::size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
      // c_str() from the offset stops at that name's NUL.
      const std::string name = names.c_str() + at;
      // The value is read into a 4096-byte buffer.
      std::string value(4096, '\0');
      const ssize_t length = getxattr(path.c_str(), name.c_str(), value.data(), value.size());
      EXPECT_GE(length, 0) << name;
      // A failed read is recorded as an empty value, after the expectation above has failed.
      value.resize(static_cast<std::size_t>(std::max<ssize_t>(length, 0)));
      values[name] = value;
    }
    return values;
  };
  // Taken after setfacl and setxattr, so it holds the access list and the note.
  const std::map<std::string, std::string> before = attributes();
  // setfacl stored the list as this attribute.
  ASSERT_EQ(before.count("system.posix_acl_access"), 1U);
  // The note is expected exactly where setxattr succeeded.
  EXPECT_EQ(before.count("user.kolvadex.note"), user_attribute ? 1U : 0U);
  // With an access list, the group bits show the mask r--, so the mode reads 0640 even though
  // chmod gave 0600.
  EXPECT_EQ(Permissions(path), 0640U);  // the mask, r--

  // Runs with the same options as setfacl.
  const ProcessResult set = Cred({"set", "QV.INI", "PASS"}, "new\n", tool);
  ASSERT_EQ(set.exit_status, 0) << set.err;
  EXPECT_EQ(Lookup(Read("QV.INI"), "PASS"), "new");
  // Every attribute is equal after set: list, mask and note.
  EXPECT_EQ(attributes(), before);
  EXPECT_EQ(Permissions(path), 0640U);
  // -c leaves out getfacl's header lines; the named entry and the mask are still there.
  EXPECT_EQ(RunProcess({"getfacl", "-c", path}, tool).out,
            "user::rw-\nuser:nobody:r--\ngroup::---\nmask::r--\nother::---\n\n");
  // Only root can start the tool as another user.
  if (geteuid() == 0) {
    // The user the list names still reads the file.
    ASSERT_EQ(chmod(dir_.path().c_str(), 0711), 0);
    // A copy of the tool's options with one change.
    ProcessOptions as_nobody = tool;
    // The tool runs as another user, the one the access list names.
    as_nobody.unprivileged = true;
    // show must be able to read the replaced file with the kept entry.
    const ProcessResult shown = Cred({"show", "QV.INI"}, "", as_nobody);
    EXPECT_EQ(shown.exit_status, 0) << shown.err;
  }

  // A file without a list stays without one, whatever list the folder gives
  // its new files.
  ASSERT_EQ(RunProcess({"setfacl", "-d", "-m", "u:nobody:rw", dir_.path()}, tool).exit_status, 0);
  // A second file, written after the folder got a default list.
  const std::string plain = dir_.File("PLAIN.INI");
  // The new file takes the folder's default list when it is made.
  dir_.Write("PLAIN.INI", credentials::FormatCredentialFile({db_, "", "old", "SQLITE"}));
  // -b removes that inherited list again, so PLAIN.INI starts without one.
  ASSERT_EQ(RunProcess({"setfacl", "-b", plain}, tool).exit_status, 0);
  // 0640 without a list means real group read rights, not a mask.
  ASSERT_EQ(chmod(plain.c_str(), 0640), 0);
  // set must not let its replacement inherit the folder's default list.
  ASSERT_EQ(Cred({"set", "PLAIN.INI", "PASS"}, "new\n", tool).exit_status, 0);
  // No named user and no mask: the default list did not reach the new file.
  EXPECT_EQ(RunProcess({"getfacl", "-c", plain}, tool).out,
            "user::rw-\ngroup::r--\nother::---\n\n");
  // The mode is kept as chmod set it.
  EXPECT_EQ(Permissions(plain), 0640U);
}

// Other names of the file (hard links) would keep the old value: set refuses
// before replacing; write --force makes a new file under the one name.
TEST_F(CredToolTest, SetRefusesAFileWithOtherNames) {
  // The expected text for both names.
  const std::string text = credentials::FormatCredentialFile({db_, "", "old", "SQLITE"});
  dir_.Write("QV.INI", text);
  // SAME.INI becomes a second name for the same file.
  ASSERT_EQ(link(dir_.File("QV.INI").c_str(), dir_.File("SAME.INI").c_str()), 0);
  // set must refuse: replacing QV.INI would leave the old value under SAME.INI.
  const ProcessResult set = Cred({"set", "QV.INI", "PASS"}, "new\n");
  EXPECT_EQ(set.exit_status, 1);
  EXPECT_EQ(set.err,
            "kolvadex-cred: die Datei QV.INI kann nicht geschrieben werden: sie hat weitere Namen "
            "(harte Links), die den alten Inhalt behielten (sie ist unveraendert)\n");
  // The file is unchanged after the refusal.
  EXPECT_EQ(Read("QV.INI"), text);
  // Both names still point to one file.
  EXPECT_EQ(std::filesystem::hard_link_count(dir_.File("QV.INI")), 2U);

  // write --force may replace QV.INI even though it has a second name.
  const ProcessResult written = Cred({"write", "--force", "QV.INI"}, db_ + "\n\n\nSQLITE\n");
  EXPECT_EQ(written.exit_status, 0) << written.err;
  // The second name keeps the old text, so write made a new file rather than writing into the old
  // one.
  EXPECT_EQ(Read("SAME.INI"), text);
  // The count of 1 shows QV.INI is now a file of its own.
  EXPECT_EQ(std::filesystem::hard_link_count(dir_.File("QV.INI")), 1U);
}

// A disk that cannot make the new content durable: the sync before the
// rename fails, and the file stays as it was, with nothing left beside it.
TEST_F(CredToolTest, AFailedSyncLeavesTheFileAsItWas) {
  // The expected text after each failure.
  const std::string text = credentials::FormatCredentialFile({db_, "", "old", "SQLITE"});
  // Each command of the loop starts from this file.
  dir_.Write("QV.INI", text);
  // Options under which each fsync call of the tool fails; "Input/output error" in the expected
  // message is the text of that error.
  const ProcessOptions failing = InjectFault("fsync");
  // Both commands that replace a file go through the same sync before the rename.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"set", "QV.INI", "PASS"},
        std::vector<std::string>{"write", "--force", "QV.INI"}}) {
    SCOPED_TRACE(args.front());
    // set needs one value line, write four.
    const ProcessResult result =
        Cred(args, args.front() == "set" ? "new\n" : db_ + "\n\n\nSQLITE\n", failing);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err,
              "kolvadex-cred: die Datei QV.INI kann nicht geschrieben werden: Input/output error "
              "(sie ist unveraendert)\n");
    // The rename never happened: the old text is still there.
    EXPECT_EQ(Read("QV.INI"), text);
    // No temporary file is left; only the lock file stays.
    EXPECT_EQ(Names(),
              (std::vector<std::string>{"KOLVADEX.SQLITE.INI", "QV.INI", "QV.INI.lock", "app.db"}));
  }
}

// set through a link must change the target and leave the link in place.
TEST_F(CredToolTest, SetThroughASymbolicLinkChangesTheFileItNames) {
  dir_.Write("QV.INI", credentials::FormatCredentialFile({db_, "", "old", "SQLITE"}));
  // The link's target is relative, so it resolves in the test's folder.
  std::filesystem::create_symlink("QV.INI", dir_.File("LINK.INI"));
  // The name on the command line is the link.
  const ProcessResult set = Cred({"set", "LINK.INI", "PASS"}, "new\n");
  EXPECT_EQ(set.exit_status, 0) << set.err;
  // LINK.INI is still a symbolic link, not a regular file put in its place.
  EXPECT_TRUE(std::filesystem::is_symlink(dir_.File("LINK.INI")));
  // The new value landed in the file the link names.
  EXPECT_EQ(Lookup(Read("QV.INI"), "PASS"), "new");
}

// Every refusal must leave the file byte for byte as it was.
TEST_F(CredToolTest, SetRefusesAndLeavesTheFileAlone) {
  // A record with number 0 answers every key, as CheckFlagsEachProblem shows.
  const std::string catch_all =
      Record("Q;P;", "0", "NET8", "svc") + Record("Q;P;", "3", "PASS", "x");
  struct Case {
    const char* name;
    std::string file;
    std::string key;
    std::string input;
    std::string message;
  };
  // The first three cases are refused because of the records in the file; the rest because of the
  // input. std::string("a\0b", 3) keeps the zero byte that a plain literal would end at.
  const Case cases[] = {
      {"no record for the key", Record("Q;P;", "1", "NET8", "svc"), "LOGIN", "x\n",
       "in QV.INI beantwortet kein Datensatz LOGIN; write legt eine vollstaendige Datei an"},
      {"a record that answers every key", catch_all, "PASS", "x\n",
       "in QV.INI beantwortet der Datensatz in Zeile 1-2 (Schluessel 'NET8') PASS; er beantwortet "
       "jede Anfrage, check zeigt die Probleme der Datei"},
      {"the key's record answers others too", catch_all, "NET8", "x\n",
       "in QV.INI beantwortet der Datensatz in Zeile 1-2 ausser NET8 auch LOGIN; check zeigt die "
       "Probleme der Datei"},
      {"a value of two lines", SiteFile(db_), "PASS", "a\nb\n",
       "die Eingabe hat mehr als eine Zeile; ein Wert kann kein Zeilenende enthalten"},
      {"a value with a zero byte", SiteFile(db_), "PASS", std::string("a\0b", 3),
       "der Wert enthaelt ein Null-Byte und kann nicht gespeichert werden"},
      {"no value", SiteFile(db_), "PASS", "",
       "keine Eingabe: der Wert wird auf der Standardeingabe erwartet"},
  };
  // Each case writes its own file first.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The file is rewritten before each set runs.
    dir_.Write("QV.INI", c.file);
    const ProcessResult result = Cred({"set", "QV.INI", c.key}, c.input);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, "kolvadex-cred: " + c.message + "\n");
    // After each refusal the file is exactly as written.
    EXPECT_EQ(Read("QV.INI"), c.file);
  }
  // A key kolvadex does not ask for is a wrong command line.
  const ProcessResult unknown = Cred({"set", "QV.INI", "pass"}, "x\n");
  // Status 2: a key given in the wrong case is a wrong command line, not a failed run.
  EXPECT_EQ(unknown.exit_status, 2);
  EXPECT_EQ(unknown.err,
            "kolvadex-cred: unbekannter Schluessel 'pass'; erlaubt sind NET8, LOGIN, PASS, "
            "DB_SYSTEM\nHilfe: kolvadex-cred --help\n");
  // The file still holds the last case's content.
  EXPECT_EQ(Read("QV.INI"), cases[std::size(cases) - 1].file);
  // A missing file is status 1, and no file is made.
  const ProcessResult missing = Cred({"set", "NOSUCH.INI", "PASS"}, "x\n");
  EXPECT_EQ(missing.exit_status, 1);
  EXPECT_EQ(missing.err, "kolvadex-cred: die Datei NOSUCH.INI gibt es nicht\n");
  // No QV.INI.lock: all of these refusals come before the lock is taken.
  EXPECT_EQ(Names(), (std::vector<std::string>{"KOLVADEX.SQLITE.INI", "QV.INI", "app.db"}));
}

// Four good records, combined below into good and bad files.
TEST_F(CredToolTest, CheckFlagsEachProblem) {
  const std::string net8 = Record("Q;P;", "1", "NET8", "svc");
  const std::string login = Record("Q;P;", "2", "LOGIN", "scott");
  const std::string pass = Record("Q;P;", "3", "PASS", "tiger");
  const std::string oracle = Record("Q;P;", "4", "DB_SYSTEM", "ORACLE");
  struct Case {
    const char* name;
    std::string file;
    int status;
    std::string out;
  };
  // Each problem gives one line and status 1. A record that answers every key lists only the keys
  // no earlier record answered; in "both, after every key" there are none left, so that part is
  // missing. "not whole groups" has 18 digits, not a multiple of 16. In "several problems" the
  // record answering every key is listed before the empty value.
  const Case cases[] = {
      {"a good file", net8 + login + pass + oracle, 0, "QV.INI: in Ordnung\n"},
      {"a missing key", net8 + login + oracle, 1, "QV.INI: kein Datensatz beantwortet PASS\n"},
      {"number 0", Record("Q;P;", "0", "NET8", "svc") + login + pass + oracle, 1,
       "QV.INI:1-2: Datensatz beantwortet jede Anfrage (Nummer 0); kolvadex nimmt ihn fuer NET8, "
       "LOGIN, PASS, DB_SYSTEM\n"},
      {"an empty section", net8 + Record("Q", "2", "LOGIN", "scott") + pass + oracle, 1,
       "QV.INI:3-4: Datensatz beantwortet jede Anfrage (leerer Abschnitt); kolvadex nimmt ihn fuer "
       "LOGIN, PASS, DB_SYSTEM\n"},
      {"both, after every key", net8 + login + pass + oracle + Record("", "", "X", "y"), 1,
       "QV.INI:9-10: Datensatz beantwortet jede Anfrage (leerer Abschnitt und Nummer 0)\n"},
      {"not hex text", net8 + "Q;P;\n2;LOGIN;scott\n" + pass + oracle, 1,
       "QV.INI:4: Wert fuer LOGIN ist kein Hex-Text aus ganzen Gruppen zu 16 Ziffern\n"},
      {"not whole groups", net8 + login + "Q;P;\n3;PASS;0123456789ABCDEF01\n" + oracle, 1,
       "QV.INI:6: Wert fuer PASS ist kein Hex-Text aus ganzen Gruppen zu 16 Ziffern\n"},
      {"an empty value", net8 + login + "Q;P;\n3;PASS;\n" + oracle, 1,
       "QV.INI:6: Wert fuer PASS ist entschluesselt leer\n"},
      {"a value that deciphers to nothing",
       net8 + login + pass + Record("Q;P;", "4", "DB_SYSTEM", ""), 1,
       "QV.INI:8: Wert fuer DB_SYSTEM ist entschluesselt leer\n"},
      {"several problems", Record("Q;P;", "1", "NET8", "") + Record("Q;P;", "0", "LOGIN", "scott"),
       1,
       "QV.INI:3-4: Datensatz beantwortet jede Anfrage (Nummer 0); kolvadex nimmt ihn fuer LOGIN, "
       "PASS, DB_SYSTEM\n"
       "QV.INI:2: Wert fuer NET8 ist entschluesselt leer\n"},
      {"an empty file", "", 1,
       "QV.INI: kein Datensatz beantwortet NET8\nQV.INI: kein Datensatz beantwortet LOGIN\n"
       "QV.INI: kein Datensatz beantwortet PASS\nQV.INI: kein Datensatz beantwortet DB_SYSTEM\n"},
  };
  // Each case writes QV.INI anew.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.Write("QV.INI", c.file);
    const ProcessResult result = Cred({"check", "QV.INI"});
    EXPECT_EQ(result.exit_status, c.status);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
  }
  // A missing file is reported on standard error, not as a problem on standard output.
  const ProcessResult missing = Cred({"check", "NOSUCH.INI"});
  EXPECT_EQ(missing.exit_status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "kolvadex-cred: die Datei NOSUCH.INI gibt es nicht\n");
}

// libpq's default sslmode "prefer" checks no certificate and falls back to
// plain text without a word: check says so, and still passes the file.
TEST_F(CredToolTest, CheckNotesATcpPostgresqlServiceWithoutSslmode) {
  // The note is added after "in Ordnung", and the status stays 0.
  const std::string note =
      "QV.INI: Hinweis: der PostgreSQL-Dienst (NET8) nennt kein sslmode; libpq nimmt 'prefer' "
      "(kein Zertifikat geprueft, ohne TLS-Server unverschluesselt), sicher ist "
      "sslmode=verify-full\n";
  struct Case {
    const char* service;
    const char* system;
    bool noted;
  };
  // Noted are only TCP services without sslmode, in keyword or URI form. An explicit sslmode, a
  // socket folder (host beginning with '/'), a bare name and Oracle are not. The database system
  // matches in any case.
  const Case cases[] = {
      {"host=db.example port=5432 dbname=qv", "POSTGRESQL", true},
      {"postgresql://batch@db.example:5432/qv", "postgresql", true},
      {"host=db.example sslmode=verify-full dbname=qv", "POSTGRESQL", false},
      {"postgresql://db.example/qv?sslmode=require", "POSTGRESQL", false},
      {"host=/run/postgresql dbname=qv", "POSTGRESQL", false},
      {"qv", "POSTGRESQL", false},
      {"db.example:1521/QV", "ORACLE", false},
  };
  // SCOPED_TRACE names the service of a failing case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.service);
    // Written with login and password, so no other line of check's output appears.
    dir_.Write("QV.INI",
               credentials::FormatCredentialFile({c.service, "batch", "secret", c.system}));
    const ProcessResult result = Cred({"check", "QV.INI"});
    EXPECT_EQ(result.exit_status, 0);
    // Only the note differs between cases.
    EXPECT_EQ(result.out, std::string("QV.INI: in Ordnung\n") + (c.noted ? note : ""));
  }
}

TEST_F(CredToolTest, ShowMasksThePassword) {
  // FormatCredentialFile writes section 'KOLVADEX' and numbers 1 to 4, which the expected text
  // shows.
  dir_.Write("QV.INI", credentials::FormatCredentialFile({"svc", "scott", "tiger", "ORACLE"}));
  const std::string expected =
      "Datensaetze in QV.INI:\n"
      "  Zeilen 1-2: Nummer 1, Abschnitt 'KOLVADEX', Schluessel 'NET8', Wert 'svc'\n"
      "  Zeilen 3-4: Nummer 2, Abschnitt 'KOLVADEX', Schluessel 'LOGIN', Wert 'scott'\n"
      "  Zeilen 5-6: Nummer 3, Abschnitt 'KOLVADEX', Schluessel 'PASS', Wert '********'\n"
      "  Zeilen 7-8: Nummer 4, Abschnitt 'KOLVADEX', Schluessel 'DB_SYSTEM', Wert 'ORACLE'\n"
      "Antworten fuer kolvadex:\n"
      "  NET8      <- Zeilen 1-2\n"
      "  LOGIN     <- Zeilen 3-4\n"
      "  PASS      <- Zeilen 5-6\n"
      "  DB_SYSTEM <- Zeilen 7-8\n";
  // Without --reveal.
  const ProcessResult shown = Cred({"show", "QV.INI"});
  EXPECT_EQ(shown.exit_status, 0);
  EXPECT_EQ(shown.out, expected);
  // The password text appears nowhere in the output.
  EXPECT_EQ(shown.out.find("tiger"), std::string::npos);

  // --reveal shows the password.
  const ProcessResult revealed = Cred({"show", "--reveal", "QV.INI"});
  EXPECT_EQ(revealed.exit_status, 0);
  std::string with_password = expected;
  // The only difference is the PASS value: eight stars become the password.
  with_password.replace(with_password.find("********"), 8, "tiger");
  EXPECT_EQ(revealed.out, with_password);

  // A PASS record that kolvadex does not read (a later one, in another
  // section) may still hold a password: masked as well.
  dir_.Write("QV.INI", credentials::FormatCredentialFile({"svc", "scott", "tiger", "ORACLE"}) +
                           Record("Q;OLD;", "3", "PASS", "lion"));
  const ProcessResult other = Cred({"show", "QV.INI"});
  EXPECT_EQ(other.exit_status, 0);
  // The record that is not read is masked too.
  EXPECT_NE(other.out.find("  Zeilen 9-10: Nummer 3, Abschnitt 'OLD', Schluessel 'PASS', Wert "
                           "'********'\n"),
            std::string::npos)
      << other.out;
  // kolvadex still reads the first PASS record.
  EXPECT_NE(other.out.find("  PASS      <- Zeilen 5-6\n"), std::string::npos) << other.out;
  // The second password appears nowhere.
  EXPECT_EQ(other.out.find("lion"), std::string::npos);
}

// A number-0 record, a record with an empty header, invalid hex and a line without ';'.
TEST_F(CredToolTest, ShowMakesTheQuirksVisible) {
  // The first record has number 0, so kolvadex takes its value for every key,
  // the password included: that value is masked as well. A value of another
  // key may be a password too; control characters are shown as \xNN.
  dir_.Write("QV.INI", Record("Q;P;", "0", "NET8", "s\tvc") + Record("Q", "", "OTHER", "hidden") +
                           "Q;P;\n3;PASS;XYZ\nQ;P;\nno separator\n");
  // show reports all four records and who answers each key.
  const ProcessResult shown = Cred({"show", "QV.INI"});
  EXPECT_EQ(shown.exit_status, 0);
  // The empty number of the second record shows as 0, and its empty section as ''. Both number-0
  // values are masked because they answer every key, PASS included. The last line has no number,
  // key or valid value.
  EXPECT_EQ(
      shown.out,
      "Datensaetze in QV.INI:\n"
      "  Zeilen 1-2: Nummer 0, Abschnitt 'P', Schluessel 'NET8', Wert '********'\n"
      "  Zeilen 3-4: Nummer 0, Abschnitt '', Schluessel 'OTHER', Wert '********'\n"
      "  Zeilen 5-6: Nummer 3, Abschnitt 'P', Schluessel 'PASS', Wert kein gueltiger Hex-Text\n"
      "  Zeilen 7-8: Nummer keine, Abschnitt 'P', Schluessel '', Wert kein gueltiger Hex-Text\n"
      "Antworten fuer kolvadex:\n"
      "  NET8      <- Zeilen 1-2 (beantwortet jede Anfrage: Nummer 0)\n"
      "  LOGIN     <- Zeilen 1-2 (beantwortet jede Anfrage: Nummer 0)\n"
      "  PASS      <- Zeilen 1-2 (beantwortet jede Anfrage: Nummer 0)\n"
      "  DB_SYSTEM <- Zeilen 1-2 (beantwortet jede Anfrage: Nummer 0)\n");
  // --reveal unmasks the number-0 values.
  const ProcessResult revealed = Cred({"show", "--reveal", "QV.INI"});
  // The tab is shown as \x09 rather than raw.
  EXPECT_NE(revealed.out.find("Wert 's\\x09vc'"), std::string::npos) << revealed.out;
  EXPECT_NE(revealed.out.find("Wert 'hidden'"), std::string::npos) << revealed.out;

  // A file with only NET8.
  dir_.Write("QV.INI", Record("Q;P;", "1", "NET8", "svc"));
  // A key with no record is shown as read as an empty value, not left out.
  EXPECT_NE(Cred({"show", "QV.INI"})
                .out.find("  DB_SYSTEM <- kein Datensatz (kolvadex liest einen leeren Wert)\n"),
            std::string::npos);
}

// The round trip must give back the input, ';' and blank included.
TEST_F(CredToolTest, EncryptAndDecryptRoundTrip) {
  // The value line ends in LF.
  const ProcessResult encrypted = Cred({"encrypt"}, "Hallo; Welt\n");
  EXPECT_EQ(encrypted.exit_status, 0) << encrypted.err;
  // Output is the hex text plus LF.
  EXPECT_EQ(encrypted.out, EncryptValue("Hallo; Welt") + "\n");
  const ProcessResult decrypted = Cred({"decrypt"}, encrypted.out);
  EXPECT_EQ(decrypted.exit_status, 0) << decrypted.err;
  EXPECT_EQ(decrypted.out, "Hallo; Welt\n");

  // Without a final line feed, with CR LF, and lower-case hex digits.
  EXPECT_EQ(Cred({"encrypt"}, "12345678").out, EncryptValue("12345678") + "\n");
  // CR LF is stripped like LF: the hex is the same as for "abc".
  EXPECT_EQ(Cred({"encrypt"}, "abc\r\n").out, EncryptValue("abc") + "\n");
  // The expected hex is turned into lower case.
  std::string lower = EncryptValue("abc");
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  });
  // decrypt accepts lower-case hex digits.
  EXPECT_EQ(Cred({"decrypt"}, lower).out, "abc\n");
  // The empty value is the empty hex text.
  EXPECT_EQ(Cred({"encrypt"}, "\n").out, "\n");
  // Empty hex text gives the empty value plus LF.
  EXPECT_EQ(Cred({"decrypt"}, "\n").out, "\n");
}

// Every refusal has status 1, nothing on standard output, and one line on standard error.
TEST_F(CredToolTest, EncryptAndDecryptRefuseBadInput) {
  struct Case {
    const char* name;
    const char* command;
    std::string input;
    std::string message;
  };
  // "a\n\n" counts as two lines, so an empty second line is refused too. A lone CR inside the
  // value is refused, as for write. decrypt needs whole groups of 16 hex digits, so 18 digits are
  // refused.
  const Case cases[] = {
      {"no input", "encrypt", "", "keine Eingabe: der Wert wird auf der Standardeingabe erwartet"},
      {"two lines", "encrypt", "a\nb\n",
       "die Eingabe hat mehr als eine Zeile; ein Wert kann kein Zeilenende enthalten"},
      {"a line feed after the value's line end", "encrypt", "a\n\n",
       "die Eingabe hat mehr als eine Zeile; ein Wert kann kein Zeilenende enthalten"},
      {"a zero byte", "encrypt", std::string("a\0b\n", 4),
       "der Wert enthaelt ein Null-Byte und kann nicht gespeichert werden"},
      {"a carriage return", "encrypt", "a\rb\n",
       "der Wert enthaelt ein Zeilenende (CR oder LF) und kann nicht gespeichert werden"},
      {"no input to decipher", "decrypt", "",
       "keine Eingabe: der Wert wird auf der Standardeingabe erwartet"},
      {"not hex text", "decrypt", "XYZ\n",
       "die Eingabe ist kein Hex-Text aus ganzen Gruppen zu 16 Ziffern (0-9, A-F oder a-f)"},
      {"not whole groups", "decrypt", "0123456789ABCDEF01\n",
       "die Eingabe ist kein Hex-Text aus ganzen Gruppen zu 16 Ziffern (0-9, A-F oder a-f)"},
  };
  // Each case runs on its own, without a file.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult result = Cred({c.command}, c.input);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "kolvadex-cred: " + c.message + "\n");
  }
}

// The help texts, whole: the example and the help option as the shell of the
// platform has them (cmd.exe in the Windows build).
std::string HelpFooter() {
  // The example uses the shell of the build: cmd.exe in the Windows build, a POSIX shell
  // otherwise.
  return std::string("\nBeispiel:\n") +
         (WindowsBuild() ? "  (echo.%DIENST%& echo.%BENUTZER%& echo.%PASSWORT%& echo.ORACLE) | "
                           "kolvadex-cred write D:\\QV\\QV.INI\n"
                         : "  printf '%s\\n' \"$DIENST\" \"$BENUTZER\" \"$PASSWORT\" ORACLE | "
                           "kolvadex-cred write QV.INI\n") +
         "Status: 0 erledigt, 1 fehlgeschlagen (check: Probleme gefunden), 2 Aufruf falsch\n";
}
// The Windows build also lists /?.
std::string HelpOption() {
  // The option column is padded to the same width on both builds.
  return WindowsBuild() ? "  -h,--help,/?                Zeigt diese Hilfe\n"
                        : "  -h,--help                   Zeigt diese Hilfe\n";
}
// The same argument line is used in the help of write, set, show and check.
constexpr const char* kFileArgument = "  DATEI                       Die Zugangsdatei\n";

// The help text the tool prints for a command, or its main help for an empty command, built from
// the pieces above.
std::string ExpectedHelp(const std::string& command) {
  // Empty means the tool's own help with every command.
  if (command.empty()) {
    return std::string(
               "Legt Zugangsdateien fuer kolvadex an, prueft sie und tauscht Werte aus.\n"
               "Werte kommen nie von der Befehlszeile, sondern von der Standardeingabe\n"
               "(ohne Echo, wenn sie ein Terminal ist).\n"
               "Aufruf: kolvadex-cred [OPTIONEN] [BEFEHL]\n"
               "\n"
               "Optionen:\n") +
           HelpOption() +
           "  --version                   Zeigt die Version\n"
           "\n"
           "Befehle:\n"
           "  encrypt                     Liest einen Wert und gibt seinen Hex-Text aus\n"
           "  decrypt                     Liest einen Hex-Text und gibt den Wert aus\n"
           "  write DATEI [--force]       Schreibt eine vollstaendige Zugangsdatei; liest je eine "
           "Zeile fuer NET8, LOGIN, PASS, DB_SYSTEM\n"
           "  set DATEI SCHLUESSEL        Ersetzt den Wert eines Schluessels; alle anderen Bytes "
           "bleiben\n"
           "  show DATEI [--reveal]       Zeigt die Datensaetze und welcher Datensatz jeden "
           "Schluessel beantwortet\n"
           "  check DATEI                 Prueft die Datei; Status 0 nur ohne Probleme\n" +
           HelpFooter();
  }
  // For encrypt and decrypt, which take no file.
  const std::string without_arguments = "\n\nOptionen:\n" + HelpOption();
  // For write, show and check, which take DATEI and list it under Argumente.
  const std::string with_file =
      " DATEI\n\nArgumente:\n" + std::string(kFileArgument) + "\nOptionen:\n" + HelpOption();
  // Each command's help begins with its line from the main help.
  if (command == "encrypt") {
    return "Liest einen Wert und gibt seinen Hex-Text aus\nAufruf: kolvadex-cred encrypt "
           "[OPTIONEN]" +
           without_arguments + HelpFooter();
  }
  if (command == "decrypt") {
    return "Liest einen Hex-Text und gibt den Wert aus\nAufruf: kolvadex-cred decrypt [OPTIONEN]" +
           without_arguments + HelpFooter();
  }
  if (command == "write") {
    return "Schreibt eine vollstaendige Zugangsdatei; liest je eine Zeile fuer NET8, LOGIN, PASS, "
           "DB_SYSTEM\nAufruf: kolvadex-cred write [OPTIONEN]" +
           with_file + "  --force                     Ersetzt eine vorhandene Datei\n" +
           HelpFooter();
  }
  if (command == "set") {
    return "Ersetzt den Wert eines Schluessels; alle anderen Bytes bleiben\nAufruf: kolvadex-cred "
           "set [OPTIONEN] DATEI SCHLUESSEL\n\nArgumente:\n" +
           std::string(kFileArgument) +
           "  SCHLUESSEL                  NET8, LOGIN, PASS oder DB_SYSTEM\n\nOptionen:\n" +
           HelpOption() + HelpFooter();
  }
  if (command == "show") {
    return "Zeigt die Datensaetze und welcher Datensatz jeden Schluessel beantwortet\nAufruf: "
           "kolvadex-cred show [OPTIONEN]" +
           with_file + "  --reveal                    Zeigt auch das Passwort\n" + HelpFooter();
  }
  // Any other command must be check; anything else fails the test here.
  EXPECT_EQ(command, "check");
  return "Prueft die Datei; Status 0 nur ohne Probleme\nAufruf: kolvadex-cred check [OPTIONEN]" +
         with_file + HelpFooter();
}

// Every answer to a command line, byte for byte: the table holds a line of
// arguments (split at blanks, '' for an empty one), the status and the answer:
// "help", "help COMMAND" or "version" on standard output for status 0, else
// the line on standard error after "kolvadex-cred: " (status 2: followed by
// the line pointing to --help). The commands run in a folder without QV.INI
// and get no input, so that each fails with a line showing how far it got.
TEST_F(CredToolTest, EveryCommandLineIsAnsweredAsTheTableSays) {
  // Each answer below shows how far a command got before failing for lack of input or file.
  const std::string kNoValue = "keine Eingabe: der Wert wird auf der Standardeingabe erwartet";
  // write fails at its first value, since it gets no input.
  const std::string kNoLines =
      "die Eingabe endet vor dem Wert fuer NET8 (erwartet: je eine Zeile fuer NET8, LOGIN, PASS, "
      "DB_SYSTEM)";
  // No file argument.
  const std::string kNoFile = "die Datei fehlt";
  // A file but no key.
  const std::string kNoKey = "der Schluessel fehlt (NET8, LOGIN, PASS oder DB_SYSTEM)";
  struct Case {
    std::string line;
    int status;
    std::string answer;
  };
  // The rules the table shows: --version beats --help anywhere on the line; help and version win
  // over argument errors; "--" and "--help" after "--" are plain arguments; an argument beginning
  // with '-' before "--" is an unexpected option; control characters in messages show as \xNN. A
  // tab does not split words, so "F\tG" is one argument.
  const Case cases[] = {
      {"", 2, "ein Befehl fehlt (encrypt, decrypt, write, set, show oder check)"},
      {"-h", 0, "help"},
      {"--help", 0, "help"},
      {"--version", 0, "version"},
      {"--help extra", 0, "help"},
      {"--version extra", 0, "version"},
      {"-h -h", 0, "help"},
      {"--help --version", 0, "version"},
      {"--version --help", 0, "version"},
      {"encrypt --help --version", 0, "version"},
      {"help", 2, "unbekannter Befehl 'help'"},
      {"--hel", 2, "unbekannter Befehl '--hel'"},
      {"--versio", 2, "unbekannter Befehl '--versio'"},
      {"-v", 2, "unbekannter Befehl '-v'"},
      {"-V", 2, "unbekannter Befehl '-V'"},
      {"--force", 2, "unbekannter Befehl '--force'"},
      {"--reveal", 2, "unbekannter Befehl '--reveal'"},
      {"--", 2, "unbekannter Befehl '--'"},
      {"-- encrypt", 2, "unbekannter Befehl '--'"},
      {"-- --help", 2, "unbekannter Befehl '--'"},
      {"-", 2, "unbekannter Befehl '-'"},
      {"''", 2, "unbekannter Befehl ''"},
      {"encrypt ''", 2, "unerwartetes Argument ''"},
      {"encrypt", 1, kNoValue},
      {"encrypt x", 2, "unerwartetes Argument 'x'"},
      {"encrypt --help", 0, "help encrypt"},
      {"encrypt -h", 0, "help encrypt"},
      {"encrypt --force", 2, "unerwartetes Argument '--force'"},
      {"encrypt --", 1, kNoValue},
      {"encrypt -- x", 2, "unerwartetes Argument 'x'"},
      {"encrypt --version", 0, "version"},
      {"encrypt x --help", 0, "help encrypt"},
      {"decrypt", 1, kNoValue},
      {"decrypt x y", 2, "unerwartetes Argument 'x'"},
      {"decrypt --reveal", 2, "unerwartetes Argument '--reveal'"},
      {"write", 2, kNoFile},
      {"write F", 1, kNoLines},
      {"write F G", 2, "unerwartetes Argument 'G'"},
      {"write --force", 2, kNoFile},
      {"write --force F", 1, kNoLines},
      {"write F --force", 1, kNoLines},
      {"write --force --force F", 1, kNoLines},
      {"write -- F", 1, kNoLines},
      {"write -- --force", 1, kNoLines},
      {"write F -- --force", 2, "unerwartetes Argument '--force'"},
      {"write --force -- -F", 1, kNoLines},
      {"write -- -F", 1, kNoLines},
      {"write -F", 2, "unerwartetes Argument '-F'"},
      {"write --reveal F", 2, "unerwartetes Argument '--reveal'"},
      {"write -f F", 2, "unerwartetes Argument '-f'"},
      {"write ''", 2, kNoFile},
      {"write --help", 0, "help write"},
      {"write F --help", 0, "help write"},
      {"write -h F", 0, "help write"},
      {"write F G --help", 0, "help write"},
      {"write --force F G", 2, "unerwartetes Argument 'G'"},
      {"write -- F G", 2, "unerwartetes Argument 'G'"},
      {"write F --force G", 2, "unerwartetes Argument 'G'"},
      {"set", 2, kNoFile},
      {"set F", 2, kNoKey},
      {"set QV.INI PASS", 1, "die Datei QV.INI gibt es nicht"},
      {"set F K X", 2, "unerwartetes Argument 'X'"},
      {"set -- QV.INI PASS", 1, "die Datei QV.INI gibt es nicht"},
      {"set QV.INI -- PASS", 1, "die Datei QV.INI gibt es nicht"},
      {"set -- -F PASS", 1, "die Datei -F gibt es nicht"},
      {"set F ''", 2, kNoKey},
      {"set '' K", 2, kNoFile},
      {"set '' ''", 2, kNoFile},
      {"set --force F K", 2, "unerwartetes Argument '--force'"},
      {"set --help", 0, "help set"},
      {"set F K --help", 0, "help set"},
      {"set F K X Y", 2, "unerwartetes Argument 'X'"},
      {"set --reveal F", 2, "unerwartetes Argument '--reveal'"},
      {"show", 2, kNoFile},
      {"show QV.INI", 1, "die Datei QV.INI gibt es nicht"},
      {"show QV.INI --reveal", 1, "die Datei QV.INI gibt es nicht"},
      {"show --reveal QV.INI", 1, "die Datei QV.INI gibt es nicht"},
      {"show --reveal --reveal QV.INI", 1, "die Datei QV.INI gibt es nicht"},
      {"show F G", 2, "unerwartetes Argument 'G'"},
      {"show --force F", 2, "unerwartetes Argument '--force'"},
      {"show --bogus QV.INI", 2, "unerwartetes Argument '--bogus'"},
      {"show -- QV.INI", 1, "die Datei QV.INI gibt es nicht"},
      {"show QV.INI --", 1, "die Datei QV.INI gibt es nicht"},
      {"show --reveal -- QV.INI", 1, "die Datei QV.INI gibt es nicht"},
      {"show -- --reveal", 1, "die Datei --reveal gibt es nicht"},
      {"show ''", 2, kNoFile},
      {"show --help", 0, "help show"},
      {"check", 2, kNoFile},
      {"check QV.INI", 1, "die Datei QV.INI gibt es nicht"},
      {"check F G", 2, "unerwartetes Argument 'G'"},
      {"check --reveal F", 2, "unerwartetes Argument '--reveal'"},
      {"check -- QV.INI", 1, "die Datei QV.INI gibt es nicht"},
      {"check -- QV.INI x", 2, "unerwartetes Argument 'x'"},
      {"check --help", 0, "help check"},
      {"check -x QV.INI", 2, "unerwartetes Argument '-x'"},
      {"check --x QV.INI", 2, "unerwartetes Argument '--x'"},
      {"ENCRYPT", 2, "unbekannter Befehl 'ENCRYPT'"},
      {"Set F K", 2, "unbekannter Befehl 'Set'"},
      {"encrypt decrypt", 2, "unerwartetes Argument 'decrypt'"},
      {"decrypt encrypt", 2, "unerwartetes Argument 'encrypt'"},
      {"write F --force --force", 1, kNoLines},
      {"--bogus encrypt", 2, "unerwartetes Argument '--bogus'"},
      {"--force write F", 2, "unerwartetes Argument '--force'"},
      {"-- write F", 2, "unbekannter Befehl '--'"},
      {"set F PASS --", 1, "die Datei F gibt es nicht"},
      {"fr\x01ob", 2, "unbekannter Befehl 'fr\\x01ob'"},
      {"check fr\x01ob x", 2, "unerwartetes Argument 'x'"},
      {"check F\tG y", 2, "unerwartetes Argument 'y'"},
      {"show -r QV.INI", 2, "unerwartetes Argument '-r'"},
      {"write F -- G", 2, "unerwartetes Argument 'G'"},
      {"check -- -- QV.INI", 2, "unerwartetes Argument 'QV.INI'"},
      {"-- -- check", 2, "unbekannter Befehl '--'"},
      {"write -- --", 1, kNoLines},
      {"show --reveal", 2, kNoFile},
      {"show -- --", 1, "die Datei -- gibt es nicht"},
      {"check --", 2, kNoFile},
      {"check QV.INI --", 1, "die Datei QV.INI gibt es nicht"},
      {"check QV.INI -- x", 2, "unerwartetes Argument 'x'"},
      {"check QV.INI x --", 2, "unerwartetes Argument 'x'"},
      {"check -- QV.INI --x", 2, "unerwartetes Argument '--x'"},
      {"encrypt -- x --", 2, "unerwartetes Argument 'x'"},
      {"set QV.INI -- -- PASS", 2, "unerwartetes Argument 'PASS'"},
      {"set -- QV.INI -- PASS", 2, "unerwartetes Argument 'PASS'"},
      {"set QV.INI PASS -- x", 2, "unerwartetes Argument 'x'"},
      {"-h encrypt", 0, "help encrypt"},
      {"encrypt -h x", 0, "help encrypt"},
      {"encrypt -x", 2, "unerwartetes Argument '-x'"},
      {"--help encrypt", 0, "help encrypt"},
      {"--version encrypt", 0, "version"},
      {"write --force -h", 0, "help write"},
      {"write -- -h", 1, kNoLines},
      {"write -- --help", 1, kNoLines},
      {"set -h", 0, "help set"},
      {"show --reveal --help", 0, "help show"},
      {"---help", 2, "unbekannter Befehl '---help'"},
      {"--HELP", 2, "unbekannter Befehl '--HELP'"},
      {"--Help", 2, "unbekannter Befehl '--Help'"},
      {"-- --version", 2, "unbekannter Befehl '--'"},
      {"--versionx", 2, "unbekannter Befehl '--versionx'"},
      {"check -", 2, "unerwartetes Argument '-'"},
      {"write -", 2, "unerwartetes Argument '-'"},
      {"write -- -", 1, kNoLines},
      {"encrypt -", 2, "unerwartetes Argument '-'"},
      {"show --reveal -", 2, "unerwartetes Argument '-'"},
      {"set - PASS", 2, "unerwartetes Argument '-'"},
      {"--version frob", 0, "version"},
      {"--bogus --help", 0, "help"},
      {"--bogus frob", 2, "unbekannter Befehl '--bogus'"},
      {"frob --help", 0, "help"},
      {"frob --version", 0, "version"},
      {"-h --version", 0, "version"},
      {"check -xh QV.INI", 2, "unerwartetes Argument '-xh'"},
      {"--help -- encrypt", 0, "help"},
      {"frob x y", 2, "unbekannter Befehl 'frob'"},
      {"--bogus", 2, "unbekannter Befehl '--bogus'"},
      {"--bogus --version", 0, "version"},
      {"encrypt frob --bogus", 2, "unerwartetes Argument 'frob'"},
      {"check --bogus x QV.INI", 2, "unerwartetes Argument '--bogus'"},
      {"check x --bogus", 2, "unerwartetes Argument '--bogus'"},
      {"set F K ''", 2, "unerwartetes Argument ''"},
      {"set '' K X", 2, "unerwartetes Argument 'X'"},
      {"write --force ''", 2, kNoFile},
      {"-- -h", 2, "unbekannter Befehl '--'"},
      {"--force --help", 0, "help"},
      {"encrypt decrypt --help", 0, "help encrypt"},
      {"check QV.INI --version", 0, "version"},
      {"write F --version --help", 0, "version"},
      {"write -- --version", 1, kNoLines},

      // The rules of the command line: a flag takes no value; -h is no
      // cluster of short options; after "--" every argument is one, "--" and
      // "--help" too; any other argument that begins with "-" is an option;
      // a key is one of the four.
      {"-help", 2, "unbekannter Befehl '-help'"},
      {"write --force=1 F", 2, "unerwartetes Argument '--force=1'"},
      {"set QV.INI NOKEY", 2,
       "unbekannter Schluessel 'NOKEY'; erlaubt sind NET8, LOGIN, PASS, DB_SYSTEM"},
      {"set QV.INI pass", 2,
       "unbekannter Schluessel 'pass'; erlaubt sind NET8, LOGIN, PASS, DB_SYSTEM"},
      {"show --reveal=1 QV.INI", 2, "unerwartetes Argument '--reveal=1'"},
      {"check ---x QV.INI", 2, "unerwartetes Argument '---x'"},
      {"-hv", 2, "unbekannter Befehl '-hv'"},
      {"--help=foo", 2, "unbekannter Befehl '--help=foo'"},
      {"--version=1", 2, "unbekannter Befehl '--version=1'"},
      {"check QV.INI -- --", 2, "unerwartetes Argument '--'"},
      {"encrypt -- --", 2, "unerwartetes Argument '--'"},
      {"check -- QV.INI --", 2, "unerwartetes Argument '--'"},
      {"set QV.INI PASS -- --", 2, "unerwartetes Argument '--'"},
      {"write --force=0 QV.INI", 2, "unerwartetes Argument '--force=0'"},
      {"write --force=abc QV.INI", 2, "unerwartetes Argument '--force=abc'"},
      {"encrypt -hx", 2, "unerwartetes Argument '-hx'"},
      {"write QV.INI -- --help", 2, "unerwartetes Argument '--help'"},
      {"check ---", 2, "unerwartetes Argument '---'"},
  };
  // A folder of its own, not dir_: it must stay empty through all the runs.
  const TempDir folder;
  // Each row is run as a separate process.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // An empty line gives no arguments at all, not one empty argument.
    std::vector<std::string> args;
    // Only a non-empty line is split.
    if (!c.line.empty()) {
      std::istringstream words(c.line);
      // Split at single blanks only; "''" stands for an empty argument.
      for (std::string word; std::getline(words, word, ' ');)
        args.push_back(word == "''" ? "" : word);
    }
    // The binary comes first, as argv[0].
    args.insert(args.begin(), KOLVADEX_CRED_BINARY);
    ProcessOptions options;
    options.working_dir = folder.path();
    const ProcessResult result = RunProcess(args, options);
    EXPECT_EQ(result.exit_status, c.status);
    // Any failure prints nothing on standard output.
    if (c.status != 0) {
      EXPECT_EQ(result.out, "");
      // Status 2 adds the line pointing to --help; status 1 does not.
      EXPECT_EQ(result.err, "kolvadex-cred: " + c.answer +
                                (c.status == 2 ? "\nHilfe: kolvadex-cred --help\n" : "\n"));
    } else if (c.answer == "version") {
      // The version line uses the version compiled into the test.
      EXPECT_EQ(result.out, std::string("kolvadex-cred ") + kVersion + "\n");
    } else {
      // "help write".substr(5) gives "write".
      EXPECT_EQ(result.out, ExpectedHelp(c.answer == "help" ? "" : c.answer.substr(5)));
    }
    // Help and version write nothing on standard error.
    if (c.status == 0) {
      EXPECT_EQ(result.err, "");
    }
    // No command made a file or a lock file, not even write or set before they failed.
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
  }
}

// cmd.exe's "/?" asks the Windows build for help, as -h does, before a
// command or after it; after "--" it is an argument. Elsewhere it is no option.
TEST_F(CredToolTest, SlashQuestionMarkIsHelpInTheWindowsBuild) {
  // /? alone.
  const ProcessResult tool = Cred({"/?"});
  // /? after a command.
  const ProcessResult command = Cred({"check", "/?"});
  // /? after "--".
  const ProcessResult argument = Cred({"check", "--", "/?"});
  EXPECT_EQ(argument.exit_status, 1);
  EXPECT_EQ(argument.err, "kolvadex-cred: die Datei /? gibt es nicht\n");
  // Outside the Windows build, /? is neither option nor help.
  if (!WindowsBuild()) {
    // A command that is unknown, so status 2.
    EXPECT_EQ(tool.exit_status, 2);
    EXPECT_EQ(tool.err, "kolvadex-cred: unbekannter Befehl '/?'\nHilfe: kolvadex-cred --help\n");
    EXPECT_EQ(command.exit_status, 1);
    // After a command, /? does not begin with '-', so it is taken as the file's name.
    EXPECT_EQ(command.err, "kolvadex-cred: die Datei /? gibt es nicht\n");
    return;
  }
  // In the Windows build, /? before a command gives the main help.
  EXPECT_EQ(tool.exit_status, 0);
  EXPECT_EQ(tool.out, ExpectedHelp(""));
  EXPECT_EQ(command.exit_status, 0);
  EXPECT_EQ(command.out, ExpectedHelp("check"));
}

// Runs write --force, write and set on `name`, which is there but no regular
// file (`what` says what it is): each is refused and changes nothing.
void CredToolTest::ExpectRefusedAsNoRegularFile(const std::string& name, const std::string& what) {
  // A full input, so write would otherwise succeed.
  const std::string input = db_ + "\n\n\nSQLITE\n";
  // Taken once: nothing may be added by any of the three runs.
  const std::vector<std::string> before = Names();
  // A FIFO without a writer would make a reader wait for ever.
  ProcessOptions bounded;
  // Without a limit, a run that opened the FIFO would wait for a writer for ever; this kills it
  // after 20 seconds.
  bounded.kill_after_ms = 20000;
  // The same message for all three commands.
  const std::string message = "kolvadex-cred: die Datei " + name +
                              " kann nicht geschrieben werden: sie ist keine gewoehnliche Datei, "
                              "sondern " +
                              what + " (sie ist unveraendert)\n";
  // write without --force too: the existing special file is reported as not regular, not as a file
  // that is already there.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"write", "--force", name}, std::vector<std::string>{"write", name},
        std::vector<std::string>{"set", name, "PASS"}}) {
    SCOPED_TRACE(args.front() + " " + args.back());
    // set needs one line, write four.
    const ProcessResult result = Cred(args, args.front() == "set" ? "x\n" : input, bounded);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, message);
    // Each refusal leaves no lock file and no temporary file.
    EXPECT_EQ(Names(), before);
  }
}

TEST_F(CredToolTest, WriteAndSetReplaceOnlyRegularFiles) {
  // A FIFO without a writer.
  ASSERT_EQ(mkfifo(dir_.File("FIFO").c_str(), 0600), 0);
  // A link to the FIFO: the message names the FIFO, so the type of the link's target counts here.
  std::filesystem::create_symlink("FIFO", dir_.File("TO-FIFO"));
  struct Case {
    std::string name;
    std::string what;
  };
  // Both names show the same kind of file.
  std::vector<Case> cases = {{"FIFO", "eine benannte Pipe (FIFO)"},
                             {"TO-FIFO", "eine benannte Pipe (FIFO)"}};
  // A device of the test's own (root may make one), never the machine's.
  if (mknod(dir_.File("NULL").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    // Only when mknod succeeded, which needs privilege.
    std::filesystem::create_symlink("NULL", dir_.File("TO-NULL"));
    cases.push_back({"NULL", "eine Geraetedatei"});
    cases.push_back({"TO-NULL", "eine Geraetedatei"});
  }
  // Each name runs all three commands.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectRefusedAsNoRegularFile(c.name, c.what);
  }
  // The FIFO is still a FIFO.
  EXPECT_EQ(std::filesystem::status(dir_.File("FIFO")).type(), std::filesystem::file_type::fifo);
  // The link is still a link.
  EXPECT_TRUE(std::filesystem::is_symlink(dir_.File("TO-FIFO")));
}

// A folder is the one kind of file that is no regular file on every platform.
TEST_F(CredToolTest, WriteAndSetRefuseAFolder) {
  // A folder in the target's place.
  std::filesystem::create_directory(dir_.File("DIR"));
  // All three commands refuse the folder.
  ExpectRefusedAsNoRegularFile("DIR", "ein Verzeichnis");
  EXPECT_TRUE(std::filesystem::is_directory(dir_.File("DIR")));
}

// Four concurrent set runs, one per key, must each keep the others' changes.
TEST_F(CredToolTest, ConcurrentSetsLoseNoChange) {
  // Four runs, one per key, started together; each must find the others'
  // changes in the file it replaces.
  const std::string script =
      "pids=; for key in NET8 LOGIN PASS DB_SYSTEM; do "
      "printf '%s\\n' \"$key $2\" | \"$1\" set QV.INI $key & pids=\"$pids $!\"; done; "
      "status=0; for pid in $pids; do wait $pid || status=1; done; exit $status";
  // The shell runs the tool directly, without a wrapper.
  ProcessOptions options;
  // Per the comments on other tests, this runs the Linux build.
  options.allow_wrapper = false;
  // Twenty rounds make an overlap of the four runs likely.
  for (int attempt = 0; attempt < 20; ++attempt) {
    SCOPED_TRACE(attempt);
    // Fresh one-letter values each round, so a lost change would leave one behind.
    dir_.Write("QV.INI", credentials::FormatCredentialFile({"n", "l", "p", "d"}));
    const std::string tag = std::to_string(attempt);
    options.working_dir = dir_.path();
    // $1 is the tool and $2 the round's tag; each run sets "KEY tag".
    const ProcessResult result =
        RunProcess({"/bin/sh", "-c", script, "sh", KOLVADEX_CRED_BINARY, tag}, options);
    ASSERT_EQ(result.exit_status, 0) << result.err;
    const std::string text = Read("QV.INI");
    // Each key must hold its own new value.
    for (const std::string key : {"NET8", "LOGIN", "PASS", "DB_SYSTEM"}) {
      EXPECT_EQ(Lookup(text, key), key + " " + tag);
    }
  }
  // Only the lock file is left, no temporary file.
  EXPECT_EQ(Names(),
            (std::vector<std::string>{"KOLVADEX.SQLITE.INI", "QV.INI", "QV.INI.lock", "app.db"}));
}

// A held lock makes set give up after a bounded wait.
TEST_F(CredToolTest, SetWaitsForAnotherChangeOnlySoLong) {
  const std::string text = credentials::FormatCredentialFile({db_, "", "old", "SQLITE"});
  dir_.Write("QV.INI", text);
  // Another run holds the lock for the whole time.
  const int held = open(dir_.File("QV.INI.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // The file opened.
  ASSERT_GE(held, 0);
  // The test process holds the exclusive lock; O_CLOEXEC kept this descriptor out of the tool's
  // process.
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  // Runs while the lock is held.
  const ProcessResult waited = Cred({"set", "QV.INI", "PASS"}, "new\n");
  // Releases the lock only after the tool has ended.
  close(held);
  // Status 1; the message names the lock and the 10-second wait.
  EXPECT_EQ(waited.exit_status, 1);
  EXPECT_EQ(waited.err,
            "kolvadex-cred: die Datei QV.INI wird gerade von einem anderen Aufruf geaendert "
            "(Sperre QV.INI.lock); nach 10 Sekunden aufgegeben (sie ist unveraendert)\n");
  EXPECT_EQ(Read("QV.INI"), text);

  // A lock file left behind by a run that was killed is taken over.
  const ProcessResult set = Cred({"set", "QV.INI", "PASS"}, "new\n");
  // The lock file is still there, unlocked: its presence alone is no lock, so set takes it over.
  EXPECT_EQ(set.exit_status, 0) << set.err;
  EXPECT_EQ(Lookup(Read("QV.INI"), "PASS"), "new");
  // One lock file, no temporary file.
  EXPECT_EQ(Names(),
            (std::vector<std::string>{"KOLVADEX.SQLITE.INI", "QV.INI", "QV.INI.lock", "app.db"}));
}

// Anyone who may make files in the folder may put something else in the lock
// file's place: a change is refused at once, naming the lock file, and the
// file stays as it was.
TEST_F(CredToolTest, AnythingButARegularFileAsLockFileIsRefusedAtOnce) {
  // Each case starts from this file.
  const std::string text = credentials::FormatCredentialFile({db_, "", "old", "SQLITE"});
  // Full path of the lock file.
  const std::string lock = dir_.File("QV.INI.lock");
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string reason;
  };
  // A FIFO, a folder, a link to QV.INI and a dangling link, each in the lock file's place. Unlike
  // a FIFO at the target, a link as lock file is refused as a link, whatever it points to.
  const Case cases[] = {
      {"a FIFO without a writer", [&] { ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0); },
       "ihre Sperrdatei QV.INI.lock ist keine gewoehnliche Datei, sondern eine benannte Pipe "
       "(FIFO)"},
      {"a folder", [&] { std::filesystem::create_directory(lock); },
       "ihre Sperrdatei QV.INI.lock ist keine gewoehnliche Datei, sondern ein Verzeichnis"},
      {"a symbolic link", [&] { std::filesystem::create_symlink("QV.INI", lock); },
       "ihre Sperrdatei QV.INI.lock ist keine gewoehnliche Datei, sondern ein symbolischer Link"},
      {"a link to nowhere", [&] { std::filesystem::create_symlink("nowhere", lock); },
       "ihre Sperrdatei QV.INI.lock ist keine gewoehnliche Datei, sondern ein symbolischer Link"},
  };
  // FIFOs and symbolic links are POSIX's: the Linux build is tested here also
  // where the suite drives another build (Windows refuses a folder and a
  // device, tested by its platform tests).
  ProcessOptions bounded;
  // The kill after 5 seconds only keeps a run that blocks from hanging the test; the check below
  // expects well under 3 seconds.
  bounded.kill_after_ms = 5000;
  // Per the comment above, this runs the Linux build.
  bounded.allow_wrapper = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.Write("QV.INI", text);
    // Makes the case's thing in the lock file's place.
    c.make();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"set", "QV.INI", "PASS"},
          std::vector<std::string>{"write", "--force", "QV.INI"}}) {
      SCOPED_TRACE(args.front());
      // The time of the run is measured.
      const auto started = std::chrono::steady_clock::now();
      const ProcessResult result =
          Cred(args, args.front() == "set" ? "new\n" : db_ + "\n\n\nSQLITE\n", bounded);
      // Refused at once: the tool neither waits for a lock nor blocks on opening the FIFO.
      EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_EQ(result.err, "kolvadex-cred: die Datei QV.INI kann nicht geschrieben werden: " +
                                c.reason + " (sie ist unveraendert)\n");
      EXPECT_EQ(Read("QV.INI"), text);
    }
    // Removes the link itself, not QV.INI, before the next case.
    std::filesystem::remove(lock);
  }
  // A lock file the caller may not open is named too (root opens any file:
  // it runs the tool as another user).
  dir_.OpenToEveryone();
  // An empty regular lock file.
  dir_.Write("QV.INI.lock", "");
  // Mode 0: no one but root can open it.
  ASSERT_EQ(chmod(lock.c_str(), 0), 0);
  // As root, the run goes to an unprivileged user, since root would open the file anyway.
  bounded.unprivileged = geteuid() == 0;
  // write --force needs the lock too.
  const ProcessResult denied =
      Cred({"write", "--force", "QV.INI"}, db_ + "\n\n\nSQLITE\n", bounded);
  EXPECT_EQ(denied.exit_status, 1);
  EXPECT_EQ(denied.err,
            "kolvadex-cred: die Datei QV.INI kann nicht geschrieben werden: ihre Sperrdatei "
            "QV.INI.lock kann nicht geoeffnet werden: Permission denied (sie ist unveraendert)\n");
}

// Needs root to make files owned by other users and to run the tool as kNobody.
TEST_F(CredToolTest, SetRefusesWhatItCouldNotKeepAsAnUnprivilegedUser) {
  // Skipped without root.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand files to other users";
  // The user id the unprivileged runs are expected to have.
  constexpr unsigned kNobody = 65534;
  // The unprivileged user must be able to make files in the folder.
  dir_.OpenToEveryone();
  const std::string path = dir_.File("QV.INI");
  const std::string text = credentials::FormatCredentialFile({db_, "", "old", "SQLITE"});
  struct Case {
    const char* name;
    unsigned uid;
    unsigned gid;
    unsigned mode;
    std::string reason;  // empty: set works
  };
  // A root-owned 0644 file is not writable by the caller. A root-owned 0666 file is, but its owner
  // cannot be kept. The caller's file in root's group cannot keep its group. Only the caller's own
  // file in its own group works.
  const Case cases[] = {
      {"a file the caller may not write", 0, 0, 0644,
       "sie ist fuer diesen Benutzer schreibgeschuetzt"},
      {"another user's file the caller may write", 0, 0, 0666,
       "ihr Eigentuemer und ihre Gruppe koennen nicht beibehalten werden (das kann nur "
       "root oder ihr Eigentuemer, wenn er Mitglied ihrer Gruppe ist)"},
      {"the caller's file in a group not the caller's", kNobody, 0, 0660,
       "ihr Eigentuemer und ihre Gruppe koennen nicht beibehalten werden (das kann nur "
       "root oder ihr Eigentuemer, wenn er Mitglied ihrer Gruppe ist)"},
      {"the caller's own file", kNobody, kNobody, 0640, ""},
  };
  // Each run is as the unprivileged user.
  ProcessOptions as_nobody;
  // The run is started as the unprivileged user.
  as_nobody.unprivileged = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.Write("QV.INI", text);
    // Owner and group for this case.
    ASSERT_EQ(chown(path.c_str(), c.uid, c.gid), 0);
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    const ProcessResult result = Cred({"set", "QV.INI", "PASS"}, "new\n", as_nobody);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // Owner, group and mode stay in every case, whether set worked or not.
    EXPECT_EQ(info.st_uid, c.uid);
    EXPECT_EQ(info.st_gid, c.gid);
    EXPECT_EQ(info.st_mode & 07777U, c.mode);
    // An empty reason means set must work.
    if (c.reason.empty()) {
      EXPECT_EQ(result.exit_status, 0) << result.err;
      EXPECT_EQ(Lookup(Read("QV.INI"), "PASS"), "new");
    } else {
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_EQ(result.err, "kolvadex-cred: die Datei QV.INI kann nicht geschrieben werden: " +
                                c.reason + " (sie ist unveraendert)\n");
      // On refusal the file is byte for byte as before; the Names() check below also expects no
      // lock file, so these refusals come before the lock.
      EXPECT_EQ(Read("QV.INI"), text);
    }
    // Refused before the lock: no lock file.
    EXPECT_EQ(Names(), c.reason.empty()
                           ? (std::vector<std::string>{"KOLVADEX.SQLITE.INI", "QV.INI",
                                                       "QV.INI.lock", "app.db"})
                           : (std::vector<std::string>{"KOLVADEX.SQLITE.INI", "QV.INI", "app.db"}));
  }
}

// Secrets in a NET8 service must be masked by show and by kolvadex's trace alike.
TEST_F(CredToolTest, ShowMasksAPasswordInTheService) {
  struct Case {
    std::string service;
    std::string shown;
  };
  // URI password, keyword and query parameters, names in any case, a quoted value with a blank
  // masked whole, and a percent-encoded parameter name. A service with no secret is shown
  // unchanged.
  const Case cases[] = {
      {"postgresql://u:hunter2@h/d", "postgresql://u:********@h/d"},
      {"host=h password=hunter2", "host=h password=********"},
      {"postgresql://h/d?password=hunter2", "postgresql://h/d?password=********"},
      {"db1.example.com:1521/QV", "db1.example.com:1521/QV"},
      // Every parameter libpq takes for a secret, in any case and either form.
      {"host=h sslpassword=hunter2 sslkey=/k.pem", "host=h sslpassword=******** sslkey=/k.pem"},
      {"host=h SSLPassword='hun ter2' oauth_client_secret=hunter2",
       "host=h SSLPassword=******** oauth_client_secret=********"},
      {"postgresql://u@h/d?sslpassword=hunter2&OAUTH_CLIENT_SECRET=hunter2&sslmode=require",
       "postgresql://u@h/d?sslpassword=********&OAUTH_CLIENT_SECRET=********&sslmode=require"},
      {"postgresql://h/d?ssl%70assword=hunter2", "postgresql://h/d?ssl%70assword=********"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.service);
    // The PASS value is empty, so only NET8 can show the secret.
    dir_.Write("QV.INI", credentials::FormatCredentialFile({c.service, "u", "", "POSTGRESQL"}));
    // The fixed start of the NET8 line.
    const std::string line =
        "  Zeilen 1-2: Nummer 1, Abschnitt 'KOLVADEX', Schluessel 'NET8', Wert '";
    const ProcessResult shown = Cred({"show", "QV.INI"});
    EXPECT_EQ(shown.exit_status, 0);
    EXPECT_NE(shown.out.find(line + c.shown + "'\n"), std::string::npos) << shown.out;
    // The secret's text appears nowhere in the output.
    EXPECT_EQ(shown.out.find("hunter2"), std::string::npos) << shown.out;
    // --reveal shows the service as stored.
    const ProcessResult revealed = Cred({"show", "--reveal", "QV.INI"});
    EXPECT_NE(revealed.out.find(line + c.service + "'\n"), std::string::npos) << revealed.out;
    // kolvadex's trace masks the service the same way (the connect fails:
    // there is no Oracle client here).
    dir_.Write("QV.INI", credentials::FormatCredentialFile({c.service, "u", "", "ORACLE"}));
    // The trace line is printed even though the connect fails.
    const ProcessResult traced = Kolvadex({"CLOSE", "QV.INI", "/D"});
    // The trace masks DbName the same way.
    EXPECT_NE(traced.out.find("  DbName   = '" + c.shown + "'\n"), std::string::npos) << traced.out;
    EXPECT_EQ(traced.out.find("hunter2"), std::string::npos) << traced.out;
  }
}

// A record that answers every key may answer NET8 under another key's name:
// its value is masked as a service, as kolvadex's trace masks it.
TEST_F(CredToolTest, ShowMasksAPasswordInAServiceAnsweredByARecordForEveryKey) {
  dir_.Write("QV.INI", Record("Q;P;", "3", "PASS", "tiger") +
                           Record("Q;P;", "0", "LOGIN", "postgresql://u:hunter2@h/d"));
  const ProcessResult shown = Cred({"show", "QV.INI"});
  EXPECT_EQ(shown.exit_status, 0);
  // Only the password part is stars; the rest of the URI shows.
  EXPECT_NE(shown.out.find("  Zeilen 3-4: Nummer 0, Abschnitt 'P', Schluessel 'LOGIN', Wert "
                           "'postgresql://u:********@h/d'\n"),
            std::string::npos)
      << shown.out;
  // NET8 is answered by the number-0 record.
  EXPECT_NE(shown.out.find("  NET8      <- Zeilen 3-4 (beantwortet jede Anfrage: Nummer 0)\n"),
            std::string::npos)
      << shown.out;
  // The secret text appears nowhere.
  EXPECT_EQ(shown.out.find("hunter2"), std::string::npos) << shown.out;
}

TEST_F(CredToolTest, CheckFlagsADatabaseSystemKolvadexCannotUse) {
  // Makes a full file with a fixed NET8.
  const auto file = [](const std::string& login, const std::string& pass,
                       const std::string& db_system) {
    return credentials::FormatCredentialFile({"svc", login, pass, db_system});
  };
  // White space at either end, a tab included, makes kolvadex choose Oracle, by the message.
  const std::string blanks =
      "QV.INI:8: Wert fuer DB_SYSTEM beginnt oder endet mit Leerraum; kolvadex nimmt ihn, wie er "
      "ist, und waehlt damit Oracle\n";
  // A path sign means kolvadex reads no statement file and ends with status 3, by the message.
  const std::string path =
      "QV.INI:8: Wert fuer DB_SYSTEM enthaelt '/', '\\' oder '..'; kolvadex liest damit keine "
      "Anweisungsdatei (Status 3)\n";
  struct Case {
    std::string name;
    std::string file;
    std::string out;
  };
  // "both" gives both lines, white space first.
  const Case cases[] = {
      {"blanks around SQLite", file("", "", " SQLITE "), blanks},
      {"a tab after PostgreSQL", file("u", "p", "POSTGRESQL\t"), blanks},
      {"a folder", file("u", "p", "../ORACLE"), path},
      {"a slash", file("u", "p", "A/B"), path},
      {"a backslash", file("u", "p", "A\\B"), path},
      {"two dots", file("u", "p", "A..B"), path},
      {"both", file("u", "p", " ../X"), blanks + path},
  };
  // Each case must fail check with exactly its lines.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.Write("QV.INI", c.file);
    const ProcessResult result = Cred({"check", "QV.INI"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, c.out);
  }
  // Oracle without user and password is external authentication.
  for (const std::string db_system : {"ORACLE", "oracle", "QV"}) {
    // Empty LOGIN and PASS.
    dir_.Write("QV.INI", file("", "", db_system));
    const ProcessResult external = Cred({"check", "QV.INI"});
    // Passes for ORACLE in any case and for an unknown name such as QV.
    EXPECT_EQ(external.exit_status, 0) << db_system;
    EXPECT_EQ(external.out, "QV.INI: in Ordnung\n");
  }
  // A password without a user.
  dir_.Write("QV.INI", file("", "tiger", "ORACLE"));
  EXPECT_EQ(Cred({"check", "QV.INI"}).out, "QV.INI:4: Wert fuer LOGIN ist entschluesselt leer\n");
  // SQLite has no passwords: one stored for it is never used.
  dir_.Write("QV.INI", file("", "tiger", "sqlite"));
  // For lower-case sqlite too.
  const ProcessResult unused = Cred({"check", "QV.INI"});
  // A stored SQLite password is a problem for check (status 1); write only warns about the same
  // thing.
  EXPECT_EQ(unused.exit_status, 1);
  EXPECT_EQ(unused.out,
            "QV.INI:6: Wert fuer PASS ist gesetzt, aber SQLite kennt keine Passwoerter; kolvadex "
            "verwendet ihn nicht\n");
}

// Section and key are read up to the line end, which is not part of them.
TEST_F(CredToolTest, ShowsFieldsWithoutTheirLineEnd) {
  // "K;;": the section runs from the second ";" to the end of the line.
  dir_.Write("QV.INI", "K;;\r\n1;NET8;" + EncryptValue("svc") + "\r\nK;P;\n5;;\n");
  // show reports the fields.
  const ProcessResult shown = Cred({"show", "QV.INI"});
  EXPECT_EQ(shown.exit_status, 0);
  // A section of ';', without the CR of CR LF.
  EXPECT_NE(
      shown.out.find("  Zeilen 1-2: Nummer 1, Abschnitt ';', Schluessel 'NET8', Wert 'svc'\n"),
      std::string::npos)
      << shown.out;
  // The line "5;;" gives number 5, key ';' and an empty value.
  EXPECT_NE(shown.out.find("  Zeilen 3-4: Nummer 5, Abschnitt 'P', Schluessel ';', Wert ''\n"),
            std::string::npos)
      << shown.out;
}

// After "--", a file name may begin with '-'.
TEST_F(CredToolTest, AFileNameMayBeginWithADashAfterTheOptions) {
  // The file -F.INI.
  const ProcessResult written = Cred({"write", "--", "-F.INI"}, db_ + "\n\n\nSQLITE\n");
  EXPECT_EQ(written.exit_status, 0) << written.err;
  EXPECT_EQ(Read("-F.INI"), Written(credentials::FormatCredentialFile({db_, "", "", "SQLITE"})));
  // set also takes "--" before its file.
  const ProcessResult set = Cred({"set", "--", "-F.INI", "PASS"}, "new\n");
  EXPECT_EQ(set.exit_status, 0) << set.err;
  // show takes "--" after --reveal.
  EXPECT_EQ(Cred({"show", "--reveal", "--", "-F.INI"}).exit_status, 0);
  // set changed the file.
  EXPECT_EQ(Lookup(Read("-F.INI"), "PASS"), "new");
  // "-" alone before "--" is refused, whatever the standard input holds: no file "-".
  const ProcessResult dash = Cred({"write", "-"}, db_ + "\n\n\nSQLITE\n");
  // Status 2, and the file "-" is not made.
  EXPECT_EQ(dash.exit_status, 2);
  EXPECT_EQ(dash.err, "kolvadex-cred: unerwartetes Argument '-'\nHilfe: kolvadex-cred --help\n");
  // No file named "-" exists.
  EXPECT_FALSE(std::filesystem::exists(dir_.File("-")));
  // After "--", "-" is a file name.
  const ProcessResult named_dash = Cred({"write", "--", "-"}, db_ + "\n\n\nSQLITE\n");
  EXPECT_EQ(named_dash.exit_status, 0) << named_dash.err;
  EXPECT_EQ(Read("-"), Written(credentials::FormatCredentialFile({db_, "", "", "SQLITE"})));
  // One name after "--"; more are refused.
  const ProcessResult extra = Cred({"check", "--", "-F.INI", "x"});
  EXPECT_EQ(extra.exit_status, 2);
  EXPECT_EQ(extra.err, "kolvadex-cred: unerwartetes Argument 'x'\nHilfe: kolvadex-cred --help\n");
}

// Each usage line is followed by a blank, the start of the column padding.
TEST_F(CredToolTest, HelpListsEachCommandWithItsArguments) {
  const ProcessResult help = Cred({"--help"});
  EXPECT_EQ(help.exit_status, 0);
  // The file and key arguments in each usage line.
  for (const char* usage :
       {"  encrypt ", "  decrypt ", "  write DATEI [--force] ", "  set DATEI SCHLUESSEL ",
        "  show DATEI [--reveal] ", "  check DATEI "}) {
    // The whole help is printed on failure.
    EXPECT_NE(help.out.find(usage), std::string::npos) << usage << "\n" << help.out;
  }
}

TEST_F(CredToolTest, AnInputLineMayHoldOneMebibyte) {
  // 1 << 20 = 1048576 bytes, the longest line allowed.
  const std::string longest(std::size_t{1} << 20, 'x');
  // Exactly the limit plus LF is accepted.
  const ProcessResult taken = Cred({"encrypt"}, longest + "\n");
  EXPECT_EQ(taken.exit_status, 0);
  EXPECT_EQ(taken.out, EncryptValue(longest) + "\n");
  // CR LF ends a line as LF does: the CR counts for nothing.
  const ProcessResult crlf = Cred({"encrypt"}, longest + "\r\n");
  EXPECT_EQ(crlf.exit_status, 0) << crlf.err;
  // EXPECT_TRUE keeps a failure from printing both outputs of several megabytes.
  EXPECT_TRUE(crlf.out == taken.out);
  // One byte too many, whether with LF, CR LF or no line end. A CR not followed by LF counts as a
  // byte of the line: longest + "\r" is 1048577 bytes.
  for (const std::string& input :
       {longest + "x\n", longest + "x\r\n", longest + "\r", longest + "\rx\n", longest + "x"}) {
    const ProcessResult refused = Cred({"encrypt"}, input);
    EXPECT_EQ(refused.exit_status, 1) << input.size();
    // All are refused with the same message.
    EXPECT_EQ(refused.err, "kolvadex-cred: eine Eingabezeile ist laenger als 1048576 Bytes\n");
  }
}

// ---- On a terminal --------------------------------------------------------

struct TerminalResult {
  int exit_status = -1;  // the exit status, or 128 + signal number
  std::string screen;    // everything the terminal showed
  // Whether the terminal echoes again after the program ended, so a run that turned echo off must
  // turn it back on.
  bool echo_after = false;
};

// Runs kolvadex-cred on a new pseudo terminal in `folder` and types each of
// `typed` (a line, or a single control character) once the program waits at
// its next prompt, which ends with ": ".
TerminalResult RunOnTerminal(const std::vector<std::string>& args, const std::string& folder,
                             const std::vector<std::string>& typed) {
  // exit_status stays -1 if forkpty fails.
  TerminalResult result;
  int terminal = -1;
  // The child gets the new pseudo terminal as its controlling terminal and its standard streams;
  // terminal is the parent's master side.
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  // Fails the test.
  if (pid < 0) {
    ADD_FAILURE() << "forkpty failed";
    return result;
  }
  // In the child.
  if (pid == 0) {
    // Statuses 126 and 127 tell a failed chdir from a failed exec.
    if (chdir(folder.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    // execv needs non-const char pointers, so the program and arguments are copied into strings
    // the child owns.
    std::string program = KOLVADEX_CRED_BINARY;
    argv.push_back(program.data());
    // Copies of the arguments.
    std::vector<std::string> copies = args;
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // Returns only on failure.
    execv(argv[0], argv.data());
    // _exit, not exit.
    _exit(127);
  }
  // Reads what the terminal showed into result.screen. Gives false on a timeout, an end of input
  // or an error.
  const auto read_some = [&](int timeout_ms) {
    pollfd fd{terminal, POLLIN, 0};
    // Waits at most timeout_ms for output.
    if (poll(&fd, 1, timeout_ms) <= 0) return false;
    char buffer[4096];
    const ssize_t n = read(terminal, buffer, sizeof buffer);
    // No more output.
    if (n <= 0) return false;
    result.screen.append(buffer, static_cast<std::size_t>(n));
    return true;
  };
  // Size of the screen when the last input was typed. A prompt only counts if it is new text since
  // then, so one prompt is never answered twice.
  std::size_t seen = 0;
  for (const std::string& input : typed) {
    // Each prompt gets up to 20 seconds; after that the input is typed anyway.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits for new output that ends with ": ".
    while (!(result.screen.size() > seen && result.screen.ends_with(": ")) &&
           std::chrono::steady_clock::now() < deadline) {
      read_some(100);
    }
    // The screen so far.
    seen = result.screen.size();
    // A single control character such as "\x03" or "\x04" is sent as is, for the terminal to turn
    // into an interrupt or an end of input. Anything else is followed by CR, the Enter key.
    const std::string keys = input.size() == 1 && input[0] < ' ' ? input : input + "\r";
    // Each write must send every byte.
    EXPECT_EQ(write(terminal, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  // Filled by waitpid.
  int status = 0;
  // A program that still waits for input after everything was typed is a
  // failure, not a hanging test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Keeps reading while the child runs, so it never blocks writing to a full terminal.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    // After the deadline the child is killed; the loop then reaps it.
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "kolvadex-cred did not end: " << result.screen;
      // SIGKILL.
      kill(pid, SIGKILL);
    }
    // Short reads keep the loop responsive.
    read_some(50);
  }
  // Takes whatever output is left without waiting.
  while (read_some(0)) {
  }
  // Read after the child ended, so these are the settings it left.
  termios settings{};
  // True only if ECHO is on again.
  result.echo_after = tcgetattr(terminal, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
  close(terminal);
  // 128 + signal number when a signal ended the child.
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// A real terminal, so the tool prompts and turns echo off for the password.
TEST_F(CredToolTest, OnATerminalThePasswordIsTypedWithoutEcho) {
  // The password is typed twice, the second time as the check.
  const TerminalResult result = RunOnTerminal({"write", "QV.INI"}, dir_.path(),
                                              {db_, "scott", "s3cret!", "s3cret!", "SQLITE"});
  EXPECT_EQ(result.exit_status, 0) << result.screen;
  // The NET8, LOGIN and DB_SYSTEM answers show, but neither password. Lines end in CR LF because
  // the terminal turns each LF the program writes into CR LF. The SQLite password warning arrives
  // on the same screen.
  EXPECT_EQ(result.screen,
            "Dienstname (NET8): " + db_ +
                "\r\nBenutzer (LOGIN): scott\r\nPasswort (PASS): \r\n"
                "Noch einmal zur Kontrolle: \r\nDatenbanksystem (DB_SYSTEM): SQLITE\r\n"
                "kolvadex-cred: Warnung: QV.INI:6: Wert fuer PASS ist gesetzt, aber SQLite kennt "
                "keine Passwoerter; kolvadex verwendet ihn nicht\r\n");
  // Echo is back on after the run.
  EXPECT_TRUE(result.echo_after);
  const std::string text = Read("QV.INI");
  EXPECT_EQ(Lookup(text, "PASS"), "s3cret!");
  // kolvadex uses the file made at the terminal.
  EXPECT_EQ(Kolvadex({"CLOSE", "QV.INI", "alpha"}).exit_status, 58);

  // set PASS asks twice as well.
  const TerminalResult rotated =
      RunOnTerminal({"set", "QV.INI", "PASS"}, dir_.path(), {"n3w", "n3w"});
  EXPECT_EQ(rotated.exit_status, 0) << rotated.screen;
  // The new password never shows on the screen.
  EXPECT_EQ(rotated.screen.find("n3w"), std::string::npos) << rotated.screen;
  EXPECT_EQ(Lookup(Read("QV.INI"), "PASS"), "n3w");
}

// Two different password entries end the run with status 1.
TEST_F(CredToolTest, OnATerminalTwoDifferentPasswordsAreRefused) {
  // Only four inputs: the run ends at the mismatch, before DB_SYSTEM.
  const TerminalResult result =
      RunOnTerminal({"write", "QV.INI"}, dir_.path(), {"svc", "scott", "one", "two"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_TRUE(result.screen.ends_with("kolvadex-cred: die beiden Eingaben sind verschieden\r\n"))
      << result.screen;
  // No file was made.
  EXPECT_FALSE(std::filesystem::exists(dir_.File("QV.INI")));
}

// Ctrl-C and Ctrl-D at a prompt without echo.
TEST_F(CredToolTest, OnATerminalAnInterruptBringsTheEchoBack) {
  // Ctrl-C at encrypt's prompt.
  const TerminalResult result = RunOnTerminal({"encrypt"}, dir_.path(), {"\x03"});
  // The interrupt ends the tool, giving 128 + SIGINT.
  EXPECT_EQ(result.exit_status, 128 + SIGINT) << result.screen;
  EXPECT_TRUE(result.echo_after);
  // Ctrl-D on an empty line ends input.
  const TerminalResult ended = RunOnTerminal({"decrypt"}, dir_.path(), {"\x04"});
  EXPECT_EQ(ended.exit_status, 1) << ended.screen;
  // decrypt then reports the end of input, with status 1 and echo on again.
  EXPECT_TRUE(ended.screen.ends_with("kolvadex-cred: Eingabe abgebrochen\r\n")) << ended.screen;
  EXPECT_TRUE(ended.echo_after);
}

}  // namespace
}  // namespace kolvadex::testing
