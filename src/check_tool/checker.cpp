/*
 * Judges a statement file's text without a database. CheckStatementText outlines the text into a
 * preamble and sections, and it uses a fresh SectionChecker for each section it checks. Each
 * checker appends CheckedSection entries and Finding records to one shared FileCheck. Within
 * Check, the steps run in a fixed order: CheckKeys fills the pieces and the rows and timeout keys
 * that the later steps dereference. Each piece records where its text starts in the assembled
 * statement, so any position found in the SQL is traced back to the key and line it came from.
 * Findings end up sorted by line.
 */
#include "check_tool/checker.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <utility>

#include "check_tool/sql_scan.h"
#include "common/ascii.h"
#include "common/sql_text.h"
#include "statement/profile.h"
#include "statement/substitution.h"

namespace kolvadex::check {
namespace {

using statement::OutlinedKey;
using statement::OutlinedSection;
using statement::ProfileOutline;
using statement::ProfileSection;
using Kind = Finding::Kind;

constexpr std::string_view kPlaceholderStart = "$parm";
constexpr std::size_t kDigitsAt = kPlaceholderStart.size();

std::size_t CountDigits(std::string_view text) {
  std::size_t count = 0;
  while (count < text.size() && IsAsciiDigit(text[count])) ++count;
  return count;
}

// The value of decimal `digits`, held at the largest value on overflow.
std::uint64_t DigitsValue(std::string_view digits) {
  std::uint64_t value = 0;
  for (const char c : digits) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return UINT64_MAX;
    value = value * 10 + digit;
  }
  return value;
}

// The key a run reads for piece `n`, when `n` is one it can count to.
std::string KeyOf(std::uint64_t n) {
  // The result is empty for 0 and for numbers above INT32_MAX, which StatementKey's int parameter
  // could not take.
  return n >= 1 && n <= INT32_MAX ? statement::StatementKey(static_cast<int>(n)) : std::string();
}

// The number n of a key that is StatementKey(n) without regard to ASCII case.
std::optional<std::uint64_t> StatementKeyNumber(std::string_view key) {
  // Accepts "SQL" in any case followed by at least three digits: three digits may carry leading
  // zeros, more may not, and zero is refused. So "sql007" gives 7 and "SQL1234" gives 1234, while
  // "SQL0007", "SQL01" and "SQL000" give nullopt.
  if (key.size() < 6 || !EqualsIgnoringAsciiCase(key.substr(0, 3), "SQL")) return std::nullopt;
  const std::string_view digits = key.substr(3);
  if (CountDigits(digits) != digits.size()) return std::nullopt;
  if (digits.size() > 3 && digits.front() == '0') return std::nullopt;
  const std::uint64_t n = DigitsValue(digits);
  if (n == 0) return std::nullopt;
  return n;
}

// Whether a key that is no statement key looks like one: "SQL", blanks or
// one of "_-." at most between, and digits to the end. `meant` is the key
// its digits name, or empty.
bool LooksLikeStatementKey(std::string_view key, std::string& meant) {
  // Separators are skipped in any number and mix, so "SQL_1", "sql-.7" and "SQL 12" all count as
  // look-alikes. "SQL0" is one too, with an empty `meant`.
  if (key.size() < 4 || !EqualsIgnoringAsciiCase(key.substr(0, 3), "SQL")) return false;
  std::string_view rest = key.substr(3);
  while (!rest.empty() &&
         std::string_view(" \t\v_-.").find(rest.front()) != std::string_view::npos) {
    rest.remove_prefix(1);
  }
  if (rest.empty() || CountDigits(rest) != rest.size()) return false;
  meant = KeyOf(DigitsValue(rest));
  return true;
}

// One piece of the statement: the key it was read from and where it stands
// in the assembled statement.
struct Piece {
  const OutlinedKey* key = nullptr;
  // The position of the piece's first character in the assembled statement; the first piece starts
  // at 1, after a leading blank.
  std::size_t offset = 0;
};

// Checks one outlined section and writes into the caller's FileCheck. Because the section's pieces
// and special keys are kept as members, each section gets its own instance.
class SectionChecker {
 public:
  SectionChecker(std::optional<db::Backend> backend, FileCheck& out)
      : backend_(backend), out_(out) {}

