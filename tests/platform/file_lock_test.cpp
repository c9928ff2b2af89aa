// The lock file as every platform takes it (platform/file_lock.h); what only
// one platform refuses (a FIFO, a link, a device) is in
// posix_platform_test.cpp and windows_platform_test.cpp.
#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <utility>

#include "support/temp_dir.h"

namespace kolvadex::testing {
namespace {

using Outcome = platform::FileLockResult::Outcome;
using std::chrono::milliseconds;

TEST(FileLockTest, ASecondAcquireTimesOutWhileTheFirstHoldsTheLock) {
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

  // A moved lock is held until its last owner goes; released, the lock file
  // stays and the lock is taken again.
  platform::FileLock moved = std::move(*first.lock);
  first.lock.reset();
  EXPECT_EQ(platform::FileLock::Acquire(path, milliseconds(0)).outcome, Outcome::kTimedOut);
  { const platform::FileLock gone = std::move(moved); }
  EXPECT_TRUE(std::filesystem::is_regular_file(path));
  EXPECT_EQ(platform::FileLock::Acquire(path, milliseconds(0)).outcome, Outcome::kLocked);
  EXPECT_TRUE(std::filesystem::is_regular_file(path));

  const platform::FileLockResult failed =
      platform::FileLock::Acquire(dir.File("none/QV.INI.lock"), milliseconds(0));
  EXPECT_EQ(failed.outcome, Outcome::kFailed);
  EXPECT_EQ(failed.error_number, ENOENT);
}

// A folder in the lock file's place is refused at once, however long the
// caller would wait, and left alone.
TEST(FileLockTest, RefusesAFolderAtOnce) {
  const TempDir dir;
  std::filesystem::create_directory(dir.File("QV.INI.lock"));
  const auto started = std::chrono::steady_clock::now();
  const platform::FileLockResult refused =
      platform::FileLock::Acquire(dir.File("QV.INI.lock"), std::chrono::seconds(10));
  EXPECT_EQ(refused.outcome, Outcome::kNotRegular);
  EXPECT_FALSE(refused.lock.has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("QV.INI.lock")));
}

}  // namespace
}  // namespace kolvadex::testing
