#include "cred_tool/credential_check.h"

#include <utility>

#include "common/ascii.h"
#include "db/backend.h"
#include "statement/statement_reader.h"

namespace kolvadex::cred_tool {

using credentials::AnswersEveryKey;
using credentials::ConnectionData;
using credentials::CredentialKey;
using credentials::CredentialReader;
using credentials::CredentialRecord;
using credentials::DbValue;
using credentials::kCredentialKeys;
using credentials::KeyName;
using credentials::ReadConnectionData;
using credentials::SameRecord;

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
    if (!name.empty() && (IsAsciiSpace(name.front()) || IsAsciiSpace(name.back()))) {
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
    } else if (sqlite && key == CredentialKey::kPassword && !answer.value.empty()) {
      problem.kind = CredentialProblem::Kind::kUnusedPassword;
    } else {
      continue;
    }
    check.problems.push_back(std::move(problem));
  }
  for (CredentialProblem& problem : database_problems) check.problems.push_back(std::move(problem));
  return check;
}

}  // namespace kolvadex::cred_tool
