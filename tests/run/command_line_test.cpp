/*
 * Tests the command-line stage: the check that enough arguments were given, and how ReadArguments
 * fills a RunState with the section name, the credential file, the trace switch and the
 * parameters. Parse runs both stages the way a run would, calling ReadArguments only when the
 * count check passes. It collects the exit status and everything written into one Parsed value.
 * The cases cover the exact switch and its lookalikes, escaping in the trace lines, the header and
 * usage for too few arguments, and the limit of 99 parameters.
 */
#include "run/command_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/version.h"
#include "statement/substitution.h"

namespace kolvadex {
namespace {

// result is the exit status Parse derives (0 or 1), state is whatever ReadArguments filled in, and
// out is all text written to the one stream.
struct Parsed {
  int result;
  RunState state;
  std::string out;
};

// Takes the vector by value because it puts the program name in front, as in argv, so each test
// lists only the real arguments.
Parsed Parse(std::vector<std::string_view> args) {
  args.insert(args.begin(), "kolvadex");
  Parsed parsed{0, {}, {}};
  std::ostringstream out;
  // Starts at 1 so that a failed count check gives status 1 without ReadArguments ever running.
  parsed.result = 1;
  if (HasEnoughArguments(args, out)) {
    const std::optional<std::string> refused = ReadArguments(args, parsed.state, out);
    // The refusal goes to the same stream after anything ReadArguments already wrote.
    // AtMost99Parameters shows that a refused run writes nothing else.
    if (refused) out << *refused << "\n";
    parsed.result = refused ? 1 : 0;
  }
  parsed.out = out.str();
  return parsed;
}

TEST(CommandLineTest, TraceSwitchAndParameters) {
  // The "/D" between the parameters is removed from the list, and "a" and "b" are still echoed as
  // Parm lines even though the switch comes after "a".
  const Parsed p = Parse({"S", "F", "a", "/D", "b"});
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.state.section_name, "S");
  EXPECT_EQ(p.state.credential_file, "F");
  EXPECT_TRUE(p.state.trace);
  EXPECT_EQ(p.state.parameters, (statement::ParameterList{"a", "b"}));
  EXPECT_EQ(p.out, " Parm = 'a'\n Parm = 'b'\n");
}

// A parameter's control characters cannot forge a line of the trace.
TEST(CommandLineTest, ParameterLinesEscapeControlCharacters) {
  // Only the printed line is escaped: the newline shows as \x0A, while the stored parameter keeps
  // the raw byte.
  const Parsed p = Parse({"S", "F", "a\n SQL-Fehler : 0", "/D"});
  EXPECT_EQ(p.state.parameters, (statement::ParameterList{"a\n SQL-Fehler : 0"}));
  EXPECT_EQ(p.out, " Parm = 'a\\x0A SQL-Fehler : 0'\n");
}

TEST(CommandLineTest, TraceSwitchAloneGivesNoParameters) {
  const Parsed p = Parse({"S", "F", "/d"});
  EXPECT_EQ(p.result, 0);
  EXPECT_TRUE(p.state.trace);
  EXPECT_TRUE(p.state.parameters.empty());
  EXPECT_EQ(p.out, "");
}

TEST(CommandLineTest, LookalikesOfTheSwitchAreParameters) {
  // In the first position "/D" is the section name, not the switch. "-D", "/debug", "/DD" and even
  // the empty string are all kept as parameters, and since there is no trace nothing is printed.
  const Parsed p = Parse({"/D", "F", "-D", "/debug", "/DD", ""});
  EXPECT_EQ(p.result, 0);
  EXPECT_FALSE(p.state.trace);
  EXPECT_EQ(p.state.section_name, "/D");
  EXPECT_EQ(p.state.parameters, (statement::ParameterList{"-D", "/debug", "/DD", ""}));
  EXPECT_EQ(p.out, "");
}

TEST(CommandLineTest, TooFewArgumentsPrintHeaderAndUsage) {
  std::string notice = std::string("** (c) KOLVADEX-Entwickler, Version ") + kVersion;
  // Padding to 52 characters makes the closing "**" end in the same column as the other boxed
  // lines.
  notice.resize(52, ' ');
  const std::string expected = std::string("\n") +
                               "******************************************************\n" + notice +
                               "**\n" +
                               "** Projekt      : QUAVENTIS                         **\n"
                               "** Tool         : KOLVADEX                          **\n"
                               "** Beschreibung : Ausfuehren einer SQL-UPDATE       **\n"
                               "**                Anweisung                         **\n"
                               "**                                                  **\n"
                               "******************************************************\n"
                               "\n"
                               "Falsche Anzahl Parameter\n"
                               "\n"
                               "Befehlsformat: \n"
                               "KOLVADEX.EXE Sektionsname INI-Dateiname n-Parameter  \n"
                               "\n"
                               "Sektionsname  = Name der Sektion in der Ini-Datei \n"
                               "INI-Dateiname = Dateiname der Entschluesselten QUAVENTIS-INI \n"
                               "Parameter     = Schluesselwert \n"
                               "\n"
                               "Beispiel:\n"
                               "KOLVADEX.EXE GETTERM .\\FILES\\QV.INI \"Parameter01\"\n . . .\n";
  // Zero, one and two arguments after the program name are all too few: each prints the same
  // header and usage and gives status 1.
  for (const auto& args : {std::vector<std::string_view>{}, std::vector<std::string_view>{"S"},
                           std::vector<std::string_view>{"S", "F"}}) {
    const Parsed p = Parse(args);
    EXPECT_EQ(p.result, 1);
    EXPECT_EQ(p.out, expected);
  }
}

TEST(CommandLineTest, AtMost99Parameters) {
  // The limit the substitution sets: placeholders have two digits.
  static_assert(statement::kMaxParameters == 99);
  // The strings live in storage so that the string_views in args stay valid. Element 99 is kept
  // back for the second call.
  std::vector<std::string> storage(100, "p");
  std::vector<std::string_view> args = {"S", "F", "/D"};
  // "/D" is not a parameter, so this makes exactly 99 parameters, which are accepted.
  args.insert(args.end(), storage.begin(), storage.begin() + 99);
  EXPECT_EQ(Parse(args).result, 0);
  // The 100th parameter is refused with status 1. The output is only the refusal line: no Parm
  // lines are printed, although the trace is on.
  args.push_back(storage.back());
  const Parsed p = Parse(args);
  EXPECT_EQ(p.result, 1);
  EXPECT_EQ(p.out, "Zu viele Parameter: hoechstens 99 sind erlaubt\n");
}

}  // namespace
}  // namespace kolvadex
