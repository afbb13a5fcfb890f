// Where a field of the maintenance sheet is printed: readings, header boxes and identification fields.

#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ite/maintenance_pdf/focus.hpp"

namespace unit_ite_maintenance_pdf_focus {
namespace {

using Rects = std::vector<std::array<double, 5>>;
using qv::ite::IteInputs;

Rects layout(const IteInputs& values, const std::string& focus) {
  auto r = qv::ite::maintenance_field_layout(values, focus);
  EXPECT_TRUE(r) << focus;
  return r ? *r : Rects{};
}

TEST(MaintenanceFocus, ReadingsHeadersAndIdentification) {
  const IteInputs values = {{"zone", "Voie 1"}, {"line", "L"}};
  const Rects voie = layout(values, "h:voie");
  ASSERT_EQ(voie.size(), 1u);
  EXPECT_EQ(voie[0], (std::array<double, 5>{0, 133.5 / 595, 94.0 / 842, 81.5 / 595, 39.0 / 842}));
  for (const char* none : {"h:zone", "h", "x:voie", "rk:1", "id"}) EXPECT_TRUE(layout(values, none).empty()) << none;

  const Rects moved = layout(values, "rk:2:uem");
  const Rects unmoved = layout(values, "rk:abc:uem");
  ASSERT_EQ(moved.size(), 1u);
  ASSERT_EQ(unmoved.size(), 1u);
  EXPECT_DOUBLE_EQ(moved[0][1] * 595, unmoved[0][1] * 595 + 27);
  const Rects nature = layout(values, "rk:0:nature");
  ASSERT_EQ(nature.size(), 3u);  // L84, L86, L88: down the readings table
  EXPECT_LT(nature[0][2], nature[1][2]);
  EXPECT_LT(nature[1][2], nature[2][2]);

  // The zone is printed in the header box "I4" (found by the marker) and in U54 ("RV …").
  const Rects zone = layout(values, "id:zone");
  ASSERT_EQ(zone.size(), 2u);
  EXPECT_EQ(zone[0], (std::array<double, 5>{0, 16.5 / 595, 94.0 / 842, 121.0 / 595, 39.0 / 842}));
  const Rects poste = layout(values, "id:posteCentre");
  ASSERT_FALSE(poste.empty());
  EXPECT_DOUBLE_EQ(poste.back()[1], (213.0 - 2) / 595);  // the header box AE4, last
  IteInputs plate = values;
  plate["betSupport"] = "Platine";
  EXPECT_DOUBLE_EQ(layout(plate, "id:betFuse").back()[2], (554.6 + 24 - 2) / 842);
  plate["betSupport"] = "Châssis";
  EXPECT_DOUBLE_EQ(layout(plate, "id:betFuse").back()[2], (538.6 + 24 - 2) / 842);
  EXPECT_EQ(layout(values, "id:betSupport").size(), 2u);  // AE44 and AE45
}

}  // namespace

}  // namespace unit_ite_maintenance_pdf_focus
