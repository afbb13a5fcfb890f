// The sheet rules as the editor meets them: `cable_review` answers the first broken rule under "issue", with
// both sides of every limit and one row for each clause of a condition.

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/cable/cable.hpp"
#include "protocol/cable/rules.hpp"
#include "support/signed_in_store.hpp"

namespace unit_commands_cable_review {
namespace {

using nlohmann::json;
namespace cb = qv::commands::cable;
namespace pc = qv::protocol::cable;

// The expected answers, compared word for word with what the review returns under "issue".
constexpr std::string_view kText = "texte trop long";
constexpr std::string_view kPoste = "poste du câble invalide";
constexpr std::string_view kCentre = "centre du câble invalide";
constexpr std::string_view kLengthOrPk = "longueur ou PK invalide";
// Also the answer for too many events, though its text does not mention them.
constexpr std::string_view kTooMany = "trop de tronçons, de BJ ou de vérifications";
constexpr std::string_view kRowIds = "identifiants de lignes invalides";
constexpr std::string_view kSegment = "tronçon invalide";
constexpr std::string_view kJunction = "boîte de jonction invalide (PK ou date AAAA-MM-JJ)";
constexpr std::string_view kCheck = "vérification technique invalide (type, date AAAA-MM-JJ ou valeurs)";
constexpr std::string_view kMatrix =
    "matrice d'isolement invalide (valeurs en MΩ, « >2000 » au-delà du calibre)";
constexpr std::string_view kEvent = "intervention invalide (nature ou date AAAA-MM-JJ)";

// Characters, not bytes: every limit is met with a two-byte letter.
std::string chars(std::size_t n) {
  // Two bytes per letter: chars(64) is 128 bytes long and must still pass a limit of 64.
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += "é";
  return out;
}

// A valid sheet holding one row of each list.
pc::FicheVieCable full_sheet() {
  // The starting point of the rows below, each of which changes it to meet one rule. Both kinds
  // are set because an empty one is refused. poste_id is set because a centre without a poste is
  // refused, which would spoil the centreId rows. One row per list lets the changes use index 0.
  pc::FicheVieCable s;
  s.name = "C12";
  s.state = "neuf";
  s.poste_id = "p";
  s.segments = {pc::Segment{.id = "s1"}};
  s.junctions = {pc::Junction{.id = "j1"}};
  s.checks = {pc::TechnicalCheck{.id = "c1", .kind = "pose"}};
  s.events = {pc::CableEvent{.id = "e1", .kind = "pose"}};
  return s;
}

// One case: `change` edits a fresh full_sheet() and `issue` is the answer expected. `what` is
// printed on failure, as it is the sole clue to which row of a long table broke.
struct Row {
  std::string what;
  std::function<void(pc::FicheVieCable&)> change;
  std::string_view issue;  // empty: valid
};

using Texts = std::vector<std::pair<std::string, std::function<std::string&(pc::FicheVieCable&)>>>;

// Both sides of a text limit, one pair of rows per field.
void add_text_limit(std::vector<Row>& rows, const Texts& fields, std::size_t max, std::string_view issue) {
  // The changes run later, in expect(), when this loop and its arguments are gone, so they capture
  // by copy. With a limit of 120, "track" gives "track 120", valid, and "track 121", refused with
  // `issue`.
  for (const auto& [name, field] : fields) {
    rows.push_back({name + " " + std::to_string(max), [=](auto& s) { field(s) = chars(max); }, ""});
    rows.push_back({name + " " + std::to_string(max + 1), [=](auto& s) { field(s) = chars(max + 1); }, issue});
  }
}

class CableReview : public qv::maps_test::SignedIn {
 protected:
  // Turns the answer into the form used by Row: a null issue becomes an empty string. A failed
  // command gives "error: ...", which matches neither a valid row nor a rule's message.
  std::string issue(pc::FicheVieCable s) {
    auto r = cb::cable_review(*state, std::move(s));
    if (!r) return "error: " + r.error().message();
    const json& i = r->at("issue");
    return i.is_null() ? std::string() : i.get<std::string>();
  }
  void expect(const std::vector<Row>& rows) {
    // The untouched sheet must pass first; otherwise a row could be refused for a fault it did not
    // bring.
    EXPECT_EQ(issue(full_sheet()), "");
    for (const auto& row : rows) {
      // A new sheet for each row, so that changes never add up.
      pc::FicheVieCable s = full_sheet();
      row.change(s);
      EXPECT_EQ(issue(std::move(s)), row.issue) << row.what;
    }
  }
};

// Ids stop at 64 characters and names at 120, and both limits of a poste or a centre share one
// message. The issue thus tells which part of the sheet is wrong, not which field.
TEST_F(CableReview, SheetTextLimitsOnBothSides) {
  std::vector<Row> rows;
  add_text_limit(rows, {{"posteId", [](auto& s) -> std::string& { return s.poste_id; }}}, 64, kPoste);
  add_text_limit(rows, {{"poste", [](auto& s) -> std::string& { return s.poste; }}}, 120, kPoste);
  add_text_limit(rows, {{"centreId", [](auto& s) -> std::string& { return s.centre_id; }}}, 64, kCentre);
  add_text_limit(rows, {{"centre", [](auto& s) -> std::string& { return s.centre; }}}, 120, kCentre);
  add_text_limit(rows,
                 {{"sheetNumber", [](auto& s) -> std::string& { return s.sheet_number; }},
                  {"track", [](auto& s) -> std::string& { return s.track; }},
                  {"schema", [](auto& s) -> std::string& { return s.schema; }},
                  {"origin centre", [](auto& s) -> std::string& { return s.origin.centre; }},
                  {"origin connection", [](auto& s) -> std::string& { return s.origin.connection; }},
                  {"destination centre", [](auto& s) -> std::string& { return s.destination.centre; }},
                  {"destination connection", [](auto& s) -> std::string& { return s.destination.connection; }},
                  {"createdBy", [](auto& s) -> std::string& { return s.created_by; }},
                  {"updatedBy", [](auto& s) -> std::string& { return s.updated_by; }}},
                 120, kText);
  add_text_limit(rows, {{"observations", [](auto& s) -> std::string& { return s.observations; }}}, 4000, kText);
  add_text_limit(rows,
                 {{"createdAt", [](auto& s) -> std::string& { return s.created_at; }},
                  {"updatedAt", [](auto& s) -> std::string& { return s.updated_at; }}},
                 64, kText);
  // The centre is blamed, not the missing poste: a centre needs a poste, while a poste stands
  // alone.
  rows.push_back({"centre without poste", [](auto& s) { s.centre_id = "c"; s.poste_id.clear(); }, kCentre});
  rows.push_back({"poste without centre", [](auto& s) { s.centre_id.clear(); }, ""});
  // The explicit length matters: built from the literal alone, the string would end at the NUL and
  // hold just "a".
  rows.push_back({"NUL in the poste", [](auto& s) { s.poste = std::string("a\0b", 3); }, kPoste});
  rows.push_back({"NUL in the centre", [](auto& s) { s.centre = std::string(1, '\0'); }, kCentre});
  expect(rows);
}

// Limits are exact, with no tolerance: nextafter gives the very next double, about 0.0000001 above
// 1e9 for the insulation values.
TEST_F(CableReview, NumberRangesOnBothSides) {
  const double inf = std::numeric_limits<double>::infinity();
  const double above_length = std::nextafter(100'000.0, inf);
  const double above_pk = std::nextafter(2'000.0, inf);
  const double above_insulation = std::nextafter(1e9, inf);
  // Zero is accepted everywhere, while the smallest negative double is already refused for the
  // length. NaN has its own rows because all its ordered comparisons are false: a test written as
  // "below 0 or above the maximum" would let it through.
  std::vector<Row> rows = {
      {"length 100000", [](auto& s) { s.length_m = 100'000.0; }, ""},
      {"length above 100000", [=](auto& s) { s.length_m = above_length; }, kLengthOrPk},
      {"length 0", [](auto& s) { s.length_m = 0.0; }, ""},
      {"length below 0", [](auto& s) { s.length_m = -std::numeric_limits<double>::denorm_min(); }, kLengthOrPk},
      {"length infinite", [=](auto& s) { s.length_m = inf; }, kLengthOrPk},
      {"pk 2000", [](auto& s) { s.pk_km = 2'000.0; }, ""},
      {"pk above 2000", [=](auto& s) { s.pk_km = above_pk; }, kLengthOrPk},
      {"pk 0", [](auto& s) { s.pk_km = 0.0; }, ""},
      {"pk below 0", [](auto& s) { s.pk_km = -0.001; }, kLengthOrPk},
      {"section 100000", [](auto& s) { s.segments[0].length_m = 100'000.0; }, ""},
      {"section above 100000", [=](auto& s) { s.segments[0].length_m = above_length; }, kSegment},
      {"section below 0", [](auto& s) { s.segments[0].length_m = -1.0; }, kSegment},
      {"section NaN", [](auto& s) { s.segments[0].length_m = std::nan(""); }, kSegment},
      {"box pk 2000", [](auto& s) { s.junctions[0].pk_km = 2'000.0; }, ""},
      {"box pk above 2000", [=](auto& s) { s.junctions[0].pk_km = above_pk; }, kJunction},
      {"box pk below 0", [](auto& s) { s.junctions[0].pk_km = -1.0; }, kJunction},
      {"wires 1e9", [](auto& s) { s.checks[0].insulation_wires_mohm = 1e9; }, ""},
      {"wires above 1e9", [=](auto& s) { s.checks[0].insulation_wires_mohm = above_insulation; }, kCheck},
      {"wires below 0", [](auto& s) { s.checks[0].insulation_wires_mohm = -1.0; }, kCheck},
      {"earth 0", [](auto& s) { s.checks[0].insulation_earth_mohm = 0.0; }, ""},
      {"earth above 1e9", [=](auto& s) { s.checks[0].insulation_earth_mohm = above_insulation; }, kCheck},
      {"earth NaN", [](auto& s) { s.checks[0].insulation_earth_mohm = std::nan(""); }, kCheck},
  };
  expect(rows);
}

TEST_F(CableReview, ListSizesAndRowIdsOnBothSides) {
  // Makes n valid rows with distinct ids r0, r1 and so on, so the list size is the one thing that
  // can be refused. Rows already in the list get new ids too.
  auto fill = [](std::size_t n, auto& list) {
    list.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      list[i].id = "r" + std::to_string(i);
      // "pose" is a valid kind for checks and for events, so one helper serves both. Rows without
      // a kind skip this line at compile time, which works because `list` has a deduced type.
      if constexpr (requires { list[i].kind; }) list[i].kind = "pose";
    }
  };
  // Sections and boxes stop at 64 rows, checks and events at 200; the last accepted size and the
  // first refused one are both tried.
  std::vector<Row> rows = {
      {"64 sections", [=](auto& s) { fill(64, s.segments); }, ""},
      {"65 sections", [=](auto& s) { fill(65, s.segments); }, kTooMany},
      {"64 boxes", [=](auto& s) { fill(64, s.junctions); }, ""},
      {"65 boxes", [=](auto& s) { fill(65, s.junctions); }, kTooMany},
      {"200 checks", [=](auto& s) { fill(200, s.checks); }, ""},
      {"201 checks", [=](auto& s) { fill(201, s.checks); }, kTooMany},
      {"200 events", [=](auto& s) { fill(200, s.events); }, ""},
      {"201 events", [=](auto& s) { fill(201, s.events); }, kTooMany},
  };
  // Each list checks its own ids: empty, longer than 64 characters, or twice in the list.
  struct List {
    // What the id rows need from a list: `first_id` gives access to the id of row 0, and `twice`
    // appends a copy of row 0, same id included.
    std::string name;
    std::function<std::string&(pc::FicheVieCable&)> first_id;
    std::function<void(pc::FicheVieCable&)> twice;
  };
  const std::vector<List> lists = {
      {"section", [](auto& s) -> std::string& { return s.segments[0].id; },
       [](auto& s) { s.segments.push_back(s.segments[0]); }},
      {"box", [](auto& s) -> std::string& { return s.junctions[0].id; },
       [](auto& s) { s.junctions.push_back(s.junctions[0]); }},
      {"check", [](auto& s) -> std::string& { return s.checks[0].id; },
       [](auto& s) { s.checks.push_back(s.checks[0]); }},
      {"event", [](auto& s) -> std::string& { return s.events[0].id; },
       [](auto& s) { s.events.push_back(s.events[0]); }},
  };
  for (const auto& list : lists) {
    // `list` is captured by copy, since these functions run in expect(), after the loop has ended.
    rows.push_back({list.name + " id empty", [=](auto& s) { list.first_id(s).clear(); }, kRowIds});
    rows.push_back({list.name + " id 64", [=](auto& s) { list.first_id(s) = chars(64); }, ""});
    rows.push_back({list.name + " id 65", [=](auto& s) { list.first_id(s) = chars(65); }, kRowIds});
    rows.push_back({list.name + " id NUL", [=](auto& s) { list.first_id(s) = std::string(1, '\0'); }, kRowIds});
    rows.push_back({list.name + " id twice", list.twice, kRowIds});
    // The counterpart of the row above: two rows with different ids pass, so it is the repeated id
    // that is refused and not the second row.
    rows.push_back({list.name + " second id differs", [=](auto& s) {
                      // Copy first, rename after. The other way round, the copy would carry
                      // "other" as well. The id is also looked up again after the append, which
                      // may have moved the rows.
                      list.twice(s);
                      list.first_id(s) = "other";
                    }, ""});
  }
  expect(rows);
}

// A fault inside a row is answered with the message of its list, whichever field is wrong. Most
// texts stop at 120 characters; the observations of a check and the description of an event go up
// to 4000.
TEST_F(CableReview, RowTextsKindsAndDates) {
  std::vector<Row> rows;
  add_text_limit(rows,
                 {{"section lot", [](auto& s) -> std::string& { return s.segments[0].lot; }},
                  {"section manufacturer", [](auto& s) -> std::string& { return s.segments[0].manufacturer; }},
                  {"section connection", [](auto& s) -> std::string& { return s.segments[0].connection; }}},
                 120, kSegment);
  add_text_limit(rows,
                 {{"box manufacturer", [](auto& s) -> std::string& { return s.junctions[0].manufacturer; }},
                  {"box lot", [](auto& s) -> std::string& { return s.junctions[0].lot; }},
                  {"box fitter", [](auto& s) -> std::string& { return s.junctions[0].fitter; }},
                  {"box entity", [](auto& s) -> std::string& { return s.junctions[0].entity; }}},
                 120, kJunction);
  add_text_limit(rows,
                 {{"check temperature", [](auto& s) -> std::string& { return s.checks[0].temperature; }},
                  {"check humidity", [](auto& s) -> std::string& { return s.checks[0].humidity; }},
                  {"check continuity", [](auto& s) -> std::string& { return s.checks[0].continuity; }},
                  {"check witness pair", [](auto& s) -> std::string& { return s.checks[0].witness_pair; }},
                  {"check agent", [](auto& s) -> std::string& { return s.checks[0].agent; }},
                  {"check entity", [](auto& s) -> std::string& { return s.checks[0].entity; }}},
                 120, kCheck);
  add_text_limit(rows, {{"check observations", [](auto& s) -> std::string& { return s.checks[0].observations; }}},
                 4000, kCheck);
  add_text_limit(rows, {{"event description", [](auto& s) -> std::string& { return s.events[0].description; }}},
                 4000, kEvent);
  add_text_limit(rows,
                 {{"event agent", [](auto& s) -> std::string& { return s.events[0].agent; }},
                  {"event entity", [](auto& s) -> std::string& { return s.events[0].entity; }}},
                 120, kEvent);
  // Checks and events have separate sets of kinds, with "pose", "intervention" and the others
  // tried against their own list.
  for (const char* kind : {"mise_en_service", "verification", "intervention", "pose"})
    rows.push_back({std::string("check ") + kind, [=](auto& s) { s.checks[0].kind = kind; }, ""});
  rows.push_back({"check kind empty", [](auto& s) { s.checks[0].kind.clear(); }, kCheck});
  for (const char* kind : {"pose", "autre", "depose", "reparation", "raccordement", "modification"})
    rows.push_back({std::string("event ") + kind, [=](auto& s) { s.events[0].kind = kind; }, ""});
  // Kinds are compared with their case: "autre" passes just above and "Autre" does not.
  rows.push_back({"event kind Autre", [](auto& s) { s.events[0].kind = "Autre"; }, kEvent});
  // A date is empty or a calendar day, in every list that holds one.
  struct Dated {
    // One date field and the message its fault gives; the laying date has a message of its own,
    // the others use that of their list.
    std::string name;
    std::function<std::string&(pc::FicheVieCable&)> date;
    std::string_view issue;
  };
  const std::vector<Dated> dated = {
      {"laid on", [](auto& s) -> std::string& { return s.laid_on; }, "date de pose invalide (AAAA-MM-JJ)"},
      {"box", [](auto& s) -> std::string& { return s.junctions[0].date; }, kJunction},
      {"check", [](auto& s) -> std::string& { return s.checks[0].date; }, kCheck},
      {"event", [](auto& s) -> std::string& { return s.events[0].date; }, kEvent},
  };
  // 2023-02-29 has the right shape but 2023 is not a leap year, so a check of the pattern alone
  // would not do. The empty date needs no row: full_sheet() sets none, and expect() starts by
  // checking that sheet.
  for (const auto& d : dated) {
    rows.push_back({d.name + " 2024-02-29", [=](auto& s) { d.date(s) = "2024-02-29"; }, ""});
    rows.push_back({d.name + " 2023-02-29", [=](auto& s) { d.date(s) = "2023-02-29"; }, d.issue});
    rows.push_back({d.name + " with a time", [=](auto& s) { d.date(s) = "2024-02-01T10:00"; }, d.issue});
  }
  expect(rows);
}

TEST_F(CableReview, InsulationMatrixCellsAndSize) {
  auto matrix = [](pc::InsulationMatrix m) { return [m](pc::FicheVieCable& s) { s.checks[0].matrix = m; }; };
  // Leading zeros give distinct keys for the same cell.
  auto entries = [](std::size_t n) {
    return [n](pc::FicheVieCable& s) {
      // Item i gets i / 224 zeros and then i % 224 + 1: 0 gives "T-1", 223 gives "T-224", 224
      // gives "T-01". Two equal keys would be merged by the map and the count would fall short of
      // n.
      for (std::size_t i = 0; i < n; ++i)
        s.checks[0].matrix.emplace("T-" + std::string(i / 224, '0') + std::to_string(i % 224 + 1), "1");
    };
  };
  // 224 is the highest element number, on either kind of key, and a pair needs two different
  // elements. The last row breaks two rules at once and gets the check's message, so the fields of
  // a check are judged before its matrix.
  std::vector<Row> rows = {
      {"224-223 and T-224", matrix({{"224-223", "1"}, {"T-224", ">2000"}}), ""},
      {"225-1", matrix({{"225-1", "1"}}), kMatrix},
      {"225-224", matrix({{"225-224", "1"}}), kMatrix},
      {"T-225", matrix({{"T-225", "1"}}), kMatrix},
      {"2-2", matrix({{"2-2", "1"}}), kMatrix},
      {"value 1000000000", matrix({{"2-1", "1000000000"}}), ""},
      {"value above 1e9", matrix({{"2-1", "1000000000.5"}}), kMatrix},
      {"value empty", matrix({{"2-1", " "}}), kMatrix},
      {"check fault before its matrix", [](auto& s) { s.checks[0].kind = "x"; s.checks[0].matrix = {{"2-2", "1"}}; },
       kCheck},
  };
  // The count alone: 25,424 well-formed keys pass, one more is refused.
  rows.push_back({"25424 entries", entries(25'424), ""});
  rows.push_back({"25425 entries", entries(25'425), kMatrix});
  expect(rows);
}

TEST_F(CableReview, MatrixKeysAndReadings) {
  // Replaces the whole matrix by one cell, so the key or the reading under test is the one thing
  // that can be refused. Both strings are copied into the function, which runs later.
  auto cell = [](std::string key, std::string value) {
    return [key, value](pc::FicheVieCable& s) { s.checks[0].matrix = {{key, value}}; };
  };
  std::vector<Row> rows;
  // Keys: i-j with j below i, or T-n against earth; numbers are ASCII digits with an optional "+", from 1.
  for (const char* key : {"10-9", "+3-+1", "T-+7", "T-010"}) rows.push_back({key, cell(key, "1"), ""});
  // Refused in turn for a number below 1, a side left out, a small "t", a stray letter or dash, a
  // number that is too high, and a second sign.
  for (const char* key : {"T-0", "1-0", "0-0", "3-", "-1", "T-", "t-1", "2a-1", "3-1-", "T-65536", "++3-1"})
    rows.push_back({key, cell(key, "1"), kMatrix});
  // Readings: megohms with a comma or a point and spaces inside, ">" beyond the calibre.
  for (const char* value : {"5.", ".5", "0", "9", " 1 500,5 ", ">5", ">2000", "1000000000"})
    rows.push_back({std::string("value ") + value, cell("2-1", value), ""});
  // A reading needs at least one digit, and comma and point count as the same separator, so
  // "1,2,3" fails like "1.2.3". Unlike the numbers in keys, a reading takes no "+". The ">" may
  // appear once and must be followed by a value.
  for (const char* value : {".", ".5.", "1.2.3", "1,2,3", ">", ">>5", "> ", "1e3", "-1", "+1", "1000000000.5"})
    rows.push_back({std::string("value ") + value, cell("2-1", value), kMatrix});
  // This is 1e-401, below the smallest double. It is refused rather than rounded to 0, although a
  // plain "0" is accepted.
  rows.push_back({"value too small to hold", cell("2-1", "0." + std::string(400, '0') + "1"), kMatrix});
  // 1e400 is beyond the largest double, about 1.8e308.
  rows.push_back({"value too large to hold", cell("2-1", "1" + std::string(400, '0')), kMatrix});
  expect(rows);
}

// Calls the command directly, because issue() drops the warnings that matter here.
TEST_F(CableReview, LowMatrixCellsAreNamedByTheirElements) {
  pc::FicheVieCable s = full_sheet();
  s.length_m = 500.0;  // admissible 200 MΩ for a new cable
  // Of these nine cells six count as low. "250" is above 200, "200" is equal to it and not under,
  // and ">5" is left out although 5 is smaller, since it means beyond the calibre.
  s.checks[0].matrix = {{"+3-1", ".5"},    {"12-3", "1"},    {"T-+7", "5."}, {"T-0", "1"},
                        {"T-65535", "1"},  {"T-65536", "1"}, {"2-1", ">5"},  {"3-2", "250"},
                        {"4-3", "200"}};
  auto r = cb::cable_review(*state, s);
  ASSERT_TRUE(r) << r.error().diagnostic();
  // Cells come in the byte order of their keys: "+" sorts before digits, and digits before "T". A
  // key that can be read is shown by its elements, so "+3-1" becomes 3/1 and "T-+7" becomes
  // 7/terre; "T-0" and "T-65536" can't be read and stay as typed. "T-65535" is read, though far
  // above 224. Readings are also shown as typed, as in "5. MΩ".
  EXPECT_EQ(r->at("warnings"),
            json::array({"Matrice : 6 case(s) sous l'admissible : 3/1 (.5 MΩ), 12/3 (1 MΩ), 7/terre (5. MΩ), "
                         "T-0 (1 MΩ), 65535/terre (1 MΩ), T-65536 (1 MΩ)."}));
  // Warnings do not wait for a valid sheet: the bad keys are reported as the issue in the same
  // answer that lists the low cells.
  EXPECT_EQ(r->at("issue"), std::string(kMatrix));
}

}  // namespace

}  // namespace unit_commands_cable_review
