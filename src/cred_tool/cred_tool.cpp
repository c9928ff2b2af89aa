#include "cred_tool/cred_tool.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "common/command_line_reader.h"
#include "common/printable.h"
#include "common/version.h"
#include "cred_tool/commands.h"
#include "cred_tool/credential_check_report.h"
#include "cred_tool/failure.h"
#include "cred_tool/value_input.h"
#include "credentials/credential_file.h"
#include "platform/command_shell.h"

namespace kolvadex {
namespace {

using cred_tool::kProgram;

// The arguments a command takes, in this order, and the line for a missing one.
struct Argument {
  std::string_view name;
  std::string_view help;
  std::string_view missing;
};
constexpr std::array<Argument, 2> kArguments = {{
    {"DATEI", "Die Zugangsdatei", "die Datei fehlt"},
    {"SCHLUESSEL", "NET8, LOGIN, PASS oder DB_SYSTEM",
     "der Schluessel fehlt (NET8, LOGIN, PASS oder DB_SYSTEM)"},
}};

enum class CommandId { kEncrypt, kDecrypt, kWrite, kSet, kShow, kCheck };

using Role = OptionSpec::Role;

// A command: its name, the first `arity` of kArguments, and at most one flag
// (none: a flag without a name).
struct Command {
  CommandId id;
  std::string_view name;
  std::size_t arity;
  OptionSpec flag;
  std::string_view help;
};
constexpr std::array<Command, 6> kCommands = {{
    {CommandId::kEncrypt, "encrypt", 0, {}, "Liest einen Wert und gibt seinen Hex-Text aus"},
    {CommandId::kDecrypt, "decrypt", 0, {}, "Liest einen Hex-Text und gibt den Wert aus"},
    {CommandId::kWrite,
     "write",
     1,
     {Role::kFlag, 0, "force", "", "Ersetzt eine vorhandene Datei"},
     "Schreibt eine vollstaendige Zugangsdatei; liest je eine Zeile fuer NET8, LOGIN, PASS, "
     "DB_SYSTEM"},
    {CommandId::kSet,
     "set",
     2,
     {},
     "Ersetzt den Wert eines Schluessels; alle anderen Bytes bleiben"},
    {CommandId::kShow,
     "show",
     1,
     {Role::kFlag, 0, "reveal", "", "Zeigt auch das Passwort"},
     "Zeigt die Datensaetze und welcher Datensatz jeden Schluessel beantwortet"},
    {CommandId::kCheck, "check", 1, {}, "Prueft die Datei; Status 0 nur ohne Probleme"},
}};

// The tool's options, before the command.
constexpr OptionSpec kHelpOption = {Role::kHelp, 'h', "help", "", "Zeigt diese Hilfe"};
constexpr std::array<OptionSpec, 2> kToolOptions = {{
    kHelpOption,
    {Role::kVersion, 0, "version", "", "Zeigt die Version"},
}};
constexpr std::array<std::string_view, 1> kToolUsage = {"kolvadex-cred [OPTIONEN] [BEFEHL]"};

// A command's options, after it: help, version (not listed in its help) and its flag.
std::array<OptionSpec, 3> CommandOptions(const Command& command) {
  return {kHelpOption, OptionSpec{Role::kVersion, 0, "version", "", ""}, command.flag};
}

constexpr std::string_view kToolHelp =
    "Legt Zugangsdateien fuer kolvadex an, prueft sie und tauscht Werte aus.\n"
    "Werte kommen nie von der Befehlszeile, sondern von der Standardeingabe\n"
    "(ohne Echo, wenn sie ein Terminal ist).\n";
// The example is a line for the shell the user types into (platform/command_shell.h).
constexpr std::string_view kPosixExample =
    "  printf '%s\\n' \"$DIENST\" \"$BENUTZER\" \"$PASSWORT\" ORACLE | "
    "kolvadex-cred write QV.INI\n";
constexpr std::string_view kCmdExample =
    "  (echo.%DIENST%& echo.%BENUTZER%& echo.%PASSWORT%& echo.ORACLE) | "
    "kolvadex-cred write D:\\QV\\QV.INI\n";
constexpr std::string_view kStatus =
    "Status: 0 erledigt, 1 fehlgeschlagen (check: Probleme gefunden), 2 Aufruf falsch\n";

bool InCmd() { return platform::TheCommandShell() == platform::CommandShell::kCmd; }

std::string Footer() {
  return std::string("\nBeispiel:\n").append(InCmd() ? kCmdExample : kPosixExample).append(kStatus);
}

std::string ToolHelp() {
  std::string text(kToolHelp);
  text.append(FormatUsage(kToolUsage))
      .append("\nOptionen:\n")
      .append(FormatOptions(kToolOptions, InCmd()))
      .append("\nBefehle:\n");
  for (const Command& command : kCommands) {
    std::string usage(command.name);
    for (std::size_t i = 0; i < command.arity; ++i) usage.append(" ").append(kArguments[i].name);
    if (!command.flag.long_name.empty()) usage.append(" [--").append(command.flag.long_name) += ']';
    text.append(FormatHelpLine(usage, command.help));
  }
  return text.append(Footer());
}

std::string CommandHelp(const Command& command) {
  std::string usage = std::string("kolvadex-cred ").append(command.name).append(" [OPTIONEN]");
  std::string arguments;
  for (std::size_t i = 0; i < command.arity; ++i) {
    usage.append(" ").append(kArguments[i].name);
    arguments.append(FormatHelpLine(kArguments[i].name, kArguments[i].help));
  }
  std::string text(command.help);
  text.append("\n").append(FormatUsage(std::array<std::string_view, 1>{usage})).append("\n");
  if (!arguments.empty()) text.append("Argumente:\n").append(arguments).append("\n");
  text.append("Optionen:\n").append(FormatOptions(CommandOptions(command), InCmd()));
  return text.append(Footer());
}

// What the command line asks for.
struct CommandLine {
  enum class Outcome { kRun, kHelp, kVersion, kWrong };
  Outcome outcome = Outcome::kWrong;
  const Command* command = nullptr;  // kRun, and kHelp for a command's help
  std::string problem;               // kWrong: the line saying what is wrong
  std::vector<std::string_view> arguments;
  bool flag = false;
};

// The rules of both parts of the command line: cmd.exe's "/?" is help there,
// as -h and --help are everywhere; "-" alone is an option too: it would
// otherwise name a file "-" where a caller may have meant the standard input
// (a file of that name follows "--"). Before the command "--" is no end of
// the options but the first argument that is none, taken for the command.
CommandLineRules Rules(std::span<const OptionSpec> options, bool before_command) {
  return {.options = options,
          .slash_help = InCmd(),
          .dash_is_option = true,
          .dashes_end_options = !before_command,
          .stop_at_operand = before_command};
}

// Reads the arguments after the command into `line`: its options, its
// arguments, and the first argument too many or unknown option.
void ReadCommandPart(std::span<const std::string_view> args, CommandLine& line, bool& help,
                     bool& version, std::optional<std::string_view>& unexpected) {
  const std::array<OptionSpec, 3> options = CommandOptions(*line.command);
  const ParsedOptions parsed = ParseOptions(args, Rules(options, false));
  help = help || parsed.help;
  version = version || parsed.version;
  for (const ReadArgument& arg : parsed.arguments) {
    if (arg.type == ReadArgument::Type::kOption) {
      line.flag = true;
    } else if (arg.type == ReadArgument::Type::kOperand &&
               line.arguments.size() < line.command->arity) {
      line.arguments.push_back(arg.text);
    } else if (!unexpected) {
      unexpected = arg.text;
    }
  }
}

// The first problem of a command line for a known command, once help and
// version were not asked for: an argument too many or an unknown option, a
// missing (or empty) argument, a key that is none.
std::string CommandProblem(const CommandLine& line, std::optional<std::string_view> unexpected) {
  if (unexpected) return "unerwartetes Argument '" + EscapeNonAscii(*unexpected) + "'";
  for (std::size_t i = 0; i < line.command->arity; ++i) {
    if (i >= line.arguments.size() || line.arguments[i].empty()) {
      return std::string(kArguments[i].missing);
    }
  }
  if (line.command->id == CommandId::kSet && !credentials::KeyNamed(line.arguments[1])) {
    return "unbekannter Schluessel '" + EscapeNonAscii(line.arguments[1]) +
           "'; erlaubt sind NET8, LOGIN, PASS, DB_SYSTEM";
  }
  return {};
}

// Reads the arguments after the program path. The command is the first
// argument that is no option; the tool's options (-h, --help, --version)
// stand before it, the command's options (-h, --help, --version, its flag)
// anywhere after it until "--", after which everything is an argument. Asked
// for, --version comes before help, and help before a wrong command line.
CommandLine ReadCommandLine(std::span<const std::string_view> args) {
  CommandLine line;
  const ParsedOptions tool = ParseOptions(args, Rules(kToolOptions, true));
  bool help = tool.help;
  bool version = tool.version;
  std::optional<std::string_view> unexpected;
  std::optional<std::string_view> named;
  for (const ReadArgument& arg : tool.arguments) {
    if (arg.type == ReadArgument::Type::kOperand) named = arg.text;
    if (arg.type == ReadArgument::Type::kUnknownOption && !unexpected) unexpected = arg.text;
  }
  const auto known = std::find_if(kCommands.begin(), kCommands.end(),
                                  [&](const Command& c) { return named && c.name == *named; });
  line.command = known == kCommands.end() ? nullptr : &*known;
  if (line.command == nullptr && named && *named != "--") {
    // Without a command the whole line up to "--" is read for the tool's options.
    const ParsedOptions rest = ParseOptions(args.subspan(tool.end), Rules(kToolOptions, false));
    help = help || rest.help;
    version = version || rest.version;
  }
  if (version) {
    line.outcome = CommandLine::Outcome::kVersion;
  } else if (line.command == nullptr) {
    line.outcome = help ? CommandLine::Outcome::kHelp : CommandLine::Outcome::kWrong;
    line.problem = args.empty() ? "ein Befehl fehlt (encrypt, decrypt, write, set, show oder check)"
                                : "unbekannter Befehl '" + EscapeNonAscii(args.front()) + "'";
  } else {
    ReadCommandPart(args.subspan(tool.end), line, help, version, unexpected);
    line.problem = version || help ? std::string() : CommandProblem(line, unexpected);
    line.outcome = version                ? CommandLine::Outcome::kVersion
                   : help                 ? CommandLine::Outcome::kHelp
                   : line.problem.empty() ? CommandLine::Outcome::kRun
                                          : CommandLine::Outcome::kWrong;
  }
  return line;
}

CredExitStatus RunCommand(const CommandLine& line, std::istream& in, const cred_tool::Streams& io,
                          bool interactive) {
  cred_tool::ValueReader reader(in, io.err, interactive);
  const std::string file(line.arguments.empty() ? std::string_view() : line.arguments[0]);
  switch (line.command->id) {
    case CommandId::kEncrypt:
      return cred_tool::Encrypt(reader, io);
    case CommandId::kDecrypt:
      return cred_tool::Decrypt(reader, io);
    case CommandId::kWrite:
      return cred_tool::Write(reader, file, line.flag, io);
    case CommandId::kSet:
      return cred_tool::Set(reader, file, *credentials::KeyNamed(line.arguments[1]), io);
    case CommandId::kShow:
      return cred_tool::Show(file, line.flag, io);
    case CommandId::kCheck:
      break;
  }
  return cred_tool::Check(file, io);
}

}  // namespace

CredExitStatus RunCredTool(std::span<const std::string_view> args, std::istream& in,
                           std::ostream& out, std::ostream& err, bool interactive) {
  const CommandLine line = ReadCommandLine(args.empty() ? args : args.subspan(1));
  switch (line.outcome) {
    case CommandLine::Outcome::kVersion:
      out << kProgram << " " << kVersion << "\n";
      return kCredExitOk;
    case CommandLine::Outcome::kHelp:
      out << (line.command != nullptr ? CommandHelp(*line.command) : ToolHelp());
      return kCredExitOk;
    case CommandLine::Outcome::kWrong:
      err << kProgram << ": " << line.problem << "\nHilfe: " << kProgram << " --help\n";
      return kCredExitUsage;
    case CommandLine::Outcome::kRun:
      break;
  }
  try {
    return RunCommand(line, in, cred_tool::Streams{out, err}, interactive);
  } catch (const cred_tool::Failure& failure) {
    err << kProgram << ": " << failure.message << "\n";
    return kCredExitFailed;
  }
}

}  // namespace kolvadex
