/*
 * Checks how a maintenance field is read from its object form, its array form and a map of named
 * fields. Unlike a procedure document, a field skips keys it doesn't know, so much of the work is
 * telling a known key from a near miss and making sure that a skipped value leaves the result
 * unchanged. A shared body text supplies the eleven required members, and each test wraps it in
 * braces with its own additions.
 */
#include <gtest/gtest.h>

#include <string>

#include "procedure_test_support.hpp"
#include "reference_protocol/procedure/maintenance_field.hpp"

namespace unit_reference_protocol_procedure_maintenance_field {
namespace {

using namespace qv::reference_protocol::maintenance;
using procedure_test::text_error;

// There are no braces and no `cell`, so a test can add members on either side. `page` must stay
// first with `x` right after it, because the refusal cases cut the text at `"x"`.
constexpr const char* kFieldBody =
    R"("page":1,"x":150,"y":20.5,"oldSize":9,"size":8,"width":40,"maxWidth":38,"rotate":false,"center":true,)"
    R"("middle":false,"red":true)";

Field read(const std::string& text) {
  auto r = qv::json::from_json<Field>(text);
  EXPECT_TRUE(r) << text << ": " << r.error().text();
  // A failed read has already been recorded by then. Returning a default field lets the calling
  // test go on instead of reading an empty result.
  return r ? *r : Field{};
}

TEST(MaintenanceField, KeysAreRecognisedByTheirExactBytes) {
  const char* keys[] = {"page", "x", "y", "oldSize", "size", "width", "maxWidth", "rotate", "center", "middle", "red", "cell"};
  // The index is also the element's position in the array form, so moving a key would change what
  // arrays mean.
  for (std::size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(field_key_index(keys[i]), i) << keys[i];
    // The record reader knows the same keys in the same order.
    EXPECT_EQ(qv::json::RecordCodec<Field>::kNames[i], keys[i]);
  }
  // Near misses by case, length, prefix and surrounding space. `oldsize` has the same length as
  // `oldSize`, so length alone can't decide.
  for (const char* other : {"", "ab", "X", " x", "x ", "Page", "maxWidt", "maxWidth2", "cells", "re", "oldsize", "widths"})
    EXPECT_EQ(field_key_index(other), kOtherKey) << '"' << other << '"';
}

TEST(MaintenanceField, OtherKeysAreSkippedWhateverTheyHold) {
  const Field plain = read(std::string("{") + kFieldBody + "}");
  EXPECT_EQ(plain.x, 150.0);
  EXPECT_FALSE(plain.cell);
  // The skipped values cover a string, nested objects and arrays, a number and `null`.
  for (const char* extra : {R"("note":"à revoir")", R"("X":{"a":[1,{"b":null}],"c":true})", R"("":[])",
                            R"("pa":-1.5e3)", R"(" page":null)", R"("Page":"1")"}) {
    EXPECT_EQ(read(std::string("{") + extra + "," + kFieldBody + "}"), plain) << extra;
  }
  // A key written with escapes is the field it decodes to.
  EXPECT_EQ(read(std::string(R"({"c\u0065ll":[1,2,3,4],)") + kFieldBody + "}").cell,
            (std::array<double, 4>{1, 2, 3, 4}));
  // Skipping still parses: the broken array under an unknown key fails the whole read.
  EXPECT_FALSE(qv::json::from_json<Field>(std::string(R"({"note":[1,},)") + kFieldBody + "}"));
}

TEST(MaintenanceField, Refusals) {
  const std::string body = kFieldBody;
  // Drops `"page":1,`, so a case can supply its own `page` or none.
  const std::string without_page = body.substr(body.find(R"("x")"));
  // `"Page":1` is skipped as unknown, which leaves `page` missing. Two `null` cells still count as
  // a duplicate, so having seen a key is tracked apart from its value. `1e2` is a floating point
  // number even though it is whole, and is refused as `100.0`.
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"{" + without_page + R"(,"Page":1})", "missing field `page`"},
      {R"({"cell":null,"cell":null,)" + body + "}", "duplicate field `cell`"},
      {R"({"cell":[1,2,3],)" + body + "}", "invalid length 3, expected an array of length 4"},
      {R"({"cell":[1,2,3,4,5],)" + body + "}", "trailing characters"},
      {R"({"page":1.0,)" + without_page + "}", "invalid type: floating point `1.0`, expected u64"},
      {R"({"page":1e2,)" + without_page + "}", "invalid type: floating point `100.0`, expected u64"},
      {R"({"page":-1,)" + without_page + "}", "invalid value: integer `-1`, expected u64"},
      {"{" + body.substr(0, body.find(R"(,"rotate")")) + R"(,"rotate":0,"center":true,"middle":false,"red":true})",
       "invalid type: integer `0`, expected a boolean"},
      {R"([1,2,3,4,5,6,7,false,false,false])", "invalid length 10, expected struct Field with 12 elements"},
      {R"([1,2,3,4,5,6,7,false,false,false,false,null,1])", "trailing characters"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_error<Field>(c.text), c.message) << c.text;
}

TEST(MaintenanceField, ArrayFormAndFieldMap) {
  // Eleven elements are enough because only the last one, `cell`, may be left off. Ten are refused
  // in the cases above.
  Field f = read("[0,1,2,3,4,5,6,true,false,true,false]");
  EXPECT_FALSE(f.cell);
  EXPECT_TRUE(f.rotate);
  EXPECT_EQ(read("[0,1,2,3,4,5,6,true,false,true,false,null]"), f);
  EXPECT_EQ(read("[0,1,2,3,4,5,6,true,false,true,false,[0.5,1,2,3]]").cell, (std::array<double, 4>{0.5, 1, 2, 3}));

  auto map = read_field_map(std::string(R"({"I4":{)") + kFieldBody + R"(},"AE4":[0,1,2,3,4,5,6,true,false,true,false]})");
  ASSERT_TRUE(map) << map.error();
  EXPECT_EQ(map->size(), 2u);
  EXPECT_EQ(map->at("I4").page, 1u);
  // One bad entry fails the whole map. `R4` has its `page`, so the first key found missing is `x`.
  auto bad = read_field_map(std::string(R"({"I4":{)") + kFieldBody + R"(},"R4":{"page":1}})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().substr(0, 19), "missing field `x` a");
}

}  // namespace

}  // namespace unit_reference_protocol_procedure_maintenance_field
