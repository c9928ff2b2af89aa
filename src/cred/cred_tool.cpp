#include "cred/cred_tool.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/ascii.h"
#include "common/secret.h"
#include "common/text_file.h"
#include "common/version.h"
#include "credentials/cipher.h"
#include "credentials/credential_file.h"
#include "credentials/credential_writer.h"
#include "db/service_display.h"
#include "platform/atomic_file.h"
#include "platform/file_lock.h"
#include "platform/terminal.h"

namespace kolvadex {
namespace {

using credentials::CredentialCheck;
using credentials::CredentialProblem;
using credentials::CredentialRecord;
using credentials::kCredentialKeys;
using credentials::kPasswordKey;

constexpr std::string_view kProgram = "kolvadex-cred";
constexpr std::string_view kMask = "********";
// No value comes near this; the limit keeps a runaway input from filling memory.
constexpr std::size_t kMaxInputLine = std::size_t{1} << 20;
// How long a change waits for another one to the same file to end.
constexpr std::chrono::seconds kLockTimeout{10};

// A failed command: the text of its one line on standard error.
struct Failure {
  std::string message;
};

// ---- Reading values -------------------------------------------------------

enum class LineRead { kLine, kLastLine, kEnd };

// One line of `in` without its line end (LF, or CR LF). kLastLine: the input
// ended without a line feed after some text; kEnd: nothing was left.
LineRead ReadLine(std::istream& in, std::string& line) {
  using Traits = std::istream::traits_type;
  SecureWipe(line);
  line.reserve(256);
  bool any = false;
  for (Traits::int_type c = in.get(); !Traits::eq_int_type(c, Traits::eof()); c = in.get()) {
    any = true;
    if (Traits::to_char_type(c) == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return LineRead::kLine;
    }
    if (line.size() >= kMaxInputLine) {
      SecureWipe(line);
      throw Failure{"eine Eingabezeile ist laenger als " + std::to_string(kMaxInputLine) +
                    " Bytes"};
    }
    if (line.size() == line.capacity()) {
      // Grow by hand, so that no copy of a secret is left in freed memory.
      std::string bigger;
      bigger.reserve(2 * line.capacity());
      bigger.assign(line);
      SecureWipe(line);
      line = std::move(bigger);
    }
    line.push_back(Traits::to_char_type(c));
  }
  return any ? LineRead::kLastLine : LineRead::kEnd;
}

// Hands a line over to a Secret and wipes what the move may leave behind.
Secret Take(std::string& line) {
  Secret value(std::move(line));
  SecureWipe(line);
  return value;
}

bool AtEnd(std::istream& in) {
  return std::istream::traits_type::eq_int_type(in.peek(), std::istream::traits_type::eof());
}

void RequireStorable(std::string_view what, std::string_view plain) {
  switch (credentials::CheckPlainValue(plain)) {
    case credentials::PlainValueProblem::kNone:
      return;
    case credentials::PlainValueProblem::kZeroByte:
      throw Failure{std::string(what) +
                    " enthaelt ein Null-Byte und kann nicht gespeichert werden"};
    case credentials::PlainValueProblem::kLineEnd:
      throw Failure{std::string(what) +
                    " enthaelt ein Zeilenende (CR oder LF) und kann nicht gespeichert werden"};
  }
}

class ValueReader {
 public:
  ValueReader(std::istream& in, std::ostream& prompts, bool interactive)
      : in_(in), prompts_(prompts), interactive_(interactive) {}

  // The whole input as one value: one line, with or without its line feed.
  // On a terminal: one line after `prompt`, typed without echo when `hidden`,
  // and a second time for comparison when `confirm`.
  Secret ReadSingle(std::string_view prompt, bool hidden, bool confirm) {
    if (interactive_) return Prompt(prompt, hidden, confirm);
    std::string line;
    if (ReadLine(in_, line) == LineRead::kEnd) {
      throw Failure{"keine Eingabe: der Wert wird auf der Standardeingabe erwartet"};
    }
    Secret value = Take(line);
    if (!AtEnd(in_)) {
      throw Failure{"die Eingabe hat mehr als eine Zeile; ein Wert kann kein Zeilenende enthalten"};
    }
    return value;
  }

