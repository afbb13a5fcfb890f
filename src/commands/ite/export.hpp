#pragma once
// export_ite: the ITE maintenance sheet of one zone, or of every live sheet of a project ordered by title, as a
// PDF or as a workbook of one worksheet per zone, written through a temporary file to the path the user chooses.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "domain/app_error.hpp"
#include "protocol/ite/calculation.hpp"

namespace qv::commands::ite {

using protocol::ite::IteInputs;

inline constexpr std::string_view kExportWriteMessage =
    "Impossible d’enregistrer l’export. Vérifiez le dossier choisi et l’espace disponible.";
inline constexpr std::string_view kExportProjectNotFoundMessage = "Chantier introuvable.";
inline constexpr std::string_view kNoZoneInProjectMessage = "Ce chantier ne contient aucune zone à exporter.";
inline constexpr std::string_view kExportVersionNotFoundMessage = "Version introuvable.";
inline constexpr std::string_view kSelectZoneMessage = "Sélectionnez la zone de ce chantier.";

enum class ExportScope { Zone, Project };
constexpr std::array<std::string_view, 2> json_words(ExportScope) { return {"zone", "project"}; }
enum class ExportFormat { Pdf, Xlsx };
constexpr std::array<std::string_view, 2> json_words(ExportFormat) { return {"pdf", "xlsx"}; }

// The first 70 characters, letters and digits (in the Unicode sense), spaces, "-" and "_" kept, every other
// character made "-", then trimmed; "Zone" when nothing is left.
std::string clean_file_name_part(std::string_view text);

// The written path and the number of zones, or null when the dialog is cancelled.
Result<nlohmann::json> export_ite(App& app, std::string project_id, ExportScope scope, ExportFormat format,
                                  IteInputs inputs, std::optional<std::string> sheet_id,
                                  std::optional<std::int64_t> version);

}  // namespace qv::commands::ite
