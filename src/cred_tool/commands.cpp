#include "cred_tool/commands.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include "common/printable.h"
#include "common/secret.h"
#include "cred_tool/credential_check.h"
#include "cred_tool/credential_check_report.h"
#include "cred_tool/exit_status.h"
#include "cred_tool/failure.h"
#include "cred_tool/file_access.h"
#include "credentials/cipher.h"
#include "credentials/credential_file.h"
#include "credentials/credential_writer.h"
#include "db/backend.h"
#include "db/service_display.h"
#include "platform/atomic_file.h"
#include "platform/file_lock.h"
#include "platform/file_names.h"

namespace kolvadex::cred_tool {
namespace {

using credentials::CredentialKey;
using credentials::CredentialRecord;
using credentials::KeyName;

void WarnAbout(const std::string& path, std::string_view text, std::ostream& err) {
  const CredentialCheck check = CheckCredentialFile(text);
  for (const CredentialProblem& problem : check.problems) {
    err << kProgram << ": Warnung: " << DescribeProblem(path, problem) << "\n";
  }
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

// `text` (lines ending in LF) with the line ends of the platform's text
// files: CR LF on Windows, where editors and the tools of a site expect them.
// Nothing else in a credential file holds a CR or LF (CheckPlainValue; the
// values are hex text).
std::string WithPlatformLineEnds(std::string_view text) {
  const std::string_view line_end = platform::TextLineEnd();
  if (line_end == "\n") return std::string(text);
  // Room for all of it at once: no copy of the text is left behind by a reallocation.
  std::string converted;
  converted.reserve(text.size() +
                    static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) *
                        (line_end.size() - 1));
  for (const char c : text) {
    if (c == '\n') {
      converted += line_end;
    } else {
      converted += c;
    }
  }
  return converted;
}

// Whether a record's value may be a password: it is shown only with --reveal.
bool MayBePassword(const CredentialRecord& record, const CredentialCheck& check) {
  if (!credentials::KeyNamed(record.key) || record.key == KeyName(CredentialKey::kPassword)) {
    return true;
  }
  return credentials::SameRecord(check.connection[CredentialKey::kPassword].record, record);
}

// Whether a record's value may be the service, which may carry a password.
bool MayBeService(const CredentialRecord& record, const CredentialCheck& check) {
  return record.key == KeyName(CredentialKey::kService) ||
         credentials::SameRecord(check.connection[CredentialKey::kService].record, record);
}

}  // namespace

CredExitStatus Encrypt(ValueReader& reader, const Streams& io) {
  const Secret plain = reader.ReadSingle("Wert: ", true, true);
  RequireStorable("der Wert", plain.view());
  io.out << credentials::EncryptValue(plain.view()) << "\n";
  return kCredExitOk;
}

CredExitStatus Decrypt(ValueReader& reader, const Streams& io) {
  // Hex text deciphers with the fixed key: it is as secret as the value.
  const Secret hex = reader.ReadSingle("Hex-Text: ", true, false);
  const auto plain = credentials::DecryptValue(hex.view());
  if (!plain) throw Failure{NotHexText("die Eingabe") + " (0-9, A-F oder a-f)"};
  io.out << plain->view() << "\n";
  return kCredExitOk;
}

CredExitStatus Write(ValueReader& reader, const std::string& path, bool force, const Streams& io) {
  // Ask for nothing when the file could not be written anyway.
  RequireReplaceable(path, platform::ExistingFile::kReplace);
  if (!force && Exists(path)) throw Failure{ExistsMessage(path)};
  static constexpr std::array<std::string_view, 4> kPrompts = {
      "Dienstname (NET8): ", "Benutzer (LOGIN): ", "Passwort (PASS): ",
      "Datenbanksystem (DB_SYSTEM): "};
  std::array<Secret, 4> values;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const CredentialKey key = credentials::kCredentialKeys[i];
    const bool password = key == CredentialKey::kPassword;
    values[i] = reader.ReadField(KeyName(key), kPrompts[i], password, password);
    RequireStorable("der Wert fuer " + std::string(KeyName(key)), values[i].view());
  }
  reader.RequireEnd();
  const Secret formatted(credentials::FormatCredentialFile(
      {values[0].view(), values[1].view(), values[2].view(), values[3].view()}));
  const Secret text(WithPlatformLineEnds(formatted.view()));
  {
    const platform::FileLock lock = LockForChange(path);
    Store(path, text.view(),
          force ? platform::ExistingFile::kReplace : platform::ExistingFile::kKeep);
  }
  WarnAbout(path, text.view(), io.err);
  return kCredExitOk;
}