  // The next line for `key`; kolvadex-cred write reads its values this way.
  Secret ReadField(std::string_view key, std::string_view prompt, bool hidden, bool confirm) {
    if (interactive_) return Prompt(prompt, hidden, confirm);
    std::string line;
    if (ReadLine(in_, line) == LineRead::kEnd) {
      throw Failure{"die Eingabe endet vor dem Wert fuer " + std::string(key) +
                    " (erwartet: je eine Zeile fuer NET8, LOGIN, PASS, DB_SYSTEM)"};
    }
    return Take(line);
  }

  // Fails when the input holds more than was read.
  void RequireEnd() {
    if (!interactive_ && !AtEnd(in_)) {
      throw Failure{
          "die Eingabe hat mehr als vier Zeilen (erwartet: je eine Zeile fuer NET8, "
          "LOGIN, PASS, DB_SYSTEM)"};
    }
  }

 private:
  Secret Prompt(std::string_view prompt, bool hidden, bool confirm) {
    Secret value = PromptOnce(prompt, hidden);
    if (confirm) {
      const Secret again = PromptOnce("Noch einmal zur Kontrolle: ", hidden);
      if (again.view() != value.view()) throw Failure{"die beiden Eingaben sind verschieden"};
    }
    return value;
  }

  Secret PromptOnce(std::string_view prompt, bool hidden) {
    std::string line;
    LineRead read = LineRead::kEnd;
    {
      // Echo goes off before the prompt shows: nothing typed after it is seen.
      std::optional<platform::EchoOff> echo_off;
      if (hidden) echo_off.emplace();
      prompts_ << prompt << std::flush;
      read = ReadLine(in_, line);
    }
    if (read != LineRead::kLine) {
      // End of input typed at the prompt: the line was never ended.
      SecureWipe(line);
      prompts_ << "\n";
      throw Failure{"Eingabe abgebrochen"};
    }
    return Take(line);
  }

  std::istream& in_;
  std::ostream& prompts_;
  bool interactive_;
};

// ---- Files ----------------------------------------------------------------

Secret LoadCredentialFile(const std::string& path) {
  TextFile file = ReadTextFile(path);
  if (file.state != TextFile::State::kRead) {
    throw Failure{"die Datei " + path + " " + std::string(TextFileProblem(file.state))};
  }
  return Secret(std::move(file.text));
}

bool Exists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::symlink_status(path, ignored).type() !=
         std::filesystem::file_type::not_found;
}

std::string ExistsMessage(const std::string& path) {
  return "die Datei " + path + " gibt es schon; --force ersetzt sie";
}

Failure NotWritten(const std::string& path, const std::string& reason) {
  return Failure{"die Datei " + path + " kann nicht geschrieben werden: " + reason +
                 " (sie ist unveraendert)"};
}

// What `path` is (links followed) when it is there but no regular file.
std::string WhatItIs(const std::string& path) {
  using std::filesystem::file_type;
  std::error_code ignored;
  switch (std::filesystem::status(path, ignored).type()) {
    case file_type::directory:
      return "ein Verzeichnis";
    case file_type::character:
    case file_type::block:
      return "eine Geraetedatei";
    case file_type::fifo:
      return "eine benannte Pipe (FIFO)";
    case file_type::socket:
      return "ein Socket";
    default:
      return "eine besondere Datei";
  }
}

// The line for a replacement refused because of the file that is there.
Failure Refused(const std::string& path, platform::AtomicWriteResult::Outcome outcome,
                int error_number) {
  using Outcome = platform::AtomicWriteResult::Outcome;
  switch (outcome) {
    case Outcome::kExists:
      return Failure{ExistsMessage(path)};
    case Outcome::kNotRegular:
      return NotWritten(path, "sie ist keine gewoehnliche Datei, sondern " + WhatItIs(path));
    case Outcome::kNotWritable:
      return NotWritten(path, "sie ist fuer diesen Benutzer schreibgeschuetzt");
    case Outcome::kOwnerNotKept:
      return NotWritten(
          path,
          "ihr Eigentuemer und ihre Gruppe koennen nicht beibehalten werden (das kann nur "
          "root oder ihr Eigentuemer, wenn er Mitglied ihrer Gruppe ist)");
    case Outcome::kModeNotKept:
      return NotWritten(path, "ihre Zugriffsrechte koennen nicht beibehalten werden");
    case Outcome::kWritten:
    case Outcome::kFailed:
      break;
  }
  return NotWritten(path, platform::ErrorText(error_number));
}

// Refuses, before any work, a file that could not be replaced as asked.
void RequireReplaceable(const std::string& path, platform::ExistingFile existing) {
  const auto outcome = platform::CheckReplaceable(path, existing);
  if (outcome != platform::AtomicWriteResult::Outcome::kWritten) throw Refused(path, outcome, 0);
}

void Store(const std::string& path, std::string_view content, platform::ExistingFile existing) {
  const auto result = platform::WriteFileAtomically(path, content, existing);
  if (result.outcome != platform::AtomicWriteResult::Outcome::kWritten) {
    throw Refused(path, result.outcome, result.error_number);
  }
}

// Serialises changes to `path` among kolvadex-cred runs: the lock file lies
// next to the file itself (the one a symbolic link names), so that every
// name of it takes the same lock.
platform::FileLock LockForChange(const std::string& path) {
  std::string lock_path = path + ".lock";
  std::error_code error;
  if (std::filesystem::is_symlink(path, error)) {
    const std::filesystem::path target = std::filesystem::canonical(path, error);
    if (!error) lock_path = target.string() + ".lock";
  }
  platform::FileLockResult locked = platform::FileLock::Acquire(lock_path, kLockTimeout);
  switch (locked.outcome) {
    case platform::FileLockResult::Outcome::kLocked:
      return std::move(*locked.lock);
    case platform::FileLockResult::Outcome::kTimedOut:
      throw Failure{"die Datei " + path +
                    " wird gerade von einem anderen Aufruf geaendert (Sperre " + lock_path +
                    "); nach " + std::to_string(kLockTimeout.count()) +
                    " Sekunden aufgegeben (sie ist unveraendert)"};
    case platform::FileLockResult::Outcome::kFailed:
      break;
  }
  throw NotWritten(path, platform::ErrorText(locked.error_number));
}

// ---- Describing records and problems --------------------------------------

// A text as it can be shown: bytes outside printable ASCII as \xNN.
std::string Printable(std::string_view text) {
  static constexpr std::string_view kDigits = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      shown.push_back(c);
    } else {
      shown += "\\x";
      shown.push_back(kDigits[byte >> 4U]);
      shown.push_back(kDigits[byte & 0x0FU]);
    }
  }
  return shown;
}

