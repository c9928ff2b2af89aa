/*
 * Turns the checker's findings and checked sections into German report lines. What looks up each
 * finding's wording by the numeric value of its kind, then fills the brace fields from the finding
 * and from the shared phrases; a static_assert keeps that table in kind order. At builds the place
 * part that Where, Diagnose and DescribeFinding share through Format, with text from the file and
 * the command line escaped. DescribeStatement adds the --show lines: the assembled statement, each
 * placeholder with the line of its first use, and the ROWS and TIMEOUT guards.
 */
#include "check_tool/report.h"

#include <array>
#include <cstddef>
#include <initializer_list>
#include <map>
#include <utility>

#include "common/diagnostic.h"
#include "common/printable.h"
#include "statement/substitution.h"

namespace kolvadex::check {
namespace {

using Kind = Finding::Kind;

// The parts one after the other. (Built by appending: GCC 12 warns wrongly
// about "text" + std::string at -O3, bug 105329.)
std::string Join(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (const std::string_view part : parts) text += part;
  return text;
}

// For example, Line(7) gives "Zeile 7", used after each placeholder in the --show list.
std::string Line(std::size_t line) { return Join({"Zeile ", std::to_string(line)}); }

// The wording of each kind of finding: a text with fields in braces, and for
// five kinds a second text for when `when` holds. The fields are the
// finding's {subject}, {detail}, {extra} and {section} (control characters
// escaped), {number} and {other_line}, and the phrases of kPhrases.
enum class When { kNever, kDetailEmpty, kDetailIsExtra, kSubjectIsDetail };
// A wording whose `when` is kNever never reads text_when, so text_when stays empty there.
struct Wording {
  Kind kind;
  std::string_view text;
  When when = When::kNever;
  std::string_view text_when = {};
};

// What searches these names together with the finding's fields, so a phrase is written as {name}
// in a wording, like a field.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kPhrases = {{
    {"no_statement", "ein Lauf findet keine Anweisung (Status 3)"},
    {"not_run", "ein Lauf fuehrt die Anweisung nicht aus (Status 3)"},
    {"refused", "die Datenbank weist die Anweisung zurueck (Status 4)"},
    {"never_read", "wird nie gelesen"},
    {"sent_as_text", "geht unveraendert an die Datenbank"},
}};

