#include "cred_tool/cred_tool.h"

#include <algorithm>
#include <array>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/printable.h"
#include "common/version.h"
#include "cred_tool/check_report.h"
#include "cred_tool/commands.h"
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

// A command: its name, the first `arity` of kArguments, and at most one flag.
struct Command {
  CommandId id;
  std::string_view name;
  std::size_t arity;
  std::string_view flag;  // empty: none
  std::string_view flag_help;
  std::string_view help;
};
constexpr std::array<Command, 6> kCommands = {{
    {CommandId::kEncrypt, "encrypt", 0, "", "", "Liest einen Wert und gibt seinen Hex-Text aus"},
    {CommandId::kDecrypt, "decrypt", 0, "", "", "Liest einen Hex-Text und gibt den Wert aus"},
    {CommandId::kWrite, "write", 1, "--force", "Ersetzt eine vorhandene Datei",
     "Schreibt eine vollstaendige Zugangsdatei; liest je eine Zeile fuer NET8, LOGIN, PASS, "
     "DB_SYSTEM"},
    {CommandId::kSet, "set", 2, "", "",
     "Ersetzt den Wert eines Schluessels; alle anderen Bytes bleiben"},
    {CommandId::kShow, "show", 1, "--reveal", "Zeigt auch das Passwort",
     "Zeigt die Datensaetze und welcher Datensatz jeden Schluessel beantwortet"},
    {CommandId::kCheck, "check", 1, "", "", "Prueft die Datei; Status 0 nur ohne Probleme"},
}};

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

// One line of a list in the help: the name in a column of 28.
std::string HelpLine(std::string_view name, std::string_view help) {
  std::string line("  ");
  line.append(name).append(name.size() < 28 ? 28 - name.size() : 0, ' ').append(help);
  return line.append("\n");
}

std::string HelpOptionLine() {
  return HelpLine(InCmd() ? "-h,--help,/?" : "-h,--help", "Zeigt diese Hilfe");
}

std::string ToolHelp() {
  std::string text(kToolHelp);
  text.append("Aufruf: kolvadex-cred [OPTIONEN] [BEFEHL]\n\nOptionen:\n")
      .append(HelpOptionLine())
      .append(HelpLine("--version", "Zeigt die Version"))
      .append("\nBefehle:\n");
  for (const Command& command : kCommands) {
    std::string usage(command.name);
    for (std::size_t i = 0; i < command.arity; ++i) usage.append(" ").append(kArguments[i].name);
    if (!command.flag.empty()) usage.append(" [").append(command.flag).append("]");
    text.append(HelpLine(usage, command.help));
  }
  return text.append(Footer());
}

std::string CommandHelp(const Command& command) {
  std::string text(command.help);
  text.append("\nAufruf: kolvadex-cred ").append(command.name).append(" [OPTIONEN]");
  std::string arguments;
  for (std::size_t i = 0; i < command.arity; ++i) {
    text.append(" ").append(kArguments[i].name);
    arguments.append(HelpLine(kArguments[i].name, kArguments[i].help));
  }
  text.append("\n\n");
  if (!arguments.empty()) text.append("Argumente:\n").append(arguments).append("\n");
  text.append("Optionen:\n").append(HelpOptionLine());
  if (!command.flag.empty()) text.append(HelpLine(command.flag, command.flag_help));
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

// cmd.exe's "/?" is help there, as -h and --help are everywhere.
bool IsHelp(std::string_view arg) {
  return arg == "-h" || arg == "--help" || (arg == "/?" && InCmd());
}

// "-" alone is one too: it would otherwise name a file "-" where a caller may
// have meant the standard input; a file of that name follows "--".
bool IsOption(std::string_view arg) {
  return (!arg.empty() && arg.front() == '-' && arg != "--") || IsHelp(arg);
}

// Reads the arguments after the program path. The command is the first
// argument that is no option; the tool's options (-h, --help, --version)
// stand before it, the command's options (-h, --help, --version, its flag)
// anywhere after it until "--", after which everything is an argument. Asked for,
// --version comes before help, and help before a wrong command line; of a
// wrong command line the first problem is told: the command, an argument too
// many or an unknown option, a missing (or empty) argument, a key that is
// none.
CommandLine ReadCommandLine(std::span<const std::string_view> args) {
  CommandLine line;
  const auto named = std::find_if(args.begin(), args.end(), std::not_fn(IsOption));
  const auto known = std::find_if(kCommands.begin(), kCommands.end(), [&](const Command& c) {
    return named != args.end() && c.name == *named;
  });
  line.command = known == kCommands.end() ? nullptr : &*known;
  // Without a command the whole line up to "--" is read for the tool's options.
  const auto tool_end = line.command != nullptr ? named : std::find(args.begin(), args.end(), "--");
  bool help = false;
  bool version = false;
  std::optional<std::string_view> unexpected;
  for (auto arg = args.begin(); arg != tool_end; ++arg) {
    help = help || IsHelp(*arg);
    version = version || *arg == "--version";
    if (!IsHelp(*arg) && *arg != "--version" && !unexpected) unexpected = *arg;
  }
  if (version) {
    line.outcome = CommandLine::Outcome::kVersion;
    return line;
  }
  if (line.command == nullptr) {
    line.outcome = help ? CommandLine::Outcome::kHelp : CommandLine::Outcome::kWrong;
    line.problem = args.empty() ? "ein Befehl fehlt (encrypt, decrypt, write, set, show oder check)"
                                : "unbekannter Befehl '" + EscapeNonAscii(args.front()) + "'";
    return line;
  }
  bool options_ended = false;
  for (auto arg = named + 1; arg != args.end(); ++arg) {
    if (!options_ended && *arg == "--") {
      options_ended = true;
    } else if (!options_ended && IsHelp(*arg)) {
      help = true;
    } else if (!options_ended && *arg == "--version") {
      version = true;
    } else if (!options_ended && !line.command->flag.empty() && *arg == line.command->flag) {
      line.flag = true;
    } else if ((options_ended || !IsOption(*arg)) && line.arguments.size() < line.command->arity) {
      line.arguments.push_back(*arg);
    } else if (!unexpected) {
      unexpected = *arg;
    }
  }
  if (version || help) {
    line.outcome = version ? CommandLine::Outcome::kVersion : CommandLine::Outcome::kHelp;
    return line;
  }
  if (unexpected) {
    line.problem = "unerwartetes Argument '" + EscapeNonAscii(*unexpected) + "'";
    return line;
  }
  for (std::size_t i = 0; i < line.command->arity; ++i) {
    if (i >= line.arguments.size() || line.arguments[i].empty()) {
      line.problem = kArguments[i].missing;
      return line;
    }
  }
  if (line.command->id == CommandId::kSet && !credentials::KeyNamed(line.arguments[1])) {
    line.problem = "unbekannter Schluessel '" + EscapeNonAscii(line.arguments[1]) +
                   "'; erlaubt sind NET8, LOGIN, PASS, DB_SYSTEM";
    return line;
  }
  line.outcome = CommandLine::Outcome::kRun;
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
  try {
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
  } catch (const std::exception& error) {
    err << kProgram << ": unerwarteter Fehler: " << error.what() << "\n";
    return kCredExitFailed;
  }
}

}  // namespace kolvadex
