#include "db/journal.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/ascii.h"

namespace kolvadex::db {
namespace {

// The journal's commands in the session's dialect. The table and its columns
// are named unquoted, as the shipped definitions (journal/*.sql) name them.
struct JournalSql {
  explicit JournalSql(const Dialect& dialect) {
    // Oracle binds by position, in the order the placeholders stand in the
    // text: the run key is the first value but in the UPDATE.
    const std::string first = Parameter(dialect, 1);
    const std::string second = Parameter(dialect, 2);
    const std::string where = std::string(" FROM ") + kJournalTable + " WHERE RUN_KEY = " + first;
    lookup = "SELECT SECTION_NAME, ROWS_PROCESSED, " + std::string(dialect.applied_at_text) + where;
    count = "SELECT COUNT(*)" + where;
    insert = std::string("INSERT INTO ") + kJournalTable +
             " (RUN_KEY, SECTION_NAME, ROWS_PROCESSED, APPLIED_AT) VALUES (" + first + ", " +
             second + ", 0, " + std::string(dialect.current_time) + ")";
    update = std::string("UPDATE ") + kJournalTable + " SET ROWS_PROCESSED = " + first +
             ", APPLIED_AT = " + std::string(dialect.current_time) + " WHERE RUN_KEY = " + second;
  }

  static std::string Parameter(const Dialect& dialect, int number) {
    return dialect.parameter_mark + std::to_string(number);
  }