// What indexes this array by the numeric value of a kind, so entry i must be the wording of the
// kind with value i.
constexpr std::array kWordings = {
    Wording{Kind::kNameAmbiguous,
            "Anweisungsdatei {subject} gibt es nur in {number} anderen Schreibweisen ({detail}): "
            "{no_statement}"},
    Wording{Kind::kNoSections, "die Datei hat keine Sektion: {no_statement}"},
    Wording{Kind::kSectionMissing, "diese Sektion gibt es in der Datei nicht: {no_statement}"},
    Wording{Kind::kDuplicateSection,
            "weitere Sektion dieses Namens (die erste in Zeile {other_line}): ein Lauf liest nur "
            "die erste, diese nie"},
    Wording{Kind::kHeaderRest,
            "Kopfzeile '{subject}': der Name endet am ersten ']', die Sektion heisst '{detail}', "
            "der Rest der Zeile {never_read}"},
    Wording{Kind::kHeaderUnclosed,
            "Kopfzeile ohne ']': der Name reicht bis zum Zeilenende, die Sektion heisst "
            "'{section}'"},
    Wording{Kind::kSectionNameEmpty,
            "leerer Sektionsname: nur ein leeres Argument 1 waehlt diese Sektion"},
    Wording{Kind::kSectionNameZeroByte,
            "Sektionsname mit Nullbyte: kein Argument 1 kann ihn nennen, ein Lauf erreicht die "
            "Sektion nie"},
    Wording{Kind::kSectionNameNotAscii,
            "Sektionsname mit Zeichen ausserhalb von ASCII: bei ihnen zaehlt die Gross- und "
            "Kleinschreibung, und Argument 1 muss sie in der Kodierung der Datei enthalten"},
    Wording{Kind::kKeyBeforeSection, "Schluessel {subject} vor der ersten Sektion: {never_read}"},
    Wording{Kind::kLineNotRead, "Zeile ohne '=' ist weder Schluessel noch Sektion: {never_read}"},
    Wording{Kind::kDuplicateKey,
            "Schluessel {subject} ein weiteres Mal (zuerst in Zeile {other_line}): es gilt der "
            "erste Wert, dieser {never_read}"},
    Wording{Kind::kNoStatementKey, "kein SQL001: {no_statement}"},
    Wording{Kind::kEmptyStatementKey, "{subject} ist leer: {no_statement}"},
    Wording{Kind::kAfterMissingKey, "{subject} nach einer Luecke ({detail} fehlt): {never_read}"},
    Wording{Kind::kAfterEmptyKey, "{subject} nach einer Luecke ({detail} ist leer): {never_read}"},
    Wording{Kind::kLookAlikeKey,
            "{subject} ist kein Anweisungsschluessel (gemeint ist wohl {detail}): {never_read}",
            When::kDetailEmpty,
            "{subject} ist kein Anweisungsschluessel (sie zaehlen ab SQL001): {never_read}"},
    Wording{Kind::kKeyNotRead,
            "Schluessel '{subject}' liest ein Lauf nicht (nur SQL001, SQL002, ..., ROWS und "
            "TIMEOUT): {never_read}"},
    Wording{Kind::kZeroByte, "{subject} enthaelt ein Nullbyte: {not_run}"},
    Wording{Kind::kQuotesStripped,
            "{subject} steht ganz in {detail}...{detail}: ein Lauf entfernt dieses Paar "
            "Anfuehrungszeichen"},
    Wording{Kind::kUnclosedQuote, "{detail} in {subject} wird nie geschlossen: {refused}"},
    Wording{Kind::kCommentHidesRest,
            "-- in {subject} macht den Rest der Anweisung zum Kommentar: die Datenbank fuehrt "
            "{detail} bis {extra} nicht aus",
            When::kDetailIsExtra,
            "-- in {subject} macht den Rest der Anweisung zum Kommentar: die Datenbank fuehrt "
            "{detail} nicht aus"},
    Wording{Kind::kSeveralStatements,
            "';' in {subject} trennt zwei Anweisungen: die Datenbank weist den Text zurueck "
            "(Status 4)"},
    Wording{Kind::kTrailingSemicolon,
            "Anweisung endet mit ';' ({subject}): Oracle weist sie zurueck (ORA-00911, Status 4)"},
    Wording{Kind::kNoWord, "Anweisung besteht nur aus Kommentaren: ein Lauf aendert nichts"},
    Wording{Kind::kFirstWord,
            "Anweisung beginnt mit '{subject}', nicht mit UPDATE, DELETE, INSERT oder MERGE: ein "
            "Probelauf fuehrt sie nicht aus (Status 3)"},
    Wording{Kind::kFirstWordPlaceholder,
            "Anweisung beginnt mit {subject}: erst der Parameter entscheidet, ob ROWS gilt und ob "
            "ein Probelauf sie ausfuehrt"},
    Wording{Kind::kRowsNotAllowed,
            "ROWS gilt nur fuer UPDATE, DELETE, INSERT und MERGE, die Anweisung beginnt mit "
            "'{subject}': {not_run}"},
    Wording{Kind::kMalformedRows,
            "ROWS: ungueltiger Wert '{subject}' (erlaubt: N, N-M, N- oder -M): {not_run}"},
    Wording{Kind::kMalformedTimeout,
            "TIMEOUT: ungueltiger Wert '{subject}' (erlaubt: ganze Sekunden von 1 bis 2147483): "
            "{not_run}"},
    Wording{Kind::kRepeatedPlaceholder,
            "{subject} ein weiteres Mal (zuerst in Zeile {other_line}): nur das erste Vorkommen "
            "wird ersetzt, ein Lauf weist die Anweisung ab (Status 3)"},
    Wording{Kind::kPlaceholderGap,
            "{subject} bis {detail} fehlen, {extra} kommt vor: ein Aufrufer muss trotzdem "
            "mindestens {number} Parameter angeben",
            When::kSubjectIsDetail,
            "{subject} fehlt, {extra} kommt vor: ein Aufrufer muss trotzdem mindestens {number} "
            "Parameter angeben"},
    Wording{Kind::kPlaceholderCase,
            "{subject} ist kein Platzhalter (nur {detail} in Kleinbuchstaben): {sent_as_text}",
            When::kDetailEmpty,
            "{subject} ist kein Platzhalter (nur $parm01 bis $parm99 in Kleinbuchstaben): "
            "{sent_as_text}"},
    Wording{Kind::kPlaceholderOneDigit,
            "{subject} ist kein Platzhalter (zwei Ziffern: {detail}): {sent_as_text}",
            When::kDetailEmpty,
            "{subject} ist kein Platzhalter (zwei Ziffern ab $parm01): {sent_as_text}"},
    Wording{Kind::kPlaceholderZero,
            "{subject} ist kein Platzhalter (sie zaehlen ab $parm01): {sent_as_text}"},
    Wording{Kind::kPlaceholderExtraDigit,
            "{subject} wird als {detail} und '{extra}' gelesen: der Parameter ersetzt nur "
            "{detail}, '{extra}' bleibt dahinter stehen"},
};

