#pragma once
// Inspecting a PDF picked on disk before it is imported into the reference library: its size and page
// count, for an administrator. Nothing is stored, logged or audited.

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/app_error.hpp"
#include "app/app.hpp"
#include "app/app_state.hpp"

namespace qv::commands::references {

// Picked files and imports are read whole, up to this many bytes (100 Mo), as the library reads its own
// objects (database::read_sealed_object, with its one refusal).
inline constexpr std::uint64_t kPickedPdfLimit = 104'857'600;

inline constexpr std::string_view kAdminOnlyMessage = "Gestion documentaire réservée aux administrateurs.";
inline constexpr std::string_view kInspectionInterruptedMessage = "La vérification du PDF a été interrompue.";

// What keeps a picked file from being read. None of it concerns encrypted storage: the user's file is not ours.
inline constexpr std::string_view kPickedPathNotFullMessage = "Fichier invalide : un chemin complet est attendu.";
inline constexpr std::string_view kPickedMissingHead = "Fichier introuvable : « ";
inline constexpr std::string_view kPickedMissingTail = " ». Vérifiez son emplacement, puis choisissez-le de nouveau.";
inline constexpr std::string_view kPickedTooLargeHead = "Fichier trop volumineux : ";
inline constexpr std::string_view kPickedTooLargeTail = " Mo au plus.";

// The whole file the user picked, never through a link (as a stored object is read; unsealed when a profile key
// covers its folder), or what keeps it from being read: a path that is not a full one, nothing there (a folder of
// the path missing included), a folder, a link or any other non-file, a file over `limit`, a file that cannot be
// opened or read. Only a sealed file that does not open answers the encrypted-storage error.
Result<std::vector<std::uint8_t>> read_picked_file(const std::filesystem::path& path, std::uint64_t limit);
// "Fichier introuvable : « path ». …".
AppError picked_file_missing(const std::filesystem::path& path);

// {"pages": page count, "size": bytes read} for an administrator who holds "references.edit" (checked only
// under a central profile); the read and check refusals as they come, a refused PDF as Validation.
Result<nlohmann::json> inspect_pdf_for_import(const SessionUser& session, const std::filesystem::path& path,
                                              ProcessState& process = process_state());

// The command's task: the store write guard and the "references" right under the store lock, then the
// inspection with the lock released.
Result<nlohmann::json> inspect_reference_pdf(AppState& state, const std::filesystem::path& path);

// The same for the application's state; an escaping failure answers the interruption message.
Result<nlohmann::json> inspect_reference_pdf_of(App& app, std::string_view path);

}  // namespace qv::commands::references
