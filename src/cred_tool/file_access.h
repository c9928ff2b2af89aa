// The credential files of kolvadex-cred on disk: loading, the checks before a
// change, the lock that serialises changes, and the atomic replacement.
//
// Every function throws Failure (cred_tool/failure.h) with the tool's line when it
// cannot do its job, and then changes nothing:
// - LoadCredentialFile gives the whole text of a readable regular file.
// - RequireReplaceable refuses, before any work, a file that could not be
//   replaced as `existing` asks (not regular, write-protected, owner or
//   permissions that could not be kept, or there when it must not be).
// - Store replaces the file's content as a whole (platform/atomic_file.h).
// - LockForChange takes the lock on FILE.lock next to the file (the one a
//   symbolic link names), waiting 10 seconds at most for another change to
//   end; a lock file that is no regular file or cannot be opened is named in
//   the line.
#ifndef KOLVADEX_CRED_TOOL_FILE_ACCESS_H_
#define KOLVADEX_CRED_TOOL_FILE_ACCESS_H_

#include <string>
#include <string_view>

#include "common/secret.h"
#include "platform/atomic_file.h"
#include "platform/file_lock.h"

namespace kolvadex::cred_tool {

Secret LoadCredentialFile(const std::string& path);

// Whether anything (a dangling link included) is at `path`.
bool Exists(const std::string& path);

// The line for a file that is there although it must not be.
std::string ExistsMessage(const std::string& path);

void RequireReplaceable(const std::string& path, platform::ExistingFile existing);

void Store(const std::string& path, std::string_view content, platform::ExistingFile existing);

platform::FileLock LockForChange(const std::string& path);

}  // namespace kolvadex::cred_tool

#endif  // KOLVADEX_CRED_TOOL_FILE_ACCESS_H_