// The table holds every kind once, in the order of Finding::Kind.
constexpr bool InKindOrder() {
  // Each entry must sit at the position of its own kind's value; a swapped or repeated entry fails
  // here.
  for (std::size_t i = 0; i < kWordings.size(); ++i) {
    if (static_cast<std::size_t>(kWordings[i].kind) != i) return false;
  }
  // The loop alone passes a table that stops early. For example, a table without
  // kPlaceholderExtraDigit passes every position the loop reaches, and only this count comparison
  // fails.
  return static_cast<std::size_t>(Kind::kPlaceholderExtraDigit) + 1 == kWordings.size();
}
static_assert(InKindOrder(), "kWordings: one wording for each Finding::Kind, in its order");

// The text of `f` after its place: its wording with the fields filled in.
std::string What(const Finding& f) {
  // Number and other_line become decimal text, so every field is a string and can be pasted the
  // same way.
  const std::array<std::pair<std::string_view, std::string>, 6> fields = {{
      {"subject", EscapeControls(f.subject)},
      {"detail", EscapeControls(f.detail)},
      {"extra", EscapeControls(f.extra)},
      {"section", EscapeControls(f.section)},
      {"number", std::to_string(f.number)},
      {"other_line", std::to_string(f.other_line)},
  }};
  // The index is within the array because the static_assert above ties its size and order to
  // Finding::Kind.
  const Wording& wording = kWordings[static_cast<std::size_t>(f.kind)];
  const std::string& subject = fields[0].second;
  const std::string& detail = fields[1].second;
  // The comparisons use the escaped texts. Example: kPlaceholderGap with subject and detail both
  // the same placeholder takes the shorter text, "… fehlt", instead of "… bis … fehlen";
  // kCommentHidesRest with detail equal to extra names a single hidden key.
  const bool when = (wording.when == When::kDetailEmpty && detail.empty()) ||
                    (wording.when == When::kDetailIsExtra && detail == fields[2].second) ||
                    (wording.when == When::kSubjectIsDetail && subject == detail);
  const std::string_view format = when ? wording.text_when : wording.text;
  std::string text;
  for (std::size_t at = 0; at < format.size();) {
    // When no '{' is left, open is npos, and find from npos gives npos for close too.
    const std::size_t open = format.find('{', at);
    const std::size_t close = format.find('}', open);
    // When open is npos, this appends everything from `at` to the end, and the break follows
    // before close is used.
    text.append(format.substr(at, open - at));
    if (open == std::string_view::npos) break;
    // The braces themselves are dropped; a name that matches neither a field nor a phrase adds
    // nothing.
    const std::string_view name = format.substr(open + 1, close - open - 1);
    // Values are appended as they are and never scanned again, so a '{' inside a subject taken
    // from the file is not read as a field.
    for (const auto& [field, value] : fields) {
      if (field == name) text += value;
    }
    for (const auto& [phrase, value] : kPhrases) {
      if (phrase == name) text += value;
    }
    // Example: "{subject} ist leer: {no_statement}" with subject "SQL001" gives "SQL001 ist leer:
    // ein Lauf findet keine Anweisung (Status 3)".
    at = close + 1;
  }
  return text;
}

