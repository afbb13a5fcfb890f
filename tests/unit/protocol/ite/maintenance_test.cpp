// The rules of the ITE maintenance sheet: cell values through the binding map, readings, supports, bridges,
// CIT labels and the text helpers of the workbook XML.

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "protocol/ite/calculation.hpp"
#include "protocol/ite/maintenance.hpp"

namespace unit_protocol_ite_maintenance {
namespace {

using nlohmann::json;
namespace ite = qv::protocol::ite;
using ite::AnchorPoint;
using ite::Calculation;
using ite::IteInputs;

// A calculation made by hand, without running the rules. `issues` stays empty unless a test fills
// it, which matters to the tests on marked cells.
Calculation with_values(json values, std::optional<std::string> table = std::nullopt) {
  Calculation c;
  c.status = "À VÉRIFIER";
  c.values.json = std::move(values);
  c.table = std::move(table);
  return c;
}

std::map<std::string, std::string> cells(const IteInputs& inputs, const Calculation& c = with_values(json::object())) {
  // EXPECT is used because ASSERT can't be used in a function that returns a value. After a
  // failure the caller goes on with an empty map, where `at` throws and `operator[]` gives an
  // empty text.
  auto r = ite::maintenance_cell_values(inputs, c);
  EXPECT_TRUE(r) << r.error().diagnostic();
  return r ? *r : std::map<std::string, std::string>{};
}

TEST(IteCellValues, EmptyInputsGiveEmptyCellsAndTheStatus) {
  Calculation c = with_values(json::object());
  c.status = "INCOMPLET";
  auto v = cells({}, c);
  // The size pins the whole set of cells, so a cell added to or lost from the binding map shows
  // here even though its text would be empty.
  EXPECT_EQ(v.size(), 95u);
  // The separator is written even when nothing stands before it, hence the leading space and dot.
  EXPECT_EQ(v.at("STATUS"), " · INCOMPLET");
  for (const auto& [cell, text] : v) {
    if (cell != "STATUS") {
      EXPECT_EQ(text, "") << cell;
    }
  }
}

TEST(IteCellValues, RulesOfTheCells) {
  struct Case {
    // Text as typed in the form, by field name. Check marks are compared exactly: only a capital X
    // prints, while "x", "OUI" and " X" leave the cell empty. A weather text prints only what its
    // closing parentheses hold, so "Ensoleillé (24 °C)" gives "24 °C" and "(24 °C) chaud" gives
    // nothing.
    IteInputs inputs;
    // Results of the calculation. Numbers print with a decimal comma, at most two decimals and no
    // trailing zeros: 2000.0 gives "2000" and 1234.5 gives "1234,5". 2.675 gives "2,67" because
    // the nearest double lies just below 2.675, and -0.001 keeps its sign as "-0".
    json values;
    // Name of the retained table. Together with the electrification it fills R11 and AA11, and the
    // electrification must match exactly: " 25KV" with a leading space leaves both empty.
    std::optional<std::string> table;
    // Only the cells a case is about are listed; the others are not compared.
    std::vector<std::pair<std::string, std::string>> expected;
  };
  // Kilometre points print as kilometres, a plus sign and three digits of metres, rounded to the
  // metre: "12,3456" is 12345.6 m and gives "12+346". The sign goes in front even when the
  // kilometres are 0, so "-0,5" gives "-0+500". Further down, a RUTA reference whose support is
  // known prints in K56, chassis or plate alike, while a BET one prints in AE44 for the chassis
  // and AE45 for the plate.
  const std::vector<Case> cases = {
      {{{"zone", "12B"}}, json::object(), std::nullopt, {{"I4", "12B"}, {"U54", "RV 12B"}}},
      {{{"zone", ""}}, json::object(), std::nullopt, {{"I4", ""}, {"U54", ""}}},
      {{{"post", "PN 12"}}, json::object(), std::nullopt, {{"AE4", "PN 12"}}},
      {{{"post", "PN 12"}, {"centre", "Lyon"}}, json::object(), std::nullopt, {{"AE4", "PN 12 - Lyon"}}},
      {{{"kmStart", "12,3456"}, {"kmEnd", "-0,5"}}, json::object(), std::nullopt, {{"X9", "12+346"}, {"AF9", "-0+500"}}},
      {{{"kmStart", "12+345"}, {"kmEnd", "1e3"}}, json::object(), std::nullopt, {{"X9", "12+345"}, {"AF9", "1000+000"}}},
      // Metres past what 64 bits hold print as the largest count, from exactly 2^63 on.
      {{{"kmStart", "9223372036854776"}, {"kmEnd", "-1e300"}}, json::object(), std::nullopt,
       {{"X9", "9223372036854775+807"}, {"AF9", "-9223372036854775+807"}}},
      {{{"kmStart", "0"}, {"kmEnd", "-0,0004"}}, json::object(), std::nullopt, {{"X9", "0+000"}, {"AF9", "-0+000"}}},
      {{}, {{"retainedLength", 2000.0}}, std::nullopt, {{"I9", "2000"}}},
      {{}, {{"retainedLength", 1234.5}}, std::nullopt, {{"I9", "1234,5"}}},
      {{}, {{"retainedLength", 2.675}}, std::nullopt, {{"I9", "2,67"}}},
      {{}, {{"retainedLength", -0.001}}, std::nullopt, {{"I9", "-0"}}},
      {{}, {{"stabilisationOhm", 80}, {"stabilisationBridges", {"1-2", "3-4"}}}, std::nullopt,
       {{"Y36", "80"}, {"AK40", "1-2"}, {"AK41", "3-4"}, {"AK42", ""}, {"AK43", ""}}},
      {{{"electrification", "25KV"}}, json::object(), "Birail RE=10", {{"R11", "18"}, {"AA11", "3"}}},
      {{{"electrification", " 25KV"}}, json::object(), "CIT 1400CT1", {{"R11", ""}, {"AA11", ""}}},
      {{{"technology", "Birail"}, {"mounting", ""}, {"monoEmitter", "Commun"}}, json::object(), std::nullopt,
       {{"AB11", "Birail / Commun"}}},
      {{{"checkShunt", "X"}, {"checkBurntJoint", "x"}, {"checkBrokenRail", "OUI"}, {"checkRailSurface", " X"}},
       json::object(), std::nullopt, {{"L82", "X"}, {"L74", ""}, {"L76", ""}, {"L78", ""}}},
      {{{"entryDate", "2025-03-07"}}, json::object(), std::nullopt, {{"L116", "07/03/2025"}}},
      {{{"entryDate", "07/03/2025"}}, json::object(), std::nullopt, {{"L116", "07/03/2025"}}},
      {{{"entryDate", "2025-03-07 10:00"}}, json::object(), std::nullopt, {{"L116", "2025-03-07 10:00"}}},
      {{{"weatherTemperature", "Ensoleillé (24 °C)"}, {"weatherHumidity", "Humide"}}, json::object(), std::nullopt,
       {{"L113", "24 °C"}, {"L110", ""}}},
      {{{"weatherTemperature", "(24 °C) chaud"}}, json::object(), std::nullopt, {{"L113", ""}}},
      {{{"rutaSupport", "Châssis"}, {"rutaChassis", "R1"}, {"rutaPlate", "R2"}}, json::object(), std::nullopt,
       {{"K55", ""}, {"K56", "R1"}}},
      {{{"rutaPlate", "R2"}}, json::object(), std::nullopt, {{"K55", ""}, {"K56", "R2"}}},
      {{{"rutaChassis", "R1"}, {"rutaPlate", "R2"}}, json::object(), std::nullopt, {{"K55", "R1"}, {"K56", "R2"}}},
      {{{"betSupport", "Platine"}, {"betChassis", "B1"}, {"betPlate", "B2"}}, json::object(), std::nullopt,
       {{"AE44", ""}, {"AE45", "B2"}}},
      {{{"termination", "CIT 1400CT1"}}, {{"emissionTurns", 32}, {"emissionConnections", {"I", "K", "Néant"}}},
       std::nullopt, {{"J19", "CIT 1400CT1"}, {"V19", "CIT 1400CT1"}, {"AK23", ""}, {"B21", ""}, {"AF23", ""}}},
      {{}, {{"cadenceMin", 188}, {"cadenceMax", 190}, {"receiverBridge", 1}}, std::nullopt,
       {{"A80", "188"}, {"C80", "190"}, {"H61", "1"}}},
      // Only the entry date is written day first; a date typed elsewhere stays as typed.
      {{{"zone", "2025-03-07"}, {"entryDate", "2025-03-08"}}, json::object(), std::nullopt,
       {{"I4", "2025-03-07"}, {"L116", "08/03/2025"}}},
      // No support known: both BET fields print.
      {{{"betChassis", "B1"}, {"betPlate", "B2"}}, json::object(), std::nullopt, {{"AE44", "B1"}, {"AE45", "B2"}}},
      {{{"betChassis", "B1"}}, json::object(), std::nullopt, {{"AE44", "B1"}, {"AE45", ""}}},
      {{{"betSupport", "Châssis"}, {"betChassis", "B1"}, {"betPlate", "B2"}}, json::object(), std::nullopt,
       {{"AE44", "B1"}, {"AE45", ""}}},
  };
  for (const Case& c : cases) {
    auto v = cells(c.inputs, with_values(c.values, c.table));
    // `v[cell]` gives an empty text for a cell that isn't there, so a case expecting "" passes for
    // an absent cell too. The inputs in the message tell which case failed, as the cases have no
    // names.
    for (const auto& [cell, text] : c.expected) EXPECT_EQ(v[cell], text) << cell << " of " << json(c.inputs).dump();
  }
}

// The maker's values this version does not supply print "à compléter" where they would go; a value the
// calculation did reach prints as such, and a sheet merely incomplete leaves those cells empty.
TEST(IteCellValues, ValuesNotSuppliedAreMarked) {
  // Here the real calculation runs, on inputs complete enough to leave only the values not
  // supplied missing, so its issues and its partial results are the ones the sheet would receive.
  auto calc = ite::compute_ite_calculation({{"line", "L1"}, {"post", "P"}, {"zone", "Z1"}, {"electrification", "1,5KV"},
                                            {"mounting", "Ligne"}, {"technology", "Birail"}, {"frequency", "F2"},
                                            {"termination", "CIT 1400CT1"}, {"betType", "N.S1-BET-24-CC-4F"},
                                            {"length", "100"}, {"resistanceEmission", "3"}, {"resistanceReception", "10"}});
  ASSERT_TRUE(calc) << calc.error().diagnostic();
  ASSERT_TRUE(ite::tables_not_supplied(*calc));
  // The inputs are left empty on purpose: every text checked below then comes from the
  // calculation, not from a typed field.
  auto v = cells({}, *calc);
  for (const char* marked : {"A101", "C101", "A105", "C105", "A109", "C109", "A88", "C88", "A93", "C93", "A97", "C97", "H61"})
    EXPECT_EQ(v.at(marked), "à compléter") << marked;
  // Reached: the retained length, the stabilisation and the frequency's programming.
  EXPECT_EQ(v.at("I9"), "100");
  // The emission resistance of 3 leads to a stabilisation of 10, and frequency F2 to the lower
  // cadence limit of 188. Both must print although the same calculation lacks other values.
  EXPECT_EQ(v.at("Y36"), "10");
  EXPECT_EQ(v.at("A80"), "188");
  EXPECT_EQ(v.at("AC49"), "X à P1");
  EXPECT_NE(v.at("AK40"), "à compléter");
  EXPECT_EQ(v.at("STATUS"), " · INCOMPLET");
  // Bridges not supplied: the first bridge cell is marked, the other three stay empty.
  Calculation bridges = with_values({{"stabilisationOhm", 10}});
  // The status alone doesn't mark cells, since the calculation at the end of this test is
  // INCOMPLET as well and gets no mark. The difference lies in the issue added next.
  bridges.status = "INCOMPLET";
  // The message opens with the shared prefix constant, followed by the name of what is lacking.
  // Keep the constant here rather than its text, so the test follows a change of wording.
  bridges.issues.push_back({"resistanceEmission", std::string(ite::kTablesNotSuppliedPrefix) + " (Stabilisation R Em) : …"});
  auto b = cells({}, bridges);
  EXPECT_EQ(b.at("AK40"), "à compléter");
  for (const char* empty : {"AK41", "AK42", "AK43"}) EXPECT_EQ(b.at(empty), "") << empty;
  // The stabilisation value is known, so it prints beside the marked bridge cell: marking goes by
  // cell, not by block.
  EXPECT_EQ(b.at("Y36"), "10");
  // Incomplete inputs alone: nothing is marked.
  Calculation incomplete = with_values(json::object());
  incomplete.status = "INCOMPLET";
  // This message lacks the prefix. A missing input is for the user to fill in, so its cells stay
  // empty instead of being marked.
  incomplete.issues.push_back({"length", "Renseignez la longueur CDV ou les deux points kilométriques."});
  for (const auto& [cell, text] : cells({}, incomplete)) EXPECT_NE(text, "à compléter") << cell;
}

TEST(IteReadings, RowsAndTexts) {
  auto rows = ite::load_maintenance_binding_map();
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 22u);
  // The list starts at row 100 and ends at row 98, so its order is not that of the row numbers.
  // Code using it must not take it as sorted by row.
  EXPECT_EQ(rows->front(), (ite::ReadingRow{100, "measured_uvrPlus"}));
  EXPECT_EQ(rows->back(), (ite::ReadingRow{98, "measured_uvrMinus"}));
  // The formatting depends on the row: 110 and 113 keep only the text in parentheses, and nothing
  // when there is none.
  EXPECT_EQ(ite::format_reading_value(110, "weatherHumidity", "Humide (H)"), "H");
  EXPECT_EQ(ite::format_reading_value(110, "weatherHumidity", "Humide"), "");
  EXPECT_EQ(ite::format_reading_value(113, "weatherTemperature", "Ensoleillé (24 °C)"), "24 °C");
  // Rows next to 110, 113 and 116 must leave their text alone, parentheses and dates included.
  // This catches a rule applied to a range of rows instead of a single one.
  for (std::uint32_t row : {109u, 111u, 112u, 114u, 115u, 117u}) {
    EXPECT_EQ(ite::format_reading_value(row, "measured_x", "Humide (H)"), "Humide (H)") << row;
    EXPECT_EQ(ite::format_reading_value(row, "measured_x", "2026-03-07"), "2026-03-07") << row;
  }
  // Row 116 turns a year-first date into a day-first one, and passes through a text that isn't
  // such a date.
  EXPECT_EQ(ite::format_reading_value(116, "entryDate", "2026-03-07"), "07/03/2026");
  EXPECT_EQ(ite::format_reading_value(116, "entryDate", "7 mars"), "7 mars");
  EXPECT_EQ(ite::format_reading_value(82, "checkShunt", "x"), "");
  EXPECT_EQ(ite::format_reading_value(82, "checkShunt", "X"), "X");
  // A measured value is text, not a number: its comma and its unit come out as typed.
  EXPECT_EQ(ite::format_reading_value(104, "measured_uvePlus", "1,23 Ω"), "1,23 Ω");
  // The strike needs a reception resistance and no reception stabilisation. Two spaces count as no
  // resistance, and a stabilisation of "5" makes the strike unnecessary.
  EXPECT_FALSE(ite::needs_stabilisation_strike({{"resistanceReception", "  "}}));
  EXPECT_TRUE(ite::needs_stabilisation_strike({{"resistanceReception", "12"}}));
  EXPECT_FALSE(ite::needs_stabilisation_strike({{"resistanceReception", "12"}, {"receptionStabilisation", "5"}}));
  // Columns run without a gap from L, the 12th, to AF, the 32nd, which makes 21 readings numbered
  // 0 to 20. From 21 on the name is empty, so a caller has to check the count first; the message
  // below states the same limit.
  EXPECT_EQ(ite::reading_column(0), "L");
  EXPECT_EQ(ite::reading_column(20), "AF");
  EXPECT_EQ(ite::reading_column(21), "");
  EXPECT_EQ(ite::reading_column(22), "");
  EXPECT_EQ(ite::too_many_readings_error().message(),
            "La fiche ITE compte 21 colonnes de relevés : exportez au plus 21 relevés.");
}

TEST(IteSupports, SupportAndFuse) {
  // The support typed in the form decides when it matches exactly. " Platine" with a leading space
  // doesn't, so the filled fields decide: the plate alone gives Plate, while plate and chassis
  // together give no answer.
  EXPECT_EQ(ite::equipment_support({{"betSupport", "Châssis"}}, "bet"), ite::Support::Chassis);
  EXPECT_EQ(ite::equipment_support({{"betSupport", " Platine"}, {"betPlate", "P"}}, "bet"), ite::Support::Plate);
  EXPECT_EQ(ite::equipment_support({{"betSupport", " Platine"}, {"betPlate", "P"}, {"betChassis", "C"}}, "bet"),
            std::nullopt);
  // A fuse of spaces only counts as none. Otherwise the text comes back trimmed, with a flag that
  // is true for a BET on a plate.
  EXPECT_EQ(ite::bet_fuse_label({{"betFuse", "  "}}), std::nullopt);
  EXPECT_EQ(ite::bet_fuse_label({{"betFuse", " 10A "}, {"betSupport", "Platine"}}),
            (std::pair<bool, std::string>{true, "10A"}));
}

// Reads the drawn XML back into pairs of end points, so the tests compare positions instead of
// markup.
std::vector<std::pair<AnchorPoint, AnchorPoint>> segments(const std::string& xml) {
  return ite::read_connector_anchors(xml);
}

TEST(IteBridges, StabilisationFrequencyAndReceiver) {
  // A slash stands for no bridge. The single bridge from 1 to 2 takes three connectors: out from
  // the first terminal, along a vertical run, and back to the second. They take the numbers 12000
  // to 12002.
  auto one = ite::bet_bridge_shapes(with_values({{"stabilisationBridges", {"1 à 2", "/", "/", "/"}}}));
  auto s = segments(one);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_NE(one.find("name=\"Quentrovia pont 12000\""), std::string::npos);
  EXPECT_NE(one.find("name=\"Quentrovia pont 12002\""), std::string::npos);
  // The fields are column, offset in it, row, offset in it. The first connector stays on the row
  // of terminal 1 and ends at offset 35000 of column 34, where the vertical run lies.
  EXPECT_EQ(s[0].second, (AnchorPoint{34, 35000, 39, 100800}));
  auto second = segments(ite::bet_bridge_shapes(with_values({{"stabilisationBridges", {"/", "1 à 3", "/", "/"}}})));
  ASSERT_EQ(second.size(), 3u);
  // The run's offset follows the position in the list, not the number of bridges drawn: the second
  // entry gets 70000 even though the first is a slash. Two bridges thus don't lie on top of each
  // other.
  EXPECT_EQ(second[1].first.col_off, 70000);
  // Refused texts draw nothing at all: a terminal joined to itself, a number outside 1 to 6, two
  // digits, or a frequency terminal such as X or P1 in a stabilisation bridge.
  for (const char* t : {"1 à 1", "7 à 2", "1 à 22", "12 à 3", "1 à 7", "2 à X", "2 à 0", "X à 2", "C+ à P1"}) {
    EXPECT_EQ(ite::bet_bridge_shapes(with_values({{"stabilisationBridges", {t}}})), "") << t;
  }
  // The sheet has four stabilisation entries, so a fifth is ignored even when its text is valid.
  EXPECT_EQ(ite::bet_bridge_shapes(with_values({{"stabilisationBridges", {"/", "/", "/", "/", "1 à 2"}}})), "");
  // A bridge from C+ takes four connectors instead of three, so indexes after it shift by one. The
  // test of all terminals below counts on this.
  EXPECT_EQ(segments(ite::bet_bridge_shapes(with_values({{"stabilisationBridges", {"C+ à 3"}}}))).size(), 4u);
  auto freq = ite::bet_bridge_shapes(
      with_values({{"stabilisationBridges", {"1 à 2"}}, {"betFrequencyBridge", "X à P1 et X à P2"}}));
  auto f = segments(freq);
  // Three connectors for the stabilisation bridge and three for each of the two frequency bridges
  // make nine, numbered on from 12000 to 12008.
  ASSERT_EQ(f.size(), 9u);
  // Connectors 3 and 6 open the two frequency bridges. Their runs lie at different offsets, 110000
  // and 155000, because both start at the same terminal X and would otherwise overlap.
  EXPECT_EQ(f[3].second.row_off, 110000);
  EXPECT_EQ(f[6].second.row_off, 155000);
  EXPECT_NE(freq.find("name=\"Quentrovia pont 12008\""), std::string::npos);
  EXPECT_EQ(ite::bet_bridge_shapes(with_values({{"betFrequencyBridge", "X à P3"}})), "");

  // The bridge number may arrive as a floating-point 3.0 and still counts as 3; below, 3.5, 0 and
  // 7 draw nothing, as only whole numbers from 1 to 6 name a terminal.
  auto receiver = segments(ite::ruta_bridge_shapes(with_values({{"receiverBridge", 3.0}})));
  ASSERT_EQ(receiver.size(), 3u);
  EXPECT_EQ(receiver[2].second, (AnchorPoint{9, 94500, 59, 60000}));  // normalised: terminal 3 lies above
  for (json n : {json(3.5), json(0), json(7)}) {
    EXPECT_EQ(ite::ruta_bridge_shapes(with_values({{"receiverBridge", n}})), "") << n;
  }
  // Only F joined to one of F1 to F4 is drawn. "F à F12" checks that the text is compared to its
  // end, not just by its first characters.
  for (const char* t : {"F à F5", "F à F0", "F", "", "F1", "G à F1", "F à F12", "F à 1"}) {
    EXPECT_EQ(ite::ruta_bridge_shapes(with_values({{"rutaFrequencyBridge", t}})), "") << t;
  }
  EXPECT_EQ(segments(ite::ruta_bridge_shapes(with_values({{"rutaFrequencyBridge", "F à F2"}}))).size(), 3u);

  // Segments are normalised, whatever the order of their ends.
  EXPECT_EQ(ite::bridge_segment_xml(1, {34, 35000, 40, 100800}, {33, 175500, 40, 100800}),
            ite::bridge_segment_xml(1, {33, 175500, 40, 100800}, {34, 35000, 40, 100800}));
  // Within one column or row, the offsets order the ends.
  for (const auto& [a, b] : std::vector<std::pair<AnchorPoint, AnchorPoint>>{
           {{34, 35000, 40, 100}, {34, 70000, 40, 200}}, {{34, 70000, 40, 200}, {34, 35000, 40, 100}}}) {
    auto ends = segments(ite::bridge_segment_xml(1, a, b));
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].first, (AnchorPoint{34, 35000, 40, 100}));
    EXPECT_EQ(ends[0].second, (AnchorPoint{34, 70000, 40, 200}));
  }
  // Column and offset are equal here, so the rows alone decide: 44 to 39 is turned into 39 to 44.
  auto vertical = segments(ite::bridge_segment_xml(1, {34, 70000, 44, 100800}, {34, 70000, 39, 100800}));
  EXPECT_EQ(vertical[0].first.row, 39);
  EXPECT_EQ(vertical[0].second.row, 44);
  // Only whole anchors are read: what comes before the first, and an anchor lacking an end, are not.
  const std::string from = "<xdr:from><xdr:col>1</xdr:col></xdr:from>", to = "<xdr:to><xdr:col>2</xdr:col></xdr:to>";
  EXPECT_TRUE(segments(from + to).empty());
  EXPECT_TRUE(segments("<xdr:twoCellAnchor>" + from + "</xdr:twoCellAnchor>").empty());
  EXPECT_TRUE(segments("<xdr:twoCellAnchor>" + to + "</xdr:twoCellAnchor>").empty());
  // The loose pair in front must not be taken for part of the anchor that follows. The fields the
  // anchor leaves out read as 0, which gives {1, 0, 0, 0} and {2, 0, 0, 0}.
  auto whole = segments(from + to + "<xdr:twoCellAnchor>" + from + to + "</xdr:twoCellAnchor>");
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole[0], (std::pair<AnchorPoint, AnchorPoint>{{1, 0, 0, 0}, {2, 0, 0, 0}}));
  // A field reads as its number, a signed one too; missing or unreadable, as 0.
  const std::string anchor = "<xdr:col>+12</xdr:col><xdr:colOff>x</xdr:colOff><xdr:row>-3</xdr:row>";
  // `col` must not match the longer `colOff`, nor `row` match `rowOff`: the 0 read for `rowOff`
  // shows that the row's -3 isn't picked up for it.
  EXPECT_EQ(ite::read_anchor_field(anchor, "col"), 12);
  EXPECT_EQ(ite::read_anchor_field(anchor, "colOff"), 0);
  EXPECT_EQ(ite::read_anchor_field(anchor, "row"), -3);
  EXPECT_EQ(ite::read_anchor_field(anchor, "rowOff"), 0);
  // The number is read even though its closing tag is missing.
  EXPECT_EQ(ite::read_anchor_field("<xdr:col>7", "col"), 7);
  auto [x, y] = ite::anchor_to_point({33, 175500, 39, 100800});
  // Worked out, x is 445.5 + 20.7 + 12.44, about 478.64. The offset is divided by 12700 and scaled
  // by 0.9 before it is added.
  EXPECT_NEAR(x, 33 * 13.5 + 20.7 + 175500 / 12700.0 * 0.9, 1e-9);
  // The row is measured downwards and then taken from 842, so y shrinks as rows go down. Row 39
  // counts as 36 steps of 11.7 plus 41.4: 842 - (462.6 + 7.14) is about 372.26.
  EXPECT_NEAR(y, 842 - (36 * 11.7 + 41.4 + 100800 / 12700.0 * 0.9), 1e-9);
}

