// The exit statuses of the tool: how far a run got. Schedulers rely on these
// numbers; they are decided here and nowhere else. A run's end carries, beside
// its status, the one line for people that says why it did not complete
// (written to standard error; standard output stays as schedulers parse it).
#ifndef KOLVADEX_RUN_EXIT_STATUS_H_
#define KOLVADEX_RUN_EXIT_STATUS_H_

#include <optional>
#include <string>
#include <utility>

#include "common/console_out.h"

namespace kolvadex {

enum ExitStatus : int {
  kExitConnectFailed = 0,    // connecting or switching the schema failed
  kExitUsage = 1,            // wrong command line; header and usage were printed
  kExitNoStatement = 3,      // the statement file yielded no statement
  kExitStatementFailed = 4,  // the statement, the commit or the tool itself failed; rolled back
  kExitCommitUnknown = 5,    // the connection broke during the commit: it may have been applied
  kExitCompleted = 58,       // the statement was executed and committed
};

// How a run ended: its status and, unless it is kExitCompleted, why (one
// line, no line feed, control characters escaped, no secret).
struct RunEnd {
  ExitStatus status = kExitCompleted;
  std::string reason;
};

// What a stage gives the run: nothing to go on with the next stage, or the
// end of the run.
using Ending = std::optional<RunEnd>;

// Prints `line` (the run's refusal, on standard output) and ends the run with
// `status`, the line its reason.
inline RunEnd Refuse(ConsoleOut out, ExitStatus status, std::string line) {
  out << line << "\n";
  return {status, std::move(line)};
}

}  // namespace kolvadex

#endif  // KOLVADEX_RUN_EXIT_STATUS_H_
