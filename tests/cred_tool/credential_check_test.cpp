#include "cred_tool/credential_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "credentials/cipher.h"
#include "credentials/credential_writer.h"

namespace kolvadex::cred_tool {
namespace {

using credentials::CredentialKey;
using credentials::EncryptValue;

std::string Record(const std::string& header, const std::string& number, const std::string& key,
                   const std::string& plain) {
  return header + "\n" + number + ";" + key + ";" + EncryptValue(plain) + "\n";
}

struct Expected {
  CredentialProblem::Kind kind;
  std::string key;         // empty for a record problem
  std::size_t entry_line;  // 0 for a missing key
};

TEST(CheckCredentialFileTest, FindsEveryProblem) {
  using Kind = CredentialProblem::Kind;
  const std::string net8 = Record("A;B;", "1", "NET8", "svc");
  const std::string login = Record("A;B;", "2", "LOGIN", "scott");
  const std::string pass = Record("A;B;", "3", "PASS", "tiger");
  const std::string oracle = Record("A;B;", "4", "DB_SYSTEM", "ORACLE");
  struct Case {
    const char* name;
    std::string text;
    std::vector<Expected> problems;
  };
  const Case cases[] = {
      {"a good file", net8 + login + pass + oracle, {}},
      {"a file as kolvadex-cred writes it",
       credentials::FormatCredentialFile({"svc", "scott", "tiger", "ORACLE"}),
       {}},
      {"a good file with CR LF",
       "A;B;\r\n1;NET8;" + EncryptValue("svc") + "\r\n" + login + pass + oracle,
       {}},
      {"an empty file",
       "",
       {{Kind::kMissingKey, "NET8", 0},
        {Kind::kMissingKey, "LOGIN", 0},
        {Kind::kMissingKey, "PASS", 0},
        {Kind::kMissingKey, "DB_SYSTEM", 0}}},
      {"a missing key", net8 + login + oracle, {{Kind::kMissingKey, "PASS", 0}}},
      {"a lower-case key",
       net8 + login + Record("A;B;", "3", "pass", "tiger") + oracle,
       {{Kind::kMissingKey, "PASS", 0}}},
      {"number 0 first",
       Record("A;B;", "0", "NET8", "svc") + login + pass + oracle,
       {{Kind::kAnswersEveryKey, "", 2}}},
      {"a number that is not a number",
       net8 + Record("A;B;", "x", "LOGIN", "scott") + pass + oracle,
       {{Kind::kAnswersEveryKey, "", 4}}},
      {"an empty header line",
       net8 + login + Record("", "3", "PASS", "tiger") + oracle,
       {{Kind::kAnswersEveryKey, "", 6}}},
      {"a record with number 0 after all keys",
       net8 + login + pass + oracle + Record("A;B;", "0", "X", "y"),
       {{Kind::kAnswersEveryKey, "", 10}}},
      {"a value that is not hex text",
       net8 + "A;B;\n2;LOGIN;scott\n" + pass + oracle,
       {{Kind::kNotCipherText, "LOGIN", 4}}},
      {"a value that is not whole groups",
       net8 + login + pass + "A;B;\n4;DB_SYSTEM;ABCDEF\n",
       {{Kind::kNotCipherText, "DB_SYSTEM", 8}}},
      {"an empty value field",
       "A;B;\n1;NET8;\n" + login + pass + oracle,
       {{Kind::kEmptyValue, "NET8", 2}}},
      {"a value that deciphers to nothing",
       net8 + login + pass + Record("A;B;", "4", "DB_SYSTEM", ""),
       {{Kind::kEmptyValue, "DB_SYSTEM", 8}}},
      {"an empty password for Oracle",
       net8 + login + Record("A;B;", "3", "PASS", "") + oracle,
       {{Kind::kEmptyValue, "PASS", 6}}},
      {"empty user and password for SQLite",
       net8 + Record("A;B;", "2", "LOGIN", "") + Record("A;B;", "3", "PASS", "") +
           Record("A;B;", "4", "DB_SYSTEM", "sqlite"),
       {}},
      {"a password for SQLite, which has none",
       net8 + login + pass + Record("A;B;", "4", "DB_SYSTEM", "SQLite"),
       {{Kind::kUnusedPassword, "PASS", 6}}},
      {"a password for PostgreSQL",
       net8 + login + pass + Record("A;B;", "4", "DB_SYSTEM", "POSTGRESQL"),
       {}},
      {"a header line without entry line shifts nothing before it",
       net8 + login + pass + oracle + "A;B;\n",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CredentialCheck check = CheckCredentialFile(c.text);
    ASSERT_EQ(check.problems.size(), c.problems.size());
    EXPECT_EQ(check.ok(), c.problems.empty());
    for (std::size_t i = 0; i < c.problems.size(); ++i) {
      const CredentialProblem& found = check.problems[i];
      EXPECT_EQ(found.kind, c.problems[i].kind) << i;
      EXPECT_EQ(found.key, c.problems[i].key) << i;
      EXPECT_EQ(found.record ? found.record->entry_line : 0U, c.problems[i].entry_line) << i;
    }
  }
}

TEST(CheckCredentialFileTest, SaysWhichRecordAnswersEachKey) {
  const std::string text = Record("A;B;", "1", "NET8", "svc") + Record("A", "2", "LOGIN", "scott") +
                           Record("A;B;", "3", "PASS", "tiger");
  const CredentialCheck check = CheckCredentialFile(text);
  const auto answer = [&](CredentialKey key) -> const auto& {
    return check.connection[key].record;
  };
  ASSERT_TRUE(answer(CredentialKey::kService) && answer(CredentialKey::kUser) &&
              answer(CredentialKey::kPassword) && answer(CredentialKey::kDatabaseSystem));
  EXPECT_EQ(answer(CredentialKey::kService)->entry_line, 2U);
  EXPECT_EQ(answer(CredentialKey::kUser)->entry_line, 4U);
  // The record with the empty section answers DB_SYSTEM as well, before the
  // PASS record answers PASS.
  EXPECT_EQ(answer(CredentialKey::kPassword)->entry_line, 4U);
  EXPECT_EQ(answer(CredentialKey::kDatabaseSystem)->entry_line, 4U);
  ASSERT_EQ(check.problems.size(), 1U);
  EXPECT_TRUE(check.problems[0].catch_all.empty_section);
  EXPECT_FALSE(check.problems[0].catch_all.number_zero);
  EXPECT_EQ(check.problems[0].answered_keys,
            (std::vector<std::string>{"LOGIN", "PASS", "DB_SYSTEM"}));
}

}  // namespace
}  // namespace kolvadex::cred_tool
