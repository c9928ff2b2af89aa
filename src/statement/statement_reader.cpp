#include "statement/statement_reader.h"

#include <utility>

#include "platform/file_names.h"

namespace kolvadex::statement {
namespace {

using Outcome = StatementResult::Outcome;

// Appends one blank and `value` to `text`.
void AppendStatement(std::string& text, std::string_view value) {
  text += ' ';
  text += value;
}

// Reads ROWS and TIMEOUT of `section` into `result`; a malformed value sets
// the outcome that names it, with the value, and gives false.
bool ReadGuards(const ProfileSection& section, StatementResult& result) {
  const auto refuse = [&](Outcome outcome, std::string_view value) {
    result.outcome = outcome;
    result.malformed_value = value;
    return false;
  };
  if (const std::string_view rows = section.Get(kRowsKey); !rows.empty()) {
    result.expected_rows = ParseRows(rows);
    if (!result.expected_rows) return refuse(Outcome::kMalformedRows, rows);
  }
  if (const std::string_view timeout = section.Get(kTimeoutKey); !timeout.empty()) {
    const std::optional<int> seconds = ParseTimeout(timeout);
    if (!seconds) return refuse(Outcome::kMalformedTimeout, timeout);
    result.timeout_seconds = *seconds;
  }
  return true;
}

// The outcome for the keys of the section, once they are read.
void Judge(const ProfileSection& section, StatementResult& result) {
  result.section_found = section.size() > 0;
  std::string text = AssembleStatement(section);
  if (text == " ") return;
  if (text.find('\0') != std::string::npos) {
    result.outcome = Outcome::kZeroByte;
    return;
  }
  if (!ReadGuards(section, result)) {
    result.expected_rows.reset();
    result.timeout_seconds = 0;
    return;
  }
  result.outcome = Outcome::kFound;
  result.text = std::move(text);
}

// The outcome for a statement file in `file`, once its name is known.
void ReadFromFile(const platform::TextFile& file, std::string_view section_name,
                  StatementResult& result) {
  result.file_state = file.state;
  // A missing file is no statement; any other problem is one of its own.
  if (file.state == platform::TextFile::State::kMissing) return;
  if (file.state != platform::TextFile::State::kRead) {
    result.outcome = Outcome::kFileNotRead;
    return;
  }
  Judge(ReadProfileSection(file.text, section_name), result);
}

}  // namespace

std::string StatementFileNameOf(std::string_view database_system) {
  std::string name = "KOLVADEX.";
  name += database_system;
  name += ".INI";
  return name;
}

std::optional<std::string> StatementFileName(std::string_view database_system) {
  if (database_system.find_first_of("/\\") != std::string_view::npos ||
      database_system.find("..") != std::string_view::npos) {
    return std::nullopt;
  }
  return StatementFileNameOf(database_system);
}

std::string StatementKey(int n) {
  std::string digits = std::to_string(n);
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  return "SQL" + digits;
}

std::string AssembleStatement(const ProfileSection& section) {
  std::string text;
  for (int n = 1;; ++n) {
    const std::string_view value = section.Get(StatementKey(n));
    // The empty read that ends the pieces is appended too: the trailing blank.
    AppendStatement(text, value);
    if (value.empty()) break;
  }
  return text;
}

StatementFileLookup FindStatementFile(std::string_view folder, std::string_view database_system) {
  using Found = StatementFileLookup::Outcome;
  StatementFileLookup lookup;
  std::optional<std::string> file_name = StatementFileName(database_system);
  if (!file_name) {
    lookup.outcome = Found::kPathInName;
    return lookup;
  }
  lookup.file_name = std::move(*file_name);
  const std::string in_folder(folder);
  std::vector<std::string> found = platform::FindInFolder(in_folder, lookup.file_name);
  if (found.size() > 1) {
    lookup.outcome = Found::kAmbiguous;
    lookup.candidates = std::move(found);
    return lookup;
  }
  lookup.path = in_folder + (found.empty() ? lookup.file_name : found.front());
  return lookup;
}

StatementResult ReadStatement(std::string_view database_system, std::string_view section) {
  using Found = StatementFileLookup::Outcome;
  StatementResult result;
  StatementFileLookup lookup = FindStatementFile("", database_system);
  result.file_name = std::move(lookup.file_name);
  switch (lookup.outcome) {
    case Found::kPathInName:
      result.outcome = Outcome::kPathInName;
      return result;
    case Found::kAmbiguous:
      result.outcome = Outcome::kAmbiguous;
      result.candidates = std::move(lookup.candidates);
      return result;
    case Found::kPath:
      break;
  }
  ReadFromFile(platform::ReadTextFile(lookup.path), section, result);
  return result;
}

StatementResult JudgeStatement(const ProfileSection& section) {
  StatementResult result;
  result.file_state = platform::TextFile::State::kRead;
  Judge(section, result);
  return result;
}

}  // namespace kolvadex::statement
