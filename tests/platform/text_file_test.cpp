#include "platform/text_file.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace kolvadex {
namespace {

// Bytes that a text reader could take apart: line ends of both kinds, zero
// bytes and every other byte value.
std::string Content(std::size_t size) {
  std::string content(size, '\0');
  for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 7 + i / 251) % 256);
  return content;
}

TEST(ReadTextFileTest, ReadsEveryByteWhateverTheSize) {
  const testing::TempDir dir;
  // Around the first room (4096), and many times it.
  for (const std::size_t size :
       {0UL, 1UL, 4095UL, 4096UL, 4097UL, 8192UL, 3 * 4096UL + 5, 1000000UL}) {
    SCOPED_TRACE(size);
    const std::string content = Content(size);
    dir.Write("f", content);
    const platform::TextFile file = platform::ReadTextFile(dir.File("f"));
    EXPECT_EQ(file.state, platform::TextFile::State::kRead);
    EXPECT_TRUE(file.text == content);
  }
}

TEST(ReadTextFileTest, MissingAndUnreadableAreToldApart) {
  const testing::TempDir dir;
  EXPECT_EQ(platform::ReadTextFile(dir.File("none")).state, platform::TextFile::State::kMissing);
  EXPECT_EQ(platform::ReadTextFile(dir.File("none/deeper")).state,
            platform::TextFile::State::kMissing);
  // A path that runs through a file (ENOTDIR on POSIX) names nothing either.
  dir.Write("file", "text");
  EXPECT_EQ(platform::ReadTextFile(dir.File("file/deeper")).state,
            platform::TextFile::State::kMissing);
  const platform::TextFile folder = platform::ReadTextFile(dir.path());
  EXPECT_EQ(folder.state, platform::TextFile::State::kNotRegular);
  EXPECT_TRUE(folder.text.empty());
}

#ifndef _WIN32
// FIFOs and /dev/zero are POSIX's; the Windows platform test refuses the NUL
// device.
TEST(ReadTextFileTest, OnlyRegularFilesAreRead) {
  const testing::TempDir dir;
  dir.Write("file", "text");
  ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);  // no writer: must not block
  std::filesystem::create_symlink("/dev/zero", dir.File("zero"));
  std::filesystem::create_symlink("fifo", dir.File("to-fifo"));
  std::filesystem::create_symlink("file", dir.File("to-file"));
  for (const char* name : {"fifo", "zero", "to-fifo"}) {
    SCOPED_TRACE(name);
    const platform::TextFile file = platform::ReadTextFile(dir.File(name));
    EXPECT_EQ(file.state, platform::TextFile::State::kNotRegular);
    EXPECT_TRUE(file.text.empty());
  }
  const platform::TextFile linked = platform::ReadTextFile(dir.File("to-file"));
  EXPECT_EQ(linked.state, platform::TextFile::State::kRead);
  EXPECT_EQ(linked.text, "text");
}
#endif

TEST(ReadTextFileTest, ReadingStopsPastTheLimit) {
  const testing::TempDir dir;
  constexpr std::size_t kLimit = 5000;  // past the first room
  for (const std::size_t size : {std::size_t{0}, kLimit - 1, kLimit, kLimit + 1, 3 * kLimit}) {
    SCOPED_TRACE(size);
    const std::string content = Content(size);
    dir.Write("f", content);
    const platform::TextFile file = platform::ReadTextFile(dir.File("f"), kLimit);
    if (size <= kLimit) {
      EXPECT_EQ(file.state, platform::TextFile::State::kRead);
      EXPECT_TRUE(file.text == content);
    } else {
      EXPECT_EQ(file.state, platform::TextFile::State::kTooLarge);
      EXPECT_TRUE(file.text.empty());
    }
  }
  EXPECT_EQ(platform::kTextFileLimit, std::size_t{256} << 20);
  EXPECT_EQ(FileProblem(platform::TextFile::State::kTooLarge),
            "ist groesser als 256 MiB und wird nicht gelesen");
}

}  // namespace
}  // namespace kolvadex
