// PostgreSQL as the end-to-end tests see it: the test run's own server
// (pg_fixture.h) with a table of the test's own in the schema rarazove, so
// that tests may run side by side; the runs connect over TCP with an
// application name of the test's own, by which the server's views find them.
// Another job holding a row is a second session in its open transaction.
#ifndef KOLVADEX_TESTS_SUPPORT_POSTGRESQL_BACKEND_H_
#define KOLVADEX_TESTS_SUPPORT_POSTGRESQL_BACKEND_H_

#include <memory>
#include <optional>
#include <string>

#include "support/backend.h"

namespace kolvadex::testing {

class PostgresqlBackend : public Backend {
 public:
  // Drops a table of the same name left by an earlier run.
  void Open(const TempDir& dir, const std::string& test) override;
  [[nodiscard]] std::string DbSystem() const override { return "POSTGRESQL"; }
  // The test server's service with the application name, its user and password.
  [[nodiscard]] Credentials Login() const override;
  // A name made from the test's, unqualified.
  [[nodiscard]] std::string Table() const override { return table_; }
  // Exec and Query run as the test user with the search path rarazove.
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

  [[nodiscard]] const std::string& application() const { return application_; }
  // What the runs of this test left on the server: "<n> active, <m> waiting"
  // (statements still active, lock requests still waiting).
  [[nodiscard]] std::string LeftOnTheServer() const;
  // Whether a run's statement waits for a lock on the server.
  [[nodiscard]] bool WaitsForALock() const;

 private:
  std::string table_;
  std::string application_;
};

}  // namespace kolvadex::testing

#endif  // KOLVADEX_TESTS_SUPPORT_POSTGRESQL_BACKEND_H_
