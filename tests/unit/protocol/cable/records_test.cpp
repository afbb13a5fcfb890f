// Reading and writing the cable records: the error texts callers show, the omissions of the writers, the
// array forms with their minimum lengths, and the cable type's validation, seeds and entity id.

#include "protocol/cable/records.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace unit_protocol_cable_records {
namespace {

using namespace qv::protocol::cable;
using qv::json::from_json;
using qv::json::from_value_ref;
using qv::json::to_json;
using qv::json::to_value;

// Written out rather than computed, so that a change in the hashed text or in the choice of bytes
// fails the test. Entity ids have to stay the same from one version to the next to name the same
// cable type.
constexpr std::string_view kEntityIdOfFixture = "83f69f82-aaaf-40e8-e378-1a9a09c78c36";

// Turns the outcome into one string, "ok" or the error message, so that a table can mix accepted
// and refused inputs. Reading goes straight from the text, where member order and repeated keys
// are still visible.
template <class T>
std::string text_error(std::string_view text) {
  auto r = from_json<T>(text);
  return r ? std::string("ok") : r.error().message;
}

// Parses to a JSON value first, then reads the record from it. By then nlohmann has sorted the
// keys and kept one value for each, so errors can differ from those of text_error. The input must
// be well-formed JSON, as parse throws otherwise.
template <class T>
std::string value_error(std::string_view text) {
  auto v = nlohmann::json::parse(text);
  auto r = from_value_ref<T>(v);
  return r ? std::string("ok") : r.error().message;
}

// Messages start with the table's text; from text they end with a position.
void expect_starts(const std::string& got, std::string_view want, std::string_view input) {
  // substr cuts `got` to the length of `want`, and a shorter message is simply compared whole, so
  // it fails without throwing.
  EXPECT_EQ(got.substr(0, want.size()), want) << input << " gave " << got;
}

// `name` and `state` are the required members. Keys are case-sensitive, and a repeated key is
// refused even if its first value was null. Null is accepted for `pkKm` but not for `posteId`,
// which must be left out instead. In array form `state` is the eleventh element, so ten elements
// are reported as too short.
TEST(CableRecords, SheetReadErrors) {
  struct Case {
    std::string_view json;
    std::string_view error;
  } cases[] = {
      {R"({})", "missing field `name`"},
      {R"({"name":"C1"})", "missing field `state`"},
      {R"({"name":"C1","state":"neuf","Name":"x"})",
       "unknown field `Name`, expected one of `name`, `posteId`, `poste`, `centreId`, `centre`, `sheetNumber`, "
       "`cableType`, `lengthM`, `track`, `pkKm`, `state`, `laidOn`, `schema`, `origin`, `destination`, `segments`, "
       "`junctions`, `checks`, `events`, `observations`, `createdBy`, `createdAt`, `updatedBy`, `updatedAt`, "
       "`deleted`"},
      {R"({"name":"C1","state":"neuf","pkKm":null,"pkKm":1})", "duplicate field `pkKm`"},
      {R"({"name":"C1","state":"neuf","posteId":null})", "invalid type: null, expected a string"},
      {R"({"name":"C1","state":"neuf","lengthM":"12"})", "invalid type: string \"12\", expected f64"},
      {R"({"name":"C1","state":"neuf","segments":null})", "invalid type: null, expected a sequence"},
      {R"({"name":"C1","state":"neuf","origin":null})", "invalid type: null, expected struct CableEnd"},
      {R"({"name":"C1","state":"neuf","segments":[{"id":"a"},{"id":"b"},"c"]})",
       "invalid type: string \"c\", expected struct Segment"},
      {R"({"name":"C1","state":"neuf","segments":[{}]})", "missing field `id`"},
      {R"([])", "invalid length 0, expected struct FicheVieCable with 25 elements"},
      {R"(["C1","","","","","",null,null,"",null])", "invalid length 10, expected struct FicheVieCable with 25 elements"},
      {R"(null)", "invalid type: null, expected struct FicheVieCable"},
  };
  // The whole input is passed on as well, since several rows expect the same message and could not
  // be told apart in the output.
  for (const auto& c : cases) expect_starts(text_error<FicheVieCable>(c.json), c.error, c.json);
  EXPECT_EQ(from_json<FicheVieCable>("{}").error().text(), "missing field `name` at line 1 column 2");
  // A parsed argument holds each key once: no duplicate there, and no position.
  EXPECT_EQ(value_error<FicheVieCable>(R"({"name":"C1","state":"neuf","pkKm":null,"pkKm":1})"), "ok");
  // Compared whole, unlike the rows above, because a message from a parsed value has nothing after
  // the table's text.
  EXPECT_EQ(value_error<FicheVieCable>(R"({"name":"C1"})"), "missing field `state`");
}

TEST(CableRecords, SheetWrittenWithItsOmissions) {
  // `state` comes before `name` here, yet the writer puts `name` first: output order is fixed and
  // does not follow the input. The empty `posteId` disappears, while other empty strings such as
  // `track` are written. The integer 12 is held as a double and comes out as 12.0.
  auto sheet = from_json<FicheVieCable>(R"({"state":"neuf","name":"C1","posteId":"","lengthM":12})");
  ASSERT_TRUE(sheet);
  EXPECT_EQ(*sheet->length_m, 12.0);
  EXPECT_EQ(to_json(*sheet),
            R"({"name":"C1","sheetNumber":"","cableType":null,"lengthM":12.0,"track":"","pkKm":null,"state":"neuf",)"
            R"("laidOn":"","schema":"","origin":{"centre":"","connection":""},"destination":{"centre":"",)"
            R"("connection":""},"segments":[],"junctions":[],"checks":[],"events":[],"observations":"",)"
            R"("createdBy":"","createdAt":"","updatedBy":"","updatedAt":""})");
  // Reverses the omissions seen above: a true `deleted` and a non-empty `posteId` must now appear.
  sheet->deleted = true;
  sheet->poste_id = "p1";
  // JSON has no infinity, so the writer puts null. The length is therefore lost on reading back,
  // which is why the round trip below uses finite numbers.
  sheet->length_m = std::numeric_limits<double>::infinity();
  auto text = to_json(*sheet);
  EXPECT_NE(text.find(R"("posteId":"p1")"), std::string::npos);
  EXPECT_NE(text.find(R"("lengthM":null)"), std::string::npos);
  // The last 15 characters are exactly `"deleted":true}`, so this also fixes the member's place at
  // the end of the text.
  EXPECT_EQ(text.substr(text.size() - 15), R"("deleted":true})");
  // The value form: sorted keys, same omissions.
  auto v = to_value(*sheet);
  // `cableType` comes first by sorting, whereas the text form begins with `name`. Code that
  // compares the two forms must not rely on member order.
  EXPECT_EQ(v.begin().key(), "cableType");
  EXPECT_FALSE(v.contains("poste"));
  EXPECT_TRUE(v["lengthM"].is_null());

  // An eleven-element array reads; the rest takes defaults; a full round trip gives back the sheet.
  auto short_form = from_json<FicheVieCable>(R"(["C1","","","","","",null,null,"",null,"neuf"])");
  ASSERT_TRUE(short_form);
  EXPECT_EQ(short_form->state, "neuf");
  // Fills the nested types with values that differ from the defaults, so that a member forgotten
  // by the reader or the writer breaks the final equality.
  FicheVieCable full;
  // The accent and the quotes make the round trip cover UTF-8 and escaping; the line break in the
  // event's description further down does the same for control characters.
  full.name = "Câble \"12\"";
  full.state = "en_service";
  full.cable_type = seeded_cable_types()[0];
  full.segments = {Segment{"s1", "2023/04", "Nexans", 120.5, "STI", true}};
  full.junctions = {Junction{"j1", 12.345, "m", "l", "f", "e", "2024-01-02", false}};
  TechnicalCheck check;
  check.id = "c1";
  check.kind = "pose";
  // Readings are kept as the text typed in, so ">2000" and "1 500,5" must come back unchanged.
  // Turning them into numbers is the work of parse_matrix_value.
  check.matrix = {{"2-1", ">2000"}, {"T-1", "1 500,5"}};
  full.checks = {check};
  full.events = {CableEvent{"e1", "pose", "2024-01-01", "d\nx", "a", "b"}};
  // ASSERT below stops on a read failure before the result is dereferenced, and prints the
  // reader's message.
  auto again = from_json<FicheVieCable>(to_json(full));
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(*again, full);
  auto from_value = from_value_ref<FicheVieCable>(to_value(full));
  ASSERT_TRUE(from_value);
  EXPECT_EQ(*from_value, full);
}

// Only `id` is required in a section, and an empty one is accepted: the reader checks presence and
// type, not content. Array forms may stop after the last required element, here the first, and the
// rest takes defaults.
TEST(CableRecords, SectionsJunctionsAndEnds) {
  std::vector<std::pair<std::string_view, std::string_view>> segment = {
      {R"({"id":"T1"})", "ok"},
      {R"(["T1"])", "ok"},
      {R"(["T1","lot","maker",120.5,"STI",true])", "ok"},
      {R"(["T1","lot","maker",120.5,"STI",true,1])", "trailing characters"},
      {R"([])", "invalid length 0, expected struct Segment with 6 elements"},
      {R"({})", "missing field `id`"},
      {R"({"id":"a","LengthM":1})",
       "unknown field `LengthM`, expected one of `id`, `lot`, `manufacturer`, `lengthM`, `connection`, `added`"},
      {R"({"id":"a","id":"a"})", "duplicate field `id`"},
      {R"({"id":"a","lot":null})", "invalid type: null, expected a string"},
      {R"({"id":"a","lengthM":"120"})", "invalid type: string \"120\", expected f64"},
      {R"({"id":"a","added":null})", "invalid type: null, expected a boolean"},
      {R"({"id":""})", "ok"},
  };
  for (auto [json, error] : segment) expect_starts(text_error<Segment>(json), error, json);
  // The short object and the short array must fill in the same defaults, so the two forms cannot
  // drift apart.
  EXPECT_EQ(*from_json<Segment>(R"({"id":"T1"})"), *from_json<Segment>(R"(["T1"])"));
  EXPECT_EQ(to_json(*from_json<Segment>(R"({"id":"T1","lengthM":12})")),
            R"({"id":"T1","lot":"","manufacturer":"","lengthM":12.0,"connection":"","added":false})");
  // Surplus elements are named differently here: a parsed array knows its length of 7, while the
  // text reader only meets characters it did not expect.
  EXPECT_EQ(value_error<Segment>(R"(["a","","",1,"",true,1])"), "invalid length 7, expected fewer elements in array");

  expect_starts(text_error<Junction>(R"({"id":"a","added":1})"), "invalid type: integer `1`, expected a boolean", "");
  // The second element is `pkKm`, where null means no position. It is written back as null, not
  // omitted.
  auto junction = from_json<Junction>(R"(["j",null])");
  ASSERT_TRUE(junction);
  EXPECT_FALSE(junction->pk_km);
  EXPECT_EQ(to_json(*junction),
            R"({"id":"j","pkKm":null,"manufacturer":"","lot":"","fitter":"","entity":"","date":"","added":false})");
  EXPECT_EQ(to_value(*junction).begin().key(), "added");

  // Neither member of an end is required, so even an empty array reads, unlike a section or a
  // junction.
  EXPECT_EQ(*from_json<CableEnd>("[]"), CableEnd{});
  EXPECT_EQ(*from_json<CableEnd>(R"(["PRS"])"), (CableEnd{"PRS", ""}));
  expect_starts(text_error<CableEnd>(R"({"x":""})"), "unknown field `x`, expected `centre` or `connection`", "");

  // The comparison has to tell an unknown length from a length of zero, since nullopt and 0.0 mean
  // different things.
  Segment a{"a", "", "", std::nullopt, "", false};
  Segment b = a;
  b.length_m = 0.0;
  EXPECT_NE(a, b);
  // Back to an exact copy, so that `added` is the only difference in the last comparison.
  b = a;
  b.added = true;
  EXPECT_NE(a, b);
}

// A check needs `id` and `kind`. Its matrix is a free map from text to text: a number as a value
// is refused, but the form of the keys is not examined. A key repeated inside the matrix is
// accepted, unlike a repeated member of the record.
TEST(CableRecords, ChecksAndEvents) {
  std::vector<std::pair<std::string_view, std::string_view>> checks = {
      {R"({})", "missing field `id`"},
      {R"({"id":"c"})", "missing field `kind`"},
      {R"({"id":"c","kind":"pose","matrix":null})", "invalid type: null, expected a map"},
      {R"({"id":"c","kind":"pose","matrix":{"2-1":1500}})", "invalid type: integer `1500`, expected a string"},
      {R"({"id":"c","kind":"pose","insulationEarthMohm":"500"})", "invalid type: string \"500\", expected f64"},
      {R"({"id":"c","kind":"pose","witnesspair":""})", "unknown field `witnesspair`, expected one of `id`, `kind`, "
                                                       "`date`, `temperature`, `humidity`, `continuity`, "
                                                       "`witnessPair`, `insulationWiresMohm`, "
                                                       "`insulationEarthMohm`, `agent`, `entity`, `observations`, "
                                                       "`matrix`"},
      {R"(["c"])", "invalid length 1, expected struct TechnicalCheck with 13 elements"},
      {R"(["c","pose","","","","","",null,null,"","","",{}])", "ok"},
      {R"({"id":"c","kind":"pose","matrix":{"2-1":"1","2-1":"2"}})", "ok"},
  };
  for (auto [json, error] : checks) expect_starts(text_error<TechnicalCheck>(json), error, json);

  // The keys come out in byte order, not numeric order: "10-1" precedes "2-1" because '1' sorts
  // before '2', and "T-1" is last because letters follow digits.
  auto check = from_json<TechnicalCheck>(R"({"id":"c","kind":"pose","matrix":{"T-1":"1","2-1":"2","10-1":"3"}})");
  ASSERT_TRUE(check);
  auto text = to_json(*check);
  EXPECT_NE(text.find(R"("matrix":{"10-1":"3","2-1":"2","T-1":"1"})"), std::string::npos) << text;
  // An empty matrix is left out altogether, while the two missing insulation values stay in the
  // output as null.
  check->matrix.clear();
  EXPECT_EQ(to_json(*check),
            R"({"id":"c","kind":"pose","date":"","temperature":"","humidity":"","continuity":"","witnessPair":"",)"
            R"("insulationWiresMohm":null,"insulationEarthMohm":null,"agent":"","entity":"","observations":""})");
  // For a key given twice in the matrix the last value wins, here "2".
  EXPECT_EQ(from_json<TechnicalCheck>(R"({"id":"c","kind":"pose","matrix":{"2-1":"1","2-1":"2"}})")->matrix.at("2-1"),
            "2");
  // Both spellings end up as the same double, so records that differ only in how the number was
  // written compare equal.
  auto a = *from_json<TechnicalCheck>(R"({"id":"c","kind":"pose","insulationWiresMohm":1500})");
  auto b = *from_json<TechnicalCheck>(R"({"id":"c","kind":"pose","insulationWiresMohm":1500.0})");
  EXPECT_EQ(a, b);

  // The date 2024-02-30 is read without complaint, as the reader does not check the calendar. An
  // array of one element is too short because `kind`, the second, is required.
  std::vector<std::pair<std::string_view, std::string_view>> events = {
      {R"({"kind":"pose"})", "missing field `id`"},
      {R"({"id":"e","kind":"pose","date":null})", "invalid type: null, expected a string"},
      {R"({"id":"e","kind":"pose","date":"2024-02-30"})", "ok"},
      {R"({"id":"e","kind":"pose","Id":""})",
       "unknown field `Id`, expected one of `id`, `kind`, `date`, `description`, `agent`, `entity`"},
      {R"(["e"])", "invalid length 1, expected struct CableEvent with 6 elements"},
      {R"(["e","pose","","","","",""])", "trailing characters"},
  };
  for (auto [json, error] : events) expect_starts(text_error<CableEvent>(json), error, json);
  // Text meets `kind` first; a parsed value meets the unknown key `a…` first.
  std::string_view both = R"({"kind":null,"aa":1,"id":"e"})";
  expect_starts(text_error<CableEvent>(both), "invalid type: null, expected a string", both);
  // The 19 characters end with the comma after the key, so the list of expected fields stays out
  // of this comparison.
  EXPECT_EQ(value_error<CableEvent>(both).substr(0, 19), "unknown field `aa`,");
}

// `count` is a 16-bit unsigned integer: 70000 and -1 are integers out of range, while 2.5 is of
// the wrong type, hence the different messages. `id` may be missing, so an empty array fails at
// `name` and reports length 1, not 0. Four elements are enough, as `count` is the last required
// one.
TEST(CableRecords, TypesAndSettings) {
  std::vector<std::pair<std::string_view, std::string_view>> types = {
      {R"({"name":"X","kind":"conducteur","count":6})", "ok"},
      {R"({"name":"X","kind":"paire","count":2.5})", "invalid type: floating point `2.5`, expected u16"},
      {R"({"name":"X","kind":"paire","count":70000})", "invalid value: integer `70000`, expected u16"},
      {R"({"name":"X","kind":"paire","count":-1})", "invalid value: integer `-1`, expected u16"},
      {R"({"name":"X","count":1})", "missing field `kind`"},
      {R"({"name":"X","kind":"paire","count":1,"count":1})", "duplicate field `count`"},
      {R"([])", "invalid length 1, expected struct CableType with 7 elements"},
      {R"(["a"])", "invalid length 1, expected struct CableType with 7 elements"},
      {R"(["a","n"])", "invalid length 2, expected struct CableType with 7 elements"},
      {R"(["a","n","paire"])", "invalid length 3, expected struct CableType with 7 elements"},
      {R"(["scg-6c","SCG 6C 1 mm²","conducteur",6])", "ok"},
      {R"(["a","n","paire",1,null,"",false,1])", "trailing characters"},
  };
  for (auto [json, error] : types) expect_starts(text_error<CableType>(json), error, json);
  // The empty `id` is written here, unlike the empty `posteId` of a sheet, and the section 4 comes
  // out as 4.0.
  auto t = from_json<CableType>(R"({"name":"X","kind":"conducteur","count":6,"sectionMm2":4})");
  EXPECT_EQ(to_json(*t), R"({"id":"","name":"X","kind":"conducteur","count":6,"sectionMm2":4.0,"symbol":""})");

  // The order of the array is part of the format: the second element must land in `line_to`.
  auto s = from_json<CableSettings>(R"(["a","b"])");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->line_to, "b");
  EXPECT_EQ(*from_json<CableSettings>("{}"), CableSettings{});
  expect_starts(text_error<CableSettings>(R"({"temperature":20})"), "invalid type: integer `20`, expected a string", "");
  expect_starts(text_error<CableSettings>(R"(["","","","","","","","","","","","","",""])"), "trailing characters", "");
  expect_starts(text_error<CableSettings>(R"({"station":"","station":""})"), "duplicate field `station`", "");
  expect_starts(text_error<CableSettings>(R"({"LineFrom":""})"), "unknown field `LineFrom`, expected one of `lineFrom`", "");
  // White space after the value is allowed; the next line shows that anything else is not.
  EXPECT_EQ(text_error<CableSettings>("{} \n "), "ok");
  expect_starts(text_error<CableSettings>("{} x"), "trailing characters", "");
  auto v = to_value(CableSettings{});
  // Default settings still produce 13 members, so the writer does not drop those left at their
  // default.
  EXPECT_EQ(v.size(), 13u);
  EXPECT_EQ(v.begin().key(), "agent");
}