  // Checks a section that a run reads.
  void Check(const OutlinedSection& section) {
    section_ = &section;
    CheckedSection& checked = out_.sections.emplace_back();
    checked.name = std::string(section.header.name);
    checked.line = section.header.number;
    checked.read = true;
    CheckHeader();
    const ProfileSection values = statement::ProfileSectionOf(section);
    checked.judged = statement::JudgeStatement(values);
    checked.statement = statement::AssembleStatement(values);
    // CheckKeys must run before CheckGuards and before the piece loop, because it sets rows_,
    // timeout_ and pieces_, which those steps dereference.
    CheckKeys(values);
    CheckGuards(values);
    // A lone blank is the statement with no piece. The checks below use pieces_.front() and
    // back(), so they need at least one piece.
    if (checked.statement == " ") {
      NoStatement();
      return;
    }
    for (const Piece& piece : pieces_) {
      if (piece.key->line.value.find('\0') != std::string_view::npos) {
        Add(Kind::kZeroByte, piece.key->line.number).subject = Key(piece);
      }
      // quote holds the quote character taken off the value, and the finding names it.
      if (piece.key->line.quote != '\0') {
        Finding& finding = Add(Kind::kQuotesStripped, piece.key->line.number);
        finding.subject = Key(piece);
        finding.detail = std::string(1, piece.key->line.quote);
      }
    }
    CheckText(checked.statement, values);
    CheckPlaceholders(checked);
  }

  // Reports a later section of a name as never read.
  void Unread(const OutlinedSection& section) {
    section_ = &section;
    CheckedSection& checked = out_.sections.emplace_back();
    checked.name = std::string(section.header.name);
    checked.line = section.header.number;
    Add(Kind::kDuplicateSection, section.header.number).other_line = section.first;
  }

  // Reports the lines before the first header.
  void Preamble(const OutlinedSection& preamble) {
    section_ = &preamble;
    for (const OutlinedKey& key : preamble.keys) {
      Add(Kind::kKeyBeforeSection, key.line.number).subject = std::string(key.line.name);
    }
    for (const auto& line : preamble.unread_lines) Add(Kind::kLineNotRead, line.number);
  }

 private:
  Finding& Add(Kind kind, std::size_t line) {
    Finding& finding = out_.findings.emplace_back();
    finding.kind = kind;
    finding.line = line;
    finding.in_section = section_->header.number != 0;
    finding.section = std::string(section_->header.name);
    return finding;
  }

  static std::string Key(const Piece& piece) { return std::string(piece.key->line.name); }

  void CheckHeader() {
    const statement::ProfileLine& header = section_->header;
    if (header.name.find('\0') != std::string_view::npos) {
      Add(Kind::kSectionNameZeroByte, header.number);
    } else if (header.name.empty()) {
      Add(Kind::kSectionNameEmpty, header.number);
    }
    if (std::any_of(header.name.begin(), header.name.end(),
                    [](char c) { return static_cast<unsigned char>(c) > 0x7F; })) {
      Add(Kind::kSectionNameNotAscii, header.number);
    }
    if (!header.closed) {
      Add(Kind::kHeaderUnclosed, header.number);
    } else if (!header.after.empty() && header.after.front() != ';') {
      Finding& finding = Add(Kind::kHeaderRest, header.number);
      finding.subject = std::string(header.text);
      finding.detail = std::string(header.name);
    }
  }

