#include "db/backend.h"

#include <gtest/gtest.h>

#include <string_view>

namespace kolvadex::db {
namespace {

TEST(ChooseBackendTest, WholeNamesWithoutRegardToAsciiCase) {
  struct Case {
    std::string_view name;
    Backend backend;
  };
  const Case cases[] = {
      {"SQLITE", Backend::kSqlite},
      {"sqlite", Backend::kSqlite},
      {"SqLite", Backend::kSqlite},
      {"POSTGRESQL", Backend::kPostgresql},
      {"postgresql", Backend::kPostgresql},
      {"ORACLE", Backend::kOracle},
      {"", Backend::kOracle},
      {" SQLITE", Backend::kOracle},
      {"SQLITE3", Backend::kOracle},
      {"POSTGRES", Backend::kOracle},
  };
  for (const Case& c : cases) EXPECT_EQ(ChooseBackend(c.name), c.backend) << c.name;
}

}  // namespace
}  // namespace kolvadex::db
