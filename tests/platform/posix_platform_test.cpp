// The POSIX platform layer: atomic replacement that keeps what set must keep,
// regular files only for reading and replacing, the lock file, and loading
// shared libraries (a bare name never from the working directory).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/dynamic_library.h"
#include "platform/file_lock.h"
#include "platform/input_file.h"
#include "support/temp_dir.h"

namespace kolvadex::testing {
namespace {

using platform::AtomicWriteResult;
using platform::ExistingFile;

std::string Content(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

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

TEST(PosixAtomicFileTest, KeepsAnExistingFileAndReplacesOnRequest) {
  const TempDir dir;
  const std::string path = dir.File("QV.INI");
  EXPECT_EQ(platform::WriteFileAtomically(path, "one\n", ExistingFile::kKeep).outcome,
            AtomicWriteResult::Outcome::kWritten);
  EXPECT_EQ(Mode(path), 0600U);
  EXPECT_EQ(platform::WriteFileAtomically(path, "two\n", ExistingFile::kKeep).outcome,
            AtomicWriteResult::Outcome::kExists);
  EXPECT_EQ(Content(path), "one\n");
  // kReplace makes a file for the owner alone; kReplaceKeepingMode keeps every
  // bit of the mode, set-group-ID and sticky included.
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  EXPECT_EQ(platform::WriteFileAtomically(path, "three", ExistingFile::kReplace).outcome,
            AtomicWriteResult::Outcome::kWritten);
  EXPECT_EQ(Content(path), "three");
  EXPECT_EQ(Mode(path), 0600U);
  ASSERT_EQ(chmod(path.c_str(), 03640), 0);
  EXPECT_EQ(platform::CheckReplaceable(path, ExistingFile::kReplaceKeepingMode),
            AtomicWriteResult::Outcome::kWritten);
  EXPECT_EQ(platform::WriteFileAtomically(path, "four", ExistingFile::kReplaceKeepingMode).outcome,
            AtomicWriteResult::Outcome::kWritten);
  EXPECT_EQ(Content(path), "four");
  EXPECT_EQ(Mode(path), 03640U);
  // Through a symbolic link the file it names is replaced; the link stays.
  std::filesystem::create_symlink("QV.INI", dir.File("LINK.INI"));
  EXPECT_EQ(platform::WriteFileAtomically(dir.File("LINK.INI"), "five",
                                          ExistingFile::kReplaceKeepingMode)
                .outcome,
            AtomicWriteResult::Outcome::kWritten);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("LINK.INI")));
  EXPECT_EQ(Content(path), "five");
  // No temporary file is left beside it.
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"LINK.INI", "QV.INI"}));
}

TEST(PosixAtomicFileTest, AFailedStepLeavesNothingAndSaysWhy) {
  const TempDir dir;
  const AtomicWriteResult result =
      platform::WriteFileAtomically(dir.File("no-such-folder/QV.INI"), "x", ExistingFile::kReplace);
  EXPECT_EQ(result.outcome, AtomicWriteResult::Outcome::kFailed);
  EXPECT_EQ(result.error_number, ENOENT);
  EXPECT_EQ(platform::ErrorText(result.error_number), "No such file or directory");
  EXPECT_TRUE(Names(dir).empty());
}

// Only a regular file is replaced; set also refuses a file with other names,
// which would keep the old content.
TEST(PosixAtomicFileTest, ReplacesOnlyRegularFilesAndRefusesOtherNamesToKeepTheMode) {
  const TempDir dir;
  std::filesystem::create_directory(dir.File("DIR"));
  ASSERT_EQ(mkfifo(dir.File("FIFO").c_str(), 0600), 0);
  std::filesystem::create_symlink("FIFO", dir.File("TO-FIFO"));
  for (const char* name : {"DIR", "FIFO", "TO-FIFO"}) {
    SCOPED_TRACE(name);
    for (const ExistingFile existing :
         {ExistingFile::kReplace, ExistingFile::kReplaceKeepingMode}) {
      EXPECT_EQ(platform::CheckReplaceable(dir.File(name), existing),
                AtomicWriteResult::Outcome::kNotRegular);
      EXPECT_EQ(platform::WriteFileAtomically(dir.File(name), "x", existing).outcome,
                AtomicWriteResult::Outcome::kNotRegular);
    }
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("DIR")));
  EXPECT_EQ(std::filesystem::status(dir.File("FIFO")).type(), std::filesystem::file_type::fifo);

  const std::string path = dir.File("QV.INI");
  dir.Write("QV.INI", "old");
  ASSERT_EQ(link(path.c_str(), dir.File("SAME.INI").c_str()), 0);
  EXPECT_EQ(platform::CheckReplaceable(path, ExistingFile::kReplaceKeepingMode),
            AtomicWriteResult::Outcome::kLinked);
  EXPECT_EQ(platform::WriteFileAtomically(path, "new", ExistingFile::kReplaceKeepingMode).outcome,
            AtomicWriteResult::Outcome::kLinked);
  EXPECT_EQ(Content(path), "old");
  EXPECT_EQ(platform::WriteFileAtomically(path, "new", ExistingFile::kReplace).outcome,
            AtomicWriteResult::Outcome::kWritten);
  EXPECT_EQ(Content(path), "new");
  EXPECT_EQ(Content(dir.File("SAME.INI")), "old");
  EXPECT_EQ(Names(dir),
            (std::vector<std::string>{"DIR", "FIFO", "QV.INI", "SAME.INI", "TO-FIFO"}));
}

