// The POSIX platform layer beyond what atomic_file_test.cpp and
// file_lock_test.cpp and input_file_test.cpp check on every platform: modes,
// FIFOs, devices and links for replacing, reading and locking, flock as other processes see it, and
// loading shared libraries (a bare name never from the working directory).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/dynamic_library.h"
#include "platform/file_lock.h"
#include "platform/input_file.h"
#include "platform/text_file.h"
#include "support/temp_dir.h"

namespace kolvadex::testing {
namespace {

using platform::AtomicWriteResult;
using platform::ExistingFile;

unsigned Mode(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777U;
}

std::vector<std::string> Names(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A new file is for its owner alone; kReplaceKeepingMode keeps every bit of
// the mode, set-group-ID and sticky included. Through a symbolic link the
// file it names is replaced.
TEST(PosixAtomicFileTest, ModesAreForTheOwnerAloneOrKeptBitForBit) {
  const TempDir dir;
  const std::string path = dir.File("QV.INI");
  ASSERT_EQ(platform::WriteFileAtomically(path, "one\n", ExistingFile::kKeep).outcome,
            AtomicWriteResult::Outcome::kWritten);
  EXPECT_EQ(Mode(path), 0600U);
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  ASSERT_EQ(platform::WriteFileAtomically(path, "two", ExistingFile::kReplace).outcome,
            AtomicWriteResult::Outcome::kWritten);
  EXPECT_EQ(Mode(path), 0600U);
  ASSERT_EQ(chmod(path.c_str(), 03640), 0);
  ASSERT_EQ(platform::WriteFileAtomically(path, "three", ExistingFile::kReplaceKeepingMode).outcome,
            AtomicWriteResult::Outcome::kWritten);
  EXPECT_EQ(Mode(path), 03640U);

  std::filesystem::create_symlink("QV.INI", dir.File("LINK.INI"));
  EXPECT_EQ(
      platform::WriteFileAtomically(dir.File("LINK.INI"), "four", ExistingFile::kReplaceKeepingMode)
          .outcome,
      AtomicWriteResult::Outcome::kWritten);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("LINK.INI")));
  EXPECT_EQ(platform::ReadTextFile(path).text, "four");
  EXPECT_EQ(Mode(path), 03640U);
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"LINK.INI", "QV.INI"}));
}

// A FIFO, also through a link, is refused before anything is written (and
// never opened: it would block), and left alone.
TEST(PosixAtomicFileTest, RefusesAFifoWithoutOpeningIt) {
  const TempDir dir;
  ASSERT_EQ(mkfifo(dir.File("FIFO").c_str(), 0600), 0);
  std::filesystem::create_symlink("FIFO", dir.File("TO-FIFO"));
  for (const char* name : {"FIFO", "TO-FIFO"}) {
    SCOPED_TRACE(name);
    for (const ExistingFile existing :
         {ExistingFile::kReplace, ExistingFile::kReplaceKeepingMode}) {
      EXPECT_EQ(platform::CheckReplaceable(dir.File(name), existing),
                AtomicWriteResult::Outcome::kNotRegular);
      EXPECT_EQ(platform::WriteFileAtomically(dir.File(name), "x", existing).outcome,
                AtomicWriteResult::Outcome::kNotRegular);
    }
  }
  EXPECT_EQ(std::filesystem::status(dir.File("FIFO")).type(), std::filesystem::file_type::fifo);
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"FIFO", "TO-FIFO"}));
}

