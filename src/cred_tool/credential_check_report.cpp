#include "cred_tool/credential_check_report.h"

#include <vector>

#include "common/printable.h"
#include "db/connection_string.h"

namespace kolvadex::cred_tool {
namespace {

std::string Join(const std::vector<std::string>& items) {
  std::string joined;
  for (const std::string& item : items) {
    if (!joined.empty()) joined += ", ";
    joined += item;
  }
  return joined;
}

}  // namespace

std::string Field(std::string_view text) {
  if (text.ends_with('\n')) text.remove_suffix(1);
  return EscapeNonAscii(text);
}

std::string Lines(const credentials::CredentialRecord& record) {
  return std::to_string(record.header_line) + "-" + std::to_string(record.entry_line);
}

std::string CatchAllReason(const credentials::CatchAll& why) {
  if (why.empty_section && why.number_zero) return "leerer Abschnitt und Nummer 0";
  return why.empty_section ? "leerer Abschnitt" : "Nummer 0";
}

std::string NotHexText(std::string_view subject) {
  return std::string(subject) + " ist kein Hex-Text aus ganzen Gruppen zu 16 Ziffern";
}

Diagnostic<CredentialProblem::Kind> Diagnose(const std::string& path,
                                             const CredentialProblem& problem) {
  using Kind = CredentialProblem::Kind;
  Diagnostic<Kind> diagnostic;
  diagnostic.file = path;
  diagnostic.kind = problem.kind;
  if (problem.kind != Kind::kMissingKey) {
    diagnostic.line = problem.kind == Kind::kAnswersEveryKey
                          ? Lines(*problem.record)
                          : std::to_string(problem.record->entry_line);
  }
  const std::string value = "Wert fuer " + problem.key;
  switch (problem.kind) {
    case Kind::kMissingKey:
      diagnostic.text = "kein Datensatz beantwortet " + problem.key;
      break;
    case Kind::kAnswersEveryKey:
      diagnostic.text =
          "Datensatz beantwortet jede Anfrage (" + CatchAllReason(problem.catch_all) + ")";
      if (!problem.answered_keys.empty()) {
        diagnostic.text += "; kolvadex nimmt ihn fuer " + Join(problem.answered_keys);
      }
      break;
    case Kind::kNotCipherText:
      diagnostic.text = NotHexText(value);
      break;
    case Kind::kEmptyValue:
      diagnostic.text = value + " ist entschluesselt leer";
      break;
    case Kind::kUnusedPassword:
      diagnostic.text =
          value + " ist gesetzt, aber SQLite kennt keine Passwoerter; kolvadex verwendet ihn nicht";
      break;
    case Kind::kBlanksAround:
      diagnostic.text = value +
                        " beginnt oder endet mit Leerraum; kolvadex nimmt ihn, wie er ist, und "
                        "waehlt damit Oracle";
      break;
    case Kind::kPathInName:
      diagnostic.text = value +
                        " enthaelt '/', '\\' oder '..'; kolvadex liest damit keine "
                        "Anweisungsdatei (Status 3)";
      break;
  }
  return diagnostic;
}

std::string DescribeProblem(const std::string& path, const CredentialProblem& problem) {
  return Format(Diagnose(path, problem));
}

bool TcpServiceWithoutSslmode(std::string_view service) {
  if (service.find("sslmode") != std::string_view::npos) return false;
  std::string_view host;
  if (const auto uri = db::ParseUri(service); uri && uri->expanded_by_libpq) {
    host = uri->location.substr(0, uri->location.find('/'));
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

}  // namespace kolvadex::cred_tool
