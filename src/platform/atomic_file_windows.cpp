// Windows implementation of atomic_file.h. The new content goes to a
// temporary file beside the target, made with an owner-only access list (the
// counterpart of mode 0600), written through to the disk (FlushFileBuffers)
// and moved over the target in one step:
// - kKeep: MoveFileExA without MOVEFILE_REPLACE_EXISTING, which fails when
//   the name is taken (check and move are one step);
// - kReplace: MoveFileExA with MOVEFILE_REPLACE_EXISTING; the new file keeps
//   its owner-only access list and belongs to the caller;
// - kReplaceKeepingMode: the replaced file's owner and access list (the
//   counterpart of owner, group and mode; inherited entries become the new
//   file's own) are given to the new file first, then as kReplace. Another
//   user as owner needs the restore privilege (kOwnerNotKept without it).
// What the outcomes mean here:
// - kNotRegular: a folder, or a name that opens no file on a disk (the NUL
//   device, CON, a COM port, a named pipe);
// - kNotWritable (kReplaceKeepingMode): the file has the read-only attribute
//   or its access list does not let the caller open it for writing;
// - kLinked (kReplaceKeepingMode): the file has other names (NTFS hard links);
// - kOwnerNotKept, kModeNotKept (kReplaceKeepingMode): the new file cannot be
//   given the old one's owner or access list. CheckReplaceable tells only
//   kNotRegular, kLinked and kNotWritable in advance; whether an owner can be given
//   away shows when it is tried.
// Error numbers are errno values, as on Linux, so that the texts are the
// same (system_error_windows.h). A symbolic link at `path` is replaced
// itself, not the file it points to (links are rare on Windows and need
// privileges to make).
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// windows.h first
#include <aclapi.h>
#include <sddl.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/atomic_file.h"
#include "platform/system_error_windows.h"

