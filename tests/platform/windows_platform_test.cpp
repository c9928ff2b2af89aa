// The Windows platform layer beyond what atomic_file_test.cpp and
// file_lock_test.cpp check on every platform: atomic replacement with an
// owner-only access list, devices refused for reading, replacing and locking,
// file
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
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "db/oracle/charset.h"
#include "db/oracle/client_library.h"
#include "platform/atomic_file.h"
#include "platform/dynamic_library.h"
#include "platform/environment.h"
#include "platform/file_lock.h"
#include "platform/file_names.h"
#include "platform/input_file.h"
#include "platform/locale_charset.h"
#include "platform/system_error_windows.h"
#include "platform/text_file.h"
#include "support/temp_dir.h"

namespace kolvadex::testing {
namespace {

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

// Only a file on a disk is replaced: a device is refused before anything is
// written (atomic_file_test.cpp: a folder).
TEST(WindowsAtomicFileTest, ReplacesOnlyRegularFilesAndAsksForWriteAccessToKeepTheMode) {
  const TempDir dir;
  for (const ExistingFile existing : {ExistingFile::kReplace, ExistingFile::kReplaceKeepingMode}) {
    EXPECT_EQ(platform::CheckReplaceable("NUL", existing), AtomicWriteResult::Outcome::kNotRegular);
    EXPECT_EQ(platform::WriteFileAtomically("NUL", "x", existing).outcome,
              AtomicWriteResult::Outcome::kNotRegular);
  }

  const std::string path = dir.File("QV.INI");
  dir.Write("QV.INI", "old");
  EXPECT_EQ(platform::CheckReplaceable(path, ExistingFile::kReplaceKeepingMode),
            AtomicWriteResult::Outcome::kWritten);
  ASSERT_NE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY), 0);
  EXPECT_EQ(platform::CheckReplaceable(path, ExistingFile::kReplaceKeepingMode),
            AtomicWriteResult::Outcome::kNotWritable);
  EXPECT_EQ(platform::WriteFileAtomically(path, "new", ExistingFile::kReplaceKeepingMode).outcome,
            AtomicWriteResult::Outcome::kNotWritable);
  EXPECT_EQ(platform::ReadTextFile(path).text, "old");
  ASSERT_NE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL), 0);
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

// The NUL device is refused unopened (input_file_test.cpp: a file and a
// folder).
TEST(WindowsInputFileTest, RefusesADevice) {
  const platform::InputFile refused = platform::OpenInputFile("NUL");
  EXPECT_EQ(refused.outcome, platform::InputFile::Outcome::kNotRegular);
  EXPECT_FALSE(refused.file);
}

// A device in the lock file's place is refused at once (file_lock_test.cpp:
// a folder).
TEST(WindowsFileLockTest, RefusesADeviceAtOnce) {
  const auto started = std::chrono::steady_clock::now();
  const platform::FileLockResult refused =
      platform::FileLock::Acquire("NUL", std::chrono::seconds(10));
  EXPECT_EQ(refused.outcome, platform::FileLockResult::Outcome::kNotRegular);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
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
  using Names = std::vector<std::string>;
  EXPECT_EQ(platform::FindInFolder("", "KOLVADEX.SQLITE.INI"), Names{"kolvadex.Sqlite.ini"});
  EXPECT_EQ(platform::FindInFolder("", "KOLVADEX.ORACLE.INI"), Names{});
  EXPECT_EQ(platform::FindInFolder("", "K*.INI"), Names{"K*.INI"});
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
