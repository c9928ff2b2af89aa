#include "cred/cred_tool.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <exception>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/version.h"
#include "cred/check_report.h"
#include "cred/commands.h"
#include "cred/failure.h"
#include "cred/value_input.h"

namespace kolvadex {
namespace {

using cred::kProgram;

class GermanFormatter : public CLI::Formatter {
 public:
  GermanFormatter() {
    label("Usage", "Aufruf");
    label("OPTIONS", "OPTIONEN");
    label("SUBCOMMAND", "BEFEHL");
    label("SUBCOMMANDS", "BEFEHLE");
    label("Positionals", "Argumente");
    label("REQUIRED", "");
  }

  // Every argument of a command is needed; the check is the tool's own, so
  // that its message is German.
  [[nodiscard]] std::string make_option_usage(const CLI::Option* opt) const override {
    return make_option_name(opt, true);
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

struct CommandLine {
  CLI::App app{
      "Legt Zugangsdateien fuer kolvadex an, prueft sie und tauscht Werte aus.\n"
      "Werte kommen nie von der Befehlszeile, sondern von der Standardeingabe\n"
      "(ohne Echo, wenn sie ein Terminal ist).",
      std::string(kProgram)};
  CLI::App* encrypt = nullptr;
  CLI::App* decrypt = nullptr;
  CLI::App* write = nullptr;
  CLI::App* set = nullptr;
  CLI::App* show = nullptr;
  CLI::App* check = nullptr;
  std::string file;
  std::string key;
  bool force = false;
  bool reveal = false;

  CommandLine() {
    app.formatter(std::make_shared<GermanFormatter>());
    app.option_defaults()->group("Optionen");
    app.set_help_flag("-h,--help", "Zeigt diese Hilfe");
    app.set_version_flag("--version", std::string(kProgram) + " " + kVersion, "Zeigt die Version");
    // Options begin with a dash on every platform: a file name such as
    // /tmp/QV.INI stays a file name in the Windows build too (the parser's
    // default there takes "/name" for an option). Set before the commands are
    // added, which copy it.
    app.allow_windows_style_options(false);
    // Unknown arguments are reported here, in German, not by the parser.
    app.allow_extras();
    app.footer(
        "Beispiel:\n  printf '%s\\n' \"$DIENST\" \"$BENUTZER\" \"$PASSWORT\" ORACLE | "
        "kolvadex-cred write QV.INI\n"
        "Status: 0 erledigt, 1 fehlgeschlagen (check: Probleme gefunden), 2 Aufruf falsch");

    encrypt = Add("encrypt", "Liest einen Wert und gibt seinen Hex-Text aus");
    decrypt = Add("decrypt", "Liest einen Hex-Text und gibt den Wert aus");
    write = Add("write",
                "Schreibt eine vollstaendige Zugangsdatei; liest je eine Zeile fuer NET8, LOGIN, "
                "PASS, DB_SYSTEM");
    AddFile(write);
    write->add_flag("--force", force, "Ersetzt eine vorhandene Datei");
    set = Add("set", "Ersetzt den Wert eines Schluessels; alle anderen Bytes bleiben");
    AddFile(set);
    set->add_option("SCHLUESSEL", key, "NET8, LOGIN, PASS oder DB_SYSTEM")->type_name("");
    show = Add("show", "Zeigt die Datensaetze und welcher Datensatz jeden Schluessel beantwortet");
    AddFile(show);
    show->add_flag("--reveal", reveal, "Zeigt auch das Passwort");
    check = Add("check", "Prueft die Datei; Status 0 nur ohne Probleme");
    AddFile(check);
  }

  CLI::App* Add(const std::string& name, const std::string& description) {
    CLI::App* sub = app.add_subcommand(name, description);
    sub->group("Befehle");
    sub->get_help_ptr()->group("Optionen");
    return sub;
  }

  void AddFile(CLI::App* sub) { sub->add_option("DATEI", file, "Die Zugangsdatei")->type_name(""); }
};

int UsageError(const std::string& message, std::ostream& err) {
  err << kProgram << ": " << message << "\n"
      << "Hilfe: " << kProgram << " --help\n";
  return kCredExitUsage;
}

int Run(std::span<const std::string_view> args, std::istream& in, const cred::Streams& io,
        bool interactive) {
  CommandLine cl;
  // The parser takes the arguments last first.
  std::vector<std::string> reversed;
  for (std::size_t i = args.size(); i > 1; --i) reversed.emplace_back(args[i - 1]);
  try {
    cl.app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    io.out << cl.app.help();
    return kCredExitOk;
  } catch (const CLI::CallForAllHelp&) {
    io.out << cl.app.help("", CLI::AppFormatMode::All);
    return kCredExitOk;
  } catch (const CLI::CallForVersion& version) {
    io.out << version.what() << "\n";
    return kCredExitOk;
  } catch (const CLI::ParseError& error) {
    return UsageError(std::string("Aufruf fehlerhaft: ") + error.what(), io.err);
  }

  const std::vector<CLI::App*> chosen = cl.app.get_subcommands();
  if (chosen.empty()) {
    const std::vector<std::string> extra = cl.app.remaining();
    if (!extra.empty())
      return UsageError("unbekannter Befehl '" + cred::Printable(extra.front()) + "'", io.err);
    return UsageError("ein Befehl fehlt (encrypt, decrypt, write, set, show oder check)", io.err);
  }
  CLI::App* command = chosen.front();
  // "--" only ends the options (so that a file name may begin with "-").
  std::vector<std::string> extra = cl.app.remaining(true);
  extra.erase(std::remove(extra.begin(), extra.end(), "--"), extra.end());
  if (!extra.empty()) {
    return UsageError("unerwartetes Argument '" + cred::Printable(extra.front()) + "'", io.err);
  }
  const bool takes_file = command != cl.encrypt && command != cl.decrypt;
  if (takes_file && cl.file.empty()) return UsageError("die Datei fehlt", io.err);
  if (command == cl.set && cl.key.empty()) {
    return UsageError("der Schluessel fehlt (NET8, LOGIN, PASS oder DB_SYSTEM)", io.err);
  }

  cred::ValueReader reader(in, io.err, interactive);
  try {
    if (command == cl.encrypt) return cred::Encrypt(reader, io);
    if (command == cl.decrypt) return cred::Decrypt(reader, io);
    if (command == cl.write) return cred::Write(reader, cl.file, cl.force, io);
    if (command == cl.set) return cred::Set(reader, cl.file, cl.key, io);
    if (command == cl.show) return cred::Show(cl.file, cl.reveal, io);
    return cred::Check(cl.file, io);
  } catch (const cred::Failure& failure) {
    io.err << kProgram << ": " << failure.message << "\n";
    return kCredExitFailed;
  }
}

}  // namespace

int RunCredTool(std::span<const std::string_view> args, std::istream& in, std::ostream& out,
                std::ostream& err, bool interactive) {
  try {
    return Run(args, in, cred::Streams{out, err}, interactive);
  } catch (const std::exception& error) {
    err << kProgram << ": unerwarteter Fehler: " << error.what() << "\n";
    return kCredExitFailed;
  }
}

}  // namespace kolvadex
