// Fuzz target: statement assembly and parameter substitution.
//
// The input is pieces separated by zero bytes: the text of a statement file,
// the section name, then the parameters (as on a command line, where no
// argument can hold a zero byte). In the file text the byte 01 stands for a
// zero byte, which a statement file can hold.
//
// Assembly must equal the reference: the values of SQL001, SQL002, ... (read
// with the reference model of the profile rules) up to the first missing or
// empty one, with one leading blank, single blanks between and one trailing
// blank; the result never holds a line end. ReadStatement, reading the same
// text from a statement file, must give that statement (kFound), or no
// statement with the outcome kNoStatement, or kZeroByte for one holding a zero
// byte; the run's stage GetIniValues must give the same statement, or status
// 3 with no statement and the line that names a zero byte, and exactly its
// trace lines.
//
// The guards ROWS and TIMEOUT of the section (values read with the model of
// the profile rules) must parse as a reference parser says: ROWS digits, or
// digits "-" digits with at least one side, each at most 2^64 - 1, low <= high;
// TIMEOUT digits from 1 to 2147483. ReadStatement must give them with the
// statement, or refuse a malformed one (ROWS first) with its outcome and
// value; GetIniValues must put them into the run's state, or print its line
// (the value with control characters as \xNN) and give status 3.
// Every range that parses gives itself back through its text, and so do the
// section name and each parameter tried as a value.
//
// The checker of kolvadex-check reads the same text, once for every section
// and once for the section named: every section the reader finds is checked,
// the outline it works on gives each section the keys the run's reader and
// the reference model give it, the statement it shows is the one a run
// assembles, its placeholders are the ones a run fills, and what it predicts
// about them holds for the run's substitution (with parameters that cannot
// form a placeholder): without a repeated placeholder the statement takes as
// many parameters as its highest placeholder, and one fewer, or any number
// with a repeated one, are refused. Every finding is one line.
//
// Substitution is checked on the assembled statement and on the raw file text:
//   - against a reference of the sequential rule (for k = 1 ... 99, the first
//     occurrence of "$parm" + two digits in the text as changed so far), and
//     the result's length against the lengths of the replaced placeholders and
//     their parameters;
//   - with parameters that cannot form a placeholder with the text around
//     them, against the simple model: every placeholder's first occurrence in
//     the original text is replaced and nothing else changes.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check.h"
#include "check_tool/checker.h"
#include "check_tool/report.h"
#include "platform/text_file.h"
#include "profile_model.h"
#include "run/run_state.h"
#include "run/statement_stage.h"
#include "statement/guards.h"
#include "statement/profile.h"
#include "statement/statement_reader.h"
#include "statement/substitution.h"

