#include "credentials/credential_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "credentials/cipher.h"

namespace kolvadex::credentials {
namespace {

std::string Lookup(std::string_view text, CredentialKey key) {
  const ConnectionData connection = ReadConnectionData(text);
  EXPECT_EQ(connection[key].outcome, DbValue::Outcome::kFound) << KeyName(key);
  return std::string(connection[key].value.view());
}

std::string Record(const std::string& header, const std::string& number, const std::string& key,
                   const std::string& plain) {
  return header + "\n" + number + ";" + key + ";" + EncryptValue(plain) + "\n";
}

std::string GoodFile(const std::string& db_system = "ORACLE") {
  return FormatCredentialFile({"service", "scott", "tiger", db_system});
}

TEST(FormatCredentialFileTest, OneRecordPerKeyInTheOrderKolvadexAsks) {
  EXPECT_EQ(FormatCredentialFile({"service", "scott", "tiger", "ORACLE"}),
            "KOLVADEX;KOLVADEX;\n1;NET8;" + EncryptValue("service") +
                "\nKOLVADEX;KOLVADEX;\n2;LOGIN;" + EncryptValue("scott") +
                "\nKOLVADEX;KOLVADEX;\n3;PASS;" + EncryptValue("tiger") +
                "\nKOLVADEX;KOLVADEX;\n4;DB_SYSTEM;" + EncryptValue("ORACLE") + "\n");
}

TEST(FormatCredentialFileTest, EveryValueReadsBackAsWritten) {
  // Empty values, whole blocks without padding, separators and long values.
  const std::vector<CredentialValues> cases = {
      {"/data/app.db", "", "", "SQLITE"},
      {"12345678", "1234567", "123456789", "SQLITE"},
      {"host:1521/service;x", "a;b;c", "p@ss;w=rd \"'", "ORACLE"},
      {"(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=db.example)(PORT=1521))(CONNECT_DATA=(SERVICE_"
       "NAME=long.service.name.example)))",
       std::string_view("\xE4\xF6\xFC"), "x", "POSTGRESQL"},
  };
  for (const CredentialValues& values : cases) {
    const std::string text = FormatCredentialFile(values);
    for (std::size_t i = 0; i < kCredentialKeys.size(); ++i) {
      EXPECT_EQ(Lookup(text, kCredentialKeys[i]), values[i]);
    }
    // Each record has a section and a number other than 0: the key alone decides.
    CredentialReader reader(text);
    CredentialRecord record;
    while (reader.Next(record)) EXPECT_FALSE(AnswersEveryKey(record).has_value());
  }
}

TEST(CheckPlainValueTest, ZeroBytesAndLineEndsCannotBeStored) {
  EXPECT_EQ(CheckPlainValue(""), PlainValueProblem::kNone);
  EXPECT_EQ(CheckPlainValue("tiger; \t\"x\""), PlainValueProblem::kNone);
  EXPECT_EQ(CheckPlainValue(std::string_view("ti\0ger", 6)), PlainValueProblem::kZeroByte);
  EXPECT_EQ(CheckPlainValue("tiger\n"), PlainValueProblem::kLineEnd);
  EXPECT_EQ(CheckPlainValue("ti\rger"), PlainValueProblem::kLineEnd);
}

// The text before and after the replaced value must be the original bytes.
void ExpectOnlyValueChanged(const std::string& before, const std::string& after,
                            const std::string& old_value, const std::string& new_value) {
  const std::size_t at = before.find(old_value);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(after.substr(0, at), before.substr(0, at));
  EXPECT_EQ(after.substr(at, new_value.size()), new_value);
  EXPECT_EQ(after.substr(at + new_value.size()), before.substr(at + old_value.size()));
}

TEST(ReplaceValueTest, KeepsEveryOtherByte) {
  const std::string old_pass = EncryptValue("tiger");
  const std::string new_pass = EncryptValue("lion-2025");
  struct Case {
    const char* name;
    std::string text;
  };
  const std::string lf = GoodFile();
  std::string crlf;
  for (const char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const Case cases[] = {
      {"LF lines", lf},
      {"CR LF lines", crlf},
      {"mixed line ends, other headers, a second PASS record and a last line without line feed",
       "QUAVENTIS;PROD;whatever\r\n1;NET8;" + EncryptValue("svc") + "\r\nX;Y;Z\n" + "7;LOGIN;" +
           EncryptValue("scott") + "\nQ;P;\n3;PASS;" + old_pass + "\r\nQ;P;\n9;PASS;" +
           EncryptValue("later") + "\nQ;D;\n4;DB_SYSTEM;" + EncryptValue("ORACLE")},
      {"the PASS record last, without line feed",
       Record("A;B;", "1", "NET8", "svc") + "A;B;\n3;PASS;" + old_pass},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Replacement replaced = ReplaceValue(c.text, CredentialKey::kPassword, "lion-2025");
    ASSERT_EQ(replaced.outcome, Replacement::Outcome::kReplaced);
    ExpectOnlyValueChanged(c.text, replaced.text, ";PASS;" + old_pass, ";PASS;" + new_pass);
    EXPECT_EQ(Lookup(replaced.text, CredentialKey::kPassword), "lion-2025");
    const ConnectionData before = ReadConnectionData(c.text);
    const ConnectionData after = ReadConnectionData(replaced.text);
    for (const CredentialKey key :
         {CredentialKey::kService, CredentialKey::kUser, CredentialKey::kDatabaseSystem}) {
      EXPECT_EQ(after[key].value.view(), before[key].value.view()) << KeyName(key);
    }
  }
}

TEST(ReplaceValueTest, BrokenAndEmptyValuesAreReplacedWhole) {
  for (const std::string& value :
       {std::string(""), std::string("XYZ"), std::string("ABC;DEF"), EncryptValue("old") + "\r"}) {
    SCOPED_TRACE(value);
    const std::string text = "A;B;\n1;NET8;" + value;
    const Replacement replaced = ReplaceValue(text, CredentialKey::kService, "new");
    ASSERT_EQ(replaced.outcome, Replacement::Outcome::kReplaced);
    EXPECT_EQ(replaced.text, "A;B;\n1;NET8;" + EncryptValue("new"));
  }
  const Replacement emptied = ReplaceValue(GoodFile(), CredentialKey::kUser, "");
  ASSERT_EQ(emptied.outcome, Replacement::Outcome::kReplaced);
  EXPECT_NE(emptied.text.find("\n2;LOGIN;\n"), std::string::npos);
}

TEST(ReplaceValueTest, RefusesWhereOtherKeysWouldChangeToo) {
  const std::string rest =
      Record("A;B;", "2", "LOGIN", "scott") + Record("A;B;", "3", "PASS", "tiger");
  struct Case {
    const char* name;
    std::string text;
    CredentialKey key;
    Replacement::Outcome outcome;
    std::string other_key;
  };
  const Case cases[] = {
      {"no record for the key", rest, CredentialKey::kService, Replacement::Outcome::kKeyMissing,
       ""},
      {"a lower-case key is another key", rest + Record("A;B;", "4", "db_system", "x"),
       CredentialKey::kDatabaseSystem, Replacement::Outcome::kKeyMissing, ""},
      {"number 0 answers every key", Record("A;B;", "0", "NET8", "svc") + rest,
       CredentialKey::kUser, Replacement::Outcome::kOtherRecord, ""},
      {"empty section answers every key", Record("A", "1", "NET8", "svc") + rest,
       CredentialKey::kPassword, Replacement::Outcome::kOtherRecord, ""},
      {"its own record answers a later key as well", rest + Record("A;B;", "0", "NET8", "svc"),
       CredentialKey::kService, Replacement::Outcome::kSharedRecord, "DB_SYSTEM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Replacement replaced = ReplaceValue(c.text, c.key, "new");
    EXPECT_EQ(replaced.outcome, c.outcome);
    EXPECT_EQ(replaced.other_key, c.other_key);
    EXPECT_TRUE(replaced.text.empty());
  }
  // A record with number 0 that only answers its own key in practice (the
  // other keys are answered before it) can be changed.
  const std::string last =
      Record("A;B;", "1", "NET8", "svc") + rest + Record("A;B;", "0", "DB_SYSTEM", "ORACLE");
  EXPECT_EQ(ReplaceValue(last, CredentialKey::kDatabaseSystem, "SQLITE").outcome,
            Replacement::Outcome::kReplaced);
}

}  // namespace
}  // namespace kolvadex::credentials
