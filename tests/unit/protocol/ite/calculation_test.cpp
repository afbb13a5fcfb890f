// The ITE adjustment calculation on the embedded descriptor, as far as its given rows go, and the JSON
// forms of its result.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "domain/json/json.hpp"
#include "protocol/ite/calculation.hpp"
#include "protocol/ite/descriptor.hpp"

namespace unit_protocol_ite_calculation {
namespace {

using nlohmann::json;
using qv::protocol::ite::Calculation;
using qv::protocol::ite::compute_ite_calculation;
using qv::protocol::ite::IteInputs;

// Issues are compared as whole strings, accents and punctuation included, so a message reworded in
// the calculation must be reworded here too. This one is raised once for each required input left
// blank, in the order in which the empty-map case lists them.
const std::string kNeeded = "Champ nécessaire au calcul.";
// Covers a unit or a thousands separator in the text: "40 m" and "1 000" are both refused, while
// "12,5" and "12.5" read as the same number.
const std::string kBadNumber = "Nombre invalide : utilisez une virgule ou un point, sans unité.";
// Reported on "termination" even when another input is the cause: electrification "1,5kv" ends
// here, because the match is case-sensitive.
const std::string kCombination = "Combinaison de montage, électrification et matériel non couverte.";
// An unreadable length counts as no length at all, so "40 m" raises kBadNumber and then this
// message, both on "length".
const std::string kNoLength = "Renseignez la longueur CDV ou les deux points kilométriques.";
// The lower bound is exclusive and the upper one inclusive: 23 is refused and 23.000001 accepted,
// 2000 is accepted and 2000.000001 refused. The test applies to the retained length, after the
// antennas are added.
const std::string kOutOfTable = "Longueur retenue hors table : 23 m exclus à 2000 m inclus.";
// The ceiling depends on the mounting: 10,5 Ω is accepted on "Ligne", whereas on "Poste" the limit
// is 21 Ω. A blank or unreadable emission resistance ends with this message as well.
const std::string kLineResistance = "Résistance requise : 0 Ω exclus à 10,5 Ω inclus.";
const std::string kPostResistance = "Résistance requise : 0 Ω exclus à 21 Ω inclus.";
// Raised only after a table has been selected. A blank frequency then gives two issues on the same
// field, kNeeded followed by this one.
const std::string kFrequency = "Sélectionnez F1, F2, F3 ou F4.";
// An empty map does not raise it; a full set of measurements with a blank shunt does, and the
// status then stays at "À VÉRIFIER".
const std::string kShunt = "Shunt à renseigner pour compléter la fiche.";

// The worked example: first band of "Birail RE=10".
IteInputs example() {
  // Values are the raw text of the form, not numbers. One measurement out of seven is given and no
  // visa, which is why the expected status is "À VÉRIFIER" with no issue. Many cases below change
  // one entry of this map, so changing a value here shifts their expectations as well.
  return {{"line", "Ligne 1"},
          {"post", "Poste A"},
          {"zone", "CdV 12"},
          {"electrification", "1,5KV"},
          {"mounting", "Ligne"},
          {"technology", "Birail"},
          {"frequency", "F2"},
          {"termination", "CIT 1400CT1"},
          {"betType", "N.S1-BET-24-CC-4F"},
          {"length", "40"},
          {"resistanceEmission", "3"},
          {"resistanceReception", "10"},
          {"measured_uvePlus", "60"},
          {"shunt", "Fait"}};
}

// Every measurement in range for the first band of "Birail RE=10" at F2.
IteInputs all_measured() {
  // Several values sit exactly on a bound, which shows that both ends are inclusive: uveMinus 10
  // and u1 8 are minima, uvrPlus 90 and u2 57 are maxima. The uvePlus of 60 comes from example().
  IteInputs in = example();
  in["measured_uveMinus"] = "10";
  in["measured_uvrPlus"] = "90";
  in["measured_uvrMinus"] = "12";
  in["measured_u1"] = "8";
  in["measured_u2"] = "57";
  in["measured_cadence"] = "189";
  return in;
}

// The map is taken by value, so the caller's copy is never altered. Changes apply in the order
// given, and a key the map lacks is added.
IteInputs with(IteInputs in, std::vector<std::pair<std::string, std::string>> changes) {
  for (auto& [k, v] : changes) {
    // The marker removes the key altogether, which is not the same input as an empty string: with
    // "" the key stays in the map with a blank value.
    if (v == "<absent>") in.erase(k);
    else in[k] = v;
  }
  return in;
}

// Flattens the issues in the order they were raised, so one string comparison checks their number,
// order, fields and wording together. It also serves as the text shown when a status is not the
// expected one.
std::string issues_text(const Calculation& c) {
  std::string out;
  for (const auto& i : c.issues) out += i.field + ": " + i.message + "\n";
  return out;
}

// Pins the whole published result for one supplied row, so a value added, renamed or retyped shows
// up here first.
TEST(IteCalculation, WorkedExampleOnTheFirstBand) {
  auto r = compute_ite_calculation(example());
  // ASSERT leaves the test at once, which matters because the lines below dereference the result.
  ASSERT_TRUE(r) << r.error().diagnostic();
  EXPECT_EQ(r->status, "À VÉRIFIER");
  EXPECT_TRUE(r->issues.empty()) << issues_text(*r);
  EXPECT_EQ(r->rule_version, "ite-excel-2026.1");
  EXPECT_EQ(r->table, "Birail RE=10");
  EXPECT_EQ(r->source, "IN03630 · version 02 du 07/08/2009 · annexe 19 · page 54 ; stabilisation : annexe 17 §1 ; "
                       "CIT : annexe 17 §2–3 ; fréquences : §6.3 et §10.1 ; classeur : Birail RE=10");
  // Keys are in alphabetical order. Lengths and readings that come from the form are written as
  // decimals (40.0, 60.0), while figures copied from the descriptor keep their integer form (32,
  // 92). The retained length of 40 falls in the band 23 < L ≤ 50, hence tableLength 50.
  const std::string expected =
      R"({"betFrequencyBridge":"X à P1","cadence":189,"cadenceMax":190,"cadenceMin":188,)"
      R"("emissionConnections":["I","K","Néant"],"emissionTurns":32,"interval":"23 < L ≤ 50","maxLength":2000.0,)"
      R"("measurements":{"uvePlus":{"max":92.0,"min":57.0,"status":"CONFORME","value":60.0}},)"
      R"("receiverBridge":1,"receptionConnections":["E","F","Néant"],"receptionTurns":14,"retainedLength":40.0,)"
      R"("rutaFrequencyBridge":"F à F2","stabilisationBridges":["C+ à 3","/","/","/"],"stabilisationOhm":10,)"
      R"("tableLength":50,"u1Max":18,"u1Min":8,"u2Max":57,"u2Min":28,"uveMinusMax":26,"uveMinusMin":10,)"
      R"("uvePlusMax":92,"uvePlusMin":57,"uvrMinusMax":18,"uvrMinusMin":9,"uvrPlusMax":90,"uvrPlusMin":53})";
  // The text is compared rather than the JSON values, because nlohmann::json treats 40 and 40.0 as
  // equal and a change of number type would go unseen.
  EXPECT_EQ(qv::json::to_text(r->values.json), expected);
}

// One case: changes to the worked example (or to an empty map), the status and the issues expected.
struct Case {
  // Printed with each failure, since all the cases run inside one test.
  const char* name;
  // The complete input map, already modified, not a list of differences.
  IteInputs inputs;
  const char* status;
  // Pairs of field and message in the order they must be raised. The same field may appear twice,
  // so this cannot become a map.
  std::vector<std::pair<std::string, std::string>> issues;
};

// Shows how far the calculation goes before it stops. Required inputs are reported first, then the
// length, then the termination. Without a table the later checks are skipped: resistance 500 and
// frequency F9 raise nothing when the electrification is "25kv". With a table, the resistances and
// the frequency are checked before a row's values are used.
TEST(IteCalculation, EdgeCasesOnTheGivenRows) {
  // Some numbers traced: length 24 with antennas -1 retains 23, which is excluded, so two issues
  // appear. Length 0 with antennas 40 is refused on the length itself, though the sum would be in
  // range. For measurements the later one decides the status: uvePlus 100 is above 92 but the
  // unreadable u2 after it gives "INCOMPLET", while an unreadable uvePlus followed by u2 100,
  // above 57, gives "NON CONFORME". The visa text is trimmed but case-sensitive, and "VÉRIFIÉ"
  // also needs every measurement.
  const std::vector<Case> cases = {
      {"empty map", {}, "INCOMPLET",
       {{"line", kNeeded}, {"post", kNeeded}, {"zone", kNeeded}, {"electrification", kNeeded}, {"mounting", kNeeded},
        {"technology", kNeeded}, {"frequency", kNeeded}, {"termination", kNeeded}, {"betType", kNeeded},
        {"length", kNoLength}, {"termination", kCombination}}},
      {"other transmitter", with(example(), {{"betType", "N.S1-BET-12"}}), "INCOMPLET",
       {{"betType", "Type BET non couvert par ce classeur."}}},
      {"decimal comma", with(example(), {{"length", "12,5"}}), "INCOMPLET",
       {{"length", "Longueur retenue hors table : 23 m exclus à 2000 m inclus."}}},
      {"number with unit", with(example(), {{"length", "40 m"}}), "INCOMPLET", {{"length", kBadNumber}, {"length", kNoLength}}},
      {"thousands separator", with(example(), {{"length", "1 000"}}), "INCOMPLET",
       {{"length", kBadNumber}, {"length", kNoLength}}},
      {"length 23 excluded", with(example(), {{"length", "23"}}), "INCOMPLET", {{"length", kOutOfTable}}},
      {"length 23.000001", with(example(), {{"length", "23.000001"}}), "À VÉRIFIER", {}},
      {"length on a bound", with(example(), {{"length", "50"}}), "À VÉRIFIER", {}},
      {"longest band", with(example(), {{"length", "2000"}, {"measured_uvePlus", "<absent>"}}), "À VÉRIFIER", {}},
      {"beyond the longest band", with(example(), {{"length", "2000.000001"}}), "INCOMPLET", {{"length", kOutOfTable}}},
      {"negative antennas lower the length", with(example(), {{"length", "24"}, {"antennas", "-1"}}), "INCOMPLET",
       {{"antennas", "La longueur des antennes doit être positive ou nulle."}, {"length", kOutOfTable}}},
      {"length not positive", with(example(), {{"length", "0"}, {"antennas", "40"}}), "INCOMPLET",
       {{"length", "La longueur CDV doit être strictement positive."}}},
      {"emission 10.5 on line", with(example(), {{"resistanceEmission", "10,5"}}), "À VÉRIFIER", {}},
      {"emission 0 on line", with(example(), {{"resistanceEmission", "0"}}), "INCOMPLET",
       {{"resistanceEmission", kLineResistance}}},
      {"emission with its unit", with(example(), {{"resistanceEmission", "3 Ω"}}), "INCOMPLET",
       {{"resistanceEmission", kBadNumber}, {"resistanceEmission", kLineResistance}}},
      {"emission blank", with(example(), {{"resistanceEmission", " "}}), "INCOMPLET",
       {{"resistanceEmission", kLineResistance}}},
      {"emission 21 on post (stopped by the frequency)",
       with(example(), {{"mounting", "Poste"}, {"resistanceEmission", "21"}, {"frequency", "F9"}}), "INCOMPLET",
       {{"frequency", kFrequency}}},
      {"emission 21.5 on post", with(example(), {{"mounting", "Poste"}, {"resistanceEmission", "21.5"}}), "INCOMPLET",
       {{"resistanceEmission", kPostResistance}}},
      {"reception 0 and 60", with(example(), {{"resistanceReception", "60"}}), "À VÉRIFIER", {}},
      {"reception 60.1", with(example(), {{"resistanceReception", "60.1"}}), "INCOMPLET",
       {{"resistanceReception", "Résistance requise : de 0 à 60 Ω inclus."}}},
      {"lower-case electrification", with(example(), {{"electrification", "1,5kv"}}), "INCOMPLET",
       {{"termination", kCombination}}},
      {"electrification with a point", with(example(), {{"electrification", "1.5KV"}}), "INCOMPLET",
       {{"termination", kCombination}}},
      {"no table: nothing else is checked",
       with(example(), {{"electrification", "25kv"}, {"resistanceReception", "500"}, {"frequency", "F9"}}), "INCOMPLET",
       {{"termination", kCombination}}},
      {"blank frequency with a table", with(example(), {{"frequency", ""}}), "INCOMPLET",
       {{"frequency", kNeeded}, {"frequency", kFrequency}}},
      {"25 kV with a 1.5 kV CIT", with(example(), {{"electrification", "25KV"}, {"mounting", ""}}), "INCOMPLET",
       {{"mounting", kNeeded},
        {"termination", "Le CIT 1400CT1 ne s’utilise qu’en 1,5 kV : en 25 kV birail, choisissez un CIT 180AT ou un "
                        "CIT 430AT (IN 3630 § 7.6)."}}},
      {"1.5 kV with a 25 kV CIT", with(example(), {{"termination", "CIT 430AT"}, {"mounting", ""}}), "INCOMPLET",
       {{"mounting", kNeeded},
        {"termination", "Le CIT 430AT ne s’utilise qu’en 25 kV : en 1,5 kV birail, choisissez un CIT 1000CT3 ou un "
                        "CIT 1400CT1 (IN 3630 § 7.6)."}}},
      {"double rail without a CIT", with(example(), {{"termination", "TV-TH1"}}), "INCOMPLET",
       {{"termination", "En birail, la terminaison est un CIT (TV-TH1 et TV-THD2 : monorail)."}}},
      {"single rail with a CIT", with(example(), {{"technology", "Monorail"}}), "INCOMPLET",
       {{"termination", "En monorail, la terminaison est un transformateur TV-TH1 (ou TV-THD2 en 25 kV à émetteur "
                        "commun)."}}},
      {"single rail on line", with(example(), {{"technology", "Monorail"}, {"termination", "TV-TH1"}}), "INCOMPLET",
       {{"termination", "Le CdV monorail se monte seulement en « type poste » (IN 3630 § 7.6)."}}},
      {"TV-THD2 needs a common emitter",
       with(example(), {{"electrification", "25KV"}, {"technology", "Monorail"}, {"mounting", "Poste"},
                        {"termination", "TV-THD2"}, {"monoEmitter", "Individuel"}}),
       "INCOMPLET", {{"termination", "Le TV-THD2 s’utilise avec un émetteur commun."}}},
      {"TV-TH1 needs an individual emitter",
       with(example(), {{"electrification", "25KV"}, {"technology", "Monorail"}, {"mounting", "Poste"},
                        {"termination", "TV-TH1"}, {"monoEmitter", "Commun"}}),
       "INCOMPLET", {{"termination", "Le TV-TH1 s’utilise avec un émetteur individuel."}}},
      {"1.5 kV single rail", with(example(), {{"technology", "Monorail"}, {"mounting", ""}, {"termination", "TV-THD2"}}),
       "INCOMPLET",
       {{"mounting", kNeeded}, {"termination", "En 1,5 kV, le CdV monorail utilise un TV-TH1 à émetteur individuel."}}},
      {"common emitter without a mounting",
       with(example(), {{"electrification", "25KV"}, {"technology", "Monorail"}, {"mounting", ""},
                        {"termination", "TV-THD2"}, {"monoEmitter", "Commun"}}),
       "INCOMPLET", {{"mounting", kNeeded}, {"termination", kCombination}}},
      {"measured on its bounds", with(all_measured(), {{"measured_uvePlus", "57"}}), "À VÉRIFIER", {}},
      {"out of range then unreadable", with(example(), {{"measured_uvePlus", "100"}, {"measured_u2", "x"}}), "INCOMPLET",
       {{"measured_u2", kBadNumber}}},
      {"unreadable then out of range", with(example(), {{"measured_uvePlus", "x"}, {"measured_u2", "100"}}),
       "NON CONFORME", {{"measured_uvePlus", kBadNumber}}},
      {"all measured, no shunt", with(all_measured(), {{"shunt", " "}}), "À VÉRIFIER", {{"shunt", kShunt}}},
      {"validated with blanks around",
       with(all_measured(), {{"technicalVisa", "  Validé par agent qualifié "}, {"visaAgent", "J. Dupont"},
                             {"visaDate", "2026-03-07"}}),
       "VÉRIFIÉ", {}},
      {"validated in lower case",
       with(all_measured(), {{"technicalVisa", "validé par agent qualifié"}, {"visaAgent", "J. Dupont"},
                             {"visaDate", "2026-03-07"}}),
       "À VÉRIFIER", {}},
      {"validated but one measurement missing",
       with(all_measured(), {{"measured_u1", ""}, {"technicalVisa", "Validé par agent qualifié"},
                             {"visaAgent", "J. Dupont"}, {"visaDate", "2026-03-07"}}),
       "À VÉRIFIER", {}},
      {"common emitter, emission resistance unchecked",
       with(example(), {{"electrification", " 25KV "}, {"technology", "Monorail"}, {"mounting", "Poste"},
                        {"termination", "TV-THD2"}, {"monoEmitter", "Commun"}, {"resistanceEmission", "500"},
                        {"measured_uvePlus", "32"}}),
       "À VÉRIFIER", {}},
  };
  // A wrong status or issue list is recorded and the loop goes on, but a calculation that returns
  // an error ends the test, so the cases after it are not run.
  for (const Case& c : cases) {
    auto r = compute_ite_calculation(c.inputs);
    ASSERT_TRUE(r) << c.name << ": " << r.error().diagnostic();
    EXPECT_EQ(r->status, c.status) << c.name << "\n" << issues_text(*r);
    // Built with the same "field: message" layout as issues_text; the two formats must stay
    // identical or every case with an issue fails.
    std::string expected;
    for (const auto& [f, m] : c.issues) expected += f + ": " + m + "\n";
    EXPECT_EQ(issues_text(*r), expected) << c.name;
    // A result that names its table must also say where that table comes from, even when the
    // status is "INCOMPLET".
    if (r->table) {
      EXPECT_TRUE(r->source) << c.name;
    }
  }
}

// Looks at single published values that the worked example does not reach: computed lengths, the
// last band, unsupplied readings and the common emitter.
TEST(IteCalculation, WhatEachStepPublishes) {
  // An empty map: nothing selected, nothing computed.
  auto empty = compute_ite_calculation({});
  // Blank inputs are not an error: the call succeeds and reports what is needed through issues.
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->table);
  EXPECT_FALSE(empty->source);
  // The values are an empty object, not null, so readers can look up keys without testing for null
  // first.
  EXPECT_EQ(empty->values.json, json::object());

