#pragma once
// The schematic and inventory pages of a collected dossier: point-emission sheets (BSP boxes), the
// chassis list and its bay pages, the kilometre points and chassis drawn next to each BSP box, and the
// relevé objects that tie them together ("familles" of the extract).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "protocol/collection/assembly.hpp"
#include "protocol/collection/ocr_line.hpp"
#include "protocol/collection/releve.hpp"

namespace qv::protocol::collection {

// The per-item results, parallel to the items.
struct ItemResults {
  std::vector<RowMatch> row;
  std::vector<std::optional<std::vector<ZoneLabel>>> labels;
  std::vector<std::optional<std::string>> km;
  std::vector<std::optional<std::string>> second_bsp;
  explicit ItemResults(std::size_t n) : row(n), labels(n), km(n), second_bsp(n) {}
};

struct ZoneMark {
  std::string zone;
  std::string short_zone;
  OcrTextLine line;
};

std::vector<BspItem> collect_bsp_items(const nlohmann::json& bsp_sheets);
void match_items_exactly(const std::vector<BspItem>& items, const std::vector<CepRow>& rows, ItemResults& results,
                         std::vector<bool>& used);

// (vertical distance, "12,345") of a kilometre label `c` just under the BSP line `b`.
std::optional<std::pair<float, std::string>> read_kilometre_label(const OcrTextLine& b, const OcrTextLine& c);
void read_item_kilometre_points(const std::vector<BspItem>& items, const std::vector<std::size_t>& page_items,
                                const std::vector<OcrTextLine>& lines, ItemResults& results);

std::optional<std::pair<std::string, std::string>> read_zone_mark(const OcrTextLine& line);
std::vector<ZoneLabel> read_zone_labels(const std::vector<OcrTextLine>& lines);
std::vector<std::vector<ZoneLabel>> group_zone_labels(const std::vector<ZoneLabel>& sorted_labels);
std::string chassis_group_name(const std::vector<ZoneLabel>& group);
void assign_chassis_groups(const std::vector<std::size_t>& page_items,
                           const std::vector<std::vector<std::string>>& search_codes,
                           const std::vector<std::vector<ZoneLabel>>& groups, const std::vector<CepRow>& rows,
                           const RowsByZone& rows_by_zone, const std::vector<OcrTextLine>& lines,
                           ItemResults& results);
void match_by_chassis_name(const std::vector<BspItem>& items, const std::vector<CepRow>& rows, ItemResults& results);
nlohmann::json build_releves(const std::vector<BspItem>& items, const ItemResults& results,
                             const std::vector<CepRow>& rows);

// The "familles" object: {"bsp", "bspCount", "chassis", "releves"}.
nlohmann::json parse_collection_schemas(const SchemaInputs& in);

}  // namespace qv::protocol::collection
