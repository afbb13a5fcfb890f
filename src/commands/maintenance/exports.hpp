#pragma once
// Maintenance sheets written to files the user chooses: many PDF files into one folder, one to four
// Excel workbooks, or one PDF file. The page renders the bytes; these commands check their size and
// signature, pass the export guards, ask for the destination and write the bytes unchanged, each file
// through a temporary file renamed over its target. They touch no sheet and write nothing to the database.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "domain/app_error.hpp"
#include "domain/byte_string.hpp"
#include "platform/dialogs.hpp"
#include "platform/save_dialogs.hpp"

namespace qv::commands::maintenance {

inline constexpr std::string_view kNoSheetToSaveMessage = "Aucune fiche de maintenance à enregistrer.";
inline constexpr std::string_view kBadPdfMessage = "PDF de fiche de maintenance invalide.";
inline constexpr std::string_view kBadWorkbookMessage = "Classeur Excel de fiche de maintenance invalide.";
inline constexpr std::string_view kBadPathMessage = "Chemin invalide.";
inline constexpr std::string_view kBadFolderMessage = "Dossier invalide.";
inline constexpr std::string_view kPdfWriteMessage = platform::kPdfWriteFailedMessage;
inline constexpr std::string_view kWorkbookWriteMessage = "Écriture du classeur impossible.";
inline constexpr std::string_view kPdfInFolderWriteMessage = "Écriture d’un PDF impossible dans ce dossier.";
inline constexpr std::string_view kInterruptedMessage = platform::kSaveInterruptedMessage;

inline constexpr std::size_t kMaxExportPdfs = 2'000;
inline constexpr std::size_t kMaxWorkbooks = 4;
inline constexpr std::size_t kMaxPdfBytes = 83'886'080;       // 80 MiB
inline constexpr std::size_t kMaxWorkbookBytes = 41'943'040;  // 40 MiB

inline constexpr std::string_view kDefaultSheetName = "Fiche de maintenance";

// The guards of every export (the cable-sheet exports too): writes not paused, central guard, a signed-in
// session and the project reachable. The Store is released before it returns, so no lock is held while a
// dialog is open.
Status require_export_access(AppState& state, std::string_view project_id);

// The file name for a proposed name: unsafe characters replaced, white space trimmed, leading dots removed,
// "Fiche de maintenance" when nothing is left, ".pdf" added unless it ends so (any letter case), then cut to
// 255 bytes on a character boundary before the extension.
std::string maintenance_pdf_file_name(std::string_view proposed);
// The PDF name with a lower-case ".pdf" ending taken off, then ".xlsx" added.
std::string maintenance_xlsx_file_name(std::string_view proposed);

// "Requête d’export trop volumineuse …" past the export setting (platform/request_limits.hpp).
std::string export_too_large_message(std::size_t limit);

// The commands. The answers: {count, folder} or null; the path written or null (null: the user cancelled).
Result<nlohmann::json> maintenance_export_pdfs(App& app, std::string project_id, std::vector<PdfFile> files);
Result<nlohmann::json> maintenance_save_xlsx(App& app, std::string project_id,
                                                         std::vector<XlsxFile> files);
Result<nlohmann::json> maintenance_save_pdf(App& app, std::string project_id, ByteString pdf,
                                                        std::string file_name);

}  // namespace qv::commands::maintenance