// Every bridge is a run of straight horizontal or vertical connectors, each starting where the one before ended,
// from one terminal printed on the sheet to the other; the ids go on from the drawing's first.
void expect_bridge(const std::string& xml, std::size_t first, std::size_t count, const AnchorPoint& from,
                   const AnchorPoint& to, const std::string& what) {
  auto s = ite::read_connector_anchors(xml);
  // This ASSERT leaves only this helper, not the test that called it. It keeps the indexes below
  // within the list.
  ASSERT_GE(s.size(), first + count) << what;
  // Both the cell and its offset must agree: two points in one column at different offsets are not
  // in line.
  auto straight = [](const std::pair<AnchorPoint, AnchorPoint>& e) {
    return (e.first.col == e.second.col && e.first.col_off == e.second.col_off) ||
           (e.first.row == e.second.row && e.first.row_off == e.second.row_off);
  };
  // Each connector is written with its upper left end first, so the drawing direction is lost. A
  // neighbour or a terminal may therefore sit at either end.
  auto ends_at = [](const std::pair<AnchorPoint, AnchorPoint>& e, const AnchorPoint& p) {
    return e.first == p || e.second == p;
  };
  for (std::size_t k = first; k < first + count; ++k) {
    EXPECT_TRUE(straight(s[k])) << what << " connector " << k;
    // The last connector has no successor within this bridge; the one after it, if there is one,
    // belongs to the next bridge and need not touch.
    if (k + 1 < first + count) {
      EXPECT_TRUE(ends_at(s[k + 1], s[k].first) || ends_at(s[k + 1], s[k].second)) << what << " after connector " << k;
    }
  }
  EXPECT_TRUE(ends_at(s[first], from)) << what;
  EXPECT_TRUE(ends_at(s[first + count - 1], to)) << what;
}

