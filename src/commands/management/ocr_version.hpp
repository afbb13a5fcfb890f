#pragma once
// The parts of the OCR of one document version that need no dossier store: the reading profile and media
// type sent, the one platform request with its own messages, the Markdown of the pages and what the answer
// changes in the version. The command that loads and saves the document joins them.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "cloud/ocr_context.hpp"
#include "commands/management/management.hpp"
#include "domain/app_error.hpp"
#include "protocol/project_document.hpp"

namespace qv::commands::management {

inline constexpr std::string_view kOcrNeedsBindingMessage =
    "L’OCR Mistral passe par la plateforme : reliez ce poste à votre compte Quentrovia Studio.";
inline constexpr std::string_view kVersionNotFoundMessage = "Version introuvable.";
inline constexpr std::string_view kFileTooLargeForOcrMessage = "Le fichier dépasse 45 Mo : l’OCR n’est pas possible.";
inline constexpr std::string_view kOcrUnavailableMessage =
    "OCR indisponible : une connexion à la plateforme est nécessaire.";
inline constexpr std::string_view kOcrInvalidAnswerMessage = "Réponse OCR invalide.";
inline constexpr std::string_view kExtractSkippedMessage =
    "Texte OCR enregistré, mais les informations extraites dépassent la taille admise (64 Kio) : elles n’ont "
    "pas été reprises. Saisissez-les à la main.";
inline constexpr std::uint64_t kMaxOcrFileBytes = 47'185'920;

// "entree" for the input-data sections ("200."), else the kind of the section's class.
std::string_view ocr_profile(std::string_view section);
// "application/pdf", "image/png", or "image/jpeg" for any other kind.
std::string_view ocr_mime(std::string_view version_kind);
// Each page as "<!-- page N -->\n" and its text (a non-text entry is empty), joined by a blank line.
std::string join_ocr_pages(const nlohmann::json& pages);
// The trimmed text when it is a calendar date written "%Y-%m-%d".
std::optional<std::string> annotation_date(const nlohmann::json& value);

struct VersionOcr {
  std::string markdown;
  nlohmann::json annotation;  // null when absent
};
// One request, no retry: the answer's Markdown and annotation, or the command's Validation error.
Result<VersionOcr> request_version_ocr(const qv::cloud::OcrContext& ctx, std::string_view profile,
                                       std::string_view name, std::string_view mime, std::string_view file);

// The reason of a refused request of this command.
std::string_view version_ocr_reason(long status);

// Applies an answer to the version: the stored Markdown file when one was stored, the annotation's date and
// index by profile, and the annotation as `extract`. An annotation too large for `extract` is left out so that
// the text is not lost with it; the answer is then the message saying so.
std::optional<std::string> apply_version_ocr(protocol::DocumentVersion& version, std::string_view profile,
                                             const std::optional<std::pair<json::Uuid, std::string>>& text_file,
                                             const nlohmann::json& annotation);

// The answer of the command: the saved document entry, and "notice" when part of the answer could not be
// kept (null otherwise).
struct OcrDocumentEntry {
  std::string id;
  std::int64_t revision = 0;
  protocol::ProjectDocument document;
  std::optional<std::string> sync;
  std::optional<std::string> notice;

  static constexpr auto json_record() {
    using namespace qv::json;
    return record("OcrDocumentEntry", field("id", &OcrDocumentEntry::id),
                  field("revision", &OcrDocumentEntry::revision), field("document", &OcrDocumentEntry::document),
                  field("sync", &OcrDocumentEntry::sync), field("notice", &OcrDocumentEntry::notice));
  }
};

// Checks under the Store, one platform request without it (`platform` gives the session and the address),
// then the write-back on the document as it is by then.
Result<OcrDocumentEntry> ocr_document_version(AppState& state, const qv::cloud::OcrContext& platform,
                                              std::string id, std::string version_id);
Result<OcrDocumentEntry> management_ocr(App& app, std::string id, std::string version_id);

}  // namespace qv::commands::management
