// Credential file: the connection data of the application (service name, user,
// password, database system), every value stored as hex cipher text. This is
// the one place that knows the file's format, its keys and how kolvadex looks
// a value up; the writer and both tools build on it.
//
// The file is a sequence of two-line records:
//   header line  fields separated by ";"; the text between the first and the
//                second ";" is the record's section name;
//   entry line   number ";" key ";" value  (the value is the hex cipher text).
// CR LF ends a line like LF; lines are read whole. The tools look a key up as
// the program they replace did, asking for section "" and number 0 beside the
// key: the first record whose key equals it, or whose section name is empty,
// or whose number is 0 answers (LookupRecord), so a record with an empty
// section name or number 0 answers every key (AnswersEveryKey).
//
// Contracts:
// - CredentialReader gives the records in file order with their line numbers
//   and the byte offset of each value in the text; it never fails.
// - LookupRecord gives the first answering record, or nothing.
// - GetDbValue looks one value up and deciphers it (found / not found / not
//   cipher text).
// - ReadConnectionData reads the four connection values kolvadex uses, each
//   with its outcome, and says what makes a file useless as a whole. It
//   prints nothing; every deciphered value is a Secret.
//
// The readers here work on the file's text; loading it is ReadTextFile's job
// (platform/text_file.h).
#ifndef KOLVADEX_CREDENTIALS_CREDENTIAL_FILE_H_
#define KOLVADEX_CREDENTIALS_CREDENTIAL_FILE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/secret.h"
#include "platform/text_file.h"

namespace kolvadex::credentials {

// The keys kolvadex asks for, in the order it asks.
enum class CredentialKey : std::uint8_t {
  kService,         // NET8
  kUser,            // LOGIN
  kPassword,        // PASS
  kDatabaseSystem,  // DB_SYSTEM: chooses the backend and the statement file
};
inline constexpr std::array<CredentialKey, 4> kCredentialKeys = {
    CredentialKey::kService, CredentialKey::kUser, CredentialKey::kPassword,
    CredentialKey::kDatabaseSystem};

// The key's name as the file holds it.
constexpr std::string_view KeyName(CredentialKey key) {
  constexpr std::array<std::string_view, 4> kNames = {"NET8", "LOGIN", "PASS", "DB_SYSTEM"};
  return kNames[static_cast<std::size_t>(key)];
}

// The key named `name` (exactly, case included), if it is one of kCredentialKeys.
std::optional<CredentialKey> KeyNamed(std::string_view name);

// Position of the n-th (n >= 1) occurrence of `c` in `text`; the position of
// the last one when there are fewer than n; -1 when there is none.
std::ptrdiff_t FindCharPos(std::string_view text, char c, int n);

// `length` characters of `text` from `start`; a length of 0 means to the end
// of the text; a negative length gives the empty text.
std::string_view SubString(std::string_view text, std::ptrdiff_t start, std::ptrdiff_t length);

struct CredentialRecord {
  std::optional<std::int32_t> number;  // absent when the entry line holds no ";"
  std::string section;
  std::string key;
  std::string value;            // hex cipher text as stored
  std::size_t header_line = 0;  // 1-based line numbers in the file
  std::size_t entry_line = 0;
  // Where `value` lies in the file's text (CredentialReader only): its bytes
  // are text[value_offset, value_offset + value.size()), a CR before the
  // line's LF not included.
  std::size_t value_offset = 0;
};

// Whether `answer` is `record`: records of one file are told apart by their
// entry line.
inline bool SameRecord(const std::optional<CredentialRecord>& answer,
                       const CredentialRecord& record) {
  return answer && answer->entry_line == record.entry_line;
}

// Splits a header line and an entry line (each with its line feed, if it had
// one) into a record; `value_offset` counts from the start of `entry`.
CredentialRecord ParseRecord(std::string_view header, std::string_view entry);

// Reads the records of a credential file's text in order.
class CredentialReader {
 public:
  explicit CredentialReader(std::string_view text);
  // Fills `record` with the next record; false at the end (a header line
  // without an entry line is no record).
  bool Next(CredentialRecord& record);

 private:
  // The next line with its line feed; a CR LF line is rewritten into `buffer`
  // (one for header lines, one for entry lines, so that a record's two lines
  // never share one).
  std::optional<std::string_view> NextLine(std::string& buffer);

  std::string_view text_;
  std::size_t offset_ = 0;  // where the next line begins in `text_`
  std::string header_buffer_;
  std::string entry_buffer_;
  std::size_t line_number_ = 0;
};

// The record that answers the tools' request for `key`, if any.
std::optional<CredentialRecord> LookupRecord(std::string_view text, std::string_view key);

// Why a record answers every request of the tools.
struct CatchAll {
  bool empty_section = false;
  bool number_zero = false;
};

// Whether `record` answers every request of the tools, and why.
std::optional<CatchAll> AnswersEveryKey(const CredentialRecord& record);

struct DbValue {
  enum class Outcome {
    kFound,     // `value` holds the deciphered value
    kNotFound,  // no record answered; `value` is empty
    kBadValue,  // the answering record's value is not hex cipher text; `value` is empty
  };
  Outcome outcome = Outcome::kNotFound;
  Secret value;
  std::optional<CredentialRecord> record;  // the answering record; absent for kNotFound
};

// Looks up the value of `key` and deciphers it.
DbValue GetDbValue(std::string_view text, std::string_view key);

// The four connection values as the tools read them.
struct ConnectionData {
  // Empty when the file holds a record; otherwise what makes the file useless
  // as a whole, in the words that follow its name in a console line ("ist
  // leer", "enthaelt keinen Datensatz", or TextFileProblem's text).
  std::string_view file_problem;
  std::array<DbValue, 4> values;  // in the order of kCredentialKeys

  [[nodiscard]] const DbValue& operator[](CredentialKey key) const {
    return values[static_cast<std::size_t>(key)];
  }
  DbValue& operator[](CredentialKey key) { return values[static_cast<std::size_t>(key)]; }
};

// Reads the connection values of a credential file's text.
ConnectionData ReadConnectionData(std::string_view text);

// The same for a loaded file: a file that was not read gives its
// TextFileProblem and four values not found.
ConnectionData ReadConnectionData(const platform::TextFile& file);

}  // namespace kolvadex::credentials

#endif  // KOLVADEX_CREDENTIALS_CREDENTIAL_FILE_H_
