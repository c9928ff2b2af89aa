// Opening a file to read it whole as every platform does it
// (platform/input_file.h); FIFOs, links and devices are in
// posix_platform_test.cpp and windows_platform_test.cpp.
#include "platform/input_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/temp_dir.h"

namespace kolvadex::testing {
namespace {

using Outcome = platform::InputFile::Outcome;

std::string ReadAll(std::FILE* file) {
  std::string text;
  char buffer[256];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  return text;
}

TEST(InputFileTest, ReadsARegularFileAsItIsAndRefusesAFolder) {
  const TempDir dir;
  // Binary: CR LF, a Ctrl-Z and a zero byte come through untouched.
  const std::string content("[S]\r\nA=1\n\x1a\0end", 14);
  dir.Write("QV.INI", content);
  platform::InputFile file = platform::OpenInputFile(dir.File("QV.INI"));
  ASSERT_EQ(file.outcome, Outcome::kOpened);
  ASSERT_TRUE(file.file);
  EXPECT_EQ(ReadAll(file.file.get()), content);

  struct Case {
    std::string path;
    Outcome outcome;
  };
  const Case cases[] = {
      {dir.path(), Outcome::kNotRegular},
      {dir.File("none"), Outcome::kMissing},
      {dir.File("none/deeper"), Outcome::kMissing},
      {dir.File("QV.INI/deeper"), Outcome::kMissing},  // through a file (POSIX: ENOTDIR)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const platform::InputFile refused = platform::OpenInputFile(c.path);
    EXPECT_EQ(refused.outcome, c.outcome);
    EXPECT_FALSE(refused.file);
  }
}

}  // namespace
}  // namespace kolvadex::testing