// A field of a record as it can be shown: a field runs to its line's end at
// most, never over it (a header "K;;" has the section ";").
std::string Field(std::string_view text) {
  if (text.ends_with('\n')) text.remove_suffix(1);
  return Printable(text);
}

std::string Lines(const CredentialRecord& record) {
  return std::to_string(record.header_line) + "-" + std::to_string(record.entry_line);
}

std::string CatchAllReason(const credentials::CatchAll& why) {
  if (why.empty_section && why.number_zero) return "leerer Abschnitt und Nummer 0";
  return why.empty_section ? "leerer Abschnitt" : "Nummer 0";
}

std::string Join(const std::vector<std::string>& items) {
  std::string joined;
  for (const std::string& item : items) {
    if (!joined.empty()) joined += ", ";
    joined += item;
  }
  return joined;
}

std::string DescribeProblem(const std::string& path, const CredentialProblem& problem) {
  using Kind = CredentialProblem::Kind;
  switch (problem.kind) {
    case Kind::kMissingKey:
      return path + ": kein Datensatz beantwortet " + problem.key;
    case Kind::kAnswersEveryKey: {
      std::string line = path + ":" + Lines(*problem.record) +
                         ": Datensatz beantwortet jede Anfrage (" +
                         CatchAllReason(problem.catch_all) + ")";
      if (!problem.answered_keys.empty()) {
        line += "; kolvadex nimmt ihn fuer " + Join(problem.answered_keys);
      }
      return line;
    }
    case Kind::kNotCipherText:
      return path + ":" + std::to_string(problem.record->entry_line) + ": Wert fuer " +
             problem.key + " ist kein Hex-Text aus ganzen Gruppen zu 16 Ziffern";
    case Kind::kEmptyValue:
      return path + ":" + std::to_string(problem.record->entry_line) + ": Wert fuer " +
             problem.key + " ist entschluesselt leer";
    case Kind::kBlanksAround:
      return path + ":" + std::to_string(problem.record->entry_line) + ": Wert fuer " +
             problem.key +
             " beginnt oder endet mit Leerraum; kolvadex nimmt ihn, wie er ist, und waehlt damit "
             "Oracle";
    case Kind::kPathInName:
      return path + ":" + std::to_string(problem.record->entry_line) + ": Wert fuer " +
             problem.key +
             " enthaelt '/', '\\' oder '..'; kolvadex liest damit keine Anweisungsdatei "
             "(Status 3)";
  }
  return {};
}

