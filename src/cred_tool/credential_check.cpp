/*
 * Checks a credential file's text by reading it the way kolvadex does and collecting every problem
 * into one list. Problems come in three groups: first the records that answer every key, in file
 * order; then one problem at most per key, in key order; then those of the DB_SYSTEM value's name.
 * The database system is judged before the key pass because it decides whether an empty LOGIN or
 * PASS counts as a problem. Nothing is printed.
 */
#include "cred_tool/credential_check.h"

#include <utility>
#include <vector>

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

namespace {

// A problem of `kind` about the value answering `key`.
CredentialProblem ProblemOf(CredentialProblem::Kind kind, CredentialKey key,
                            const DbValue& answer) {
  CredentialProblem problem;
  problem.kind = kind;
  problem.key = KeyName(key);
  problem.record = answer.record;
  return problem;
}

// Each record of `text` that answers every key, with the keys it answers.
void AddCatchAllRecords(std::string_view text, const ConnectionData& connection,
                        std::vector<CredentialProblem>& problems) {
  CredentialReader reader(text);
  CredentialRecord record;
  while (reader.Next(record)) {
    const auto why = AnswersEveryKey(record);
    // An empty result means the record is no catch-all, so it is skipped.
    if (!why) continue;
    CredentialProblem problem;
    problem.kind = CredentialProblem::Kind::kAnswersEveryKey;
    problem.catch_all = *why;
    for (const CredentialKey key : kCredentialKeys) {
      // Only keys for which this record is the one actually chosen are listed, so a catch-all
      // shadowed by earlier records gets an empty list.
      if (SameRecord(connection[key].record, record)) {
        problem.answered_keys.emplace_back(KeyName(key));
      }
    }
    problem.record = record;
    problems.push_back(std::move(problem));
  }
}

// The database system answered: whether it is SQLite, which needs no user
// and no password, or Oracle, which takes both empty as external
// authentication; and the problems of its value.
struct DatabaseSystem {
  bool sqlite = false;
  bool oracle = false;
  std::vector<CredentialProblem> problems;
};

DatabaseSystem JudgeDatabaseSystem(const ConnectionData& connection) {
  DatabaseSystem system;
  const DbValue& db_system = connection[CredentialKey::kDatabaseSystem];
  // A missing or undecipherable DB_SYSTEM leaves both flags false and adds nothing here;
  // AddKeyProblems reports it.
  if (db_system.outcome != DbValue::Outcome::kFound) return system;
  const std::string_view name = db_system.value.view();
  const db::Backend backend = db::ChooseBackend(name);
  system.sqlite = backend == db::Backend::kSqlite;
  // An empty name never counts as Oracle here, whatever ChooseBackend maps it to; it is reported
  // as kEmptyValue instead.
  system.oracle = !name.empty() && backend == db::Backend::kOracle;
  if (!name.empty() && (IsAsciiSpace(name.front()) || IsAsciiSpace(name.back()))) {
    system.problems.push_back(ProblemOf(CredentialProblem::Kind::kBlanksAround,
                                        CredentialKey::kDatabaseSystem, db_system));
  }
  if (!statement::StatementFileName(name)) {
    system.problems.push_back(
        ProblemOf(CredentialProblem::Kind::kPathInName, CredentialKey::kDatabaseSystem, db_system));
  }
  return system;
}

// The problems of the value answering each key, in the order of the keys.
void AddKeyProblems(const ConnectionData& connection, const DatabaseSystem& system,
                    std::vector<CredentialProblem>& problems) {
  const auto deciphers_empty = [&](CredentialKey key) {
    return connection[key].outcome == DbValue::Outcome::kFound && connection[key].value.empty();
  };
  // Both must decipher to empty text. For example, Oracle with LOGIN empty and PASS "x" is not
  // external, so LOGIN gets kEmptyValue.
  const bool external = system.oracle && deciphers_empty(CredentialKey::kUser) &&
                        deciphers_empty(CredentialKey::kPassword);
  // The user and the password may be empty where the backend does without them.
  const auto may_be_empty = [&](CredentialKey key) {
    return (system.sqlite || external) &&
           (key == CredentialKey::kUser || key == CredentialKey::kPassword);
  };
  using Kind = CredentialProblem::Kind;
  // The else-if chain yields at most one problem per key, and the first matching case wins.
  for (const CredentialKey key : kCredentialKeys) {
    const DbValue& answer = connection[key];
    if (answer.outcome == DbValue::Outcome::kNotFound) {
      problems.push_back(ProblemOf(Kind::kMissingKey, key, answer));
    } else if (answer.outcome == DbValue::Outcome::kBadValue) {
      problems.push_back(ProblemOf(Kind::kNotCipherText, key, answer));
    } else if (answer.value.empty() && !may_be_empty(key)) {
      problems.push_back(ProblemOf(Kind::kEmptyValue, key, answer));
    } else if (system.sqlite && key == CredentialKey::kPassword && !answer.value.empty()) {
      problems.push_back(ProblemOf(Kind::kUnusedPassword, key, answer));
    }
  }
}

}  // namespace

CredentialCheck CheckCredentialFile(std::string_view text) {
  CredentialCheck check;
  check.connection = ReadConnectionData(text);
  AddCatchAllRecords(text, check.connection, check.problems);
  DatabaseSystem system = JudgeDatabaseSystem(check.connection);
  AddKeyProblems(check.connection, system, check.problems);
  // The DB_SYSTEM name problems are appended after all key problems, so they always come last.
  for (CredentialProblem& problem : system.problems) check.problems.push_back(std::move(problem));
  return check;
}

}  // namespace kolvadex::cred_tool
