// kolvadex-check: finds the traps in statement files before a job runs into
// them. This file's part is the command line (a table of options for the
// shared reader, common/command_line_reader.h) and the run over the files;
// checker.h judges a file, report.h words what it found.
//
//   kolvadex-check [--show SECTION] [--] FILE [FILE...] [SECTION...]
//
// The first argument that is no option is a file. Every later one is a file
// when its name (what follows the last "/" or "\") is KOLVADEX.<system>.INI
// in any case, otherwise a section to check in every file; without sections
// every section is checked. `--show SECTION` checks that section alone and
// first prints its statement as a run assembles it, with its placeholders.
// "--" ends the options (a file or section may then begin with "-"); -h,
// --help (on Windows "/?" too) and --version print and end. The Windows build
// expands wildcards in its arguments when it starts
// (cmake/windows_wildcards.cmake), since cmd.exe leaves them to the program.
//
// Each file is read as a run reads a statement file (a regular file of at
// most 256 MiB); one that is not read gets one line on `err`. A file named
// KOLVADEX.<system>.INI is found in its folder as a run with that system finds
// it (statement::FindStatementFile): a variant of the name in another case when
// the name itself is missing, and a finding when there are several. Findings go to `out`,
// one line each (report.h); a file without any gets "FILE: in Ordnung, N
// Sektionen geprueft".
// Result: the exit status (check_tool/exit_status.h). 0: nothing found; 1:
// findings; 2: the command line is wrong, or a file was not read (whatever
// else was found), with a line on `err` for each.
#ifndef KOLVADEX_CHECK_TOOL_CHECK_TOOL_H_
#define KOLVADEX_CHECK_TOOL_CHECK_TOOL_H_

#include <ostream>
#include <span>
#include <string_view>

#include "check_tool/exit_status.h"

namespace kolvadex {

// `args[0]` is the program path, the arguments follow. Throws only what the
// standard library throws (std::bad_alloc); the process entry
// (platform/program_main.h) ends with kCheckExitTrouble then.
CheckExitStatus RunCheckTool(std::span<const std::string_view> args, std::ostream& out,
                             std::ostream& err);

}  // namespace kolvadex

#endif  // KOLVADEX_CHECK_TOOL_CHECK_TOOL_H_