  // Repeated keys, statement keys that are never read, lines that are not
  // read; collects the pieces of the statement.
  void CheckKeys(const ProfileSection& values) {
    std::map<std::uint64_t, const OutlinedKey*> statement_keys;
    for (const OutlinedKey& key : section_->keys) {
      if (!key.read()) {
        Finding& finding = Add(Kind::kDuplicateKey, key.line.number);
        finding.subject = std::string(key.line.name);
        finding.other_line = key.first;
        continue;
      }
      if (EqualsIgnoringAsciiCase(key.line.name, statement::kRowsKey)) {
        rows_ = &key;
      } else if (EqualsIgnoringAsciiCase(key.line.name, statement::kTimeoutKey)) {
        timeout_ = &key;
      } else if (const auto n = StatementKeyNumber(key.line.name)) {
        statement_keys.emplace(*n, &key);
      } else {
        std::string meant;
        const bool look_alike = LooksLikeStatementKey(key.line.name, meant);
        Finding& finding =
            Add(look_alike ? Kind::kLookAlikeKey : Kind::kKeyNotRead, key.line.number);
        finding.subject = std::string(key.line.name);
        finding.detail = std::move(meant);
      }
    }
    for (const auto& line : section_->unread_lines) Add(Kind::kLineNotRead, line.number);

    // The pieces a run reads: SQL001, SQL002, ... up to the first missing or
    // empty one, found with the run's own lookup.
    std::uint64_t n = 1;
    std::size_t offset = 1;
    for (;; ++n) {
      // values.Get is the run's own lookup. For example, SQL001 "SELECT *" (8 characters) and
      // SQL002 "FROM T" give offsets 1 and 10, and n stops at 3.
      const std::string_view value = values.Get(statement::StatementKey(static_cast<int>(n)));
      if (value.empty()) break;
      pieces_.push_back({statement_keys.at(n), offset});
      offset += value.size() + 1;
    }
    // n is now the first number the run did not read. A key with that number is empty, no key
    // means it is missing, and every higher key is reported against it: SQL001, SQL002 and SQL004
    // report SQL004 as following the missing StatementKey(3).
    const auto gap = statement_keys.find(n);
    first_key_ = gap == statement_keys.end() ? nullptr : gap->second;
    for (auto later = statement_keys.upper_bound(n); later != statement_keys.end(); ++later) {
      Finding& finding =
          Add(gap == statement_keys.end() ? Kind::kAfterMissingKey : Kind::kAfterEmptyKey,
              later->second->line.number);
      finding.subject = std::string(later->second->line.name);
      finding.detail = gap == statement_keys.end() ? KeyOf(n) : std::string(gap->second->line.name);
    }
  }

  void NoStatement() {
    // NoStatement runs only when no piece was read, so n stopped at 1, and first_key_ is the
    // SQL001 key when one exists.
    if (first_key_ == nullptr) {
      Add(Kind::kNoStatementKey, section_->header.number);
    } else {
      Add(Kind::kEmptyStatementKey, first_key_->line.number).subject =
          std::string(first_key_->line.name);
    }
  }

  void CheckGuards(const ProfileSection& values) {
    const std::string_view rows = values.Get(statement::kRowsKey);
    // Reading rows_ here relies on CheckKeys having found the key whose value values.Get returns.
    if (!rows.empty() && !statement::ParseRows(rows)) {
      Add(Kind::kMalformedRows, rows_->line.number).subject = std::string(rows);
    }
    const std::string_view timeout = values.Get(statement::kTimeoutKey);
    if (!timeout.empty() && !statement::ParseTimeout(timeout)) {
      Add(Kind::kMalformedTimeout, timeout_->line.number).subject = std::string(timeout);
    }
  }

