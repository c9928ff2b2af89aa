#include "support/temp_dir.h"

#if defined(_WIN32)
#include <process.h>

#include <chrono>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace kolvadex::testing {

#if defined(_WIN32)
// Windows has no mkdtemp: a name made of the process id, the time and a
// counter, taken by the first create_directory that succeeds.
TempDir::TempDir() {
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::filesystem::path candidate =
        base / ("kolvadex-test-" + std::to_string(_getpid()) + "-" + std::to_string(stamp) + "-" +
                std::to_string(attempt));
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate.generic_string();
      return;
    }
  }
  throw std::runtime_error("no temporary folder");
}
#else
TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kolvadex-test-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
}
#endif

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests take permissions away; give them back so that everything can go.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::OpenToEveryone() const {
  std::filesystem::permissions(path_, std::filesystem::perms::all);
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    std::filesystem::permissions(
        entry.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                          std::filesystem::perms::group_read | std::filesystem::perms::group_write |
                          std::filesystem::perms::others_read |
                          std::filesystem::perms::others_write);
  }
}

std::string TempDir::File(const std::string& name) const { return path_ + "/" + name; }

void TempDir::Write(const std::string& name, const std::string& content) const {
  std::ofstream file(File(name), std::ios::binary | std::ios::trunc);
  file << content;
  if (!file) throw std::runtime_error("cannot write " + File(name));
}

}  // namespace kolvadex::testing
