#pragma once
// The commands of the ITE maintenance screen: where a field is printed (focus), the sheet rendered as a PDF or
// a workbook, PDF files merged into one, and an Excel copy of a sheet written outside the encrypted storage.
// They run on the asynchronous pool and hold the Store only for their guards (the Excel copy also for its
// reads and its audit row, never while its save dialog is open).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "domain/app_error.hpp"
#include "domain/byte_string.hpp"
#include "guards/active_data_dir.hpp"
#include "protocol/ite/calculation.hpp"
#include "protocol/ite/maintenance.hpp"

namespace qv::commands::ite {

using protocol::ite::IteInputs;
using protocol::ite::IteLogo;

inline constexpr std::string_view kUnknownFormatMessage = "Format d’export inconnu.";
inline constexpr std::string_view kVersionNotFoundMessage = "Version introuvable.";
inline constexpr std::string_view kSelectProjectMessage = "Sélectionnez un chantier.";
inline constexpr std::string_view kProjectNotFoundMessage = "Chantier introuvable.";
inline constexpr std::string_view kCopyCancelledMessage = "Export Excel annulé ; la fiche reste conservée.";
inline constexpr std::string_view kCopyOutsideMessage = "Choisissez un fichier .xlsx hors du profil protégé.";
inline constexpr std::string_view kBadDestinationMessage = "Destination invalide";
inline constexpr std::string_view kExportsFolderMessage = "Dossier des fiches Excel indisponible.";
inline constexpr std::string_view kCopyExistsMessage =
    "Choisissez un nouveau fichier ; aucune copie existante n’est remplacée.";
inline constexpr std::string_view kCopyIncompleteMessage = "Export Excel incomplet ; la fiche source reste conservée.";
using guards::kNoCentralProfileMessage;
inline constexpr std::string_view kCopyDialogTitle = "Exporter une copie Excel hors du stockage chiffré";

// The answer of open_ite_maintenance, keys in this order.
struct ExcelCopy {
  std::string path;
  bool opened = false;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("ExcelCopy", field("path", &ExcelCopy::path), field("opened", &ExcelCopy::opened));
  }
};

Result<ByteString> maintenance_ite_render(App& app, IteInputs identification, std::vector<IteInputs> releves,
                                          std::string format, std::optional<IteLogo> logo);
Result<ByteString> maintenance_merge_pdfs(App& app, const std::vector<ByteString>& parts);
Result<nlohmann::json> maintenance_ite_focus(App& app, IteInputs identification, std::vector<IteInputs> releves,
                                             std::string focus);
Result<ExcelCopy> open_ite_maintenance(App& app, IteInputs inputs, std::optional<std::string> sheet_id,
                                       std::optional<std::int64_t> version);

// Whether `path` is `folder` or lies below it, both compared in their resolved forms (links and ".." followed);
// a path that cannot be resolved counts as inside.
bool path_inside(const std::filesystem::path& path, const std::filesystem::path& folder);

// The sheet values of the maintenance screen: the identification with the first reading over it.
IteInputs sheet_values(const IteInputs& identification, const std::vector<IteInputs>& releves);

}  // namespace qv::commands::ite
