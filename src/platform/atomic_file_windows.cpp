// Windows implementation of atomic_file.h. The new content goes to a
// temporary file beside the target, made with an owner-only access list (the
// counterpart of mode 0600), written through to the disk (FlushFileBuffers)
// and moved over the target in one step:
// - kKeep: MoveFileExA without MOVEFILE_REPLACE_EXISTING, which fails when
//   the name is taken (check and move are one step);
// - kReplace: MoveFileExA with MOVEFILE_REPLACE_EXISTING; the new file keeps
//   its owner-only access list;
// - kReplaceKeepingMode: the replaced file's access list is copied to the
//   new file first, then as kReplace.
// Error numbers are errno values, as on Linux, so that the texts are the
// same; a system error code without an errno counterpart is kept as
// kSystemErrorBase + code and shown with the system's text. A symbolic link
// at `path` is replaced itself, not the file it points to (links are rare on
// Windows and need privileges to make).
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// windows.h first
#include <aclapi.h>
#include <sddl.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/atomic_file.h"

namespace kolvadex::platform {
namespace {

struct HandleCloser {
  void operator()(void* handle) const noexcept { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

struct LocalFreer {
  void operator()(void* memory) const noexcept { LocalFree(memory); }
};

// "D:P(A;;FA;;;<user>)": full access for the user this process runs as,
// nobody else, nothing inherited from the folder.
std::unique_ptr<void, LocalFreer> OwnerOnlyDescriptor(DWORD& error) {
  HANDLE raw_token = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw_token) == 0) {
    error = GetLastError();
    return nullptr;
  }
  const Handle token(raw_token);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  const std::unique_ptr<unsigned char[]> user(new unsigned char[size]);
  if (GetTokenInformation(token.get(), TokenUser, user.get(), size, &size) == 0) {
    error = GetLastError();
    return nullptr;
  }
  char* sid_text = nullptr;
  if (ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(user.get())->User.Sid, &sid_text) == 0) {
    error = GetLastError();
    return nullptr;
  }
  const std::unique_ptr<void, LocalFreer> sid_owner(sid_text);
  const std::string sddl = std::string("D:P(A;;FA;;;") + sid_text + ")";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1,
                                                           &descriptor, nullptr) == 0) {
    error = GetLastError();
    return nullptr;
  }
  return std::unique_ptr<void, LocalFreer>(descriptor);
}

// Folder part of `path` with its separator ("" for a bare name).
std::string FolderOf(const std::string& path) {
  const std::size_t separator = path.find_last_of("\\/:");
  return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

// Above every errno value: a system error code that has none.
constexpr int kSystemErrorBase = 100000;

int ErrorNumber(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    default:
      return kSystemErrorBase + static_cast<int>(code);
  }
}

// Gives the open file `file` the access list of the file at `path`.
DWORD CopyAccessList(const std::string& path, HANDLE file) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD code = GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                     nullptr, nullptr, &dacl, nullptr, &descriptor);
  if (code != ERROR_SUCCESS) return code;
  const std::unique_ptr<void, LocalFreer> owned(descriptor);
  code = SetSecurityInfo(file, SE_FILE_OBJECT,
                         DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                         nullptr, dacl, nullptr);
  return code;
}

bool WriteAll(HANDLE file, std::string_view content) {
  while (!content.empty()) {
    const DWORD chunk =
        content.size() > 0x40000000U ? 0x40000000U : static_cast<DWORD>(content.size());
    DWORD written = 0;
    if (WriteFile(file, content.data(), chunk, &written, nullptr) == 0) return false;
    content.remove_prefix(written);
  }
  return true;
}

}  // namespace

AtomicWriteResult WriteFileAtomically(const std::string& path, std::string_view content,
                                      ExistingFile existing) {
  AtomicWriteResult result;
  DWORD error = 0;
  const auto descriptor = OwnerOnlyDescriptor(error);
  if (!descriptor) {
    result.error_number = ErrorNumber(error);
    return result;
  }
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), descriptor.get(), FALSE};

  // A name of its own beside the target; CREATE_NEW never opens an existing file.
  const std::string stem = FolderOf(path) + "." + path.substr(FolderOf(path).size()) + ".";
  std::string temp;
  Handle file;
  for (unsigned attempt = 0; attempt < 100 && !file; ++attempt) {
    temp = stem + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64()) +
           "-" + std::to_string(attempt) + ".tmp";
    const HANDLE opened = CreateFileA(temp.c_str(), GENERIC_WRITE | WRITE_DAC, 0, &attributes,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened != INVALID_HANDLE_VALUE) {
      file.reset(opened);
    } else if (GetLastError() != ERROR_FILE_EXISTS) {
      result.error_number = ErrorNumber(GetLastError());
      return result;
    }
  }
  if (!file) {
    result.error_number = EEXIST;
    return result;
  }
  const auto fail = [&](DWORD code) {
    DeleteFileA(temp.c_str());
    result.error_number = ErrorNumber(code);
    return result;
  };
  const bool keep_access_list = existing == ExistingFile::kReplaceKeepingMode &&
                                GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  if (keep_access_list) {
    if (const DWORD code = CopyAccessList(path, file.get()); code != ERROR_SUCCESS) {
      file.reset();
      return fail(code);
    }
  }
  if (!WriteAll(file.get(), content) || FlushFileBuffers(file.get()) == 0) {
    const DWORD code = GetLastError();
    file.reset();
    return fail(code);
  }
  file.reset();

  bool moved = false;
  if (existing == ExistingFile::kKeep) {
    moved = MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
    if (!moved && (GetLastError() == ERROR_ALREADY_EXISTS || GetLastError() == ERROR_FILE_EXISTS)) {
      DeleteFileA(temp.c_str());
      result.outcome = AtomicWriteResult::Outcome::kExists;
      return result;
    }
  } else {
    moved = MoveFileExA(temp.c_str(), path.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  }
  if (!moved) return fail(GetLastError());
  result.outcome = AtomicWriteResult::Outcome::kWritten;
  return result;
}

std::string ErrorText(int error_number) {
  if (error_number < kSystemErrorBase) return std::strerror(error_number);
  const auto code = static_cast<DWORD>(error_number - kSystemErrorBase);
  char* buffer = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
  std::string text = length != 0 && buffer != nullptr ? std::string(buffer, length)
                                                      : "Fehler " + std::to_string(code);
  LocalFree(buffer);
  while (!text.empty() &&
         (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  return text;
}

}  // namespace kolvadex::platform
