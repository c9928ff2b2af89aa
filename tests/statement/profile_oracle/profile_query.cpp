// A Windows console program that answers profile queries through the
// platform's own GetPrivateProfileStringA, for the differential test of the
// statement file reader (run under Wine on Linux).
//
// Standard input: one query a line, three fields in hex separated by one
// blank: file name, section, key. Hex keeps every byte of names visible and
// the protocol free of quoting.
// Standard output: one answer a line, "<count> <value in hex>", where count is
// what GetPrivateProfileStringA returned (the empty default, a 64 KiB buffer).
// A line that is not a query is answered with "? " and the program goes on.
// Exit status 0 after the last query.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool FromHex(const std::string& hex, std::string& text) {
  if (hex.size() % 2 != 0) return false;
  text.clear();
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = HexDigit(hex[i]);
    const int low = HexDigit(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    text.push_back(static_cast<char>(high * 16 + low));
  }
  return true;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields(1);
  for (const char c : line) {
    if (c == ' ') {
      fields.emplace_back();
    } else if (c != '\r' && c != '\n') {
      fields.back().push_back(c);
    }
  }
  return fields;
}

}  // namespace

int main() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  std::vector<char> value(65536);
  std::string line;
  int c = 0;
  while ((c = std::getchar()) != EOF) {
    if (c != '\n') {
      line.push_back(static_cast<char>(c));
      continue;
    }
    const std::vector<std::string> fields = Fields(line);
    line.clear();
    std::string file;
    std::string section;
    std::string key;
    if (fields.size() != 3 || !FromHex(fields[0], file) || !FromHex(fields[1], section) ||
        !FromHex(fields[2], key)) {
      std::fputs("? \n", stdout);
      continue;
    }
    const DWORD count = GetPrivateProfileStringA(section.c_str(), key.c_str(), "", value.data(),
                                                 static_cast<DWORD>(value.size()), file.c_str());
    std::printf("%lu ", static_cast<unsigned long>(count));
    for (DWORD i = 0; i < count; ++i) {
      std::printf("%02x", static_cast<unsigned>(static_cast<unsigned char>(value[i])));
    }
    std::fputs("\n", stdout);
  }
  std::fflush(stdout);
  return 0;
}
