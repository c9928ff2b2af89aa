#include "cred_tool/cred_tool.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <exception>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/version.h"
#include "cred_tool/check_report.h"
#include "cred_tool/commands.h"
#include "cred_tool/failure.h"
#include "cred_tool/value_input.h"

namespace kolvadex {
namespace {

using cred_tool::kProgram;

class GermanFormatter : public CLI::Formatter {
 public:
  GermanFormatter() {
    label("Usage", "Aufruf");
    label("OPTIONS", "OPTIONEN");
    // The usage line has always shown the command in brackets.
    label("SUBCOMMAND", "[BEFEHL]");
    label("SUBCOMMANDS", "BEFEHLE");
    label("Positionals", "Argumente");
    label("REQUIRED", "");
  }

  // A command in the list of commands, with its arguments and options.
  [[nodiscard]] std::string make_subcommand(const CLI::App* sub) const override {
    std::string usage = sub->get_display_name(true);
    for (const CLI::Option* opt : sub->get_options()) {
      if (opt == sub->get_help_ptr()) continue;
      usage += opt->get_positional() ? " " + opt->get_name() : " [" + opt->get_name() + "]";
    }
    std::stringstream out;
    CLI::detail::format_help(out, usage, sub->get_description(), column_width_);
    return out.str();
  }
};

// The arguments of the commands, and the line when one is missing.
struct Argument {
  const char* name;
  const char* description;
  const char* missing;
};
constexpr Argument kFileArgument = {"DATEI", "Die Zugangsdatei", "die Datei fehlt"};
constexpr Argument kKeyArgument = {"SCHLUESSEL", "NET8, LOGIN, PASS oder DB_SYSTEM",
                                   "der Schluessel fehlt (NET8, LOGIN, PASS oder DB_SYSTEM)"};

class CommandLine {
 public:
  CommandLine() {
    app_.formatter(std::make_shared<GermanFormatter>());
    app_.option_defaults()->group("Optionen");
    app_.set_help_flag("-h,--help", "Zeigt diese Hilfe");
    app_.set_version_flag("--version", std::string(kProgram) + " " + kVersion, "Zeigt die Version");
    // Options begin with a dash on every platform: a file name such as
    // /tmp/QV.INI stays a file name in the Windows build too (the parser's
    // default there takes "/name" for an option). Set before the commands are
    // added, which copy it, as they copy the failure message.
    app_.allow_windows_style_options(false);
    app_.failure_message([this](const CLI::App*, const CLI::Error& error) {
      return std::string(kProgram) + ": " + Problem(error) + "\n" +
             "Hilfe: " + std::string(kProgram) + " --help\n";
    });
    app_.require_subcommand(1);
    app_.footer(
        "Beispiel:\n  printf '%s\\n' \"$DIENST\" \"$BENUTZER\" \"$PASSWORT\" ORACLE | "
        "kolvadex-cred write QV.INI\n"
        "Status: 0 erledigt, 1 fehlgeschlagen (check: Probleme gefunden), 2 Aufruf falsch");

    encrypt_ = Add("encrypt", "Liest einen Wert und gibt seinen Hex-Text aus");
    decrypt_ = Add("decrypt", "Liest einen Hex-Text und gibt den Wert aus");
    write_ = Add("write",
                 "Schreibt eine vollstaendige Zugangsdatei; liest je eine Zeile fuer NET8, LOGIN, "
                 "PASS, DB_SYSTEM");
    Add(write_, kFileArgument, file_);
    write_->add_flag("--force", force_, "Ersetzt eine vorhandene Datei");
    set_ = Add("set", "Ersetzt den Wert eines Schluessels; alle anderen Bytes bleiben");
    Add(set_, kFileArgument, file_);
    Add(set_, kKeyArgument, key_);
    show_ = Add("show", "Zeigt die Datensaetze und welcher Datensatz jeden Schluessel beantwortet");
    Add(show_, kFileArgument, file_);
    show_->add_flag("--reveal", reveal_, "Zeigt auch das Passwort");
    check_ = Add("check", "Prueft die Datei; Status 0 nur ohne Probleme");
    Add(check_, kFileArgument, file_);
    // After every other check of the parser: an empty argument is a missing one.
    app_.callback([this] {
      for (const CLI::Option* argument : Arguments()) {
        if (argument->results().front().empty()) throw CLI::RequiredError(argument->get_name());
      }
    });
  }

