// The members of FileLock that are the same on every platform: the waiting
// loop and the handle's ownership; TryOnce and Close live in the platform's
// file.
#include "platform/file_lock.h"

#include <thread>
#include <utility>

namespace kolvadex::platform {
namespace {

constexpr std::chrono::milliseconds kPollInterval{10};

}  // namespace

FileLockResult FileLock::Acquire(const std::string& lock_path, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  FileLockResult result;
  for (;;) {
    const Attempt attempt = TryOnce(lock_path);
    switch (attempt.outcome) {
      case Attempt::Outcome::kLocked:
        result.outcome = FileLockResult::Outcome::kLocked;
        result.lock.emplace(FileLock(attempt.handle));
        return result;
      case Attempt::Outcome::kNotRegular:
        result.outcome = FileLockResult::Outcome::kNotRegular;
        return result;
      case Attempt::Outcome::kFailed:
        result.error_number = attempt.error_number;
        return result;
      case Attempt::Outcome::kBusy:
        break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      result.outcome = FileLockResult::Outcome::kTimedOut;
      return result;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

FileLock::FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (handle_ != -1) Close(handle_);
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

FileLock::~FileLock() {
  if (handle_ != -1) Close(handle_);
}

}  // namespace kolvadex::platform
