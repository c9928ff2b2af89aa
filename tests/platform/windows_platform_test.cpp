// The Windows platform layer: atomic replacement with an owner-only access
// list, regular files only for reading and replacing, the lock file, file
// names without regard to case, and the rules for loading DLLs (the working
// directory is never searched; a DLL loaded by full path finds its
// dependencies beside it).
#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// windows.h first
#include <aclapi.h>
#include <direct.h>
#include <sddl.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "db/oracle/charset.h"
#include "db/oracle/client_library.h"
#include "platform/atomic_file.h"
#include "platform/dynamic_library.h"
#include "platform/file_lock.h"
#include "platform/file_names.h"
#include "platform/input_file.h"
#include "platform/locale_charset.h"
#include "platform/system_error_windows.h"
#include "support/temp_dir.h"

namespace kolvadex::testing {
namespace {

std::string Content(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A path of the build tree as Windows sees it. A cross-build names Linux paths,
// which Wine shows on drive Z:.
std::string BuildPath(const std::string& path) {
  return path.starts_with("/") ? "Z:" + path : path;
}

bool RunsUnderWine() {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Sets an environment variable for the test and takes it back afterwards.
class EnvironmentVariable {
 public:
  EnvironmentVariable(const char* name, const std::string& value) : name_(name) {
    old_ = platform::Environment(name);
    SetEnvironmentVariableA(name, value.empty() ? nullptr : value.c_str());
  }
  EnvironmentVariable(const EnvironmentVariable&) = delete;
  EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;
  ~EnvironmentVariable() { SetEnvironmentVariableA(name_, old_.empty() ? nullptr : old_.c_str()); }

 private:
  const char* name_;
  std::string old_;
};

using platform::AtomicWriteResult;
using platform::ExistingFile;

TEST(WindowsAtomicFileTest, KeepsAnExistingFileAndReplacesOnRequest) {
  const TempDir dir;
  const std::string path = dir.File("QV.INI");
  EXPECT_EQ(platform::WriteFileAtomically(path, "one\r\n", ExistingFile::kKeep).outcome,
            AtomicWriteResult::Outcome::kWritten);
  EXPECT_EQ(platform::WriteFileAtomically(path, "two\r\n", ExistingFile::kKeep).outcome,
            AtomicWriteResult::Outcome::kExists);
  EXPECT_EQ(Content(path), "one\r\n");
  EXPECT_EQ(platform::WriteFileAtomically(path, "three", ExistingFile::kReplace).outcome,
            AtomicWriteResult::Outcome::kWritten);
  EXPECT_EQ(Content(path), "three");
  EXPECT_EQ(platform::WriteFileAtomically(path, "four", ExistingFile::kReplaceKeepingMode).outcome,
            AtomicWriteResult::Outcome::kWritten);
  EXPECT_EQ(Content(path), "four");
  // No temporary file is left beside it.
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST(WindowsAtomicFileTest, AFailedStepLeavesNothingAndSaysWhy) {
  const TempDir dir;
  const AtomicWriteResult result =
      platform::WriteFileAtomically(dir.File("no-such-folder/QV.INI"), "x", ExistingFile::kReplace);
  EXPECT_EQ(result.outcome, AtomicWriteResult::Outcome::kFailed);
  // The same number and text as on Linux.
  EXPECT_EQ(result.error_number, ENOENT);
  EXPECT_EQ(platform::ErrorText(result.error_number), "No such file or directory");
}

// A system text (for a code without an errno number, or a DLL that cannot be
// loaded) is one line without a final ".", like the Linux texts.
TEST(WindowsSystemMessageTest, IsOneLineWithoutAFinalStop) {
  for (const DWORD code : {DWORD{ERROR_MOD_NOT_FOUND}, DWORD{ERROR_INVALID_PARAMETER}}) {
    const std::string text = platform::SystemMessage(code);
    EXPECT_FALSE(text.empty()) << code;
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    EXPECT_FALSE(text.ends_with('.') || text.ends_with(' ')) << text;
    EXPECT_EQ(platform::ErrorText(platform::ErrorNumber(code)), text) << code;
  }
  EXPECT_EQ(platform::SystemMessage(0xE0001234), "Fehler 3758101044");
}

// The counterpart of mode 0600: the access list is protected (nothing
// inherited from the folder) and grants access to the creating user alone.
TEST(WindowsAtomicFileTest, ANewFileGrantsAccessToItsCreatorAlone) {
  const TempDir dir;
  const std::string path = dir.File("QV.INI");
  ASSERT_EQ(platform::WriteFileAtomically(path, "x", ExistingFile::kKeep).outcome,
            AtomicWriteResult::Outcome::kWritten);

  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, &dacl, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  const std::unique_ptr<void, decltype(&LocalFree)> owned(descriptor, LocalFree);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_NE(GetSecurityDescriptorControl(descriptor, &control, &revision), 0);
  ASSERT_NE(dacl, nullptr);
  HANDLE token = nullptr;
  ASSERT_NE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token), 0);
  unsigned char user_buffer[256];
  DWORD size = sizeof user_buffer;
  ASSERT_NE(GetTokenInformation(token, TokenUser, user_buffer, size, &size), 0);
  CloseHandle(token);
  PSID user = reinterpret_cast<TOKEN_USER*>(user_buffer)->User.Sid;

  if (RunsUnderWine()) {
    // Wine keeps no access list: it shows one made from the Unix mode (the
    // owner and SYSTEM). What holds there: nobody else is granted anything.
    PSID system = nullptr;
    ASSERT_NE(ConvertStringSidToSidA("S-1-5-18", &system), 0);
    const std::unique_ptr<void, decltype(&LocalFree)> owned_system(system, LocalFree);
    for (WORD i = 0; i < dacl->AceCount; ++i) {
      void* ace = nullptr;
      ASSERT_NE(GetAce(dacl, i, &ace), 0);
      PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
      EXPECT_TRUE(EqualSid(sid, user) != 0 || EqualSid(sid, system) != 0) << "entry " << i;
    }
    return;
  }
  EXPECT_NE(control & SE_DACL_PROTECTED, 0);
  ASSERT_EQ(dacl->AceCount, 1);
  void* ace = nullptr;
  ASSERT_NE(GetAce(dacl, 0, &ace), 0);
  const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
  EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  EXPECT_NE(EqualSid(const_cast<DWORD*>(&allowed->SidStart), user), 0);
}

// Only a file on a disk is replaced: a folder and a device are refused before
// anything is written, and left alone.
TEST(WindowsAtomicFileTest, ReplacesOnlyRegularFilesAndAsksForWriteAccessToKeepTheMode) {
  const TempDir dir;
  std::filesystem::create_directory(dir.File("DIR"));
  for (const std::string& path : {dir.File("DIR"), std::string("NUL")}) {
    SCOPED_TRACE(path);
    for (const ExistingFile existing :
         {ExistingFile::kReplace, ExistingFile::kReplaceKeepingMode}) {
      EXPECT_EQ(platform::CheckReplaceable(path, existing),
                AtomicWriteResult::Outcome::kNotRegular);
      EXPECT_EQ(platform::WriteFileAtomically(path, "x", existing).outcome,
                AtomicWriteResult::Outcome::kNotRegular);
    }
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("DIR")));

  const std::string path = dir.File("QV.INI");
  dir.Write("QV.INI", "old");
  EXPECT_EQ(platform::CheckReplaceable(path, ExistingFile::kReplaceKeepingMode),
            AtomicWriteResult::Outcome::kWritten);
  ASSERT_NE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY), 0);
  EXPECT_EQ(platform::CheckReplaceable(path, ExistingFile::kReplaceKeepingMode),
            AtomicWriteResult::Outcome::kNotWritable);
  EXPECT_EQ(platform::WriteFileAtomically(path, "new", ExistingFile::kReplaceKeepingMode).outcome,
            AtomicWriteResult::Outcome::kNotWritable);
  EXPECT_EQ(Content(path), "old");
  ASSERT_NE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL), 0);
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    ++entries;
  }
  EXPECT_EQ(entries, 2);
}

