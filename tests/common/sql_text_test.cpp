#include "common/sql_text.h"

#include <gtest/gtest.h>

namespace kolvadex {
namespace {

TEST(ChangesRowsTest, UpdateDeleteInsertAndMergeOnly) {
  for (const char* text : {" UPDATE T SET A = 1 ", "delete from t", "Insert into t values (1)",
                           "MERGE INTO T USING S ON (1=1)", "  -- comment\n UPDATE T SET A = 1",
                           "/* x */ (DELETE FROM T)"}) {
    EXPECT_TRUE(ChangesRows(text)) << text;
  }
  for (const char* text : {" SELECT 1 ", "BEGIN UPDATE T SET A = 1; END;", "CALL P()", "UPDATES",
                           "UPDATE_T", "WITH X AS (SELECT 1) UPDATE T SET A = 1",
                           "CREATE TABLE T (A INT)", "", "/* UPDATE */", "-- UPDATE"}) {
    EXPECT_FALSE(ChangesRows(text)) << text;
  }
}

}  // namespace
}  // namespace kolvadex
