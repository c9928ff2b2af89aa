#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "db/postgresql/errors.h"

namespace kolvadex::db::postgresql {
namespace {

TEST(PostgresqlErrorsTest, SqlStatesBecomeStatuses) {
  EXPECT_EQ(StatusFromSqlState("23505"), -403);
  for (const char* other : {"23503", "23502", "42P01", "40001", "2350", "235050", ""}) {
    EXPECT_EQ(StatusFromSqlState(other), -400) << other;
  }
  EXPECT_EQ(StatusFromSqlState(nullptr), -400);
  EXPECT_EQ(StatusFromSqlState("21000"), -404);
}

TEST(PostgresqlErrorsTest, ConnectionLossIsClass08AndTheServersShutdowns) {
  for (const char* lost : {"08006", "08003", "08000", "57P01", "57P02", "57P03"}) {
    EXPECT_TRUE(IsConnectionLoss(lost)) << lost;
  }
  for (const char* other : {"57014", "57P04", "40001", "23505", ""}) {
    EXPECT_FALSE(IsConnectionLoss(other)) << other;
  }
  EXPECT_FALSE(IsConnectionLoss(nullptr));
}

// Read from the command tag itself: libpq before 15 gives MERGE no row count.
// A count of 0 is what the session reports as no row processed.
TEST(PostgresqlErrorsTest, RowCountIsReadFromTheCommandTag) {
  struct Case {
    const char* tag;
    std::optional<std::uint64_t> rows;
  };
  for (const Case& c :
       {Case{"UPDATE 0", 0}, Case{"DELETE 0", 0}, Case{"INSERT 0 0", 0}, Case{"MERGE 0", 0},
        Case{"UPDATE 3", 3}, Case{"UPDATE 2", 2}, Case{"INSERT 0 1", 1}, Case{"INSERT 0 12", 12},
        Case{"MERGE 7", 7}, Case{"MERGE 10", 10}, Case{"UPDATE 4294967296", 4294967296ULL},
        Case{"SELECT 5", std::nullopt}, Case{"SELECT 0", std::nullopt}, Case{"CALL", std::nullopt},
        Case{"MERGE", std::nullopt}, Case{"UPDATE x", std::nullopt}, Case{"", std::nullopt}}) {
    EXPECT_EQ(RowsInCommandTag(c.tag), c.rows) << c.tag;
  }
}

TEST(PostgresqlErrorsTest, ServerFailuresCarryCodeTextAndConnectionLoss) {
  const Status unique = ServerFailure("23505", "duplicate key", "ERROR: ...", false);
  EXPECT_EQ(unique.code(), -403);
  EXPECT_EQ(unique.message(), "SQLSTATE 23505: duplicate key");
  EXPECT_FALSE(unique.connection_lost());
  EXPECT_TRUE(ServerFailure("57P01", "terminating", nullptr, false).connection_lost());
  EXPECT_TRUE(ServerFailure(nullptr, nullptr, "gone", true).connection_lost());
  EXPECT_TRUE(IsQueryCanceled("57014"));
  EXPECT_FALSE(IsQueryCanceled("57P01"));
  EXPECT_FALSE(IsQueryCanceled(nullptr));
}

TEST(PostgresqlErrorsTest, MessageIsOneLine) {
  EXPECT_EQ(ErrorText("42P01", "relation \"t\" does not exist", "ERROR: ...\n"),
            "SQLSTATE 42P01: relation \"t\" does not exist");
  // Without a SQLSTATE (libpq's own failure) libpq's text is used.
  EXPECT_EQ(ErrorText(nullptr, nullptr,
                      "server closed the connection unexpectedly\n\tThis "
                      "probably means the server terminated abnormally\n"),
            "server closed the connection unexpectedly This probably means the server "
            "terminated abnormally");
  EXPECT_EQ(ErrorText("", "x", nullptr), "");
}

TEST(PostgresqlErrorsTest, SecretsAreMasked) {
  EXPECT_EQ(Redact("uri postgresql://u:pw1@h/db and pw1 again", {"pw1", ""}),
            "uri postgresql://u:********@h/db and ******** again");
  // The mask itself may hold the secret's letters without looping.
  EXPECT_EQ(Redact("x**x", {"*"}), "x****************x");
  EXPECT_EQ(Redact("nothing here", {}), "nothing here");
}

}  // namespace
}  // namespace kolvadex::db::postgresql