std::string ReadAll(std::FILE* file) {
  std::string text;
  char buffer[256];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  return text;
}

TEST(WindowsInputFileTest, ReadsARegularFileAsItIsAndRefusesAFolderAndADevice) {
  using Outcome = platform::InputFile::Outcome;
  const TempDir dir;
  dir.Write("QV.INI", std::string("[S]\r\nA=1\n\x1a\0end", 14));
  platform::InputFile file = platform::OpenInputFile(dir.File("QV.INI"));
  ASSERT_EQ(file.outcome, Outcome::kOpened);
  ASSERT_TRUE(file.file);
  // Binary: CR LF, a Ctrl-Z and a zero byte come through untouched.
  EXPECT_EQ(ReadAll(file.file.get()), std::string("[S]\r\nA=1\n\x1a\0end", 14));

  struct Case {
    std::string path;
    Outcome outcome;
  };
  const Case cases[] = {
      {dir.path(), Outcome::kNotRegular},
      {"NUL", Outcome::kNotRegular},
      {dir.File("none"), Outcome::kMissing},
      {dir.File("none/deeper"), Outcome::kMissing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const platform::InputFile refused = platform::OpenInputFile(c.path);
    EXPECT_EQ(refused.outcome, c.outcome);
    EXPECT_FALSE(refused.file);
  }
}

TEST(WindowsFileLockTest, ASecondAcquireTimesOutWhileTheFirstHoldsTheLock) {
  using Outcome = platform::FileLockResult::Outcome;
  using std::chrono::milliseconds;
  const TempDir dir;
  const std::string path = dir.File("QV.INI.lock");
  // A lock file left behind by a run that was killed is taken over.
  dir.Write("QV.INI.lock", "");
  platform::FileLockResult first = platform::FileLock::Acquire(path, milliseconds(0));
  ASSERT_EQ(first.outcome, Outcome::kLocked);
  ASSERT_TRUE(first.lock.has_value());

  const platform::FileLockResult second = platform::FileLock::Acquire(path, milliseconds(100));
  EXPECT_EQ(second.outcome, Outcome::kTimedOut);
  EXPECT_FALSE(second.lock.has_value());

  // Released, the lock file is gone, and the lock is taken again.
  first.lock.reset();
  EXPECT_FALSE(std::filesystem::exists(path));
  platform::FileLockResult third = platform::FileLock::Acquire(path, milliseconds(0));
  ASSERT_EQ(third.outcome, Outcome::kLocked);
  third.lock.reset();
  EXPECT_FALSE(std::filesystem::exists(path));

  const platform::FileLockResult failed =
      platform::FileLock::Acquire(dir.File("none/QV.INI.lock"), milliseconds(0));
  EXPECT_EQ(failed.outcome, Outcome::kFailed);
  EXPECT_EQ(failed.error_number, ENOENT);
}

// The locale's character set is the ANSI code page, in which the arguments
// and files reach the tool; the Oracle client is asked for the same.
TEST(WindowsLocaleCharsetTest, IsTheAnsiCodePage) {
  const std::string charset = platform::LocaleCharset();
  EXPECT_EQ(charset, "CP" + std::to_string(GetACP()));
  if (GetACP() == 1252) {
    EXPECT_EQ(db::oracle::OracleCharsetName(charset), "WE8MSWIN1252");
  }
}

TEST(WindowsFileNamesTest, FindsTheStatementFileWhateverTheCaseOfItsName) {
  const TempDir dir;
  dir.Write("kolvadex.Sqlite.ini", "[S]\r\n");
  const WorkingDirectory in_folder(dir.path());
  EXPECT_EQ(platform::FindInWorkingDirectory("KOLVADEX.SQLITE.INI"), "kolvadex.Sqlite.ini");
  EXPECT_EQ(platform::FindInWorkingDirectory("KOLVADEX.ORACLE.INI"), "KOLVADEX.ORACLE.INI");
  EXPECT_EQ(platform::FindInWorkingDirectory("K*.INI"), "K*.INI");
  EXPECT_TRUE(platform::FileExists("KOLVADEX.SQLITE.INI"));
  EXPECT_FALSE(platform::FileExists("KOLVADEX.ORACLE.INI"));
}

TEST(WindowsDynamicLibraryTest, NeverLoadsADllFromTheWorkingDirectory) {
  const TempDir dir;
  // The Oracle stand-in under the names of both client libraries.
  std::filesystem::copy_file(BuildPath(KOLVADEX_OCI_STANDIN_DLL), dir.File("oci.dll"));
  std::filesystem::copy_file(BuildPath(KOLVADEX_OCI_STANDIN_DLL), dir.File("libpq.dll"));
  const WorkingDirectory in_folder(dir.path());
  const EnvironmentVariable no_home("ORACLE_HOME", "");

  for (const char* name : {"oci.dll", "libpq.dll"}) {
    platform::DynamicLibrary library;
    std::string error;
    EXPECT_FALSE(library.Open(name, error)) << name;
    EXPECT_NE(error.find(name), std::string::npos) << error;
  }
  // What the Oracle backend does: the planted oci.dll is not its client.
  std::string message;
  EXPECT_EQ(db::oracle::ClientLibrary::Load(message), nullptr);
  EXPECT_TRUE(
      message.starts_with("Oracle-Client-Bibliothek nicht geladen; versucht: oci.dll im "
                          "Suchpfad (ORACLE_HOME ist nicht gesetzt)"))
      << message;
  // By its full path the same file loads.
  platform::DynamicLibrary library;
  std::string error;
  EXPECT_TRUE(library.Open(dir.File("oci.dll"), error)) << error;
}

TEST(WindowsDynamicLibraryTest, FindsTheClientOnPathAndBelowOracleHome) {
  const TempDir dir;
  std::filesystem::create_directories(dir.File("home/bin"));
  std::filesystem::copy_file(BuildPath(KOLVADEX_OCI_STANDIN_DLL), dir.File("home/bin/oci.dll"));
  std::string message;
  {
    const EnvironmentVariable home("ORACLE_HOME", dir.File("home"));
    EXPECT_NE(db::oracle::ClientLibrary::Load(message), nullptr) << message;
  }
  {
    const EnvironmentVariable no_home("ORACLE_HOME", "");
    const EnvironmentVariable path("PATH",
                                   dir.File("home/bin") + ";" + platform::Environment("PATH"));
    EXPECT_NE(db::oracle::ClientLibrary::Load(message), nullptr) << message;
  }
}

// A client DLL loaded by full path (%ORACLE_HOME%\bin\oci.dll) needs the DLLs
// beside it; they are not on PATH.
TEST(WindowsDynamicLibraryTest, ADllLoadedByFullPathFindsItsDependenciesBesideIt) {
  platform::DynamicLibrary library;
  std::string error;
  ASSERT_TRUE(library.Open(BuildPath(KOLVADEX_DLL_PAIR_DIR) + "/kolvadex_outer.dll", error))
      << error;
  using Value = int (*)();
  const auto value = reinterpret_cast<Value>(library.Symbol("kolvadex_outer_value"));
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value(), 43);
}

}  // namespace
}  // namespace kolvadex::testing
