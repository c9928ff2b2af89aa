#include "cred_tool/file_access.h"

#include <chrono>
#include <filesystem>
#include <system_error>
#include <utility>

#include "cred_tool/failure.h"
#include "platform/text_file.h"

namespace kolvadex::cred_tool {

Secret LoadCredentialFile(const std::string& path) {
  platform::TextFile file = platform::ReadTextFile(path);
  if (file.state != platform::TextFile::State::kRead) {
    throw Failure{"die Datei " + path + " " + std::string(FileProblem(file.state))};
  }
  return Secret(std::move(file.text));
}

bool Exists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::symlink_status(path, ignored).type() !=
         std::filesystem::file_type::not_found;
}

std::string ExistsMessage(const std::string& path) {
  return "die Datei " + path + " gibt es schon; --force ersetzt sie";
}

namespace {

// How long a change waits for another one to the same file to end.
constexpr std::chrono::seconds kLockTimeout{10};

Failure NotWritten(const std::string& path, const std::string& reason) {
  return Failure{"die Datei " + path + " kann nicht geschrieben werden: " + reason +
                 " (sie ist unveraendert)"};
}

// What a file of `type` is when it is no regular file.
std::string WhatItIs(std::filesystem::file_type type) {
  using std::filesystem::file_type;
  switch (type) {
    case file_type::directory:
      return "ein Verzeichnis";
    case file_type::character:
    case file_type::block:
      return "eine Geraetedatei";
    case file_type::fifo:
      return "eine benannte Pipe (FIFO)";
    case file_type::socket:
      return "ein Socket";
    case file_type::symlink:
      return "ein symbolischer Link";
    default:
      return "eine besondere Datei";
  }
}

// The line for a replacement refused because of the file that is there.
Failure Refused(const std::string& path, platform::AtomicWriteResult::Outcome outcome,
                int error_number) {
  using Outcome = platform::AtomicWriteResult::Outcome;
  std::error_code ignored;
  switch (outcome) {
    case Outcome::kExists:
      return Failure{ExistsMessage(path)};
    case Outcome::kNotRegular:
      return NotWritten(path, "sie ist keine gewoehnliche Datei, sondern " +
                                  WhatItIs(std::filesystem::status(path, ignored).type()));
    case Outcome::kNotWritable:
      return NotWritten(path, "sie ist fuer diesen Benutzer schreibgeschuetzt");
    case Outcome::kOwnerNotKept:
      return NotWritten(
          path,
          "ihr Eigentuemer und ihre Gruppe koennen nicht beibehalten werden (das kann nur "
          "root oder ihr Eigentuemer, wenn er Mitglied ihrer Gruppe ist)");
    case Outcome::kModeNotKept:
      return NotWritten(path, "ihre Zugriffsrechte koennen nicht beibehalten werden");
    case Outcome::kAttributesNotKept:
      return NotWritten(path,
                        "ihre Zugriffsliste (ACL) und erweiterten Attribute koennen nicht "
                        "beibehalten werden");
    case Outcome::kLinked:
      return NotWritten(path,
                        "sie hat weitere Namen (harte Links), die den alten Inhalt behielten");
    case Outcome::kWritten:
    case Outcome::kFailed:
      break;
  }
  return NotWritten(path, platform::ErrorText(error_number));
}

}  // namespace

// Refuses, before any work, a file that could not be replaced as asked.
void RequireReplaceable(const std::string& path, platform::ExistingFile existing) {
  const auto outcome = platform::CheckReplaceable(path, existing);
  if (outcome != platform::AtomicWriteResult::Outcome::kWritten) throw Refused(path, outcome, 0);
}

void Store(const std::string& path, std::string_view content, platform::ExistingFile existing) {
  const auto result = platform::WriteFileAtomically(path, content, existing);
  if (result.outcome != platform::AtomicWriteResult::Outcome::kWritten) {
    throw Refused(path, result.outcome, result.error_number);
  }
}

// Serialises changes to `path` among kolvadex-cred runs: the lock file lies
// next to the file itself (the one a symbolic link names), so that every
// name of it takes the same lock, and stays there.
platform::FileLock LockForChange(const std::string& path) {
  std::string lock_path = path + ".lock";
  std::error_code error;
  if (std::filesystem::is_symlink(path, error)) {
    const std::filesystem::path target = std::filesystem::canonical(path, error);
    if (!error) lock_path = target.string() + ".lock";
  }
  platform::FileLockResult locked = platform::FileLock::Acquire(lock_path, kLockTimeout);
  switch (locked.outcome) {
    case platform::FileLockResult::Outcome::kLocked:
      return std::move(*locked.lock);
    case platform::FileLockResult::Outcome::kTimedOut:
      throw Failure{"die Datei " + path +
                    " wird gerade von einem anderen Aufruf geaendert (Sperre " + lock_path +
                    "); nach " + std::to_string(kLockTimeout.count()) +
                    " Sekunden aufgegeben (sie ist unveraendert)"};
    case platform::FileLockResult::Outcome::kNotRegular: {
      std::error_code ignored;
      throw NotWritten(path,
                       "ihre Sperrdatei " + lock_path + " ist keine gewoehnliche Datei, sondern " +
                           WhatItIs(std::filesystem::symlink_status(lock_path, ignored).type()));
    }
    case platform::FileLockResult::Outcome::kFailed:
      break;
  }
  throw NotWritten(path, "ihre Sperrdatei " + lock_path + " kann nicht geoeffnet werden: " +
                             platform::ErrorText(locked.error_number));
}

}  // namespace kolvadex::cred_tool
