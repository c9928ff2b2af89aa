#include "db/connection_string.h"

#include "common/ascii.h"

namespace kolvadex::db {
namespace {

constexpr std::string_view kPrefixes[] = {"postgresql://", "postgres://"};
constexpr std::string_view kSecretParameters[] = {"password", "sslpassword", "oauth_client_secret"};

// A URI parameter's name as libpq reads it: "%XX" stands for the byte XX.
std::string PercentDecoded(std::string_view text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 &&
        HexDigitValue(text[i + 2]) >= 0) {
      decoded += static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

}  // namespace

std::optional<Uri> ParseUri(std::string_view service) {
  Uri uri;
  for (const std::string_view prefix : kPrefixes) {
    if (EqualsIgnoringAsciiCase(service.substr(0, prefix.size()), prefix)) {
      uri.prefix = service.substr(0, prefix.size());
      uri.expanded_by_libpq = uri.prefix == prefix;
      break;
    }
  }
  if (uri.prefix.empty()) return std::nullopt;
  std::string_view rest = service.substr(uri.prefix.size());
  const std::size_t at = rest.find_first_of("@/");
  if (at != std::string_view::npos && rest[at] == '@') {
    const std::string_view user_part = rest.substr(0, at);
    const std::size_t colon = user_part.find(':');
    uri.user = user_part.substr(0, colon);
    if (colon != std::string_view::npos) uri.password = user_part.substr(colon + 1);
    rest.remove_prefix(at + 1);
  }
  const std::size_t question = rest.find('?');
  uri.location = rest.substr(0, question);
  if (question != std::string_view::npos) uri.query = rest.substr(question + 1);
  return uri;
}

std::vector<UriParameter> UriParameters(std::string_view query) {
  std::vector<UriParameter> parameters;
  for (;;) {
    const std::size_t amp = query.find('&');
    UriParameter parameter;
    parameter.text = query.substr(0, amp);
    const std::size_t equals = parameter.text.find('=');
    parameter.name = PercentDecoded(parameter.text.substr(0, equals));
    if (equals != std::string_view::npos) parameter.value = parameter.text.substr(equals + 1);
    parameters.push_back(std::move(parameter));
    if (amp == std::string_view::npos) return parameters;
    query.remove_prefix(amp + 1);
  }
}

bool IsSecretParameter(std::string_view name) {
  for (const std::string_view secret : kSecretParameters) {
    if (EqualsIgnoringAsciiCase(name, secret)) return true;
  }
  return false;
}

std::size_t FindSecretParameterEnd(std::string_view text) {
  std::size_t first = std::string_view::npos;
  std::size_t end = std::string_view::npos;
  for (const std::string_view secret : kSecretParameters) {
    const std::size_t at = FindIgnoringAsciiCase(text, secret);
    if (at < first) {
      first = at;
      end = at + secret.size();
    }
  }
  return end;
}

bool IsConnectionString(std::string_view service) {
  const std::optional<Uri> uri = ParseUri(service);
  return (uri && uri->expanded_by_libpq) || service.find('=') != std::string_view::npos;
}

}  // namespace kolvadex::db
