// Making and editing credential files. Everything here works on text;
// loading and storing files is the caller's job.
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
#ifndef KOLVADEX_CREDENTIALS_CREDENTIAL_WRITER_H_
#define KOLVADEX_CREDENTIALS_CREDENTIAL_WRITER_H_

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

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
}  // namespace kolvadex::credentials

#endif  // KOLVADEX_CREDENTIALS_CREDENTIAL_WRITER_H_
