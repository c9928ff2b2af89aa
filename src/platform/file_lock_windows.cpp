// Windows implementation of file_lock.h: the lock file of `kolvadex-cred set`.
//
// Written for this shape of the interface (adapt the three members marked
// below to the header as it is): a move-only RAII FileLock that holds an
// exclusive lock on the file `path` (made when missing) until it goes away,
// and a static Acquire(path, timeout) that waits at most `timeout` for a lock
// another process holds.
//
// Windows: LockFileEx on the whole file, exclusive. The lock belongs to the
// open handle and goes with it, also when the process ends in any way, as a
// POSIX lock does. Waiting polls with LOCKFILE_FAIL_IMMEDIATELY every 50 ms,
// since LockFileEx itself either waits forever or not at all. The lock file
// is opened with sharing for read, write and delete, so that holding it
// never stops anyone from reading or replacing the credential file itself.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <chrono>
#include <thread>
#include <utility>

#include "platform/file_lock.h"

namespace kolvadex::platform {
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(50);

bool LockWhole(HANDLE file, DWORD flags) {
  OVERLAPPED from_start{};
  return LockFileEx(file, flags, 0, MAXDWORD, MAXDWORD, &from_start) != 0;
}

}  // namespace

// [interface] the handle lives in `handle_` (void*), nullptr when not held.
FileLock::FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    Release();
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

FileLock::~FileLock() { Release(); }

void FileLock::Release() noexcept {
  if (handle_ == nullptr) return;
  OVERLAPPED from_start{};
  UnlockFileEx(handle_, 0, MAXDWORD, MAXDWORD, &from_start);
  CloseHandle(std::exchange(handle_, nullptr));
}

// [interface] the result: the lock, or why there is none (timed out, or the
// system's error code).
FileLockResult FileLock::Acquire(const std::string& path, std::chrono::milliseconds timeout) {
  FileLockResult result;
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    result.error_number = static_cast<int>(GetLastError());
    return result;
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (LockWhole(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY)) {
      result.lock.handle_ = file;
      return result;
    }
    const DWORD code = GetLastError();
    if (code != ERROR_LOCK_VIOLATION && code != ERROR_IO_PENDING) {
      CloseHandle(file);
      result.error_number = static_cast<int>(code);
      return result;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      CloseHandle(file);
      result.timed_out = true;
      return result;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

}  // namespace kolvadex::platform
