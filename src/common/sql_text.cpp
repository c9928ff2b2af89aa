#include "common/sql_text.h"

#include "common/ascii.h"

namespace kolvadex {
namespace {

bool IsWordCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || c == '#';
}

}  // namespace

std::string_view SkipToFirstWord(std::string_view sql) {
  for (;;) {
    while (!sql.empty() && (IsAsciiSpace(sql.front()) || sql.front() == '(')) sql.remove_prefix(1);
    if (sql.starts_with("--")) {
      const std::size_t end = sql.find('\n');
      sql = end == std::string_view::npos ? std::string_view() : sql.substr(end + 1);
    } else if (sql.starts_with("/*")) {
      const std::size_t end = sql.find("*/", 2);
      sql = end == std::string_view::npos ? std::string_view() : sql.substr(end + 2);
    } else {
      return sql;
    }
  }
}

bool StartsWithKeyword(std::string_view text, std::string_view keyword) {
  if (text.size() < keyword.size()) return false;
  for (std::size_t i = 0; i < keyword.size(); ++i) {
    if (AsciiUpper(text[i]) != keyword[i]) return false;
  }
  return text.size() == keyword.size() || !IsWordCharacter(text[keyword.size()]);
}

bool ChangesRows(std::string_view sql) {
  const std::string_view word = SkipToFirstWord(sql);
  return StartsWithKeyword(word, "UPDATE") || StartsWithKeyword(word, "DELETE") ||
         StartsWithKeyword(word, "INSERT") || StartsWithKeyword(word, "MERGE");
}

}  // namespace kolvadex