namespace {

using kolvadex::check::CheckedSection;
using kolvadex::check::CheckStatementText;
using kolvadex::check::FileCheck;
using kolvadex::check::Finding;
using kolvadex::statement::AsksForSection;
using kolvadex::statement::OutlinedKey;
using kolvadex::statement::OutlinedSection;
using kolvadex::statement::ProfileOutline;

using kolvadex::GetIniValues;
using kolvadex::RunState;
using kolvadex::statement::AssembleStatement;
using kolvadex::statement::ParameterList;
using kolvadex::statement::ParseRows;
using kolvadex::statement::ParseTimeout;
using kolvadex::statement::Placeholder;
using kolvadex::statement::ReadProfileSection;
using kolvadex::statement::ReadStatement;
using kolvadex::statement::ReplaceParameters;
using kolvadex::statement::RowRange;
using kolvadex::statement::StatementKey;
using kolvadex::statement::StatementResult;
using Outcome = kolvadex::statement::StatementResult::Outcome;

constexpr std::size_t kPlaceholderSize = 7;
constexpr std::size_t kMaxPlaceholder = 99;
constexpr std::size_t kMaxParameters = 120;  // a few past the last placeholder

// Whether `digits` is a decimal number of at most 2^64 - 1, compared as text.
bool ModelCount(std::string_view digits, std::uint64_t& value) {
  if (digits.empty()) return false;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  std::string_view significant =
      digits.substr(std::min(digits.find_first_not_of('0'), digits.size()));
  constexpr std::string_view kMax = "18446744073709551615";
  if (significant.size() > kMax.size() ||
      (significant.size() == kMax.size() && significant > kMax)) {
    return false;
  }
  value = 0;
  for (const char c : significant) value = value * 10 + static_cast<std::uint64_t>(c - '0');
  return true;
}

std::optional<RowRange> ModelRows(std::string_view value) {
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  const std::size_t dash = value.find('-');
  if (dash == std::string_view::npos) {
    if (!ModelCount(value, low)) return std::nullopt;
    return RowRange{low, low};
  }
  const std::string_view left = value.substr(0, dash);
  const std::string_view right = value.substr(dash + 1);
  const bool has_low = !left.empty();
  const bool has_high = !right.empty();
  if ((!has_low && !has_high) || (has_low && !ModelCount(left, low)) ||
      (has_high && !ModelCount(right, high)) || (has_low && has_high && low > high)) {
    return std::nullopt;
  }
  RowRange range;
  if (has_low) range.min = low;
  if (has_high) range.max = high;
  return range;
}

std::optional<int> ModelTimeout(std::string_view value) {
  std::uint64_t seconds = 0;
  if (!ModelCount(value, seconds) || seconds < 1 || seconds > 2147483) return std::nullopt;
  return static_cast<int>(seconds);
}

void CheckGuardValue(std::string_view value) {
  const std::optional<RowRange> rows = ParseRows(value);
  FUZZ_CHECK(rows == ModelRows(value));
  if (rows) FUZZ_CHECK(ParseRows(rows->Text()) == rows);
  FUZZ_CHECK(ParseTimeout(value) == ModelTimeout(value));
}

std::string ModelKey(std::size_t n) {
  std::string digits = std::to_string(n);
  while (digits.size() < 3) digits.insert(digits.begin(), '0');
  return "SQL" + digits;
}

std::string ModelPlaceholder(std::size_t k) {
  return std::string("$parm") + static_cast<char>('0' + k / 10) + static_cast<char>('0' + k % 10);
}

std::string ModelAssemble(std::string_view text, std::string_view section) {
  const auto keys = kolvadex::fuzz::ModelSection(text, section);
  std::string statement = " ";
  for (std::size_t n = 1;; ++n) {
    const std::string value = kolvadex::fuzz::ModelLookup(keys, ModelKey(n));
    if (value.empty()) break;
    statement += value + " ";
  }
  return statement;
}

// Position of the first occurrence of `pattern`, found character by character.
std::size_t FirstOccurrence(const std::string& text, const std::string& pattern) {
  for (std::size_t at = 0; at + pattern.size() <= text.size(); ++at) {
    std::size_t same = 0;
    while (same < pattern.size() && text[at + same] == pattern[same]) ++same;
    if (same == pattern.size()) return at;
  }
  return std::string::npos;
}

// The sequential rule; `length` follows the replacements on their own.
std::string ModelReplaceInOrder(std::string text, const ParameterList& parameters,
                                std::size_t& length) {
  length = text.size();
  for (std::size_t k = 1; k <= parameters.size() && k <= kMaxPlaceholder; ++k) {
    const std::size_t at = FirstOccurrence(text, ModelPlaceholder(k));
    if (at == std::string::npos) continue;
    text = text.substr(0, at) + parameters[k - 1] + text.substr(at + kPlaceholderSize);
    length = length - kPlaceholderSize + parameters[k - 1].size();
  }
  return text;
}

// The simple model: the first occurrences in the original text, all replaced
// at once; the text between them is copied unchanged.
std::string ModelReplaceAtOnce(const std::string& text, const ParameterList& parameters) {
  std::vector<std::pair<std::size_t, std::size_t>> found;  // (position, parameter index)
  for (std::size_t k = 1; k <= parameters.size() && k <= kMaxPlaceholder; ++k) {
    const std::size_t at = FirstOccurrence(text, ModelPlaceholder(k));
    if (at != std::string::npos) found.emplace_back(at, k - 1);
  }
  std::sort(found.begin(), found.end());
  std::string result;
  std::size_t copied = 0;
  for (const auto& [at, index] : found) {
    result += text.substr(copied, at - copied);
    result += parameters[index];
    copied = at + kPlaceholderSize;
  }
  result += text.substr(copied);
  return result;
}

// A parameter that cannot take part in a placeholder with the text around
// it: not empty, no "$", and a first character that cannot continue one.
std::string Inert(std::string parameter) {
  std::replace(parameter.begin(), parameter.end(), '$', '#');
  if (parameter.empty() ||
      std::string_view("parm0123456789").find(parameter[0]) != std::string_view::npos) {
    parameter.insert(parameter.begin(), '_');
  }
  return parameter;
}

// The first placeholder of `text`: "$parm" and two digits other than 00.
std::optional<int> ModelFirstPlaceholder(std::string_view text) {
  for (std::size_t at = 0; at + 7 <= text.size(); ++at) {
    if (text.substr(at, 5) != "$parm") continue;
    const char tens = text[at + 5];
    const char ones = text[at + 6];
    if (tens < '0' || tens > '9' || ones < '0' || ones > '9') continue;
    if (tens != '0' || ones != '0') return (tens - '0') * 10 + (ones - '0');
  }
  return std::nullopt;
}

void CheckSubstitution(const std::string& statement, const ParameterList& parameters) {
  std::string replaced = statement;
  const auto unfilled = ReplaceParameters(replaced, parameters);
  std::size_t length = 0;
  FUZZ_CHECK(replaced == ModelReplaceInOrder(statement, parameters, length));
  FUZZ_CHECK(replaced.size() == length);
  // What is reported is left in the text.
  FUZZ_CHECK(!unfilled || replaced.find(Placeholder(unfilled->number)) != std::string::npos);

  // Parameters that cannot form a placeholder: whatever placeholder is left
  // came from the statement, and the first one is reported.
  ParameterList inert;
  for (const std::string& parameter : parameters) inert.push_back(Inert(parameter));
  replaced = statement;
  const auto left = ReplaceParameters(replaced, inert);
  FUZZ_CHECK(replaced == ModelReplaceAtOnce(statement, inert));
  const std::optional<int> first = ModelFirstPlaceholder(replaced);
  FUZZ_CHECK(left.has_value() == first.has_value());
  if (left && first) {
    FUZZ_CHECK(left->number == *first);
    FUZZ_CHECK(left->repeated == (static_cast<std::size_t>(*first) <=
                                  std::min(inert.size(), kolvadex::statement::kMaxParameters)));
  }
}

// A folder of its own for the statement file. ReadStatement and GetIniValues
// read the file from the working directory, which is changed only around
// those calls, so that libFuzzer's own relative paths keep working.
class StatementFolder {
 public:
  StatementFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kolvadex-fuzz-XXXXXX").string();
    FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
    path_ = pattern;
  }
  StatementFolder(const StatementFolder&) = delete;
  StatementFolder& operator=(const StatementFolder&) = delete;
  ~StatementFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  // Writes `text` as the statement file of "FUZZ", then reads it both as the
  // statement layer does (into `result`) and as the run's stage does (into
  // `state`, the lines to `out`, its status returned).
  int Read(const std::string& text, StatementResult& result, RunState& state,
           std::ostream& out) const {
    std::FILE* file = std::fopen((path_ + "/KOLVADEX.FUZZ.INI").c_str(), "wb");
    FUZZ_CHECK(file != nullptr);
    FUZZ_CHECK(std::fwrite(text.data(), 1, text.size(), file) == text.size());
    FUZZ_CHECK(std::fclose(file) == 0);
    const int previous = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    FUZZ_CHECK(previous >= 0 && chdir(path_.c_str()) == 0);
    state.database_system = "FUZZ";
    result = ReadStatement(state.database_system.view(), state.section_name);
    const kolvadex::Ending end = GetIniValues(state, out);
    FUZZ_CHECK(fchdir(previous) == 0 && close(previous) == 0);
    // Every end has its reason.
    FUZZ_CHECK(!end || !end->reason.empty());
    return end ? end->status : 0;
  }

