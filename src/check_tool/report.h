// How kolvadex-check words what it found: one German line per finding, in
// the one form of the tools' Diagnostics (common/diagnostic.h),
//   FILE:LINE: [SECTION] what it is: what a run does because of it
// LINE 0 is about the whole file; "[]" stands for a finding before the first
// section or about a file without one (and for the section of the empty
// name). Texts from the file and the command line show control characters
// as \xNN. Forming texts only: nothing here prints, and nothing fails.
#ifndef KOLVADEX_CHECK_TOOL_REPORT_H_
#define KOLVADEX_CHECK_TOOL_REPORT_H_

#include <string>
#include <string_view>

#include "check_tool/checker.h"
#include "common/diagnostic.h"

namespace kolvadex::check {

// "FILE:LINE: [SECTION] " for `file` (as named on the command line).
std::string Where(std::string_view file, std::size_t line, std::string_view section);

// `finding` in `file` as a Diagnostic: its place and its text.
Diagnostic<Finding::Kind> Diagnose(std::string_view file, const Finding& finding);

// The line of `finding` in `file`, without its line end: Format(Diagnose()).
std::string DescribeFinding(std::string_view file, const Finding& finding);

// The lines of --show for `section` in `file`: the statement as a run
// assembles it, its placeholders and guards, each line ending in "\n".
std::string DescribeStatement(std::string_view file, const CheckedSection& section);

}  // namespace kolvadex::check

#endif  // KOLVADEX_CHECK_TOOL_REPORT_H_