TEST(IteBridges, EveryTerminalIsJoinedWhereTheSheetPrintsIt) {
  // Terminal positions, held here as plain numbers so that a shift in the drawing code shows.
  // Terminals 1 to 6 share one column and offset and take rows 39 to 44; X, P1 and P2 share row
  // 45.
  const std::map<std::string, AnchorPoint> bet = {
      {"C+", {30, 118440, 38, 0}},     {"1", {33, 175500, 39, 100800}}, {"2", {33, 175500, 40, 100800}},
      {"3", {33, 175500, 41, 100800}}, {"4", {33, 175500, 42, 100800}}, {"5", {33, 175500, 43, 100800}},
      {"6", {33, 175500, 44, 100800}}, {"X", {28, 76140, 45, 185000}},  {"P1", {30, 71280, 45, 185000}},
      {"P2", {32, 93060, 45, 185000}},
  };
  // Four stabilisation bridges, each on its own vertical run, then both frequency bridges.
  const std::string all = ite::bet_bridge_shapes(with_values(
      {{"stabilisationBridges", {"1 à 6", "5 à 2", "C+ à 3", "4 à 1"}}, {"betFrequencyBridge", "X à P1 et X à P2"}}));
  // The count is 3 + 3 + 4 + 3 for the stabilisation bridges and 3 + 3 for the frequency ones. The
  // bridges therefore start at 0, 3, 6, 10, 13 and 16, the indexes used below.
  ASSERT_EQ(ite::read_connector_anchors(all).size(), 19u);
  expect_bridge(all, 0, 3, bet.at("1"), bet.at("6"), "1 à 6");
  expect_bridge(all, 3, 3, bet.at("5"), bet.at("2"), "5 à 2");
  expect_bridge(all, 6, 4, bet.at("C+"), bet.at("3"), "C+ à 3");
  expect_bridge(all, 10, 3, bet.at("4"), bet.at("1"), "4 à 1");
  expect_bridge(all, 13, 3, bet.at("X"), bet.at("P1"), "X à P1");
  expect_bridge(all, 16, 3, bet.at("X"), bet.at("P2"), "X à P2");
  auto s = ite::read_connector_anchors(all);
  // Connectors 1, 4 and 11 are the vertical runs of the first, second and fourth entries, at 35000
  // times the entry's position. The third entry comes from C+ and has its own offset, 80000,
  // checked below.
  EXPECT_EQ(s[1].first.col_off, 35000);
  EXPECT_EQ(s[4].first.col_off, 70000);
  EXPECT_EQ(s[11].first.col_off, 140000);
  EXPECT_EQ(s[6].first, (AnchorPoint{30, 118440, 37, 50000}));  // C+ goes up above its terminal first
  EXPECT_EQ(s[8].first.col_off, 80000);
  // Connectors 14 and 17 are the middle ones of the two frequency bridges, each on its own level.
  EXPECT_EQ(s[14].first.row_off, 110000);
  EXPECT_EQ(s[17].first.row_off, 155000);
  // The 19 connectors are numbered without a gap or a restart between the two kinds of bridge, so
  // 12018 is the last one.
  for (int id = 12000; id < 12019; ++id) {
    EXPECT_NE(all.find("name=\"Quentrovia pont " + std::to_string(id) + "\""), std::string::npos) << id;
  }
  EXPECT_EQ(all.find("name=\"Quentrovia pont 12019\""), std::string::npos);

  // Terminals of the RUTA: F to F4 stand one below the other in column 1, while V and 1 to 6 stand
  // side by side in row 57.
  const std::map<std::string, AnchorPoint> ruta = {
      {"F", {1, 172620, 50, 78660}},   {"F1", {1, 172620, 51, 78660}}, {"F2", {1, 172620, 52, 78660}},
      {"F3", {1, 172620, 53, 78660}},  {"F4", {1, 172620, 54, 78660}}, {"V", {4, 173520, 57, 181450}},
      {"1", {6, 75780, 57, 181450}},   {"2", {7, 165960, 57, 181450}}, {"3", {9, 94500, 57, 181450}},
      {"4", {10, 175680, 57, 181450}}, {"5", {12, 74700, 57, 181450}}, {"6", {13, 169380, 57, 181450}},
  };
  // All 24 pairs of a frequency bridge and a receiver bridge are drawn together, as the second
  // one's place in the list and its numbers depend on the first.
  for (const char* k : {"F1", "F2", "F3", "F4"}) {
    for (int n = 1; n <= 6; ++n) {
      const std::string both = ite::ruta_bridge_shapes(
          with_values({{"rutaFrequencyBridge", std::string("F à ") + k}, {"receiverBridge", n}}));
      ASSERT_EQ(ite::read_connector_anchors(both).size(), 6u) << k << n;
      expect_bridge(both, 0, 3, ruta.at("F"), ruta.at(k), k);
      expect_bridge(both, 3, 3, ruta.at("V"), ruta.at(std::to_string(n)), "V à " + std::to_string(n));
      // 9001 to 9003 belong to the frequency bridge and 9004 to 9006 to the receiver bridge. This
      // numbering is apart from the one of the BET, which starts at 12000.
      for (int id : {9001, 9002, 9003, 9004, 9005, 9006}) {
        EXPECT_NE(both.find("name=\"Quentrovia pont " + std::to_string(id) + "\""), std::string::npos) << id;
      }
      auto r = ite::read_connector_anchors(both);
      EXPECT_EQ(r[0].first, (AnchorPoint{0, 50000, 50, 78660})) << k;  // the frequency bridge runs left of F
      // Connector 4 is the middle of the receiver bridge, in row 59, two rows below its terminals.
      EXPECT_EQ(r[4].first.row_off, 60000);
      EXPECT_EQ(r[4].first.row, 59);
    }
  }
  // Pairs of neighbours, and 6 with 1, so that each terminal serves once as the start and once as
  // the end.
  for (const char* k : {"1 à 2", "2 à 3", "3 à 4", "4 à 5", "5 à 6", "6 à 1"}) {
    const std::string one = ite::bet_bridge_shapes(with_values({{"stabilisationBridges", {k}}}));
    const std::string name(k);
    // The terminals are the first and last bytes of the text. That holds because each is a single
    // digit; the "à" between them takes two bytes in UTF-8 and is never cut.
    expect_bridge(one, 0, 3, bet.at(name.substr(0, 1)), bet.at(name.substr(name.size() - 1)), name);
  }
}

