// End to end for kolvadex-check: the built program reads small statement
// files, and for each kind of finding kolvadex itself runs the same file
// (on SQLite, and on the Oracle stand-in for what only Oracle refuses),
// mostly as a rehearsal, which shows the statement as sent: the run does
// what the finding says.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/version.h"
#include "support/backend.h"
#include "support/oracle_backend.h"
#include "support/process.h"
#include "support/sqlite_backend.h"
#include "support/temp_dir.h"

namespace kolvadex::testing {
namespace {

using namespace std::string_literals;

// Runs the built kolvadex-check with `dir` as working directory, so the relative file names in
// `args` resolve there; the tests compare the result's out, err and exit_status.
ProcessResult Check(const std::string& dir, const std::vector<std::string>& args) {
  std::vector<std::string> command{KOLVADEX_CHECK_BINARY};
  command.insert(command.end(), args.begin(), args.end());
  ProcessOptions options;
  options.working_dir = dir;
  return RunProcess(command, options);
}

// Whether the program under test is the Windows build, which
// scripts/test-windows.sh drives through Wine with KOLVADEX_WINDOWS_BUILD set.
bool WindowsBuild() {
  // Any non-empty value selects the Windows expectations; an unset or empty variable leaves the
  // tests expecting the other build's behaviour.
  const char* windows = std::getenv("KOLVADEX_WINDOWS_BUILD");
  return windows != nullptr && *windows != '\0';
}

// The lines of the rehearsal of a statement the database executed.
std::string Rehearsed(const std::string& statement, int rows) {
  // Fits only a rehearsal that executed the statement: the statement as sent, the row count, then
  // the rollback line. Cases where the rehearsal declines or the database reports an error spell
  // out their other lines in full.
  return "\n Probelauf - Anweisung wie gesendet:\n" + statement +
         "\n Verarbeitete Zeilen: " + std::to_string(rows) +
         "\nProbelauf: zurueckgerollt, nichts festgeschrieben\n";
}

// The table as a case expects it after its run unless it sets `rows`: a rehearsal rolls back and a
// refused run changes nothing, so only a committed plain run can differ.
constexpr const char* kUntouched = "1/alpha/open 2/beta/open 3/gamma/open";

// One kind of finding: a statement file, the lines kolvadex-check prints for
// it (each after "KOLVADEX.SQLITE.INI:"), and a run of that file that shows
// what the finding says.
struct FindingCase {
  // Also the generated test name, after the mapping at the instantiation turns every character
  // other than a letter or digit into '_'.
  const char* name;
  std::string file;
  std::vector<std::string> sections;  // named to kolvadex-check after the file
  // Findings without the 'KOLVADEX.SQLITE.INI:' prefix and the newline, which the test adds to
  // each.
  std::vector<std::string> lines;
  // The run: argument 1 and the parameters (QV.INI goes between them).
  std::vector<std::string> run;
  // True runs with DryRun(), so an executed statement is echoed and rolled back; false is a plain
  // run, used where the run stops before executing or, as in the second-section case, where the
  // committed change is the proof.
  bool rehearsal;
  // The run's exit status; kolvadex-check itself is expected to end with 1 in every case.
  int status;
  // Expected standard output of the run; empty where the run prints nothing there.
  std::string output;
  // Only a plain run that commits needs another value, e.g. row 1 reading 'first' when only the
  // first of two [S] sections is read.
  std::string rows = kUntouched;
};

// Tails of finding lines; cases join them to a literal with the `s` suffix, so the left side is a
// std::string and + concatenates instead of adding to a pointer.
const char* const kStatus3 = ": ein Lauf findet keine Anweisung (Status 3)";
const char* const kNeverRead = ": wird nie gelesen";
const char* const kNotRun = ": ein Lauf fuehrt die Anweisung nicht aus (Status 3)";

// Each case's run shows its finding in the data or the output: a key after a gap is never read, so
// the rehearsal sends `all_rows` and reports 3 rows, not the 1 that ID = 1 would give.
std::vector<FindingCase> FindingCases() {
  // `sent` is `update`'s value as a run sends it, with one space before and after, as every
  // rehearsal here shows; `all_rows` is what is sent when the WHERE piece is never read.
  const std::string update = "SQL001=UPDATE TERM SET STATE = 'x' WHERE ID = 1\n";
  const std::string sent = " UPDATE TERM SET STATE = 'x' WHERE ID = 1 ";
  const std::string all_rows = " UPDATE TERM SET STATE = 'x' ";
  return {
      // 1. No statement.
      {"no SQL001",
       "[S]\nSQL002=UPDATE TERM SET STATE = 'x'\n",
       {},
       {"1: [S] kein SQL001"s + kStatus3,
        "2: [S] SQL002 nach einer Luecke (SQL001 fehlt)"s + kNeverRead},
       {"S", "v"},
       false,
       3,
       ""},
      {"empty SQL001",
       "[S]\nsql001=\n",
       {},
       {"2: [S] sql001 ist leer"s + kStatus3},
       {"S", "v"},
       false,
       3,
       ""},
      {"section named but missing",
       "[S]\n" + update,
       {"NOSUCH"},
       {"0: [NOSUCH] diese Sektion gibt es in der Datei nicht"s + kStatus3},
       {"NOSUCH", "v"},
       false,
       3,
       ""},
      {"file without sections",
       "; nothing yet\n",
       {},
       {"0: [] die Datei hat keine Sektion"s + kStatus3},
       {"S", "v"},
       false,
       3,
       ""},
      // 2. Keys never read.
      {"key after a gap",
       "[S]\nSQL001=UPDATE TERM SET STATE = 'x'\nSQL003=WHERE ID = 1\n",
       {},
       {"3: [S] SQL003 nach einer Luecke (SQL002 fehlt)"s + kNeverRead},
       {"S", "v"},
       true,
       58,
       Rehearsed(all_rows, 3)},
      {"key after an empty one",
       "[S]\nSQL001=UPDATE TERM SET STATE = 'x'\nSQL002=\nSQL003=WHERE ID = 1\n",
       {},
       {"4: [S] SQL003 nach einer Luecke (SQL002 ist leer)"s + kNeverRead},
       {"S", "v"},
       true,
       58,
       Rehearsed(all_rows, 3)},
      {"key that looks like a statement key",
       "[S]\nSQL001=UPDATE TERM SET STATE = 'x'\nSQL02=WHERE ID = 1\nSQL_3=AND 1 = 0\n",
       {},
       {"3: [S] SQL02 ist kein Anweisungsschluessel (gemeint ist wohl SQL002)"s + kNeverRead,
        "4: [S] SQL_3 ist kein Anweisungsschluessel (gemeint ist wohl SQL003)"s + kNeverRead},
       {"S", "v"},
       true,
       58,
       Rehearsed(all_rows, 3)},
      // 3. Repeated sections and keys, headers that read otherwise.
      {"second section of a name",
       "[S]\nSQL001=UPDATE TERM SET STATE = 'first' WHERE ID = 1\n"
       "[s]\nSQL001=UPDATE TERM SET STATE = 'second' WHERE ID = 2\n",
       {},
       {"3: [s] weitere Sektion dieses Namens (die erste in Zeile 1): ein Lauf liest nur die "
        "erste, diese nie"},
       {"s", "v"},
       false,
       58,
       "",
       "1/alpha/first 2/beta/open 3/gamma/open"},
      {"second key of a name",
       "[S]\n" + update + "sql001=UPDATE TERM SET STATE = 'x' WHERE ID = 2\n",
       {},
       {"3: [S] Schluessel sql001 ein weiteres Mal (zuerst in Zeile 2): es gilt der erste Wert, "
        "dieser wird nie gelesen"},
       {"S", "v"},
       true,
       58,
       Rehearsed(sent, 1)},
      {"header with a second bracket",
       "[A]B]\n" + update,
       {},
       {"1: [A] Kopfzeile '[A]B]': der Name endet am ersten ']', die Sektion heisst 'A', der "
        "Rest der Zeile wird nie gelesen"},
       {"A]B", "v"},
       false,
       3,
       ""},
      {"header without a bracket",
       "[C\n" + update,
       {},
       {"1: [C] Kopfzeile ohne ']': der Name reicht bis zum Zeilenende, die Sektion heisst 'C'"},
       {"C", "v"},
       true,
       58,
       Rehearsed(sent, 1)},
      {"key before the first section",
       "SQL001=UPDATE TERM SET STATE = 'x'\n[S]\nSQL002=WHERE ID = 1\n",
       {},
       {"1: [] Schluessel SQL001 vor der ersten Sektion"s + kNeverRead,
        "2: [S] kein SQL001"s + kStatus3,
        "3: [S] SQL002 nach einer Luecke (SQL001 fehlt)"s + kNeverRead},
       {"S", "v"},
       false,
       3,
       ""},
      {"line without an equals sign",
       "[S]\nSQL001=UPDATE TERM SET STATE = 'x'\n  WHERE ID IN (1)\n",
       {},
       {"3: [S] Zeile ohne '=' ist weder Schluessel noch Sektion"s + kNeverRead},
       {"S", "v"},
       true,
       58,
       Rehearsed(all_rows, 3)},
      {"line that reads as another key",
       "[S]\nSQL001=UPDATE TERM SET STATE = 'x'\n  WHERE ID = 1\n",
       {},
       {"3: [S] Schluessel 'WHERE ID' liest ein Lauf nicht (nur SQL001, SQL002, ..., ROWS und "
        "TIMEOUT)"s +
        kNeverRead},
       {"S", "v"},
       true,
       58,
       Rehearsed(all_rows, 3)},
      // 4. Quotes.
      {"value in one pair of quotes",
       "[S]\nSQL001=UPDATE TERM SET STATE = 'x' WHERE NAME =\nSQL002='alpha'\n",
       {},
       {"3: [S] SQL002 steht ganz in '...': ein Lauf entfernt dieses Paar Anfuehrungszeichen"},
       {"S", "v"},
       true,
       4,
       "\n Probelauf - Anweisung wie gesendet:\n UPDATE TERM SET STATE = 'x' WHERE NAME = alpha "
       "\n\n SQL-Fehler : -1\nProbelauf: zurueckgerollt, nichts festgeschrieben\n"},
      {"quote that never closes",
       "[S]\nSQL001=UPDATE TERM SET STATE = 'x\nSQL002=WHERE ID = 1\n",
       {},
       {"2: [S] ' in SQL001 wird nie geschlossen: die Datenbank weist die Anweisung zurueck "
        "(Status 4)"},
       {"S", "v"},
       false,
       4,
       "\n SQL-Fehler : -1\n"},
      // 5. A "--" comment before the last piece.
      {"comment that hides the rest",
       "[S]\nSQL001=UPDATE TERM SET STATE = 'x' -- the term\nSQL002=WHERE ID = 1\n"
       "SQL003=AND NAME = 'alpha'\n",
       {},
       {"2: [S] -- in SQL001 macht den Rest der Anweisung zum Kommentar: die Datenbank fuehrt "
        "SQL002 bis SQL003 nicht aus"},
       {"S", "v"},
       true,
       58,
       Rehearsed(" UPDATE TERM SET STATE = 'x' -- the term WHERE ID = 1 AND NAME = 'alpha' ", 3)},
      // 6. Placeholders.
      {"placeholder twice",
       "[S]\nSQL001=UPDATE TERM SET STATE = '$parm01'\nSQL002=WHERE NAME = '$parm01'\n",
       {},
       {"3: [S] $parm01 ein weiteres Mal (zuerst in Zeile 2): nur das erste Vorkommen wird "
        "ersetzt, ein Lauf weist die Anweisung ab (Status 3)"},
       {"S", "alpha"},
       false,
       3,
       "Platzhalter $parm01 in Sektion 'S' bleibt ohne Wert: nur sein erstes Vorkommen wird "
       "ersetzt (1 Parameter angegeben); Anweisung wird nicht ausgefuehrt\n"},
      {"gap in the placeholders",
       "[S]\nSQL001=UPDATE TERM SET STATE = '$parm01'\nSQL002=WHERE ID = $parm03\n",
       {},
       {"3: [S] $parm02 fehlt, $parm03 kommt vor: ein Aufrufer muss trotzdem mindestens 3 "
        "Parameter angeben"},
       {"S", "x", "1"},
       false,
       3,
       "Platzhalter $parm03 in Sektion 'S' bleibt ohne Wert: 2 Parameter angegeben; Anweisung "
       "wird nicht ausgefuehrt\n"},
      {"placeholder in capitals",
       "[S]\nSQL001=UPDATE TERM SET STATE = '$PARM01' WHERE ID = 1\n",
       {},
       {"2: [S] $PARM01 ist kein Platzhalter (nur $parm01 in Kleinbuchstaben): geht "
        "unveraendert an die Datenbank"},
       {"S", "x"},
       true,
       58,
       Rehearsed(" UPDATE TERM SET STATE = '$PARM01' WHERE ID = 1 ", 1)},
      {"placeholder with one digit",
       "[S]\nSQL001=UPDATE TERM SET STATE = '$parm1' WHERE ID = 1\n",
       {},
       {"2: [S] $parm1 ist kein Platzhalter (zwei Ziffern: $parm01): geht unveraendert an die "
        "Datenbank"},
       {"S", "x"},
       true,
       58,
       Rehearsed(" UPDATE TERM SET STATE = '$parm1' WHERE ID = 1 ", 1)},
      {"placeholder zero",
       "[S]\nSQL001=UPDATE TERM SET STATE = '$parm00' WHERE ID = 1\n",
       {},
       {"2: [S] $parm00 ist kein Platzhalter (sie zaehlen ab $parm01): geht unveraendert an die "
        "Datenbank"},
       {"S", "x"},
       true,
       58,
       Rehearsed(" UPDATE TERM SET STATE = '$parm00' WHERE ID = 1 ", 1)},
      {"placeholder with three digits",
       "[S]\nSQL001=UPDATE TERM SET STATE = '$parm010' WHERE ID = 1\n",
       {},
       {"2: [S] $parm010 wird als $parm01 und '0' gelesen: der Parameter ersetzt nur $parm01, "
        "'0' bleibt dahinter stehen"},
       {"S", "x"},
       true,
       58,
       Rehearsed(" UPDATE TERM SET STATE = 'x0' WHERE ID = 1 ", 1)},
      // 7. The statement itself.
      {"first word",
       "[S]\nSQL001=SELECT COUNT(*) FROM TERM\n",
       {},
       {"2: [S] Anweisung beginnt mit 'SELECT', nicht mit UPDATE, DELETE, INSERT oder MERGE: ein "
        "Probelauf fuehrt sie nicht aus (Status 3)"},
       {"S", "v"},
       true,
       3,
       "\n Probelauf - Anweisung wie gesendet:\n SELECT COUNT(*) FROM TERM \nProbelauf: nur "
       "UPDATE, DELETE, INSERT und MERGE werden ausgefuehrt; diese Anweisung wird nicht "
       "ausgefuehrt\n"},
      {"first word from a placeholder",
       "[S]\nSQL001=$parm01 TERM SET STATE = 'x' WHERE ID = 1\nROWS=1\n",
       {},
       {"2: [S] Anweisung beginnt mit $parm01: erst der Parameter entscheidet, ob ROWS gilt und "
        "ob ein Probelauf sie ausfuehrt"},
       {"S", "UPDATE"},
       true,
       58,
       Rehearsed(sent, 1)},
      {"nothing but a comment",
       "[S]\nSQL001=-- closes the term\n",
       {},
       {"2: [S] Anweisung besteht nur aus Kommentaren: ein Lauf aendert nichts"},
       {"S", "v"},
       false,
       4,
       "\n SQL-Fehler : -1\n"},
      {"ROWS on a statement that changes no rows",
       "[S]\nSQL001=SELECT COUNT(*) FROM TERM\nROWS=1\n",
       {},
       {"2: [S] Anweisung beginnt mit 'SELECT', nicht mit UPDATE, DELETE, INSERT oder MERGE: ein "
        "Probelauf fuehrt sie nicht aus (Status 3)",
        "3: [S] ROWS gilt nur fuer UPDATE, DELETE, INSERT und MERGE, die Anweisung beginnt mit "
        "'SELECT'"s +
            kNotRun},
       {"S", "v"},
       false,
       3,
       "ROWS in Sektion 'S' gilt nur fuer UPDATE, DELETE, INSERT und MERGE; Anweisung wird nicht "
       "ausgefuehrt\n"},
      {"malformed ROWS",
       "[S]\n" + update + "ROWS=1..2\n",
       {},
       {"3: [S] ROWS: ungueltiger Wert '1..2' (erlaubt: N, N-M, N- oder -M)"s + kNotRun},
       {"S", "v"},
       false,
       3,
       "ROWS in Sektion 'S' von KOLVADEX.SQLITE.INI: ungueltiger Wert '1..2' (erlaubt: N, N-M, "
       "N- oder -M); Anweisung wird nicht ausgefuehrt\n"},
      {"malformed TIMEOUT",
       "[S]\n" + update + "TIMEOUT=0\n",
       {},
       {"3: [S] TIMEOUT: ungueltiger Wert '0' (erlaubt: ganze Sekunden von 1 bis 2147483)"s +
        kNotRun},
       {"S", "v"},
       false,
       3,
       "TIMEOUT in Sektion 'S' von KOLVADEX.SQLITE.INI: ungueltiger Wert '0' (erlaubt: ganze "
       "Sekunden von 1 bis 2147483); Anweisung wird nicht ausgefuehrt\n"},
      {"two statements",
       "[S]\nSQL001=UPDATE TERM SET STATE = 'x' WHERE ID = 1;\n"
       "SQL002=UPDATE TERM SET STATE = 'y' WHERE ID = 2\n",
       {},
       {"2: [S] ';' in SQL001 trennt zwei Anweisungen: die Datenbank weist den Text zurueck "
        "(Status 4)"},
       {"S", "v"},
       false,
       4,
       "\n SQL-Fehler : -1\n"},
      // 8. Zero bytes and names no run reaches.
      {"zero byte",
       "[S]\nSQL001=UPDATE TERM SET STATE = 'x' \0\nSQL002=WHERE ID = 1\n"s,
       {},
       {"2: [S] SQL001 enthaelt ein Nullbyte"s + kNotRun},
       {"S", "v"},
       false,
       3,
       "Anweisung der Sektion 'S' in KOLVADEX.SQLITE.INI enthaelt ein Nullbyte und wird nicht "
       "ausgefuehrt\n"},
      {"empty section name",
       "[ ]\n" + update,
       {},
       {"1: [] leerer Sektionsname: nur ein leeres Argument 1 waehlt diese Sektion"},
       {"", "v"},
       true,
       58,
       Rehearsed(sent, 1)},
      {"section name with a zero byte",
       "[A\0B]\n"s + update,
       {},
       {"1: [A\\x00B] Sektionsname mit Nullbyte: kein Argument 1 kann ihn nennen, ein Lauf "
        "erreicht die Sektion nie"},
       {"A", "v"},
       false,
       3,
       ""},
      {"section name beyond ASCII",
       "[\xC3\x84NDERN]\n" + update,
       {},
       {"1: [\xC3\x84NDERN] Sektionsname mit Zeichen ausserhalb von ASCII: bei ihnen zaehlt die "
        "Gross- und Kleinschreibung, und Argument 1 muss sie in der Kodierung der Datei "
        "enthalten"},
       {"\xC3\xA4NDERN", "v"},
       false,
       3,
       ""},
  };
}

// One instance per FindingCase, each with its own file, check and run.
class CheckToolFindingTest : public ::testing::TestWithParam<FindingCase> {};

TEST_P(CheckToolFindingTest, LinesAndTheRunThatProvesThem) {
  const FindingCase& c = GetParam();
  // A fresh SQLite workbench per case, so no case's run sees data another case changed.
  const Workbench bench(std::make_unique<SqliteBackend>());
  // The statement file goes under the name the run reads, which the check below is given as
  // KOLVADEX.SQLITE.INI.
  bench.WriteStatements(c.file);

  // The file comes first, since a first argument is always taken as a file; named sections follow
  // and limit the check to them.
  std::vector<std::string> args{"KOLVADEX.SQLITE.INI"};
  args.insert(args.end(), c.sections.begin(), c.sections.end());
  const ProcessResult checked = Check(bench.dir().path(), args);
  std::string expected;
  // Every line carries the file name as prefix and ends in a newline, and nothing else may appear
  // on standard output.
  for (const std::string& line : c.lines) expected += "KOLVADEX.SQLITE.INI:" + line + "\n";
  EXPECT_EQ(checked.out, expected);
  EXPECT_EQ(checked.err, "");
  // Each case holds at least one finding, and findings end the check with status 1.
  EXPECT_EQ(checked.exit_status, 1);

  std::vector<std::string> run = c.run;
  // A run takes the section as argument 1 and the access file QV.INI as argument 2, before the
  // parameters: {"S", "v"} becomes S QV.INI v.
  run.insert(run.begin() + 1, "QV.INI");
  // A rehearsal is chosen where the output must show the statement as sent; a plain run where the
  // run is refused first or its commit is the evidence.
  const ProcessResult result = bench.Run(run, c.rehearsal ? DryRun() : ProcessOptions());
  EXPECT_EQ(result.exit_status, c.status);
  EXPECT_EQ(result.out, c.output);
  // The data check proves the finding's effect beyond the printed lines, e.g. row 1 reading
  // 'first' shows the second [s] section was never read.
  EXPECT_EQ(bench.backend().Rows(), c.rows);
}

INSTANTIATE_TEST_SUITE_P(Findings, CheckToolFindingTest, ::testing::ValuesIn(FindingCases()),
                         [](const ::testing::TestParamInfo<FindingCase>& param_info) {
                           // gtest allows only letters, digits and '_' in parameter names and
                           // needs them unique, so 'no SQL001' becomes no_SQL001; two case names
                           // differing only in such characters would clash.
                           std::string name = param_info.param.name;
                           for (char& c : name) {
                             // The cast keeps bytes above 127 from reaching isalnum as negative
                             // values, which it does not accept.
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// A trailing ";" is refused by Oracle alone: the same file is in order for
// SQLite, and the Oracle stand-in refuses it as Oracle does.
TEST(CheckToolOracleTest, TrailingSemicolonOnlyInAFileForOracle) {
  // Under the SQLite name this file is in order, so its trailing ';' is the only thing the Oracle
  // check has to report.
  const std::string file = "[S]\nSQL001=UPDATE TERM SET STATE = 'x' WHERE ID = 1;\n";
  const Workbench oracle(std::make_unique<OracleBackend>());
  oracle.WriteStatements(file);
  // The check picks its rules from the file name: the same text is a finding here and in order
  // under KOLVADEX.SQLITE.INI below.
  const ProcessResult checked = Check(oracle.dir().path(), {"KOLVADEX.ORACLE.INI"});
  EXPECT_EQ(checked.out,
            "KOLVADEX.ORACLE.INI:2: [S] Anweisung endet mit ';' (SQL001): Oracle weist sie zurueck "
            "(ORA-00911, Status 4)\n");
  EXPECT_EQ(checked.exit_status, 1);
  const ProcessResult run = oracle.Run({"S", "QV.INI", "v"});
  EXPECT_EQ(run.exit_status, 4);
  // The run fails with the error the finding names, ORA-00911, and with its status 4.
  EXPECT_EQ(run.out, ErrorLine(-911));

  const Workbench sqlite(std::make_unique<SqliteBackend>());
  sqlite.WriteStatements(file);
  const ProcessResult in_order = Check(sqlite.dir().path(), {"KOLVADEX.SQLITE.INI"});
  EXPECT_EQ(in_order.out, "KOLVADEX.SQLITE.INI: in Ordnung, 1 Sektion geprueft\n");
  EXPECT_EQ(in_order.exit_status, 0);
  // SQLite runs the same statement through to 58, the status the executed rehearsals in
  // FindingCases end with.
  EXPECT_EQ(sqlite.Run({"S", "QV.INI", "v"}).exit_status, 58);
}

// What a sound file looks like: nothing to report, PL/SQL blocks with ";"
// inside, literals and quoted names with what would otherwise be findings.
TEST(CheckToolTest, SoundFilesAreInOrder) {
  // A TempDir alone: only the check runs here, so no database is set up.
  const TempDir dir;
  // Each section holds what must not be reported: '--' and ';' inside literals, a q'[...]' literal
  // and a quoted name, a comment ending the last piece, CRLF line ends with ROWS and TIMEOUT, and
  // [BLOCK] split across two keys.
  dir.Write("KOLVADEX.ORACLE.INI",
            "; Statements of the batch jobs\n"
            "[CLOSETERM]\n"
            "SQL001=UPDATE TERM SET STATE = 'closed' -- the last piece may end in a comment\n"
            "[GETTERM]\r\n"
            "SQL001=UPDATE TERM SET STATE = 'closed', NOTE = 'a -- b; c'\r\n"
            "SQL002=WHERE NAME = '$parm01' AND \"x--\" = q'[it's; --]'\r\n"
            "ROWS=1\r\n"
            "TIMEOUT=30\r\n"
            "[BLOCK]\n"
            "SQL001=BEGIN UPDATE TERM SET STATE = '$parm02' WHERE NAME = '$parm01';\n"
            "SQL002=COMMIT; END;\n");
  // Dollar quoting hides a ';' and a lone quote; the trailing ';' after $parm01 gives no finding
  // in this file, where the Oracle file reports it.
  dir.Write("KOLVADEX.POSTGRESQL.INI",
            "[S]\nSQL001=UPDATE TERM SET NOTE = $$a; 'b$$ WHERE ID = $parm01;\n");
  const ProcessResult result =
      Check(dir.path(), {"KOLVADEX.ORACLE.INI", "KOLVADEX.POSTGRESQL.INI"});
  EXPECT_EQ(result.out,
            "KOLVADEX.ORACLE.INI:10: [BLOCK] Anweisung beginnt mit 'BEGIN', nicht mit UPDATE, "
            "DELETE, INSERT oder MERGE: ein Probelauf fuehrt sie nicht aus (Status 3)\n"
            "KOLVADEX.POSTGRESQL.INI: in Ordnung, 1 Sektion geprueft\n");
  EXPECT_EQ(result.exit_status, 1);
  // Section names after the files narrow the check to them, matched without regard to case
  // ('getterm' finds GETTERM); [BLOCK] is left out, so the status drops to 0.
  const ProcessResult named = Check(dir.path(), {"KOLVADEX.ORACLE.INI", "getterm", "CLOSETERM"});
  EXPECT_EQ(named.out, "KOLVADEX.ORACLE.INI: in Ordnung, 2 Sektionen geprueft\n");
  EXPECT_EQ(named.exit_status, 0);
}

TEST(CheckToolTest, ShowPrintsTheStatementAsARunAssemblesIt) {
  const TempDir dir;
  dir.Write("KOLVADEX.SQLITE.INI",
            "[OTHER]\nSQL001=DELETE FROM TERM\n"
            "[GETTERM]\n"
            "SQL001=UPDATE TERM SET STATE = '$parm02'\n"
            "SQL002=WHERE NAME = '$parm01'\tAND 1 = 1\n"
            "ROWS=1-\n"
            "TIMEOUT=30\n"
            "[PLAIN]\nSQL001=DELETE FROM TERM WHERE ID = 3\n");
  // --show may stand before the file and takes the next argument as its section.
  const ProcessResult shown = Check(dir.path(), {"--show", "getterm", "KOLVADEX.SQLITE.INI"});
  EXPECT_EQ(shown.out,
            "KOLVADEX.SQLITE.INI:3: [GETTERM] Anweisung, wie ein Lauf sie zusammensetzt (vor dem "
            "Ersetzen der Platzhalter):\n"
            " UPDATE TERM SET STATE = '$parm02' WHERE NAME = '$parm01'\\x09AND 1 = 1 \n"
            "KOLVADEX.SQLITE.INI:3: [GETTERM] Platzhalter: $parm01 (Zeile 5), $parm02 (Zeile 4); "
            "ein Lauf braucht mindestens 2 Parameter\n"
            "KOLVADEX.SQLITE.INI:3: [GETTERM] ROWS=1- TIMEOUT=30\n"
            "KOLVADEX.SQLITE.INI: in Ordnung, 1 Sektion geprueft\n");
  EXPECT_EQ(shown.exit_status, 0);

  // The --show=SECTION form works after the file too.
  const ProcessResult plain = Check(dir.path(), {"KOLVADEX.SQLITE.INI", "--show=PLAIN"});
  // Even with no placeholder, a run needs an argument after the access file, as the note says.
  EXPECT_EQ(plain.out,
            "KOLVADEX.SQLITE.INI:8: [PLAIN] Anweisung, wie ein Lauf sie zusammensetzt (vor dem "
            "Ersetzen der Platzhalter):\n"
            " DELETE FROM TERM WHERE ID = 3 \n"
            "KOLVADEX.SQLITE.INI:8: [PLAIN] keine Platzhalter: ein Lauf verwendet keinen Parameter "
            "(ein Argument nach der Zugangsdatei braucht er trotzdem, etwa /D)\n"
            "KOLVADEX.SQLITE.INI: in Ordnung, 1 Sektion geprueft\n");

  // --show of a missing section is an ordinary finding: status 1, not a command-line error.
  const ProcessResult missing = Check(dir.path(), {"--show", "NONE", "KOLVADEX.SQLITE.INI"});
  EXPECT_EQ(missing.out,
            "KOLVADEX.SQLITE.INI:0: [NONE] diese Sektion gibt es in der Datei nicht: ein Lauf "
            "findet keine Anweisung (Status 3)\n");
  EXPECT_EQ(missing.exit_status, 1);
}

// The first argument is a file whatever its name; a later one is a file when
// it is named KOLVADEX.<system>.INI, otherwise a section, which is checked in
// every file. A file that cannot be read gets its line on standard error,
// and the others are checked all the same.
TEST(CheckToolTest, FilesAndSectionsOnTheCommandLine) {
  const TempDir dir;
  const std::string sound = "[S]\nSQL001=UPDATE TERM SET STATE = 'x'\n";
  dir.Write("draft.ini", sound);
  dir.Write("kolvadex.sqlite.ini", sound);
  // A directory under a statement-file name, to get the 'not a regular file' error.
  std::filesystem::create_directory(dir.File("KOLVADEX.DIR.INI"));
  // draft.ini is a file only for being first; sub/kolvadex.sqlite.ini, KOLVADEX.DIR.INI and
  // kolvadex.sqlite.ini are files by name in any case; S and T are sections, checked in every
  // file, including draft.ini, which precedes T.
  const ProcessResult result = Check(dir.path(), {"draft.ini", "S", "sub/kolvadex.sqlite.ini",
                                                  "KOLVADEX.DIR.INI", "T", "kolvadex.sqlite.ini"});
  // S exists in both readable files, so only T is reported, once per file, in command-line order.
  EXPECT_EQ(result.out,
            "draft.ini:0: [T] diese Sektion gibt es in der Datei nicht: ein Lauf findet keine "
            "Anweisung (Status 3)\n"
            "kolvadex.sqlite.ini:0: [T] diese Sektion gibt es in der Datei nicht: ein Lauf findet "
            "keine Anweisung (Status 3)\n");
  // Two files that could not be read make the status 2 despite the findings.
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(result.err,
            "kolvadex-check: Anweisungsdatei sub/kolvadex.sqlite.ini gibt es nicht\n"
            "kolvadex-check: Anweisungsdatei KOLVADEX.DIR.INI ist keine regulaere Datei\n");

  // After --, -x.ini is taken as a file, not as the unknown option it would otherwise be.
  const ProcessResult dash = Check(dir.path(), {"--", "-x.ini"});
  EXPECT_EQ(dash.err, "kolvadex-check: Anweisungsdatei -x.ini gibt es nicht\n");
  EXPECT_EQ(dash.exit_status, 2);
}

// Findings are the check's answer (status 1, standard output); a file it
// cannot read is a failure (status 2, standard error), whatever the other
// files hold, as grep has it.
TEST(CheckToolTest, AFileNotReadIsTroubleWhateverElseWasFound) {
  const TempDir dir;
  dir.Write("KOLVADEX.SOUND.INI", "[S]\nSQL001=UPDATE TERM SET STATE = 'x'\n");
  dir.Write("KOLVADEX.FINDING.INI", "[S]\n");
  // A folder under a statement-file name, for the 'not a regular file' case.
  std::filesystem::create_directory(dir.File("KOLVADEX.FOLDER.INI"));
  // Resized to 256 << 20 bytes plus 1, one byte over the 256 MiB the error names.
  dir.Write("KOLVADEX.LARGE.INI", "");
  std::filesystem::resize_file(dir.File("KOLVADEX.LARGE.INI"),
                               (std::uintmax_t{256} << 20) + 1);  // sparse
  const std::string sound = "KOLVADEX.SOUND.INI: in Ordnung, 1 Sektion geprueft\n";
  const std::string finding =
      "KOLVADEX.FINDING.INI:1: [S] kein SQL001: ein Lauf findet keine Anweisung "
      "(Status 3)\n";
  struct StatusCase {
    std::vector<std::string> files;
    int status;
    std::string out;
    std::string err;
  };
  // Status 2 wins over findings in any order of files, and the other files are still checked and
  // printed: the large file sits between two that still get their lines.
  const StatusCase cases[] = {
      {{"KOLVADEX.SOUND.INI"}, 0, sound, ""},
      {{"KOLVADEX.FINDING.INI", "KOLVADEX.SOUND.INI"}, 1, finding + sound, ""},
      {{"KOLVADEX.MISSING.INI"}, 2, "", "KOLVADEX.MISSING.INI gibt es nicht"},
      {{"KOLVADEX.SOUND.INI", "KOLVADEX.FOLDER.INI"},
       2,
       sound,
       "KOLVADEX.FOLDER.INI ist keine regulaere Datei"},
      {{"KOLVADEX.MISSING.INI", "KOLVADEX.FINDING.INI"},
       2,
       finding,
       "KOLVADEX.MISSING.INI gibt es nicht"},
      {{"KOLVADEX.FINDING.INI", "KOLVADEX.LARGE.INI", "KOLVADEX.SOUND.INI"},
       2,
       finding + sound,
       "KOLVADEX.LARGE.INI ist groesser als 256 MiB und wird nicht gelesen"},
  };
  for (const StatusCase& c : cases) {
    // Names the failing case by its first and last file.
    SCOPED_TRACE(c.files.front() + " ... " + c.files.back());
    // Each set of files runs the check once; exit status, standard output and standard error are
    // all compared.
    const ProcessResult result = Check(dir.path(), c.files);
    EXPECT_EQ(result.exit_status, c.status);
    EXPECT_EQ(result.out, c.out);
    // The prefix and newline are added here; an empty `err` means standard error must stay empty.
    EXPECT_EQ(result.err, c.err.empty() ? "" : "kolvadex-check: Anweisungsdatei " + c.err + "\n");
  }
}

// A statement file's name is found as a run finds it, in any case: a
// variant alone is read.
TEST(CheckToolTest, FindsTheFileAsARunDoes) {
  const Workbench sqlite(std::make_unique<SqliteBackend>());
  const TempDir& dir = sqlite.dir();
  const std::string update = sqlite.Sql("[S]\nSQL001=UPDATE TERM SET STATE = 'x' WHERE ID = 1\n");
  // Only lowercase names exist, in the folder and in sub; the uppercase arguments reach them both.
  dir.Write("kolvadex.sqlite.ini", update);
  std::filesystem::create_directory(dir.File("sub"));
  dir.Write("sub/kolvadex.sqlite.ini", update);
  const ProcessResult variant =
      Check(dir.path(), {"KOLVADEX.SQLITE.INI", "sub/KOLVADEX.SQLITE.INI"});
  EXPECT_EQ(variant.out,
            "KOLVADEX.SQLITE.INI: in Ordnung, 1 Sektion geprueft\n"
            "sub/KOLVADEX.SQLITE.INI: in Ordnung, 1 Sektion geprueft\n");
  EXPECT_EQ(variant.exit_status, 0);
  // A run, which asks for KOLVADEX.SQLITE.INI, finds the lowercase file as well and commits: row 1
  // reads 'x' afterwards.
  EXPECT_EQ(sqlite.Run({"S", "QV.INI", "v"}).exit_status, 58);
  EXPECT_EQ(sqlite.State(1), "x");
}

// Several variants of the name without the exact one are a finding, since a
// run reads none of them. (A Windows folder cannot hold them.)
TEST(CheckToolTest, StatementFilesDifferingOnlyInCaseAreAFinding) {
  const Workbench sqlite(std::make_unique<SqliteBackend>());
  const TempDir& dir = sqlite.dir();
  const std::string update = sqlite.Sql("[S]\nSQL001=UPDATE TERM SET STATE = 'x' WHERE ID = 1\n");
  dir.Write("kolvadex.sqlite.ini", update);
  // Two spellings of the same name, neither of them the exact one.
  dir.Write("KOLVADEX.sqlite.ini", update);
  const ProcessResult ambiguous =
      Check(dir.path(), {"kolvadex.sqlite.ini", "KOLVADEX.sqlite.ini", "KOLVADEX.SQLITE.INI"});
  const std::string variants =
      " gibt es nur in 2 anderen Schreibweisen (KOLVADEX.sqlite.ini, kolvadex.sqlite.ini)";
  // Each argument gets the same finding; as the expected lines show, the name sought keeps the
  // argument's middle part and has KOLVADEX. and .INI in capitals.
  EXPECT_EQ(ambiguous.out, "kolvadex.sqlite.ini:0: [] Anweisungsdatei KOLVADEX.sqlite.INI" +
                               variants +
                               ": ein Lauf findet keine Anweisung (Status 3)\n"
                               "KOLVADEX.sqlite.ini:0: [] Anweisungsdatei KOLVADEX.sqlite.INI" +
                               variants +
                               ": ein Lauf findet keine Anweisung (Status 3)\n"
                               "KOLVADEX.SQLITE.INI:0: [] Anweisungsdatei KOLVADEX.SQLITE.INI" +
                               variants + ": ein Lauf findet keine Anweisung (Status 3)\n");
  // This is a finding, not a read failure, so the status is 1.
  EXPECT_EQ(ambiguous.exit_status, 1);
  const ProcessResult run = sqlite.Run({"S", "QV.INI", "v"});
  EXPECT_EQ(run.exit_status, 3);
  // The run refuses with status 3 and names the same two variants.
  EXPECT_EQ(run.out, "Anweisungsdatei KOLVADEX.SQLITE.INI" + variants +
                         "; Anweisung wird nicht ausgefuehrt\n");
}

// KOLVADEX.*.INI: a POSIX shell expands it before the program starts, cmd.exe
// passes it on as typed, so the Windows build expands it itself (this suite
// drives that build through Wine with KOLVADEX_WINDOWS_BUILD set, and the
// runtime lists the files in the folder's order); the Linux build takes the
// argument as it comes.
TEST(CheckToolTest, TheWindowsBuildExpandsWildcards) {
  const TempDir dir;
  const std::string sound = "[S]\nSQL001=UPDATE TERM SET STATE = 'x'\n";
  dir.Write("KOLVADEX.ORACLE.INI", sound);
  dir.Write("kolvadex.sqlite.ini", sound);
  // OTHER.INI has no SQL001 and would add a finding if the pattern took it, so status 0 shows it
  // was left out.
  dir.Write("OTHER.INI", "[S]\n");
  // S narrows the check to section S in each expanded file.
  const ProcessResult result = Check(dir.path(), {"KOLVADEX.*.INI", "S"});
  if (!WindowsBuild()) {
    // The pattern reaches this build unexpanded and is taken as one missing file name.
    EXPECT_EQ(result.err, "kolvadex-check: Anweisungsdatei KOLVADEX.*.INI gibt es nicht\n");
    EXPECT_EQ(result.exit_status, 2);
    return;
  }
  std::vector<std::string> lines;
  std::istringstream text(result.out);
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  // Sorted since the expanded files come in the folder's order; the lowercase file shows the match
  // ignores case.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines,
            (std::vector<std::string>{"KOLVADEX.ORACLE.INI: in Ordnung, 1 Sektion geprueft",
                                      "kolvadex.sqlite.ini: in Ordnung, 1 Sektion geprueft"}));
  EXPECT_EQ(result.exit_status, 0);
}

TEST(CheckToolTest, WrongCommandLinesSayWhatIsWrong) {
  const TempDir dir;
  struct UsageCase {
    std::vector<std::string> args;
    std::string problem;
  };
  // An empty first argument counts as no file; options are checked wherever they stand; --show
  // needs a section after it, may come once, and excludes other named sections.
  const UsageCase cases[] = {
      {{}, "die Datei fehlt"},
      {{""}, "die Datei fehlt"},
      {{"-x", "F.INI"}, "unbekannte Option '-x'"},
      {{"F.INI", "--reveal"}, "unbekannte Option '--reveal'"},
      {{"F.INI", "--show"}, "--show braucht eine Sektion"},
      {{"--show", "A", "--show=B", "F.INI"}, "--show nur einmal"},
      {{"--show", "A", "F.INI", "B"}, "neben --show wird keine Sektion genannt: 'B'"},
  };
  for (const UsageCase& c : cases) {
    SCOPED_TRACE(c.problem);
    const ProcessResult result = Check(dir.path(), c.args);
    // Usage errors print nothing on standard output and two lines on standard error: the problem,
    // then the hint to --help.
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "kolvadex-check: " + c.problem + "\nHilfe: kolvadex-check --help\n");
  }
}

TEST(CheckToolTest, HelpAndVersion) {
  const TempDir dir;
  // Both spellings of help, checked by a few fixed lines of the text rather than all of it.
  for (const char* help : {"--help", "-h"}) {
    const ProcessResult result = Check(dir.path(), {help});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_TRUE(result.out.starts_with("Prueft Anweisungsdateien von kolvadex")) << result.out;
    EXPECT_NE(result.out.find("Aufruf: kolvadex-check [OPTIONEN] DATEI [DATEI...] [SEKTION...]\n"),
              std::string::npos);
    EXPECT_NE(result.out.find("\nStatus: 0 nichts gefunden"), std::string::npos);
    EXPECT_EQ(result.err, "");
  }
  const ProcessResult version = Check(dir.path(), {"--version"});
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.out, std::string("kolvadex-check ") + kVersion + "\n");

  // cmd.exe's "/?" is help in the Windows build, whose examples are cmd.exe
  // lines; elsewhere it is a file name.
  const ProcessResult slash = Check(dir.path(), {"/?"});
  // The --help text, compared against /? in the Windows build.
  const ProcessResult help = Check(dir.path(), {"--help"});
  if (!WindowsBuild()) {
    EXPECT_EQ(slash.err, "kolvadex-check: Anweisungsdatei /? gibt es nicht\n");
    EXPECT_EQ(slash.exit_status, 2);
    // Outside the Windows build the help lists no /? spelling.
    EXPECT_NE(help.out.find("\n  -h,--help   "), std::string::npos) << help.out;
    return;
  }
  // In the Windows build /? prints exactly the --help text and ends with 0.
  EXPECT_EQ(slash.exit_status, 0);
  EXPECT_EQ(slash.out, help.out);
  EXPECT_NE(help.out.find("\n  -h,--help,/?   "), std::string::npos) << help.out;
  // The Windows help examples use a drive letter and backslash paths.
  EXPECT_NE(help.out.find("\n  kolvadex-check --show GETTERM D:\\QV\\JOBS\\KOLVADEX.ORACLE.INI\n"),
            std::string::npos)
      << help.out;
}

// Names and values from the file are shown with control characters escaped,
// so that no finding can start a line of its own.
TEST(CheckToolTest, ControlCharactersAreEscaped) {
  const TempDir dir;
  // ESC in the section name and byte 1 as the ROWS value; both print as \x followed by two capital
  // hex digits.
  dir.Write("KOLVADEX.SQLITE.INI", "[S\x1b]\nSQL001=x\nROWS=\x01\n");
  const ProcessResult result = Check(dir.path(), {"KOLVADEX.SQLITE.INI"});
  EXPECT_EQ(result.out,
            "KOLVADEX.SQLITE.INI:2: [S\\x1B] Anweisung beginnt mit 'x', nicht mit UPDATE, DELETE, "
            "INSERT oder MERGE: ein Probelauf fuehrt sie nicht aus (Status 3)\n"
            "KOLVADEX.SQLITE.INI:3: [S\\x1B] ROWS: ungueltiger Wert '\\x01' (erlaubt: N, N-M, N- "
            "oder -M): ein Lauf fuehrt die Anweisung nicht aus (Status 3)\n"
            "KOLVADEX.SQLITE.INI:3: [S\\x1B] ROWS gilt nur fuer UPDATE, DELETE, INSERT und MERGE, "
            "die Anweisung beginnt mit 'x': ein Lauf fuehrt die Anweisung nicht aus (Status 3)\n");
}

}  // namespace
}  // namespace kolvadex::testing
