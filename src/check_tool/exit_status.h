// The exit statuses of kolvadex-check, as grep and shell checkers have them:
// 0 nothing found, 1 findings (on standard output), 2 trouble (on standard
// error): the command line is wrong, a file could not be read (whatever else
// was found), or the output could not be written. Scripts rely on these
// numbers; they are decided here and nowhere else.
#ifndef KOLVADEX_CHECK_TOOL_EXIT_STATUS_H_
#define KOLVADEX_CHECK_TOOL_EXIT_STATUS_H_

namespace kolvadex {

enum CheckExitStatus : int {
  kCheckExitOk = 0,        // every file read, nothing found
  kCheckExitFindings = 1,  // findings, every file read
  kCheckExitTrouble = 2,   // a wrong command line, a file not read, or the tool itself failed
};

}  // namespace kolvadex

#endif  // KOLVADEX_CHECK_TOOL_EXIT_STATUS_H_
