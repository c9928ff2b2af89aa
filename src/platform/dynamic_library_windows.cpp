// Windows implementation of dynamic_library.h (LoadLibraryExA and friends).
//
// The working directory holds statement files and may be writable by others,
// so it is never searched for a library. The loader's own search for a bare
// name cannot be trusted to leave it out everywhere (SetDllDirectoryA("")
// takes it out on Windows, not on Wine), so a bare name ("oci.dll",
// "libpq.dll") is looked up here, in the loader's standard order without the
// current directory: the program's folder, the system folder, the Windows
// folder, then each absolute folder on PATH (where the Oracle Instant Client
// usually is; relative entries such as "." would mean the working directory
// again and are skipped). The file found, like any full path given
// (%ORACLE_HOME%\bin\oci.dll), is loaded with LOAD_WITH_ALTERED_SEARCH_PATH,
// so that the DLLs it depends on are found in its own folder first.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/dynamic_library.h"
#include "platform/environment.h"
#include "platform/system_error_windows.h"

namespace kolvadex::platform {
namespace {

bool IsPath(const std::string& name) { return name.find_first_of("\\/:") != std::string::npos; }

bool IsAbsoluteFolder(const std::string& folder) {
  const bool drive =
      folder.size() >= 3 && folder[1] == ':' && (folder[2] == '\\' || folder[2] == '/');
  const bool share = folder.size() >= 2 && (folder[0] == '\\' || folder[0] == '/') &&
                     (folder[1] == '\\' || folder[1] == '/');
  return drive || share;
}

std::string FolderOfProgram() {
  std::string path(MAX_PATH, '\0');
  for (;;) {
    const DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(2 * path.size());
  }
  const std::size_t separator = path.find_last_of("\\/");
  return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

std::string SystemFolder(UINT(WINAPI* query)(LPSTR, UINT)) {
  char folder[MAX_PATH + 1] = {};
  const UINT length = query(folder, MAX_PATH);
  return length > 0 && length <= MAX_PATH ? std::string(folder, length) : std::string();
}

// The first file called `name` in the folders of the standard search order,
// the current directory left out; empty when there is none.
std::string FindLibrary(const std::string& name) {
  std::vector<std::string> folders = {FolderOfProgram(), SystemFolder(GetSystemDirectoryA),
                                      SystemFolder(GetWindowsDirectoryA)};
  const std::string path = Environment("PATH");
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find(';', start), path.size());
    std::string folder = path.substr(start, end - start);
    if (folder.size() >= 2 && folder.front() == '"' && folder.back() == '"') {
      folder = folder.substr(1, folder.size() - 2);
    }
    folders.push_back(folder);
    start = end + 1;
  }
  for (std::string folder : folders) {
    if (!IsAbsoluteFolder(folder)) continue;
    if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
    std::string candidate = folder + name;
    const DWORD attributes = GetFileAttributesA(candidate.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return candidate;
    }
  }
  return {};
}

}  // namespace

bool DynamicLibrary::Open(const std::string& name, std::string& error) {
  // Process-wide, and the same every time: on Windows the current directory
  // is then out of the search for the DLLs the library loads in turn.
  SetDllDirectoryA("");
  const std::string path = IsPath(name) ? name : FindLibrary(name);
  if (path.empty()) {
    error = name + ": " + SystemMessage(ERROR_MOD_NOT_FOUND);
    return false;
  }
  // No message box when a DLL is missing or damaged; the caller says why.
  const UINT previous_mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // The altered search order takes the folder from the path, which must be
  // written with backslashes.
  std::string full_path = path;
  for (char& c : full_path) {
    if (c == '/') c = '\\';
  }
  handle_ = LoadLibraryExA(full_path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  const DWORD code = GetLastError();
  SetErrorMode(previous_mode);
  if (handle_ == nullptr) {
    error = name + ": " + SystemMessage(code);
    return false;
  }
  // Never freed: the library stays until the process ends.
  return true;
}

void* DynamicLibrary::Symbol(const char* name) const {
  if (handle_ == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

}  // namespace kolvadex::platform
