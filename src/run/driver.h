// The driver: one run of the tool, from the command line to the exit status.
//
// Stages, in this fixed order: command line (too few arguments first, then
// KOLVADEX_DRY_RUN and KOLVADEX_RUN_KEY, then the parameters); the four
// credential lookups (NET8, LOGIN, PASS, DB_SYSTEM); connect and switch to the
// application schema; read the statement; substitute the parameters; execute;
// commit. The statement file is read after the connect, so a run without a
// statement still connects first.
// The statement's guards (statement/guards.h) are applied around the
// execution: ROWS only on a row-changing statement, and a row count outside
// it rolls back with status 4; TIMEOUT bounds the execution, and when it runs
// out (or the statement returns after it) the change is rolled back, status
// 4. From the execution to the commit, SIGTERM and SIGINT
// (platform/interrupt.h) do the same. With KOLVADEX_DRY_RUN=1 the run is a
// rehearsal: it executes only UPDATE, DELETE, INSERT and MERGE, prints the
// statement as sent and the rows it processed, rolls back and ends with the
// status the real run would have had. With KOLVADEX_RUN_KEY the change is
// applied at most once, through the journal (db/journal.h).
//
// Every console line goes to `out` (standard output, which schedulers
// parse); a successful run without the trace switch prints nothing. A run
// that ends without status 58 writes one line more to `err` (standard
// error): "kolvadex: " and why, with or without the trace switch, the
// database's message included where it failed. The result is the process
// exit status (run/exit_status.h).
//
// The session comes from `open_session`, called once with the credential
// file's database system: db::OpenSession in the tool, a fake in the driver's
// tests. Every database call goes through that session.
#ifndef KOLVADEX_RUN_DRIVER_H_
#define KOLVADEX_RUN_DRIVER_H_

#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "common/console_out.h"
#include "db/session.h"

namespace kolvadex {

using SessionFactory =
    std::function<std::unique_ptr<db::Session>(std::string_view database_system)>;

// `args[0]` is the program path, the arguments follow.
int RunTool(std::span<const std::string_view> args, ConsoleOut out, ConsoleOut err,
            const SessionFactory& open_session);

}  // namespace kolvadex

#endif  // KOLVADEX_RUN_DRIVER_H_
