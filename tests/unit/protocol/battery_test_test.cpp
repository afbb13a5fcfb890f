// The replicated battery-test record: its reading forms and the validity rule.

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "domain/json/json.hpp"
#include "protocol/battery_test.hpp"
#include "protocol/payload.hpp"
#include "database/sync/outbox.hpp"
#include "protocol/validity.hpp"

namespace unit_protocol_battery_test {
namespace {

using nlohmann::json;
namespace protocol = qv::protocol;

// Base document that the validity rows start from: it passes as it stands, so a row that changes
// one member shows the effect of that member alone. Its single point mixes integers, a negative
// fraction and the float 2e3, which the rule accepts side by side.
json valid_doc() {
  return {{"date", "2025-03-14"},
          {"createdBy", "Léa PETIT"},
          {"createdAt", "2025-03-14T09:00:00+00:00"},
          {"updatedBy", "Léa PETIT"},
          {"updatedAt", "2025-03-14T09:00:00+00:00"},
          {"enregistrements", json::array({{{"points", json::array({json::array({0, -1.5, 2e3, 7})})}}})},
          {"notes", "libre"}};
}

// Takes the document by value, so the caller's copy is untouched. Indexing overwrites a member
// already there, such as `date`, and adds one that valid_doc() lacks, such as `logoHash`.
json with(json doc, const char* key, json value) {
  doc[key] = std::move(value);
  return doc;
}

// Erasing a key that is absent does nothing, so a misspelt key would leave the document valid and
// make its row fail.
json without(json doc, const char* key) {
  doc.erase(key);
  return doc;
}

// Builds n copies of one point. The default has the four numbers a point needs, so the 50'000 and
// 50'001 rows differ in length alone; the other rows pass a malformed point with n = 1.
json points(std::size_t n, json point = json::array({1, 2, 3, 4})) {
  json out = json::array();
  for (std::size_t i = 0; i < n; ++i) out.push_back(point);
  return out;
}

// Each entry has an empty point list and a number as `titre`. Ten of them are expected to be
// valid, so the rule accepts a recording without points and does not insist on a text title.
json recordings(std::size_t n) {
  json out = json::array();
  for (std::size_t i = 0; i < n; ++i) out.push_back({{"points", json::array()}, {"titre", i}});
  return out;
}

// The record reads from an object or from an array in the order `doc`, `deleted`. `doc` must be
// present, though it may be null; `deleted` may be left out and is then false, but an explicit
// null is refused.
TEST(BatteryTestRecord, ReadingForms) {
  struct Case {
    const char* text;
    bool ok;
    bool deleted;
    std::string error;
  } cases[] = {
      {R"({"doc":{"a":1}})", true, false, ""},
      {R"({"doc":null,"deleted":true})", true, true, ""},
      {R"([{"a":1}])", true, false, ""},
      {R"([null,true])", true, true, ""},
      {R"({"deleted":true})", false, false, "missing field `doc`"},
      {R"({"doc":{},"deleted":null})", false, false, "invalid type: null, expected a boolean"},
      {R"({"doc":{},"doc":{}})", false, false, "duplicate field `doc`"},
      {R"({"doc":{},"other":1})", false, false, "unknown field `other`, expected `doc` or `deleted`"},
      {R"([{},false,1])", false, false, "trailing characters"},
  };
  // ASSERT rather than EXPECT: the lines below read either the value or the error of `r`, and the
  // wrong one must not be touched when the outcome is not the expected one.
  for (const auto& c : cases) {
    auto r = qv::json::from_json<protocol::BatteryTest>(c.text);
    ASSERT_EQ(r.has_value(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(r->deleted, c.deleted) << c.text;
    } else {
      // Compared by its beginning, so whatever follows the expected text in the message does not
      // matter.
      EXPECT_TRUE(r.error().message.starts_with(c.error)) << c.text << " -> " << r.error().message;
    }
  }
  // Both members are always written; the payload carries it under its kind.
  EXPECT_EQ(qv::json::to_json(protocol::BatteryTest{json::object(), false}), R"({"doc":{},"deleted":false})");
  // `data` comes before `kind` here, so the payload reader has to cope with a record whose type it
  // learns only afterwards.
  auto payload = protocol::payload_from_json(R"({"data":{"doc":null,"deleted":true},"kind":"battery_test"})");
  ASSERT_TRUE(payload);
  ASSERT_NE(payload->get_if<protocol::BatteryTest>(), nullptr);
  // Goes through the general payload check instead of battery_test_is_valid, so it also covers the
  // dispatch on the kind. A deletion with a null document is valid by either route.
  EXPECT_TRUE(qv::database::payload_is_valid(*payload));
}

// A deletion is valid only with a null document: an empty object is refused just as the full test
// is. For a live record the rows mostly come in pairs around a limit, the last accepted size and
// the first refused one.
TEST(BatteryTestRecord, ValidityRule) {
  const std::string hex64(64, 'A');
  // "é" takes two bytes in UTF-8, so 250 of them make 500 bytes, the longest author accepted. One
  // more "x" gives 501 bytes but only 251 letters, which shows that the limit counts bytes.
  const std::string two_byte_250 = [] {
    std::string s;
    for (int i = 0; i < 250; ++i) s += "é";
    return s;
  }();
  // `what` is printed on failure, because a document of 50,000 points would be useless as a
  // message.
  struct Case {
    json doc;
    bool deleted;
    bool valid;
    const char* what;
  } cases[] = {
      {valid_doc(), false, true, "valid document"},
      {nullptr, true, true, "deletion with null"},
      {json::object(), true, false, "deletion with a document"},
      {valid_doc(), true, false, "deletion still holding the test"},
      {json::object(), false, false, "empty object"},
      {json::array(), false, false, "not an object"},
      {without(valid_doc(), "enregistrements"), false, false, "no recordings"},
      {with(valid_doc(), "enregistrements", json::array()), false, true, "no recording at all"},
      {with(valid_doc(), "enregistrements", recordings(10)), false, true, "ten recordings"},
      {with(valid_doc(), "enregistrements", recordings(11)), false, false, "eleven recordings"},
      {with(valid_doc(), "enregistrements", json::array({{{"points", points(50'000)}}})), false, true, "50000 points"},
      {with(valid_doc(), "enregistrements", json::array({{{"points", points(50'001)}}})), false, false, "50001 points"},
      {with(valid_doc(), "enregistrements", json::array({{{"points", points(1, {1, 2, 3})}}})), false, false, "3 numbers"},
      {with(valid_doc(), "enregistrements", json::array({{{"points", points(1, {1, 2, 3, 4, 5})}}})), false, false,
       "5 numbers"},
      {with(valid_doc(), "enregistrements", json::array({{{"points", points(1, {1, 2, 3, "4"})}}})), false, false,
       "a text in a point"},
      {with(valid_doc(), "enregistrements", json::array({{{"points", points(1, {1, 2, nullptr, 4})}}})), false, false,
       "null in a point"},
      {with(valid_doc(), "enregistrements", json::array({{{"points", json::array()}}, "x"})), false, false,
       "second entry a string"},
      {with(valid_doc(), "enregistrements", json::array({json::object()})), false, false, "entry without points"},
      {with(valid_doc(), "enregistrements", json::array({json::array()})), false, false, "entry an array"},
      {with(valid_doc(), "logoHash", nullptr), false, true, "logo null"},
      {with(valid_doc(), "logoHash", hex64), false, true, "64 upper-case digits"},
      {with(valid_doc(), "logoHash", std::string(63, 'a')), false, false, "63 digits"},
      {with(valid_doc(), "logoHash", std::string(65, 'a')), false, false, "65 digits"},
      {with(valid_doc(), "logoHash", std::string(63, 'a') + "g"), false, false, "a g among 64"},
      {with(valid_doc(), "date", "2025-02-30"), false, false, "30 February"},
      {with(valid_doc(), "date", 20250314), false, false, "date as a number"},
      {without(valid_doc(), "date"), false, false, "no date"},
      {with(valid_doc(), "createdBy", ""), false, false, "empty author"},
      {with(valid_doc(), "createdBy", std::string(500, 'x')), false, true, "500 bytes"},
      {with(valid_doc(), "createdBy", std::string(501, 'x')), false, false, "501 bytes"},
      {with(valid_doc(), "updatedBy", two_byte_250), false, true, "250 two-byte letters"},
      {with(valid_doc(), "updatedBy", two_byte_250 + "x"), false, false, "501 bytes of letters"},
      {without(valid_doc(), "updatedAt"), false, false, "no update time"},
  };
  // EXPECT keeps the loop going after a failure, so one run lists each row whose verdict has
  // changed.
  for (const auto& c : cases) {
    EXPECT_EQ(protocol::battery_test_is_valid({c.doc, c.deleted}), c.valid) << c.what;
  }
}

TEST(BatteryTestRecord, CompactSizeLimitIsExact) {
  json doc = valid_doc();
  // The empty member goes in before measuring, so its key, quotes and comma are already counted in
  // `base`. It also shows that a member unknown to the rule does not make the document invalid.
  doc["pad"] = "";
  const std::size_t base = qv::json::to_text(doc).size();
  // Each "x" adds exactly one byte, as it needs no escaping. With a base of 300 and a limit of
  // 1000, 700 letters would fill the document to the limit. The subtraction is unsigned, so the
  // base must stay below the limit.
  doc["pad"] = std::string(protocol::kMaxBatteryTestDocBytes - base, 'x');
  // Confirms the padding arithmetic first; otherwise the two verdicts below could be right for a
  // document of the wrong size.
  ASSERT_EQ(qv::json::to_text(doc).size(), protocol::kMaxBatteryTestDocBytes);
  EXPECT_TRUE(protocol::battery_test_is_valid({doc, false}));
  // A single byte over the limit is enough to be refused, so the limit itself is included.
  doc["pad"] = doc["pad"].get<std::string>() + "x";
  EXPECT_FALSE(protocol::battery_test_is_valid({doc, false}));
}

}  // namespace

}  // namespace unit_protocol_battery_test