 private:
  std::string path_;
};

// A value on a console line: control characters as \xNN (capital digits).
std::string ModelEscape(std::string_view value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string shown;
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      shown += "\\x";
      shown += kDigits[byte >> 4];
      shown += kDigits[byte & 15];
    } else {
      shown += c;
    }
  }
  return shown;
}

void CheckReadStatement(const std::string& text, std::string_view section, bool trace,
                        const std::string& expected) {
  static const StatementFolder folder;
  StatementResult result;
  RunState state;
  state.section_name = section;
  state.trace = trace;
  std::ostringstream out;
  const int status = folder.Read(text, result, state, out);
  FUZZ_CHECK(result.file_name == "KOLVADEX.FUZZ.INI");
  FUZZ_CHECK(result.file_state == kolvadex::FileState::kRead);
  const auto refused = [&](Outcome outcome, const std::string& value) {
    FUZZ_CHECK(result.outcome == outcome && result.malformed_value == value);
    FUZZ_CHECK(result.text.empty() && !result.expected_rows && result.timeout_seconds == 0);
    FUZZ_CHECK(status == 3 && state.statement_text.empty());
    FUZZ_CHECK(!state.expected_rows && state.timeout_seconds == 0);
  };
  std::string lines = trace ? "\nStr GetIniValues\n" : "";
  if (expected == " ") {
    refused(Outcome::kNoStatement, "");
  } else if (expected.find('\0') != std::string::npos) {
    refused(Outcome::kZeroByte, "");
    // The statement was found: the trace says so before the refusal.
    if (trace) lines += "  >>>>> SQL-Statement <<<<<\n";
    lines += "Anweisung der Sektion '" + ModelEscape(state.section_name) +
             "' in KOLVADEX.FUZZ.INI enthaelt ein Nullbyte und wird nicht ausgefuehrt\n";
  } else {
    const auto keys = kolvadex::fuzz::ModelSection(text, section);
    const std::string rows = kolvadex::fuzz::ModelLookup(keys, "ROWS");
    const std::string timeout = kolvadex::fuzz::ModelLookup(keys, "TIMEOUT");
    const std::optional<RowRange> range = ModelRows(rows);
    const std::optional<int> seconds = ModelTimeout(timeout);
    const auto line = [&](const char* key, const std::string& value, const char* allowed) {
      return std::string(trace ? "  >>>>> SQL-Statement <<<<<\n" : "") + key + " in Sektion '" +
             ModelEscape(state.section_name) + "' von KOLVADEX.FUZZ.INI: ungueltiger Wert '" +
             ModelEscape(value) + "' (erlaubt: " + allowed +
             "); Anweisung wird nicht ausgefuehrt\n";
    };
    if (!rows.empty() && !range) {
      refused(Outcome::kMalformedRows, rows);
      lines += line("ROWS", rows, "N, N-M, N- oder -M");
    } else if (!timeout.empty() && !seconds) {
      refused(Outcome::kMalformedTimeout, timeout);
      lines += line("TIMEOUT", timeout, "ganze Sekunden von 1 bis 2147483");
    } else {
      const std::optional<RowRange> expected_rows = rows.empty() ? std::nullopt : range;
      const int expected_timeout = timeout.empty() ? 0 : *seconds;
      FUZZ_CHECK(result.outcome == Outcome::kFound && result.text == expected);
      FUZZ_CHECK(result.expected_rows == expected_rows);
      FUZZ_CHECK(result.timeout_seconds == expected_timeout);
      FUZZ_CHECK(result.malformed_value.empty());
      FUZZ_CHECK(status == 0 && state.statement_text == expected);
      FUZZ_CHECK(state.expected_rows == expected_rows);
      FUZZ_CHECK(state.timeout_seconds == expected_timeout);
      if (trace) lines += "  >>>>> SQL-Statement <<<<<\n";
    }
  }
  FUZZ_CHECK(out.str() == lines);
}

