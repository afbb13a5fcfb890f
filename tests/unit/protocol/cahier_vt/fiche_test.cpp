// VT sheets and their material entries: every source, the canonical value and the exact compact text.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.hpp"
#include "protocol/cahier_vt/fiche.hpp"

namespace unit_protocol_cahier_vt_fiche {
namespace {

using namespace qv::protocol::cahier_vt;
using namespace qv::protocol::cahier_vt::testing;

// The order matters beyond the message: a sheet given as an array is read by position in this same
// order, and the compact text writes its members in it.
const std::string kFicheKeys =
    "expected one of `id`, `kind`, `template`, `templateTitle`, `identification`, `genericId`, `sections`, "
    "`records`, `installations`, `material`, `materialKind`, `observations`, `controlsCompany`, `controlsMoe`, "
    "`plannedDate`, `doneDate`, `createdBy`, `centre`, `approval`";
// The braces are left out so that further members can be appended before the closing one.
const std::string kFive = R"("id":"f1","kind":"unit","template":12,"templateTitle":"Signal","identification":"S 12")";
// A sheet with its five required fields only, as the writers give it: sixteen members.
const std::string kFiveWritten =
    R"({"id":"f1","kind":"unit","template":12,"templateTitle":"Signal","identification":"S 12","genericId":null,)"
    R"("sections":[],"records":{},"installations":[],"material":[],"materialKind":"","observations":"",)"
    R"("controlsCompany":false,"controlsMoe":false,"plannedDate":"","doneDate":""})";
// These are the twelve required texts of a material entry, in written order. Empty strings satisfy
// the requirement; a missing key does not.
const std::string kMaterial12 = R"({"id":"m1","designation":"Relais","symbol":"","maker":"M","seriesLetter":"A",)"
                                R"("seriesNumber":"1","manufactured":"","functionDate":"","function":"","line":"",)"
                                R"("pk":"","repere":""})";

// `more` is either empty or starts with its own comma, as nothing is inserted between the two
// parts.
std::string fiche(const std::string& more) { return "{" + kFive + more + "}"; }
// The closing brace is cut off, the tail added and the brace put back. Since the tail comes after
// `doneDate`, offsets found in `kFiveWritten` stay valid in the result, which the `replace` calls
// below rely on.
std::string written(const std::string& tail) { return kFiveWritten.substr(0, kFiveWritten.size() - 1) + tail + "}"; }

TEST(CahierVtFiche, EverySourceGivesTheVerdictOfTheTable) {
  std::string no_identification = R"({"id":"f1","kind":"unit","template":1,"templateTitle":""})";
  // With two required keys absent, the one earlier in the field order is reported, hence `kind`
  // and not `template`.
  std::string no_kind_template = R"({"id":"f1","templateTitle":"","identification":""})";
  // The first "12" in the text is the template number; the one in "S 12" comes later and is left
  // alone.
  std::string template_float = fiche("").replace(fiche("").find("12"), 2, "12.0");
  std::string template_negative = fiche("").replace(fiche("").find("12"), 2, "-1");
  // This is one above the u32 maximum. The table also has 4294967295, which is accepted, so the
  // two pin the limit from both sides.
  std::string template_big = fiche("").replace(fiche("").find("12"), 2, "4294967296");
  std::string template_text = fiche("").replace(fiche("").find("12"), 2, "\"1\"");
  std::string template_null = fiche("").replace(fiche("").find("12"), 2, "null");
  // A null is refused for a list, a map or a text, even where the key itself may be absent. The
  // table shows `genericId` and `approval` accepting it as absence.
  std::string sections_null = fiche(R"(,"sections":null)");
  std::string records_null = fiche(R"(,"records":null)");
  // The sheet and its single records may come as arrays, but the map that holds the records may
  // not.
  std::string records_array = fiche(R"(,"records":[])");
  std::string observations_null = fiche(R"(,"observations":null)");
  // The first closing brace ends the good entry and the second ends `{"id":"m2"}`, so the error is
  // looked for at the second one.
  std::string bad_material = fiche(R"(,"material":[)" + kMaterial12 + R"(,{"id":"m2"}])");
  std::string case_key = fiche(R"(,"CreatedBy":"")");
  // Required keys are missing here as well, but the unknown key is met first while reading and
  // decides the message.
  std::string unknown_first = R"({"Id":"f1"})";
  // Text reading meets the second `kind` and refuses it. A parsed JSON object holds a key once, so
  // that trace is gone there and the sheet is complete, hence the empty verdict that follows in
  // the table. Repeated keys inside `records` are treated differently: the later one wins without
  // an error.
  std::string twice = fiche(R"(,"kind":"unit")");
  // Five positions are the minimum, one for each required field, and the positions after them take
  // their defaults. Four therefore fail, with a message that speaks of the full 19.
  std::string four = R"(["f1","unit",1,""])";
  // Nineteen positions are valid up to the null for `approval`, and the final 1 is one too many.
  // In text this shows up as trailing characters after the last expected element; the other
  // verdicts count the elements and report 20.
  std::string twenty = R"(["f1","unit",1,"","",null,[],{},[],[],"","",false,false,"","","","",null,1])";
  // The accepted cases also check the written text. It follows the field order whatever the input
  // order, turns arrays into objects, and sorts records by key bytes, so "B" precedes "op-a". The
  // lengths given to `replace` are those of the fragments searched for: 12 for the empty records,
  // 19 for `"controlsMoe":false`.
  std::vector<Case> cases = {
      {"the five required fields", fiche(""), "", kAsText, kAsText, kAsValue, kFiveWritten},
      {"the same as an array of five", R"(["f1","unit",12,"Signal","S 12"])", "", kAsText, kAsText, kAsValue,
       kFiveWritten},
      {"null genericId and approval read as absent", fiche(R"(,"genericId":null,"approval":null)"), "", kAsText,
       kAsText, kAsValue, kFiveWritten},
      {"template at the top of u32", fiche("").replace(fiche("").find("12"), 2, "4294967295"), ""},
      {"records in byte order, the later of a repeated key kept",
       fiche(R"(,"records":{"op-b":["C","","",""],"op-a":{"value":"NC","name":"","date":"","visa":""},"B":["R1","","",""],"op-b":["NA","","",""]})"),
       "", kAsText, kAsText, kAsValue,
       written(R"()")
           .replace(kFiveWritten.find(R"("records":{})"), 12,
                    R"("records":{"B":{"value":"R1","name":"","date":"","visa":""},"op-a":{"value":"NC","name":"","date":"","visa":""},"op-b":{"value":"NA","name":"","date":"","visa":""}})")},
      {"createdBy, centre and approval written when set",
       fiche(R"(,"approval":["N","F","","V"],"centre":"C","createdBy":"acc","controlsMoe":true)"), "", kAsText, kAsText,
       kAsValue,
       written(R"(,"createdBy":"acc","centre":"C","approval":{"name":"N","function":"F","date":"","visa":"V"})")
           .replace(kFiveWritten.find(R"("controlsMoe":false)"), 19, R"("controlsMoe":true)")},
      {"identification missing", no_identification, at_end("missing field `identification`", no_identification)},
      {"kind and template missing", no_kind_template, at_end("missing field `kind`", no_kind_template)},
      {"template 12.0", template_float, at("invalid type: floating point `12.0`, expected u32", template_float, "12.0")},
      {"template -1", template_negative, at("invalid value: integer `-1`, expected u32", template_negative, "-1")},
      {"template above u32", template_big,
       at("invalid value: integer `4294967296`, expected u32", template_big, "4294967296")},
      {"template a string", template_text, at("invalid type: string \"1\", expected u32", template_text, "\"1\"")},
      {"template null", template_null, at("invalid type: null, expected u32", template_null, "null")},
      {"sections null", sections_null, at("invalid type: null, expected a sequence", sections_null, "null")},
      {"records null", records_null, at("invalid type: null, expected a map", records_null, "null")},
      {"records an array", records_array, at("invalid type: sequence, expected a map", records_array, "\"records\":")},
      {"observations null", observations_null, at("invalid type: null, expected a string", observations_null, "null")},
      {"one bad material entry fails the sheet", bad_material,
       at("missing field `designation`", bad_material, "}", 2)},
      {"a key in another case", case_key, at("unknown field `CreatedBy`, " + kFicheKeys, case_key, "\"CreatedBy\"")},
      {"an unknown key before the missing ones", unknown_first, at("unknown field `Id`, " + kFicheKeys, unknown_first, "\"Id\"")},
      {"kind twice", twice, at("duplicate field `kind`", twice, "\"kind\"", 2), ""},
      {"array of four", four, at_end("invalid length 4, expected struct Fiche with 19 elements", four)},
      {"array of twenty", twenty, at("trailing characters", twenty, "null,1"),
       "invalid length 20, expected fewer elements in array", "invalid length 20, expected 19 elements in sequence",
       "invalid length 20, expected 19 elements in sequence"},
      {"a boolean", "false", "invalid type: boolean `false`, expected struct Fiche at line 1 column 5"},
  };
  run_table(QV_READERS(fiche_vt, Fiche), cases);
}

TEST(CahierVtFiche, CanonicalValueAndCompactText) {
  auto f = fiche_vt_from_json(fiche(""));
  // The result is dereferenced below, so a failed read has to stop the test here.
  ASSERT_TRUE(f);
  // The canonical value: sixteen keys, genericId null, compared by value.
  nlohmann::json canonical = fiche_serialize_canonical(*f);
  // The 19 known fields less `createdBy`, `centre` and `approval`, which are left out when unset.
  // An absent `genericId` is kept as an explicit null instead.
  EXPECT_EQ(canonical.size(), 16u);
  EXPECT_TRUE(canonical.at("genericId").is_null());
  EXPECT_EQ(canonical, fiche_vt_to_value(*f));
  // Two sheets whose records came in another order give equal values and equal texts.
  auto a = fiche_vt_from_json(fiche(R"(,"records":{"op-b":["C","","",""],"op-a":["NC","","",""]})"));
  // This sheet takes the other route, through a parsed value, so the comparison covers both the
  // order of the keys and the kind of source.
  auto b = fiche_vt_from_value(nlohmann::json::parse(fiche(R"(,"records":{"op-a":["NC","","",""],"op-b":["C","","",""]})")));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(fiche_serialize_canonical(*a), fiche_serialize_canonical(*b));
  std::string ta, tb;
  fiche_write_compact(ta, *a);
  fiche_write_compact(tb, *b);
  EXPECT_EQ(ta, tb);
  // Equal texts could still share a wrong order; this checks that op-a, given second in the first
  // sheet, is written first.
  EXPECT_LT(ta.find("\"op-a\""), ta.find("\"op-b\""));

  // The compact text: escapes, centre right after doneDate when createdBy is empty.
  Fiche g = *f;
  g.observations = "a\tb\"c é";
  g.centre = "Centre 1";
  std::string text;
  fiche_write_compact(text, g);
  // The tab and the quote are escaped, while é stays as its two UTF-8 bytes. The 17 characters
  // replaced are the empty `observations` member.
  EXPECT_EQ(text, written(R"(,"centre":"Centre 1")").replace(kFiveWritten.find(R"("observations":"")"), 17,
                                                              "\"observations\":\"a\\tb\\\"c \xc3\xa9\""));
  EXPECT_EQ(text, fiche_vt_to_json(g));
}

TEST(CahierVtMaterial, EverySourceGivesTheVerdictOfTheTable) {
  const std::string keys =
      "expected one of `id`, `designation`, `symbol`, `maker`, `seriesLetter`, `seriesNumber`, `manufactured`, "
      "`functionDate`, `function`, `line`, `pk`, `repere`, `ns1Marker`, `origin`, `scan`, `scanSource`";
  // Being optional does not make `scan` nullable: it may be absent, but a null is a type error.
  std::string scan_null = kMaterial12.substr(0, kMaterial12.size() - 1) + R"(,"scan":null})";
  std::string no_pk_repere = R"({"id":"m1","designation":"","symbol":"","maker":"","seriesLetter":"","seriesNumber":"","manufactured":"","functionDate":"","function":"","line":""})";
  std::string unknown = R"({"Scan":""})";
  // Text reading stops at the second `id`. Once parsed, a single `id` remains, and the next
  // required key, `designation`, is the one found missing.
  std::string twice = R"({"id":"m","id":"m"})";
  // One short of the twelve required positions, although the message names all 16.
  std::string eleven = R"(["m","d","s","k","l","n","2020-01-01","","f","L","12+400"])";
  // Positions 13 to 16 are the optional texts. The reader has taken 16 when it meets the opening
  // quote of "17", which is where the text error is placed.
  std::string seventeen = R"(["1","2","3","4","5","6","7","8","9","10","11","12","13","14","15","16","17"])";
  // The thirteenth position is `ns1Marker`, the first optional one. A null cannot be used to skip
  // it.
  std::string null13 = R"(["1","2","3","4","5","6","7","8","9","10","11","12",null])";
  // In the case with optional members, `origin` is given as an empty string and disappears from
  // the written text, and `scan`, given first, moves behind `ns1Marker`.
  std::vector<Case> cases = {
      {"the twelve required texts", kMaterial12, "", kAsText, kAsText, kAsValue, kMaterial12},
      {"twelve strings", R"(["m1","Relais","","M","A","1","","","","","",""])", "", kAsText, kAsText, kAsValue,
       kMaterial12},
      {"scan written after repere, after ns1Marker and origin",
       kMaterial12.substr(0, kMaterial12.size() - 1) + R"(,"scan":"QR","origin":"","ns1Marker":"N1","scanSource":"relais"})",
       "", kAsText, kAsText, kAsValue,
       kMaterial12.substr(0, kMaterial12.size() - 1) + R"(,"ns1Marker":"N1","scan":"QR","scanSource":"relais"})"},
      {"scan null", scan_null, at("invalid type: null, expected a string", scan_null, "null")},
      {"empty object", "{}", "missing field `id` at line 1 column 2"},
      {"pk and repere missing", no_pk_repere, at_end("missing field `pk`", no_pk_repere)},
      {"an unknown key before the missing ones", unknown, at("unknown field `Scan`, " + keys, unknown, "\"Scan\"")},
      {"a key twice", twice, at("duplicate field `id`", twice, "\"id\"", 2), "missing field `designation`"},
      {"eleven strings", eleven, at_end("invalid length 11, expected struct Material with 16 elements", eleven)},
      {"null in an optional position", null13, at("invalid type: null, expected a string", null13, "null")},
      {"seventeen strings", seventeen, at("trailing characters", seventeen, "\"16\",\""),
       "invalid length 17, expected fewer elements in array", "invalid length 17, expected 16 elements in sequence",
       "invalid length 17, expected 16 elements in sequence"},
      {"a string", R"("m")", "invalid type: string \"m\", expected struct Material at line 1 column 3"},
      {"null", "null", "invalid type: null, expected struct Material at line 1 column 4"},
  };
  run_table(QV_READERS(material, Material), cases);

  auto m = material_from_json(kMaterial12);
  ASSERT_TRUE(m);
  m->origin = "O";
  // With `origin` now set, both functions must agree on an optional member as well as on the
  // required twelve.
  EXPECT_EQ(material_to_value_canonical(*m), material_to_value(*m));
  std::string text;
  material_write_compact(text, *m);
  EXPECT_EQ(text, kMaterial12.substr(0, kMaterial12.size() - 1) + R"(,"origin":"O"})");
  // The value sorts its keys, so `designation` leads and `id` falls in the middle, unlike the
  // compact text above, which keeps the field order. Compare the two as values, not as texts.
  EXPECT_EQ(qv::json::to_text(material_to_value(*m)),
            R"({"designation":"Relais","function":"","functionDate":"","id":"m1","line":"","maker":"M",)"
            R"("manufactured":"","origin":"O","pk":"","repere":"","seriesLetter":"A","seriesNumber":"1","symbol":""})");
}

TEST(CahierVtFiche, ListsOfSheets) {
  using List = std::vector<Fiche>;
  // The good sheet holds no nested object, so its brace is the first and that of f2 the second,
  // where the missing `kind` is reported.
  std::string bad = "[" + fiche("") + R"(,{"id":"f2"}])";
  // Object and array sheets may be mixed in one list and are written alike. An empty list is valid
  // but null is not, and a single bad sheet rejects the whole list instead of being skipped.
  std::vector<Case> cases = {
      {"empty list", "[]", "", kAsText, kAsText, kAsValue, "[]"},
      {"object and array elements", "[" + fiche("") + R"(,["f1","unit",12,"Signal","S 12"]])", "", kAsText, kAsText,
       kAsValue, "[" + kFiveWritten + "," + kFiveWritten + "]"},
      {"one bad sheet fails the list", bad, at("missing field `kind`", bad, "}", 2)},
      {"null", "null", "invalid type: null, expected a sequence at line 1 column 4"},
  };
  run_table(QV_READERS(fiche_vt_list, List), cases);
}

}  // namespace

}  // namespace unit_protocol_cahier_vt_fiche