TEST(IteCitLabels, Lines) {
  using L = std::vector<ite::CitLine>;
  // A numeric count of turns prints as "12 spires". The third connection gives the links, split at
  // "et" into one line each, under a heading whose flag is 1 instead of 0.
  EXPECT_EQ(ite::cit_label_lines(with_values({{"receptionTurns", 12}, {"receptionConnections", {"/", "/", "1 et 3"}}}),
                                 "reception"),
            (L{{0, "12 spires"}, {1, "Liaisons :"}, {0, "1"}, {0, "3"}}));
  // When the turns are themselves a text such as "1 et 3", they print as a bridge, and the links
  // are left out even though the third connection is filled.
  EXPECT_EQ(ite::cit_label_lines(
                with_values({{"receptionTurns", "1 et 3"}, {"receptionConnections", {"/", "/", "1 et 3"}}}), "reception"),
            (L{{0, "Pont 1 et 3"}}));
  EXPECT_EQ(ite::cit_label_lines(with_values({{"receptionTurns", "Néant"}}), "reception"), L{});
  // Both ends are needed for the C lines; the third entry gives the links.
  EXPECT_EQ(ite::cit_label_lines(with_values({{"emissionConnections", {"4"}}}), "emission"), L{});
  // A slash counts as a missing end, like an entry that isn't there, so 5 alone gives no C line.
  EXPECT_EQ(ite::cit_label_lines(with_values({{"emissionConnections", {"/", "5"}}}), "emission"), L{});
  EXPECT_EQ(ite::cit_label_lines(with_values({{"emissionConnections", {"4", "/"}}}), "emission"), L{});
  EXPECT_EQ(ite::cit_label_lines(with_values({{"emissionConnections", {"4", "/", "6"}}}), "emission"),
            (L{{1, "Liaisons :"}, {0, "6"}}));
  // "Néant" as the third connection gives neither a link nor the heading.
  EXPECT_EQ(ite::cit_label_lines(with_values({{"emissionConnections", {"/", "5", "Néant"}}}), "emission"), L{});
  L four_five = ite::cit_label_lines(with_values({{"emissionConnections", {"4", "5"}}}), "emission");
  // The label line holds the minus sign U+2212, while its paragraph holds a plain hyphen: the
  // replacement is made when the XML is written, so compare texts on the proper side of it.
  EXPECT_EQ(four_five, (L{{0, "C\u2212 à 4"}, {0, "C+ à 5"}}));
  EXPECT_NE(ite::cit_paragraph_xml(four_five[0]).find("<a:t>C- à 4</a:t>"), std::string::npos);
  EXPECT_NE(ite::cit_paragraph_xml({1, "Liaisons :"}).find("b=\"0\"><a:solidFill><a:srgbClr val=\"6B7882\"/>"),
            std::string::npos);
}