// ---- Commands -------------------------------------------------------------

struct Streams {
  std::ostream& out;
  std::ostream& err;
};

void WarnAbout(const std::string& path, std::string_view text, std::ostream& err) {
  const CredentialCheck check = credentials::CheckCredentialFile(text);
  for (const CredentialProblem& problem : check.problems) {
    err << kProgram << ": Warnung: " << DescribeProblem(path, problem) << "\n";
  }
}

int Encrypt(ValueReader& reader, const Streams& io) {
  const Secret plain = reader.ReadSingle("Wert: ", true, true);
  RequireStorable("der Wert", plain.view());
  io.out << credentials::EncryptValue(plain.view()) << "\n";
  return kCredExitOk;
}

int Decrypt(ValueReader& reader, const Streams& io) {
  // Hex text deciphers with the fixed key: it is as secret as the value.
  const Secret hex = reader.ReadSingle("Hex-Text: ", true, false);
  const auto plain = credentials::DecryptValue(hex.view());
  if (!plain) {
    throw Failure{
        "die Eingabe ist kein Hex-Text aus ganzen Gruppen zu 16 Ziffern (0-9, A-F oder a-f)"};
  }
  io.out << plain->view() << "\n";
  return kCredExitOk;
}

int Write(ValueReader& reader, const std::string& path, bool force, const Streams& io) {
  // Ask for nothing when the file could not be written anyway.
  RequireReplaceable(path, platform::ExistingFile::kReplace);
  if (!force && Exists(path)) throw Failure{ExistsMessage(path)};
  static constexpr std::array<std::string_view, 4> kPrompts = {
      "Dienstname (NET8): ", "Benutzer (LOGIN): ", "Passwort (PASS): ",
      "Datenbanksystem (DB_SYSTEM): "};
  std::array<Secret, 4> values;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const bool password = kCredentialKeys[i] == kPasswordKey;
    values[i] = reader.ReadField(kCredentialKeys[i], kPrompts[i], password, password);
    RequireStorable("der Wert fuer " + std::string(kCredentialKeys[i]), values[i].view());
  }
  reader.RequireEnd();
  const Secret text(credentials::FormatCredentialFile(
      {values[0].view(), values[1].view(), values[2].view(), values[3].view()}));
  {
    const platform::FileLock lock = LockForChange(path);
    Store(path, text.view(),
          force ? platform::ExistingFile::kReplace : platform::ExistingFile::kKeep);
  }
  WarnAbout(path, text.view(), io.err);
  return kCredExitOk;
}

[[noreturn]] void RefuseReplacement(const std::string& path, const std::string& key,
                                    const credentials::Replacement& replacement) {
  using Outcome = credentials::Replacement::Outcome;
  std::string message = "in " + path + " ";
  switch (replacement.outcome) {
    case Outcome::kKeyMissing:
      message += "beantwortet kein Datensatz " + key + "; write legt eine vollstaendige Datei an";
      break;
    case Outcome::kOtherRecord:
      message += "beantwortet der Datensatz in Zeile " + Lines(*replacement.record) +
                 " (Schluessel '" + Field(replacement.record->key) + "') " + key +
                 "; er beantwortet jede Anfrage, check zeigt die Probleme der Datei";
      break;
    case Outcome::kSharedRecord:
      message += "beantwortet der Datensatz in Zeile " + Lines(*replacement.record) + " ausser " +
                 key + " auch " + replacement.other_key + "; check zeigt die Probleme der Datei";
      break;
    case Outcome::kReplaced:
      break;
  }
  throw Failure{message};
}