  // The piece that holds position `offset` of the statement (the blank after
  // a piece counts to it, the leading blank to the first).
  [[nodiscard]] const Piece& PieceAt(std::size_t offset) const {
    // upper_bound finds the first piece that starts after `offset`, and the piece before it holds
    // the position. With offsets 1 and 10, position 9 (the blank after the first piece) and
    // position 0 both map to the first piece.
    auto after =
        std::upper_bound(pieces_.begin(), pieces_.end(), offset,
                         [](std::size_t at, const Piece& piece) { return at < piece.offset; });
    return after == pieces_.begin() ? pieces_.front() : *(after - 1);
  }

  Finding& AddAt(Kind kind, std::size_t offset) {
    const Piece& piece = PieceAt(offset);
    Finding& finding = Add(kind, piece.key->line.number);
    finding.subject = Key(piece);
    return finding;
  }

  // What the SQL text shows without a database.
  void CheckText(std::string_view text, const ProfileSection& values) {
    const SqlScan scan = ScanSql(text);
    // Pieces are joined by blanks on one line, so a "--" comment in any piece but the last
    // swallows every later piece. The element after the matched piece in pieces_ gives detail, and
    // the last piece gives extra.
    if (scan.line_comment != kNowhere && &PieceAt(scan.line_comment) != &pieces_.back()) {
      Finding& finding = AddAt(Kind::kCommentHidesRest, scan.line_comment);
      finding.detail = Key(*(&PieceAt(scan.line_comment) + 1));
      finding.extra = Key(pieces_.back());
    }
    if (scan.unclosed_quote != kNowhere) {
      AddAt(Kind::kUnclosedQuote, scan.unclosed_quote).detail = std::string(scan.unclosed_opening);
    }
    const std::string_view word = SkipToFirstWord(text);
    if (word.empty()) {
      Add(Kind::kNoWord, pieces_.front().key->line.number);
      return;
    }
    const auto offset = static_cast<std::size_t>(word.data() - text.data());
    // Only the first kPlaceholderLength characters are searched, so the word counts as a
    // placeholder only when a placeholder starts it.
    const std::vector<statement::PlaceholderAt> placeholders =
        statement::FindPlaceholders(word.substr(0, statement::kPlaceholderLength));
    const bool placeholder = !placeholders.empty() && placeholders.front().offset == 0;
    const std::string first_word(FirstWord(word));
    if (placeholder) {
      AddAt(Kind::kFirstWordPlaceholder, offset).subject = first_word;
    } else if (!ChangesRows(text)) {
      AddAt(Kind::kFirstWord, offset).subject = first_word;
      if (!values.Get(statement::kRowsKey).empty()) {
        Add(Kind::kRowsNotAllowed, rows_->line.number).subject = first_word;
      }
    }
    // A PL/SQL block or a stored unit holds ";" of its own.
    if (StartsWithKeyword(word, "BEGIN") || StartsWithKeyword(word, "DECLARE") ||
        StartsWithKeyword(word, "CREATE")) {
      return;
    }
    // A separator between statements is reported for every backend. A lone trailing ";" is
    // reported only for Oracle, and not at all when the backend is unknown.
    if (scan.separator != kNowhere) {
      AddAt(Kind::kSeveralStatements, scan.separator);
    } else if (scan.trailing_semicolon != kNowhere && backend_ == db::Backend::kOracle) {
      AddAt(Kind::kTrailingSemicolon, scan.trailing_semicolon);
    }
  }

  // The word a text starts with, as far as names go (one character at least).
  static std::string_view FirstWord(std::string_view word) {
    std::size_t end = 0;
    while (end < word.size() &&
           ((word[end] >= 'A' && word[end] <= 'Z') || (word[end] >= 'a' && word[end] <= 'z') ||
            IsAsciiDigit(word[end]) || word[end] == '_' || word[end] == '$' || word[end] == '#')) {
      ++end;
    }
    // The result has at least one character, so text starting with "(" gives "(" rather than an
    // empty word, and "SELECT*" gives "SELECT".
    return word.substr(0, std::max<std::size_t>(end, 1));
  }

