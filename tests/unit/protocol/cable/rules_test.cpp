// The cable-sheet rules: each validation message from one change of a valid sheet, the change rules and
// tombstone, the change summary lines, the completeness list and the printed-sheet warnings table.

#include "protocol/cable/rules.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace unit_protocol_cable_rules {
namespace {

using namespace qv::protocol::cable;
using Lines = std::vector<std::string>;

// The UTF-8 "é" takes two bytes, so repeat("é", 120) yields 120 characters in 240 bytes. The cases
// that use it prove that a limit of 120 counts characters: the same limit refuses 121 plain
// letters.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Smallest sheet that passes validation; every table below starts from it and changes one thing,
// so a result can be put down to that change. The values matter elsewhere too: the creation rules
// compare the actor with "agent-1", and the summary lines print "C12" and "neuf".
FicheVieCable valid_sheet() {
  FicheVieCable s;
  s.name = "C12";
  s.state = "neuf";
  s.created_by = "agent-1";
  s.created_at = "2024-01-01T00:00:00+00:00";
  return s;
}

// Without a length the field stays empty, which is not the same as 0: an unmeasured section keeps
// the section total from being compared with the cable length.
Segment segment(std::string id, std::optional<double> length = std::nullopt) {
  Segment g;
  g.id = std::move(id);
  g.length_m = length;
  return g;
}

// A box without a PK is legal and is passed over when the order of the boxes is checked, so the
// helper leaves it empty unless a row needs a position.
Junction junction(std::string id, std::optional<double> pk = std::nullopt) {
  Junction j;
  j.id = std::move(id);
  j.pk_km = pk;
  return j;
}

// "pose" is an accepted kind and an empty date passes validation, so a bare check is valid. The
// completeness list is stricter and asks for the date and the measurements.
TechnicalCheck check(std::string id, std::string date = "") {
  TechnicalCheck c;
  c.id = std::move(id);
  c.kind = "pose";
  c.date = std::move(date);
  return c;
}

// Boundary values come in pairs, the last accepted and the first refused, such as a length of
// 100000 and 100000.5. Some rows break two rules at once to fix which one answers: a sheet with 65
// segments and an overlong track must report the text, not the list size.
TEST(CableValidation, FirstBrokenRuleAnswers) {
  const std::string_view text = "texte trop long";
  const std::string_view check_msg = "vérification technique invalide (type, date AAAA-MM-JJ ou valeurs)";
  const std::string_view matrix_msg = "matrice d'isolement invalide (valeurs en MΩ, « >2000 » au-delà du calibre)";
  struct Case {
    std::string_view what;
    // The lambdas take auto&, so storing them under this signature is what fixes their parameter
    // to a mutable sheet.
    std::function<void(FicheVieCable&)> change;
    std::string_view message;  // empty: valid
  };
  std::vector<Case> cases = {
      {"three spaces", [](auto& s) { s.name = "   "; }, "identification du câble à renseigner"},
      {"letter between spaces", [](auto& s) { s.name = " a "; }, ""},
      {"120 accented", [](auto& s) { s.name = repeat("é", 120); }, ""},
      {"121 chars", [](auto& s) { s.name = std::string(121, 'a'); }, "identification du câble trop longue"},
      {"NUL", [](auto& s) { s.name = std::string("a\0", 2); }, "identification du câble trop longue"},
      {"slash", [](auto& s) { s.name = "C1/2"; }, "identification du câble : « / » et « \\ » interdits"},
      {"backslash", [](auto& s) { s.name = "C1\\2"; }, "identification du câble : « / » et « \\ » interdits"},
      {"Neuf", [](auto& s) { s.state = "Neuf"; }, "état du câble inconnu"},
      {"en service", [](auto& s) { s.state = "en service"; }, "état du câble inconnu"},
      {"en_service", [](auto& s) { s.state = "en_service"; }, ""},
      {"posteId 65", [](auto& s) { s.poste_id = std::string(65, 'p'); }, "poste du câble invalide"},
      {"poste 121", [](auto& s) { s.poste = std::string(121, 'p'); }, "poste du câble invalide"},
      {"centre without poste", [](auto& s) { s.centre_id = "c"; }, "centre du câble invalide"},
      {"centre with poste", [](auto& s) { s.centre_id = "c"; s.poste_id = "p"; }, ""},
      {"bad cable type", [](auto& s) { s.cable_type = CableType{"", "X", "Paire", 1, {}, "", false}; },
       "le type de fils doit être paire, quarte ou conducteur"},
      {"origin connection 121", [](auto& s) { s.origin.connection = std::string(121, 'x'); }, text},
      {"observations 4001", [](auto& s) { s.observations = std::string(4001, 'x'); }, text},
      {"updatedAt 65", [](auto& s) { s.updated_at = std::string(65, 'x'); }, text},
      {"length 0, -0 and pk 2000", [](auto& s) { s.length_m = -0.0; s.pk_km = 2000.0; }, ""},
      {"length 100000", [](auto& s) { s.length_m = 100000.0; }, ""},
      {"length 100000.5", [](auto& s) { s.length_m = 100000.5; }, "longueur ou PK invalide"},
      {"length -1", [](auto& s) { s.length_m = -1.0; }, "longueur ou PK invalide"},
      {"pk 2000.01", [](auto& s) { s.pk_km = 2000.01; }, "longueur ou PK invalide"},
      {"pk NaN", [](auto& s) { s.pk_km = std::nan(""); }, "longueur ou PK invalide"},
      {"laidOn 2024-02-30", [](auto& s) { s.laid_on = "2024-02-30"; }, "date de pose invalide (AAAA-MM-JJ)"},
      {"laidOn 30/01/2024", [](auto& s) { s.laid_on = "30/01/2024"; }, "date de pose invalide (AAAA-MM-JJ)"},
      {"laidOn 2024-02-29", [](auto& s) { s.laid_on = "2024-02-29"; }, ""},
      {"64 segments",
       [](auto& s) { for (int i = 0; i < 64; ++i) s.segments.push_back(segment(std::to_string(i))); }, ""},
      {"65 segments",
       [](auto& s) { for (int i = 0; i < 65; ++i) s.segments.push_back(segment(std::to_string(i))); },
       "trop de tronçons, de BJ ou de vérifications"},
      {"65 segments without ids", [](auto& s) { s.segments.resize(65); },
       "trop de tronçons, de BJ ou de vérifications"},
      {"text before list size",
       [](auto& s) { s.segments.resize(65); s.track = std::string(121, 'v'); }, text},
      {"same junction id", [](auto& s) { s.junctions = {junction("a"), junction("a")}; },
       "identifiants de lignes invalides"},
      {"id shared across lists", [](auto& s) { s.junctions = {junction("a")}; s.segments = {segment("a")}; }, ""},
      {"empty event id", [](auto& s) { s.events = {CableEvent{"", "pose", "", "", "", ""}}; },
       "identifiants de lignes invalides"},
      {"segment length", [](auto& s) { s.segments = {segment("a", -3.0)}; }, "tronçon invalide"},
      {"junction date", [](auto& s) { s.junctions = {junction("a")}; s.junctions[0].date = "2024-13-01"; },
       "boîte de jonction invalide (PK ou date AAAA-MM-JJ)"},
      {"check Verification", [](auto& s) { s.checks = {check("c")}; s.checks[0].kind = "Verification"; },
       check_msg},
      {"earth 1e9", [](auto& s) { s.checks = {check("c")}; s.checks[0].insulation_earth_mohm = 1e9; }, ""},
      {"earth 1e9+1", [](auto& s) { s.checks = {check("c")}; s.checks[0].insulation_earth_mohm = 1e9 + 1; },
       check_msg},
      {"good matrix",
       [](auto& s) {
         // Shows the accepted key shapes: the larger element number first, or T with one element,
         // up to 224. The rows after it refuse "1-2" for its order and 225 on either shape. Values
         // may hold a space between thousands and a decimal comma, as in "1 500,5".
         s.checks = {check("c")};
         s.checks[0].matrix = {{"2-1", ">2000"}, {"T-1", "1 500,5"}, {"224-223", "0"}};
       },
       ""},
      {"matrix 225-1", [](auto& s) { s.checks = {check("c")}; s.checks[0].matrix = {{"225-1", "1"}}; }, matrix_msg},
      {"matrix T-225", [](auto& s) { s.checks = {check("c")}; s.checks[0].matrix = {{"T-225", "1"}}; }, matrix_msg},
      {"matrix 1-2", [](auto& s) { s.checks = {check("c")}; s.checks[0].matrix = {{"1-2", "1"}}; }, matrix_msg},
      {"matrix abc", [](auto& s) { s.checks = {check("c")}; s.checks[0].matrix = {{"2-1", "abc"}}; }, matrix_msg},
      {"matrix before next check",
       [](auto& s) {
         // Both checks are broken, the first in its matrix and the second in its kind. Expecting
         // the matrix message proves that each check is examined completely before the next one,
         // rather than all kinds first and all matrices after.
         s.checks = {check("c"), check("d")};
         s.checks[0].matrix = {{"2-1", ""}};
         s.checks[1].kind = "x";
       },
       matrix_msg},
      {"25425 entries",
       [](auto& s) {
         s.checks = {check("c")};
         // The running number makes each key distinct. A map's emplace ignores a key that is
         // already there, so repeated keys would leave far fewer entries than the row announces.
         for (int i = 0; i < 25425; ++i) s.checks[0].matrix.emplace("k" + std::to_string(i), "1");
       },
       matrix_msg},
      {"event kind", [](auto& s) { s.events = {CableEvent{"e", "Pose", "", "", "", ""}}; },
       "intervention invalide (nature ou date AAAA-MM-JJ)"},
      {"pose both", [](auto& s) { s.events = {CableEvent{"e", "pose", "", "", "", ""}}; s.checks = {check("c")}; },
       ""},
  };
  for (const auto& c : cases) {
    // A fresh sheet per row keeps one row's change from leaking into the next, so rows can be
    // added or reordered freely.
    FicheVieCable s = valid_sheet();
    c.change(s);
    // A valid sheet yields no message, and value_or turns that into the empty text the table uses
    // for "valid".
    EXPECT_EQ(validate_fiche_vie_cable(s).value_or(""), c.message) << c.what;
  }

  // Settings with nothing filled in are valid: the rules limit what is entered but require
  // nothing.
  CableSettings settings;
  EXPECT_FALSE(validate_cable_settings(settings));
  settings.entity = repeat("é", 120);
  EXPECT_FALSE(validate_cable_settings(settings));
  settings.entity = std::string(121, 'x');
  EXPECT_EQ(validate_cable_settings(settings).value_or(""), "texte trop long");
  // The entity must be emptied first. It still holds 121 characters, which alone would give the
  // expected message and hide whether line_from was looked at.
  settings.entity.clear();
  // Built by count because a plain "\0" literal would convert to an empty string, which is valid.
  // This makes a string of length one holding the NUL character.
  settings.line_from = std::string(1, '\0');
  EXPECT_EQ(validate_cable_settings(settings).value_or(""), "texte trop long");
}

// Follows a change through three steps: the authorization gives a code or nothing, the code
// becomes an error for the user, and a deletion is expressed as a tombstone that must itself pass
// the rules.
TEST(CableChangeRules, CodesAndTombstone) {
  FicheVieCable sheet = valid_sheet();
  // The segment and the update stamp are there so that the tombstone has something to drop; on a
  // bare sheet the emptiness checks further down would prove nothing.
  sheet.segments = {segment("s")};
  sheet.updated_at = "2024-02-01T00:00:00+00:00";
  FicheVieCable tomb = cable_sheet_tombstone(sheet);
  // A stored sheet that is already deleted. Sending the very same content again is still refused
  // with kCableDeleted, so a deletion is final even for a manager.
  FicheVieCable deleted_stored = tomb;
  FicheVieCable bad = sheet;
  bad.state = "x";
  FicheVieCable moved = sheet;
  // Changing the creation stamp changes the sheet's identity while the sheet stays valid by
  // itself, so only the comparison with the stored copy can refuse it.
  moved.created_at += "1";
  FicheVieCable renamed = sheet;
  renamed.name = "C13";
  FicheVieCable deleted_with_rows = sheet;
  // Sets the flag but keeps the segment and the update stamp. A deletion must have the stripped
  // form made by cable_sheet_tombstone; this one is refused as invalid even from a manager.
  deleted_with_rows.deleted = true;

  struct Case {
    std::string_view what;
    // A reference and a pointer, not copies: the sheets declared above must outlive the table. A
    // null stored pointer means that no sheet exists yet, which selects the creation rules.
    const FicheVieCable& sheet;
    const FicheVieCable* stored;
    std::string_view actor;
    bool manager;
    std::string_view code;  // empty: allowed
  } cases[] = {
      {"creation", sheet, nullptr, "agent-1", false, ""},
      {"creation by another", sheet, nullptr, "agent-2", false, kCableInvalidCreation},
      {"empty actor", sheet, nullptr, "", false, kCableInvalidCreation},
      {"creation deleted", tomb, nullptr, "agent-1", true, kCableInvalidCreation},
      {"stored deleted, identical", tomb, &deleted_stored, "agent-1", true, kCableDeleted},
      {"stored deleted, identity changed", moved, &deleted_stored, "agent-1", true, kCableDeleted},
      {"createdAt changed", moved, &sheet, "agent-1", true, kCableIdentityImmutable},
      {"renamed", renamed, &sheet, "someone", false, ""},
      {"tombstone by manager", tomb, &sheet, "x", true, ""},
      {"tombstone by agent", tomb, &sheet, "x", false, kCableManagerRequired},
      {"deleted with rows", deleted_with_rows, &sheet, "x", true, kCableInvalid},
      {"invalid first", bad, &deleted_stored, "agent-1", true, kCableInvalid},
  };
  // The rows also fix the order of the rules. An invalid sheet over a deleted one answers
  // kCableInvalid, so validity comes first; a changed identity over a deleted one answers
  // kCableDeleted, so deletion comes before identity. A rename by someone who is neither creator
  // nor manager is allowed.
  for (const auto& c : cases)
    EXPECT_EQ(authorize_cable_change(c.sheet, c.stored, c.actor, c.manager).value_or(""), c.code) << c.what;

  // The sheet is passed with the code because kCableInvalid alone doesn't say what is wrong. The
  // bad state gets its validation message inside the error, while the deleted sheet with rows
  // falls back to the general request to check the fields.
  struct Shown {
    std::string_view code;
    const FicheVieCable& sheet;
    qv::AppError error;
  } shown[] = {
      {kCableInvalidCreation, sheet, qv::AppError::validation("Fiche incohérente : rechargez les câbles du chantier.")},
      {kCableIdentityImmutable, sheet, qv::AppError::validation("Fiche incohérente : rechargez les câbles du chantier.")},
      {kCableManagerRequired, tomb,
       qv::AppError::forbidden("La suppression d’une fiche de vie câble est réservée au responsable VT du chantier.")},
      {kCableInvalid, bad, qv::AppError::validation("Fiche câble invalide : état du câble inconnu.")},
      {kCableInvalid, deleted_with_rows, qv::AppError::validation("Fiche câble invalide : vérifiez les champs.")},
      {kCableDeleted, sheet, qv::AppError::validation("Fiche câble invalide : vérifiez les champs.")},
  };
  // Whole errors are compared, so a right text under the wrong category, validation instead of
  // forbidden, fails too.
  for (const auto& s : shown) EXPECT_EQ(cable_rule_error(s.code, s.sheet), s.error) << s.code;

  EXPECT_TRUE(tomb.deleted);
  EXPECT_TRUE(tomb.updated_at.empty());
  EXPECT_TRUE(tomb.segments.empty());
  // The creation stamp has to survive the stripping: without it the deletion would count as a
  // change of identity and be refused.
  EXPECT_EQ(tomb.created_at, sheet.created_at);
  // Making a tombstone of a tombstone changes nothing, so a repeated deletion yields the same
  // content.
  EXPECT_EQ(cable_sheet_tombstone(tomb), tomb);
  EXPECT_TRUE(is_valid_cable_sheet(tomb));
  FicheVieCable stamped = tomb;
  // One short text in updated_at is enough to make a tombstone invalid, although the same field is
  // free to be filled on a live sheet.
  stamped.updated_at = "x";
  EXPECT_FALSE(is_valid_cable_sheet(stamped));
}

// Each row gives two sheets and the exact lines expected between them. Lines are compared as an
// ordered list, so a missing, extra or misplaced line fails the row.
TEST(CableChangeSummary, LinesInOrder) {
  // Builds a one-off variant of the valid sheet inside a table row; both sides start alike, so
  // only the edits made by the lambda can produce lines.
  auto with = [](std::function<void(FicheVieCable&)> f) {
    FicheVieCable s = valid_sheet();
    f(s);
    return s;
  };
  struct Case {
    std::string_view what;
    FicheVieCable previous;
    FicheVieCable current;
    Lines lines;
  };
  CableType t{"t", "ZPFU 4P", "paire", 4, 1.0, "", false};
  CableType t_more = t;
  // Same name and kind but another count. The summary stays silent on it, since the type line
  // shows the name, which did not change.
  t_more.count = 7;
  std::vector<Case> cases = {
      {"identical", valid_sheet(), valid_sheet(), {}},
      {"ignored fields", valid_sheet(),
       with([](auto& s) { s.updated_at = "x"; s.updated_by = "y"; s.poste = "P"; s.centre = "C"; }), {}},
      {"name", valid_sheet(), with([](auto& s) { s.name = "C12b"; }), {"Identification : C12 → C12b"}},
      {"track set", valid_sheet(), with([](auto& s) { s.track = "V1"; }), {"Voie : V1"}},
      {"track cleared", with([](auto& s) { s.track = "V1"; }), valid_sheet(), {"Voie effacé (V1)"}},
      {"length set", valid_sheet(), with([](auto& s) { s.length_m = 120.0; }), {"Longueur (m) : 120"}},
      {"length changed", with([](auto& s) { s.length_m = 120.0; }), with([](auto& s) { s.length_m = 125.5; }),
       {"Longueur (m) : 120 → 125.5"}},
      {"pk", with([](auto& s) { s.pk_km = 12.345; }), with([](auto& s) { s.pk_km = 12.4; }),
       {"PK : 12+345 → 12+400"}},
      {"state", valid_sheet(), with([](auto& s) { s.state = "en_service"; }), {"État : neuf → en service"}},
      {"origin", with([](auto& s) { s.origin.centre = "PRS"; }),
       with([](auto& s) { s.origin = CableEnd{"PRS", "R1"}; }), {"Origine : PRS → PRS R1"}},
      {"type count only", with([&](auto& s) { s.cable_type = t; }), with([&](auto& s) { s.cable_type = t_more; }), {}},
      {"type removed", with([&](auto& s) { s.cable_type = t; }), valid_sheet(), {"Type effacé (ZPFU 4P)"}},
      {"sections", with([](auto& s) { s.segments = {segment("a"), segment("b")}; }),
       with([](auto& s) {
         // Rows are matched by id, not by position. From a, b to b, c the summary finds c added, a
         // removed and b modified, and reports them in that order. The row after this one swaps a
         // and b without any other change and expects no line.
         s.segments = {segment("b"), segment("c")};
         // Index 0 is b here, the one section present on both sides, so this edit is what makes it
         // count as modified.
         s.segments[0].lot = "2023/01";
       }),
       {"Tronçons : 1 ajouté(s)", "Tronçons : 1 retiré(s)", "Tronçons : 1 modifié(s)"}},
      {"reordered", with([](auto& s) { s.segments = {segment("a"), segment("b")}; }),
       with([](auto& s) { s.segments = {segment("b"), segment("a")}; }), {}},
      {"added flag", with([](auto& s) { s.segments = {segment("a")}; }),
       with([](auto& s) { s.segments = {segment("a")}; s.segments[0].added = true; }), {"Tronçons : 1 modifié(s)"}},
      {"matrix cell", with([](auto& s) { s.checks = {check("c")}; s.checks[0].matrix = {{"2-1", "1500"}}; }),
       with([](auto& s) { s.checks = {check("c")}; s.checks[0].matrix = {{"2-1", "1 500"}}; }),
       {"Vérifications : 1 modifié(s)"}},
      {"events all removed", with([](auto& s) { s.events = {CableEvent{"e", "pose", "", "", "", ""}}; }),
       valid_sheet(), {"Interventions : 1 retiré(s)"}},
      {"observations and name", with([](auto& s) { s.observations = "ok"; }),
       with([](auto& s) { s.observations = "ok "; s.name = "D"; }),
       {"Identification : C12 → D", "Observations modifiées"}},
  };
  // Mind the argument order: the current sheet goes first, while the table lists the previous one
  // first. Swapping them would turn every "ajouté" into "retiré".
  for (const auto& c : cases) EXPECT_EQ(cable_change_summary(c.current, c.previous), c.lines) << c.what;

  // Metres are rounded and padded to three digits. 7.05 minus 7 is slightly under 0.05 in binary,
  // so cutting instead of rounding would print 7+049. The kilometres are taken first and receive
  // no carry: 12.9996 leaves 999.6 m, which rounds to 1000 and prints as 12+1000.
  struct Pk {
    double km;
    std::string_view text;
  } pks[] = {{7.05, "7+050"}, {0, "0+000"}, {12.9996, "12+1000"}, {12.345, "12+345"}, {123.666, "123+666"},
           // Beyond what a kilometre count holds, at 2^63 exactly too, the count stops at its largest value;
           // a value that is no number reads as the origin.
           {9223372036854775808.0, "9223372036854775807+000"}, {1e300, "9223372036854775807+000"},
           {-1e300, "-9223372036854775808+000"}, {std::numeric_limits<double>::quiet_NaN(), "0+000"}};
  for (const auto& p : pks) EXPECT_EQ(format_pk(p.km), p.text) << p.km;
}

// Completeness is separate from validity: the bare sheet is valid yet lacks eleven items. The test
// then fills everything once and takes single items away again.
TEST(CableCompleteness, MissingItems) {
  FicheVieCable empty = valid_sheet();
  // With no check at all there is one line for the check itself and none for its date, agent or
  // measurements. Junction boxes are not asked for either, as there are no sections to join.
  EXPECT_EQ(cable_completeness_issues(empty),
            (Lines{"type de câble", "longueur du câble", "voie", "PK", "schéma", "centre d'origine",
                   "raccordement d'origine", "centre de destination", "raccordement de destination",
                   "au moins un tronçon", "vérification technique"}));

  auto complete_check = [](std::string id, std::string date) {
    TechnicalCheck c = check(std::move(id), std::move(date));
    c.temperature = "Chaud";
    c.humidity = "Sec";
    c.continuity = "OK";
    c.witness_pair = "Paire 1";
    // Zero counts as a measurement: the list asks whether a value was entered, not whether it is
    // good. Poor values are the business of the warnings.
    c.insulation_wires_mohm = 0.0;
    c.insulation_earth_mohm = 500.0;
    c.agent = "A";
    c.entity = "E";
    return c;
  };
  FicheVieCable full = valid_sheet();
  full.cable_type = seeded_cable_types()[0];
  // Half a metre is enough, because the length only has to be above zero. The PK below is
  // different: 0.0 is a real position and counts as filled in.
  full.length_m = 0.5;
  full.track = "V1";
  full.pk_km = 0.0;
  full.schema = "S";
  full.origin = {"PRS", "STI"};
  full.destination = {"CT", "ES"};
  full.segments = {segment("s")};
  full.checks = {complete_check("c", "2024-01-10")};
  EXPECT_EQ(cable_completeness_issues(full), Lines{});

  // Works on a copy of the complete sheet, captured by reference, so full must be filled in before
  // the first call. Each call returns just the items that its own edit made missing.
  auto with = [&](std::function<void(FicheVieCable&)> f) {
    FicheVieCable s = full;
    f(s);
    return cable_completeness_issues(s);
  };
  // Validation accepts a length of 0, but here it reads as not entered.
  EXPECT_EQ(with([](auto& s) { s.length_m = 0.0; }), Lines{"longueur du câble"});
  EXPECT_EQ(with([](auto& s) { s.track = "   "; }), Lines{"voie"});
  EXPECT_EQ(with([](auto& s) { s.segments = {segment("a"), segment("b")}; }),
            Lines{"boîtes de jonction entre tronçons"});
  // Three sections with one box pass: only the total absence of boxes is reported here, and the
  // exact number is left to the warnings.
  EXPECT_EQ(with([](auto& s) { s.segments = {segment("a"), segment("b"), segment("c")}; s.junctions = {junction("j")}; }),
            Lines{});
  // A check from 2023 without an agent, added after the complete one from 2024. Nothing is
  // reported, so the most recent check is judged and not the last in the list.
  auto older = complete_check("d", "2023-05-01");
  older.agent.clear();
  EXPECT_EQ(with([&](auto& s) { s.checks.push_back(older); }), Lines{});
  // Now both checks bear the same date. The one later in the list wins the tie, so its missing
  // agent is reported.
  older.date = "2024-01-10";
  EXPECT_EQ(with([&](auto& s) { s.checks.push_back(older); }), Lines{"agent VT"});
  EXPECT_EQ(with([](auto& s) { s.checks[0].humidity = " "; }), Lines{"état atmosphérique"});
  // Humidity and temperature share one line, so clearing both must not list it twice. The undated
  // check is still judged, as it is the only one.
  EXPECT_EQ(with([](auto& s) {
              s.checks[0].humidity.clear();
              s.checks[0].temperature.clear();
              s.checks[0].date.clear();
              s.checks[0].insulation_earth_mohm.reset();
            }),
            (Lines{"date de la vérification", "état atmosphérique", "isolement conducteurs / terre"}));
}

// Every row states the full list of warnings, so a sheet built to trigger one of them must keep
// the others quiet. The helpers see to that by leaving out lengths, PKs or types that a row
// doesn't need.
TEST(CableWarnings, PrintedSheetTable) {
  // n sections get n − 1 junction boxes without a PK unless the row says otherwise.
  auto sheet = [](std::vector<std::optional<double>> sections, std::optional<double> length) {
    FicheVieCable s = valid_sheet();
    s.length_m = length;
    for (std::size_t i = 0; i < sections.size(); ++i) s.segments.push_back(segment("s" + std::to_string(i), sections[i]));
    for (std::size_t i = 1; i < sections.size(); ++i) s.junctions.push_back(junction("j" + std::to_string(i)));
    return s;
  };
  // Makes one section more than boxes, the number at which the box count is right. No cable length
  // is set, so by default only the order of the PKs can raise a warning.
  auto boxes = [&](std::vector<std::optional<double>> pks) {
    FicheVieCable s = valid_sheet();
    for (std::size_t i = 0; i <= pks.size(); ++i) s.segments.push_back(segment("s" + std::to_string(i)));
    for (std::size_t i = 0; i < pks.size(); ++i) s.junctions.push_back(junction("j" + std::to_string(i), pks[i]));
    return s;
  };
  // Length and state are parameters because the admissible insulation depends on both: 150 MΩ at
  // 500 m is too low for "neuf" but accepted for "en_service".
  auto with_check = [](double length, std::string state, std::function<void(TechnicalCheck&)> f) {
    FicheVieCable s = valid_sheet();
    s.length_m = length;
    s.state = std::move(state);
    s.checks = {check("c")};
    f(s.checks[0]);
    return s;
  };
  // Has no check, so only the room on the printed insulation sheet is tested. A quarte takes two
  // of the 56 lines: 28 fill it exactly and 29 would need 58.
  auto typed = [](std::string kind, std::uint16_t count) {
    FicheVieCable s = valid_sheet();
    s.cable_type = CableType{"t", "T", std::move(kind), count, {}, "", false};
    return s;
  };

  // Both boxes lie 600 m from PK 10, one on each side, for a cable of 500 m. The expected list
  // holds a single line, for the first of them. The PKs decrease, which is a legal order, so no
  // order warning joins in.
  FicheVieCable far = boxes({10.6, 9.4});
  far.length_m = 500.0;
  far.pk_km = 10.0;
  // 501 m from the origin for a cable of 500 m: the metre of excess is tolerated.
  FicheVieCable near = boxes({10.501});
  near.length_m = 500.0;
  near.pk_km = 10.0;
  // Seventeen sections come with sixteen boxes, so the box count is right and within the printed
  // limit; only the number of sections exceeds it.
  FicheVieCable many = sheet(std::vector<std::optional<double>>(17, std::nullopt), std::nullopt);
  many.junctions.resize(16);
  // The loop adds 3-2 to 10-9, eight cells, and the line after it 2-1, which makes nine. The
  // warning names six and counts the other three. Names follow the text order of the keys, which
  // puts 10/9 before 2/1.
  FicheVieCable eight = with_check(500, "neuf", [](TechnicalCheck& c) {
    for (int i = 2; i <= 9; ++i) c.matrix.emplace(std::to_string(i + 1) + "-" + std::to_string(i), "1");
    c.matrix.emplace("2-1", "1");
  });
  // 1000 MΩ is well above the admissible value, so the warning can only come from the elements 6
  // and 5 on a cable of 4 pairs. The next three sheets use the same value for the same reason.
  FicheVieCable beyond = with_check(500, "neuf", [](TechnicalCheck& c) { c.matrix = {{"6-5", "1000"}}; });
  beyond.cable_type = CableType{"t", "T", "paire", 4, {}, "", false};
  FicheVieCable earth_only = with_check(500, "neuf", [](TechnicalCheck& c) { c.matrix = {{"T-3", "1000"}}; });
  earth_only.cable_type = beyond.cable_type;
  FicheVieCable last_element =
      with_check(500, "neuf", [](TechnicalCheck& c) { c.matrix = {{"4-3", "1000"}, {"T-4", "1000"}}; });
  last_element.cable_type = beyond.cable_type;
  // Element 2 exists and 5 doesn't: one end outside the cable is enough for the warning.
  FicheVieCable one_end_beyond = with_check(500, "neuf", [](TechnicalCheck& c) { c.matrix = {{"5-2", "1000"}}; });
  one_end_beyond.cable_type = beyond.cable_type;

  FicheVieCable one_far = boxes({10.6});
  one_far.length_m = 500.0;
  one_far.pk_km = 10.0;
  FicheVieCable at_reach = boxes({2.0});  // 1999 m reach 2 km from the origin, to the metre
  // A metre more than the length is still within reach: 1999 m plus 1 is exactly the 2000 m at
  // which the box stands.
  at_reach.length_m = 1999.0;
  at_reach.pk_km = 0.0;
  FicheVieCable sixteen_boxes = sheet(std::vector<std::optional<double>>(16, std::nullopt), std::nullopt);
  // Sixteen sections get fifteen boxes from the helper; this adds an empty sixteenth. Sixteen
  // boxes still fit the printed sheet, so the only complaint is the count.
  sixteen_boxes.junctions.resize(16);

  struct Case {
    std::string_view what;
    FicheVieCable sheet;
    Lines warnings;
  };
  // The section total may differ a little from the cable length: 1 m on 100 and 1.5 m on 301.5
  // pass, 2 m on 302 and 6 m on 1000 don't. The admissible insulation shrinks with length, and
  // both printed figures equal 100 divided by the kilometres: 100 / 0.5 gives 200.0 and 100 / 1.2
  // gives 83.3. Without a length, or with 0, there is no such figure and no warning.
  std::vector<Case> cases = {
      {"one section short", sheet({100.0}, 150.0), {"Les tronçons totalisent 100 m pour un câble de 150 m."}},
      {"99 for 100, the tolerance itself", sheet({40.0, 59.0}, 100.0), {}},
      {"two sections no box", [&] { auto s = sheet({1.0, 1.0}, std::nullopt); s.junctions.clear(); return s; }(),
       {"2 tronçons demandent 1 boîte(s) de jonction, 0 saisie(s)."}},
      {"equal neighbours then back", boxes({10.5, 10.5, 10.2}), {}},
      {"the one box far", one_far, {"BJ au PK 10+600 : hors de la longueur du câble depuis le PK 10+000."}},
      {"a box at the reach", at_reach, {}},
      {"16 sections", sheet(std::vector<std::optional<double>>(16, std::nullopt), std::nullopt), {}},
      {"16 boxes", sixteen_boxes, {"16 tronçons demandent 15 boîte(s) de jonction, 16 saisie(s)."}},
      {"wires at the admissible", with_check(500, "neuf", [](auto& c) { c.insulation_wires_mohm = 200.0; }), {}},
      {"300 for 302", sheet({100.0, 200.0}, 302.0), {"Les tronçons totalisent 300 m pour un câble de 302 m."}},
      {"300 for 301.5", sheet({100.0, 200.0}, 301.5), {}},
      {"994 for 1000", sheet({400.0, 594.0}, 1000.0), {"Les tronçons totalisent 994 m pour un câble de 1000 m."}},
      {"one without length", [&] { auto s = sheet({1.0, std::nullopt, 1.0}, 5.0); s.junctions.clear(); return s; }(),
       {"3 tronçons demandent 2 boîte(s) de jonction, 0 saisie(s)."}},
      {"one section two boxes", [&] { auto s = sheet({1.0}, std::nullopt); s.junctions = {junction("a"), junction("b")}; return s; }(), {}},
      {"out of order", boxes({10.2, 10.5, 10.4}), {"Les PK des boîtes de jonction ne se suivent pas depuis l'origine."}},
      {"decreasing", boxes({10.5, 10.4, 10.2}), {}},
      {"equal neighbours", boxes({10.2, 10.2, 10.5}), {}},
      {"gap", boxes({10.2, std::nullopt, 10.5}), {}},
      {"near", near, {}},
      {"far", far, {"BJ au PK 10+600 : hors de la longueur du câble depuis le PK 10+000."}},
      {"17 sections", many,
       {"La fiche de vie imprimée contient 16 tronçons et 16 BJ au plus : une fiche suite sera nécessaire."}},
      {"quarte 28", typed("quarte", 28), {}},
      {"quarte 29", typed("quarte", 29), {"La fiche d'isolement compte 56 lignes : ce câble en demande davantage."}},
      {"paire 57", typed("paire", 57), {"La fiche d'isolement compte 56 lignes : ce câble en demande davantage."}},
      {"wires 150 neuf", with_check(500, "neuf", [](auto& c) { c.insulation_wires_mohm = 150.0; }),
       {"Isolement entre conducteurs de 150 MΩ inférieur à l'admissible 200.0 MΩ."}},
      {"wires 150 en service", with_check(500, "en_service", [](auto& c) { c.insulation_wires_mohm = 150.0; }), {}},
      {"earth 50 at 1200 m", with_check(1200, "neuf", [](auto& c) { c.insulation_earth_mohm = 50.0; }),
       {"Isolement conducteurs / terre de 50 MΩ inférieur à l'admissible 83.3 MΩ."}},
      {"matrix comma", with_check(500, "neuf", [](auto& c) { c.matrix = {{"2-1", "0,8"}, {"3-1", ">2000"}, {"T-1", "abc"}}; }),
       {"Matrice : 1 case(s) sous l'admissible : 2/1 (0,8 MΩ)."}},
      {"eight low cells", eight,
       {"Matrice : 9 case(s) sous l'admissible : 10/9 (1 MΩ), 2/1 (1 MΩ), 3/2 (1 MΩ), 4/3 (1 MΩ), 5/4 (1 MΩ), "
        "6/5 (1 MΩ) et 3 autre(s)."}},
      {"beyond the elements", beyond,
       {"La matrice contient des mesures au-delà des 4 éléments du câble."}},
      {"earth only", earth_only, {}},
      {"up to the last element", last_element, {}},
      {"one end beyond", one_end_beyond, {"La matrice contient des mesures au-delà des 4 éléments du câble."}},
      {"no length", [&] { auto s = with_check(500, "neuf", [](auto& c) { c.insulation_wires_mohm = 1.0; }); s.length_m.reset(); return s; }(), {}},
      {"length 0", [&] { auto s = with_check(500, "neuf", [](auto& c) { c.insulation_wires_mohm = 1.0; }); s.length_m = 0.0; return s; }(), {}},
  };
  // An empty list is a real expectation here: it fails as soon as a sheet meant to be quiet raises
  // any warning.
  for (const auto& c : cases) EXPECT_EQ(cable_sheet_warnings(c.sheet), c.warnings) << c.what;
}

}  // namespace

}  // namespace unit_protocol_cable_rules