  // Parses `args` (args[0] is the program path) and runs the command chosen.
  int Run(std::span<const std::string_view> args, std::istream& in, const cred_tool::Streams& io,
          bool interactive) {
    // The parser takes the arguments last first.
    std::vector<std::string> reversed;
    for (std::size_t i = args.size(); i > 1; --i) reversed.emplace_back(args[i - 1]);
    try {
      app_.parse(reversed);
    } catch (const CLI::ParseError& error) {
      // Help, version, and the line for a wrong command line.
      return app_.exit(error, io.out, io.err) == 0 ? kCredExitOk : kCredExitUsage;
    }

    const CLI::App* command = app_.get_subcommands().front();
    cred_tool::ValueReader reader(in, io.err, interactive);
    try {
      if (command == encrypt_) return cred_tool::Encrypt(reader, io);
      if (command == decrypt_) return cred_tool::Decrypt(reader, io);
      if (command == write_) return cred_tool::Write(reader, file_, force_, io);
      if (command == set_) return cred_tool::Set(reader, file_, key_, io);
      if (command == show_) return cred_tool::Show(file_, reveal_, io);
      return cred_tool::Check(file_, io);
    } catch (const cred_tool::Failure& failure) {
      io.err << kProgram << ": " << failure.message << "\n";
      return kCredExitFailed;
    }
  }

 private:
  CLI::App* Add(const std::string& name, const std::string& description) {
    CLI::App* sub = app_.add_subcommand(name, description);
    sub->group("Befehle");
    sub->get_help_ptr()->group("Optionen");
    return sub;
  }

  static void Add(CLI::App* sub, const Argument& argument, std::string& value) {
    sub->add_option(argument.name, value, argument.description)->type_name("")->required();
  }

  // The arguments of the command chosen, in their order.
  [[nodiscard]] std::vector<const CLI::Option*> Arguments() const {
    std::vector<const CLI::Option*> arguments;
    for (const CLI::App* command : app_.get_subcommands()) {
      for (const CLI::Option* option : command->get_options()) {
        if (option->get_positional()) arguments.push_back(option);
      }
    }
    return arguments;
  }

  // What is wrong with the command line, in the order the tool has always
  // checked it: the command, arguments too many, arguments missing.
  [[nodiscard]] std::string Problem(const CLI::Error& error) const {
    if (dynamic_cast<const CLI::RequiredError*>(&error) == nullptr &&
        dynamic_cast<const CLI::ExtrasError*>(&error) == nullptr) {
      return std::string("Aufruf fehlerhaft: ") + error.what();
    }
    if (app_.get_subcommands().empty()) {
      const std::vector<std::string> extra = app_.remaining();
      if (!extra.empty()) return "unbekannter Befehl '" + cred_tool::Printable(extra.front()) + "'";
      return "ein Befehl fehlt (encrypt, decrypt, write, set, show oder check)";
    }
    // "--" only ends the options (so that a file name may begin with "-").
    std::vector<std::string> extra = app_.remaining(true);
    extra.erase(std::remove(extra.begin(), extra.end(), "--"), extra.end());
    if (!extra.empty()) return "unerwartetes Argument '" + cred_tool::Printable(extra.front()) + "'";
    for (const CLI::Option* argument : Arguments()) {
      if (argument->count() != 0 && !argument->results().front().empty()) continue;
      for (const Argument& known : {kFileArgument, kKeyArgument}) {
        if (argument->get_name() == known.name) return known.missing;
      }
    }
    return std::string("Aufruf fehlerhaft: ") + error.what();
  }

  CLI::App app_{
      "Legt Zugangsdateien fuer kolvadex an, prueft sie und tauscht Werte aus.\n"
      "Werte kommen nie von der Befehlszeile, sondern von der Standardeingabe\n"
      "(ohne Echo, wenn sie ein Terminal ist).",
      std::string(kProgram)};
  CLI::App* encrypt_ = nullptr;
  CLI::App* decrypt_ = nullptr;
  CLI::App* write_ = nullptr;
  CLI::App* set_ = nullptr;
  CLI::App* show_ = nullptr;
  CLI::App* check_ = nullptr;
  std::string file_;
  std::string key_;
  bool force_ = false;
  bool reveal_ = false;
};

}  // namespace

int RunCredTool(std::span<const std::string_view> args, std::istream& in, std::ostream& out,
                std::ostream& err, bool interactive) {
  try {
    CommandLine command_line;
    return command_line.Run(args, in, cred_tool::Streams{out, err}, interactive);
  } catch (const std::exception& error) {
    err << kProgram << ": unerwarteter Fehler: " << error.what() << "\n";
    return kCredExitFailed;
  }
}

}  // namespace kolvadex
