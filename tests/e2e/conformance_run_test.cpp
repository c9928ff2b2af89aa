// End to end on every backend: the built kolvadex runs as a process in a
// temporary working folder against a real database (SQLite file, the Oracle
// stand-in, the test run's PostgreSQL server) with a credential file and the
// statement file kCommonStatements. What only one backend does is tested
// beside its instantiation (sqlite_run_test.cpp, oracle_run_test.cpp,
// postgresql_run_test.cpp).
#include <cctype>
#include <optional>
#include <string>

#include "support/conformance.h"

namespace kolvadex::testing {
namespace {

TEST_P(BackendTest, SuccessfulRunPrintsNothing) {
  const ProcessResult result = Run({"CLOSE", "QV.INI", "alpha"});
  EXPECT_EQ(result.exit_status, 58);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  backend().ExpectCommitted(1);
  ExpectPasswordKept(result);
  EXPECT_EQ(backend().Rows(), "1/alpha/closed 2/beta/open 3/gamma/open");
}

TEST_P(BackendTest, SuccessfulRunWithTrace) {
  const Credentials login = backend().Login();
  const ProcessResult result = Run({"CLOSE", "QV.INI", "beta", "/D"});
  EXPECT_EQ(result.exit_status, 58);
  EXPECT_EQ(result.out,
            " Parm = 'beta'\n"
            "\n DB-Informationen:\n"
            "  DbSys    = '" +
                login.database_system +
                "'\n"
                "  DbName   = '" +
                login.service +
                "'\n"
                "  Benutzer = '" +
                login.user +
                "'\n"
                "  Passwort = '********'\n"
                "\nStr GetIniValues\n"
                "  >>>>> SQL-Statement <<<<<\n"
                "\n SQL-Fehler : 0\n");
  ExpectPasswordKept(result);
  EXPECT_EQ(backend().Rows(), "1/alpha/open 2/beta/closed 3/gamma/open");
}

TEST_P(BackendTest, DatabaseSystemInAnyCase) {
  // As on Windows, the statement file's name is found whatever the case of
  // the database system.
  Credentials login = backend().Login();
  for (char& c : login.database_system) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  WriteCredentials(login);
  EXPECT_EQ(Run({"CLOSE", "QV.INI", "alpha"}).exit_status, 58);
  EXPECT_EQ(State(1), "closed");
}

TEST_P(BackendTest, NoRowProcessedIs1403AndStillCommits) {
  const std::string before = backend().Rows();
  for (const char* section : {"CLOSE", "DELETE_NONE", "INSERT_NONE"}) {
    SCOPED_TRACE(section);
    const ProcessResult result = Run({section, "QV.INI", "delta", "/D"});
    EXPECT_EQ(result.exit_status, 58);
    EXPECT_TRUE(result.out.ends_with("\n SQL-Fehler : 1403\n")) << result.out;
    backend().ExpectCommitted(0);
  }
  EXPECT_EQ(backend().Rows(), before);
}

// A query is not a change: no row is no news.
TEST_P(BackendTest, QueryRunsAndIsNoChange) {
  for (const char* section : {"QUERY", "QUERY_NONE"}) {
    SCOPED_TRACE(section);
    const ProcessResult result = Run({section, "QV.INI", "x", "/D"});
    EXPECT_EQ(result.exit_status, 58);
    EXPECT_TRUE(result.out.ends_with("\n SQL-Fehler : 0\n")) << result.out;
  }
}

TEST_P(BackendTest, MissingSectionEndsWithStatus3) {
  const ProcessResult quiet = Run({"NOSUCH", "QV.INI", "x"});
  EXPECT_EQ(quiet.exit_status, 3);
  EXPECT_EQ(quiet.out, "");
  backend().ExpectNothingBegun();
  const ProcessResult traced = Run({"NOSUCH", "QV.INI", "/D"});
  EXPECT_EQ(traced.exit_status, 3);
  EXPECT_TRUE(traced.out.ends_with("\nStr GetIniValues\n")) << traced.out;
}

TEST_P(BackendTest, RejectedStatementIsRolledBackWithStatus4) {
  const struct {
    const char* section;
    Refusal refusal;
  } cases[] = {
      {"BROKEN", Refusal::kNoSuchTable},
      {"DUPLICATE", Refusal::kUniqueViolation},
      {"TWO", Refusal::kTwoStatements},
  };
  for (const auto& c : cases) ExpectRefused(c.section, backend().Refused(c.refusal));
  EXPECT_EQ(backend().Rows(), "1/alpha/open 2/beta/open 3/gamma/open");
}

// A placeholder of the statement file that no parameter fills would reach
// the database as text (inside quotes, an ordinary literal written into the
// data): refused before anything is executed. A parameter's own text is
// never refused.
TEST_P(BackendTest, PlaceholderLeftWithoutItsValueIsRefused) {
  const struct {
    std::vector<std::string> args;
    const char* line;
  } cases[] = {
      {{"LEFTOVER", "QV.INI", "alpha"},
       "Platzhalter $parm02 in Sektion 'LEFTOVER' bleibt ohne Wert: 1 Parameter angegeben; "
       "Anweisung wird nicht ausgefuehrt\n"},
      {{"LEFTOVER", "QV.INI", "/D"},
       "Platzhalter $parm02 in Sektion 'LEFTOVER' bleibt ohne Wert: 0 Parameter angegeben; "
       "Anweisung wird nicht ausgefuehrt\n"},
      {{"REPEATED", "QV.INI", "alpha"},
       "Platzhalter $parm01 in Sektion 'REPEATED' bleibt ohne Wert: nur sein erstes Vorkommen "
       "wird ersetzt (1 Parameter angegeben); Anweisung wird nicht ausgefuehrt\n"},
      // Parameter 1 brings in a $parm02 before the file's own, which takes the value.
      {{"BROUGHT_IN", "QV.INI", "$parm02", "beta"},
       "Platzhalter $parm02 in Sektion 'BROUGHT_IN' bleibt ohne Wert: den Wert bekam ein $parm02, "
       "das ein frueherer Parameter mitbrachte (2 Parameter angegeben); Anweisung wird nicht "
       "ausgefuehrt\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    const ProcessResult result = Run(c.args);
    EXPECT_EQ(result.exit_status, 3);
    EXPECT_TRUE(result.out.ends_with(c.line)) << result.out;
    backend().ExpectNothingBegun();
  }
  EXPECT_EQ(backend().Rows(), "1/alpha/open 2/beta/open 3/gamma/open");
  const ProcessResult own = Run({"SET_STATE", "QV.INI", "$parm02"});
  EXPECT_EQ(own.exit_status, 58) << own.out;
  EXPECT_EQ(backend().Rows(), "1/alpha/$parm02 2/beta/open 3/gamma/open");
}

TEST_P(BackendTest, SingleStatementWithATrailingSemicolon) {
  const std::optional<Failure> refused = backend().TrailingSemicolon();
  if (refused.has_value()) {
    ExpectRefused("SEMICOLON", *refused, "2");
  } else {
    const ProcessResult result = Run({"SEMICOLON", "QV.INI", "2"});
    EXPECT_EQ(result.exit_status, 58) << result.out;
    EXPECT_EQ(backend().Rows(), "1/alpha/open 2/beta/done 3/gamma/open");
  }
}

}  // namespace
}  // namespace kolvadex::testing