// Place and text of a line about `file`.
Diagnostic<Kind> At(std::string_view file, std::size_t line, std::string_view section) {
  // Only the place is set here; kind and text stay at their defaults. Where formats just this
  // place, and Diagnose fills in the rest.
  Diagnostic<Kind> diagnostic;
  diagnostic.file = EscapeControls(file);
  diagnostic.line = std::to_string(line);
  diagnostic.section = EscapeControls(section);
  return diagnostic;
}

}  // namespace

std::string Where(std::string_view file, std::size_t line, std::string_view section) {
  return Format(At(file, line, section));
}

Diagnostic<Finding::Kind> Diagnose(std::string_view file, const Finding& finding) {
  Diagnostic<Kind> diagnostic =
      At(file, finding.line, finding.in_section ? finding.section : std::string());
  diagnostic.kind = finding.kind;
  diagnostic.text = What(finding);
  return diagnostic;
}

std::string DescribeFinding(std::string_view file, const Finding& finding) {
  return Format(Diagnose(file, finding));
}

std::string DescribeStatement(std::string_view file, const CheckedSection& section) {
  const std::string where = Where(file, section.line, section.name);
  // A single space is how checker.h marks a section without a statement, so this test sees a
  // section that yields no statement, not a statement text.
  if (section.statement == " ") return Join({where, "keine Anweisung\n"});
  constexpr std::string_view kAssembled =
      "Anweisung, wie ein Lauf sie zusammensetzt (vor dem Ersetzen der Platzhalter):\n";
  // The statement is escaped, so it stays on one report line; the trailing "\n" plus a second
  // `where` begins the next line with the same place.
  std::string text = Join({where, kAssembled, EscapeControls(section.statement), "\n", where});
  if (section.placeholders.empty()) {
    text +=
        "keine Platzhalter: ein Lauf verwendet keinen Parameter (ein Argument nach der "
        "Zugangsdatei braucht er trotzdem, etwa /D)\n";
  } else {
    std::map<int, std::size_t> first_lines;
    for (const PlaceholderUse& use : section.placeholders) {
      first_lines.try_emplace(use.number, use.line);
    }
    text += "Platzhalter:";
    // The first entry follows "Platzhalter:" after one space; every later entry is preceded by ",
    // ".
    std::string_view separator = " ";
    for (const auto& [number, line] : first_lines) {
      text += Join({separator, statement::Placeholder(number), " (", Line(line), ")"});
      separator = ", ";
    }
    // parameters_needed is the highest number, not a count of the placeholders listed:
    // placeholders 1 and 3 alone still need 3 parameters.
    text += Join({"; ein Lauf braucht mindestens ", std::to_string(section.parameters_needed),
                  " Parameter\n"});
  }
  const statement::StatementResult& judged = section.judged;
  // The guard line is written only when there is a guard; a timeout of 0 stands for no TIMEOUT.
  // With both set, they read "ROWS=… TIMEOUT=…", separated by one space.
  if (judged.expected_rows || judged.timeout_seconds != 0) {
    text += where;
    if (judged.expected_rows) text += Join({"ROWS=", judged.expected_rows->Text()});
    if (judged.expected_rows && judged.timeout_seconds != 0) text += " ";
    if (judged.timeout_seconds != 0) {
      text += Join({"TIMEOUT=", std::to_string(judged.timeout_seconds)});
    }
    text += "\n";
  }
  return text;
}

}  // namespace kolvadex::check
