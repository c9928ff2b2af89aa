// Differential test: the statement file reader (GetProfileString) against the
// Windows profile API itself. profile_query.exe answers the same (file,
// section, key) queries through GetPrivateProfileStringA under Wine; all
// queries of a run go to one Wine process, in a throwaway Wine prefix of the
// build. The files come from a seeded generator (the same files on every run;
// KOLVADEX_PROFILE_SEED picks others) with what statement files hold: blanks,
// tabs and vertical tabs around names and values, matching and unmatched
// quotes, ";" and "#" at and after the line start, "=" inside values,
// repeated sections and keys, case variations, LF, CR LF and CR line ends, a
// byte-order mark, a last line without its line end, text after a section's
// "]". Any disagreement fails the test with the file and the query.
//
// Wine parts from the reader on three forms. On two the reader follows
// Windows (see kolvadex(1), STATEMENT FILE): a "[" line without "]" and
// a header with a second "]". The third is a line without "=" that names a key
// before that key's line: Wine answers the empty text, the reader skips the
// line. The generator leaves the three out; the last test pins both answers,
// so that a change of either shows up here.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "statement/profile.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace kolvadex::statement {
namespace {

using kolvadex::testing::ProcessOptions;
using kolvadex::testing::ProcessResult;
using kolvadex::testing::RunProcess;
using kolvadex::testing::TempDir;

constexpr std::string_view kQueryExe = KOLVADEX_PROFILE_QUERY_EXE;
constexpr std::uint32_t kDefaultSeed = 20261212;
constexpr int kFiles = 1200;
constexpr int kQueriesPerFile = 3;

std::string Hex(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 15]);
  }
  return hex;
}

bool FromHex(std::string_view hex, std::string& text) {
  const auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  if (hex.size() % 2 != 0) return false;
  text.clear();
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = digit(hex[i]);
    const int low = digit(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    text.push_back(static_cast<char>(high * 16 + low));
  }
  return true;
}

// The text in double quotes with C escapes, so that every byte shows.
std::string Escaped(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (c >= ' ' && c <= '~') {
          out.push_back(c);
        } else {
          const auto byte = static_cast<unsigned char>(c);
          out += "\\x";
          out.push_back(kDigits[byte >> 4]);
          out.push_back(kDigits[byte & 15]);
        }
    }
  }
  return out + "\"";
}

// A path of this machine as Wine's drive Z: shows it.
std::string WindowsPath(const std::string& path) {
  std::string windows = "Z:" + path;
  for (char& c : windows) {
    if (c == '/') c = '\\';
  }
  return windows;
}

struct Query {
  std::size_t file = 0;  // index into the files of the run
  std::string section;
  std::string key;
};

std::vector<std::string> WineEnvironment() {
  return {std::string("WINEPREFIX=") + KOLVADEX_WINE_PREFIX, "WINEDEBUG=-all",
          "WINEDLLOVERRIDES=mscoree,mshtml=", "DISPLAY="};
}

// Stops the Wine prefix's server when the run is over, whatever its outcome.
class WineServerStop {
 public:
  WineServerStop() = default;
  WineServerStop(const WineServerStop&) = delete;
  WineServerStop& operator=(const WineServerStop&) = delete;
  ~WineServerStop() {
    ProcessOptions options;
    options.env = WineEnvironment();
    options.allow_wrapper = false;
    RunProcess({KOLVADEX_WINESERVER, "-k"}, options);
  }
};

// Writes the files and asks GetPrivateProfileStringA for every query in one
// Wine process. Returns the answers in query order; on a failure of the run
// itself a test failure is recorded and the answers are fewer than the queries.
std::vector<std::string> AskWindows(const std::vector<std::string>& files,
                                    const std::vector<Query>& queries) {
  TempDir dir;
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string name = "profile" + std::to_string(i) + ".ini";
    dir.Write(name, files[i]);
    paths.push_back(WindowsPath(dir.File(name)));
  }
  std::string input;
  for (const Query& query : queries) {
    input += Hex(paths[query.file]) + " " + Hex(query.section) + " " + Hex(query.key) + "\n";
  }
  ProcessOptions options;
  options.input = input;
  options.env = WineEnvironment();
  options.allow_wrapper = false;
  ProcessResult result;
  {
    const WineServerStop stop;
    result = RunProcess({KOLVADEX_WINE, std::string(kQueryExe)}, options);
  }
  EXPECT_EQ(result.exit_status, 0) << result.err;
  std::vector<std::string> answers;
  std::istringstream lines(result.out);
  std::string line;
  while (answers.size() < queries.size() && std::getline(lines, line)) {
    const std::size_t blank = line.find(' ');
    std::string value;
    if (blank == std::string::npos || !FromHex(line.substr(blank + 1), value) ||
        line.substr(0, blank) != std::to_string(value.size())) {
      ADD_FAILURE() << "unexpected answer line " << Escaped(line);
      break;
    }
    answers.push_back(value);
  }
  EXPECT_EQ(answers.size(), queries.size()) << "standard error: " << result.err;
  return answers;
}

