// Atomic replacement as every platform does it (platform/atomic_file.h);
// what only one platform has (modes, links, access lists, devices) is in
// posix_platform_test.cpp and windows_platform_test.cpp.
#include "platform/atomic_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/text_file.h"
#include "support/temp_dir.h"

namespace kolvadex::testing {
namespace {

using platform::AtomicWriteResult;
using platform::ExistingFile;

int Entries(const TempDir& dir) {
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    ++entries;
  }
  return entries;
}

TEST(AtomicFileTest, KeepsAnExistingFileAndReplacesOnRequest) {
  const TempDir dir;
  const std::string path = dir.File("QV.INI");
  EXPECT_EQ(platform::WriteFileAtomically(path, "one\r\n", ExistingFile::kKeep).outcome,
            AtomicWriteResult::Outcome::kWritten);
  EXPECT_EQ(platform::WriteFileAtomically(path, "two\r\n", ExistingFile::kKeep).outcome,
            AtomicWriteResult::Outcome::kExists);
  EXPECT_EQ(platform::ReadTextFile(path).text, "one\r\n");
  EXPECT_EQ(platform::WriteFileAtomically(path, "three", ExistingFile::kReplace).outcome,
            AtomicWriteResult::Outcome::kWritten);
  EXPECT_EQ(platform::ReadTextFile(path).text, "three");
  EXPECT_EQ(platform::CheckReplaceable(path, ExistingFile::kReplaceKeepingMode),
            AtomicWriteResult::Outcome::kWritten);
  EXPECT_EQ(platform::WriteFileAtomically(path, "four", ExistingFile::kReplaceKeepingMode).outcome,
            AtomicWriteResult::Outcome::kWritten);
  EXPECT_EQ(platform::ReadTextFile(path).text, "four");
  // No temporary file is left beside it.
  EXPECT_EQ(Entries(dir), 1);
}

TEST(AtomicFileTest, AFailedStepLeavesNothingAndSaysWhy) {
  const TempDir dir;
  const AtomicWriteResult result =
      platform::WriteFileAtomically(dir.File("no-such-folder/QV.INI"), "x", ExistingFile::kReplace);
  EXPECT_EQ(result.outcome, AtomicWriteResult::Outcome::kFailed);
  // The same number and text on every platform.
  EXPECT_EQ(result.error_number, ENOENT);
  EXPECT_EQ(platform::ErrorText(result.error_number), "No such file or directory");
  EXPECT_EQ(Entries(dir), 0);
}

// A folder is refused before anything is written; a file with other names
// (hard links) is refused where its mode is to be kept, since the other names
// would keep the old content, and replaced under the one name otherwise.
TEST(AtomicFileTest, RefusesAFolderAndKeepingTheModeOfAFileWithOtherNames) {
  const TempDir dir;
  std::filesystem::create_directory(dir.File("DIR"));
  for (const ExistingFile existing : {ExistingFile::kReplace, ExistingFile::kReplaceKeepingMode}) {
    EXPECT_EQ(platform::CheckReplaceable(dir.File("DIR"), existing),
              AtomicWriteResult::Outcome::kNotRegular);
    EXPECT_EQ(platform::WriteFileAtomically(dir.File("DIR"), "x", existing).outcome,
              AtomicWriteResult::Outcome::kNotRegular);
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("DIR")));

  const std::string path = dir.File("QV.INI");
  dir.Write("QV.INI", "old");
  std::filesystem::create_hard_link(path, dir.File("SAME.INI"));
  EXPECT_EQ(platform::CheckReplaceable(path, ExistingFile::kReplaceKeepingMode),
            AtomicWriteResult::Outcome::kLinked);
  EXPECT_EQ(platform::WriteFileAtomically(path, "new", ExistingFile::kReplaceKeepingMode).outcome,
            AtomicWriteResult::Outcome::kLinked);
  EXPECT_EQ(platform::ReadTextFile(path).text, "old");
  EXPECT_EQ(platform::WriteFileAtomically(path, "new", ExistingFile::kReplace).outcome,
            AtomicWriteResult::Outcome::kWritten);
  EXPECT_EQ(platform::ReadTextFile(path).text, "new");
  EXPECT_EQ(platform::ReadTextFile(dir.File("SAME.INI")).text, "old");
  EXPECT_EQ(Entries(dir), 3);
}

}  // namespace
}  // namespace kolvadex::testing
