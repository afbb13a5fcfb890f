// The planning event record: its strict readers (text, parsed value, replication payload) with their exact
// error texts, which planning_save shows the user, and its two writers.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "domain/json/json.hpp"
#include "protocol/payload.hpp"
#include "protocol/planning/event.hpp"

namespace qv::protocol {
namespace unit_protocol_planning_event {

namespace {

using nlohmann::json;

// Holds six of the 22 keys. It can be read only because the other sixteen have defaults, which
// makes it the base that tests add to or spoil.
const char* const kMinimal =
    R"({"kind":"reunion","title":"Point","start":"2024-03-01T08:00","end":"2024-03-01T09:00",)"
    R"("createdBy":"u1","createdAt":"2024-02-01T10:00:00+00:00"})";

// The error as the user reads it: the message with its position.
std::string read_error(const std::string& text) {
  // The word "ok" stands for success, so one string comparison covers both outcomes.
  auto r = planning_event_from_json(text);
  return r ? std::string("ok") : r.error().text();
}

// A parsed value carries no text position, so this returns the bare message and its callers can
// compare it whole instead of by prefix.
std::string value_error(const json& value) {
  auto r = qv::json::from_value_ref<PlanningEvent>(value);
  return r ? std::string("ok") : r.error().message;
}

// The 22 elements of the array form, cut to `n`.
std::string array_of(std::size_t n) {
  // There are 23 entries: the 22 fields in the order of the key list, then a surplus "x" that
  // makes the array too long. `n` must not exceed 23, because `all[i]` is not bounds-checked. The
  // fifth entry, `allDay`, is true so that a value really read can be told from the default false.
  const std::vector<std::string> all = {
      R"("essai")", R"("Essai")", R"("2024-03-01")", R"("2024-03-02")", "true", "null", "null", R"("")",
      "[]",         "null",       "[]",             R"("")",           R"("")", R"("")", R"("")", "false",
      R"("")",      "false",      R"("u1")",        R"("t1")",         R"("u2")", R"("t2")", R"("x")"};
  std::string out = "[";
  for (std::size_t i = 0; i < n; ++i) out += (i ? "," : "") + all[i];
  return out + "]";
}

// An array may stop early only where the absent elements have defaults. The length in the error is
// the position of the first absent element without one, not always the count given. With 10
// elements, positions 10 to 17 counted from 0 (`faIds` to `deleted`) take defaults and position
// 18, `createdBy`, does not, hence "invalid length 18". With 20, just `updatedBy` and `updatedAt`
// are absent and the read succeeds.
TEST(PlanningEventRead, TextFormErrors) {
  const std::string keys =
      "`kind`, `title`, `start`, `end`, `allDay`, `baseId`, `posteId`, `location`, `assignees`, `cahierId`, "
      "`faIds`, `notes`, `equipment`, `authorization`, `contact`, `cancelled`, `cancelReason`, `deleted`, "
      "`createdBy`, `createdAt`, `updatedBy`, `updatedAt`";
  // Errors met while reading win over missing fields: the row with `title` twice also lacks
  // `kind`, yet the duplicate is reported, and before the wrong type of the second value. Among
  // missing fields the declared order decides: with `title` and `createdBy` both absent, `title`
  // is named.
  struct Case {
    std::string text;
    std::string starts;  // the error begins with this; "ok" for success
  } cases[] = {
      {kMinimal, "ok"},
      {R"({"kind":"reunion","title":"t","start":"a","end":"b","createdBy":"u"})", "missing field `createdAt`"},
      {R"({"kind":"reunion","start":"a","end":"b","createdAt":"t"})", "missing field `title`"},
      {R"({"id":"x","kind":"reunion"})", "unknown field `id`, expected one of " + keys},
      {R"({"Title":"x"})", "unknown field `Title`"},
      {R"({"title":"a","title":1})", "duplicate field `title`"},
      {R"({"location":null})", "invalid type: null, expected a string"},
      {R"({"allDay":"oui"})", "invalid type: string \"oui\", expected a boolean"},
      {R"({"faIds":"x"})", "invalid type: string \"x\", expected a sequence"},
      {R"({"assignees":[{"account":"a"}]})", "missing field `name`"},
      {R"({"assignees":[{"account":"a","name":"b","role":"c"}]})", "unknown field `role`, expected `account` or `name`"},
      {R"({"assignees":[["a"]]})", "invalid length 1, expected struct Assignee with 2 elements"},
      {R"({"assignees":[3]})", "invalid type: integer `3`, expected struct Assignee"},
      {"\"x\"", "invalid type: string \"x\", expected struct PlanningEvent"},
      {array_of(20), "ok"},
      {array_of(21), "ok"},
      {array_of(22), "ok"},
      {array_of(19), "invalid length 19, expected struct PlanningEvent with 22 elements"},
      {array_of(10), "invalid length 18, expected struct PlanningEvent with 22 elements"},
      {array_of(3), "invalid length 3, expected struct PlanningEvent with 22 elements"},
      {array_of(23), "trailing characters"},
  };
  for (const auto& c : cases) {
    const std::string got = read_error(c.text);
    // A prefix is compared because the text ends with a position, and some rows also leave out the
    // long list of expected keys.
    EXPECT_TRUE(got.starts_with(c.starts)) << c.text << "\n  got: " << got << "\n want: " << c.starts;
    if (c.starts != "ok") {
      EXPECT_NE(got.find(" at line "), std::string::npos) << got;
    }
  }
}

// Null means absent for the optional ids, but an empty string is a value and stays one.
TEST(PlanningEventRead, ArrayTailAndNullsTakeTheirDefaults) {
  auto short_form = planning_event_from_json(array_of(20));
  ASSERT_TRUE(short_form) << short_form.error().message;
  EXPECT_EQ(short_form->updated_by, "");
  EXPECT_EQ(short_form->updated_at, "");
  EXPECT_TRUE(short_form->all_day);
  EXPECT_FALSE(short_form->base_id);

  json object = json::parse(kMinimal);
  object["baseId"] = nullptr;
  object["posteId"] = "";
  // The two accepted forms of an assignee are mixed in one list: an array of account and name,
  // then an object. `json::array` keeps the first an array, while the braces of string-keyed pairs
  // build an object.
  object["assignees"] = json::array({json::array({"a1", "Anne"}), {{"account", "a2"}, {"name", "Bruno"}}});
  auto e = qv::json::from_value_ref<PlanningEvent>(object);
  ASSERT_TRUE(e) << e.error().message;
  EXPECT_FALSE(e->base_id);
  ASSERT_TRUE(e->poste_id);  // present and empty: the rules refuse it, the reader does not
  EXPECT_EQ(*e->poste_id, "");
  EXPECT_EQ(e->assignees, (std::vector<Assignee>{{"a1", "Anne"}, {"a2", "Bruno"}}));
}

TEST(PlanningEventRead, ParsedValueVisitsKeysInByteOrder) {
  // Two fields are spoiled at once to show which is reported. The JSON object keeps its keys
  // sorted, so `allDay` is visited before `title`, although `title` was set first.
  json bad = json::parse(kMinimal);
  bad["title"] = 1;
  bad["allDay"] = "x";
  EXPECT_EQ(value_error(bad), "invalid type: string \"x\", expected a boolean");
  // From text the first fault in the text is the one reported.
  EXPECT_TRUE(read_error(R"({"title":1,"allDay":"x"})").starts_with("invalid type: integer `1`, expected a string"));

  // The same 23 elements are refused with a different wording by each route: "trailing characters"
  // from text, this one from a parsed value, and "expected 22 elements in sequence" inside a
  // payload.
  EXPECT_EQ(value_error(json::parse(array_of(23))), "invalid length 23, expected fewer elements in array");
  json missing = json::parse(kMinimal);
  missing.erase("createdAt");
  EXPECT_EQ(value_error(missing), "missing field `createdAt`");
}

TEST(PlanningEventRead, InsideAReplicationPayload) {
  auto value = payload_from_value(json{{"kind", "planning_event"}, {"data", json::parse(array_of(23))}});
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error().message, "invalid length 23, expected 22 elements in sequence");

