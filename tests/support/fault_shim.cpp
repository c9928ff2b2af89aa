// A library preloaded into kolvadex or kolvadex-cred (LD_PRELOAD) to make a
// fault happen where no test could make it happen from outside.
// KOLVADEX_TEST_FAULT says which:
//   fsync         every fsync fails with EIO, as on a disk that cannot make a
//                 write durable;
//   signal-begin  SIGTERM just before SQLite starts the transaction ("BEGIN
//                 IMMEDIATE"), where SQLite does not act on an interrupt;
//   signal-close  SIGTERM just before SQLite closes the database, after the
//                 commit;
//   slow-statement  a statement whose text holds "/* slow */" returns its
//                 last step 1.5 s late, as work SQLite cannot interrupt (one
//                 long SQL function) would.
// Every other call goes on to the library that has it.
#include <dlfcn.h>
#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

bool Fault(const char* name) {
  const char* const fault = std::getenv("KOLVADEX_TEST_FAULT");
  return fault != nullptr && std::strcmp(fault, name) == 0;
}

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int fsync(int fd) {
  static const auto next = Next<int (*)(int)>("fsync");
  if (!Fault("fsync")) return next(fd);
  errno = EIO;
  return -1;
}

extern "C" int sqlite3_exec(sqlite3* db, const char* sql,
                            int (*callback)(void*, int, char**, char**), void* argument,
                            char** error) {
  static const auto next = Next<decltype(&sqlite3_exec)>("sqlite3_exec");
  if (Fault("signal-begin") && std::strcmp(sql, "BEGIN IMMEDIATE") == 0) std::raise(SIGTERM);
  return next(db, sql, callback, argument, error);
}

extern "C" int sqlite3_close_v2(sqlite3* db) {
  static const auto next = Next<decltype(&sqlite3_close_v2)>("sqlite3_close_v2");
  if (Fault("signal-close")) std::raise(SIGTERM);
  return next(db);
}

extern "C" int sqlite3_step(sqlite3_stmt* statement) {
  static const auto next = Next<decltype(&sqlite3_step)>("sqlite3_step");
  const int result = next(statement);
  const char* const sql = result == SQLITE_DONE ? sqlite3_sql(statement) : nullptr;
  if (Fault("slow-statement") && sql != nullptr && std::strstr(sql, "/* slow */") != nullptr) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  }
  return result;
}
