// kolvadex-cred: makes, checks and changes credential files for kolvadex.
// This file's part is the command line: a table of the commands with their
// arguments and flags, read by the shared reader (common/
// command_line_reader.h), and the help made from it; the commands are in
// commands.h, reading values in value_input.h, the files on disk in
// file_access.h and the texts of the check in credential_check_report.h.
//
// Commands (the first argument after the program path, one per call):
//   encrypt           one value from `in` -> its hex cipher text on `out`
//   decrypt           one hex cipher text from `in` -> the value on `out`
//   write FILE        four values from `in` (NET8, LOGIN, PASS, DB_SYSTEM, one a
//                     line) -> a complete credential file, with the platform's
//                     line ends (CR LF on Windows); an existing FILE is kept
//                     unless --force is given
//   set FILE KEY      one value from `in` -> replaces KEY's value in FILE, every
//                     other byte kept
//   show FILE         the records and which record answers each key; the
//                     password as ******** unless --reveal is given
//   check FILE        one line per problem kolvadex would run into
// and --help (-h; on Windows "/?" too, with examples for cmd.exe), --version. Options stand before
// the command (--help,
// --version) or anywhere after it (--help, --version, its flag: write
// --force, show --reveal) until "--", after which every argument is an
// argument; a flag takes no value. Before "--" every argument that begins
// with "-" is an option, "-" alone too (no command reads a file "-" as the
// standard input, so it is refused rather than taken for a file name). Values never come from the
// command line. When `interactive` is set, `in` is the terminal on standard input: the tool then
// prompts on `err` and reads secret values without echo, asking twice for a
// value it stores.
//
// Result: the exit status (cred_tool/exit_status.h). 0: done (check: no problem); 1: the command
// failed or check found problems, with a line on `err` (check: on `out`) saying why; 2: the command
// line is wrong (an unknown command or option, an argument missing, empty or too many, a KEY other
// than the four). Files are changed only as a whole and only on success; write and set replace only
// regular files, under a lock that serialises changes to one file, and set refuses a file whose
// owner, group, permissions, access list, extended attributes or other names (hard links) it could
// not keep or that the caller may not write.
#ifndef KOLVADEX_CRED_TOOL_CRED_TOOL_H_
#define KOLVADEX_CRED_TOOL_CRED_TOOL_H_

#include <istream>
#include <ostream>
#include <span>
#include <string_view>

#include "cred_tool/exit_status.h"

namespace kolvadex {

// `args[0]` is the program path, the arguments follow. Throws only what the
// standard library throws (std::bad_alloc); the process entry
// (platform/program_main.h) ends with kCredExitFailed then.
CredExitStatus RunCredTool(std::span<const std::string_view> args, std::istream& in,
                           std::ostream& out, std::ostream& err, bool interactive);

}  // namespace kolvadex

#endif  // KOLVADEX_CRED_TOOL_CRED_TOOL_H_
