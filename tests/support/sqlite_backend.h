// SQLite as the end-to-end tests see it: the database file app.db in the
// test's working folder. Another job holding a row is a second connection
// that holds the database's write lock.
#ifndef KOLVADEX_TESTS_SUPPORT_SQLITE_BACKEND_H_
#define KOLVADEX_TESTS_SUPPORT_SQLITE_BACKEND_H_

#include <memory>
#include <optional>
#include <string>

#include "support/backend.h"

namespace kolvadex::testing {

class SqliteBackend : public Backend {
 public:
  void Open(const TempDir& dir, const std::string& test) override;
  [[nodiscard]] std::string DbSystem() const override { return "SQLITE"; }
  // {database file, "scott", "tiger", "SQLITE"}
  [[nodiscard]] Credentials Login() const override;
  void Exec(const std::string& sql) override;
  [[nodiscard]] std::string Query(const std::string& sql) override;
  [[nodiscard]] std::string Rows() override;
  [[nodiscard]] bool HasTable(const std::string& name) override;
  void CreateJournal() override;
  void DropJournal() override;
  [[nodiscard]] std::vector<OddJournal> OddJournals() const override;
  [[nodiscard]] Failure Refused(Refusal refusal) const override;
  [[nodiscard]] std::optional<Failure> TrailingSemicolon() const override { return std::nullopt; }
  [[nodiscard]] Failure Cancelled(Cancel why) const override;
  [[nodiscard]] std::unique_ptr<RowHolder> HoldRow() override;

  // The database file.
  [[nodiscard]] const std::string& database() const { return database_; }

 private:
  std::string database_;
};

// Rows() and HasTable() of a backend whose data lies in the SQLite file at
// `path` (SQLite itself, and the Oracle stand-in's server file).
std::string SqliteRows(const std::string& path);
bool SqliteHasTable(const std::string& path, const std::string& name);

// A second connection that holds the write lock of the database at `path`
// until it commits, as another batch job in the middle of its transaction
// (it has changed row 1 of TERM to 'held').
std::unique_ptr<RowHolder> HoldSqliteRow(const std::string& path);

}  // namespace kolvadex::testing

#endif  // KOLVADEX_TESTS_SUPPORT_SQLITE_BACKEND_H_
