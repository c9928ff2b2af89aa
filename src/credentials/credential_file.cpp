#include "credentials/credential_file.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "common/ascii.h"
#include "credentials/cipher.h"

namespace kolvadex::credentials {
namespace {

// The record number: leading white space, an optional sign, then digits up to
// the first other character; no digits give 0. Values beyond 32 bits saturate.
std::int32_t ParseNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsAsciiSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t value = 0;
  for (; i < text.size() && IsAsciiDigit(text[i]); ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > static_cast<std::int64_t>(INT_MAX) + 1)
      value = static_cast<std::int64_t>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  return static_cast<std::int32_t>(value);
}

std::string_view WithoutLineFeed(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  return line;
}

// The section and the number of the tools' requests, beside the key.
constexpr std::string_view kRequestSection;
constexpr std::int32_t kRequestNumber = 0;

}  // namespace

std::optional<CredentialKey> KeyNamed(std::string_view name) {
  const auto* found = std::find_if(kCredentialKeys.begin(), kCredentialKeys.end(),
                                   [&](CredentialKey key) { return KeyName(key) == name; });
  if (found == kCredentialKeys.end()) return std::nullopt;
  return *found;
}

std::ptrdiff_t FindCharPos(std::string_view text, char c, int n) {
  std::ptrdiff_t found = -1;
  int seen = 0;
  for (std::size_t i = 0; i < text.size() && seen < n; ++i) {
    if (text[i] == c) {
      found = static_cast<std::ptrdiff_t>(i);
      ++seen;
    }
  }
  return found;
}

std::string_view SubString(std::string_view text, std::ptrdiff_t start, std::ptrdiff_t length) {
  if (length < 0 || start < 0 || static_cast<std::size_t>(start) > text.size()) return {};
  const auto from = static_cast<std::size_t>(start);
  return length == 0 ? text.substr(from) : text.substr(from, static_cast<std::size_t>(length));
}

CredentialRecord ParseRecord(std::string_view header, std::string_view entry) {
  CredentialRecord record;
  const std::ptrdiff_t h1 = FindCharPos(header, ';', 1);
  const std::ptrdiff_t h2 = FindCharPos(header, ';', 2);
  record.section = SubString(header, h1 + 1, h2 - h1 - 1);

  const std::ptrdiff_t e1 = FindCharPos(entry, ';', 1);
  const std::ptrdiff_t e2 = FindCharPos(entry, ';', 2);
  if (e1 < 0) {
    // No ";" at all: no number, no key, and the whole line is the value.
    record.value = WithoutLineFeed(entry);
    record.value_offset = 0;
    return record;
  }
  record.number = ParseNumber(entry.substr(0, static_cast<std::size_t>(e1)));
  record.key = SubString(entry, e1 + 1, e2 - e1 - 1);
  // The value runs from after the second ";" (the only one, when there is one)
  // to the end of the line; an empty field is an empty value.
  record.value_offset = static_cast<std::size_t>(e2) + 1;
  record.value = WithoutLineFeed(entry.substr(record.value_offset));
  return record;
}

CredentialReader::CredentialReader(std::string_view text) : text_(text) {}

std::optional<std::string_view> CredentialReader::NextLine(std::string& buffer) {
  const std::string_view rest = text_.substr(offset_);
  if (rest.empty()) return std::nullopt;
  ++line_number_;
  const std::size_t end = rest.find('\n');
  std::string_view line = end == std::string_view::npos ? rest : rest.substr(0, end + 1);
  offset_ += line.size();
  // CR LF reads as LF, as in the text mode the files were written for.
  if (line.size() >= 2 && line[line.size() - 2] == '\r' && line.back() == '\n') {
    buffer.assign(line.substr(0, line.size() - 2));
    buffer.push_back('\n');
    return std::string_view(buffer);
  }
  return line;
}

bool CredentialReader::Next(CredentialRecord& record) {
  const auto header = NextLine(header_buffer_);
  if (!header) return false;
  const std::size_t header_line = line_number_;
  const std::size_t entry_offset = offset_;
  const auto entry = NextLine(entry_buffer_);
  if (!entry) return false;
  record = ParseRecord(*header, *entry);
  record.header_line = header_line;
  record.entry_line = line_number_;
  // A CR LF line differs from the text only at its end, after the value.
  record.value_offset += entry_offset;
  return true;
}

std::optional<CredentialRecord> LookupRecord(std::string_view text, std::string_view key) {
  CredentialReader reader(text);
  CredentialRecord record;
  while (reader.Next(record)) {
    if (record.key == key || AnswersEveryKey(record)) return record;
  }
  return std::nullopt;
}

std::optional<CatchAll> AnswersEveryKey(const CredentialRecord& record) {
  const CatchAll why{record.section == kRequestSection, record.number == kRequestNumber};
  if (!why.empty_section && !why.number_zero) return std::nullopt;
  return why;
}

namespace {

// Deciphers the value of the answering record in `value` with `cipher`.
void Decipher(DbValue& value, const ValueCipher& cipher) {
  auto plain = cipher.Decrypt(value.record->value);
  if (!plain) {
    value.outcome = DbValue::Outcome::kBadValue;
    return;
  }
  value.outcome = DbValue::Outcome::kFound;
  value.value = std::move(*plain);
}

}  // namespace

DbValue GetDbValue(std::string_view text, std::string_view key) {
  DbValue result;
  result.record = LookupRecord(text, key);
  if (result.record) Decipher(result, ValueCipher());
  return result;
}

// One pass over the records gives each key the first record that answers it,
// as LookupRecord would, and one keyed context deciphers the four values.
ConnectionData ReadConnectionData(std::string_view text) {
  ConnectionData data;
  CredentialReader reader(text);
  CredentialRecord record;
  bool any_record = false;
  std::size_t unanswered = kCredentialKeys.size();
  while (unanswered > 0 && reader.Next(record)) {
    any_record = true;
    const bool answers_every_key = AnswersEveryKey(record).has_value();
    for (const CredentialKey key : kCredentialKeys) {
      DbValue& value = data[key];
      if (value.record || (!answers_every_key && record.key != KeyName(key))) continue;
      value.record = record;
      --unanswered;
    }
  }
  if (text.empty()) {
    data.file_problem = "ist leer";
  } else if (!any_record) {
    data.file_problem = "enthaelt keinen Datensatz";
  }
  if (unanswered < kCredentialKeys.size()) {
    const ValueCipher cipher;
    for (DbValue& value : data.values) {
      if (value.record) Decipher(value, cipher);
    }
  }
  return data;
}

ConnectionData ReadConnectionData(const platform::TextFile& file) {
  ConnectionData data = ReadConnectionData(file.text);
  if (file.state != platform::TextFile::State::kRead) data.file_problem = FileProblem(file.state);
  return data;
}

}  // namespace kolvadex::credentials
