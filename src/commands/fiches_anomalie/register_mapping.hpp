#pragma once
// Anomaly sheets to register rows (the export) and register rows to new sheets (the import).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/fiches_anomalie/register_columns.hpp"
#include "commands/fiches_anomalie/register_workbook.hpp"
#include "protocol/fiche_anomalie/fiche.hpp"

namespace qv::commands::fiches_anomalie {

using protocol::fiche_anomalie::FicheAnomalie;

// The label of column B: "A/R MOE", "Cloturée", "Envoyée", "Annulée", else "A envoyer".
std::string_view register_status_label(std::string_view status);

// The header row (column J says "Reprise " + the company name), then the stored sheets, then the raised ones.
RegisterRows fa_register_rows(const std::vector<FicheAnomalie>& stored, const std::vector<FicheAnomalie>& raised,
                              std::string_view company_name);

// A new sheet from one data row (of the origin its "Origine" cell names, "VT" without one), or none when its number cell is not a positive integer.
// `created_at` is the current time as stored times are written.
std::optional<FicheAnomalie> fa_from_register_row(const std::vector<std::string>& row, const RegisterHeaderMap& map,
                                                  std::string_view acting_id, std::string_view order_number,
                                                  std::string_view created_at);

}  // namespace qv::commands::fiches_anomalie
