#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/atomic_file.h"

namespace kolvadex::platform {
namespace {

struct FreeDeleter {
  void operator()(char* p) const noexcept { std::free(p); }
};

// The file a symbolic link names; `path` itself otherwise (or when the link
// leads nowhere).
std::string FollowLink(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
  const std::unique_ptr<char, FreeDeleter> resolved(realpath(path.c_str(), nullptr));
  return resolved ? std::string(resolved.get()) : path;
}

// Folder and name of `path`; the folder is "." for a bare name.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

bool WriteAll(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t n = write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Makes the directory entry of a moved file durable. Some file systems cannot
// sync a folder; the file is in place either way.
void SyncFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// Moves `temp` to `target` unless `target` exists. A hard link fails when the
// name is taken, in one step; where the file system has no hard links, the
// check and the move are two steps.
int MoveIfAbsent(const std::string& temp, const std::string& target) {
  if (link(temp.c_str(), target.c_str()) == 0) {
    unlink(temp.c_str());
    return 0;
  }
  const int error = errno;
  if (error != EPERM && error != ENOTSUP && error != EOPNOTSUPP && error != ENOSYS) return error;
  struct stat info {};
  if (lstat(target.c_str(), &info) == 0) return EEXIST;
  return rename(temp.c_str(), target.c_str()) == 0 ? 0 : errno;
}

// Reads a list or a value of extended attributes through `read` (one of the
// *xattr calls, given a buffer and its size), growing the buffer as asked.
// False when the call fails; ENODATA (no such attribute) and ENOTSUP (a file
// system without attributes) give an empty text.
template <typename Read>
bool ReadAttributeText(Read read, std::string& text) {
  for (;;) {
    const ssize_t size = read(nullptr, 0);
    if (size < 0) {
      text.clear();
      return errno == ENODATA || errno == ENOTSUP;
    }
    text.assign(static_cast<std::size_t>(size), '\0');
    const ssize_t got = read(text.data(), text.size());
    if (got >= 0) {
      text.resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;  // ERANGE: it grew meanwhile
  }
}

// The names in a list of extended attributes, each ended by a zero byte.
std::vector<std::string> AttributeNames(std::string_view list) {
  std::vector<std::string> names;
  for (std::size_t end = list.find('\0'); end != std::string_view::npos; end = list.find('\0')) {
    names.emplace_back(list.substr(0, end));
    list.remove_prefix(end + 1);
  }
  return names;
}

// Gives the new file `fd` the extended attributes of the file at `path`,
// exactly: its access list (system.posix_acl_access) among them, and none
// that the new file took from its folder (a default access list) or that
// the old one does not have. False when one cannot be read or set.
bool KeepAttributes(const std::string& path, int fd) {
  std::string old_list;
  std::string new_list;
  if (!ReadAttributeText(
          [&](char* buffer, std::size_t size) { return listxattr(path.c_str(), buffer, size); },
          old_list) ||
      !ReadAttributeText(
          [&](char* buffer, std::size_t size) { return flistxattr(fd, buffer, size); }, new_list)) {
    return false;
  }
  const std::vector<std::string> old_names = AttributeNames(old_list);
  for (const std::string& name : AttributeNames(new_list)) {
    if (std::find(old_names.begin(), old_names.end(), name) == old_names.end() &&
        fremovexattr(fd, name.c_str()) != 0) {
      return false;
    }
  }
  for (const std::string& name : old_names) {
    std::string value;
    std::string present;
    if (!ReadAttributeText(
            [&](char* buffer, std::size_t size) {
              return getxattr(path.c_str(), name.c_str(), buffer, size);
            },
            value) ||
        !ReadAttributeText(
            [&](char* buffer, std::size_t size) {
              return fgetxattr(fd, name.c_str(), buffer, size);
            },
            present)) {
      return false;
    }
    // One the new file has already (a security label given by the system)
    // is not set again, which might need a privilege.
    if (present != value && fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0) {
      return false;
    }
  }
  return true;
}

bool InOwnGroups(gid_t group) {
  if (group == getegid()) return true;
  const int count = getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int got = getgroups(count, groups.data());
  return got > 0 && std::find(groups.begin(), groups.begin() + got, group) != groups.begin() + got;
}

// What the file now at `target` (links followed) says against replacing it;
// kWritten when nothing does or when there is none (`found` tells which).
AtomicWriteResult::Outcome Examine(const std::string& target, ExistingFile existing,
                                   struct stat& info, bool& found) {
  using Outcome = AtomicWriteResult::Outcome;
  found = existing != ExistingFile::kKeep && stat(target.c_str(), &info) == 0;
  if (!found) return Outcome::kWritten;
  if (!S_ISREG(info.st_mode)) return Outcome::kNotRegular;
  if (existing == ExistingFile::kReplaceKeepingMode && info.st_nlink > 1) return Outcome::kLinked;
  // A privileged caller may write any file and give a file to anyone.
  if (existing != ExistingFile::kReplaceKeepingMode || geteuid() == 0) return Outcome::kWritten;
  if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return Outcome::kNotWritable;
  // Without privileges a file can be given only to oneself and one's groups.
  if (info.st_uid != geteuid() || !InOwnGroups(info.st_gid)) return Outcome::kOwnerNotKept;
  return Outcome::kWritten;
}

// Gives the new file `fd` the owner and group of the file it replaces (when
// `replacing`; with kReplaceKeepingMode its mode and attributes too), writes
// `content` into it and syncs it. kWritten, or why not (kFailed with the
// error); `fd` stays open.
AtomicWriteResult FillTemporary(int fd, const std::string& target, std::string_view content,
                                ExistingFile existing, bool replacing,
                                const struct stat& old_file) {
  AtomicWriteResult result;
  // The replaced file's owner and group stay (a credential file edited by an
  // administrator stays readable for the batch user that owns it). Only a
  // privileged user may give a file away: kReplace then leaves the new file
  // with its maker, kReplaceKeepingMode refuses.
  const bool keep_mode = existing == ExistingFile::kReplaceKeepingMode;
  mode_t mode = S_IRUSR | S_IWUSR;
  if (replacing) {
    if (fchown(fd, old_file.st_uid, old_file.st_gid) != 0 && keep_mode) {
      result.outcome = AtomicWriteResult::Outcome::kOwnerNotKept;
      return result;
    }
    if (keep_mode) {
      mode = old_file.st_mode & 07777U;
      if (!KeepAttributes(target, fd)) {
        result.outcome = AtomicWriteResult::Outcome::kAttributesNotKept;
        return result;
      }
    }
  }
  if (fchmod(fd, mode) != 0 || !WriteAll(fd, content) || fsync(fd) != 0) {
    result.outcome = AtomicWriteResult::Outcome::kFailed;
    result.error_number = errno;
    return result;
  }
  // The system may drop bits it does not let the caller set (set-group-ID
  // for a group the caller is not in).
  struct stat new_file {};
  if (keep_mode && (fstat(fd, &new_file) != 0 || (new_file.st_mode & 07777U) != mode)) {
    result.outcome = AtomicWriteResult::Outcome::kModeNotKept;
    return result;
  }
  result.outcome = AtomicWriteResult::Outcome::kWritten;
  return result;
}

}  // namespace

AtomicWriteResult::Outcome CheckReplaceable(const std::string& path, ExistingFile existing) {
  struct stat info {};
  bool found = false;
  return Examine(FollowLink(path), existing, info, found);
}

AtomicWriteResult WriteFileAtomically(const std::string& path, std::string_view content,
                                      ExistingFile existing) {
  AtomicWriteResult result;
  const std::string target = FollowLink(path);
  struct stat old_file {};
  bool replacing = false;
  result.outcome = Examine(target, existing, old_file, replacing);
  if (result.outcome != AtomicWriteResult::Outcome::kWritten) return result;
  result.outcome = AtomicWriteResult::Outcome::kFailed;
  const auto [folder, name] = SplitPath(target);
  std::string pattern = folder + "/." + name + ".XXXXXX";
  std::vector<char> temp_name(pattern.begin(), pattern.end());
  temp_name.push_back('\0');

  // mkstemp makes the file for the owner alone (0600) and fails rather than
  // open an existing one.
  const int fd = mkstemp(temp_name.data());
  if (fd < 0) {
    result.error_number = errno;
    return result;
  }
  const std::string temp(temp_name.data());
  const auto fail = [&](int error) {
    unlink(temp.c_str());
    result.error_number = error;
    return result;
  };
  const AtomicWriteResult filled =
      FillTemporary(fd, target, content, existing, replacing, old_file);
  if (filled.outcome != AtomicWriteResult::Outcome::kWritten) {
    close(fd);
    unlink(temp.c_str());
    return filled;
  }
  if (close(fd) != 0) return fail(errno);

  if (existing != ExistingFile::kKeep) {
    if (rename(temp.c_str(), target.c_str()) != 0) return fail(errno);
  } else if (const int error = MoveIfAbsent(temp, target); error != 0) {
    if (error != EEXIST) return fail(error);
    unlink(temp.c_str());
    result.outcome = AtomicWriteResult::Outcome::kExists;
    return result;
  }
  SyncFolder(folder);
  result.outcome = AtomicWriteResult::Outcome::kWritten;
  return result;
}

std::string ErrorText(int error_number) { return std::strerror(error_number); }

}  // namespace kolvadex::platform