// Seeded choices; the plain modulo keeps them the same with every standard
// library.
class Choices {
 public:
  explicit Choices(std::uint32_t seed) : engine_(seed) {}
  unsigned Below(unsigned n) { return static_cast<unsigned>(engine_() % n); }
  bool OneIn(unsigned n) { return Below(n) == 0; }
  template <typename T, std::size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Below(static_cast<unsigned>(N))];
  }

 private:
  std::mt19937 engine_;
};

constexpr std::string_view kSections[] = {"GETTERM", "Sektion", "S1", "zwei worte"};
constexpr std::string_view kKeys[] = {"SQL001", "SQL002", "SQL003", "Wert", "k"};

// The names one file and its queries use: two sections and two keys, so that
// many queries find a value.
struct Names {
  std::string_view sections[2];
  std::string_view keys[2];
};

Names ChooseNames(Choices& choices) {
  Names names;
  for (std::string_view& section : names.sections) section = choices.Pick(kSections);
  for (std::string_view& key : names.keys) key = choices.Pick(kKeys);
  return names;
}

std::string VaryCase(Choices& choices, std::string_view name) {
  std::string varied(name);
  const unsigned mode = choices.Below(4);
  for (char& c : varied) {
    const bool upper = mode == 0 || (mode == 2 && choices.OneIn(2));
    const bool lower = mode == 1 || (mode == 2 && !upper);
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (lower && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return varied;  // mode 3 keeps the name as it is
}

std::string Blanks(Choices& choices) {
  static constexpr char kBlanks[] = {' ', '\t', '\v'};
  std::string blanks;
  for (unsigned n = choices.OneIn(2) ? 0 : choices.Below(4); n > 0; --n) {
    blanks.push_back(choices.Pick(kBlanks));
  }
  return blanks;
}

// Text inside a value or comment: words, blanks, "=", ";", "#", quotes and
// brackets, but no line end.
std::string Text(Choices& choices) {
  static constexpr std::string_view kPieces[] = {
      "UPDATE", "T", "SET", "A", "=", "'x'", "\"y\"", "1",   ";",     "#", "--", "$parm01", "[",
      "]",      "'", "\"",  " ", " ", "\t",  "\v",    "a=b", "WHERE", "B", "<>", "%"};
  std::string text;
  for (unsigned n = choices.Below(8); n > 0; --n) text += choices.Pick(kPieces);
  return text;
}

std::string Value(Choices& choices) {
  std::string value = Text(choices);
  switch (choices.Below(6)) {
    case 0:
      return "\"" + value + "\"";
    case 1:
      return "'" + value + "'";
    case 2:
      return "\"" + value;  // an opening quote alone
    case 3:
      return "'" + value + "\"";  // quotes that do not match
    default:
      return value;
  }
}

std::string SectionLine(Choices& choices, const Names& names) {
  std::string line = Blanks(choices) + "[" + Blanks(choices) +
                     VaryCase(choices, choices.Pick(names.sections)) + Blanks(choices) + "]";
  if (choices.OneIn(4)) {
    // Text after the "]", without a second one.
    std::string after = Text(choices);
    for (char& c : after) {
      if (c == ']') c = ')';
    }
    line += after;
  }
  return line + Blanks(choices);
}

std::string KeyLine(Choices& choices, const Names& names) {
  return Blanks(choices) + VaryCase(choices, choices.Pick(names.keys)) + Blanks(choices) + "=" +
         Blanks(choices) + Value(choices) + Blanks(choices);
}

std::string OtherLine(Choices& choices, const Names& names) {
  switch (choices.Below(5)) {
    case 0:
      return Blanks(choices) + ";" + KeyLine(choices, names);  // a commented-out key
    case 1:
      return Blanks(choices) + ";" + Text(choices);
    case 2:
      return Blanks(choices) + "#" + KeyLine(choices, names);  // "#" starts no comment
    case 3:
      return Blanks(choices);  // empty or blank
    default:
      return Blanks(choices) + "kein Gleichheitszeichen" + Blanks(choices);
  }
}

std::string ProfileFile(Choices& choices, const Names& names) {
  static constexpr std::string_view kLineEnds[] = {"\n", "\r\n", "\r"};
  std::string file = choices.OneIn(5) ? "\xEF\xBB\xBF" : "";
  // One line end for the file, or a mix.
  const bool mixed = choices.OneIn(3);
  const std::string_view usual = choices.Pick(kLineEnds);
  const unsigned lines = 2 + choices.Below(12);
  for (unsigned i = 0; i < lines; ++i) {
    const unsigned kind = i == 0 && !choices.OneIn(4) ? 0 : choices.Below(10);
    if (kind < 3) {
      file += SectionLine(choices, names);
    } else if (kind < 8) {
      file += KeyLine(choices, names);
    } else {
      file += OtherLine(choices, names);
    }
    if (i + 1 < lines || !choices.OneIn(3)) file += mixed ? choices.Pick(kLineEnds) : usual;
  }
  return file;
}

Query RandomQuery(Choices& choices, const Names& names, std::size_t file) {
  static constexpr std::string_view kAround[] = {"", "", "", " ", "\t", " \v"};
  Query query;
  query.file = file;
  query.section = std::string(choices.Pick(kAround)) +
                  VaryCase(choices, choices.Pick(names.sections)) +
                  std::string(choices.Pick(kAround));
  query.key = std::string(choices.Pick(kAround)) + VaryCase(choices, choices.Pick(names.keys)) +
              std::string(choices.Pick(kAround));
  return query;
}

bool HaveWine() { return !kQueryExe.empty(); }

constexpr const char* kNoWine =
    "needs the MinGW-w64 cross compiler and Wine (Debian packages g++-mingw-w64-x86-64-posix "
    "and wine64; scripts/deps.sh test installs them), then a new cmake configure";

TEST(ProfileDifferentialTest, ReaderAgreesWithTheProfileApiOnGeneratedFiles) {
  if (!HaveWine()) GTEST_SKIP() << kNoWine;
  std::uint32_t seed = kDefaultSeed;
  if (const char* chosen = std::getenv("KOLVADEX_PROFILE_SEED"); chosen != nullptr) {
    seed = static_cast<std::uint32_t>(std::strtoul(chosen, nullptr, 10));
  }
  Choices choices(seed);
  std::vector<std::string> files;
  std::vector<Query> queries;
  for (int i = 0; i < kFiles; ++i) {
    const Names names = ChooseNames(choices);
    files.push_back(ProfileFile(choices, names));
    for (int q = 0; q < kQueriesPerFile; ++q) {
      queries.push_back(RandomQuery(choices, names, files.size() - 1));
    }
  }
  const std::vector<std::string> windows = AskWindows(files, queries);
  ASSERT_EQ(windows.size(), queries.size());
  int disagreements = 0;
  std::size_t found = 0;
  for (std::size_t i = 0; i < queries.size(); ++i) {
    const Query& query = queries[i];
    const std::string ours = GetProfileString(files[query.file], query.section, query.key);
    if (!windows[i].empty()) ++found;
    if (ours == windows[i]) continue;
    if (++disagreements <= 10) {
      ADD_FAILURE() << "seed " << seed << ", file " << query.file << ": "
                    << Escaped(files[query.file]) << "\nsection " << Escaped(query.section)
                    << ", key " << Escaped(query.key)
                    << "\nGetPrivateProfileStringA: " << Escaped(windows[i])
                    << "\nreader:                   " << Escaped(ours);
    }
  }
  EXPECT_EQ(disagreements, 0) << "of " << queries.size() << " queries";
  // The files must be worth asking: many queries find a value.
  EXPECT_GT(found, queries.size() / 4);
  std::cout << "seed " << seed << ": " << queries.size() << " queries on " << files.size()
            << " files, " << found << " found a value, " << disagreements << " disagreements\n";
}

// Where Wine parts from the reader. Windows (and the reader) end a section name
// at the first "]" and take a "[" line without "]" as a header up to the line
// end; Wine ends the name at the last "]" and takes a "[" line without "]" for
// a key line. A line without "=" that names a key hides a later value of that
// key in Wine; the reader skips such lines.
TEST(ProfileDifferentialTest, KnownDifferencesOfWine) {
  if (!HaveWine()) GTEST_SKIP() << kNoWine;
  struct Case {
    std::string file;
    std::string section;
    std::string key;
    std::string reader;
    std::string wine;
  };
  const Case cases[] = {
      {"[T]\n[GETTERM\nSQL001=v\n", "GETTERM", "SQL001", "v", ""},
      {"[T]\n[GETTERM\nSQL001=v\n", "T", "SQL001", "", "v"},
      {"[A]B]\nSQL001=v\n", "A", "SQL001", "v", ""},
      {"[A]B]\nSQL001=v\n", "A]B", "SQL001", "", "v"},
      {"[S]\nSQL001\nSQL001=v\n", "S", "SQL001", "v", ""},
  };
  std::vector<std::string> files;
  std::vector<Query> queries;
  for (const Case& c : cases) {
    files.push_back(c.file);
    queries.push_back({files.size() - 1, c.section, c.key});
  }
  const std::vector<std::string> wine = AskWindows(files, queries);
  ASSERT_EQ(wine.size(), queries.size());
  for (std::size_t i = 0; i < queries.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(Escaped(c.file) + ", section " + Escaped(c.section));
    EXPECT_EQ(GetProfileString(c.file, c.section, c.key), c.reader);
    EXPECT_EQ(wine[i], c.wine) << "Wine changed here: compare it with Windows again";
  }
}

}  // namespace
}  // namespace kolvadex::statement