  // Kilometre points: the rounding removes the error of the subtraction; "length" still wins.
  auto km = compute_ite_calculation(with(example(), {{"kmStart", "10,100"}, {"kmEnd", "10,000"}}));
  ASSERT_TRUE(km);
  // The start point is greater than the end, yet the length is positive: 10,100 and 10,000 km give
  // 100 m. Compared as text because a leftover such as 99.99999 would otherwise need a tolerance.
  EXPECT_EQ(qv::json::to_text(km->values.json.at("calculatedLength")), "100.0");
  // The computed length is still published beside it, but 40 from the form is the one used to
  // choose the band.
  EXPECT_EQ(km->values.json.at("retainedLength").get<double>(), 40.0);
  // Here "length" is blank, so the kilometre points take over: 10,100 - 10,06 = 0,04 km, that is
  // 40 m, the same band as the worked example.
  auto km_only = compute_ite_calculation(with(example(), {{"kmStart", "10,100"}, {"kmEnd", "10,06"}, {"length", ""}}));
  ASSERT_TRUE(km_only) << km_only.error().diagnostic();
  EXPECT_EQ(qv::json::to_text(km_only->values.json.at("retainedLength")), "40.0");

  // Antennas of -1 lower the retained length by one metre.
  auto antennas = compute_ite_calculation(with(example(), {{"antennas", "-1"}}));
  ASSERT_TRUE(antennas);
  // 40 - 1 = 39, still above 23. A negative value is therefore used in the sum as well as being
  // reported as an issue.
  EXPECT_EQ(antennas->values.json.at("retainedLength").get<double>(), 39.0);

