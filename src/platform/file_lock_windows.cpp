// Windows implementation of file_lock.h: LockFileEx on the whole lock file,
// exclusive, without waiting (LOCKFILE_FAIL_IMMEDIATELY); file_lock.cpp tries
// again until the timeout. The lock belongs to the open handle and goes with
// it, also when the process ends in any way, as a POSIX lock does.
//
// The lock file is opened with sharing for read, write and delete, so that
// holding it never stops anyone from opening it; a process that opened it
// without sharing makes it busy for the moment. A folder, and a name that
// opens no file on a disk (the NUL device, CON, a COM port, a named pipe),
// is not regular and never locked; opening a device or a pipe does not wait.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/file_lock.h"
#include "platform/system_error_windows.h"

namespace kolvadex::platform {

FileLock::Attempt FileLock::TryOnce(const std::string& lock_path) {
  Attempt attempt;
  const DWORD attributes = GetFileAttributesA(lock_path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    attempt.outcome = Attempt::Outcome::kNotRegular;
    return attempt;
  }
  const HANDLE file = CreateFileA(lock_path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_SHARING_VIOLATION) {
      attempt.outcome = Attempt::Outcome::kBusy;
    } else {
      attempt.error_number = ErrorNumber(code);
    }
    return attempt;
  }
  OVERLAPPED from_start{};
  if (GetFileType(file) != FILE_TYPE_DISK) {
    attempt.outcome = Attempt::Outcome::kNotRegular;
  } else if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                        MAXDWORD, &from_start) != 0) {
    attempt.outcome = Attempt::Outcome::kLocked;
    // The header keeps the handle as a number, which a HANDLE is.
    attempt.handle = reinterpret_cast<std::intptr_t>(file);
    return attempt;
  } else if (const DWORD code = GetLastError();
             code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) {
    attempt.outcome = Attempt::Outcome::kBusy;
  } else {
    attempt.error_number = ErrorNumber(code);
  }
  CloseHandle(file);
  return attempt;
}

void FileLock::Close(std::intptr_t handle) noexcept {
  CloseHandle(reinterpret_cast<HANDLE>(handle));  // NOLINT(performance-no-int-to-ptr): see above
}

}  // namespace kolvadex::platform
