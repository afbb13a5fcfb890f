// Where a field of the maintenance sheet is printed: readings, header boxes and identification fields.

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ite/maintenance_pdf/focus.hpp"
#include "ite/maintenance_pdf/resources.hpp"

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

// The frames of identification fields printed on the first page, where its scale and shift apply, and of the
// cells a value changes without showing it; a column offset that is not wholly a number moves nothing.
TEST(MaintenanceFocus, IdentificationFramesOnTheScaledFirstPage) {
  const IteInputs full = {{"line", "Ligne 1"},          {"post", "Poste A"},          {"zone", "Voie 1"},
                          {"electrification", "1,5KV"}, {"mounting", "Ligne"},        {"technology", "Birail"},
                          {"frequency", "F2"},          {"termination", "CIT 1400CT1"}, {"betType", "N.S1-BET-24-CC-4F"},
                          {"length", "40"},             {"resistanceEmission", "3"},   {"resistanceReception", "10"},
                          {"measured_uvePlus", "60"},   {"shunt", "12 Ω"},             {"projectNumber", "N-1"}};
  auto expect_frame = [](const Rects& rects, std::size_t i, std::array<double, 5> points, const char* what) {
    ASSERT_GT(rects.size(), i) << what;
    EXPECT_EQ(rects[i][0], points[0]) << what;
    EXPECT_NEAR(rects[i][1] * 595, points[1], 1e-6) << what;
    EXPECT_NEAR(rects[i][2] * 842, points[2], 1e-6) << what;
    EXPECT_NEAR(rects[i][3] * 595, points[3], 1e-6) << what;
    EXPECT_NEAR(rects[i][4] * 842, points[4], 1e-6) << what;
  };
  expect_frame(layout(full, "id:zone"), 1, {0, 297.6375, 689.5163, 75.7255, 12.9424}, "U54");
  const Rects supports = layout(full, "id:betSupport");
  ASSERT_EQ(supports.size(), 2u);
  expect_frame(supports, 0, {0, 437.3625, 568.4213505371, 43.4335, 12.9424}, "AE44");
  expect_frame(supports, 1, {0, 442.9514936829, 580.5308, 43.4335, 12.9424}, "AE45");
  const Rects ruta = layout(full, "id:rutaSupport");
  ASSERT_EQ(ruta.size(), 1u);
  expect_frame(ruta, 0, {0, 157.9125, 713.7353, 50.575, 12.9424}, "K56");
  // A length that is no number shows nowhere: the frames are those of the cells it changes, its box among them.
  const Rects length = layout(full, "id:length");
  EXPECT_GT(length.size(), 1u);
  EXPECT_NE(std::find(length.begin(), length.end(),
                      std::array<double, 5>{0, 16.5 / 595, 133.0 / 842, 104.5 / 595, 24.0 / 842}),
            length.end());

  const Rects unmoved = layout(full, "rk:0:uem");
  ASSERT_EQ(unmoved.size(), 1u);
  for (const char* partly : {"rk:2x:uem", "rk: 2:uem", "rk:2 :uem"}) {
    EXPECT_EQ(layout(full, partly), unmoved) << partly;
  }
  for (const char* none : {"x:1:uem", "rk:1:uem:x", "h:voie:x"}) EXPECT_TRUE(layout(full, none).empty()) << none;
}

// The header band's boxes, drawn over the template's first page: each cell's frame is its own box.
TEST(MaintenanceFocus, HeaderBandBoxes) {
  const auto fields = qv::ite::parse_field_map(qv::ite::maintenance_field_map_json());
  ASSERT_TRUE(fields) << fields.error();
  const struct {
    const char* cell;
    double left, right, top, height;
  } boxes[] = {
      {"I4", 18.5, 135.5, 72, 35},   {"R4", 135.5, 213, 72, 35},    {"AE4", 213, 351, 72, 35},
      {"I5", 351, 569, 72, 35},      {"I9", 18.5, 119, 111, 20},    {"X9", 119, 218.5, 111, 20},
      {"AF9", 218.5, 318, 111, 20},  {"N10", 318, 451, 111, 20},    {"AH10", 451, 569, 111, 20},
      {"R11", 18.5, 174.5, 134, 20}, {"AA11", 174.5, 263, 134, 20}, {"AB11", 263, 395.5, 134, 20},
      {"O12", 395.5, 569, 134, 20},
  };
  for (const auto& b : boxes) {
    const auto r = qv::ite::cell_focus_rect(*fields, b.cell, 5);  // an offset moves only the readings
    ASSERT_TRUE(r) << b.cell;
    EXPECT_EQ(r->page, 0u) << b.cell;
    EXPECT_EQ(r->x, b.left) << b.cell;
    EXPECT_EQ(r->y, b.top) << b.cell;
    EXPECT_EQ(r->width, b.right - b.left) << b.cell;
    EXPECT_EQ(r->height, b.height) << b.cell;
  }
}

}  // namespace

}  // namespace unit_ite_maintenance_pdf_focus