  // The last band of "Birail RE=10": decimals stay decimals, integers integers.
  auto last = compute_ite_calculation(with(example(), {{"length", "2000"}, {"measured_uvePlus", "<absent>"}}));
  // The uvePlus reading is removed because 60 was chosen for the bounds of the first band, not for
  // this one.
  ASSERT_TRUE(last);
  EXPECT_EQ(qv::json::to_text(last->values.json.at("uvrMinusMin")), "0.5");
  EXPECT_EQ(qv::json::to_text(last->values.json.at("emissionTurns")), "32");
  EXPECT_EQ(last->values.json.at("interval"), "1950 < L ≤ 2000");
  EXPECT_EQ(last->values.json.at("receptionConnections"), json::array({"A", "K", "C à E et F à H"}));
  // With no reading given, the key is still published, as an empty object.
  EXPECT_EQ(last->values.json.at("measurements"), json::object());

  // A stabilisation cell with its leading blank is published with it.
  auto blank = compute_ite_calculation(with(example(), {{"resistanceEmission", "5"}}));
  ASSERT_TRUE(blank);
  // The second and third cells keep their leading blank. Trimming them on output would change
  // published text, so the cells must go through exactly as the descriptor holds them.
  EXPECT_EQ(blank->values.json.at("stabilisationBridges"), json::array({"C+ à 2", " /", " /", "/"}));

