// ASCII classes of bytes, whatever the locale: the one place where letters
// are folded to upper or lower case, white space is told and hex digits are
// read and written.
//
// Case: only the letters A-Z and a-z change; every other byte (digits, punctuation,
// the bytes of UTF-8 or of a code page above 0x7F) stays as it is, whatever
// the locale. Names the tool compares this way (database system names,
// statement file keys and sections, SQL keywords, libpq parameter names,
// character set names, credential keys) are ASCII by definition.
//
// AsciiUpper / AsciiLower return `c`, or a copy of `text`, with the letters
// folded. EqualsIgnoringAsciiCase tells whether `a` and `b` have the same
// length and the same bytes after folding. FindIgnoringAsciiCase returns the
// position of the first occurrence of `word` in `text` after folding both, or
// npos; it copies neither.
//
// IsAsciiSpace tells the six bytes of C's white space (blank, \t, \n, \v, \f,
// \r); a byte above 0x7F is never white space. IsAsciiDigit tells 0-9.
// ParseDecimal gives the value of a text of one or more digits 0-9 and nothing
// else, and nullopt for any other text or a value beyond 64 bits. HexDigitValue gives the value
// of 0-9, A-F or a-f, and -1 for any other byte. AppendHexByte appends a
// byte's two hex digits, capitals. None of them fails.
#ifndef KOLVADEX_COMMON_ASCII_H_
#define KOLVADEX_COMMON_ASCII_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kolvadex {

constexpr char AsciiUpper(char c) noexcept {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr char AsciiLower(char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string AsciiUpper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = AsciiUpper(c);
  return upper;
}

inline std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = AsciiLower(c);
  return lower;
}

constexpr bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

constexpr std::size_t FindIgnoringAsciiCase(std::string_view text, std::string_view word) noexcept {
  for (std::size_t at = 0; at + word.size() <= text.size(); ++at) {
    if (EqualsIgnoringAsciiCase(text.substr(at, word.size()), word)) return at;
  }
  return std::string_view::npos;
}

constexpr bool IsAsciiSpace(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

constexpr bool IsAsciiDigit(char c) noexcept { return c >= '0' && c <= '9'; }

constexpr std::optional<std::uint64_t> ParseDecimal(std::string_view digits) noexcept {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (!IsAsciiDigit(c)) return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

constexpr int HexDigitValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

inline void AppendHexByte(std::string& text, unsigned char byte) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  text.push_back(kDigits[byte >> 4U]);
  text.push_back(kDigits[byte & 0x0FU]);
}

}  // namespace kolvadex

#endif  // KOLVADEX_COMMON_ASCII_H_
