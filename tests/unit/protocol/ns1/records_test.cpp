// The NS1 records: snake_case keys, unknown keys skipped, the array form, strict integers, the box, a repeated
// key refused only in stored text, and the writers in declared order.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "protocol/ns1/records.hpp"

namespace qv::protocol::ns1 {
namespace unit_protocol_ns1_records {

namespace {

using nlohmann::json;

// Builds the thirteen texts of one row as a JSON array, with `marker` as the third text.
// `row_object` uses the same list for both `cells` and `raw`.
json cells(const std::string& marker = "A12") {
  return json::array({"Éclisse", "N 1", marker, "", "C-7", "2", "0", "", "", "", "", "", ""});
}

// A row that reads without error and names all fourteen members, so a test can remove or replace
// one member and blame the result on that change alone. Its `states` list is empty although there
// are thirteen cells: the reader takes lists of unequal length, and comparing them is left to the
// extraction rules. The box mixes integers with 3.5 to exercise number conversion.
json row_object() {
  return {{"key", "k1"},        {"page", 3},         {"board", 2},       {"box", json::array({1, 2, 3.5, 4})},
          {"cells", cells()},   {"states", json::array()}, {"raw", cells()}, {"marks", json::array()},
          {"anomalies", json::array()}, {"kind", "material"}, {"qualified", true}, {"review_note", ""},
          {"family", "Éclissage"},      {"identity", nullptr}};
}

// One request line with its seven members. `installation_id` is null here and may also be left
// out, which the request table checks.
json line_object() {
  return {{"row_id", "r1"},     {"installation_id", nullptr}, {"quantity", 2},   {"destination", "Poste 1"},
          {"note", ""},         {"supply_reference", ""},     {"supply_source", ""}};
}

// A request with all seventeen members and exactly one line, so the tests can reach that line as
// `v["lines"][0]`. The nullable ids are null, which lets the same object serve for reading and for
// the null members in the written text.
json request_object() {
  return {{"id", ""},          {"revision", 0},       {"reference", "DM-1"}, {"project_id", nullptr},
          {"company_id", nullptr}, {"project", "Chantier"}, {"company", "SNCF"}, {"author", "Léa"},
          {"post", "PRS"},     {"recipient", "Magasin"}, {"delivery", "Quai"}, {"comment", ""},
          {"organization", "Org"}, {"usage_context", ""}, {"lines", json::array({line_object()})},
          {"columns", json::array({0, 3, 6})}, {"landscape", false}};
}

// Folds the result of a read into one string, so accepted and refused rows share one table column.
// Success gives "ok", failure gives the reader's message.
std::string row_error(json v) {
  auto r = row_from_value(v);
  return r ? std::string("ok") : r.error();
}

// Each case reads one value through `row_from_value` and compares the start of the outcome. The
// table covers the object form, the positional array form and a value that is neither.
TEST(Ns1Records, RowReadingTable) {
  struct Case {
    const char* name;
    json value;
    std::string expected;  // "ok" or the start of the reader's message
  };
  json bare = row_object();
  // These four members may be absent from the object form: the lists and texts then read as empty,
  // the box and identity as not set. Another member left out, such as `kind`, is refused by name.
  for (const char* k : {"states", "review_note", "box", "identity"}) bare.erase(k);
  json extra = row_object();
  // The values under the unknown keys have shapes that no row member has, an object and an array
  // of numbers, so the case also shows that skipped values are not type checked.
  extra["rowId"] = json::object({{"x", 1}});
  extra["unknown"] = json::array({1, 2});
  // Returns a fresh row with one member replaced. As `row_object` builds a new object on each
  // call, no case sees another case's change.
  auto with = [](const char* key, json value) {
    json v = row_object();
    v[key] = std::move(value);
    return v;
  };
  json array14 = json::array();
  // The array form has no names, so position alone decides which member a value belongs to. The
  // keys are spelled out in declared order because iterating the JSON object would give them in
  // alphabetical order, with `anomalies` first.
  for (const char* k : {"key", "page", "board", "box", "cells", "states", "raw", "marks", "anomalies", "kind",
                        "qualified", "review_note", "family", "identity"})
    array14.push_back(row_object()[k]);
  json array13 = array14;
  // Removes the last value, `identity`. The object form may omit that member, but the array form
  // needs its exact length, so thirteen values are refused.
  array13.erase(array13.size() - 1);
  json array15 = array14;
  array15.push_back(nullptr);

  const Case cases[] = {
      {"object without optional members", bare, "ok"},
      {"unknown keys skipped", extra, "ok"},
      {"page 3.0", with("page", 3.0), "invalid type: floating point `3.0`, expected u32"},
      {"page -1", with("page", -1), "invalid value: integer `-1`, expected u32"},
      {"page 2^32", with("page", 4294967296LL), "invalid value: integer `4294967296`, expected u32"},
      {"page as text", with("page", "3"), "invalid type: string"},
      {"box of three", with("box", json::array({1, 2, 3})), "invalid length 3, expected an array of length 4"},
      {"box of five", with("box", json::array({1, 2, 3, 4, 5})), "invalid length"},
      {"box with a text", with("box", json::array({1, 2, "3", 4})), "invalid type: string \"3\", expected f64"},
      {"box as object", with("box", json::object()), "invalid type: map, expected an array of length 4"},
      {"cells with null", with("cells", json::array({"a", nullptr})), "invalid type: null, expected a string"},
      {"kind missing", [] { json v = row_object(); v.erase("kind"); return v; }(), "missing field `kind`"},
      {"array of 14", array14, "ok"},
      {"array of 13 (identity left out)", array13, "invalid length 13, expected struct Row with 14 elements"},
      {"array of 15", array15, "invalid length 15"},
      {"a text", "row", "invalid type: string \"row\", expected struct Row"},
  };
  // Compares only as many characters as `expected` has, so "invalid length 15" matches whatever
  // text follows it. A message shorter than the expectation still fails.
  for (const auto& c : cases) EXPECT_EQ(row_error(c.value).substr(0, c.expected.size()), c.expected) << c.name;

  // Reads the row without its four optional members again, this time to check the values they
  // receive instead of only the success.
  auto read = row_from_value(bare);
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->states.empty());
  EXPECT_EQ(read->review_note, "");
  EXPECT_FALSE(read->box);
  EXPECT_FALSE(read->identity);
  // Integers in the box read as floats.
  auto boxed = row_from_value(row_object());
  ASSERT_TRUE(boxed && boxed->box);
  EXPECT_EQ((*boxed->box)[2], 3.5);
  EXPECT_EQ((*boxed->box)[0], 1.0);
}

// Checks that the writer puts out members the input did not have, in its own order, and that the
// written text reads back to an equal row.
TEST(Ns1Records, RowWritesEveryKeyInDeclaredOrder) {
  json v = row_object();
  v.erase("box");
  v["identity"] = nullptr;
  auto row = row_from_value(v);
  ASSERT_TRUE(row);
  const std::string text = to_text(*row);
  // The first 42 bytes are the opening brace with `key` (12), then `page` (9), `board` (10) and
  // `box` (11). The box was erased from the input, so `null` here shows that an unset member is
  // written and not dropped.
  EXPECT_EQ(text.substr(0, 42), R"({"key":"k1","page":3,"board":2,"box":null,)");
  // The closing brace is part of the searched text, which pins `identity` as the last member. The
  // accented letter must appear as itself, not as an escape.
  EXPECT_NE(text.find(R"("family":"Éclissage","identity":null})"), std::string::npos) << text;
  auto back = row_from_text(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, *row);
  // A box is written as four numbers with their fraction.
  auto boxed = row_from_value(row_object());
  EXPECT_NE(to_text(*boxed).find(R"("box":[1.0,2.0,3.5,4.0])"), std::string::npos);
}

// The text readers see each key as it arrives and can refuse the second one. The value readers
// receive an object in which a key exists once, so there is nothing left for them to refuse.
TEST(Ns1Records, RepeatedKeyRefusedOnlyInStoredText) {
  EXPECT_FALSE(request_from_text(R"({"id":"","id":""})"));
  // This text also lacks most of a request's members. The expected message shows that the repeated
  // key is reported ahead of the missing ones.
  EXPECT_EQ(request_from_text(R"({"lines":[],"lines":[]})").error(), "duplicate field `lines`");
  const std::string policy = R"({"organization":"A","organization":"B","expires":"","external_forbidden":true,)"
                             R"("provenance":"P"})";
  EXPECT_EQ(policy_from_text(policy).error(), "duplicate field `organization`");
  // A parsed value kept the last one.
  auto parsed = policy_from_value(json::parse(policy));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->organization, "B");
}

// Covers how an extraction hands errors of its nested rows and boards to the caller, then a
// policy's required members and its written form.
TEST(Ns1Records, ExtractionAndPolicyReadAsWholes) {
  json extraction = {{"rows", json::array({row_object()})},
                     {"boards", json::array({json::array({1, 1, 0, 0, 0, 0, json::array()})})},
                     {"expected", 2},
                     {"notes", "n"},
                     {"errors", json::array()},
                     {"extractor", "x"},
                     {"other", 1}};
  EXPECT_TRUE(extraction_from_value(extraction));
  json bad = extraction;
  bad["rows"][0].erase("kind");
  // The message is the row's own, with no mention of `rows` or of the index at which it failed.
  EXPECT_EQ(extraction_from_value(bad).error(), "missing field `kind`");
  json short_board = extraction;
  // Index 6 is the last of the seven values, so six remain and the length check names the board's
  // type.
  short_board["boards"][0].erase(6);
  EXPECT_EQ(extraction_from_value(short_board).error(), "invalid length 6, expected struct Board with 7 elements");

  EXPECT_EQ(policy_from_value({{"organization", "A"}, {"expires", ""}, {"provenance", "P"}}).error(),
            "missing field `external_forbidden`");
  auto policy = policy_from_value({{"organization", "A"}, {"expires", ""}, {"external_forbidden", false},
                                   {"provenance", "P"}});
  ASSERT_TRUE(policy);
  // A sorted object would start with `expires`. Starting with `organization` shows the text
  // follows the declared order.
  EXPECT_EQ(to_text(*policy), R"({"organization":"A","expires":"","external_forbidden":false,"provenance":"P"})");
}

// The request counterpart of the row table, extended to values inside a line. It checks types and
// integer ranges only; the business limits belong to `check_request_limits`.
TEST(Ns1Records, RequestReadingTable) {
  auto with = [](const char* key, json value) {
    json v = request_object();
    v[key] = std::move(value);
    return v;
  };
  // Replaces one member of the request's single line, leaving the request's own members as they
  // were.
  auto line_with = [](const char* key, json value) {
    json v = request_object();
    v["lines"][0][key] = std::move(value);
    return v;
  };
  json defaults = request_object();
  for (const char* k : {"usage_context", "project_id", "company_id"}) defaults.erase(k);
  json no_installation = request_object();
  no_installation["lines"][0].erase("installation_id");
  json camel = request_object();
  // Swaps `row_id` for a camelCase spelling. The new key is skipped as unknown, so the error is
  // about the absent `row_id`.
  camel["lines"][0].erase("row_id");
  camel["lines"][0]["rowId"] = "r1";
  json missing_two = request_object();
  missing_two.erase("author");
  missing_two.erase("lines");
  json array17 = json::array();
  for (const char* k : {"id", "revision", "reference", "project_id", "company_id", "project", "company", "author",
                        "post", "recipient", "delivery", "comment", "organization", "usage_context", "lines",
                        "columns", "landscape"})
    array17.push_back(request_object()[k]);
  // Position 14 is `lines`. A nested line may thus use the array form too, its values standing for
  // the seven members in declared order.
  array17[14][0] = json::array({"r1", nullptr, 2, "", "", "", ""});  // a line as its 7 values
  json array16 = array17;
  array16.erase(16);
  json array18 = array17;
  array18.push_back(1);

  // Quantities 0 and 100001 and column 7 are accepted here although the request rules refuse them:
  // the reader rejects only what its integer type cannot hold, such as -1 or 4294967296. A
  // negative `revision` is read.
  struct Case {
    const char* name;
    json value;
    std::string expected;
  } cases[] = {
      {"defaults", defaults, "ok"},
      {"usage_context null", with("usage_context", nullptr), "invalid type: null, expected a string"},
      {"line without installation", no_installation, "ok"},
      {"camelCase line keys", camel, "missing field `row_id`"},
      {"first missing in declared order", missing_two, "missing field `author`"},
      {"quantity 0 is read", line_with("quantity", 0), "ok"},
      {"quantity 100001 is read", line_with("quantity", 100001), "ok"},
      {"quantity -1", line_with("quantity", -1), "invalid value: integer `-1`, expected u32"},
      {"quantity 2^32", line_with("quantity", 4294967296LL), "invalid value: integer `4294967296`, expected u32"},
      {"quantity 2.0", line_with("quantity", 2.0), "invalid type: floating point `2.0`, expected u32"},
      {"quantity as text", line_with("quantity", "2"), "invalid type: string \"2\", expected u32"},
      {"columns 7 is read", with("columns", json::array({7})), "ok"},
      {"columns -1", with("columns", json::array({-1})), "invalid value: integer `-1`, expected usize"},
      {"columns 1.0", with("columns", json::array({1.0})), "invalid type: floating point `1.0`, expected usize"},
      {"revision below zero", with("revision", -5), "ok"},
      {"landscape as text", with("landscape", "true"), "invalid type: string \"true\", expected a boolean"},
      {"array of 17", array17, "ok"},
      {"array of 16", array16, "invalid length 16, expected struct Request with 17 elements"},
      {"array of 18", array18, "invalid length 18"},
      {"null", nullptr, "invalid type: null, expected struct Request"},
      {"a number", 3, "invalid type: integer `3`, expected struct Request"},
  };
  for (const auto& c : cases) {
    auto r = request_from_value(c.value);
    const std::string got = r ? std::string("ok") : r.error();
    EXPECT_EQ(got.substr(0, c.expected.size()), c.expected) << c.name;
  }

  auto read = request_from_value(defaults);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->usage_context, "");
  EXPECT_FALSE(read->project_id);
  const std::string text = to_text(*read);
  // Both ids were erased from the input, yet they are written as null, next to each other.
  EXPECT_NE(text.find(R"("project_id":null,"company_id":null)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("usage_context":"")"), std::string::npos) << text;
  auto back = request_from_text(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, *read);
  // The answer form lists the same keys in ascending order.
  EXPECT_EQ(to_value(*read).begin().key(), "author");
}

}  // namespace
}  // namespace unit_protocol_ns1_records
}  // namespace qv::protocol::ns1
