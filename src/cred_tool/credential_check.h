// The check of kolvadex-cred (check, and the warnings after write and set):
// reads a credential file's text as kolvadex does (ReadConnectionData) and
// lists every problem kolvadex would run into. Works on text, prints nothing.
// Deciphered values are Secrets, wiped when they go; a CredentialCheck holds
// them only as ReadConnectionData gives them.
#ifndef KOLVADEX_CRED_TOOL_CREDENTIAL_CHECK_H_
#define KOLVADEX_CRED_TOOL_CREDENTIAL_CHECK_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "credentials/credential_file.h"

namespace kolvadex::cred_tool {

struct CredentialProblem {
  enum class Kind {
    kMissingKey,       // no record answers `key`
    kAnswersEveryKey,  // `record` answers every key (`catch_all` says why)
    kNotCipherText,    // the value answering `key` is not whole 16-digit hex groups
    kEmptyValue,       // the value answering `key` deciphers to an empty text
    kUnusedPassword,   // PASS holds a value, but the database system is SQLite, which has none
    kBlanksAround,     // the DB_SYSTEM value begins or ends with white space
    kPathInName,       // the DB_SYSTEM value holds a path separator or ".."
  };
  Kind kind = Kind::kMissingKey;
  std::string key;                                      // empty for kAnswersEveryKey
  std::optional<credentials::CredentialRecord> record;  // absent for kMissingKey
  credentials::CatchAll catch_all;
  std::vector<std::string> answered_keys;  // kAnswersEveryKey: the keys it answers in the file
};

struct CredentialCheck {
  credentials::ConnectionData connection;   // what kolvadex reads, with the answering records
  std::vector<CredentialProblem> problems;  // records in file order, keys, DB_SYSTEM's name
  [[nodiscard]] bool ok() const { return problems.empty(); }
};

// Checks a credential file's text. An empty LOGIN or PASS is not a problem
// when the database system answered chooses SQLite (db/backend.h), which uses
// neither; a PASS that is not empty is, since SQLite has no passwords and
// kolvadex drops it (whoever stored it may think the database protected); for Oracle (a name that
// chooses neither SQLite nor PostgreSQL) an empty LOGIN together with an empty PASS is external
// authentication, not a problem either. A DB_SYSTEM value with white space around it names no
// backend (kolvadex compares it whole and so takes Oracle), and one that
// holds a path separator or ".." names no statement file kolvadex would read:
// both are problems.
CredentialCheck CheckCredentialFile(std::string_view text);

}  // namespace kolvadex::cred_tool

#endif  // KOLVADEX_CRED_TOOL_CREDENTIAL_CHECK_H_