  void CheckPlaceholders(CheckedSection& checked) {
    const std::string_view text = checked.statement;
    const std::vector<statement::PlaceholderAt> found = statement::FindPlaceholders(text);
    // first_lines maps each number to the line of its first use, in ascending order, which the gap
    // loop relies on. offsets marks the real placeholders for the look-alike scan.
    std::map<int, std::size_t> first_lines;
    std::set<std::size_t> offsets;
    for (const statement::PlaceholderAt& at : found) {
      const std::size_t line = PieceAt(at.offset).key->line.number;
      checked.placeholders.push_back({at.number, line});
      checked.parameters_needed = std::max(checked.parameters_needed, at.number);
      offsets.insert(at.offset);
      const auto [first, fresh] = first_lines.try_emplace(at.number, line);
      if (!fresh) {
        Finding& finding = Add(Kind::kRepeatedPlaceholder, line);
        finding.subject = statement::Placeholder(at.number);
        finding.other_line = first->second;
      }
    }
    // previous starts at 0, so a first number above 1 is a gap too. Numbers 1 and 4 give subject
    // Placeholder(2), detail Placeholder(3) and extra Placeholder(4), with the highest number as
    // the count.
    int previous = 0;
    for (const auto& [number, line] : first_lines) {
      if (number > previous + 1) {
        Finding& finding = Add(Kind::kPlaceholderGap, line);
        finding.subject = statement::Placeholder(previous + 1);
        finding.detail = statement::Placeholder(number - 1);
        finding.extra = statement::Placeholder(number);
        finding.number = static_cast<std::size_t>(checked.parameters_needed);
      }
      previous = number;
    }
    std::size_t from = 0;
    for (;;) {
      const std::size_t at = FindIgnoringAsciiCase(text.substr(from), kPlaceholderStart);
      if (at == std::string_view::npos) break;
      LookAlike(text, from + at, offsets.contains(from + at));
      from += at + 1;
    }
  }

  // The text at `at` starts with "$parm" in any case: a placeholder
  // (`placeholder`) followed by more digits, or one that is none.
  void LookAlike(std::string_view text, std::size_t at, bool placeholder) {
    const std::size_t digits = CountDigits(text.substr(at + kDigitsAt));
    if (digits == 0) return;
    const std::string_view written = text.substr(at, kDigitsAt + digits);
    // value uses at most the first two digits. So "$PARM03" suggests Placeholder(3), while
    // "$PARM123" yields 12 but gets no suggestion, since it is in the wrong case and has three
    // digits.
    const std::string_view number = written.substr(kDigitsAt, std::min<std::size_t>(digits, 2));
    const std::uint64_t value = DigitsValue(number);
    if (placeholder) {
      // A real placeholder passes with up to two digits. With more, detail and extra split the
      // text at kPlaceholderLength into the placeholder and the trailing digits.
      if (digits <= 2) return;
      Finding& finding = AddAt(Kind::kPlaceholderExtraDigit, at);
      finding.subject = std::string(written);
      finding.detail = std::string(written.substr(0, statement::kPlaceholderLength));
      finding.extra = std::string(written.substr(statement::kPlaceholderLength));
      return;
    }
    const bool lower_case = text.substr(at, kDigitsAt) == kPlaceholderStart;
    // A text that is not a placeholder is checked for the wrong case first, then for "$parm" with
    // one digit (e.g. "$parm5", with detail Placeholder(5)), and otherwise falls under the
    // lowercase kind with two or more digits.
    Finding& finding = AddAt(!lower_case   ? Kind::kPlaceholderCase
                             : digits == 1 ? Kind::kPlaceholderOneDigit
                                           : Kind::kPlaceholderZero,
                             at);
    finding.subject = std::string(written);
    if (value >= 1 && (lower_case || digits <= 2)) {
      finding.detail = statement::Placeholder(static_cast<int>(value));
    }
  }

