/*
 * Turns what PostgreSQL or libpq reports into session outcomes: a status code chosen from the
 * SQLSTATE, a one-line message, and flags for a lost connection or a known condition. The file
 * also reads row counts from command tags and masks secrets in text.
 */
#include "db/postgresql/errors.h"

#include <cstring>

#include "common/ascii.h"
#include "common/one_line.h"
#include "common/secret.h"

namespace kolvadex::db::postgresql {

// Only 23505 and 21000 get their own codes; nullptr, an empty code or any other SQLSTATE maps to
// the generic server error.
int StatusFromSqlState(const char* sqlstate) {
  if (sqlstate != nullptr && std::strcmp(sqlstate, "23505") == 0) {
    return kStatusPostgresqlUniqueViolation;
  }
  if (sqlstate != nullptr && std::strcmp(sqlstate, "21000") == 0) {
    return kStatusPostgresqlCardinalityViolation;
  }
  return kStatusPostgresqlServerError;
}

Status ServerFailure(const char* sqlstate, const char* primary, const char* fallback,
                     bool connection_bad, bool in_statement_text) {
  Status status =
      Status::Error(StatusFromSqlState(sqlstate), ErrorText(sqlstate, primary, fallback));
  status.SetConnectionLost(connection_bad || IsConnectionLoss(sqlstate));
  // The condition follows the code chosen above. 42P01 counts as a missing table only when the
  // error position lies in the command's own text.
  if (status.code() == kStatusPostgresqlUniqueViolation) {
    status.SetCondition(Condition::kUniqueViolation);
  } else if (in_statement_text && sqlstate != nullptr && std::strcmp(sqlstate, "42P01") == 0) {
    status.SetCondition(Condition::kMissingTable);
  }
  return status;
}

bool IsQueryCanceled(const char* sqlstate) {
  return sqlstate != nullptr && std::strcmp(sqlstate, "57014") == 0;
}

bool IsConnectionLoss(const char* sqlstate) {
  if (sqlstate == nullptr) return false;
  const std::string_view code(sqlstate);
  // For example, "08006" and "57P01" are losses, while "57P04" and "57014" are not.
  return code.starts_with("08") || code == "57P01" || code == "57P02" || code == "57P03";
}

std::optional<std::uint64_t> RowsInCommandTag(std::string_view command_status) {
  // With no blank, find gives npos and substr keeps the whole tag, so "UPDATE 3" yields "UPDATE"
  // and "SELECT" yields "SELECT".
  const std::string_view word = command_status.substr(0, command_status.find(' '));
  if (word != "UPDATE" && word != "DELETE" && word != "INSERT" && word != "MERGE") {
    return std::nullopt;
  }
  // The row count is the tag's last word (INSERT puts an OID before it).
  const std::size_t blank = command_status.rfind(' ');
  // For "INSERT 0 12", rfind finds the blank at index 8 and the tail is "12". A lone "UPDATE", or
  // a tag ending in a blank, gives nothing.
  if (blank == std::string_view::npos || blank + 1 == command_status.size()) return std::nullopt;
  return ParseDecimal(command_status.substr(blank + 1));
}

std::string ErrorText(const char* sqlstate, const char* primary, const char* fallback) {
  // Both parts must be non-empty; otherwise the fallback is used, and a null fallback gives an
  // empty message.
  if (sqlstate != nullptr && *sqlstate != '\0' && primary != nullptr && *primary != '\0') {
    return OneLine(std::string("SQLSTATE ") + sqlstate + ": " + primary);
  }
  return OneLine(fallback != nullptr ? fallback : "");
}

std::string Redact(std::string text, const std::vector<std::string>& secrets) {
  static constexpr std::string_view kMask = kSecretMask;
  for (const std::string& secret : secrets) {
    // An empty secret is skipped because find would match it at every position.
    if (secret.empty()) continue;
    // The search resumes just past the inserted mask, so a secret that also occurs inside the
    // mask, such as "*", cannot be replaced again and again.
    for (std::size_t at = text.find(secret); at != std::string::npos;
         at = text.find(secret, at + kMask.size())) {
      text.replace(at, secret.size(), kMask);
    }
  }
  return text;
}

}  // namespace kolvadex::db::postgresql