TEST(IteWorkbookText, EscapeShapesChildrenAndSheetNames) {
  // The literal is split because a hexadecimal escape takes in all hex digits that follow:
  // unsplit, `\x01b` would be the single character 0x1B.
  EXPECT_EQ(ite::maintenance_xml_escape("a\x01" "b<c"), "ab&lt;c");
  // Ampersand and both angle brackets are escaped, while quotes stay as they are (see below). The
  // result suits the text of an element, not an attribute value enclosed in quotes.
  EXPECT_EQ(ite::maintenance_xml_escape("R<5 & >2"), "R&lt;5 &amp; &gt;2");
  // Tab, line feed and carriage return are the control characters XML 1.0 admits, so they stay;
  // 0x07 is dropped.
  EXPECT_EQ(ite::maintenance_xml_escape("a\tb\nc\rd\x07"), "a\tb\nc\rd");
  EXPECT_EQ(ite::maintenance_xml_escape("x\uFFFEy\uFFFFz \"'"), "xyz \"'");  // not XML characters: dropped
  const std::string drawing = R"(<xdr:sp><xdr:cNvPr id="2" name="Rectangle 11"/></xdr:sp>)";
  auto range = ite::find_shape_range(drawing, "Rectangle 11");
  ASSERT_TRUE(range);
  // The range ends before the closing tag, so text inserted at `second` still lies inside the
  // shape.
  EXPECT_EQ(drawing.substr(range->second), "</xdr:sp>");
  // The name must match in full, or "Rectangle 1" would find "Rectangle 11".
  EXPECT_FALSE(ite::find_shape_range(drawing, "Rectangle 1"));
  auto kids = ite::collect_xml_children(R"(<fonts count="2"><font><b/></font><font/></fonts>)", "fonts", "font");
  ASSERT_TRUE(kids);
  // Children are returned whole, with their own tags, and the self-closing form counts as one. The
  // parent's name begins with the child's, so the tag name must be compared to its end.
  EXPECT_EQ(kids->children, (std::vector<std::string>{"<font><b/></font>", "<font/>"}));
  EXPECT_EQ(kids->content_start, std::string_view(R"(<fonts count="2">)").size());
  // A parent that is never closed gives no result, rather than an empty list.
  EXPECT_FALSE(ite::collect_xml_children("<fonts>", "fonts", "font"));
  // A child after the parent's end is not the parent's.
  auto inside = ite::collect_xml_children("<fonts><font/></fonts><font/>", "fonts", "font");
  ASSERT_TRUE(inside);
  EXPECT_EQ(inside->children, (std::vector<std::string>{"<font/>"}));
  // The offsets bound the parent's content: `<fonts>` takes 7 characters and `<font/>` another 7,
  // so the content runs from 7 to 14, where the closing tag starts.
  EXPECT_EQ(inside->content_start, 7u);
  EXPECT_EQ(inside->content_end, 14u);
  EXPECT_EQ(ite::sanitize_sheet_name("Voie [1]: a/b?\x01é", 23), "Voie 1 abé");
  EXPECT_EQ(ite::sanitize_sheet_name("abcdef", 3), "abc");
  EXPECT_EQ(ite::sanitize_sheet_name("", 3), "");
  // Each character a sheet name refuses is dropped, and its neighbours kept; the count is of characters kept.
  for (const char* refused : {"\"", "'", "*", "/", ":", "?", "[", "\\", "]", "\x01", "\x1F", "\x7F", "\u0080", "\u009F"}) {
    // The limit of 2 equals the number of characters that should remain. If a refused character
    // counted towards it, "b" would be lost.
    EXPECT_EQ(ite::sanitize_sheet_name(std::string("a") + refused + "b", 2), "ab") << refused;
  }
  // U+00A0 comes right after U+009F, the last control character refused above, so the two lists
  // together fix that boundary.
  for (const char* kept : {" ", "~", "!", ")", "\u00A0", "é", "\u20AC"}) {
    EXPECT_EQ(ite::sanitize_sheet_name(std::string("a") + kept + "b", 3), std::string("a") + kept + "b") << kept;
  }
  // The limit counts characters, not bytes: two "é" take four bytes, and none is cut in half.
  EXPECT_EQ(ite::sanitize_sheet_name("ééé", 2), "éé");
  // A byte that isn't valid UTF-8 is dropped without counting. The literal is split here too,
  // since "b" and "c" are hex digits.
  EXPECT_EQ(ite::sanitize_sheet_name("a\xFF" "bc", 2), "ab");
  EXPECT_EQ(ite::sanitize_sheet_name("abc", 0), "");
  EXPECT_EQ(ite::sanitize_sheet_name("abc", 4), "abc");
}