std::string ReadAll(std::FILE* file) {
  std::string text;
  char buffer[256];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  return text;
}

TEST(PosixInputFileTest, ReadsARegularFileAsItIsAndRefusesEverythingElseWithoutWaiting) {
  using Outcome = platform::InputFile::Outcome;
  const TempDir dir;
  const std::string content("[S]\r\nA=1\n\x1a\0end", 14);
  dir.Write("QV.INI", content);
  std::filesystem::create_symlink("QV.INI", dir.File("LINK.INI"));
  for (const char* name : {"QV.INI", "LINK.INI"}) {
    platform::InputFile file = platform::OpenInputFile(dir.File(name));
    ASSERT_EQ(file.outcome, Outcome::kOpened) << name;
    ASSERT_TRUE(file.file);
    EXPECT_EQ(ReadAll(file.file.get()), content);
  }

  ASSERT_EQ(mkfifo(dir.File("FIFO").c_str(), 0600), 0);  // no writer: must not block
  std::filesystem::create_symlink("/dev/zero", dir.File("ZERO"));
  std::filesystem::create_symlink("nowhere", dir.File("DANGLING"));
  struct Case {
    std::string path;
    Outcome outcome;
  };
  const Case cases[] = {
      {dir.path(), Outcome::kNotRegular},
      {dir.File("FIFO"), Outcome::kNotRegular},
      {dir.File("ZERO"), Outcome::kNotRegular},
      {dir.File("none"), Outcome::kMissing},
      {dir.File("DANGLING"), Outcome::kMissing},
      {dir.File("none/deeper"), Outcome::kMissing},
      {dir.File("QV.INI/deeper"), Outcome::kMissing},  // ENOTDIR
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const platform::InputFile refused = platform::OpenInputFile(c.path);
    EXPECT_EQ(refused.outcome, c.outcome);
    EXPECT_FALSE(refused.file);
  }
}

TEST(PosixFileLockTest, ASecondAcquireTimesOutWhileTheFirstHoldsTheLock) {
  using Outcome = platform::FileLockResult::Outcome;
  using std::chrono::milliseconds;
  const TempDir dir;
  const std::string path = dir.File("QV.INI.lock");
  // A lock file left behind is simply taken.
  dir.Write("QV.INI.lock", "");
  platform::FileLockResult first = platform::FileLock::Acquire(path, milliseconds(0));
  ASSERT_EQ(first.outcome, Outcome::kLocked);
  ASSERT_TRUE(first.lock.has_value());

  const auto started = std::chrono::steady_clock::now();
  const platform::FileLockResult second = platform::FileLock::Acquire(path, milliseconds(100));
  EXPECT_EQ(second.outcome, Outcome::kTimedOut);
  EXPECT_FALSE(second.lock.has_value());
  EXPECT_GE(std::chrono::steady_clock::now() - started, milliseconds(100));

  // Another process sees the lock held as well.
  const int other = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);

  // Released (a moved lock releases once), the lock file stays and the lock
  // is taken again.
  platform::FileLock moved = std::move(*first.lock);
  first.lock.reset();
  EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
  { const platform::FileLock gone = std::move(moved); }
  EXPECT_TRUE(std::filesystem::is_regular_file(path));
  EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  close(other);
  platform::FileLockResult third = platform::FileLock::Acquire(path, milliseconds(0));
  EXPECT_EQ(third.outcome, Outcome::kLocked);

  const platform::FileLockResult failed =
      platform::FileLock::Acquire(dir.File("none/QV.INI.lock"), milliseconds(0));
  EXPECT_EQ(failed.outcome, Outcome::kFailed);
  EXPECT_EQ(failed.error_number, ENOENT);
}

// Whatever takes the lock file's place is refused at once, even with a long
// timeout, and left as it is.
TEST(PosixFileLockTest, RefusesAnythingButARegularFileWithoutWaiting) {
  using Outcome = platform::FileLockResult::Outcome;
  const TempDir dir;
  std::filesystem::create_directory(dir.File("DIR"));
  ASSERT_EQ(mkfifo(dir.File("FIFO").c_str(), 0600), 0);
  dir.Write("FILE", "");
  std::filesystem::create_symlink("FILE", dir.File("LINK"));
  std::filesystem::create_symlink("nowhere", dir.File("DANGLING"));
  for (const char* name : {"DIR", "FIFO", "LINK", "DANGLING"}) {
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
  // Moved, the library goes with the object.
  platform::DynamicLibrary moved = std::move(library);
  EXPECT_NE(moved.Symbol("OCIEnvCreate"), nullptr);
  EXPECT_EQ(library.Symbol("OCIEnvCreate"), nullptr);  // NOLINT(bugprone-use-after-move)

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