  // The raw event text is spliced in as `data`, so the last brace closes the outer object.
  auto text = payload_from_json(std::string(R"({"kind":"planning_event","data":)") + kMinimal + "}");
  ASSERT_TRUE(text) << text.error().message;
  const auto* event = text->get_if<PlanningEvent>();
  ASSERT_TRUE(event);
  EXPECT_EQ(event->title, "Point");
  // The whole text is compared, which fixes key order as well as content. Strings and booleans
  // missing from the input are written with their defaults, while absent ids and empty lists are
  // left out.
  EXPECT_EQ(payload_to_json(*text), std::string(R"({"kind":"planning_event","data":)") +
                                        R"({"kind":"reunion","title":"Point","start":"2024-03-01T08:00",)"
                                        R"("end":"2024-03-01T09:00","allDay":false,"location":"","notes":"",)"
                                        R"("equipment":"","authorization":"","contact":"","cancelled":false,)"
                                        R"("cancelReason":"","deleted":false,"createdBy":"u1",)"
                                        R"("createdAt":"2024-02-01T10:00:00+00:00","updatedBy":"","updatedAt":""}})");
}

TEST(PlanningEventWrite, DeclaredOrderOmissionsAndRoundTrip) {
  PlanningEvent e = *planning_event_from_json(kMinimal);
  const std::string bare = planning_event_to_json(e);
  EXPECT_TRUE(bare.starts_with(R"({"kind":"reunion",)")) << bare;
  EXPECT_TRUE(bare.ends_with(R"("updatedBy":"","updatedAt":""})")) << bare;
  // Searching the whole text for a bare key name works because no value in `kMinimal` contains one
  // of these words.
  for (const char* left_out : {"baseId", "posteId", "cahierId", "assignees", "faIds"})
    EXPECT_EQ(bare.find(left_out), std::string::npos) << left_out;

  e.base_id = "B1";
  // An id that is present but empty must still be written, as `"cahierId":""`: omission depends on
  // absence, not on emptiness. `poste_id` stays unset, so `location` follows `baseId` directly in
  // the expected text.
  e.cahier_id = "";
  e.fa_ids = {"fa1", "fa2"};
  e.assignees = {{"a\"1", "Zoé\n"}};
  e.notes = "é/\x7f\x01";
  const std::string full = planning_event_to_json(e);
  EXPECT_NE(full.find(R"("allDay":false,"baseId":"B1","location":"")"), std::string::npos) << full;
  EXPECT_NE(full.find(R"("assignees":[{"account":"a\"1","name":"Zoé\n"}],"cahierId":"","faIds":["fa1","fa2"])"),
            std::string::npos)
      << full;
  EXPECT_NE(full.find("\"notes\":\"é/\x7f\\u0001\""), std::string::npos) << full;
  auto back = planning_event_from_json(full);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, e);

  // The value form sorts its keys, so `allDay` comes first and `updatedAt` precedes `updatedBy`,
  // the reverse of the declared order that the text writer keeps.
  const std::string value_text = planning_event_to_value(e).dump();
  EXPECT_TRUE(value_text.starts_with(R"({"allDay":false,"assignees":)")) << value_text;
  EXPECT_TRUE(value_text.ends_with(R"("updatedAt":"","updatedBy":""})")) << value_text;
  EXPECT_EQ(planning_event_to_value(*planning_event_from_json(kMinimal)).count("baseId"), 0u);
}

}  // namespace
}  // namespace unit_protocol_planning_event
}  // namespace qv::protocol
