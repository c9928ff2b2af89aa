#include "common/printable.h"

#include "common/ascii.h"

namespace kolvadex {
namespace {

template <typename Shown>
std::string Escape(std::string_view text, Shown shown_as_is) {
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (shown_as_is(byte)) {
      shown += c;
    } else {
      shown += "\\x";
      AppendHexByte(shown, byte);
    }
  }
  return shown;
}

}  // namespace

std::string EscapeControls(std::string_view text) {
  return Escape(text, [](unsigned char byte) { return byte >= 0x20 && byte != 0x7F; });
}

std::string EscapeNonAscii(std::string_view text) {
  return Escape(text, [](unsigned char byte) { return byte >= 0x20 && byte < 0x7F; });
}

}  // namespace kolvadex
