/*
 * Checks how a payload, a kind name paired with its data, is read from text or from a parsed JSON
 * value and written back. The same content must give equal payloads and the same text whether the
 * kind or the data comes first, and whether the payload is an object or a two-element array.
 * Errors in the outer shape are checked apart from errors that come from the record chosen by the
 * kind. Later tests cover the kinds kept as read, the geo records, direct reading by kind, the
 * kind names and equality. The constants below are shared by several tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/envelope.hpp"
#include "protocol/payload.hpp"

namespace unit_protocol_payload {
namespace {

using namespace qv::protocol;

// Project data that is valid on its own, without the outer kind. The keys of `details` are out of
// order on purpose, so that writing has something to sort.
constexpr const char* kProjectData =
    R"({"name":"N","number":"1","status":"active","details":{"b":"3","a":"1"},"company":null,)"
    R"("records":[{"id":"11111111-1111-4111-8111-111111111111","kind":"site","fields":{"name":"S"}}]})";

// The kind names as the unknown-kind message lists them. Order and punctuation are part of the
// comparison, so adding or moving a kind means editing this text too.
const std::string kAllKinds =
    "`project`, `sheet`, `geo_plan`, `geo_source`, `procedure_session`, `cahier_vt`, `cahier_vt_photo`, "
    "`cahier_vt_act`, `project_document`, `fiche_anomalie`, `planning_event`, `map_feature`, `battery_test`, "
    "`fiche_maintenance`, `maintenance_settings`, `fiche_vie_cable`, `cable_settings`, `cable_type`, "
    "`fiche_travail`, `mission`, `mission_saisie`";

// When the data comes first, its type is not yet known, so it has to be held until the kind
// arrives and only then read as a record. The outcome must not depend on that detour.
TEST(Payload, DataBeforeKindEqualsKindFirst) {
  auto kind_first = payload_from_json(std::string(R"({"kind":"project","data":)") + kProjectData + "}");
  // The extra `note` sits between the data and the kind and has nested content, so the reader must
  // skip a whole value while it still holds the data.
  auto data_first = payload_from_json(std::string(R"({"data":)") + kProjectData + R"(,"note":[1,{"x":2}],"kind":"project"})");
  ASSERT_TRUE(kind_first) << kind_first.error().text();
  ASSERT_TRUE(data_first) << data_first.error().text();
  EXPECT_EQ(*kind_first, *data_first);
  EXPECT_EQ(data_first->kind(), EntityKind::kProject);
  // Written back with the tag first, the third key dropped, the map in key order.
  EXPECT_EQ(payload_to_json(*data_first), payload_to_json(*kind_first));
  // The first 80 bytes end just inside `details`, after its opening brace and a quote. They fix
  // the order of the leading keys without spelling out the rest of the record.
  EXPECT_EQ(payload_to_json(*data_first).substr(0, 80),
            R"({"kind":"project","data":{"name":"N","number":"1","status":"active","details":{")");
  // From a parsed value (which always meets "data" first) and as an array.
  auto from_value = payload_from_value(nlohmann::json::parse(std::string(R"({"kind":"project","data":)") + kProjectData + "}"));
  ASSERT_TRUE(from_value) << from_value.error().text();
  EXPECT_EQ(*from_value, *kind_first);
  auto array = payload_from_json(std::string(R"(["project",)") + kProjectData + "]");
  ASSERT_TRUE(array) << array.error().text();
  EXPECT_EQ(*array, *kind_first);
  // The value form has the same content.
  EXPECT_EQ(payload_to_value(*kind_first), nlohmann::json::parse(payload_to_json(*kind_first)));
}

// The record's message must come through unchanged in both orders, with nothing added about the
// data having been held back.
TEST(Payload, DataErrorsAreTheRecordErrorsInEitherOrder) {
  const std::string no_name = R"({"number":"1","status":"active","details":{}})";
  for (const auto& text : {R"({"kind":"project","data":)" + no_name + "}", R"({"data":)" + no_name + R"(,"kind":"project"})"}) {
    auto r = payload_from_json(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().message, "missing field `name`");
  }
}

// Names are matched exactly: a capital, a leading space or a near spelling is refused. The empty
// data would itself lack required members, so the message also shows that the kind is judged
// first.
TEST(Payload, UnknownKindListsTheTwentyOneKinds) {
  for (const char* kind : {"Project", " project", "projet"}) {
    auto r = payload_from_json(std::string(R"({"kind":")") + kind + R"(","data":{}})");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "unknown variant `" + std::string(kind) + "`, expected one of " + kAllKinds);
  }
  // In the array form the first element is the kind, and an unknown one gives the same message.
  auto in_array = payload_from_value(nlohmann::json::array({"Sheet", nlohmann::json::object()}));
  ASSERT_FALSE(in_array);
  EXPECT_EQ(in_array.error().message, "unknown variant `Sheet`, expected one of " + kAllKinds);
}

// Covers the outer shape only, with the full message compared in each case.
TEST(Payload, Refusals) {
  // Complete sheet data, used so that the refusal can only come from the keys or the kind around
  // it.
  const std::string sheet = R"({"title":"t","inputs":{},"result":null})";
  struct Case {
    std::string text;
    std::string message;
  };
  // A repeated `kind` is refused even when both values agree, before or after the data. With both
  // keys absent, `kind` is the one reported. A kind given as an object needs exactly one key, with
  // null under it, and this is allowed in the object form only: as the first element of an array
  // it is refused. A third array element is reported as trailing characters, a missing one as a
  // wrong length.
  const std::vector<Case> cases = {
      {"null", "invalid type: null, expected adjacently tagged enum Payload"},
      {R"("project")", R"(invalid type: string "project", expected adjacently tagged enum Payload)"},
      {"{}", "missing field `kind`"},
      {R"({"data":{}})", "missing field `kind`"},
      {R"({"kind":"sheet"})", "missing field `data`"},
      {R"({"kind":0,"data":{}})", "invalid type: integer `0`, expected string or map"},
      {R"({"kind":"sheet","kind":"sheet","data":{}})", "duplicate field `kind`"},
      {R"({"kind":"sheet","data":)" + sheet + R"(,"data":)" + sheet + "}", "duplicate field `data`"},
      {R"({"data":)" + sheet + R"(,"kind":"sheet","kind":"sheet"})", "duplicate field `kind`"},
      {"[]", "invalid length 0, expected adjacently tagged enum Payload"},
      {R"(["sheet"])", "invalid length 1, expected adjacently tagged enum Payload"},
      {R"(["sheet",)" + sheet + ",1]", "trailing characters"},
      {R"([{"sheet":null},)" + sheet + "]", "invalid type: map, expected variant identifier"},
      {R"({"kind":{"sheet":1},"data":)" + sheet + "}", "invalid type: integer `1`, expected unit"},
      {R"({"kind":{},"data":)" + sheet + "}", "invalid value: map, expected map with a single key"},
      {R"({"kind":{"sheet":null,"project":null},"data":)" + sheet + "}",
       "invalid value: map, expected map with a single key"},
  };
  for (const auto& c : cases) {
    auto r = payload_from_json(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message, c.message) << c.text;
  }
}

// The accepted side of the object spelling of a kind, whose refusals are in the table above.
TEST(Payload, KindAsOneKeyObject) {
  auto r = payload_from_json(R"({"kind":{"sheet":null},"data":{"title":"t","inputs":{},"result":[1,2.5]}})");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->kind(), EntityKind::kSheet);
  // The kind is written back as a plain string, so the object spelling does not survive. The two
  // members absent from the input are written as null, and the integer 1 stays apart from the
  // fraction 2.5.
  EXPECT_EQ(payload_to_json(*r), R"({"kind":"sheet","data":{"title":"t","inputs":{},"result":[1,2.5],"completedAt":null,"version":null}})");
}

// For a kind with no record type the data is kept as it was read, not checked or rearranged. Going
// by the order in `kAllKinds`, the loop below is left with `procedure_session` and
// `cahier_vt_photo`. A kind that gains a record type has to be added to the skip list, as its
// record would refuse this data.
TEST(Payload, KindsWithoutTheirRecordKeepTheirDataAsRead) {
  // The keys are unsorted at both levels, and the values include an exponent and an escaped
  // control character. Any reordering or reformatting of the data would therefore change the text
  // compared below.
  const std::string data = R"({"sourceId":"X","size":10,"nested":{"z":1,"a":[true,null,-2,1.5e20]},"name":"é\u0001"})";
  // Positions 0 and 1 are `project` and `sheet`, which have their own records.
  for (std::size_t i = 2; i < kEntityKindCount; ++i) {
    if (i == entity_kind_position(EntityKind::kGeoPlan) || i == entity_kind_position(EntityKind::kGeoSource) ||
        i == entity_kind_position(EntityKind::kMapFeature) || i == entity_kind_position(EntityKind::kCahierVt) ||
        i == entity_kind_position(EntityKind::kFicheMaintenance) ||
        i == entity_kind_position(EntityKind::kMaintenanceSettings) ||
        i == entity_kind_position(EntityKind::kPlanningEvent) ||
        i == entity_kind_position(EntityKind::kFicheAnomalie) ||
        i == entity_kind_position(EntityKind::kCahierVtAct) ||
        i == entity_kind_position(EntityKind::kFicheVieCable) || i == entity_kind_position(EntityKind::kCableSettings) ||
        i == entity_kind_position(EntityKind::kCableType) ||
        i == entity_kind_position(EntityKind::kProjectDocument) ||
        i == entity_kind_position(EntityKind::kBatteryTest) || i == entity_kind_position(EntityKind::kMission) ||
        i == entity_kind_position(EntityKind::kFicheTravail) ||
        i == entity_kind_position(EntityKind::kMissionSaisie))
      continue;  // have their record types
    std::string kind(kEntityKindNames[i]);
    auto data_first = payload_from_json(R"({"data":)" + data + R"(,"kind":")" + kind + R"("})");
    ASSERT_TRUE(data_first) << kind << ": " << data_first.error().text();
    EXPECT_EQ(entity_kind_position(data_first->kind()), i);
    EXPECT_EQ(data_first->kind_name(), kind);
    // Written back in its own member order, compactly.
    EXPECT_EQ(payload_to_json(*data_first),
              R"({"kind":")" + kind +
                  R"(","data":{"sourceId":"X","size":10,"nested":{"z":1,"a":[true,null,-2,1.5e20]},"name":"é\u0001"}})");
    auto kind_first = payload_from_json(R"({"kind":")" + kind + R"(","data":)" + data + "}");
    ASSERT_TRUE(kind_first);
    EXPECT_EQ(*kind_first, *data_first);
  }
  // A record is an object or an array; no key twice.
  auto scalar = payload_from_json(R"({"kind":"map_feature","data":"x"})");
  ASSERT_FALSE(scalar);
  EXPECT_EQ(scalar.error().message, R"(invalid type: string "x", expected struct MapFeature)");
  // A repeated key is refused among the record's own members.
  auto twice = payload_from_json(R"({"kind":"geo_plan","data":{"document":1,"document":2}})");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message, "duplicate field `document`");
  // Here the array form supplies the plan's document directly. The repeated key lies inside that
  // free content, one level below the record, and is accepted.
  EXPECT_TRUE(payload_from_json(R"({"kind":"geo_plan","data":[{"k":1,"k":2}]})"));
}

// The two geo kinds are read by their records: a chunk's keys come back in their declared order and its source
// in lower case, a plan's document with its keys sorted; an unknown key, a negative size and a short array are
// refused, whichever way the payload arrives.
TEST(Payload, GeoPlansAndChunksAreReadByTheirRecords) {
  const std::string chunk_written =
      R"({"kind":"geo_source","data":{"sourceId":"6f1c2a4e-8b3d-4c5e-9f7a-1b2c3d4e5f60","name":"plan.pdf",)"
      R"("hash":"ab","kind":"pdf","size":3,"index":0,"data":"QUJD"}})";
  // Sorting reaches into nested values: `a` comes before `b` outside, and `c` before `d` in the
  // object inside the array. The array keeps its own order.
  const std::string plan_written = R"({"kind":"geo_plan","data":{"document":{"a":[2,{"c":1,"d":0}],"b":1}}})";
  struct Row {
    const char* name;
    std::string payload;
    std::string written;  // empty: refused with `reason`
    std::string reason;
  };
  // Accepted cases differ in spelling only and share one written form per kind. The source id may
  // be in upper case or wrapped in braces, and comes back in lower case without them. Unlike the
  // outer object, which skips a third key, these records refuse unknown keys, and `sourceid`
  // counts as unknown.
  const std::vector<Row> rows = {
      {"chunk keys in another order, source in upper case",
       R"({"kind":"geo_source","data":{"index":0,"data":"QUJD","size":3,"kind":"pdf","hash":"ab","name":"plan.pdf",)"
       R"("sourceId":"6F1C2A4E-8B3D-4C5E-9F7A-1B2C3D4E5F60"}})",
       chunk_written, ""},
      {"chunk as an array",
       R"(["geo_source",["{6f1c2a4e-8b3d-4c5e-9f7a-1b2c3d4e5f60}","plan.pdf","ab","pdf",3,0,"QUJD"]])", chunk_written,
       ""},
      {"chunk with an extra key",
       R"({"kind":"geo_source","data":{"sourceId":"6f1c2a4e-8b3d-4c5e-9f7a-1b2c3d4e5f60","name":"plan.pdf",)"
       R"("hash":"ab","kind":"pdf","size":3,"index":0,"data":"QUJD","extra":1}})",
       "", "unknown field `extra`"},
      {"chunk whose source key is spelt in lower case",
       R"({"kind":"geo_source","data":{"sourceid":"6f1c2a4e-8b3d-4c5e-9f7a-1b2c3d4e5f60","name":"plan.pdf",)"
       R"("hash":"ab","kind":"pdf","size":3,"index":0,"data":"QUJD"}})",
       "", "unknown field `sourceid`"},
      {"chunk of size -1",
       R"({"kind":"geo_source","data":{"sourceId":"6f1c2a4e-8b3d-4c5e-9f7a-1b2c3d4e5f60","name":"plan.pdf",)"
       R"("hash":"ab","kind":"pdf","size":-1,"index":0,"data":"QUJD"}})",
       "", "invalid value: integer `-1`"},
      {"chunk whose source is not a UUID",
       R"({"kind":"geo_source","data":{"sourceId":"plan","name":"plan.pdf","hash":"ab","kind":"pdf","size":3,)"
       R"("index":0,"data":"QUJD"}})",
       "", "UUID"},
      {"chunk array one short", R"(["geo_source",["6f1c2a4e-8b3d-4c5e-9f7a-1b2c3d4e5f60","plan.pdf","ab","pdf",3,0]])",
       "", "invalid length 6, expected struct GeoSource with 7 elements"},
      {"plan keys unsorted", R"({"kind":"geo_plan","data":{"document":{"b":1,"a":[2,{"d":0,"c":1}]}}})",
       plan_written, ""},
      {"plan as an array", R"(["geo_plan",[{"b":1,"a":[2,{"d":0,"c":1}]}]])", plan_written, ""},
      {"plan with an extra key", R"({"kind":"geo_plan","data":{"document":{},"revision":3}})", "",
       "unknown field `revision`"},
      {"plan without its document", R"({"kind":"geo_plan","data":{}})", "", "missing field `document`"},
      {"plan array empty", R"(["geo_plan",[]])", "", "invalid length 0, expected struct GeoPlan with 1 element"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto text = payload_from_json(row.payload);
    // Parsing first sorts the keys, so this route meets the members in another order than the text
    // route. Both must reach the same outcome.
    auto value = payload_from_value(nlohmann::json::parse(row.payload));
    // The refusal is checked on both routes. The reason is searched for anywhere in the message,
    // because the text around it is not pinned, as with "UUID".
    if (row.written.empty()) {
      ASSERT_FALSE(text);
      EXPECT_NE(text.error().message.find(row.reason), std::string::npos) << text.error().message;
      ASSERT_FALSE(value);
      EXPECT_NE(value.error().message.find(row.reason), std::string::npos) << value.error().message;
      continue;
    }
    ASSERT_TRUE(text) << text.error().text();
    EXPECT_EQ(payload_to_json(*text), row.written);
    ASSERT_TRUE(value) << value.error().text();
    EXPECT_EQ(payload_to_json(*value), row.written);
  }
}

// Reads data whose kind the caller already knows, from text, from a parsed value and from buffered
// content. The three must agree.
TEST(Payload, ReadPayloadDataDispatchesByKind) {
  // The explicit string view selects the text form; a plain character pointer could also convert
  // to a JSON value.
  auto project = read_payload_data(EntityKind::kProject, std::string_view(kProjectData));
  ASSERT_TRUE(project) << project.error().text();
  EXPECT_NE(project->get_if<Project>(), nullptr);
  auto from_value = read_payload_data(EntityKind::kProject, nlohmann::json::parse(kProjectData));
  ASSERT_TRUE(from_value);
  EXPECT_EQ(*from_value, *project);
  auto content = qv::json::buffer_text(kProjectData);
  ASSERT_TRUE(content);
  // The buffered content is moved into the call, so `content` is not used again after this line.
  auto from_content = read_payload_data(EntityKind::kProject, std::move(*content));
  ASSERT_TRUE(from_content);
  EXPECT_EQ(*from_content, *project);
  // The given kind decides, and the data is not used to guess another one: project data read as a
  // sheet fails on its first key. The 22 bytes compared run up to the comma and space after the
  // field name, leaving the rest of the message open.
  auto wrong = read_payload_data(EntityKind::kSheet, std::string_view(kProjectData));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message.substr(0, 22), "unknown field `name`, ");
}

// Ties the name table to the enumeration: the name at position i must give the kind whose position
// is i. Reordering one without the other fails here.
TEST(Payload, EntityKindNames) {
  for (std::size_t i = 0; i < kEntityKindCount; ++i) {
    auto k = entity_kind_from_name(kEntityKindNames[i]);
    ASSERT_TRUE(k);
    EXPECT_EQ(entity_kind_position(*k), i);
  }
  // Lookup does not fold case, trim spaces or accept an empty name.
  EXPECT_FALSE(entity_kind_from_name("Project"));
  EXPECT_FALSE(entity_kind_from_name("project "));
  EXPECT_FALSE(entity_kind_from_name(""));
  EXPECT_EQ(entity_kind_name(EntityKind::kMissionSaisie), "mission_saisie");
}

// The result of a sheet is free content, so it has no declared key order. The first two payloads
// differ only in key order, at two levels, and must give the same value and the same text.
TEST(Payload, ValueFormsOfFreeValuesCompareByContent) {
  auto a = payload_from_json(R"({"kind":"sheet","data":{"title":"t","inputs":{},"result":{"b":1,"a":[1,{"y":2,"x":3}]}}})");
  auto b = payload_from_json(R"({"kind":"sheet","data":{"title":"t","inputs":{},"result":{"a":[1,{"x":3,"y":2}],"b":1}}})");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(payload_to_value(*a), payload_to_value(*b));
  EXPECT_EQ(payload_to_json(*a), payload_to_json(*b));
  auto c = payload_from_json(R"({"kind":"sheet","data":{"title":"t","inputs":{},"result":{"a":[1.0,{"x":3,"y":2}],"b":1}}})");
  ASSERT_TRUE(c);
  // The third payload has 1.0 where the first has 1. The JSON library compares those two numbers
  // as equal, but payload equality must tell them apart.
  EXPECT_FALSE(*a == *c);
}

}  // namespace

}  // namespace unit_protocol_payload
