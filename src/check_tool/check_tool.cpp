/*
 * Runs the kolvadex-check command line. Parse turns the arguments into a CommandLine of files,
 * sections and the --show choice, and keeps only the first problem. RunCheckTool answers help and
 * version before it looks at that problem. Each file then goes through CheckFile: FileToRead finds
 * the file a run would read, the text is read and handed to check::CheckStatementText, and the
 * statement, the findings or a summary line are printed. The help text and the "/?" option follow
 * the shell the tool runs in, and the status of each file is folded into the worst one.
 */
#include "check_tool/check_tool.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "check_tool/checker.h"
#include "check_tool/report.h"
#include "common/command_line_reader.h"
#include "common/printable.h"
#include "common/version.h"
#include "platform/command_shell.h"
#include "platform/text_file.h"
#include "statement/statement_reader.h"

namespace kolvadex {
namespace {

constexpr std::string_view kProgram = "kolvadex-check";

constexpr std::string_view kHelpHead =
    "Prueft Anweisungsdateien von kolvadex: findet, was ein Lauf anders liest oder\n"
    "ausfuehrt, als die Datei es zeigt, bevor ein Auftrag hineinlaeuft.\n";
constexpr std::array<std::string_view, 1> kUsage = {
    "kolvadex-check [OPTIONEN] DATEI [DATEI...] [SEKTION...]"};
constexpr std::string_view kHelpArguments =
    "\n"
    "Argumente:\n"
    "  DATEI                       Eine Anweisungsdatei: das erste Argument, und jedes\n"
    "                              weitere, dessen Name KOLVADEX.<System>.INI ist\n"
    "  SEKTION                     Jedes andere Argument: nur diese Sektionen pruefen\n"
    "                              (ohne SEKTION alle)\n"
    "\n"
    "Optionen:\n";

using Role = OptionSpec::Role;
constexpr std::array<OptionSpec, 3> kOptions = {{
    {Role::kHelp, 'h', "help", "", "Zeigt diese Hilfe"},
    {Role::kVersion, 0, "version", "", "Zeigt die Version"},
    {Role::kValue, 0, "show", "SEKTION",
     "Zeigt die Anweisung der Sektion, wie ein Lauf sie\n"
     "zusammensetzt, und ihre Platzhalter; prueft nur sie"},
}};

constexpr std::string_view kHelpOutput =
    "\n"
    "Ausgabe: eine Zeile je Befund, DATEI:ZEILE: [SEKTION] Befund: was ein Lauf tut\n"
    "Beispiel:\n";
// The examples follow the shell the user types into (platform/command_shell.h):
// cmd.exe takes "/?" as well and Windows paths.
constexpr std::string_view kPosixExamples =
    "  kolvadex-check KOLVADEX.*.INI\n"
    "  kolvadex-check --show GETTERM KOLVADEX.ORACLE.INI\n";
constexpr std::string_view kCmdExamples =
    "  kolvadex-check KOLVADEX.*.INI\n"
    "  kolvadex-check --show GETTERM D:\\QV\\JOBS\\KOLVADEX.ORACLE.INI\n";
constexpr std::string_view kHelpStatus =
    "Status: 0 nichts gefunden, 1 Befunde, 2 Aufruf falsch oder Datei nicht gelesen\n";

// Used by both Help and Parse, so the examples shown and whether "/?" asks for help always agree.
bool InCmd() { return platform::TheCommandShell() == platform::CommandShell::kCmd; }

std::string Help() {
  return std::string(kHelpHead)
      .append(FormatUsage(kUsage))
      .append(kHelpArguments)
      .append(FormatOptions(kOptions, InCmd()))
      .append(FormatHelpLine("--", "Beendet die Optionen"))
      .append(kHelpOutput)
      .append(InCmd() ? kCmdExamples : kPosixExamples)
      .append(kHelpStatus);
}

// On a command line that Parse accepts, files starts with a non-empty name, and show and sections
// are never both set.
struct CommandLine {
  std::vector<std::string> files;
  std::vector<std::string> sections;
  std::optional<std::string> show;
  bool help = false;
  bool version = false;
};

// Reads `args` into `line`; the first problem when the command line is wrong.
std::optional<std::string> Parse(std::span<const std::string_view> args, CommandLine& line) {
  // args[0] is the program path and is dropped; an empty span is passed on as it is, because
  // subspan(1) on it would be out of range.
  const ParsedOptions parsed = ParseOptions(args.empty() ? args : args.subspan(1),
                                            {.options = kOptions, .slash_help = InCmd()});
  line.help = parsed.help;
  line.version = parsed.version;
  std::optional<std::string> problem;
  // Only the first problem is kept, so the message names the earliest mistake in argument order,
  // while the loop still runs to the end.
  const auto fail = [&problem](std::string text) {
    if (!problem) problem = std::move(text);
  };
  for (const ReadArgument& arg : parsed.arguments) {
    switch (arg.type) {
      case ReadArgument::Type::kOption:  // --show, the one option with a value
        // A second --show is a problem; its value still replaces the first, but the run stops
        // because of the problem anyway.
        if (line.show) fail("--show nur einmal");
        line.show = std::string(arg.text);
        break;
      case ReadArgument::Type::kMissingValue:
        fail("--show braucht eine Sektion");
        break;
      case ReadArgument::Type::kUnknownOption:
        fail("unbekannte Option '" + EscapeControls(arg.text) + "'");
        break;
      // The first operand is always a file. A later one is a file only when
      // check::BackendOfFileName yields a backend for its name; otherwise it names a section, so
      // "KOLVADEX.ORACLE.INI GETTERM" gives one file and the section GETTERM.
      case ReadArgument::Type::kOperand:
        (line.files.empty() || check::BackendOfFileName(arg.text) ? line.files : line.sections)
            .emplace_back(arg.text);
        break;
    }
  }
  if (line.files.empty() || line.files.front().empty()) fail("die Datei fehlt");
  // --show already names the single section to check, so any SEKTION beside it is refused, and the
  // first one is quoted.
  if (line.show && !line.sections.empty()) {
    fail("neben --show wird keine Sektion genannt: '" + EscapeControls(line.sections.front()) +
         "'");
  }
  return problem;
}

// The file to read for `path`: a statement file's name (KOLVADEX.<system>.INI)
// is found in its folder as a run finds it (statement::FindStatementFile), any
// other name is read as it is. nullopt when a run would read none, after the
// finding that says so.
std::optional<std::string> FileToRead(const std::string& path, std::ostream& out) {
  const std::optional<std::string_view> system = check::SystemOfFileName(path);
  if (!system) return path;
  // Without a separator, find_last_of gives npos, and npos + 1 wraps to 0, so the name is the
  // whole path. For "D:\QV\KOLVADEX.ORACLE.INI" the folder passed on is "D:\QV\" and the system is
  // "ORACLE".
  const std::string_view name = std::string_view(path).substr(path.find_last_of("/\\") + 1);
  statement::StatementFileLookup lookup = statement::FindStatementFile(
      std::string_view(path).substr(0, path.size() - name.size()), *system);
  using Found = statement::StatementFileLookup::Outcome;
  switch (lookup.outcome) {
    case Found::kPathInName:  // no run reads it; its text is checked all the same
      return path;
    // When several candidates match, one finding gives their count and lists them separated by ",
    // ", and nothing is read.
    case Found::kAmbiguous: {
      check::Finding finding;
      finding.kind = check::Finding::Kind::kNameAmbiguous;
      finding.subject = lookup.file_name;
      finding.number = lookup.candidates.size();
      for (const std::string& candidate : lookup.candidates) {
        finding.detail += (finding.detail.empty() ? "" : ", ") + candidate;
      }
      out << check::DescribeFinding(path, finding) << "\n";
      return std::nullopt;
    }
    case Found::kPath:
      break;
  }
  return std::move(lookup.path);
}

// Checks one file, its findings on `out`, and a file not read on `err`; the
// status this file alone would end with.
CheckExitStatus CheckFile(const std::string& path, const CommandLine& line, std::ostream& out,
                          std::ostream& err) {
  const std::optional<std::string> to_read = FileToRead(path, out);
  // The ambiguous-name finding is already printed, so this file ends with the findings status
  // rather than trouble.
  if (!to_read) return kCheckExitFindings;
  const platform::TextFile file = platform::ReadTextFile(*to_read);
  if (file.state != platform::TextFile::State::kRead) {
    // The message quotes the name as given, not the one FileToRead found, with control characters
    // escaped.
    err << kProgram << ": Anweisungsdatei " << EscapeControls(path) << " "
        << FileProblem(file.state) << "\n";
    return kCheckExitTrouble;
  }
  // The backend comes from the name as given. With --show only that section is checked; otherwise
  // the named sections are checked, or every section when none is named.
  const check::FileCheck result =
      check::CheckStatementText(file.text, check::BackendOfFileName(path),
                                line.show ? std::vector<std::string>{*line.show} : line.sections);
  if (line.show) {
    for (const check::CheckedSection& section : result.sections) {
      // A section that was asked for but not found carries no header line, so this test skips it;
      // its missing-section finding follows below.
      if (section.line != 0) out << check::DescribeStatement(path, section);
    }
  }
  for (const check::Finding& finding : result.findings) {
    out << check::DescribeFinding(path, finding) << "\n";
  }
  if (!result.ok()) return kCheckExitFindings;
  // Every checked section is counted, e.g. "in Ordnung, 3 Sektionen geprueft", with the singular
  // "Sektion" for exactly 1.
  const std::size_t count = result.sections.size();
  out << EscapeControls(path) << ": in Ordnung, " << count
      << (count == 1 ? " Sektion" : " Sektionen") << " geprueft\n";
  return kCheckExitOk;
}

}  // namespace

CheckExitStatus RunCheckTool(std::span<const std::string_view> args, std::ostream& out,
                             std::ostream& err) {
  CommandLine line;
  const std::optional<std::string> problem = Parse(args, line);
  // Parse may have returned a problem, but help and version are answered first, so "kolvadex-check
  // --help" without a file still prints help and ends with status 0.
  if (line.help) {
    out << Help();
    return kCheckExitOk;
  }
  if (line.version) {
    out << kProgram << " " << kVersion << "\n";
    return kCheckExitOk;
  }
  if (problem) {
    err << kProgram << ": " << *problem << "\n"
        << "Hilfe: " << kProgram << " --help\n";
    return kCheckExitTrouble;
  }
  // The worst status of the files: trouble over findings over nothing.
  CheckExitStatus status = kCheckExitOk;
  // Every file is checked even after one fails, so a single call reports on all of them; statuses
  // 1, 2 and 0 end with 2.
  for (const std::string& path : line.files) {
    status = std::max(status, CheckFile(path, line, out, err));
  }
  return status;
}

}  // namespace kolvadex
