#pragma once
// Published ITE documents: the immutable PDF of a verified sheet kept in `document_artifacts` with its data and
// its SHA-256, and the preview and export of a sheet's document before (or after) publication. Every failure of
// the PDF or file machinery answers one Storage sentence; the log keeps its cause.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "domain/clock.hpp"
#include "protocol/ite/document.hpp"

namespace qv::commands::documents {

using protocol::ite::DocumentArtifactSummary;
using protocol::ite::IteDocumentData;

inline constexpr std::string_view kDocumentFailureMessage = "Impossible de préparer le document. Réessayez.";
inline constexpr std::string_view kDocumentNotFoundMessage = "Document introuvable.";
inline constexpr std::string_view kVersionNotFoundMessage = "Version introuvable.";
inline constexpr std::string_view kReaderPublishMessage = "Le compte lecteur ne peut pas publier une fiche.";
inline constexpr std::string_view kChangedBeforeMessage = "La fiche a changé. Actualisez avant publication.";
inline constexpr std::string_view kNotVerifiedMessage =
    "Complétez les mesures conformes et confirmez le visa technique avant publication.";
inline constexpr std::string_view kSessionChangedPublishMessage = "La session a changé. Recommencez la publication.";
inline constexpr std::string_view kChangedDuringMessage = "La fiche a changé pendant la génération. Réessayez.";
inline constexpr std::string_view kSessionChangedMessage = "La session a changé.";
inline constexpr std::string_view kSaveFirstMessage = "Enregistrez la fiche avant export.";
inline constexpr std::string_view kChoosePdfMessage = "Choisissez un fichier .pdf.";

inline constexpr std::size_t kPreviewEntries = 8;
inline constexpr std::size_t kPreviewBytes = 16'000'000;

// Logs "Document: <cause>" at level Error and answers Storage kDocumentFailureMessage.
AppError document_failure(std::string_view cause);

// SHA-256 of the template PDF, the field map and the glyph map, as embedded, one after the other.
std::string document_template_hash();

// The data of a sheet's document, or of one of its frozen versions (the caller holds the Store).
Result<IteDocumentData> prepare_ite_document(database::Connection& conn, std::string_view sheet_id,
                                             std::optional<std::int64_t> version, const Clock& clock = system_clock());
// The PDF of a document (one maintenance sheet, no logo); Storage for another template.
Result<std::string> render_document_pdf(const IteDocumentData& data);
// The stored PDF, checked against its digest.
Result<std::string> read_ite_artifact(database::Connection& conn, std::string_view id,
                                      const Clock& clock = system_clock());

// The answer of preview_ite_document, keys in this order.
struct PreviewReply {
  std::vector<std::uint8_t> bytes;
  std::string key;
  std::uint64_t generated_ms = 0;
  bool cached = false;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("PreviewReply", field("bytes", &PreviewReply::bytes), field("key", &PreviewReply::key),
                  field("generatedMs", &PreviewReply::generated_ms), field("cached", &PreviewReply::cached));
  }
};
// Renders through the process-wide preview cache (8 entries, 16,000,000 bytes of PDF) keyed by the account,
// the template and the document data.
Result<PreviewReply> render_ite_document(const IteDocumentData& data, std::string_view account);
// Empties the preview cache: the session lock leaves no rendered document in memory.
void clear_document_render_cache();

// The project of each listed published document found (id, project).
Result<std::vector<std::tuple<std::string, std::string>>> artifact_projects(database::Connection& conn,
                                                                            const std::vector<std::string>& ids);
// How many published documents the project holds.
Result<std::int64_t> project_document_count(database::Connection& conn, std::string_view project_id);

// Commands.
Result<DocumentArtifactSummary> publish_ite_document(App& app, std::string sheet_id, std::int64_t revision);
Result<std::vector<DocumentArtifactSummary>> list_ite_documents(AppState& state, std::string project_id,
                                                                std::optional<std::string> sheet_id);
Result<std::vector<std::uint8_t>> read_ite_document(AppState& state, std::string id);
Result<PreviewReply> preview_ite_document(App& app, std::string sheet_id, std::optional<std::int64_t> version);
// The written path, or null when the dialog is closed without a choice.
Result<nlohmann::json> export_ite_document(App& app, std::optional<std::string> sheet_id,
                                           std::optional<std::int64_t> version, std::optional<std::string> artifact_id,
                                           bool open_after);

}  // namespace qv::commands::documents