int Set(ValueReader& reader, const std::string& path, const std::string& key, const Streams& io) {
  if (!credentials::IsCredentialKey(key)) {
    throw Failure{"unbekannter Schluessel '" + Printable(key) +
                  "'; erlaubt sind NET8, LOGIN, PASS, DB_SYSTEM"};
  }
  if (!Exists(path)) throw Failure{"die Datei " + path + " gibt es nicht"};
  // Find out whether the value can be replaced before asking for it.
  RequireReplaceable(path, platform::ExistingFile::kReplaceKeepingMode);
  {
    const Secret text = LoadCredentialFile(path);
    const auto trial = credentials::ReplaceValue(text.view(), key, "");
    if (trial.outcome != credentials::Replacement::Outcome::kReplaced) {
      RefuseReplacement(path, key, trial);
    }
  }
  const bool password = key == kPasswordKey;
  const Secret plain = reader.ReadSingle("Neuer Wert fuer " + key + ": ", password, password);
  RequireStorable("der Wert", plain.view());
  // Read, change and replace as one step among kolvadex-cred runs, so that no
  // run replaces the file with its change to an older content. The lock is
  // not held while a value is typed.
  const platform::FileLock lock = LockForChange(path);
  const Secret text = LoadCredentialFile(path);
  const auto replacement = credentials::ReplaceValue(text.view(), key, plain.view());
  if (replacement.outcome != credentials::Replacement::Outcome::kReplaced) {
    RefuseReplacement(path, key, replacement);
  }
  const Secret changed(replacement.text);
  // Only the value changes: the file keeps its owner, group and permissions.
  Store(path, changed.view(), platform::ExistingFile::kReplaceKeepingMode);
  WarnAbout(path, changed.view(), io.err);
  return kCredExitOk;
}

// Whether a record's value may be a password: it is shown only with --reveal.
bool MayBePassword(const CredentialRecord& record, const CredentialCheck& check) {
  if (!credentials::IsCredentialKey(record.key) || record.key == kPasswordKey) return true;
  const auto& pass = check.answers[2].record;
  return pass && pass->entry_line == record.entry_line;
}

// Whether a record's value may be the service, which may carry a password.
bool MayBeService(const CredentialRecord& record, const CredentialCheck& check) {
  if (record.key == credentials::kCredentialKeys[0]) return true;
  const auto& net8 = check.answers[0].record;
  return net8 && net8->entry_line == record.entry_line;
}

int Show(const std::string& path, bool reveal, const Streams& io) {
  const Secret text = LoadCredentialFile(path);
  const CredentialCheck check = credentials::CheckCredentialFile(text.view());
  io.out << "Datensaetze in " << path << ":\n";
  credentials::CredentialReader reader(text.view());
  CredentialRecord record;
  bool any = false;
  while (reader.Next(record)) {
    any = true;
    io.out << "  Zeilen " << Lines(record) << ": Nummer "
           << (record.number ? std::to_string(*record.number) : std::string("keine"))
           << ", Abschnitt '" << Field(record.section) << "', Schluessel '" << Field(record.key)
           << "', Wert ";
    const auto plain = credentials::DecryptValue(record.value);
    if (!plain) {
      io.out << "kein gueltiger Hex-Text\n";
    } else if (!plain->empty() && !reveal && MayBePassword(record, check)) {
      io.out << "'" << kMask << "'\n";
    } else if (!reveal && MayBeService(record, check)) {
      // A password in the service is masked as kolvadex's trace masks it.
      const Secret service(db::ServiceForDisplay(plain->view()));
      const Secret shown(Printable(service.view()));
      io.out << "'" << shown.view() << "'\n";
    } else {
      const Secret shown(Printable(plain->view()));
      io.out << "'" << shown.view() << "'\n";
    }
  }
  if (!any) io.out << "  keine\n";
  io.out << "Antworten fuer kolvadex:\n";
  for (const credentials::KeyAnswer& answer : check.answers) {
    std::string key(answer.key);
    key.resize(std::max<std::size_t>(key.size(), 9), ' ');
    io.out << "  " << key << " <- ";
    if (!answer.record) {
      io.out << "kein Datensatz (kolvadex liest einen leeren Wert)\n";
      continue;
    }
    io.out << "Zeilen " << Lines(*answer.record);
    if (const auto why = credentials::AnswersEveryKey(*answer.record)) {
      io.out << " (beantwortet jede Anfrage: " << CatchAllReason(*why) << ")";
    }
    io.out << "\n";
  }
  return kCredExitOk;
}

// The deciphered value that answers key number `index`, or empty.
Secret AnswerValue(const CredentialCheck& check, std::size_t index) {
  const auto& record = check.answers.at(index).record;
  if (!record) return {};
  auto plain = credentials::DecryptValue(record->value);
  return plain ? std::move(*plain) : Secret();
}

