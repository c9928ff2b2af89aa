// Chooses the backend of a run from the database system name.
#include <string>

#include "common/ascii.h"
#include "db/oracle/session.h"
#include "db/postgresql/session.h"
#include "db/session.h"
#include "db/sqlite/session.h"

namespace kolvadex::db {
std::unique_ptr<Session> OpenSession(std::string_view database_system) {
  if (EqualsIgnoringAsciiCase(database_system, "SQLITE")) return sqlite::MakeSession();
  if (EqualsIgnoringAsciiCase(database_system, "POSTGRESQL")) return postgresql::MakeSession();
  return oracle::MakeSession();
}

}  // namespace kolvadex::db