  // The common emitter: 80 Ω, its fixed bridges, and the designations of the single-rail table.
  auto common = compute_ite_calculation(with(example(), {{"electrification", "25KV"}, {"technology", "Monorail"},
                                                         {"mounting", "Poste"}, {"termination", "TV-THD2"},
                                                         {"monoEmitter", "Commun"}, {"measured_uvePlus", "31"}}));
  ASSERT_TRUE(common);
  // A reading of 31 fails, while the case table accepts 32 for the same installation, so the
  // minimum lies just above 31.
  EXPECT_EQ(common->status, "NON CONFORME");
  EXPECT_EQ(common->table, "Mono poste commun");
  // These come from the emitter type and not from the emission resistance, which explains why a
  // resistance of 500 passes in the case table.
  EXPECT_EQ(common->values.json.at("stabilisationOhm"), 80);
  EXPECT_EQ(common->values.json.at("stabilisationBridges"), json::array({"C+ à 1", "/", "/", "/"}));
  EXPECT_EQ(common->values.json.at("emissionConnections"), json::array({"/", "/", "A - C VA/ VC"}));
  EXPECT_EQ(common->values.json.at("measurements").at("uvePlus").at("status"), "NON CONFORME");
  EXPECT_NE(common->source->find("annexe 18 · page 51"), std::string::npos);
}

// The largest accepted form has 90 entries, keys of 64 characters and values of 4000. One step
// beyond each limit is refused with the same message.
TEST(IteCalculation, InputLimits) {
  IteInputs many = example();
  // The loop stops on the map's size, not on a count, so it still works if example() gains an
  // entry. Today it starts from 14 and adds 75 to reach 89; the long key below is the ninetieth.
  for (int i = 0; many.size() < 89; ++i) many["extra" + std::to_string(i)] = "x";
  many[std::string(64, 'k')] = std::string(4000, 'v');
  ASSERT_EQ(many.size(), 90u);
  // Keys the calculation does not know are accepted as long as the limits hold.
  EXPECT_TRUE(compute_ite_calculation(many));
  const std::string too_large = "Fiche trop volumineuse.";
  auto more = many;
  // A short key and value, so that the number of entries, now 91, is the only limit crossed.
  more["zzz"] = "x";
  EXPECT_EQ(compute_ite_calculation(more).error(), qv::AppError::validation(too_large));
  // A map of one entry isolates the key length; the next line does the same for the value length.
  EXPECT_EQ(compute_ite_calculation({{std::string(65, 'k'), "x"}}).error(), qv::AppError::validation(too_large));
  EXPECT_EQ(compute_ite_calculation({{"zone", std::string(4001, 'v')}}).error(), qv::AppError::validation(too_large));
  // The size guard comes before the descriptor.
  EXPECT_EQ(compute_ite_calculation(more, nullptr).error(), qv::AppError::validation(too_large));
}

// Checks the parser alone first, then the reader that adds issues to a calculation.
TEST(IteCalculation, NumberRule) {
  using qv::protocol::ite::parse_ite_number;
  // A comma is accepted as the decimal mark, outer blanks are ignored and an exponent is allowed:
  // "1,5E-1" is 0.15. The magnitude limit of 1000000000 is inclusive on both signs. "1.000,5" is
  // refused because it holds two decimal marks, and "1e400" because it does not fit a double.
  // Words such as "inf" and "nan" are refused although common C++ number parsers accept them.
  const std::vector<std::pair<const char*, std::optional<double>>> cases = {
      {"12,5", 12.5},      {"12.5", 12.5},      {" 12 ", 12.0},        {".5", 0.5},        {"5.", 5.0},
      {"-3", -3.0},        {"+3", 3.0},          {"1e3", 1000.0},       {"1,5E-1", 0.15},   {"1000000000", 1e9},
      {"-1000000000", -1e9}, {"1000000001", std::nullopt}, {"12,5 m", std::nullopt}, {"1 000", std::nullopt},
      {"1.000,5", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt}, {"1e400", std::nullopt},
      {"e3", std::nullopt}, {".", std::nullopt},     {"1e", std::nullopt},  {"0x10", std::nullopt}, {"--1", std::nullopt},
      {"", std::nullopt},
  };
  // Compared with no tolerance: the parser must give the same double as the literal, and an empty
  // optional for a refused text.
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_ite_number(text), expected) << text;
  // A blank value raises nothing; an invalid one raises its issue.
  Calculation c;
  // Both calls return nothing, so the return value alone does not tell blank from invalid; the
  // issue list does. The same calculation is passed twice, which is why its list is checked for
  // emptiness before the second call.
  EXPECT_FALSE(qv::protocol::ite::read_number({{"length", "  "}}, "length", c));
  EXPECT_TRUE(c.issues.empty());
  EXPECT_FALSE(qv::protocol::ite::read_number({{"length", "1 000"}}, "length", c));
  // Exactly one issue proves the blank value added none, and the ASSERT protects the index below.
  ASSERT_EQ(c.issues.size(), 1u);
  EXPECT_EQ(c.issues[0].message, kBadNumber);
}