  std::optional<db::Backend> backend_;
  FileCheck& out_;
  const OutlinedSection* section_ = nullptr;
  // The pieces in statement order, with ascending offsets, as PieceAt's binary search needs.
  std::vector<Piece> pieces_;
  const OutlinedKey* first_key_ = nullptr;  // SQL001 when it is there (empty)
  const OutlinedKey* rows_ = nullptr;
  const OutlinedKey* timeout_ = nullptr;
};

}  // namespace

std::optional<std::string_view> SystemOfFileName(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  constexpr std::string_view kPrefix = "KOLVADEX.";
  constexpr std::string_view kSuffix = ".INI";
  // Both "/" and "\" separate folders on every platform. "jobs/kolvadex.Oracle.ini" gives
  // "Oracle", while "KOLVADEX.INI" is too short for both prefix and suffix and gives nullopt.
  if (name.size() < kPrefix.size() + kSuffix.size() ||
      !EqualsIgnoringAsciiCase(name.substr(0, kPrefix.size()), kPrefix) ||
      !EqualsIgnoringAsciiCase(name.substr(name.size() - kSuffix.size()), kSuffix)) {
    return std::nullopt;
  }
  return name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
}

std::optional<db::Backend> BackendOfFileName(std::string_view path) {
  const std::optional<std::string_view> system = SystemOfFileName(path);
  if (!system) return std::nullopt;
  return db::ChooseBackend(*system);
}

FileCheck CheckStatementText(std::string_view text, std::optional<db::Backend> backend,
                             const std::vector<std::string>& sections) {
  FileCheck result;
  const ProfileOutline outline = statement::OutlineProfile(text);
  // The later sections of each name, by the line of the first.
  std::map<std::size_t, std::vector<const OutlinedSection*>> repeated;
  // Keyed by the line of the first section with that name, so that check can report each repeat
  // right after the section it repeats.
  for (const OutlinedSection& section : outline.sections) {
    if (!section.read()) repeated[section.first].push_back(&section);
  }
  const auto check = [&](const OutlinedSection& section) {
    SectionChecker(backend, result).Check(section);
    for (const OutlinedSection* later : repeated[section.header.number]) {
      SectionChecker(backend, result).Unread(*later);
    }
  };
  if (sections.empty()) {
    SectionChecker(backend, result).Preamble(outline.preamble);
    if (outline.sections.empty()) result.findings.emplace_back().kind = Kind::kNoSections;
    for (const OutlinedSection& section : outline.sections) {
      if (section.read()) check(section);
    }
  } else {
    // Holds the header lines of sections already checked, so two names asking for the same section
    // check it only once. A name that matches nothing records a section holding just that name,
    // plus a kSectionMissing finding.
    std::set<std::size_t> checked;
    for (const std::string& name : sections) {
      // Takes the first read section that statement::AsksForSection accepts for the name, so a
      // later repeat of that section is never chosen.
      const auto found = std::find_if(
          outline.sections.begin(), outline.sections.end(), [&](const OutlinedSection& section) {
            return section.read() && statement::AsksForSection(name, section.header.name);
          });
      if (found == outline.sections.end()) {
        result.sections.emplace_back().name = name;
        Finding& missing = result.findings.emplace_back();
        missing.kind = Kind::kSectionMissing;
        missing.in_section = true;
        missing.section = name;
      } else if (checked.insert(found->header.number).second) {
        check(*found);
      }
    }
  }
  // stable_sort keeps findings on the same line in the order they were added. Sections are sorted
  // by line only when every section was checked; otherwise they stay in the order they were asked
  // for.
  std::stable_sort(result.findings.begin(), result.findings.end(),
                   [](const Finding& a, const Finding& b) { return a.line < b.line; });
  if (sections.empty()) {
    std::stable_sort(
        result.sections.begin(), result.sections.end(),
        [](const CheckedSection& a, const CheckedSection& b) { return a.line < b.line; });
  }
  return result;
}

}  // namespace kolvadex::check