TEST(IteWorkbookText, BindingMapsAndCellTexts) {
  // Text that isn't JSON, a root that isn't an object and entries of the wrong type all end in the
  // same general error, so a caller can't tell them apart by the message.
  for (const char* bad : {"[]", "[1]", "not json", "\"L1\"", R"({"L1": 3})", R"({"L1": {"input": 3}})",
                          R"({"L1": {"columns": "C"}})", R"({"L1": {"columns": ["C", 1]}})"}) {
    auto r = ite::parse_binding_map(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message(), ite::maintenance_excel_error().message()) << bad;
  }
  // An entry may name an input, list columns or hold nothing; the empty one still counts among the
  // three.
  auto good = ite::parse_binding_map(R"({"L1": {"input": "zone"}, "A2": {"columns": ["C", "D"]}, "B3": {}})");
  ASSERT_TRUE(good);
  EXPECT_EQ(good->size(), 3u);
  // Inner arrays are flattened into the same list, with " / " between items, and numbers take a
  // decimal comma. A single item has no separator, and an empty array or null gives an empty text.
  EXPECT_EQ(ite::json_cell_text(json::array({"1 à 2", 1.5, json::array({"a", "b"})})), "1 à 2 / 1,5 / a / b");
  EXPECT_EQ(ite::json_cell_text(json::array({"seul"})), "seul");
  EXPECT_EQ(ite::json_cell_text(json::array()), "");
  EXPECT_EQ(ite::json_cell_text(nullptr), "");
}

