// Making and editing credential files, and checking them the way kolvadex
// reads them. Everything here works on text; loading and storing files is the
// caller's job.
//
// A file made here holds one two-line record per key, in the order NET8,
// LOGIN, PASS, DB_SYSTEM:
//   KOLVADEX;KOLVADEX;          header line: the section name is "KOLVADEX"
//   1;NET8;<hex cipher text>    entry line: numbers 1 to 4
// with LF line ends. Every record has a section name and a number other than
// 0, so that in kolvadex's lookup the key alone decides. The format itself,
// the keys and the lookup are credential_file.h's.
//
// Contracts:
// - CheckPlainValue tells whether a plain value can be stored (no zero byte,
//   no CR, no LF).
// - FormatCredentialFile enciphers four storable values into a complete file.
// - ReplaceValue puts a new value into the record that answers a key and
//   keeps every other byte, the line ends included; it refuses (and returns no
//   text) when no record answers the key, or when the answering record is not
//   the key's own or also answers another key.
// - CheckCredentialFile reads the file as kolvadex does (ReadConnectionData)
//   and lists every problem kolvadex would run into.
// Deciphered values are Secrets, wiped when they go; a CredentialCheck holds
// them only as ReadConnectionData gives them.
#ifndef KOLVADEX_CREDENTIALS_CREDENTIAL_WRITER_H_
#define KOLVADEX_CREDENTIALS_CREDENTIAL_WRITER_H_

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "credentials/credential_file.h"

namespace kolvadex::credentials {

enum class PlainValueProblem { kNone, kZeroByte, kLineEnd };

// A zero byte would end the value when it is deciphered; CR and LF end the
// line the value is read from.
PlainValueProblem CheckPlainValue(std::string_view plain);

// The plain values in the order of kCredentialKeys.
using CredentialValues = std::array<std::string_view, 4>;

// A complete credential file. Every value must pass CheckPlainValue.
std::string FormatCredentialFile(const CredentialValues& values);

struct Replacement {
  enum class Outcome {
    kReplaced,      // `text` holds the changed file
    kKeyMissing,    // no record answers the key
    kOtherRecord,   // the answering record (`record`) has another key
    kSharedRecord,  // the key's record also answers `other_key`
  };
  Outcome outcome = Outcome::kKeyMissing;
  std::string text;
  std::optional<CredentialRecord> record;
  std::string other_key;
};

// Replaces the value of `key` with the cipher text of `plain` (which must pass
// CheckPlainValue).
Replacement ReplaceValue(std::string_view text, CredentialKey key, std::string_view plain);

struct CredentialProblem {
  enum class Kind {
    kMissingKey,       // no record answers `key`
    kAnswersEveryKey,  // `record` answers every key (`catch_all` says why)
    kNotCipherText,    // the value answering `key` is not whole 16-digit hex groups
    kEmptyValue,       // the value answering `key` deciphers to an empty text
    kBlanksAround,     // the DB_SYSTEM value begins or ends with white space
    kPathInName,       // the DB_SYSTEM value holds a path separator or ".."
  };
  Kind kind = Kind::kMissingKey;
  std::string key;                         // empty for kAnswersEveryKey
  std::optional<CredentialRecord> record;  // absent for kMissingKey
  CatchAll catch_all;
  std::vector<std::string> answered_keys;  // kAnswersEveryKey: the keys it answers in the file
};

struct CredentialCheck {
  ConnectionData connection;                // what kolvadex reads, with the answering records
  std::vector<CredentialProblem> problems;  // records in file order, keys, DB_SYSTEM's name
  [[nodiscard]] bool ok() const { return problems.empty(); }
};

// Checks a credential file's text. An empty LOGIN or PASS is not a problem
// when the database system answered chooses SQLite (db/backend.h), which uses
// neither; for Oracle (a name that chooses neither SQLite nor PostgreSQL) an
// empty LOGIN together with an empty PASS is external authentication, not a
// problem either. A DB_SYSTEM value with white space around it names no
// backend (kolvadex compares it whole and so takes Oracle), and one that
// holds a path separator or ".." names no statement file kolvadex would read:
// both are problems.
CredentialCheck CheckCredentialFile(std::string_view text);

}  // namespace kolvadex::credentials

#endif  // KOLVADEX_CREDENTIALS_CREDENTIAL_WRITER_H_
