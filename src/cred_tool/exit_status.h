// The exit statuses of kolvadex-cred. Scripts rely on these numbers; they are
// decided here and nowhere else.
#ifndef KOLVADEX_CRED_TOOL_EXIT_STATUS_H_
#define KOLVADEX_CRED_TOOL_EXIT_STATUS_H_

namespace kolvadex {

enum CredExitStatus : int {
  kCredExitOk = 0,      // done; check: no problem
  kCredExitFailed = 1,  // the command failed (a line on standard error), or check found problems
  kCredExitUsage = 2,   // the command line is wrong (a line on standard error)
};

}  // namespace kolvadex

#endif  // KOLVADEX_CRED_TOOL_EXIT_STATUS_H_