constexpr std::size_t kMaxSectionsCompared = 16;  // each comparison reads the whole text

// `count` parameters that cannot form a placeholder with the text around them.
ParameterList InertParameters(int count) {
  return ParameterList(static_cast<std::size_t>(std::max(count, 0)), "_");
}

// The checker's view of one section a run reads, against the run's reader,
// the reference model and the run's substitution.
void CheckCheckedSection(const std::string& text, const OutlinedSection& outlined,
                         const CheckedSection& checked, const FileCheck& file) {
  FUZZ_CHECK(checked.read && checked.name == outlined.header.name);
  const auto run = ReadProfileSection(text, outlined.header.name);
  const auto model = kolvadex::fuzz::ModelSection(text, outlined.header.name);
  std::size_t read_keys = 0;
  for (const OutlinedKey& key : outlined.keys) {
    if (!key.read()) continue;
    ++read_keys;
    FUZZ_CHECK(run.Get(key.line.name) == key.line.value);
    FUZZ_CHECK(kolvadex::fuzz::ModelLookup(model, std::string(key.line.name)) == key.line.value);
  }
  FUZZ_CHECK(read_keys == run.size() && read_keys == model.size());

  const std::string statement = AssembleStatement(run);
  FUZZ_CHECK(checked.statement == statement);
  FUZZ_CHECK(checked.judged.outcome == kolvadex::statement::JudgeStatement(run).outcome);
  const auto found = kolvadex::statement::FindPlaceholders(statement);
  FUZZ_CHECK(found.size() == checked.placeholders.size());
  int highest = 0;
  for (std::size_t i = 0; i < found.size(); ++i) {
    FUZZ_CHECK(found[i].number == checked.placeholders[i].number);
    highest = std::max(highest, found[i].number);
  }
  FUZZ_CHECK(checked.parameters_needed == highest);

  const bool repeated =
      std::any_of(file.findings.begin(), file.findings.end(), [&](const Finding& finding) {
        return finding.kind == Finding::Kind::kRepeatedPlaceholder &&
               finding.section == checked.name;
      });
  std::string replaced = statement;
  const auto left = ReplaceParameters(replaced, InertParameters(highest));
  FUZZ_CHECK(left.has_value() == repeated);
  if (highest > 0) {
    replaced = statement;
    FUZZ_CHECK(ReplaceParameters(replaced, InertParameters(highest - 1)).has_value());
  }
}

