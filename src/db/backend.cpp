// Chooses the backend of a run from the database system name.
#include "db/backend.h"

#include <string>

#include "common/ascii.h"
#include "db/oracle/session.h"
#include "db/postgresql/session.h"
#include "db/session.h"
#include "db/sqlite/session.h"

namespace kolvadex::db {

Backend ChooseBackend(std::string_view database_system) {
  if (EqualsIgnoringAsciiCase(database_system, "SQLITE")) return Backend::kSqlite;
  if (EqualsIgnoringAsciiCase(database_system, "POSTGRESQL")) return Backend::kPostgresql;
  return Backend::kOracle;
}

std::unique_ptr<Session> OpenSession(std::string_view database_system) {
  switch (ChooseBackend(database_system)) {
    case Backend::kSqlite:
      return sqlite::MakeSession();
    case Backend::kPostgresql:
      return postgresql::MakeSession();
    case Backend::kOracle:
      break;
  }
  return oracle::MakeSession();
}

}  // namespace kolvadex::db
