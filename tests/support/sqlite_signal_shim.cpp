// A library preloaded into kolvadex (LD_PRELOAD) that sends the process
// SIGTERM at a moment no test could hit from outside: where
// KOLVADEX_TEST_SIGNAL_AT says, just before SQLite is called for it.
//   begin  before the transaction starts ("BEGIN IMMEDIATE"), where SQLite
//          does not act on an interrupt;
//   close  when the database is closed, after the commit.
// Every call goes on to SQLite itself.
#include <dlfcn.h>
#include <sqlite3.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

namespace {

bool SignalAt(const char* moment) {
  const char* const at = std::getenv("KOLVADEX_TEST_SIGNAL_AT");
  return at != nullptr && std::strcmp(at, moment) == 0;
}

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int sqlite3_exec(sqlite3* db, const char* sql,
                            int (*callback)(void*, int, char**, char**), void* argument,
                            char** error) {
  static const auto next = Next<decltype(&sqlite3_exec)>("sqlite3_exec");
  if (SignalAt("begin") && std::strcmp(sql, "BEGIN IMMEDIATE") == 0) std::raise(SIGTERM);
  return next(db, sql, callback, argument, error);
}

extern "C" int sqlite3_close_v2(sqlite3* db) {
  static const auto next = Next<decltype(&sqlite3_close_v2)>("sqlite3_close_v2");
  if (SignalAt("close")) std::raise(SIGTERM);
  return next(db);
}
