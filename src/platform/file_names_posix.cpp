#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "platform/file_names.h"

namespace kolvadex::platform {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const noexcept { closedir(dir); }
};

}  // namespace

std::vector<std::string> FindInFolder(const std::string& folder, const std::string& name) {
  struct stat info {};
  if (lstat((folder + name).c_str(), &info) == 0) return {name};
  std::vector<std::string> found;
  const std::unique_ptr<DIR, DirCloser> dir(opendir(folder.empty() ? "." : folder.c_str()));
  if (!dir) return found;
  while (const dirent* entry = readdir(dir.get())) {
    if (strcasecmp(entry->d_name, name.c_str()) == 0) found.emplace_back(entry->d_name);
  }
  std::sort(found.begin(), found.end());
  return found;
}

char PathSeparator() { return '/'; }

std::string_view TextLineEnd() { return "\n"; }

std::string ProgramPath() {
  std::string path(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return {};
  path.resize(static_cast<std::size_t>(length));
  return path;
}

bool FileExists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

}  // namespace kolvadex::platform
