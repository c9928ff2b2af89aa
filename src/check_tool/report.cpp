#include "check_tool/report.h"

#include <initializer_list>
#include <map>

#include "common/printable.h"
#include "statement/substitution.h"

namespace kolvadex::check {
namespace {

using Kind = Finding::Kind;

constexpr std::string_view kNoStatement = "ein Lauf findet keine Anweisung (Status 3)";
constexpr std::string_view kNotRun = "ein Lauf fuehrt die Anweisung nicht aus (Status 3)";
constexpr std::string_view kRefusedByDatabase =
    "die Datenbank weist die Anweisung zurueck (Status 4)";
constexpr std::string_view kNeverRead = "wird nie gelesen";
constexpr std::string_view kSentAsText = "geht unveraendert an die Datenbank";

// The parts one after the other. (Built by appending: GCC 12 warns wrongly
// about "text" + std::string at -O3, bug 105329.)
std::string Join(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (const std::string_view part : parts) text += part;
  return text;
}

std::string Quoted(std::string_view text) { return Join({"'", EscapeControls(text), "'"}); }

std::string Line(std::size_t line) { return Join({"Zeile ", std::to_string(line)}); }

// The text of `finding` after its place.
std::string What(const Finding& f) {
  const std::string subject = EscapeControls(f.subject);
  const std::string detail = EscapeControls(f.detail);
  const std::string extra = EscapeControls(f.extra);
  switch (f.kind) {
    case Kind::kNameAmbiguous:
      return Join({"Anweisungsdatei ", subject, " gibt es nur in ", std::to_string(f.number),
                   " anderen Schreibweisen (", detail, "): ", kNoStatement});
    case Kind::kNoSections:
      return Join({"die Datei hat keine Sektion: ", kNoStatement});
    case Kind::kSectionMissing:
      return Join({"diese Sektion gibt es in der Datei nicht: ", kNoStatement});
    case Kind::kDuplicateSection:
      return Join({"weitere Sektion dieses Namens (die erste in ", Line(f.other_line),
                   "): ein Lauf liest nur die erste, diese nie"});
    case Kind::kHeaderRest:
      return Join({"Kopfzeile ", Quoted(f.subject),
                   ": der Name endet am ersten ']', die Sektion heisst ", Quoted(f.detail),
                   ", der Rest der Zeile ", kNeverRead});
    case Kind::kHeaderUnclosed:
      return Join({"Kopfzeile ohne ']': der Name reicht bis zum Zeilenende, die Sektion heisst ",
                   Quoted(f.section)});
    case Kind::kSectionNameEmpty:
      return "leerer Sektionsname: nur ein leeres Argument 1 waehlt diese Sektion";
    case Kind::kSectionNameZeroByte:
      return "Sektionsname mit Nullbyte: kein Argument 1 kann ihn nennen, ein Lauf erreicht die "
             "Sektion nie";
    case Kind::kSectionNameNotAscii:
      return "Sektionsname mit Zeichen ausserhalb von ASCII: bei ihnen zaehlt die Gross- und "
             "Kleinschreibung, und Argument 1 muss sie in der Kodierung der Datei enthalten";
    case Kind::kKeyBeforeSection:
      return Join({"Schluessel ", subject, " vor der ersten Sektion: ", kNeverRead});
    case Kind::kLineNotRead:
      return Join({"Zeile ohne '=' ist weder Schluessel noch Sektion: ", kNeverRead});
    case Kind::kDuplicateKey:
      return Join({"Schluessel ", subject, " ein weiteres Mal (zuerst in ", Line(f.other_line),
                   "): es gilt der erste Wert, dieser ", kNeverRead});
    case Kind::kNoStatementKey:
      return Join({"kein SQL001: ", kNoStatement});
    case Kind::kEmptyStatementKey:
      return Join({subject, " ist leer: ", kNoStatement});
    case Kind::kAfterMissingKey:
      return Join({subject, " nach einer Luecke (", detail, " fehlt): ", kNeverRead});
    case Kind::kAfterEmptyKey:
      return Join({subject, " nach einer Luecke (", detail, " ist leer): ", kNeverRead});
    case Kind::kLookAlikeKey:
      return Join({subject, " ist kein Anweisungsschluessel (",
                   f.detail.empty() ? "sie zaehlen ab SQL001" : "gemeint ist wohl ", detail,
                   "): ", kNeverRead});
    case Kind::kKeyNotRead:
      return Join(
          {"Schluessel ", Quoted(f.subject),
           " liest ein Lauf nicht (nur SQL001, SQL002, ..., ROWS und TIMEOUT): ", kNeverRead});
    case Kind::kZeroByte:
      return Join({subject, " enthaelt ein Nullbyte: ", kNotRun});
    case Kind::kQuotesStripped:
      return Join({subject, " steht ganz in ", detail, "...", detail,
                   ": ein Lauf entfernt dieses Paar Anfuehrungszeichen"});
    case Kind::kUnclosedQuote:
      return Join({detail, " in ", subject, " wird nie geschlossen: ", kRefusedByDatabase});
    case Kind::kCommentHidesRest:
      return Join({"-- in ", subject,
                   " macht den Rest der Anweisung zum Kommentar: die Datenbank fuehrt ", detail,
                   detail == extra ? "" : " bis ", detail == extra ? "" : extra, " nicht aus"});
    case Kind::kSeveralStatements:
      return Join({"';' in ", subject,
                   " trennt zwei Anweisungen: die Datenbank weist den Text zurueck (Status 4)"});
    case Kind::kTrailingSemicolon:
      return Join({"Anweisung endet mit ';' (", subject,
                   "): Oracle weist sie zurueck (ORA-00911, Status 4)"});
    case Kind::kNoWord:
      return "Anweisung besteht nur aus Kommentaren: ein Lauf aendert nichts";
    case Kind::kFirstWord:
      return Join({"Anweisung beginnt mit ", Quoted(f.subject),
                   ", nicht mit UPDATE, DELETE, INSERT oder MERGE: ein Probelauf fuehrt sie nicht "
                   "aus (Status 3)"});
    case Kind::kFirstWordPlaceholder:
      return Join({"Anweisung beginnt mit ", subject,
                   ": erst der Parameter entscheidet, ob ROWS gilt und ob ein Probelauf sie "
                   "ausfuehrt"});
    case Kind::kRowsNotAllowed:
      return Join(
          {"ROWS gilt nur fuer UPDATE, DELETE, INSERT und MERGE, die Anweisung beginnt mit ",
           Quoted(f.subject), ": ", kNotRun});
    case Kind::kMalformedRows:
      return Join({"ROWS: ungueltiger Wert ", Quoted(f.subject),
                   " (erlaubt: N, N-M, N- oder -M): ", kNotRun});
    case Kind::kMalformedTimeout:
      return Join({"TIMEOUT: ungueltiger Wert ", Quoted(f.subject),
                   " (erlaubt: ganze Sekunden von 1 bis 2147483): ", kNotRun});
    case Kind::kRepeatedPlaceholder:
      return Join({subject, " ein weiteres Mal (zuerst in ", Line(f.other_line),
                   "): nur das erste Vorkommen wird ersetzt, ein Lauf weist die Anweisung ab "
                   "(Status 3)"});
    case Kind::kPlaceholderGap:
      return Join({subject, subject == detail ? "" : " bis ", subject == detail ? "" : detail,
                   subject == detail ? " fehlt, " : " fehlen, ", extra,
                   " kommt vor: ein Aufrufer muss trotzdem mindestens ", std::to_string(f.number),
                   " Parameter angeben"});
    case Kind::kPlaceholderCase:
      return Join({subject, " ist kein Platzhalter (nur ",
                   f.detail.empty() ? "$parm01 bis $parm99" : detail,
                   " in Kleinbuchstaben): ", kSentAsText});
    case Kind::kPlaceholderOneDigit:
      return Join({subject, " ist kein Platzhalter (zwei Ziffern",
                   f.detail.empty() ? " ab $parm01" : ": ", detail, "): ", kSentAsText});
    case Kind::kPlaceholderZero:
      return Join({subject, " ist kein Platzhalter (sie zaehlen ab $parm01): ", kSentAsText});
    case Kind::kPlaceholderExtraDigit:
      return Join({subject, " wird als ", detail, " und ", Quoted(f.extra),
                   " gelesen: der Parameter ersetzt nur ", detail, ", ", Quoted(f.extra),
                   " bleibt dahinter stehen"});
  }
  return {};
}

}  // namespace

std::string Where(std::string_view file, std::size_t line, std::string_view section) {
  return Join(
      {EscapeControls(file), ":", std::to_string(line), ": [", EscapeControls(section), "] "});
}

std::string DescribeFinding(std::string_view file, const Finding& finding) {
  return Join({Where(file, finding.line, finding.in_section ? finding.section : std::string()),
               What(finding)});
}

std::string DescribeStatement(std::string_view file, const CheckedSection& section) {
  const std::string where = Where(file, section.line, section.name);
  if (section.statement == " ") return Join({where, "keine Anweisung\n"});
  constexpr std::string_view kAssembled =
      "Anweisung, wie ein Lauf sie zusammensetzt (vor dem Ersetzen der Platzhalter):\n";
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
    std::string_view separator = " ";
    for (const auto& [number, line] : first_lines) {
      text += Join({separator, statement::Placeholder(number), " (", Line(line), ")"});
      separator = ", ";
    }
    text += Join({"; ein Lauf braucht mindestens ", std::to_string(section.parameters_needed),
                  " Parameter\n"});
  }
  const statement::StatementResult& judged = section.judged;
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
