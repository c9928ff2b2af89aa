// Windows implementation of file_names.h. The file system itself matches names
// without regard to case; FindFirstFileA reports the name as it is stored.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/file_names.h"

namespace kolvadex::platform {

std::vector<std::string> FindInFolder(const std::string& folder, const std::string& name) {
  // A wildcard would match other names; such a name is taken as it is.
  if (name.empty() || name.find_first_of("*?\\/:") != std::string::npos) return {name};
  // So would one in the folder's path (a drive's ":" and the separators are fine there).
  if (folder.find_first_of("*?") != std::string::npos) return {name};
  WIN32_FIND_DATAA found{};
  const HANDLE search = FindFirstFileA((folder + name).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return {};
  FindClose(search);
  return {found.cFileName};
}

char PathSeparator() { return '\\'; }

std::string_view TextLineEnd() { return "\r\n"; }

std::string ProgramPath() {
  std::string path(32768, '\0');
  const DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
  if (length == 0 || length >= path.size()) return {};
  path.resize(length);
  return path;
}

bool FileExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace kolvadex::platform