// The maker's values this version does not supply ("à compléter" in the descriptor) are never used, nor made up:
// the result says which table and row in an issue on the input that chose it, stays "INCOMPLET", and keeps every
// value that does not depend on them, so that the sheet can still be drawn with those cells marked.
std::string not_supplied(const std::string& where) {
  // The argument names the table and, where there is one, the band or the turns count, joined by "
  // · ". The rest of the sentence is fixed.
  return "Tables de réglage du constructeur non fournies avec cette version (" + where +
         ") : les valeurs calculées restent à compléter sur la fiche ; la saisie est conservée.";
}

// Takes one group of values away at a time and checks three things: which input carries the issue,
// which keys disappear, and which keys remain.
TEST(IteCalculation, ValuesNotSuppliedAreSaidAndLeftOut) {
  // This descriptor is shared, so each variation below edits its own copy and hands that copy to
  // the calculation. The pointer is checked before it is dereferenced.
  const json* shipped = qv::protocol::ite::shared_workbook_descriptor();
  ASSERT_NE(shipped, nullptr);
  // The second band of "Birail RE=10", whose row is not supplied.
  auto r = compute_ite_calculation(with(all_measured(), {{"length", "100"}, {"technicalVisa", "Validé par agent qualifié"},
                                                         {"visaAgent", "A. Petit"}, {"visaDate", "2026-03-02"}}));
  ASSERT_TRUE(r) << r.error().diagnostic();
  // The inputs are complete, with every measurement and a visa, which would allow "VÉRIFIÉ" on a
  // supplied row. The unsupplied row alone holds the status back.
  EXPECT_EQ(r->status, "INCOMPLET");
  EXPECT_EQ(issues_text(*r), "length: " + not_supplied("Birail RE=10 · 50 < L ≤ 100") + "\n");
  EXPECT_TRUE(qv::protocol::ite::tables_not_supplied(*r));
  EXPECT_EQ(r->table, "Birail RE=10");
  EXPECT_TRUE(r->source.has_value());
  const json& v = r->values.json;
  // The upper bound and the band of the row are still known, so the row can be chosen and named
  // even though its settings are not supplied.
  EXPECT_EQ(v.at("tableLength"), 100);
  EXPECT_EQ(v.at("interval"), "50 < L ≤ 100");
  // These keys must be absent, not null or filled with the "à compléter" marker, so that a reader
  // cannot take a placeholder for a setting.
  for (const char* absent : {"emissionTurns", "receptionTurns", "receiverBridge", "uvePlusMin", "u2Max", "emissionConnections",
                             "receptionConnections"})
    EXPECT_FALSE(v.contains(absent)) << absent;
  // What does not depend on the row is there: the stabilisation, the frequency's programming.
  EXPECT_EQ(v.at("stabilisationOhm"), 10);
  EXPECT_TRUE(v.at("stabilisationBridges").is_array());
  EXPECT_EQ(v.at("rutaFrequencyBridge"), "F à F2");
  EXPECT_EQ(v.at("cadence"), 189);
  // Measurements whose bounds are not supplied get no verdict; the cadence's bounds are, and it has one.
  EXPECT_FALSE(v.at("measurements").contains("uvePlus"));
  // The limits 188 and 190 follow from frequency F2 and not from the row, so 189 can be judged.
  EXPECT_EQ(v.at("measurements").at("cadence").at("status"), "CONFORME");

  // Post mounting: the first band of "Birail RE 20".
  r = compute_ite_calculation(with(example(), {{"mounting", "Poste"}}));
  ASSERT_TRUE(r) << r.error().diagnostic();
  EXPECT_EQ(r->status, "INCOMPLET");
  // Changing only the mounting moves the same 40 m to another table. The issue is still on
  // "length", the input that picks the row.
  EXPECT_EQ(issues_text(*r), "length: " + not_supplied("Birail RE 20 · 23 < L ≤ 50") + "\n");

  // A turns count whose wiring is not supplied: that winding's connections only are left out, the other kept.
  json turns = *shipped;
  // Cell 2 of a row holds the emission turns and cell 3 the reception turns. The worked example
  // has 32 and 14, so only the emission winding is changed here.
  turns["tables"]["Birail RE=10"]["rows"][0][2] = 2;
  r = compute_ite_calculation(example(), &turns);
  ASSERT_TRUE(r) << r.error().diagnostic();
  EXPECT_EQ(r->status, "INCOMPLET");
  EXPECT_EQ(issues_text(*r), "termination: " + not_supplied("CIT 1400CT1 · 2 spires") + "\n");
  EXPECT_FALSE(r->values.json.contains("emissionConnections"));
  EXPECT_EQ(r->values.json.at("receptionConnections"), json::array({"E", "F", "Néant"}));
  // The row's bounds are supplied: the measurement is judged, the status stays incomplete.
  EXPECT_EQ(r->values.json.at("measurements").at("uvePlus").at("status"), "CONFORME");

  // Stabilisation bridges not supplied for the emission resistance.
  json stabilisation = *shipped;
  // Every row is marked, so the outcome does not depend on which one a resistance of 3 Ω selects.
  for (json& row : stabilisation["Stabilisation R Em"]) row[2] = "à compléter";
  r = compute_ite_calculation(example(), &stabilisation);
  ASSERT_TRUE(r) << r.error().diagnostic();
  EXPECT_EQ(r->status, "INCOMPLET");
  EXPECT_EQ(issues_text(*r), "resistanceEmission: " + not_supplied("Stabilisation R Em") + "\n");
  EXPECT_FALSE(r->values.json.contains("stabilisationBridges"));

  // One bound of the row only: that measurement has no verdict.
  json bound = *shipped;
  // Cell 6 is the maximum of uvePlus, 92 in the supplied row.
  bound["tables"]["Birail RE=10"]["rows"][0][6] = "à compléter";
  r = compute_ite_calculation(example(), &bound);
  ASSERT_TRUE(r) << r.error().diagnostic();
  EXPECT_EQ(r->status, "INCOMPLET");
  EXPECT_EQ(issues_text(*r), "length: " + not_supplied("Birail RE=10 · 23 < L ≤ 50") + "\n");
  // The worked example gives uvePlus and no other reading, so without its verdict the object is
  // empty.
  EXPECT_TRUE(r->values.json.at("measurements").empty());
  // The other bound of the same pair is still published, because each cell is left out on its own
  // account.
  EXPECT_EQ(r->values.json.at("uvePlusMin"), 57);

  // A row whose band is not written either is named by its upper bound.
  json band = *shipped;
  // Cell 1 is the written band. The message falls back on the row's upper bound, 100, which is
  // held in another cell.
  band["tables"]["Birail RE=10"]["rows"][1][1] = "à compléter";
  r = compute_ite_calculation(with(example(), {{"length", "100"}}), &band);
  ASSERT_TRUE(r) << r.error().diagnostic();
  EXPECT_EQ(issues_text(*r), "length: " + not_supplied("Birail RE=10 · jusqu’à 100 m") + "\n");

  // The stabilisation's four bridge cells, each one alone not supplied; the cells before and after them are not read.
  for (std::size_t cell = 2; cell < 6; ++cell) {
    json one = *shipped;
    // A resistance of 0,4 Ω selects row 0, the one edited here. Cells 2 to 5 are the four bridges,
    // and a single marked cell is enough to withhold them all.
    one["Stabilisation R Em"][0][cell] = "à compléter";
    r = compute_ite_calculation(with(example(), {{"resistanceEmission", "0,4"}}), &one);
    ASSERT_TRUE(r) << r.error().diagnostic();
    EXPECT_EQ(issues_text(*r), "resistanceEmission: " + not_supplied("Stabilisation R Em") + "\n") << cell;
  }
  json outside = *shipped;
  outside["Stabilisation R Em"][0][1] = "à compléter";
  // Adds a cell after the last bridge. With cell 1 marked as well, both neighbours of the bridge
  // range are covered, so reading one cell too many on either side would raise an issue.
  outside["Stabilisation R Em"][0].push_back("à compléter");
  r = compute_ite_calculation(with(example(), {{"resistanceEmission", "0,4"}}), &outside);
  ASSERT_TRUE(r) << r.error().diagnostic();
  EXPECT_FALSE(qv::protocol::ite::tables_not_supplied(*r));
  EXPECT_EQ(r->values.json.at("stabilisationBridges"), json::array({"C+ à 4", "2 à 3", "/", "/"}));

  // The wiring's three cells, each one alone not supplied; a cell after them is not read.
  for (std::size_t cell = 1; cell < 4; ++cell) {
    json one = *shipped;
    // Wiring rows are found by the turns count in their first cell, not by position. 32 is the
    // emission count of the worked example, so these are the cells its connections come from.
    for (json& t : one["CIT 1400CT1"])
      if (t[0] == 32) t[cell] = "à compléter";
    r = compute_ite_calculation(example(), &one);
    ASSERT_TRUE(r) << r.error().diagnostic();
    // One marked cell raises one issue and withholds the three connections together, since a
    // partial wiring is not published.
    EXPECT_EQ(issues_text(*r), "termination: " + not_supplied("CIT 1400CT1 · 32 spires") + "\n") << cell;
    EXPECT_FALSE(r->values.json.contains("emissionConnections")) << cell;
  }
  json after = *shipped;
  // The added cell follows the three connections, and the result must be the same as with the
  // shipped descriptor.
  for (json& t : after["CIT 1400CT1"])
    if (t[0] == 32) t.push_back("à compléter");
  r = compute_ite_calculation(example(), &after);
  ASSERT_TRUE(r) << r.error().diagnostic();
  EXPECT_FALSE(qv::protocol::ite::tables_not_supplied(*r));
  EXPECT_EQ(r->values.json.at("emissionConnections"), json::array({"I", "K", "Néant"}));

  // The worked example, whose row is supplied, says nothing of the kind.
  r = compute_ite_calculation(example());
  ASSERT_TRUE(r);
  // Guards against a false alarm: the flag must stay down when each value that was used is
  // supplied.
  EXPECT_FALSE(qv::protocol::ite::tables_not_supplied(*r));
}

