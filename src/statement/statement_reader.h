// Statement file reader: the statement to execute is stored in section
// SECTION of the statement file "KOLVADEX.<database system>.INI" in the working
// directory, split over the keys SQL001, SQL002, ... (past SQL999: SQL1000, ...).
//
// The keys are read in order until the first missing or empty one; the values
// are joined with one leading blank, single blanks between them and one
// trailing blank. A text of a single blank means that there is no statement.
//
// This file owns finding, reading and judging the statement and its guards
// (guards.h). It prints nothing and decides no exit status: ReadStatement
// says what it found in a StatementResult, and the caller (the run's
// statement stage, run/statement_stage.h) words it and decides what follows.
#ifndef KOLVADEX_STATEMENT_STATEMENT_READER_H_
#define KOLVADEX_STATEMENT_STATEMENT_READER_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text_file.h"
#include "statement/guards.h"
#include "statement/profile.h"

namespace kolvadex::statement {

// "KOLVADEX." + database system + ".INI": the one place the name is built
// (also for showing it, with a masked database system).
std::string StatementFileNameOf(std::string_view database_system);

// StatementFileNameOf(database_system), or nullopt when the database system
// holds a path separator or "..", which could name a file elsewhere.
std::optional<std::string> StatementFileName(std::string_view database_system);

// Where a run finds the statement file of `database_system` in `folder`
// (empty: the working directory; otherwise a path ending in a separator):
// its name is StatementFileName, found whatever its case, as on Windows
// (platform::FindInFolder). kolvadex-check finds a file by the same rule.
struct StatementFileLookup {
  enum class Outcome {
    kPathInName,  // the database system holds a path: nothing was looked up
    kAmbiguous,   // no file has the exact name, several differ only in case:
                  // see `candidates`; a run reads none, since which one it read
                  // would depend on the folder's order
    kPath,        // `path` is the file to read (which may not exist)
  };
  Outcome outcome = Outcome::kPath;
  std::string file_name;                // "KOLVADEX.<database system>.INI"; empty with kPathInName
  std::string path;                     // with kPath: `folder` and the name found (or file_name)
  std::vector<std::string> candidates;  // with kAmbiguous: the names, sorted
};
StatementFileLookup FindStatementFile(std::string_view folder, std::string_view database_system);

// The key of piece n (n >= 1): "SQL" and at least three digits.
std::string StatementKey(int n);

// Joins the pieces of one section as described above.
std::string AssembleStatement(const ProfileSection& section);

// What ReadStatement found. Only kFound carries a statement and its guards;
// every other outcome leaves `text`, `expected_rows` and `timeout_seconds`
// empty.
struct StatementResult {
  // In the order they are checked; kFound when none of the others applies.
  enum class Outcome {
    kPathInName,        // the database system holds a path: no file was read
    kAmbiguous,         // no file has the exact name, several differ only in case:
                        // see `candidates`; none was read
    kFileNotRead,       // the file exists but was not read: see `file_state`
    kNoStatement,       // no statement file, or no SQL001 in the section
    kZeroByte,          // the statement holds a zero byte
    kMalformedRows,     // ROWS is malformed: see `malformed_value`
    kMalformedTimeout,  // TIMEOUT is malformed: see `malformed_value`
    kFound,             // `text` is the statement, the guards are set
  };
  Outcome outcome = Outcome::kNoStatement;
  // "KOLVADEX.<database system>.INI"; empty with kPathInName.
  std::string file_name;
  // How reading the file went (kMissing also when it was not tried); with
  // kFileNotRead neither kRead nor kMissing.
  platform::TextFile::State file_state = platform::TextFile::State::kMissing;
  std::string text;
  std::optional<RowRange> expected_rows;  // ROWS of the section; none: not set
  int timeout_seconds = 0;                // TIMEOUT of the section; 0: not set
  std::string malformed_value;            // the refused guard's value, as read
  bool section_found = false;             // the section holds at least one key
  std::vector<std::string> candidates;    // with kAmbiguous, their names, sorted
};

// Reads the statement of `section` from the statement file of
// `database_system` in the working directory (found by FindStatementFile;
// when it finds several names, none is read), with its guards ROWS and TIMEOUT (guards.h), and says
// which outcome above it reached. A missing file is no statement, as is an empty section. A zero
// byte is refused because the database interfaces end the statement there: the rest (a WHERE
// clause, say) would be dropped without a word, and the cut statement could change every row.
// Throws nothing but std::bad_alloc, whatever the file holds.
StatementResult ReadStatement(std::string_view database_system, std::string_view section);

// The outcome ReadStatement reaches once it has read the keys of the section
// (`section`): kNoStatement, kZeroByte, kMalformedRows, kMalformedTimeout or
// kFound, with the same statement and guards. `file_name` stays empty and
// `file_state` is kRead. For a reader that judges a file without a run.
StatementResult JudgeStatement(const ProfileSection& section);

}  // namespace kolvadex::statement

#endif  // KOLVADEX_STATEMENT_STATEMENT_READER_H_
