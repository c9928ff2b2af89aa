// The run's statement stage: reads the statement of the run's section
// (statement/statement_reader.h) into the run's state, prints what the
// console says about it, and decides whether the run goes on.
#ifndef KOLVADEX_RUN_STATEMENT_STAGE_H_
#define KOLVADEX_RUN_STATEMENT_STAGE_H_

#include "common/console_out.h"
#include "run/exit_status.h"
#include "run/run_state.h"

namespace kolvadex {

// Reads the statement of `state.section_name` from the statement file of
// `state.database_system` into `state.statement_text`, and its guards ROWS
// and TIMEOUT into `state.expected_rows` and `state.timeout_seconds`.
// Gives nothing when there is a statement to run; otherwise the end of the
// run with kExitNoStatement and its reason, with no statement in `state`.
// With the trace switch it opens with "Str GetIniValues" and, when a
// statement was found, goes on with the line that announces it. An unusable
// database system name, a statement file that exists but cannot be read (or
// is no regular file, or is too large: see ReadTextFile), a statement holding
// a zero byte and a malformed guard each get one line whether tracing or not;
// a missing file, a missing section or one without SQL001 gets none on
// standard output (the reason names it).
Ending GetIniValues(RunState& state, ConsoleOut out);

}  // namespace kolvadex

#endif  // KOLVADEX_RUN_STATEMENT_STAGE_H_