// A descriptor that is damaged (unparsable, a member missing or of another type) is a broken installation.
TEST(IteCalculation, DamagedDescriptors) {
  // Damage is returned as an error in place of a result, unlike values marked "à compléter", which
  // give a result with issues. Each damaged copy must lead to this same error, whichever member is
  // at fault.
  const auto unavailable = qv::AppError::storage("Tables ITE indisponibles. Réinstallez l’application.");
  EXPECT_EQ(compute_ite_calculation(example(), nullptr).error(), unavailable);
  // Truncated JSON yields a null value and no exception, so the caller can test for it.
  json garbled = qv::protocol::ite::parse_workbook_descriptor("{\"tables\":");
  EXPECT_TRUE(garbled.is_null());

  const json* shipped = qv::protocol::ite::shared_workbook_descriptor();
  ASSERT_NE(shipped, nullptr);
  // A turns count that no wiring achieves is an issue on the termination, and the result is not conforming.
  json infeasible = *shipped;
  // Three outcomes exist for a turns count. 144 is listed but marked as not achievable, so the
  // form is judged not conforming; 2, in the test above, is listed without its wiring, so the form
  // is incomplete; 500, below, is not listed at all, so the descriptor is taken as damaged.
  infeasible["tables"]["Birail RE=10"]["rows"][0][3] = 144;
  auto r = compute_ite_calculation(example(), &infeasible);
  ASSERT_TRUE(r) << r.error().diagnostic();
  EXPECT_EQ(r->status, "NON CONFORME");
  EXPECT_EQ(issues_text(*r), "termination: Nombre de spires non réalisable avec les liaisons de la table.\n");
  // A turns count absent from its list, a range that is not a number, a missing list.
  json absent = *shipped;
  absent["tables"]["Birail RE=10"]["rows"][0][3] = 500;
  EXPECT_EQ(compute_ite_calculation(example(), &absent).error(), unavailable);
  json range = *shipped;
  // The digits are right but the type is text. Only the "à compléter" marker is an accepted text
  // in a bound; any other is not converted to a number.
  range["tables"]["Birail RE=10"]["rows"][0][6] = "92";
  EXPECT_EQ(compute_ite_calculation(example(), &range).error(), unavailable);
  json no_frequencies = *shipped;
  no_frequencies.erase("Fréquence");
  EXPECT_EQ(compute_ite_calculation(example(), &no_frequencies).error(), unavailable);
}