using Bytes = std::vector<std::uint8_t>;

// Joins byte runs so that the JPEG cases read as a sequence of segments. The left side is taken by
// value and extended, which leaves the caller's vector as it was.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A frame header of `length` (8 and more), 32 wide and 16 high.
Bytes frame(std::uint8_t marker = 0xC0, std::uint8_t components = 3, std::uint8_t length = 8) {
  // After FF and the marker come a two-byte length, the precision, the height 0x0010, the width
  // 0x0020 and the number of components. The length counts its own two bytes but not the marker.
  Bytes f = {0xFF, marker, 0x00, length, 0x08, 0x00, 0x10, 0x00, 0x20, components};
  // The total is therefore 2 + length: 10 bytes for a length of 8, and zeros after the header for
  // a longer one.
  f.resize(2 + length, 0);
  return f;
}

TEST(IteLogo, TheFrameHeaderGivesTheSizeAndColours) {
  // A JPEG opens with these two bytes; cases without them must be refused even when a good frame
  // follows.
  const Bytes soi = {0xFF, 0xD8};
  struct Case {
    std::string name;
    Bytes bytes;
    std::optional<std::uint8_t> components;  // none: refused; else 32 × 16 with these components
  };
  const Bytes zeros6(6, 0);
  Bytes cut = soi + frame(0xC0, 3, 9);  // the header is whole, the segment one byte short
  cut.pop_back();
  Bytes beyond = soi + frame(0xC0, 3, 40);
  // The segment claims 40 bytes, but the file stops after the start marker and the ten header
  // bytes. The sizes could be read, yet the frame is refused.
  beyond.resize(2 + 10);
  Bytes long_segment = soi + Bytes{0xFF, 0xE1, 0x01, 0x02};  // 258 bytes: both bytes of the length count
  // The length 0x0102 covers its own two bytes and 256 more. Read from its low byte alone it would
  // be 2, and the search would go on among the zeros and miss the frame.
  long_segment.resize(long_segment.size() + 256, 0x00);
  // The search goes from segment to segment by their lengths until it meets a frame. C4, C8 and CC
  // lie within the range of frame markers without being frames, so they are skipped; D0, D7, 01
  // and D8 carry no length and are passed as two bytes. A length below 2 can't cover its own field
  // and is refused.
  const std::vector<Case> cases = {
      {"a frame right after the start", soi + frame(), 3},
      {"grey", soi + frame(0xC0, 1), 1},
      {"CMYK", soi + frame(0xC0, 4), 4},
      {"two components", soi + frame(0xC0, 2), std::nullopt},
      {"five components", soi + frame(0xC0, 5), std::nullopt},
      {"progressive", soi + frame(0xC2), 3},
      {"the last frame marker", soi + frame(0xCF), 3},
      {"a frame longer than its header", soi + frame(0xC1, 3, 17), 3},
      {"a frame header too short", soi + Bytes{0xFF, 0xC0, 0x00, 0x07, 0x08, 0x00, 0x10, 0x00, 0x20}, std::nullopt},
      {"a frame cut short", cut, std::nullopt},
      {"a frame header longer than the file", beyond, std::nullopt},
      {"an application segment first", soi + Bytes{0xFF, 0xE0, 0x00, 0x04, 0xAA, 0xBB} + frame(), 3},
      {"an empty segment first", soi + Bytes{0xFF, 0xE0, 0x00, 0x02} + frame(), 3},
      {"a long segment first", long_segment + frame(), 3},
      {"a segment of length 1", soi + Bytes{0xFF, 0xE0, 0x00, 0x01} + frame(), std::nullopt},
      {"a segment longer than the file", soi + Bytes{0xFF, 0xE0, 0x00, 0x40} + frame(), std::nullopt},
      {"fill bytes", soi + Bytes{0xFF, 0xFF} + frame(), 3},
      {"markers without length", soi + Bytes{0xFF, 0xD0, 0xFF, 0xD7, 0xFF, 0x01, 0xFF, 0xD8} + frame(), 3},
      {"tables are no frame", soi + Bytes{0xFF, 0xC4, 0x00, 0x08} + zeros6 + frame(), 3},
      {"arithmetic tables are no frame", soi + Bytes{0xFF, 0xCC, 0x00, 0x08} + zeros6 + frame(), 3},
      {"the reserved marker is no frame", soi + Bytes{0xFF, 0xC8, 0x00, 0x08} + zeros6 + frame(), 3},
      {"a marker below the frames is skipped", soi + Bytes{0xFF, 0xBF, 0x00, 0x08} + zeros6 + frame(), 3},
      {"a marker above the frames is skipped", soi + Bytes{0xFF, 0xDB, 0x00, 0x08} + zeros6 + frame(), 3},
      // Followed by what would read as an empty segment: the marker itself ends the search.
      {"the end before any frame", soi + Bytes{0xFF, 0xD9, 0x00, 0x02} + frame(), std::nullopt},
      {"the image data before any frame", soi + Bytes{0xFF, 0xDA, 0x00, 0x02} + frame(), std::nullopt},
      {"a segment not starting with FF", soi + Bytes{0xFE, 0xC0} + frame(), std::nullopt},
      {"no start of image", frame(), std::nullopt},
      {"a start of image other than FF D8", Bytes{0xFF, 0xD9} + frame(), std::nullopt},
      {"a start of image other than FF D8", Bytes{0xFE, 0xD8} + frame(), std::nullopt},
      {"too short", Bytes{0xFF, 0xD8, 0xFF}, std::nullopt},
      {"no frame at all", soi + Bytes{0xFF, 0xE0, 0x00, 0x02}, std::nullopt},
      {"a width of 0", soi + Bytes{0xFF, 0xC0, 0x00, 0x08, 0x08, 0x00, 0x10, 0x00, 0x00, 0x03}, std::nullopt},
      {"a height of 0", soi + Bytes{0xFF, 0xC0, 0x00, 0x08, 0x08, 0x00, 0x00, 0x00, 0x20, 0x03}, std::nullopt},
  };
  for (const Case& c : cases) {
    // Names the case in each failure below, as the byte vectors alone wouldn't tell which one it
    // was.
    SCOPED_TRACE(c.name);
    auto info = ite::read_jpeg_info(c.bytes);
    // Reading the header and checking the logo must agree on every case, so both are held against
    // the same expectation.
    ASSERT_EQ(info.has_value(), c.components.has_value());
    ite::IteLogo logo;
    logo.jpeg = c.bytes;
    auto checked = ite::check_logo(logo);
    ASSERT_EQ(checked.has_value(), c.components.has_value());
    if (!info) {
      EXPECT_EQ(checked.error().message(), ite::kBadLogoMessage);
      // Nothing was read, so the comparisons below would dereference an empty result.
      continue;
    }
    EXPECT_EQ(info->width, 32u);
    EXPECT_EQ(info->height, 16u);
    EXPECT_EQ(info->components, *c.components);
    // Only `jpeg` was set on the logo; the width comes from the bytes during the check.
    EXPECT_EQ(checked->width, 32u);
  }
  // Both bytes of each size count.
  auto big = ite::read_jpeg_info(soi + Bytes{0xFF, 0xC0, 0x00, 0x08, 0x08, 0x01, 0x02, 0x03, 0x04, 0x01});
  ASSERT_TRUE(big);
  // The height stands before the width in the header. Four different bytes show a swap of the two
  // sizes or of the bytes within one: 0x0102 is 258 and 0x0304 is 772.
  EXPECT_EQ(big->height, 0x0102u);
  EXPECT_EQ(big->width, 0x0304u);
}

}  // namespace

}  // namespace unit_protocol_ite_maintenance
