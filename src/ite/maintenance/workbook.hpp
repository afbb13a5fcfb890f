#pragma once
// The ITE maintenance workbook (.xlsx) filled from the embedded template (src/ite/assets, written by
// scripts/ite_workbook_template.py): one sheet, its further reading columns, and the project workbook of
// several zones. The XML parts are edited by exact text search and replacement, never parsed; every entry
// is written deflated, dated 1980-01-01 00:00:00, without permissions.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/app_error.hpp"
#include "protocol/ite/calculation.hpp"
#include "protocol/ite/maintenance.hpp"

namespace qv::ite {

using protocol::ite::Calculation;
using protocol::ite::IteInputs;
using protocol::ite::IteLogo;

inline constexpr std::string_view kNoZoneMessage = "Aucune zone à exporter dans ce chantier.";

std::string_view maintenance_workbook_template();

// The one-sheet workbook of a sheet; a logo that is not a JPEG is Validation (its own size is used).
Result<std::string> write_maintenance_sheet_xml(const IteInputs& inputs, const Calculation& calc,
                                                const IteLogo* logo);
// The same with the further reading sets written into columns M to AF (at most 20 of them).
Result<std::string> build_maintenance_workbook(const IteInputs& inputs, const Calculation& calc,
                                               const std::vector<IteInputs>& further, const IteLogo* logo);

// The further reading columns: derived blue formats appended to the styles, and one cell set.
struct StylesUpdate {
  std::string styles;
  std::map<std::uint32_t, std::uint64_t> row_format;  // reading row -> derived cell format
};
Result<StylesUpdate> write_maintenance_styles(std::string_view styles, std::string_view sheet,
                                              const std::vector<protocol::ite::ReadingRow>& rows);
Status set_sheet_cell(std::string& sheet, std::string_view reference, std::string_view text,
                      std::optional<std::uint64_t> format);
std::optional<std::uint64_t> tag_number_attribute(std::string_view tag, std::string_view name);

// One worksheet per zone, in order ("001 - <zone>", …); a single zone gives its one-sheet workbook.
Result<std::string> build_ite_project_workbook(const std::vector<std::pair<IteInputs, Calculation>>& zones);

}  // namespace qv::ite
