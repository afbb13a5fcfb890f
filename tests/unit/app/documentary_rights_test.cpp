/*
 * Parses JSON texts, passes each to documentary_rights_from_value, and checks either the four
 * flags it returns or its exact error message.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/documentary_rights.hpp"

namespace unit_app_documentary_rights {
namespace {

TEST(DocumentaryRights, ReadFromAValue) {
  // A flag must be a real boolean: the number 1 is refused rather than read as true, and absent or
  // extra fields are errors too.
  struct Case {
    const char* text;
    const char* out;  // "ok" or the message
  } cases[] = {
      {R"({"procedures":true,"ns1":false,"references":true,"knowledge":false})", "ok"},
      {"[true,false,true,false]", "ok"},
      {R"({"procedures":true,"references":true,"knowledge":false})", "missing field `ns1`"},
      {R"({"procedures":1,"ns1":false,"references":true,"knowledge":false})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"procedures":true,"ns1":false,"references":true,"knowledge":false,"extra":true})",
       "unknown field `extra`, expected one of `procedures`, `ns1`, `references`, `knowledge`"},
      {"true", "invalid type: boolean `true`, expected struct DocumentaryRights"},
  };
  for (const auto& c : cases) {
    auto r = qv::documentary_rights_from_value(nlohmann::json::parse(c.text));
    if (std::string_view(c.out) == "ok") {
      // ASSERT, not EXPECT: the next line dereferences the result, so a refusal has to end the
      // test here.
      ASSERT_TRUE(r) << c.text << ": " << r.error();
      // Both accepted texts must give this same value; in the array, position alone decides, so
      // the second element, false, becomes ns1.
      EXPECT_EQ(*r, (qv::DocumentaryRights{.procedures = true, .ns1 = false, .references = true, .knowledge = false}));
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error(), c.out) << c.text;
    }
  }
}

}  // namespace

}  // namespace unit_app_documentary_rights
