// The members of FileLock that are the same on every platform; Acquire and
// Release live in the platform's file.
#include "platform/file_lock.h"

#include <utility>

namespace kolvadex::platform {

FileLock::FileLock(std::string lock_path, std::intptr_t handle)
    : lock_path_(std::move(lock_path)), handle_(handle) {}

FileLock::FileLock(FileLock&& other) noexcept
    : lock_path_(std::move(other.lock_path_)), handle_(std::exchange(other.handle_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    Release();
    lock_path_ = std::move(other.lock_path_);
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

FileLock::~FileLock() { Release(); }

}  // namespace kolvadex::platform
