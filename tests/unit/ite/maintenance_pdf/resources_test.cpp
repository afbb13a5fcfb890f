// The embedded resources of the maintenance PDF: the glyph map of the product font, text encoding and
// measuring, and the field map.

#include <string>

#include <gtest/gtest.h>

#include "ite/maintenance_pdf/resources.hpp"

namespace unit_ite_maintenance_pdf_resources {
namespace {

using qv::ite::measure_text_width;

const qv::ite::GlyphMap& glyphs() {
  const auto* g = qv::ite::shared_glyph_map();
  EXPECT_NE(g, nullptr);
  static const qv::ite::GlyphMap empty;
  return g ? *g : empty;
}

TEST(MaintenancePdfResources, GlyphMapOfTheProductFont) {
  const auto& g = glyphs();
  EXPECT_EQ(g.size(), 668u);
  EXPECT_EQ(g.begin()->second.id, 3);
  EXPECT_EQ(g.at(U' ').advance, 0.27783203125);
  EXPECT_EQ(g.at(U'\u00A0').id, 3);
  EXPECT_EQ(g.at(U'\u00AD').id, g.at(U'-').id);
  EXPECT_EQ(g.at(U'\u2126').advance, 0.76806640625);
  EXPECT_EQ(qv::ite::maintenance_glyph_map_json().size(), 15'595u);
  EXPECT_TRUE(qv::ite::maintenance_template_pdf().starts_with("%PDF-1.3\n"));
}

TEST(MaintenancePdfResources, EncodingAndMeasuring) {
  const auto& g = glyphs();
  auto ab = measure_text_width("AB", g);
  ASSERT_TRUE(ab);
  EXPECT_EQ(ab->hex, "00240025");
  EXPECT_EQ(ab->width, 0.6669921875 + 0.6669921875);
  EXPECT_EQ(measure_text_width("\u03A9\u2126", g)->hex, "0176022A");
  // Tabs and no-break spaces are drawn as spaces.
  EXPECT_EQ(measure_text_width("a\tb\u00A0c", g)->hex, measure_text_width("a b c", g)->hex);
  auto empty = measure_text_width("", g);
  EXPECT_EQ(empty->hex, "");
  EXPECT_EQ(empty->width, 0.0);
  auto check = measure_text_width("OK \u2713", g);
  ASSERT_FALSE(check);
  EXPECT_EQ(check.error(), qv::AppError::validation("Le caractère « \u2713 » ne peut pas être exporté dans le PDF. "
                                                    "Remplacez-le par un caractère équivalent."));
}

// A glyph map entry is one character and [a whole glyph id up to 0xFFFF, a numeric advance]; any other refuses
// the whole map.
TEST(MaintenancePdfResources, GlyphMapEntriesAndTheirLimits) {
  const struct {
    const char* json;
    bool read;
  } cases[] = {
      {R"({"A":[0,0.5]})", true},          {R"({"A":[65535,1]})", true},       {R"({"\u00e9":[12,0.25]})", true},
      {R"({"A":[65536,0.5]})", false},     {R"({"A":[-1,0.5]})", false},       {R"({"A":[1.5,0.5]})", false},
      {R"({"A":["3",0.5]})", false},       {R"({"A":[3,"x"]})", false},        {R"({"A":[3]})", false},
      {R"({"A":[3,0.5,1]})", false},       {R"({"A":{"id":3}})", false},       {R"({"AB":[3,0.5]})", false},
      {R"({"":[3,0.5]})", false},          {R"([["A",3,0.5]])", false},        {R"({"A":[3,0.5])", false},
  };
  for (const auto& c : cases) EXPECT_EQ(qv::ite::parse_glyph_map(c.json).has_value(), c.read) << c.json;
  const auto map = qv::ite::parse_glyph_map(R"({"A":[65535,1],"\u00e9":[12,0.25]})");
  ASSERT_TRUE(map);
  EXPECT_EQ(map->at(U'A').id, 0xFFFF);
  EXPECT_EQ(map->at(U'\u00E9').advance, 0.25);
  // Every digit of a glyph id is written, the high ones too.
  const qv::ite::GlyphMap wide = {{U'A', {0xABCD, 1}}, {U'B', {0x1234, 0.5}}};
  EXPECT_EQ(measure_text_width("AB", wide)->hex, "ABCD1234");
}

TEST(MaintenancePdfResources, FieldMap) {
  auto map = qv::ite::parse_field_map(qv::ite::maintenance_field_map_json());
  ASSERT_TRUE(map) << map.error();
  ASSERT_EQ(map->size(), 94u);
  int page0 = 0, centred = 0, red = 0;
  for (const auto& [name, f] : *map) {
    if (f.page == 0) {
      ++page0;
      centred += f.center;
      EXPECT_FALSE(f.cell) << name;
    } else {
      EXPECT_TRUE(f.cell && f.rotate && f.center && f.middle) << name;
      EXPECT_EQ(f.red, name[0] == 'L') << name;
      red += f.red;
    }
  }
  EXPECT_EQ(page0, 55);
  EXPECT_EQ(centred, 41);
  EXPECT_EQ(red, 22);
  const auto& l74 = map->at("L74");
  EXPECT_EQ(l74.x, 183.5699462890625);
  EXPECT_EQ(l74.size, 12.6);
  EXPECT_EQ(*l74.cell, (std::array<double, 4>{174.0, 186.18, 167.04, 194.01}));
  EXPECT_EQ(map->at("AE44").max_width, 38.1);
  EXPECT_FALSE(map->at("AE44").center);
  // A missing key makes the whole map unreadable; `cell` may be left out, other keys are ignored.
  EXPECT_FALSE(qv::ite::parse_field_map(R"({"A1":{"page":0,"x":1,"y":1,"oldSize":1,"size":1,"width":1,)"
                                        R"("maxWidth":1,"rotate":false,"center":false,"middle":false}})"));
  EXPECT_TRUE(qv::ite::parse_field_map(R"({"A1":{"page":0,"x":1,"y":1,"oldSize":1,"size":1,"width":1,)"
                                       R"("maxWidth":1,"rotate":false,"center":false,"middle":false,"red":true,)"
                                       R"("note":"x"}})"));
  // The map is read by the records' own reader: `cell` null is none, the array form of 11 or 12 values
  // reads as the object form, a repeated key or a page written 1.0 refuses the map.
  const std::string head = R"({"A1":{"page":0,"x":1,"y":1,"oldSize":1,"size":1,"width":1,"maxWidth":1,)"
                           R"("rotate":false,"center":false,"middle":false,"red":true)";
  const struct {
    std::string text;
    bool read;
  } cases[] = {
      {head + R"(,"cell":null}})", true},
      {head + R"(,"cell":[1,2,3,4],"notes":{"a":[1,{"b":null}]}}})", true},
      {R"({"A1":[0,1,1,1,1,1,1,false,false,false,true]})", true},
      {R"({"A1":[0,1,1,1,1,1,1,false,false,false,true,[1,2,3,4]]})", true},
      {R"({"A1":[0,1,1,1,1,1,1,false,false,false]})", false},
      {head + R"(,"cell":null,"cell":null}})", false},
      {head + R"(,"cell":[1,2,3]}})", false},
      {R"({"A1":{"page":1.0,"x":1,"y":1,"oldSize":1,"size":1,"width":1,"maxWidth":1,)"
       R"("rotate":false,"center":false,"middle":false,"red":true}})", false},
      {R"({"A1":{"page":0,"x":1,"y":1,"oldSize":1,"size":1,"width":1,"MaxWidth":1,)"
       R"("rotate":false,"center":false,"middle":false,"red":true}})", false},
  };
  for (const auto& c : cases) {
    const auto map = qv::ite::parse_field_map(c.text);
    EXPECT_EQ(map.has_value(), c.read) << c.text;
    if (map && c.read) {
      EXPECT_EQ(map->at("A1").red, true) << c.text;
      EXPECT_EQ(map->at("A1").cell.has_value(), c.text.find("[1,2,3,4]") != std::string::npos) << c.text;
    }
  }
}

}  // namespace

}  // namespace unit_ite_maintenance_pdf_resources