CredExitStatus Set(ValueReader& reader, const std::string& path, CredentialKey known,
                   const Streams& io) {
  const std::string key(KeyName(known));
  if (!Exists(path)) throw Failure{"die Datei " + path + " gibt es nicht"};
  // Find out whether the value can be replaced before asking for it.
  RequireReplaceable(path, platform::ExistingFile::kReplaceKeepingMode);
  {
    const Secret text = LoadCredentialFile(path);
    const auto trial = credentials::ReplaceValue(text.view(), known, "");
    if (trial.outcome != credentials::Replacement::Outcome::kReplaced) {
      RefuseReplacement(path, key, trial);
    }
  }
  const bool password = known == CredentialKey::kPassword;
  const Secret plain = reader.ReadSingle("Neuer Wert fuer " + key + ": ", password, password);
  RequireStorable("der Wert", plain.view());
  // Read, change and replace as one step among kolvadex-cred runs, so that no
  // run replaces the file with its change to an older content. The lock is
  // not held while a value is typed.
  const platform::FileLock lock = LockForChange(path);
  const Secret text = LoadCredentialFile(path);
  const auto replacement = credentials::ReplaceValue(text.view(), known, plain.view());
  if (replacement.outcome != credentials::Replacement::Outcome::kReplaced) {
    RefuseReplacement(path, key, replacement);
  }
  const Secret changed(replacement.text);
  // Only the value changes: the file keeps its owner, group and permissions.
  Store(path, changed.view(), platform::ExistingFile::kReplaceKeepingMode);
  WarnAbout(path, changed.view(), io.err);
  return kCredExitOk;
}

CredExitStatus Show(const std::string& path, bool reveal, const Streams& io) {
  const Secret text = LoadCredentialFile(path);
  const CredentialCheck check = CheckCredentialFile(text.view());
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
    } else if (!reveal && MayBePassword(record, check)) {
      io.out << "'" << MaskSecret(plain->view(), plain->view()) << "'\n";
    } else if (!reveal && MayBeService(record, check)) {
      // A password in the service is masked as kolvadex's trace masks it.
      const Secret service(db::ServiceForDisplay(plain->view()));
      const Secret shown(EscapeNonAscii(service.view()));
      io.out << "'" << shown.view() << "'\n";
    } else {
      const Secret shown(EscapeNonAscii(plain->view()));
      io.out << "'" << shown.view() << "'\n";
    }
  }
  if (!any) io.out << "  keine\n";
  io.out << "Antworten fuer kolvadex:\n";
  for (const CredentialKey key : credentials::kCredentialKeys) {
    const auto& answer = check.connection[key].record;
    std::string name(KeyName(key));
    name.resize(std::max<std::size_t>(name.size(), 9), ' ');
    io.out << "  " << name << " <- ";
    if (!answer) {
      io.out << "kein Datensatz (kolvadex liest einen leeren Wert)\n";
      continue;
    }
    io.out << "Zeilen " << Lines(*answer);
    if (const auto why = credentials::AnswersEveryKey(*answer)) {
      io.out << " (beantwortet jede Anfrage: " << CatchAllReason(*why) << ")";
    }
    io.out << "\n";
  }
  return kCredExitOk;
}

CredExitStatus Check(const std::string& path, const Streams& io) {
  const Secret text = LoadCredentialFile(path);
  const CredentialCheck check = CheckCredentialFile(text.view());
  for (const CredentialProblem& problem : check.problems) {
    io.out << DescribeProblem(path, problem) << "\n";
  }
  if (!check.ok()) return kCredExitFailed;
  io.out << path << ": in Ordnung\n";
  // A note, not a problem: libpq's default stands unless the service says otherwise.
  const credentials::ConnectionData& connection = check.connection;
  if (db::ChooseBackend(connection[CredentialKey::kDatabaseSystem].value.view()) ==
          db::Backend::kPostgresql &&
      TcpServiceWithoutSslmode(connection[CredentialKey::kService].value.view())) {
    io.out << path
           << ": Hinweis: der PostgreSQL-Dienst (NET8) nennt kein sslmode; libpq nimmt 'prefer' "
              "(kein Zertifikat geprueft, ohne TLS-Server unverschluesselt), sicher ist "
              "sslmode=verify-full\n";
  }
  return kCredExitOk;
}

}  // namespace kolvadex::cred_tool