// Whether a PostgreSQL service names a host reached over TCP (not a Unix
// socket folder) and leaves sslmode to libpq's "prefer": no certificate check
// and a silent fallback to plain text.
bool TcpServiceWithoutSslmode(std::string_view service) {
  if (service.find("sslmode") != std::string_view::npos) return false;
  std::string_view host;
  if (service.starts_with("postgresql://") || service.starts_with("postgres://")) {
    host = service.substr(service.find("//") + 2);
    if (const std::size_t at = host.find('@'); at < host.find('/')) host.remove_prefix(at + 1);
    host = host.substr(0, host.find_first_of("/?"));
    return !host.empty() && !host.starts_with('%');  // %2F...: a socket folder
  }
  for (const std::string_view key : {"host=", "hostaddr="}) {
    std::size_t at = service.find(key);
    while (at != std::string_view::npos && at != 0 && service[at - 1] != ' ') {
      at = service.find(key, at + 1);
    }
    if (at == std::string_view::npos) continue;
    host = service.substr(at + key.size());
    host = host.substr(0, host.find(' '));
    if (!host.empty() && !host.starts_with('/') && !host.starts_with("'/")) return true;
  }
  return false;
}

int Check(const std::string& path, const Streams& io) {
  const Secret text = LoadCredentialFile(path);
  const CredentialCheck check = credentials::CheckCredentialFile(text.view());
  for (const CredentialProblem& problem : check.problems) {
    io.out << DescribeProblem(path, problem) << "\n";
  }
  if (!check.ok()) return kCredExitFailed;
  io.out << path << ": in Ordnung\n";
  // A note, not a problem: libpq's default stands unless the service says otherwise.
  if (AsciiUpper(AnswerValue(check, 3).view()) == "POSTGRESQL" &&
      TcpServiceWithoutSslmode(AnswerValue(check, 0).view())) {
    io.out << path
           << ": Hinweis: der PostgreSQL-Dienst (NET8) nennt kein sslmode; libpq nimmt 'prefer' "
              "(kein Zertifikat geprueft, ohne TLS-Server unverschluesselt), sicher ist "
              "sslmode=verify-full\n";
  }
  return kCredExitOk;
}

// ---- Command line ---------------------------------------------------------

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

int Run(std::span<const std::string_view> args, std::istream& in, const Streams& io,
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
      return UsageError("unbekannter Befehl '" + Printable(extra.front()) + "'", io.err);
    return UsageError("ein Befehl fehlt (encrypt, decrypt, write, set, show oder check)", io.err);
  }
  CLI::App* command = chosen.front();
  // "--" only ends the options (so that a file name may begin with "-").
  std::vector<std::string> extra = cl.app.remaining(true);
  extra.erase(std::remove(extra.begin(), extra.end(), "--"), extra.end());
  if (!extra.empty()) {
    return UsageError("unerwartetes Argument '" + Printable(extra.front()) + "'", io.err);
  }
  const bool takes_file = command != cl.encrypt && command != cl.decrypt;
  if (takes_file && cl.file.empty()) return UsageError("die Datei fehlt", io.err);
  if (command == cl.set && cl.key.empty()) {
    return UsageError("der Schluessel fehlt (NET8, LOGIN, PASS oder DB_SYSTEM)", io.err);
  }

  ValueReader reader(in, io.err, interactive);
  try {
    if (command == cl.encrypt) return Encrypt(reader, io);
    if (command == cl.decrypt) return Decrypt(reader, io);
    if (command == cl.write) return Write(reader, cl.file, cl.force, io);
    if (command == cl.set) return Set(reader, cl.file, cl.key, io);
    if (command == cl.show) return Show(cl.file, cl.reveal, io);
    return Check(cl.file, io);
  } catch (const Failure& failure) {
    io.err << kProgram << ": " << failure.message << "\n";
    return kCredExitFailed;
  }
}

}  // namespace

int RunCredTool(std::span<const std::string_view> args, std::istream& in, std::ostream& out,
                std::ostream& err, bool interactive) {
  try {
    return Run(args, in, Streams{out, err}, interactive);
  } catch (const std::exception& error) {
    err << kProgram << ": unerwarteter Fehler: " << error.what() << "\n";
    return kCredExitFailed;
  }
}

}  // namespace kolvadex
