// The wordings of findings whose text depends on the finding's fields (a
// second wording when a detail is empty or two fields agree), and the escaping
// of what comes from a file, which the end-to-end cases do not all reach.
#include "check_tool/report.h"

#include <gtest/gtest.h>

#include <string>

namespace kolvadex::check {
namespace {

using Kind = Finding::Kind;

Finding Make(Kind kind, std::string subject, std::string detail = "", std::string extra = "") {
  Finding finding;
  finding.kind = kind;
  finding.line = 7;
  finding.in_section = true;
  finding.section = "S";
  finding.subject = std::move(subject);
  finding.detail = std::move(detail);
  finding.extra = std::move(extra);
  return finding;
}

TEST(ReportTest, WordingsFollowTheFieldsOfTheFinding) {
  Finding gap = Make(Kind::kPlaceholderGap, "$parm01", "$parm02", "$parm03");
  gap.number = 3;
  Finding one_gap = Make(Kind::kPlaceholderGap, "$parm02", "$parm02", "$parm03");
  one_gap.number = 3;
  Finding outside = Make(Kind::kKeyBeforeSection, "K");
  outside.in_section = false;
  const struct {
    Finding finding;
    std::string text;
  } cases[] = {
      {Make(Kind::kLookAlikeKey, "SQL_001"),
       "SQL_001 ist kein Anweisungsschluessel (sie zaehlen ab SQL001): wird nie gelesen"},
      {Make(Kind::kLookAlikeKey, "SQL01", "SQL001"),
       "SQL01 ist kein Anweisungsschluessel (gemeint ist wohl SQL001): wird nie gelesen"},
      {Make(Kind::kPlaceholderOneDigit, "$parm0"),
       "$parm0 ist kein Platzhalter (zwei Ziffern ab $parm01): geht unveraendert an die "
       "Datenbank"},
      {Make(Kind::kPlaceholderOneDigit, "$parm1", "$parm01"),
       "$parm1 ist kein Platzhalter (zwei Ziffern: $parm01): geht unveraendert an die Datenbank"},
      {Make(Kind::kPlaceholderCase, "$PARM"),
       "$PARM ist kein Platzhalter (nur $parm01 bis $parm99 in Kleinbuchstaben): geht "
       "unveraendert an die Datenbank"},
      {Make(Kind::kPlaceholderCase, "$PARM01", "$parm01"),
       "$PARM01 ist kein Platzhalter (nur $parm01 in Kleinbuchstaben): geht unveraendert an die "
       "Datenbank"},
      {gap,
       "$parm01 bis $parm02 fehlen, $parm03 kommt vor: ein Aufrufer muss trotzdem mindestens 3 "
       "Parameter angeben"},
      {one_gap,
       "$parm02 fehlt, $parm03 kommt vor: ein Aufrufer muss trotzdem mindestens 3 Parameter "
       "angeben"},
      {Make(Kind::kCommentHidesRest, "SQL001", "SQL002", "SQL004"),
       "-- in SQL001 macht den Rest der Anweisung zum Kommentar: die Datenbank fuehrt SQL002 bis "
       "SQL004 nicht aus"},
      {Make(Kind::kCommentHidesRest, "SQL001", "SQL002", "SQL002"),
       "-- in SQL001 macht den Rest der Anweisung zum Kommentar: die Datenbank fuehrt SQL002 "
       "nicht aus"},
      {Make(Kind::kKeyNotRead, "K{detail}\x01"),
       "Schluessel 'K{detail}\\x01' liest ein Lauf nicht (nur SQL001, SQL002, ..., ROWS und "
       "TIMEOUT): wird nie gelesen"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DescribeFinding("F\n.INI", c.finding), "F\\x0A.INI:7: [S] " + c.text);
  }
  EXPECT_EQ(DescribeFinding("F.INI", outside),
            "F.INI:7: [] Schluessel K vor der ersten Sektion: wird nie gelesen");
}

}  // namespace
}  // namespace kolvadex::check
