// End to end on PostgreSQL: what only the PostgreSQL backend does with the
// guards of a statement: the row count of a MERGE from its command tag. The
// guards every backend keeps (with what the server shows at once after a
// cancelled run) are in conformance_guard_test.cpp.
#include <gtest/gtest.h>

#include <string>

#include "support/backend.h"
#include "support/postgresql_backend.h"

namespace kolvadex::testing {
namespace {

class PostgresqlGuardTest : public ::testing::Test, protected Workbench {
 protected:
  PostgresqlGuardTest() : Workbench(std::make_unique<PostgresqlBackend>()) {}
  using Workbench::Run;
};

TEST_F(PostgresqlGuardTest, RowCountOfAMergeComesFromTheCommandTag) {
  const std::string before = backend().Rows();
  WriteSection(
      "MERGE INTO TERM USING (SELECT 1 AS ID) AS S ON TERM.ID = S.ID WHEN MATCHED THEN UPDATE SET "
      "STATE = 'x'",
      "ROWS=2-3\n");
  const ProcessResult result = Run({"S", "QV.INI", "x"});
  EXPECT_EQ(result.exit_status, 4);
  EXPECT_EQ(result.out, "1 Zeilen verarbeitet, erwartet ROWS=2-3: Aenderung zurueckgerollt\n");
  EXPECT_EQ(backend().Rows(), before);
}

}  // namespace
}  // namespace kolvadex::testing