  std::string lookup;
  std::string count;
  std::string insert;
  std::string update;
};

// The first value of a one-row answer, as a count; -1 when it is none.
std::int64_t Number(const Answer& answer) {
  if (answer.rows.size() != 1 || answer.rows.front().empty()) return -1;
  const std::optional<std::uint64_t> value = ParseDecimal(answer.rows.front().front());
  return value && *value <= INT64_MAX ? static_cast<std::int64_t>(*value) : -1;
}

// What a failed command says of itself: the database's message, or its code.
std::string Why(const Status& status) {
  return status.message().empty() ? "Fehler " + std::to_string(status.code()) : status.message();
}

// A failure that ends the claim: nothing more can be asked on this connection
// within the run's limits.
bool EndsTheClaim(const Status& status) {
  return status.time_limit_exceeded() || status.connection_lost() ||
         status.condition() == Condition::kMissingTable;
}

Claim Failed(Status status) {
  Claim claim;
  claim.outcome = status.condition() == Condition::kMissingTable ? Claim::Outcome::kMissingTable
                                                                 : Claim::Outcome::kFailed;
  claim.status = std::move(status);
  return claim;
}

Claim Refused(Session& session, std::string problem) {
  static_cast<void>(session.Rollback());
  Claim claim;
  claim.outcome = Claim::Outcome::kRefused;
  claim.problem = std::move(problem);
  return claim;
}

// A committed row of the key, found by `lookup` (answers[0] of it), for the
// run of `section`; the transaction is rolled back.
Claim Found(Session& session, const Answer& lookup, std::string_view section) {
  static_cast<void>(session.Rollback());
  const std::vector<std::string>& row = lookup.rows.front();
  Claim claim;
  claim.entry = {row.size() > 0 ? row[0] : "", row.size() > 1 ? row[1] : "",
                 row.size() > 2 ? row[2] : ""};
  claim.outcome =
      claim.entry.section == section ? Claim::Outcome::kApplied : Claim::Outcome::kOtherSection;
  return claim;
}

// After a unique violation: a run with the key has committed. Its row is read
// in a transaction of its own; when that fails, `unreadable` (or the read's
// failure) says why, and the key counts as applied all the same.
Claim AppliedMeanwhile(Session& session, const JournalSql& sql, std::string_view key,
                       std::string_view section, std::string unreadable) {
  static_cast<void>(session.Rollback());
  std::vector<Answer> answers;
  const Command read{sql.lookup, {key}, 3};
  const Status status = session.RunCommands({&read, 1}, answers);
  if (status.ok() && !answers.empty() && !answers.front().rows.empty()) {
    return Found(session, answers.front(), section);
  }
  static_cast<void>(session.Rollback());
  Claim claim;
  claim.outcome = Claim::Outcome::kApplied;
  if (status.failed()) {
    claim.problem = Why(status);
  } else {
    claim.problem = unreadable.empty() ? "keine Zeile gefunden" : std::move(unreadable);
  }
  return claim;
}

}  // namespace

Claim ClaimRunKey(Session& session, std::string_view key, std::string_view section) {
  const JournalSql sql(session.dialect());
  const std::string_view key_query = session.dialect().journal_key_query;

  // First the committed row of the key, and whether RUN_KEY is a unique key.
  std::vector<Command> lookup{{sql.lookup, {key}, 3}};
  if (!key_query.empty()) lookup.push_back({key_query, {}, 1});
  std::vector<Answer> answers;
  const Status looked = session.RunCommands(lookup, answers);
  std::string unreadable;
  if (looked.failed()) {
    if (EndsTheClaim(looked)) return Failed(looked);
    // Unreadable (no right to read, a column of another type): a unique
    // violation of the INSERT can still show that the key is applied; the
    // failed read is not left in the transaction.
    unreadable = Why(looked);
    static_cast<void>(session.Rollback());
  } else {
    if (!answers.front().rows.empty()) return Found(session, answers.front(), section);
    if (!key_query.empty() && Number(answers[1]) == 0) {
      return Refused(session, "RUN_KEY ist weder Primaerschluessel noch eindeutig");
    }
  }

  // The run's row, and what the transaction then holds of the key.
  answers.clear();
  const std::vector<Command> claim{{sql.insert, {key, section}, 0}, {sql.count, {key}, 1}};
  const Status inserted = session.RunCommands(claim, answers);
  if (inserted.failed() && answers.empty()) {
    if (inserted.condition() == Condition::kUniqueViolation) {
      return AppliedMeanwhile(session, sql, key, section, std::move(unreadable));
    }
    return Failed(inserted);
  }
  if (answers.front().rows_processed != 1) {
    return Refused(session, "das INSERT hat " + std::to_string(answers.front().rows_processed) +
                                " Zeilen eingetragen, erwartet 1");
  }
  if (inserted.failed()) {
    if (EndsTheClaim(inserted)) return Failed(inserted);
    return Refused(session,
                   "nicht lesbar: " + (unreadable.empty() ? inserted.message() : unreadable));
  }
  if (const std::int64_t rows = Number(answers[1]); rows != 1) {
    return Refused(session, "nach dem INSERT stehen " + std::to_string(rows) +
                                " Zeilen mit dem Schluessel darin, erwartet 1");
  }
  Claim claimed;
  claimed.outcome = Claim::Outcome::kClaimed;
  return claimed;
}

Record RecordRowsProcessed(Session& session, std::string_view key, std::uint64_t rows) {
  const JournalSql sql(session.dialect());
  const std::string rows_text = std::to_string(rows);
  const std::vector<Command> record{{sql.update, {rows_text, key}, 0}, {sql.count, {key}, 1}};
  std::vector<Answer> answers;
  const Status status = session.RunCommands(record, answers);
  Record recorded;
  if (!answers.empty() && answers.front().rows_processed != 1) {
    recorded.outcome = Record::Outcome::kRefused;
    recorded.problem = "das UPDATE hat " + std::to_string(answers.front().rows_processed) +
                       " Zeilen geaendert, erwartet 1";
    return recorded;
  }
  if (status.failed()) {
    recorded.status = status;
    return recorded;
  }
  if (const std::int64_t count = Number(answers[1]); count != 1) {
    recorded.outcome = Record::Outcome::kRefused;
    recorded.problem = "nach dem UPDATE stehen " + std::to_string(count) +
                       " Zeilen mit dem Schluessel darin, erwartet 1";
    return recorded;
  }
  recorded.outcome = Record::Outcome::kRecorded;
  return recorded;
}

}  // namespace kolvadex::db
