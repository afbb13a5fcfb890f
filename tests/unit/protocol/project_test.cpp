/*
 * Reads projects, their records and their sheets from JSON and checks the exact text they are
 * written back as. Accepted inputs are compared by value or by written text, in object and in
 * array form. Refused ones mostly sit in tables that pair an input with its message, and the
 * message has to match in full.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/project.hpp"

namespace unit_protocol_project {
namespace {

using namespace qv::protocol;
using qv::json::from_json;
using qv::json::to_json;

// The input leaves out company and records and shuffles the other members; the writer still uses
// its own order, with null and an empty list for the two.
TEST(ProjectRecords, MinimalProjectReadsAndWritesAllSixKeys) {
  auto p = from_json<Project>(R"({"status":"active","details":{},"number":"1","name":"N"})");
  ASSERT_TRUE(p) << p.error().text();
  EXPECT_FALSE(p->company);
  EXPECT_TRUE(p->records.empty());
  EXPECT_EQ(to_json(*p), R"({"name":"N","number":"1","status":"active","details":{},"company":null,"records":[]})");
  // An array may stop before records, which is then empty. It may not stop before company: an
  // object can leave that out, but the four-element array among the refusals fails.
  auto array5 = from_json<Project>(R"(["N","1","active",{},null])");
  ASSERT_TRUE(array5) << array5.error().text();
  EXPECT_EQ(*array5, *p);
  auto array6 = from_json<Project>(R"(["N","1","active",{},null,[]])");
  ASSERT_TRUE(array6);
  EXPECT_EQ(*array6, *p);
  // An array of the same values is equal to the object form also from a parsed value.
  auto value = qv::json::from_value<Project>(nlohmann::json::parse(R"(["N","1","active",{},null])"));
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, *p);
}

// Unlike the members of a record, the keys of a text map may repeat: b is given as 2 and then 3,
// leaving three entries with b at 3. Upper case sorts before lower case by byte, so B is written
// ahead of a.
TEST(ProjectRecords, TextMapsKeepTheLastValueAndByteOrder) {
  auto p = from_json<Project>(R"({"name":"N","number":"1","status":"x","details":{"b":"2","a":"1","b":"3","B":"0"}})");
  ASSERT_TRUE(p) << p.error().text();
  EXPECT_EQ(p->details.size(), 3u);
  EXPECT_EQ(p->details.at("b"), "3");
  EXPECT_EQ(to_json(p->details), R"({"B":"0","a":"1","b":"3"})");
}

TEST(ProjectRecords, Refusals) {
  struct Case {
    std::string text;
    std::string message;
  };
  // Leaving out records is allowed, but an explicit null for it is not. When several members are
  // missing, the first in written order is named, so an object with only details reports name. The
  // company id without hyphens is accepted, so that case fails on its missing name instead.
  const std::vector<Case> project_cases = {
      {R"({"name":"N","number":"1","status":"a","details":{},"records":null})", "invalid type: null, expected a sequence"},
      {R"({"name":"N","number":"1","status":"a","details":null})", "invalid type: null, expected a map"},
      {R"({"name":"N","number":"1","status":"a"})", "missing field `details`"},
      {R"({"details":{}})", "missing field `name`"},
      {R"({"name":"N","number":"1","status":"a","details":{"k":1}})", "invalid type: integer `1`, expected a string"},
      {R"({"name":"N","number":"1","status":"a","details":{"k":null}})", "invalid type: null, expected a string"},
      {R"({"name":"N","number":"1","status":"a","details":{},"revision":2})",
       "unknown field `revision`, expected one of `name`, `number`, `status`, `details`, `company`, `records`"},
      {R"(["N","1","active",{}])", "invalid length 4, expected struct Project with 6 elements"},
      {R"(["N","1","active",{},null,[],1])", "trailing characters"},
      {R"("N")", R"(invalid type: string "N", expected struct Project)"},
      {R"({"name":"N","number":"1","status":"a","details":{},"company":{"id":"11111111111141118111111111111111"}})",
       "missing field `name`"},
      {R"({"name":"N","number":"1","status":"a","details":{},"records":[{"id":"11111111-1111-4111-8111-111111111111",)"
       R"("kind":"site","parentid":null,"fields":{}}]})",
       "unknown field `parentid`, expected one of `id`, `kind`, `parentId`, `equipmentId`, `fields`"},
      {R"({"name":"N","number":"1","status":"a","details":{},"records":[["11111111-1111-4111-8111-111111111111","site"]]})",
       "invalid length 2, expected struct ProjectRecord with 5 elements"},
  };
  for (const auto& c : project_cases) {
    auto r = from_json<Project>(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message, c.message) << c.text;
  }
}

// Braces and a capital letter in the id are read but not kept: it is written with hyphens, in
// lower case. Absent parents are written as null, whereas absent fields are refused.
TEST(ProjectRecords, RecordWithoutParentsWritesBothNulls) {
  auto r = from_json<ProjectRecord>(R"({"id":"{11111111-1111-4111-8111-11111111111A}","kind":"site","fields":{"name":"S"}})");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_FALSE(r->parent_id);
  EXPECT_FALSE(r->equipment_id);
  EXPECT_EQ(to_json(*r), R"({"id":"11111111-1111-4111-8111-11111111111a","kind":"site","parentId":null,)"
                         R"("equipmentId":null,"fields":{"name":"S"}})");
  EXPECT_EQ(from_json<ProjectRecord>(R"({"id":"11111111-1111-4111-8111-111111111111","kind":"site"})").error().message,
            "missing field `fields`");
}

TEST(ProjectRecords, SheetForms) {
  auto s = from_json<Sheet>(R"({"title":"Calcul \"A\"\n\t\\ l’été","inputs":{"x":"1"},"result":null})");
  ASSERT_TRUE(s) << s.error().text();
  EXPECT_FALSE(s->deleted);
  // A null result is a value of its own; leaving the member out is refused in the table below.
  EXPECT_TRUE(s->result.is_null());
  EXPECT_EQ(to_json(*s), R"({"title":"Calcul \"A\"\n\t\\ l’été","inputs":{"x":"1"},"result":null,"completedAt":null,)"
                         R"("version":null})");
  s->deleted = true;
  // The first 25 characters end just after the quote that opens the title, which shows that
  // deleted comes first. It is written only when true.
  EXPECT_EQ(to_json(*s).substr(0, 25), R"({"deleted":true,"title":")");
  auto with_version = from_json<Sheet>(
      R"({"deleted":false,"title":"t","inputs":{},"result":{"b":[1,-2,0.5],"a":"x"},"completedAt":"2024-01-01T00:00:00+00:00",)"
      R"("version":{"id":"11111111-1111-4111-8111-111111111111","createdAt":"2024-01-02T00:00:00+00:00"}})");
  ASSERT_TRUE(with_version) << with_version.error().text();
  EXPECT_EQ(to_json(*with_version),
            R"({"title":"t","inputs":{},"result":{"a":"x","b":[1,-2,0.5]},"completedAt":"2024-01-01T00:00:00+00:00",)"
            R"("version":{"id":"11111111-1111-4111-8111-111111111111","createdAt":"2024-01-02T00:00:00+00:00"}})");
  auto array = from_json<Sheet>(R"([true,"t",{},null,null,null])");
  ASSERT_TRUE(array) << array.error().text();
  EXPECT_TRUE(array->deleted);

  struct Case {
    std::string text;
    std::string message;
  };
  // The length in a message is the position of the first element that is needed and absent. For an
  // empty array deleted takes its default at position 0 and title is wanted at position 1, hence
  // length 1.
  const std::vector<Case> cases = {
      {R"({"title":"t","inputs":{}})", "missing field `result`"},
      {R"({"deleted":null,"title":"t","inputs":{},"result":1})", "invalid type: null, expected a boolean"},
      {"[]", "invalid length 1, expected struct Sheet with 6 elements"},
      {R"([false,"t",{},null,null])", "invalid length 5, expected struct Sheet with 6 elements"},
      {R"({"title":"t","inputs":{},"result":1,"version":{"id":"11111111-1111-4111-8111-111111111111","createdAt":"c","x":1}})",
       "unknown field `x`, expected `id` or `createdAt`"},
  };
  for (const auto& c : cases) {
    auto r = from_json<Sheet>(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message, c.message) << c.text;
  }
}

}  // namespace

}  // namespace unit_protocol_project
