#include "credentials/credential_writer.h"

#include <utility>

#include "credentials/cipher.h"

namespace kolvadex::credentials {
namespace {

// The header line of every record this module writes, without its line feed.
constexpr std::string_view kWrittenHeader = "KOLVADEX;KOLVADEX;";

}  // namespace

PlainValueProblem CheckPlainValue(std::string_view plain) {
  if (plain.find('\0') != std::string_view::npos) return PlainValueProblem::kZeroByte;
  if (plain.find_first_of("\r\n") != std::string_view::npos) return PlainValueProblem::kLineEnd;
  return PlainValueProblem::kNone;
}

std::string FormatCredentialFile(const CredentialValues& values) {
  std::string text;
  for (std::size_t i = 0; i < kCredentialKeys.size(); ++i) {
    text += kWrittenHeader;
    text += '\n';
    text += std::to_string(i + 1);
    text += ';';
    text += KeyName(kCredentialKeys[i]);
    text += ';';
    text += EncryptValue(values[i]);
    text += '\n';
  }
  return text;
}

Replacement ReplaceValue(std::string_view text, CredentialKey key, std::string_view plain) {
  Replacement result;
  result.record = LookupRecord(text, KeyName(key));
  if (!result.record) return result;
  const CredentialRecord& record = *result.record;
  if (record.key != KeyName(key)) {
    result.outcome = Replacement::Outcome::kOtherRecord;
    return result;
  }
  for (const CredentialKey other : kCredentialKeys) {
    if (other != key && SameRecord(LookupRecord(text, KeyName(other)), record)) {
      result.outcome = Replacement::Outcome::kSharedRecord;
      result.other_key = KeyName(other);
      return result;
    }
  }

  // Only the value's bytes as the reader found them change.
  result.text.reserve(text.size() + 16 * (plain.size() / 8 + 1));
  result.text.append(text.substr(0, record.value_offset));
  result.text.append(EncryptValue(plain));
  result.text.append(text.substr(record.value_offset + record.value.size()));
  result.outcome = Replacement::Outcome::kReplaced;
  return result;
}

}  // namespace kolvadex::credentials
