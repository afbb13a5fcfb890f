#pragma once
// Where a field of the maintenance sheet is printed on the two template pages, for the preview to highlight
// it: a reading ("rk:<index>:<input>"), a header box ("h:repere", "h:voie", "h:poste", "h:ligne") or an
// identification field ("id:<input>", found by printing a marker in its place).

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "domain/app_error.hpp"
#include "ite/maintenance_pdf/resources.hpp"
#include "protocol/ite/calculation.hpp"

namespace qv::ite {

using protocol::ite::IteInputs;

// A rectangle of a template page, in points from its left and top edges.
struct Rect {
  std::uint64_t page = 0;
  double x = 0, y = 0, width = 0, height = 0;
};

std::optional<Rect> cell_focus_rect(const FieldMap& fields, std::string_view name, double offset);
// [page, x, y, width, height], each as a fraction of the page (595 x 842 points), grown by 2 points a side;
// a page-0 rectangle moved 24 points down.
void push_focus_rect(std::vector<std::array<double, 5>>& out, const Rect& rect);
Result<std::vector<std::array<double, 5>>> maintenance_field_layout(const IteInputs& values, std::string_view focus);

}  // namespace qv::ite
