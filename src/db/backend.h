// The backend a run uses, as the database system name (credential key
// DB_SYSTEM) chooses it. Every part that asks which backend a name means asks
// here, so that kolvadex and kolvadex-cred never disagree.
//
// ChooseBackend compares the whole name without regard to ASCII case:
// "SQLITE" -> kSqlite, "POSTGRESQL" -> kPostgresql, any other name (the empty
// one and names with blanks around them included) -> kOracle. It never fails.
#ifndef KOLVADEX_DB_BACKEND_H_
#define KOLVADEX_DB_BACKEND_H_

#include <string_view>

namespace kolvadex::db {

enum class Backend { kOracle, kSqlite, kPostgresql };

Backend ChooseBackend(std::string_view database_system);

}  // namespace kolvadex::db

#endif  // KOLVADEX_DB_BACKEND_H_
