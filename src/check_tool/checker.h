// The checks of kolvadex-check: what a run will do with each section of a
// statement file, found before a job runs into it. The file is read with the
// run's own reader (statement/profile.h: OutlineProfile for line numbers,
// repeated sections and keys, headers and quotes as read; ProfileSectionOf,
// AssembleStatement and JudgeStatement for the statement and its guards as a
// run gets them; FindPlaceholders for what a run fills). Only the judgement
// of the SQL text without a database (sql_scan.h) and the look-alikes of
// placeholders and statement keys are the checker's own.
//
// CheckStatementText returns typed findings and the sections it checked;
// report.h words them. Nothing here prints, and nothing fails but by
// std::bad_alloc.
#ifndef KOLVADEX_CHECK_TOOL_CHECKER_H_
#define KOLVADEX_CHECK_TOOL_CHECKER_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/backend.h"
#include "statement/guards.h"
#include "statement/statement_reader.h"

namespace kolvadex::check {

struct Finding {
  enum class Kind {
    // The file's name: a run reads no file of it, since several differ only in
    // case and none is exact (subject: the name a run looks for, detail: the
    // names found, number: how many).
    kNameAmbiguous,
    // The file and its sections.
    kNoSections,           // the file holds no section header
    kSectionMissing,       // a section named on the command line is not in the file
    kDuplicateSection,     // a later section of a name: never read (other_line: the first)
    kHeaderRest,           // text after the first "]" (subject: the header line, detail: the name)
    kHeaderUnclosed,       // a header without "]"
    kSectionNameEmpty,     // "[]": only an empty argument 1 reaches it
    kSectionNameZeroByte,  // no argument can hold a zero byte
    kSectionNameNotAscii,  // bytes above 0x7F: case and encoding matter
    kKeyBeforeSection,     // a key line before the first header (subject: the key)
    kLineNotRead,          // a line that is no header, key, comment or blank
    kDuplicateKey,         // a later key of a name (subject: the key, other_line: the first)
    // The statement keys.
    kNoStatementKey,     // no SQL001
    kEmptyStatementKey,  // SQL001 is empty (subject: the key as written)
    kAfterMissingKey,    // a statement key after a gap (subject: it, detail: the missing key)
    kAfterEmptyKey,      // the same after an empty key (detail: the empty key)
    kLookAlikeKey,       // SQL1, SQL01, SQL0001, SQL_001 ... (detail: the key meant, or "")
    kKeyNotRead,         // any other key a run never reads (subject: the key)
    kZeroByte,           // a piece of the statement holds a zero byte (subject: its key)
    kQuotesStripped,     // a piece stood in one pair of quotes (subject: key, detail: quote)
    // The SQL text.
    kUnclosedQuote,         // a quote that never closes (subject: key, detail: the opening)
    kCommentHidesRest,      // "--" in a piece before the last (subject: key, detail/extra: the
                            // first and last key it hides)
    kSeveralStatements,     // a ";" followed by another statement (subject: key)
    kTrailingSemicolon,     // Oracle: a ";" at the end (subject: key)
    kNoWord,                // nothing but comments
    kFirstWord,             // the first word is not UPDATE, DELETE, INSERT or MERGE (subject)
    kFirstWordPlaceholder,  // the first word is a placeholder (subject)
    kRowsNotAllowed,        // ROWS on such a statement (subject: the first word)
    kMalformedRows,         // subject: the value
    kMalformedTimeout,      // subject: the value
    // Placeholders.
    kRepeatedPlaceholder,    // subject: it, other_line: its first occurrence
    kPlaceholderGap,         // subject/detail: first and last missing, extra: next present,
                             // number: the parameters a caller must pass
    kPlaceholderCase,        // "$PARM01" (subject: as written, detail: the placeholder or "")
    kPlaceholderOneDigit,    // "$parm1" (subject, detail: "$parm01")
    kPlaceholderZero,        // "$parm00" (subject)
    kPlaceholderExtraDigit,  // "$parm100" (subject, detail: "$parm10", extra: the rest)
  };
  Kind kind = Kind::kNoSections;
  std::size_t line = 0;     // 1 for the first line; 0: the whole file
  bool in_section = false;  // whether `section` names the section it is about
  std::string section;      // the section's name as read (or as named)
  std::string subject;
  std::string detail;
  std::string extra;
  std::size_t other_line = 0;
  std::size_t number = 0;
};

// A placeholder of the statement and the line its piece stands on.
struct PlaceholderUse {
  int number = 0;
  std::size_t line = 0;
};

// A section that was checked.
struct CheckedSection {
  std::string name;      // as read from its header, or as named when missing
  std::size_t line = 0;  // its header; 0 when the file has no section of the name
  bool read = false;     // whether a run reads it (the first section of its name)
  // What a run reads from it (outcome kNoStatement when not read).
  statement::StatementResult judged;
  // The statement as a run assembles it, before substitution (" ": none).
  std::string statement;
  // Every placeholder a run fills, in text order, and how many parameters a
  // caller must pass (the highest number).
  std::vector<PlaceholderUse> placeholders;
  int parameters_needed = 0;
};

struct FileCheck {
  std::vector<CheckedSection> sections;  // in file order (named ones in the order named)
  std::vector<Finding> findings;         // by line, then in the order found
  [[nodiscard]] bool ok() const { return findings.empty(); }
};

// The database system a statement file is for, as its name
// KOLVADEX.<system>.INI spells it (ASCII case ignored in the rest of the name;
// the folder before the name, up to the last "/" or "\", is skipped); nullopt
// for any other name.
std::optional<std::string_view> SystemOfFileName(std::string_view path);

// The backend of SystemOfFileName; nullopt for a name that is not
// KOLVADEX.<system>.INI.
std::optional<db::Backend> BackendOfFileName(std::string_view path);

// Checks the statement file `text`: every section when `sections` is empty,
// otherwise the sections a run asked for each of these names reads (each
// once). `backend` says which database the file is for (nullopt: unknown,
// the checks of one database are left out).
FileCheck CheckStatementText(std::string_view text, std::optional<db::Backend> backend,
                             const std::vector<std::string>& sections);

}  // namespace kolvadex::check

#endif  // KOLVADEX_CHECK_TOOL_CHECKER_H_