TEST(CableRecords, CableTypeValidation) {
  // The four messages follow the order of the checks. The rows with two faults fix it: a blank
  // name with a wrong kind gives m1, and a wrong kind with a count of 0 gives m2. An overlong
  // symbol or id also gives m1.
  const std::string_view m1 = "nom ou symbole du type de câble invalide";
  const std::string_view m2 = "le type de fils doit être paire, quarte ou conducteur";
  const std::string_view m3 = "nombre de paires, quartes ou conducteurs invalide";
  const std::string_view m4 = "section invalide";
  // A valid type without an id; each row changes a fresh copy, so no change leaks into the next
  // row.
  auto base = [] {
    CableType t;
    t.name = "ZPFU";
    t.kind = "paire";
    t.count = 4;
    return t;
  };
  struct Case {
    std::string_view what;
    std::function<void(CableType&)> change;
    std::string_view message;  // empty: valid
  };
  // Name length is counted in letters: 120 "é" take 240 bytes and pass. Count limits depend on the
  // kind: 112 pairs make 224 conductors, the most accepted directly, and 57 quads would make 228.
  // The section must be above zero, so -0.0 fails and the smallest positive double passes. NaN
  // needs its own row because its comparisons with the bounds are false.
  std::vector<Case> cases = {
      {"blank name", [](CableType& t) { t.name = "   "; }, m1},
      {"120 two-byte letters", [](CableType& t) { t.name = [] { std::string s; for (int i = 0; i < 120; ++i) s += "é"; return s; }(); }, ""},
      {"121 letters", [](CableType& t) { t.name = std::string(121, 'a'); }, m1},
      {"surrounding spaces", [](CableType& t) { t.name = " a "; }, ""},
      {"NUL in name", [](CableType& t) { t.name = std::string("a\0b", 3); }, m1},
      {"symbol 40", [](CableType& t) { t.symbol = std::string(40, 's'); }, ""},
      {"symbol 41", [](CableType& t) { t.symbol = std::string(41, 's'); }, m1},
      {"id 65", [](CableType& t) { t.id = std::string(65, 'i'); }, m1},
      {"kind capital", [](CableType& t) { t.kind = "Paire"; t.count = 0; }, m2},
      {"M1 before M2", [](CableType& t) { t.kind = " paire"; t.name = ""; }, m1},
      {"count 0", [](CableType& t) { t.count = 0; }, m3},
      {"pairs 112", [](CableType& t) { t.count = 112; }, ""},
      {"pairs 113", [](CableType& t) { t.count = 113; }, m3},
      {"quads 57", [](CableType& t) { t.kind = "quarte"; t.count = 57; }, m3},
      {"conductors 224", [](CableType& t) { t.kind = "conducteur"; t.count = 224; }, ""},
      {"conductors 225", [](CableType& t) { t.kind = "conducteur"; t.count = 225; }, m3},
      {"section -0", [](CableType& t) { t.section_mm2 = -0.0; }, m4},
      {"section 400", [](CableType& t) { t.section_mm2 = 400.0; }, ""},
      {"section above 400", [](CableType& t) { t.section_mm2 = std::nextafter(400.0, 500.0); }, m4},
      {"section NaN", [](CableType& t) { t.section_mm2 = std::nan(""); }, m4},
      {"smallest section", [](CableType& t) { t.section_mm2 = std::numeric_limits<double>::denorm_min(); }, ""},
  };
  // validate_cable_type returns a message or nothing; value_or("") maps "valid" to the empty text
  // used in the table.
  for (const auto& c : cases) {
    CableType t = base();
    c.change(t);
    auto got = validate_cable_type(t);
    EXPECT_EQ(got.value_or(""), c.message) << c.what;
  }

  // Being replicable asks for more than being valid: the base type passes validation with an empty
  // id, yet it cannot be replicated until it has one, and an id with a leading space is refused
  // too.
  CableType t = base();
  EXPECT_FALSE(is_replicable_cable_type(t));
  t.id = " zpfu";
  EXPECT_FALSE(is_replicable_cable_type(t));
  t.id = "zpfu";
  EXPECT_TRUE(is_replicable_cable_type(t));

  // The indices below rely on the order of the seeds as well as on their number, so inserting one
  // in the middle fails here even if it is well formed.
  auto seeds = seeded_cable_types();
  ASSERT_EQ(seeds.size(), 17u);
  for (const auto& s : seeds) EXPECT_TRUE(is_replicable_cable_type(s)) << s.id;
  EXPECT_EQ(seeds[0].name, "ZPFU 1P 1 mm²");
  EXPECT_EQ(seeds[15].section_mm2, 4.0);
  EXPECT_FALSE(seeds[16].section_mm2);
  // Each seed counts what its name says: "ZPFU 14P" holds 14 pairs, "SCG 6C" 6 conductors.
  for (const auto& s : seeds) {
    // Keeps what follows the first space: "SCG 6C 1 mm²" gives "6C 1 mm²". The name must therefore
    // have the count and its letter directly after the first word.
    const std::string rest = s.name.substr(s.name.find(' ') + 1);
    // Position of the first character after the count, which is also the number of digits: 1 for
    // "6C", 2 for "14P". The character there decides the expected kind.
    const std::size_t digits = rest.find_first_not_of("0123456789");
    EXPECT_EQ(std::to_string(s.count), rest.substr(0, digits)) << s.name;
    EXPECT_EQ(s.kind, rest[digits] == 'P' ? "paire" : "conducteur") << s.name;
  }

  // The same identifier in capitals without hyphens and in the usual form; both must lead to one
  // entity id, so the spelling received cannot matter. `p2` differs in its last digit only.
  auto p1 = *qv::json::Uuid::parse("6F9619FF8B86D011B42D00C04FC964FF");
  auto p1_text = *qv::json::Uuid::parse("6f9619ff-8b86-d011-b42d-00c04fc964ff");
  auto p2 = *qv::json::Uuid::parse("6f9619ff-8b86-d011-b42d-00c04fc964fe");
  EXPECT_EQ(cable_type_entity_id(p1, "zpfu-1p"), cable_type_entity_id(p1_text, "zpfu-1p"));
  // The type's id enters the hash exactly as given: a trailing space is not trimmed and yields
  // another entity.
  EXPECT_NE(cable_type_entity_id(p1, "zpfu-1p"), cable_type_entity_id(p1, "zpfu-1p "));
  EXPECT_NE(cable_type_entity_id(p1, "zpfu-1p"), cable_type_entity_id(p2, "zpfu-1p"));
  // First 16 bytes of SHA-256("quentrovia-cable-type:6f9619ff-8b86-d011-b42d-00c04fc964ff:zpfu-1p").
  EXPECT_EQ(cable_type_entity_id(p1, "zpfu-1p").to_string(), kEntityIdOfFixture);
}

