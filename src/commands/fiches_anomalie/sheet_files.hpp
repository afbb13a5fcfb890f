#pragma once
// The files made from anomaly sheets: a sheet's PDF (rendered by the page) saved where the user chooses, and
// the e-mail drafts (".eml" in the cache folder "fa-mail") that carry sheets' PDFs to the client's project
// manager, opened with the desktop's mail program.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "domain/app_error.hpp"
#include "domain/byte_string.hpp"
#include "protocol/fiche_anomalie/fiche.hpp"

namespace qv::commands::fiches_anomalie {

struct MailFileTag {
  static constexpr std::string_view kName = "MailFile";
};
// One PDF of a batch mail: {name, bytes} or [name, bytes].
using MailFile = NamedFile<MailFileTag>;

inline constexpr std::string_view kInvalidSheetPdfMessage = "PDF de la FA invalide.";
inline constexpr std::string_view kInvalidAttachmentsMessage = "Pièces jointes invalides (PDF attendus).";
inline constexpr std::string_view kNoCacheFolderMessage = "Dossier temporaire indisponible.";
inline constexpr std::string_view kDraftWriteFailedMessage = "Écriture du brouillon impossible.";
inline constexpr std::string_view kDraftNotOpenedMessage =
    "Aucune messagerie n’a pu ouvrir le brouillon. Le fichier .eml est conservé dans le cache de l’application.";
inline constexpr std::string_view kBatchDraftNotOpenedMessage = "Aucune messagerie n’a pu ouvrir le brouillon.";
inline constexpr std::size_t kMaxBatchFiles = 201;

// ---- Commands ----

// The path written, or null when the dialog was closed.
Result<nlohmann::json> fa_save_pdf(App& app, std::string id, ByteString pdf, std::string file_name);
// The path of the draft.
Result<nlohmann::json> fa_mail_draft(AppState& state, App& app, std::string id, ByteString pdf,
                                     std::string file_name, std::optional<std::string> signer);
// The paths of the drafts, one per group of files.
Result<nlohmann::json> fa_mail_batch(AppState& state, App& app, std::string project_id, std::vector<MailFile> files,
                                     std::string subject, std::string body);

// ---- Texts of the drafts ----

// The name proposed by the save dialog: the cleaned name, ".pdf" added unless it ends so (any case).
std::string fa_pdf_default_name(std::string_view file_name);
// "faRecipients" of the project's details split at ";", trimmed, empty pieces dropped.
std::vector<std::string> fa_mail_recipients(const nlohmann::json& details);
// "poste – installation name", the empty ones left out.
std::string fa_mail_place(const protocol::fiche_anomalie::FicheAnomalie& sheet);
std::string fa_mail_subject(const protocol::fiche_anomalie::FicheAnomalie& sheet, std::string_view project_number);
std::string fa_mail_body(const protocol::fiche_anomalie::FicheAnomalie& sheet, std::string_view project_name,
                         std::string_view project_number, const std::optional<std::string>& signer);
// "FA-VT-12-N-1": the name of every draft of one sheet begins so.
std::string fa_mail_stem(const protocol::fiche_anomalie::FicheAnomalie& sheet, std::string_view project_number);
// The stem + ".eml", or the stem + "-" + "%Y%m%d-%H%M%S" + ".eml".
bool is_sheet_draft_name(std::string_view name, std::string_view stem);

}  // namespace qv::commands::fiches_anomalie
