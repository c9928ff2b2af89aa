#include "db/service_display.h"

#include <optional>

#include "common/ascii.h"
#include "common/secret.h"
#include "db/connection_string.h"

namespace kolvadex::db {
namespace {

constexpr std::string_view kMask = kSecretMask;

std::string MaskUri(const Uri& uri) {
  std::string shown(uri.prefix);
  if (uri.user) {
    shown.append(*uri.user);
    if (uri.password) shown.append(":").append(kMask);
    shown += '@';
  }
  shown.append(uri.location);
  if (!uri.query) return shown;
  shown += '?';
  bool first = true;
  for (const UriParameter& parameter : UriParameters(*uri.query)) {
    if (!first) shown += '&';
    first = false;
    if (parameter.value && IsSecretParameter(parameter.name)) {
      shown.append(parameter.text.substr(0, parameter.text.size() - parameter.value->size()))
          .append(kMask);
    } else {
      shown.append(parameter.text);
    }
  }
  return shown;
}

// Masks the values of the secret parameters in "key = value ..." text, where a value is
// a word or a text in single quotes, with backslash escapes in both.
std::string MaskKeyValues(std::string_view text) {
  std::string shown;
  std::size_t i = 0;
  const auto skip_blanks = [&] {
    while (i < text.size() && IsAsciiSpace(text[i])) shown += text[i++];
  };
  for (;;) {
    skip_blanks();
    if (i == text.size()) return shown;
    const std::size_t key_start = i;
    while (i < text.size() && text[i] != '=' && !IsAsciiSpace(text[i])) ++i;
    const std::string_view key = text.substr(key_start, i - key_start);
    shown.append(key);
    skip_blanks();
    if (i == text.size() || text[i] != '=') break;
    shown += text[i++];
    skip_blanks();
    const std::size_t value_start = i;
    bool closed = true;
    if (i < text.size() && text[i] == '\'') {
      closed = false;
      for (++i; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
          ++i;
        } else if (text[i] == '\'') {
          closed = true;
          ++i;
          break;
        }
      }
    } else {
      for (; i < text.size() && !IsAsciiSpace(text[i]); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
      }
    }
    if (!closed) break;
    if (IsSecretParameter(key)) {
      shown.append(kMask);
    } else {
      shown.append(text.substr(value_start, i - value_start));
    }
  }
  // Not readable to its end: nothing after the first secret's name is shown.
  const std::size_t secret_end = FindSecretParameterEnd(text);
  if (secret_end == std::string_view::npos) return std::string(text);
  return std::string(text.substr(0, secret_end)).append(kMask);
}

}  // namespace

std::string ServiceForDisplay(std::string_view service) {
  if (const std::optional<Uri> uri = ParseUri(service)) {
    return MaskUri(*uri);
  }
  if (service.find('=') != std::string_view::npos) return MaskKeyValues(service);
  return std::string(service);
}

}  // namespace kolvadex::db
