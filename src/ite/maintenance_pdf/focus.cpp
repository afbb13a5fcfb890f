/*
 * Turns a focus text into the boxes to highlight, each as fractions of its page.
 * maintenance_field_layout splits the text at its colons and picks sheet cells from the pieces;
 * cell_focus_rect turns a cell name into points on a page and push_focus_rect appends them scaled.
 * The cells of an identification input are found by computing the sheet twice, with its real value
 * and with a marker, and comparing the two. A focus of no known form, or a cell without a place,
 * adds no box and is not an error.
 */
#include "ite/maintenance_pdf/focus.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

#include "protocol/ite/maintenance.hpp"

namespace qv::ite {
namespace {

// Looked for inside each computed cell, so a cell that puts other text around the value is found
// too.
constexpr std::string_view kMarker = "QZXJWV";

struct HeaderCell {
  std::string_view name;
  double left, right, top, height;
};
// Points from the page's left and top edges. The same edges stand in the groups of
// draw_header_band: change both, or the highlight leaves its box.
constexpr HeaderCell kHeaderBand[] = {
    {"I4", 18.5, 135.5, 72, 35},     {"R4", 135.5, 213, 72, 35},    {"AE4", 213, 351, 72, 35},
    {"I5", 351, 569, 72, 35},        {"I9", 18.5, 119, 111, 20},    {"X9", 119, 218.5, 111, 20},
    {"AF9", 218.5, 318, 111, 20},    {"N10", 318, 451, 111, 20},    {"AH10", 451, 569, 111, 20},
    {"R11", 18.5, 174.5, 134, 20},   {"AA11", 174.5, 263, 134, 20}, {"AB11", 263, 395.5, 134, 20},
    {"O12", 395.5, 569, 134, 20},
};

// Empty pieces are kept, so "rk::nature" still gives three. The views point into s.
std::vector<std::string_view> split_colons(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = s.find(':', start);
    if (at == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, at - start));
    start = at + 1;
  }
}

// A standard floating-point text with a point; none otherwise.
std::optional<double> read_offset(std::string_view s) {
  if (s.empty()) return std::nullopt;
  // v is read only where from_chars has set it.
  double v = 0;
  // The whole text has to be a number: "2x" gives nothing, and the caller then uses 0.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

Result<std::map<std::string, std::string>> cells_of(const IteInputs& values) {
  const auto calc = TRY(protocol::ite::compute_ite_calculation(values));
  return protocol::ite::maintenance_cell_values(values, calc);
}

}  // namespace

std::optional<Rect> cell_focus_rect(const FieldMap& fields, std::string_view name, double offset) {
  for (const HeaderCell& h : kHeaderBand) {
    if (h.name == name) return Rect{0, h.left, h.top, h.right - h.left, h.height};
  }
  auto it = fields.find(std::string(name));
  if (it == fields.end()) return std::nullopt;
  const Field& f = it->second;
  if (f.cell) {
    const auto& [left, right, top, bottom] = *f.cell;
    return Rect{f.page, left + offset, top, right - left, bottom - top};
  }
  // Every field off the first page has its cell in the embedded map: only the first page's scale and
  // shift are met here.
  const bool first = f.page == 0;
  // The numbers of kPage0Scale, kPage0Dx and kPage0Dy in render.cpp; the further 24 points are
  // added in push_focus_rect.
  const double s = first ? 1.035 : 1, dx = first ? -3.1 : 0, dy = first ? -44.75 : 0;
  const double x = dx + (f.x + offset) * s;
  const double b = 842 - (f.y * s + dy);
  const double size = f.size * s;
  // With a width of 50, a max_width of 60 gives 60 and one of 100 gives 80, before scaling.
  const double l = std::max(f.width, std::min(1.6 * f.width, f.max_width)) * s;
  if (!f.rotate) return Rect{f.page, x, b - 0.85 * size, l, 1.2 * size};
  return Rect{f.page, x - size, b - l, 1.2 * size, l};
}

void push_focus_rect(std::vector<std::array<double, 5>>& out, const Rect& r) {
  // Matches kPage0Prefix. A page-0 box at y 72 lands at (72 + 24 - 2) / 842, about 0.112.
  const double y = r.page == 0 ? r.y + 24 : r.y;
  out.push_back({static_cast<double>(r.page), (r.x - 2) / 595, (y - 2) / 842, (r.width + 4) / 595,
                 (r.height + 4) / 842});
}

Result<std::vector<std::array<double, 5>>> maintenance_field_layout(const IteInputs& values, std::string_view focus) {
  auto fields = parse_field_map(maintenance_field_map_json());
  if (!fields) return fail(maintenance_pdf_error(fields.error()));
  std::vector<std::array<double, 5>> out;
  auto push = [&](std::string_view name, double offset) {
    if (auto r = cell_focus_rect(*fields, name, offset)) push_focus_rect(out, *r);
  };
  const auto parts = split_colons(focus);
  if (parts.size() == 3 && parts[0] == "rk") {
    // Index 2 moves the box 27 points right, the step page_stream uses for further readings.
    const double offset = read_offset(parts[1]).value_or(0) * 13.5;
    std::vector<std::string_view> names;
    if (parts[2] == "nature") names = {"maintenanceType", "controlType", "safetyVisitType"};
    else names = {parts[2]};
    const auto rows = TRY(protocol::ite::load_maintenance_binding_map());
    for (const auto& r : rows) {
      if (std::find(names.begin(), names.end(), r.input) == names.end()) continue;
      push("L" + std::to_string(r.row), offset);
    }
  } else if (parts.size() == 2 && parts[0] == "h") {
    static const std::map<std::string_view, std::string_view> kHeader = {
        {"repere", "I4"}, {"voie", "R4"}, {"poste", "AE4"}, {"ligne", "I5"}};
    // A header band box takes no offset.
    if (auto it = kHeader.find(parts[1]); it != kHeader.end()) push(it->second, 0);
  } else if (parts.size() == 2 && parts[0] == "id") {
    const std::string key(parts[1]);
    const auto base = TRY(cells_of(values));
    IteInputs marked_values = values;
    marked_values[key] = std::string(kMarker);
    const auto marked = TRY(cells_of(marked_values));
    std::vector<std::string> with_marker, changed;
    for (const auto& [cell, text] : marked) {
      if (text.find(kMarker) != std::string::npos) with_marker.push_back(cell);
      auto b = base.find(cell);
      if (b == base.end() || b->second != text) changed.push_back(cell);
    }
    // When no cell shows the marker, the value only steers other cells: those whose text changed
    // are taken instead.
    for (const auto& cell : with_marker.empty() ? changed : with_marker) push(cell, 0);
    if (key == "betFuse") {
      // Read from the real values, not the marked copy. The two places are those where
      // draw_fuse_box writes the label.
      const bool plate = protocol::ite::equipment_support(values, "bet") == protocol::ite::Support::Plate;
      push_focus_rect(out, Rect{0, 255.9, plate ? 554.6 : 538.6, 281.6 - 255.9, 567.5 - 554.6});
    } else if (key == "betSupport") {
      push("AE44", 0);
      push("AE45", 0);
    } else if (key == "posteCentre") {
      push("AE4", 0);  // a header band box: no offset either
    } else if (key == "rutaSupport") {
      push("K56", 0);
    }
  }
  return out;
}

}  // namespace qv::ite
