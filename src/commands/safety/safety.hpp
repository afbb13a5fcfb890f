/*
 * Declares the commands on safety documents together with the messages they answer and the size
 * limits they apply. Listing, saving and deleting work on AppState alone, while the PDF export
 * takes the whole App because it also needs the save dialog. Saving and deleting carry the
 * revision the caller expects, and each has its own message for a stale one.
 */
#pragma once
// Safety documents of a project ("briefing", "isolement", "ies"): kept whole on this workstation only,
// never replicated, deleted for good; and their PDF export.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "domain/app_error.hpp"

namespace qv::commands::safety {

inline constexpr std::string_view kInvalidDocumentMessage = "Document de sécurité invalide.";
// Answered alike for a kind that is missing, is not a string or is not one of the three.
inline constexpr std::string_view kUnknownKindMessage = "Type de document de sécurité inconnu.";
inline constexpr std::string_view kBadDateMessage = "Date du document invalide.";
inline constexpr std::string_view kBadLogoMessage = "Logo du document invalide.";
inline constexpr std::string_view kNotFoundMessage = "Document de sécurité introuvable.";
inline constexpr std::string_view kOtherProjectMessage = "Document de sécurité d’un autre chantier.";
inline constexpr std::string_view kStaleSaveMessage =
    "Le document a été modifié ailleurs : rechargez-le avant de continuer.";
inline constexpr std::string_view kStaleDeleteMessage =
    "Le document a été modifié ailleurs : rechargez-le avant de le supprimer.";
inline constexpr std::string_view kUnreadableStoredMessage = "Document de sécurité local illisible.";
// Answered when a save would change the kind of a document already stored.
inline constexpr std::string_view kInconsistentMessage = "Document incohérent : rechargez les documents du chantier.";
inline constexpr std::string_view kTooLargeMessage = "Document de sécurité trop volumineux.";
// 2 × 1024 × 1024 bytes, that is 2 MiB for one stored document.
inline constexpr std::size_t kMaxStoredDocumentBytes = 2'097'152;

inline constexpr std::string_view kInvalidPdfMessage = "PDF du document invalide.";
inline constexpr std::string_view kDefaultPdfName = "Document sécurité";
// 40 × 1024 × 1024 bytes, that is 40 MiB, passed as the limit when the PDF argument is decoded.
inline constexpr std::size_t kMaxPdfBytes = 41'943'040;

// The three kinds, compared byte for byte.
bool is_safety_document_kind(std::string_view kind);
// Passes the hint on with kDefaultPdfName as the default name.
std::string safety_pdf_file_name(std::string_view hint);

Result<nlohmann::json> safety_list(AppState& state, std::string project_id);
Result<nlohmann::json> safety_save(AppState& state, std::string project_id, std::optional<std::string> id,
                                   std::int64_t expected_revision, nlohmann::json doc);
Status safety_delete(AppState& state, std::string project_id, std::string id, std::int64_t expected_revision);
// The answer is null when the dialog ends without a saved file.
Result<nlohmann::json> safety_save_pdf(App& app, std::string project_id, nlohmann::json pdf, std::string file_name);

}  // namespace qv::commands::safety