void CheckChecker(const std::string& text, std::string_view section, std::size_t size) {
  static constexpr std::optional<kolvadex::db::Backend> kBackends[] = {
      kolvadex::db::Backend::kOracle, kolvadex::db::Backend::kSqlite, std::nullopt};
  const std::optional<kolvadex::db::Backend> backend = kBackends[size % 3];
  const ProfileOutline outline = kolvadex::statement::OutlineProfile(text);
  const FileCheck all = CheckStatementText(text, backend, {});

  // Every section the reader finds is checked, in file order.
  FUZZ_CHECK(all.sections.size() == outline.sections.size());
  for (std::size_t i = 0; i < outline.sections.size(); ++i) {
    const OutlinedSection& outlined = outline.sections[i];
    const CheckedSection& checked = all.sections[i];
    FUZZ_CHECK(checked.line == outlined.header.number && checked.read == outlined.read());
    if (outlined.read() && i < kMaxSectionsCompared) {
      CheckCheckedSection(text, outlined, checked, all);
    }
  }
  const auto line_ends = static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }));
  for (const Finding& finding : all.findings) {
    const std::string line = kolvadex::check::DescribeFinding("KOLVADEX.FUZZ.INI", finding);
    FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos);
    FUZZ_CHECK(finding.line <= line_ends + 1);
  }

  // The section named is the one a run asked for it reads (then the later
  // sections of its name).
  const FileCheck named = CheckStatementText(text, backend, {std::string(section)});
  FUZZ_CHECK(!named.sections.empty());
  for (std::size_t i = 1; i < named.sections.size(); ++i) FUZZ_CHECK(!named.sections[i].read);
  const auto first = std::find_if(
      outline.sections.begin(), outline.sections.end(), [&](const OutlinedSection& outlined) {
        return outlined.read() && AsksForSection(section, outlined.header.name);
      });
  FUZZ_CHECK((first == outline.sections.end()) == (named.sections.front().line == 0));
  FUZZ_CHECK(named.sections.front().line == 0 ||
             named.sections.front().statement ==
                 AssembleStatement(ReadProfileSection(text, section)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string_view> pieces =
      kolvadex::fuzz::Split(kolvadex::fuzz::AsText(data, size), '\0');
  std::string text(pieces[0]);
  std::replace(text.begin(), text.end(), '\x01', '\0');
  const std::string_view section = pieces.size() > 1 ? pieces[1] : std::string_view("GETTERM");
  ParameterList parameters;
  for (std::size_t i = 2; i < pieces.size() && parameters.size() < kMaxParameters; ++i) {
    parameters.emplace_back(pieces[i]);
  }

  for (const std::size_t n :
       {std::size_t{1}, std::size_t{42}, std::size_t{999}, std::size_t{1000}}) {
    FUZZ_CHECK(StatementKey(static_cast<int>(n)) == ModelKey(n));
  }
  for (std::size_t k = 1; k <= parameters.size() && k <= kMaxPlaceholder; ++k) {
    FUZZ_CHECK(Placeholder(static_cast<int>(k)) == ModelPlaceholder(k));
  }

  const std::string statement = AssembleStatement(ReadProfileSection(text, section));
  FUZZ_CHECK(statement == ModelAssemble(text, section));
  FUZZ_CHECK(statement.front() == ' ' && statement.back() == ' ');
  FUZZ_CHECK(statement.find_first_of("\r\n") == std::string::npos);

  CheckGuardValue(section);
  for (const std::string& parameter : parameters) CheckGuardValue(parameter);

  CheckSubstitution(statement, parameters);
  CheckReadStatement(text, section, size % 2 == 1, statement);

  CheckSubstitution(text, parameters);
  CheckChecker(text, section, size);
  return 0;
}
