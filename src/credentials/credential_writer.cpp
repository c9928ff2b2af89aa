#include "credentials/credential_writer.h"

#include <utility>

#include "credentials/cipher.h"
#include "db/backend.h"
#include "statement/statement_reader.h"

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

CredentialCheck CheckCredentialFile(std::string_view text) {
  CredentialCheck check;
  check.connection = ReadConnectionData(text);
  const ConnectionData& connection = check.connection;

  CredentialReader reader(text);
  CredentialRecord record;
  while (reader.Next(record)) {
    const auto why = AnswersEveryKey(record);
    if (!why) continue;
    CredentialProblem problem;
    problem.kind = CredentialProblem::Kind::kAnswersEveryKey;
    problem.catch_all = *why;
    for (const CredentialKey key : kCredentialKeys) {
      if (SameRecord(connection[key].record, record)) {
        problem.answered_keys.emplace_back(KeyName(key));
      }
    }
    problem.record = record;
    check.problems.push_back(std::move(problem));
  }

  // Whether the database system answered is SQLite, which needs no user and
  // no password, or Oracle, which takes both empty as external authentication.
  std::vector<CredentialProblem> database_problems;
  bool sqlite = false;
  bool oracle = false;
  const DbValue& db_system = connection[CredentialKey::kDatabaseSystem];
  if (db_system.outcome == DbValue::Outcome::kFound) {
    const std::string_view name = db_system.value.view();
    const db::Backend backend = db::ChooseBackend(name);
    sqlite = backend == db::Backend::kSqlite;
    oracle = !name.empty() && backend == db::Backend::kOracle;
    const auto add = [&](CredentialProblem::Kind kind) {
      CredentialProblem problem;
      problem.kind = kind;
      problem.key = KeyName(CredentialKey::kDatabaseSystem);
      problem.record = db_system.record;
      database_problems.push_back(std::move(problem));
    };
    static constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";
    if (!name.empty() && (kWhiteSpace.find(name.front()) != std::string_view::npos ||
                          kWhiteSpace.find(name.back()) != std::string_view::npos)) {
      add(CredentialProblem::Kind::kBlanksAround);
    }
    if (!statement::StatementFileName(name)) add(CredentialProblem::Kind::kPathInName);
  }
  const auto deciphers_empty = [&](CredentialKey key) {
    return connection[key].outcome == DbValue::Outcome::kFound && connection[key].value.empty();
  };
  const bool external =
      oracle && deciphers_empty(CredentialKey::kUser) && deciphers_empty(CredentialKey::kPassword);
  // The user and the password may be empty where the backend does without them.
  const auto may_be_empty = [&](CredentialKey key) {
    return (sqlite || external) && (key == CredentialKey::kUser || key == CredentialKey::kPassword);
  };

  for (const CredentialKey key : kCredentialKeys) {
    const DbValue& answer = connection[key];
    CredentialProblem problem;
    problem.key = KeyName(key);
    problem.record = answer.record;
    if (answer.outcome == DbValue::Outcome::kNotFound) {
      problem.kind = CredentialProblem::Kind::kMissingKey;
    } else if (answer.outcome == DbValue::Outcome::kBadValue) {
      problem.kind = CredentialProblem::Kind::kNotCipherText;
    } else if (answer.value.empty() && !may_be_empty(key)) {
      problem.kind = CredentialProblem::Kind::kEmptyValue;
    } else {
      continue;
    }
    check.problems.push_back(std::move(problem));
  }
  for (CredentialProblem& problem : database_problems) check.problems.push_back(std::move(problem));
  return check;
}

}  // namespace kolvadex::credentials