// FIFOs, devices and links to them are refused unopened, without waiting for
// a writer; a link to a file reads the file, a link to nothing is missing.
TEST(PosixInputFileTest, RefusesFifosAndDevicesWithoutWaitingAndFollowsLinks) {
  using Outcome = platform::InputFile::Outcome;
  const TempDir dir;
  dir.Write("QV.INI", "[S]\n");
  std::filesystem::create_symlink("QV.INI", dir.File("LINK.INI"));
  ASSERT_EQ(mkfifo(dir.File("FIFO").c_str(), 0600), 0);  // no writer: must not block
  std::filesystem::create_symlink("FIFO", dir.File("TO-FIFO"));
  std::filesystem::create_symlink("/dev/zero", dir.File("ZERO"));
  std::filesystem::create_symlink("nowhere", dir.File("DANGLING"));
  struct Case {
    const char* name;
    Outcome outcome;
  };
  for (const Case& c : {Case{"LINK.INI", Outcome::kOpened}, Case{"FIFO", Outcome::kNotRegular},
                        Case{"TO-FIFO", Outcome::kNotRegular}, Case{"ZERO", Outcome::kNotRegular},
                        Case{"DANGLING", Outcome::kMissing}}) {
    SCOPED_TRACE(c.name);
    const platform::InputFile file = platform::OpenInputFile(dir.File(c.name));
    EXPECT_EQ(file.outcome, c.outcome);
    EXPECT_EQ(file.file != nullptr, c.outcome == Outcome::kOpened);
  }
}

TEST(PosixFileLockTest, AnotherProcessSeesTheLockHeldUntilItIsReleased) {
  const TempDir dir;
  const std::string path = dir.File("QV.INI.lock");
  platform::FileLockResult held = platform::FileLock::Acquire(path, std::chrono::milliseconds(0));
  ASSERT_EQ(held.outcome, platform::FileLockResult::Outcome::kLocked);
  const int other = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
  held.lock.reset();
  EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  close(other);
}

// A FIFO (opening it could block) or a symbolic link (it could make or lock
// a file elsewhere) in the lock file's place is refused at once, even with a
// long timeout, and left as it is.
TEST(PosixFileLockTest, RefusesAFifoAndALinkWithoutWaiting) {
  using Outcome = platform::FileLockResult::Outcome;
  const TempDir dir;
  ASSERT_EQ(mkfifo(dir.File("FIFO").c_str(), 0600), 0);
  dir.Write("FILE", "");
  std::filesystem::create_symlink("FILE", dir.File("LINK"));
  std::filesystem::create_symlink("nowhere", dir.File("DANGLING"));
  for (const char* name : {"FIFO", "LINK", "DANGLING"}) {
    SCOPED_TRACE(name);
    const auto started = std::chrono::steady_clock::now();
    const platform::FileLockResult refused =
        platform::FileLock::Acquire(dir.File(name), std::chrono::seconds(10));
    EXPECT_EQ(refused.outcome, Outcome::kNotRegular);
    EXPECT_FALSE(refused.lock.has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("nowhere")));
  EXPECT_EQ(std::filesystem::status(dir.File("FIFO")).type(), std::filesystem::file_type::fifo);
}

TEST(PosixDynamicLibraryTest, OpensByPathAndBindsWhatItExports) {
  platform::DynamicLibrary library;
  std::string error;
  ASSERT_TRUE(library.Open(std::string(KOLVADEX_OCI_STANDIN_DIR) + "/libclntsh.so", error))
      << error;
  EXPECT_NE(library.Symbol("OCIEnvCreate"), nullptr);
  EXPECT_EQ(library.Symbol("kolvadex_no_such_function"), nullptr);

  platform::DynamicLibrary missing;
  EXPECT_FALSE(missing.Open("libkolvadex-none.so", error));
  EXPECT_NE(error.find("libkolvadex-none.so"), std::string::npos) << error;
  EXPECT_EQ(missing.Symbol("OCIEnvCreate"), nullptr);
}

TEST(PosixDynamicLibraryTest, NeverLoadsABareNameFromTheWorkingDirectory) {
  const TempDir dir;
  std::filesystem::copy_file(std::string(KOLVADEX_OCI_STANDIN_DIR) + "/libclntsh.so",
                             dir.File("libkolvadex-planted.so"));
  const WorkingDirectory in_folder(dir.path());
  platform::DynamicLibrary library;
  std::string error;
  EXPECT_FALSE(library.Open("libkolvadex-planted.so", error));
  EXPECT_NE(error.find("libkolvadex-planted.so"), std::string::npos) << error;
  // By its path the same file loads.
  EXPECT_TRUE(library.Open("./libkolvadex-planted.so", error)) << error;
}

}  // namespace
}  // namespace kolvadex::testing