namespace kolvadex::platform {
namespace {

struct HandleCloser {
  void operator()(void* handle) const noexcept { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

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

// Gives the open `file` the owner and access list of the file at `path`.
AtomicWriteResult::Outcome KeepOwnerAndAccessList(const std::string& path, HANDLE file,
                                                  DWORD& error) {
  using Outcome = AtomicWriteResult::Outcome;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR old_descriptor = nullptr;
  error = GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT,
                                OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                nullptr, &dacl, nullptr, &old_descriptor);
  if (error != ERROR_SUCCESS) return Outcome::kFailed;
  const std::unique_ptr<void, LocalFreer> owned_old(old_descriptor);
  PSID new_owner = nullptr;
  PSECURITY_DESCRIPTOR new_descriptor = nullptr;
  error = GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &new_owner, nullptr,
                          nullptr, nullptr, &new_descriptor);
  if (error != ERROR_SUCCESS) return Outcome::kFailed;
  const std::unique_ptr<void, LocalFreer> owned_new(new_descriptor);
  if (owner != nullptr && (new_owner == nullptr || EqualSid(owner, new_owner) == 0) &&
      SetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, owner, nullptr, nullptr,
                      nullptr) != ERROR_SUCCESS) {
    return Outcome::kOwnerNotKept;
  }
  if (SetSecurityInfo(file, SE_FILE_OBJECT,
                      DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                      nullptr, dacl, nullptr) != ERROR_SUCCESS) {
    return Outcome::kModeNotKept;
  }
  return Outcome::kWritten;
}

// What the file now at `path` says against replacing it as asked; kWritten
// when nothing does or when there is none.
AtomicWriteResult::Outcome Examine(const std::string& path, ExistingFile existing) {
  using Outcome = AtomicWriteResult::Outcome;
  if (existing == ExistingFile::kKeep) return Outcome::kWritten;
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return Outcome::kNotRegular;
  }
  // Asking for its attributes alone opens a device without touching it.
  const HANDLE opened = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return Outcome::kWritten;  // none, or the move will say
  const DWORD type = GetFileType(opened);
  BY_HANDLE_FILE_INFORMATION information{};
  const bool linked =
      GetFileInformationByHandle(opened, &information) != 0 && information.nNumberOfLinks > 1;
  CloseHandle(opened);
  if (type != FILE_TYPE_DISK) return Outcome::kNotRegular;
  if (existing != ExistingFile::kReplaceKeepingMode) return Outcome::kWritten;
  if (linked) return Outcome::kLinked;
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return Outcome::kNotWritable;
  const HANDLE writable = CreateFileA(path.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (writable == INVALID_HANDLE_VALUE) {
    return GetLastError() == ERROR_ACCESS_DENIED ? Outcome::kNotWritable : Outcome::kWritten;
  }
  CloseHandle(writable);
  return Outcome::kWritten;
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

// Moves `temp` over `target`. A file that another process has open, even
// with sharing for deletion (a kolvadex run reading it, another
// kolvadex-cred looking at it, a virus scanner), cannot be replaced while it
// is open: the move is tried again for about a second before it fails.
bool ReplaceWithRetries(const std::string& temp, const std::string& target) {
  constexpr int kTries = 50;
  for (int attempt = 1;; ++attempt) {
    if (MoveFileExA(temp.c_str(), target.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
      return true;
    }
    const DWORD code = GetLastError();
    if ((code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION) || attempt == kTries) {
      SetLastError(code);
      return false;
    }
    Sleep(20);
  }
}

// A new file of its own beside `path`, named in `temp`, with `attributes`;
// an empty handle and `error_number` set when there is none. CREATE_NEW never
// opens an existing file.
Handle CreateTemporary(const std::string& path, SECURITY_ATTRIBUTES& attributes, std::string& temp,
                       int& error_number) {
  const std::string stem = FolderOf(path) + "." + path.substr(FolderOf(path).size()) + ".";
  Handle file;
  for (unsigned attempt = 0; attempt < 100 && !file; ++attempt) {
    temp = stem + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64()) +
           "-" + std::to_string(attempt) + ".tmp";
    const HANDLE opened =
        CreateFileA(temp.c_str(), GENERIC_WRITE | WRITE_DAC | WRITE_OWNER | READ_CONTROL, 0,
                    &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened != INVALID_HANDLE_VALUE) {
      file.reset(opened);
    } else if (GetLastError() != ERROR_FILE_EXISTS) {
      error_number = ErrorNumber(GetLastError());
      return file;
    }
  }
  if (!file) error_number = EEXIST;
  return file;
}

}  // namespace

AtomicWriteResult WriteFileAtomically(const std::string& path, std::string_view content,
                                      ExistingFile existing) {
  AtomicWriteResult result;
  result.outcome = Examine(path, existing);
  if (result.outcome != AtomicWriteResult::Outcome::kWritten) return result;
  result.outcome = AtomicWriteResult::Outcome::kFailed;
  DWORD error = 0;
  const auto descriptor = OwnerOnlyDescriptor(error);
  if (!descriptor) {
    result.error_number = ErrorNumber(error);
    return result;
  }
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), descriptor.get(), FALSE};

  std::string temp;
  Handle file = CreateTemporary(path, attributes, temp, result.error_number);
  if (!file) return result;
  const auto fail = [&](DWORD code) {
    DeleteFileA(temp.c_str());
    result.error_number = ErrorNumber(code);
    return result;
  };
  const bool keep_mode = existing == ExistingFile::kReplaceKeepingMode &&
                         GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  if (keep_mode) {
    DWORD code = ERROR_SUCCESS;
    const auto kept = KeepOwnerAndAccessList(path, file.get(), code);
    if (kept != AtomicWriteResult::Outcome::kWritten) {
      file.reset();
      DeleteFileA(temp.c_str());
      result.outcome = kept;
      result.error_number = kept == AtomicWriteResult::Outcome::kFailed ? ErrorNumber(code) : 0;
      return result;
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
    moved = ReplaceWithRetries(temp, path);
  }
  if (!moved) return fail(GetLastError());
  result.outcome = AtomicWriteResult::Outcome::kWritten;
  return result;
}

AtomicWriteResult::Outcome CheckReplaceable(const std::string& path, ExistingFile existing) {
  return Examine(path, existing);
}

std::string ErrorText(int error_number) {
  if (error_number < kSystemErrorBase) return std::strerror(error_number);
  return SystemMessage(static_cast<unsigned long>(error_number - kSystemErrorBase));
}

}  // namespace kolvadex::platform
