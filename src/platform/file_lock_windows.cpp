// Windows implementation of file_lock.h: the lock file of `kolvadex-cred set`.
//
// LockFileEx on the whole lock file, exclusive. The lock belongs to the open
// handle and goes with it, also when the process ends in any way, as a POSIX
// lock does. LockFileEx either waits for ever or not at all, so waiting polls
// with LOCKFILE_FAIL_IMMEDIATELY until the timeout, opening the file anew for
// each try as on Linux.
//
// Removing the lock file while holding it (the POSIX way) is done with the
// file's delete disposition: the holder marks it for deletion and then closes
// it, which releases the lock; the name goes when the last handle to it is
// closed. Meanwhile the file is "delete pending": a new open fails with
// STATUS_DELETE_PENDING, which counts as held (the next try finds the name
// free), and a process that locked the doomed file through a handle it had
// opened before sees that the name no longer leads to it and tries again.
// The lock file is opened with sharing for read, write and delete, so that
// holding it never stops anyone from opening it; DELETE access is needed to
// remove it (a lock file that the caller may not remove fails as on Linux a
// lock file that cannot be opened does).
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <thread>
#include <utility>

#include "platform/file_lock.h"
#include "platform/system_error_windows.h"

namespace kolvadex::platform {
namespace {

constexpr std::chrono::milliseconds kPollInterval{10};

// STATUS_DELETE_PENDING; winternl.h does not declare it for every SDK.
constexpr LONG kStatusDeletePending = static_cast<LONG>(0xC0000056);

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The header keeps the handle as a number, which a HANDLE is.
HANDLE ToHandle(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);  // NOLINT(performance-no-int-to-ptr): see above
}

// Whether the last failure of a file call was the "delete pending" state of
// a lock file that its holder has just removed. The system error code alone
// (ERROR_ACCESS_DENIED) cannot tell it from missing rights.
bool LastFailureWasDeletePending() {
  using LastNtStatus = LONG(WINAPI*)();
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  if (ntdll == nullptr) return false;
  const FARPROC found = GetProcAddress(ntdll, "RtlGetLastNtStatus");
  if (found == nullptr) return false;
  const auto last_status = reinterpret_cast<LastNtStatus>(reinterpret_cast<void*>(found));
  return last_status() == kStatusDeletePending;
}

// Whether the open `file` is still the file named `path` (its holder before
// may have removed it after this process opened it).
bool StillNamed(HANDLE file, const std::string& path) {
  const HANDLE named = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION open_file{};
  BY_HANDLE_FILE_INFORMATION by_name{};
  const bool same = GetFileInformationByHandle(file, &open_file) != 0 &&
                    GetFileInformationByHandle(named, &by_name) != 0 &&
                    open_file.dwVolumeSerialNumber == by_name.dwVolumeSerialNumber &&
                    open_file.nFileIndexHigh == by_name.nFileIndexHigh &&
                    open_file.nFileIndexLow == by_name.nFileIndexLow;
  CloseHandle(named);
  return same;
}

bool LockWhole(HANDLE file) {
  OVERLAPPED from_start{};
  return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                    MAXDWORD, &from_start) != 0;
}

}  // namespace

FileLockResult FileLock::Acquire(const std::string& lock_path, std::chrono::milliseconds timeout) {
  FileLockResult result;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const HANDLE file = CreateFileA(lock_path.c_str(), GENERIC_READ | DELETE, kShareAll, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD code = GetLastError();
      // Held by someone who opened it without sharing, or just removed.
      const bool busy = code == ERROR_SHARING_VIOLATION ||
                        (code == ERROR_ACCESS_DENIED && LastFailureWasDeletePending());
      if (!busy) {
        result.error_number = ErrorNumber(code);
        return result;
      }
    } else if (LockWhole(file)) {
      if (StillNamed(file, lock_path)) {
        result.outcome = FileLockResult::Outcome::kLocked;
        result.lock.emplace(FileLock(lock_path, reinterpret_cast<std::intptr_t>(file)));
        return result;
      }
      // Taken after its holder removed it: try the file that is there now.
      CloseHandle(file);
      continue;
    } else {
      const DWORD code = GetLastError();
      CloseHandle(file);
      if (code != ERROR_LOCK_VIOLATION && code != ERROR_IO_PENDING) {
        result.error_number = ErrorNumber(code);
        return result;
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      result.outcome = FileLockResult::Outcome::kTimedOut;
      return result;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

void FileLock::Release() noexcept {
  if (handle_ == -1) return;
  const HANDLE file = ToHandle(std::exchange(handle_, -1));
  // Removed while still held: whoever opens the name next gets a new file.
  FILE_DISPOSITION_INFO remove{};
  remove.DeleteFile = TRUE;
  static_cast<void>(SetFileInformationByHandle(file, FileDispositionInfo, &remove, sizeof remove));
  CloseHandle(file);
}

}  // namespace kolvadex::platform
