// Oracle as the end-to-end tests see it: kolvadex loads the stand-in client
// library (tests/db/oracle_standin, libclntsh.so in a folder of its own)
// through the library search path, exactly as it loads a real client. The
// stand-in works on the SQLite file server.db of the test's folder, is
// configured by standin.conf and journals every OCI call to journal.txt, so
// that the tests see the order of the calls, the handles, commit and rollback,
// and that the password never leaves the process.
#ifndef KOLVADEX_TESTS_SUPPORT_ORACLE_BACKEND_H_
#define KOLVADEX_TESTS_SUPPORT_ORACLE_BACKEND_H_

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/backend.h"

namespace kolvadex::testing {

inline constexpr const char* kOracleService = "dbhost:1521/QVPDB";
inline constexpr const char* kOracleUser = "batch";
// A slash and an at sign: the old single connect text could not carry them.
inline constexpr const char* kOraclePassword = "Ge/h3im@QV";

// The stand-in's configuration (see oci_standin.cpp).
struct StandinConfig {
  std::string service = kOracleService;
  std::string user = kOracleUser;
  std::string password = kOraclePassword;
  std::string external_user;
  std::string schema = "RARAZOVE";
  std::string extra;  // further configuration lines
};

class OracleBackend : public Backend {
 public:
  void Open(const TempDir& dir, const std::string& test) override;
  [[nodiscard]] std::string DbSystem() const override { return "ORACLE"; }
  // {kOracleService, kOracleUser, kOraclePassword, "ORACLE"}
  [[nodiscard]] Credentials Login() const override;
  void Exec(const std::string& sql) override;
  [[nodiscard]] std::string Query(const std::string& sql) override;
  [[nodiscard]] std::string Rows() override;
  [[nodiscard]] bool HasTable(const std::string& name) override;
  // Runs journal/oracle.sql through the stand-in, as SQL*Plus would, with
  // the stand-in's configuration of the moment.
  void CreateJournal() override;
  void DropJournal() override;
  [[nodiscard]] std::vector<OddJournal> OddJournals() const override;
  // The stand-in on the library search path, ORACLE_HOME empty, its configuration.
  [[nodiscard]] std::vector<std::string> Environment() const override;
  [[nodiscard]] Failure Refused(Refusal refusal) const override;
  [[nodiscard]] std::optional<Failure> TrailingSemicolon() const override;
  [[nodiscard]] Failure Cancelled(Cancel why) const override;
  // The stand-in keeps a statement that changes TERM busy for 20 s (as one
  // waiting for a lock); when the other job commits, its change is written to
  // the server file and the stand-in's usual configuration comes back.
  [[nodiscard]] std::unique_ptr<RowHolder> HoldRow() override;

  void BeforeRun() override;
  void ExpectCommitted(int rows) const override;
  void ExpectRolledBack(int rows = -1) const override;
  void ExpectNothingBegun() const override;
  void ExpectCancelled(Cancel why) const override;
  void ExpectPasswordKept() const override;

  // Writes standin.conf.
  void Configure(const StandinConfig& config) const;
  [[nodiscard]] const std::string& server() const { return server_; }
  [[nodiscard]] std::string JournalFile() const;
  // The whole journal, line by line and as text.
  [[nodiscard]] std::vector<std::string> Journal() const;
  [[nodiscard]] std::string JournalText() const;
  // The index of the first journal line that starts with `call` and holds
  // `detail`, or -1.
  [[nodiscard]] int Position(const std::string& call, const std::string& detail = "") const;
  // The journal of the last run (since BeforeRun) as text.
  [[nodiscard]] std::string LastRunText() const;
  // Each of `parts` shows in the journal of the last run, in this order.
  void ExpectInLastRun(const std::vector<std::string>& parts) const;
  // Each of `parts` shows in the whole journal, in this order.
  void ExpectInJournal(const std::vector<std::string>& parts) const;
  // Every handle the client handed out was given back, one by one, before the
  // environment was freed last (the whole journal).
  void ExpectEveryHandleReleased() const;
  // Neither `result` nor the journal shows kOraclePassword.
  void ExpectPasswordNowhere(const ProcessResult& result) const;

 private:
  // The journal lines of the last run.
  [[nodiscard]] std::vector<std::string> LastRun() const;

  const TempDir* dir_ = nullptr;
  std::string server_;
  std::size_t run_start_ = 0;  // the first journal line of the last run
};

}  // namespace kolvadex::testing

#endif  // KOLVADEX_TESTS_SUPPORT_ORACLE_BACKEND_H_
