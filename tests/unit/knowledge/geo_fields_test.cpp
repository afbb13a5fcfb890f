// Documentary items of a plan's objects.

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "domain/encoding.hpp"
#include "knowledge/geo_fields.hpp"

namespace unit_knowledge_geo_fields {
namespace {

using nlohmann::json;
using qv::knowledge::geo_documentary_fields;

const std::string kSha(64, 'c');

// An acceptable plan around the given objects. Its ids "P" and "G" are those the tests pass in, so
// a test can spoil one member and know what caused the refusal.
json plan_with(json objects) {
  return {{"schema", 1}, {"projectId", "P"}, {"id", "G"}, {"name", "Situation nord"}, {"revision", 3},
          {"updatedAt", "2026-01-02T03:04:05Z"}, {"objects", std::move(objects)}};
}

// A null argument leaves the member out altogether, which is not the same as an empty string.
// Every object has the id "o", so items cannot be told apart by it.
json object(json label, json axis, json pk) {
  json o = {{"id", "o"}, {"decision", "accepted"}};
  if (!label.is_null()) o["label"] = label;
  if (!axis.is_null()) o["axis"] = axis;
  if (!pk.is_null()) o["pk"] = pk;
  return o;
}

TEST(GeoDocumentaryFields, ItemOfAHitWithItsProvenance) {
  // The query is in lower case and matches both labels. The second object has a number as its pk,
  // to show what happens to a value that is not text.
  auto r = geo_documentary_fields(plan_with(json::array({object("Carré C12", nullptr, "PK 12+345"),
                                                         object("Carré C14", "V1", 7)})),
                                  "P", "G", kSha, "carré");
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->items.size(), 2u);
  EXPECT_FALSE(r->truncated);
  // The item id hashes the project, the plan, the source digest and the locator. The locator holds
  // the object's index, so two objects that share the id "o" still get different item ids.
  const json expected = {{"id", qv::sha256_hex("P:G:" + kSha + ":/objects/0")},
                         {"geoPlanId", "G"},
                         {"geoObjectId", "o"},
                         {"text", "Carré C12 \u00b7 PK 12+345"},
                         {"sourceKind", "geoPlan"},
                         {"documentNumber", "Situation nord"},
                         {"revision", 3},
                         {"createdAt", "2026-01-02T03:04:05Z"},
                         {"sourceSha", kSha},
                         {"extractionSha", qv::sha256_hex("geo-documentary-fields-1:" + kSha)},
                         {"locator", "/objects/0"},
                         {"decision", "accepted"}};
  EXPECT_EQ(r->items[0], expected);
  EXPECT_EQ(r->items[1].at("text"), "Carré C14 \u00b7 V1");  // a number is no text
  EXPECT_NE(r->items[0].at("id"), r->items[1].at("id"));

  // An empty label still counts: the text starts with the separator.
  r = geo_documentary_fields(plan_with(json::array({object("", "V2", nullptr)})), "P", "G", kSha, "v2");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->items.at(0).at("text"), " \u00b7 V2");
  // Every query term must be there, and at least one word.
  r = geo_documentary_fields(plan_with(json::array({object("CV-12 relais", nullptr, nullptr)})), "P", "G", kSha,
                             "relais CV-13");
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->items.empty());
}

TEST(GeoDocumentaryFields, TwentyItemsAtMost) {
  // With 20 hits the list is full but nothing was left out, so truncated stays false; the 21st hit
  // is dropped and sets it.
  for (int hits : {20, 21}) {
    json objects = json::array();
    for (int i = 0; i < hits; ++i) objects.push_back(object("signal", nullptr, nullptr));
    auto r = geo_documentary_fields(plan_with(objects), "P", "G", kSha, "signal");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->items.size(), 20u);
    EXPECT_EQ(r->truncated, hits == 21);
  }
}

TEST(GeoDocumentaryFields, RefusedPlansAndQueries) {
  struct Case {
    const char* name;
    json plan;
    std::string query;
  };
  json other_project = plan_with(json::array());
  other_project["projectId"] = "Q";
  json schema_float = plan_with(json::array());
  // nlohmann::json keeps 1.0 as a floating-point number yet finds it equal to the integer 1, so
  // refusing it takes a check of the type and not just of the value.
  schema_float["schema"] = 1.0;
  json deleted = plan_with(json::array());
  deleted["deleted"] = true;
  json archived = plan_with(json::array());
  archived["archived"] = true;
  json too_many = plan_with(json::array());
  // The objects are empty, so the plan goes one over the limit in number alone.
  for (int i = 0; i < 10'001; ++i) too_many["objects"].push_back(json::object());
  const Case cases[] = {
      {"another project", other_project, "signal"},
      {"schema 1.0", schema_float, "signal"},
      {"deleted", deleted, "signal"},
      {"archived", archived, "signal"},
      {"no objects", json{{"schema", 1}, {"projectId", "P"}, {"id", "G"}}, "signal"},
      {"10,001 objects", too_many, "signal"},
      {"text of 8,001 bytes", plan_with(json::array({object(std::string(8'001, 'a'), nullptr, nullptr)})), "signal"},
      {"blank query", plan_with(json::array()), "  "},
      {"query of 201 bytes", plan_with(json::array()), std::string(201, 'a')},
  };
  // A query that finds nothing would still succeed, so a false result here means the plan or the
  // query was refused.
  for (const Case& c : cases) EXPECT_FALSE(geo_documentary_fields(c.plan, "P", "G", kSha, c.query)) << c.name;
  json deleted_text = plan_with(json::array());
  // The string "true" is not the boolean true, so this plan does not count as deleted.
  deleted_text["deleted"] = "true";
  EXPECT_TRUE(geo_documentary_fields(deleted_text, "P", "G", kSha, "signal"));
  EXPECT_EQ(geo_documentary_fields(deleted, "P", "G", kSha, "signal").error().message(), "plan hors périmètre");
}

}  // namespace

}  // namespace unit_knowledge_geo_fields