// A key names two conductors, the larger first, so "1-2" and "3-3" are refused and each pair has a
// single spelling order. Earth is a capital "T" read as 0; a literal 0 is refused on either side.
// One plus sign before a number is tolerated, two are not.
TEST(CableMatrix, KeysLabelsAndValues) {
  struct Key {
    std::string_view key;
    std::optional<MatrixCell> cell;
  } keys[] = {
      {"2-1", MatrixCell{2, 1}}, {"T-5", MatrixCell{0, 5}}, {"+12-+3", MatrixCell{12, 3}},
      {"1-2", std::nullopt},     {"3-3", std::nullopt},     {"T-0", std::nullopt},
      {"0-1", std::nullopt},     {"5-", std::nullopt},      {"-5", std::nullopt},
      {"2-1-0", std::nullopt},   {"70000-1", std::nullopt}, {"t-1", std::nullopt},
      {"++2-1", std::nullopt},
  };
  for (const auto& k : keys) EXPECT_EQ(parse_matrix_key(k.key), k.cell) << k.key;
  // The label puts earth last, in the reverse of the key's order. It is built from the parsed
  // numbers, so "07-3" loses its zero, and a key that cannot be parsed is returned as it is.
  EXPECT_EQ(matrix_cell_label("T-5"), "5/terre");
  EXPECT_EQ(matrix_cell_label("12-3"), "12/3");
  EXPECT_EQ(matrix_cell_label("07-3"), "7/3");
  EXPECT_EQ(matrix_cell_label("abc"), "abc");

  using K = MatrixReading::Kind;
  // Spaces are dropped and a comma serves as the decimal point, so " 1 500,5 " reads as 1500.5. A
  // leading ">" marks a value above the calibre. Digits on one side of the point are enough.
  // Signs, exponents and 2000000000 are refused, while 1000000000 passes; a refused text gives the
  // default reading.
  struct Value {
    std::string_view text;
    MatrixReading reading;
  } values[] = {
      {" 1 500,5 ", {K::kMeasured, 1500.5}}, {">2000", {K::kAboveCalibre, 2000}}, {"0", {K::kMeasured, 0}},
      {"5.", {K::kMeasured, 5}},             {".5", {K::kMeasured, 0.5}},        {"1000000000", {K::kMeasured, 1e9}},
      {">", {}},                             {"", {}},                           {"1e3", {}},
      {"-1", {}},                            {"1.2.3", {}},                      {"2000000000", {}},
      {".", {}},                             {">>1", {}},
  };
  // Exact comparison of doubles works here because the expected values, 1500.5 and 0.5 included,
  // have exact binary forms.
  for (const auto& v : values) EXPECT_EQ(parse_matrix_value(v.text), v.reading) << v.text;
}

}  // namespace

}  // namespace unit_protocol_cable_records