// Ties the embedded descriptor to the constants compiled beside it: replacing the descriptor means
// updating its hash and rule version at the same time.
TEST(IteDescriptor, ProvenanceMatchesTheResults) {
  const json* d = qv::protocol::ite::shared_workbook_descriptor();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->at("sha256"), std::string(qv::protocol::ite::kWorkbookHash));
  EXPECT_EQ(d->at("ruleVersion"), std::string(qv::protocol::ite::kRuleVersion));
  EXPECT_EQ(d->at("workbook"), "CDV_ITE_2026_Mac.xlsm");
  // The sizes catch a table or wiring row lost or added when the descriptor is regenerated.
  EXPECT_EQ(d->at("tables").size(), 9u);
  EXPECT_EQ(d->at("CIT 1400CT1").size(), 180u);
  EXPECT_EQ(d->at("CIT 180-430").size(), 149u);
  // Index 119 counts from zero, so this is the 120th row. It also fixes the exact spelling of the
  // marker for a turns count that cannot be wired.
  EXPECT_EQ(d->at("CIT 180-430")[119][1], "NON RÉALISABLE");
}

// Covers the two accepted forms, object and array, and the refusals. Most refusals differ from an
// accepted text by one detail, so a failure points at one rule.
TEST(IteCalculationJson, ReadAndWrite) {
  using qv::protocol::ite::parse_calculation;
  // A fragment without braces or "values", so that each case can add its own ending.
  const std::string head = R"("ruleVersion":"r","workbookHash":"h","status":"INCOMPLET","issues":[])";
  // Unknown keys skipped; absent table and source written back as null; values keys sorted.
  auto c = parse_calculation("{" + head + R"(,"extra":{"x":[1]},"values":{"b":1,"a":2.0}})");
  ASSERT_TRUE(c) << c.error().message;
  EXPECT_FALSE(c->table);
  // The outer fields keep a fixed order, while the keys inside "values" are sorted: "b" then "a"
  // comes back as "a" then "b". The number 2.0 keeps its decimal through the round trip.
  EXPECT_EQ(*qv::protocol::ite::calculation_to_json(*c),
            R"({"ruleVersion":"r","workbookHash":"h","status":"INCOMPLET","issues":[],"table":null,"source":null,)"
            R"("values":{"a":2.0,"b":1}})");
  // The array forms.
  auto arr = parse_calculation(R"(["r","h","À VÉRIFIER",[["shunt","m"]],"T",null,{}])");
  // Position replaces the names, in the same order as the written object: rule version, hash,
  // status, issues, table, source, values. An issue is itself a pair of field and message.
  ASSERT_TRUE(arr) << arr.error().message;
  ASSERT_EQ(arr->issues.size(), 1u);
  EXPECT_EQ(arr->issues[0].field, "shunt");
  EXPECT_EQ(arr->table, "T");
  // Six items, with the values left off: the array form does not fill in a default for them.
  EXPECT_FALSE(parse_calculation(R"(["r","h","À VÉRIFIER",[],"T",null])"));
  // Refusals: values missing, null or not an object; a field twice; trailing text; too deep.
  EXPECT_FALSE(parse_calculation("{" + head + "}"));
  EXPECT_FALSE(parse_calculation("{" + head + R"(,"values":null})"));
  EXPECT_FALSE(parse_calculation("{" + head + R"(,"values":[]})"));
  // The second "status" is refused and does not replace the first, so the result never depends on
  // which duplicate a parser keeps.
  EXPECT_FALSE(parse_calculation("{" + head + R"(,"status":"X","values":{}})"));
  EXPECT_FALSE(parse_calculation("{" + head + R"(,"values":{}} x)"));
  // Blanks after the closing brace are accepted, in contrast with the stray "x" of the line above.
  EXPECT_TRUE(parse_calculation("{" + head + R"(,"values":{}}  )"));
  // The brackets are balanced, so the text is valid JSON and only its 130 levels of nesting can
  // cause the refusal. The depth limit applies inside "values" too, although its content is
  // otherwise free.
  std::string deep = std::string(130, '[') + std::string(130, ']');
  EXPECT_FALSE(parse_calculation("{" + head + R"(,"values":{"d":)" + deep + "}}"));
  // Issue: unknown keys skipped too.
  auto issue = parse_calculation("{" + std::string(R"("ruleVersion":"r","workbookHash":"h","status":"s",)") +
                                 R"("issues":[{"field":"f","message":"m","x":1}],"values":{}})");
  ASSERT_TRUE(issue) << issue.error().message;
  EXPECT_EQ(issue->issues[0].message, "m");

  // Inputs: sorted by key whatever the order given; a value that is not a string refused.
  auto inputs = qv::protocol::ite::parse_ite_inputs(R"({"zone":"Z","line":"L"})");
  ASSERT_TRUE(inputs);
  // The map orders its keys, so the same form gives the same text whatever order it was received
  // in.
  EXPECT_EQ(*qv::protocol::ite::inputs_to_json(*inputs), R"({"line":"L","zone":"Z"})");
  // The length must be sent as text, "12"; a bare number is refused and not converted.
  EXPECT_FALSE(qv::protocol::ite::parse_ite_inputs(R"({"length":12})"));
}

}  // namespace

}  // namespace unit_protocol_ite_calculation
