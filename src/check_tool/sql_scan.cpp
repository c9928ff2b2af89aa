#include "check_tool/sql_scan.h"

#include "common/ascii.h"

namespace kolvadex::check {
namespace {

bool IsWordCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || IsAsciiDigit(c) || c == '_';
}

bool IsTagStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

// Whether the character before `at` cannot be part of a name ending there.
bool StartsWord(std::string_view sql, std::size_t at) {
  return at == 0 || !(IsWordCharacter(sql[at - 1]) || sql[at - 1] == '$' || sql[at - 1] == '#');
}

// The closing delimiter of an Oracle q-quote opened with `open`.
char ClosingDelimiter(char open) {
  switch (open) {
    case '[':
      return ']';
    case '(':
      return ')';
    case '{':
      return '}';
    case '<':
      return '>';
    default:
      return open;
  }
}

class Scanner {
 public:
  explicit Scanner(std::string_view sql) : sql_(sql) {}

  SqlScan Run() {
    std::size_t last_content = kNowhere;  // the last character of a statement's text
    std::size_t last_semicolon = kNowhere;
    while (at_ < sql_.size()) {
      const char c = sql_[at_];
      if (IsAsciiSpace(c)) {
        ++at_;
      } else if (sql_.compare(at_, 2, "--") == 0) {
        if (scan_.line_comment == kNowhere) scan_.line_comment = at_;
        const std::size_t end = sql_.find('\n', at_);
        at_ = end == kNowhere ? sql_.size() : end + 1;
      } else if (sql_.compare(at_, 2, "/*") == 0) {
        const std::size_t end = sql_.find("*/", at_ + 2);
        at_ = end == kNowhere ? sql_.size() : end + 2;
      } else if (c == ';') {
        last_semicolon = at_++;
      } else {
        if (last_semicolon != kNowhere && scan_.separator == kNowhere &&
            (last_content == kNowhere || last_content < last_semicolon)) {
          scan_.separator = last_semicolon;
        }
        last_content = at_;
        SkipToken();
      }
    }
    if (last_semicolon != kNowhere && (last_content == kNowhere || last_content < last_semicolon)) {
      scan_.trailing_semicolon = last_semicolon;
    }
    return scan_;
  }

 private:
  // Skips a literal, a quoted name or a single character of other text.
  void SkipToken() {
    const char c = sql_[at_];
    const bool word_start = StartsWord(sql_, at_);
    if (c == '\'' || c == '"') {
      SkipQuoted(at_, 1, c, false);
    } else if ((c == 'q' || c == 'Q') && word_start && sql_.compare(at_ + 1, 1, "'") == 0) {
      SkipQQuote(at_);
    } else if ((c == 'n' || c == 'N') && word_start && sql_.size() - at_ > 2 &&
               (sql_[at_ + 1] == 'q' || sql_[at_ + 1] == 'Q') && sql_[at_ + 2] == '\'') {
      SkipQQuote(at_ + 1);
    } else if ((c == 'e' || c == 'E') && word_start && sql_.compare(at_ + 1, 1, "'") == 0) {
      SkipQuoted(at_, 2, '\'', true);
    } else if (c == '$' && word_start && SkipDollarQuote()) {
    } else if (IsWordCharacter(c) || c == '$' || c == '#') {
      while (at_ < sql_.size() &&
             (IsWordCharacter(sql_[at_]) || sql_[at_] == '$' || sql_[at_] == '#')) {
        ++at_;
      }
    } else {
      ++at_;
    }
  }

  // A literal or name from `start`, whose opening is `opening` characters
  // long and ends with `quote`; with `escapes` a backslash escapes.
  void SkipQuoted(std::size_t start, std::size_t opening, char quote, bool escapes) {
    std::size_t i = start + opening;
    while (i < sql_.size()) {
      // A backslash escape and a doubled quote are two characters of the text.
      const bool pair = (escapes && sql_[i] == '\\') ||
                        (sql_[i] == quote && i + 1 < sql_.size() && sql_[i + 1] == quote);
      if (!pair && sql_[i] == quote) {
        at_ = i + 1;
        return;
      }
      i += pair ? 2 : 1;
    }
    Unclosed(start, opening);
  }

  // An Oracle q-quote whose "q" stands at `q`.
  void SkipQQuote(std::size_t q) {
    if (q + 2 >= sql_.size() || IsAsciiSpace(sql_[q + 2])) {
      Unclosed(at_, q + 2 - at_);
      return;
    }
    const char close = ClosingDelimiter(sql_[q + 2]);
    for (std::size_t i = q + 3; i + 1 < sql_.size(); ++i) {
      if (sql_[i] == close && sql_[i + 1] == '\'') {
        at_ = i + 2;
        return;
      }
    }
    Unclosed(at_, q + 2 - at_);
  }

  // A dollar quote "$tag$...$tag$" at the "$"; false (nothing skipped) when
  // the "$" does not open one.
  bool SkipDollarQuote() {
    std::size_t end = at_ + 1;
    if (end < sql_.size() && IsTagStart(sql_[end])) {
      while (end < sql_.size() && IsWordCharacter(sql_[end])) ++end;
    }
    if (end >= sql_.size() || sql_[end] != '$') return false;
    // "$parm01$parm02" is two placeholders, not a quote.
    if (sql_.compare(at_, 5, "$parm") == 0 && end > at_ + 5 && IsAsciiDigit(sql_[at_ + 5])) {
      return false;
    }
    const std::string_view tag = sql_.substr(at_, end - at_ + 1);
    const std::size_t close = sql_.find(tag, end + 1);
    if (close == kNowhere) {
      Unclosed(at_, tag.size());
      return true;
    }
    at_ = close + tag.size();
    return true;
  }

  void Unclosed(std::size_t start, std::size_t opening) {
    if (scan_.unclosed_quote == kNowhere) {
      scan_.unclosed_quote = start;
      scan_.unclosed_opening = sql_.substr(start, opening);
    }
    at_ = sql_.size();
  }

  std::string_view sql_;
  std::size_t at_ = 0;
  SqlScan scan_;
};

}  // namespace

SqlScan ScanSql(std::string_view sql) { return Scanner(sql).Run(); }

}  // namespace kolvadex::check
