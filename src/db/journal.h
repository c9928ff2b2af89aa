// The run key's journal: the table KOLVADEX_JOURNAL of the session's schema
// (RUN_KEY, SECTION_NAME, ROWS_PROCESSED, APPLIED_AT), one row for each keyed
// run that committed. The row is written in the statement's transaction, so
// that it is committed with the statement or rolled back with it, and a key
// applies its change at most once, whatever the table's shape: nothing the
// table answers is trusted without a check.
//
// ClaimRunKey, before the statement: looks for a committed row of the key
// first; when there is none, writes the run's row (ROWS_PROCESSED 0,
// APPLIED_AT now) and checks that the INSERT wrote exactly one row and that
// exactly one row of the key is then visible in the transaction. A row of
// the key committed by another run meanwhile (a unique violation, after a
// wait for that run within the time limit) is read after a rollback. Where
// the backend can tell cheaply (Dialect::journal_key_query), a table whose
// RUN_KEY is no unique key is refused: without one, two runs at the same
// time could both apply the change.
//
// RecordRowsProcessed, after the statement: sets ROWS_PROCESSED and
// APPLIED_AT (the time just before the commit) of the run's row and checks
// that exactly one row was changed and that exactly one row of the key is
// still there.
//
// Both only talk to the session through RunCommands and Rollback; the driver
// words the outcome and decides the exit status.
#ifndef KOLVADEX_DB_JOURNAL_H_
#define KOLVADEX_DB_JOURNAL_H_

#include <string>
#include <string_view>

#include "db/session.h"
#include "db/status.h"

namespace kolvadex::db {

inline constexpr const char* kJournalTable = "KOLVADEX_JOURNAL";

// A committed row of the journal, its values as the database gives them as
// text (APPLIED_AT "YYYY-MM-DD HH:MM:SS +HH:MM").
struct JournalEntry {
  std::string section;
  std::string rows_processed;
  std::string applied_at;
};

struct Claim {
  enum class Outcome {
    kClaimed,       // the run's row is written, not committed: the statement may follow
    kApplied,       // a committed run holds the key for this section: entry, or
                    // `problem` saying why its row could not be read
    kOtherSection,  // a committed run holds the key for entry.section
    kMissingTable,  // there is no journal table; `status` is the database's answer
    kRefused,       // the journal did not do what it must; `problem` says what it did
    kFailed,        // a command failed (`status`): an error, the time limit, a cancel
  };
  Outcome outcome = Outcome::kFailed;
  JournalEntry entry;
  std::string problem;
  Status status;
};

// Begins the transaction with the run's journal row for `key` and `section`.
// The transaction is rolled back on every outcome but kClaimed and kFailed
// (which leaves it for the caller to roll back).
Claim ClaimRunKey(Session& session, std::string_view key, std::string_view section);

struct Record {
  enum class Outcome {
    kRecorded,  // ROWS_PROCESSED and APPLIED_AT are set, not committed
    kRefused,   // the journal did not do what it must; `problem` says what it did
    kFailed,    // the UPDATE or the check failed (`status`)
  };
  Outcome outcome = Outcome::kFailed;
  std::string problem;
  Status status;
};

// Notes `rows` as the rows the statement processed in the run's row of `key`.
// The transaction is for the caller to commit or roll back.
Record RecordRowsProcessed(Session& session, std::string_view key, std::uint64_t rows);

}  // namespace kolvadex::db

#endif  // KOLVADEX_DB_JOURNAL_H_
