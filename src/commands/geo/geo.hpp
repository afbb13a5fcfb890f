#pragma once
// Plan sources (PDF, PNG, JPEG and XLSX files of a project, stored once per project, digest and kind)
// and the plans drawn over them.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "cloud/reference_download.hpp"
#include "platform/vault/vault.hpp"
#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "domain/byte_string.hpp"
#include "domain/clock.hpp"
#include "domain/json/json.hpp"
#include "platform/ocr/ocr_engine.hpp"

namespace qv::commands::geo {

inline constexpr std::string_view kBadExtensionMessage = "Choisissez un PDF, PNG, JPEG ou XLSX.";
inline constexpr std::string_view kUnreachableFileMessage = "Fichier inaccessible.";
inline constexpr std::string_view kReadFailedMessage = "Lecture impossible.";
inline constexpr std::string_view kTooLargeMessage = "La source dépasse 100 Mo.";
inline constexpr std::string_view kContentMismatchMessage = "Le contenu ne correspond pas au format annoncé.";
inline constexpr std::string_view kNoProjectMessage = "Chantier inaccessible dans ce profil.";
inline constexpr std::string_view kNoSourceMessage = "Source inaccessible dans ce chantier.";
inline constexpr std::string_view kSourceIntegrityMessage = "L’intégrité de la source ne peut pas être confirmée.";
inline constexpr std::string_view kUnreadablePlanMessage = "Plan illisible.";

// Plan save.
inline constexpr std::string_view kBadNameOrVersionMessage = "Nom ou version de plan invalide.";
inline constexpr std::string_view kMissingFieldMessage = "Champ du plan absent.";
inline constexpr std::string_view kObjectLimitMessage = "Limite de 10 000 objets.";
inline constexpr std::string_view kMissingIdentityMessage = "Identité manquante.";
inline constexpr std::string_view kDuplicateIdentityMessage = "Identité dupliquée.";
inline constexpr std::string_view kBadKindOrDecisionMessage = "Type ou décision invalide.";
inline constexpr std::string_view kBadLabelMessage = "Libellé invalide.";
inline constexpr std::string_view kBadCoordinateMessage = "Coordonnée invalide.";
inline constexpr std::string_view kBadPkMetresMessage = "PK invalide : mètres entiers attendus.";
inline constexpr std::string_view kPkMismatchMessage = "Le PK normalisé ne correspond pas à sa valeur saisie.";
inline constexpr std::string_view kMissingLinkMessage = "Rattachement absent du plan.";
inline constexpr std::string_view kConnectionPortsMessage = "Confirmez les deux ports du raccordement.";
inline constexpr std::string_view kBadTrackMessage = "Voie de rattachement invalide.";
inline constexpr std::string_view kNoEvidenceMessage = "Preuves absentes.";
inline constexpr std::string_view kNoEvidenceSourceMessage = "Source absente.";
inline constexpr std::string_view kForeignSourceMessage = "Source d’un autre chantier ou indisponible.";
inline constexpr std::string_view kUseDeleteMessage = "Utilisez l’action Supprimer pour retirer cette situation.";
inline constexpr std::string_view kNoPlanIdentityMessage = "Identité du plan absente.";
inline constexpr std::string_view kNoProjectFieldMessage = "Chantier absent.";
inline constexpr std::string_view kUnreadableStoredPlanMessage = "Plan enregistré illisible.";
inline constexpr std::string_view kDeletedPlanMessage =
    "Cette situation a été supprimée. Rechargez la liste ; une ancienne copie ne peut pas la rétablir.";
inline constexpr std::string_view kStaysSharedMessage =
    "Une situation déjà partagée ne peut pas être rendue privée par une sauvegarde locale.";
inline constexpr std::string_view kShareNeedsProfileMessage =
    "Le partage nécessite un profil Quentrovia Cloud. Le plan reste local.";
inline constexpr std::string_view kBadOperationMessage = "Opération invalide.";
inline constexpr std::string_view kBadHistoryMessage = "Historique invalide.";
inline constexpr std::string_view kOperationUsedMessage = "Opération déjà utilisée.";
inline constexpr std::string_view kNoRevisionMessage = "Révision absente.";
inline constexpr std::string_view kInvalidPlanMessage = "Plan invalide.";
inline constexpr std::string_view kPlanTooLargeMessage = "Plan trop volumineux.";
inline constexpr std::string_view kRevisionConflictMessage =
    "Conflit de révision : conservez votre brouillon et rechargez le plan.";
inline constexpr std::string_view kPlanExistsMessage = "Ce plan existe déjà. Rechargez-le.";

// Plan deletion.
inline constexpr std::string_view kBadDeleteRequestMessage = "Demande de suppression invalide.";
inline constexpr std::string_view kUnreadableHistoryMessage = "Historique illisible.";
inline constexpr std::string_view kOperationReusedMessage =
    "Cet identifiant d’opération a déjà été utilisé pour une autre demande.";
inline constexpr std::string_view kPlanNotFoundMessage = "Situation introuvable dans ce chantier.";
inline constexpr std::string_view kUnreadableSituationMessage = "Situation illisible.";
inline constexpr std::string_view kNameChangedMessage =
    "Le nom de la situation a changé. Rechargez-la et confirmez à nouveau.";
inline constexpr std::string_view kChangedSinceOpenedMessage =
    "La situation a changé depuis son ouverture. Rechargez-la avant de la supprimer.";
inline constexpr std::string_view kRevisionOutOfRangeMessage = "Révision hors limites.";
inline constexpr std::string_view kInvalidSituationMessage = "Situation invalide.";
inline constexpr std::string_view kSituationTooLargeMessage = "La situation dépasse la limite de taille.";
inline constexpr std::string_view kDeleteConflictMessage = "Conflit de révision : suppression non effectuée.";

// Analysis cache.
inline constexpr std::string_view kBadCacheKeyMessage = "Clé d’analyse invalide.";
inline constexpr std::string_view kBadCacheMessage = "Cache invalide.";
inline constexpr std::string_view kCacheTooLargeMessage = "Analyse trop volumineuse.";
inline constexpr std::size_t kMaxCacheKeyBytes = 500;
inline constexpr std::size_t kMaxCacheValueBytes = 8'000'000;
// Keys written only by their own commands: knowledge pages and local OCR results (every version of their key).
inline constexpr std::string_view kKnowledgePagesKeyPrefix = "private-document-pages-1:";
inline constexpr std::string_view kLocalOcrKeyPrefix = R"(["geo-vision-)";

// Text read from plan pages.
inline constexpr std::string_view kLocalOcrEngine = "windows-ocr";
inline constexpr std::string_view kOcrInterruptedMessage = "Lecture OCR interrompue.";
inline constexpr std::string_view kUnreadablePageMessage = "Page illisible.";
inline constexpr std::string_view kTooManyOcrPagesMessage = "30 pages maximum par analyse.";
inline constexpr std::string_view kUnreadableOcrMessage = "Lecture OCR illisible.";
inline constexpr std::size_t kMaxOcrPages = 30;
// The analysis cache key of one page of a file read by the workstation's OCR.
std::string local_ocr_cache_key(std::string_view expected_sha, std::uint32_t page);

// Workbooks.
inline constexpr std::string_view kUnreadableWorkbookMessage = "Classeur illisible.";
inline constexpr std::string_view kTooManyEntriesMessage = "Trop d’entrées dans ce classeur.";
inline constexpr std::string_view kDamagedArchiveMessage = "Archive endommagée.";
inline constexpr std::string_view kWorkbookTooLargeMessage = "Classeur décompressé trop volumineux.";
inline constexpr std::string_view kIncompleteWorkbookMessage = "Classeur incomplet.";
inline constexpr std::string_view kBadXmlMessage = "XML invalide.";
inline constexpr std::string_view kXmlEntitiesMessage = "Entités XML non autorisées.";
inline constexpr std::uint64_t kMaxWorkbookEntries = 5'000;
inline constexpr std::uint64_t kMaxWorkbookPartBytes = 20'000'000;
inline constexpr std::uint64_t kMaxWorkbookTotalBytes = 80'000'000;

inline constexpr std::size_t kMaxPlanObjects = 10'000;
inline constexpr std::size_t kMaxPlanBytes = 8'000'000;

inline constexpr std::size_t kMaxSourceBytes = 100'000'000;

// The kind admitted for an imported file's extension ("pdf", "png", "jpg", "jpeg", "xlsx", lower-cased),
// or absent.
std::optional<std::string> import_kind(std::string_view path);
// Whether the file starts as its kind announces.
bool content_matches_kind(std::string_view kind, std::span<const std::uint8_t> bytes);
// The stored name of an imported file: its last path component, "Source" when there is none or it is not
// UTF-8; NUL and "\" become "_" and the name is cut to 255 bytes on a character boundary, so that it can
// replicate.
std::string import_source_name(std::string_view path);
// The same for a name given whole (a document version's file name): "/" becomes "_" too.
std::string replicable_source_name(std::string_view name);
// A kind word in ASCII lower case.
std::string lower_kind(std::string_view kind);

// Shared operations (the caller holds the Store).
// The file digest of a version of a document of the project's input data (sections "200.").
Result<std::string> input_document_version_hash(database::Connection& conn, std::string_view project_id,
                                                std::string_view document_id, std::string_view version_id,
                                                const Clock& clock);
Status require_project(database::Connection& conn, std::string_view project_id, const Clock& clock);

// The stored files, for the families above that show, index or drop them (inside the caller's transaction).
// A file's bytes by its hash: any kind; its kind and bytes; the same but a text page; a text page's bytes.
Result<std::optional<database::Blob>> geo_source_bytes(database::Connection& conn, std::string_view project_id,
                                                       std::string_view sha256);
Result<std::optional<std::tuple<std::string, database::Blob>>> geo_source_kind_and_bytes(
    database::Connection& conn, std::string_view project_id, std::string_view sha256, bool markdown_too);
Result<std::optional<database::Blob>> geo_source_markdown(database::Connection& conn, std::string_view project_id,
                                                          std::string_view sha256);
// How many plans and how many source files the project holds.
Result<std::int64_t> project_plan_count(database::Connection& conn, std::string_view project_id);
Result<std::int64_t> project_source_count(database::Connection& conn, std::string_view project_id);
// A file by its id: its kind and bytes, none without one; its name, hash, kind and bytes, the database's
// no-row failure without one; whether the project holds it.
Result<std::optional<std::tuple<std::string, database::Blob>>> geo_source_kind_and_bytes_by_id(
    database::Connection& conn, std::string_view project_id, std::string_view id);
Result<std::tuple<std::string, std::string, std::string, database::Blob>> geo_source_file_by_id(
    database::Connection& conn, std::string_view project_id, std::string_view id);
Result<bool> geo_source_exists(database::Connection& conn, std::string_view project_id, std::string_view id);
Status insert_geo_source_row(database::Connection& conn, std::string_view id, std::string_view project_id,
                             std::string_view name, std::string_view sha256, std::string_view kind,
                             std::span<const std::uint8_t> bytes);
// A file and its chunks removed.
Status delete_geo_source_file(database::Connection& conn, std::string_view project_id, std::string_view id);
// Each plan text of the project, its past versions' included, read once and handed to `visit` (which answers
// whether it wants more); the texts are read no further once it says no.
Status visit_geo_plan_texts(database::Connection& conn, std::string_view project_id,
                            const std::function<bool(std::string_view)>& visit);
// Whether a plan of the project holds the value anywhere in its document (read through json_tree).
database::DbResult<bool> geo_plans_hold_value(database::Connection& conn, std::string_view project_id,
                                              std::string_view value);

// The sources whose pages the project documents prepare: a PDF, PNG, JPEG file referenced under its current
// hash by a plan of the project neither archived nor deleted. Their ids in order, at most `limit`; one of them
// (id, name, sha256, kind, size), none when it is not such a source.
Result<std::vector<std::string>> page_source_ids(database::Connection& conn, std::string_view project_id,
                                                 std::int64_t limit);
Result<std::optional<std::tuple<std::string, std::string, std::string, std::string, std::int64_t>>> page_source(
    database::Connection& conn, std::string_view project_id, std::string_view source_id);
// The analysis cache as the prepared pages use it, inside the caller's transaction: the results under keys
// matching `glob`, at most `limit`, each handed to `visit` (which answers whether it wants more), in the
// table's order or by key (with the key); the bytes of the project's results but one key's; one key's result
// written, or read (the database's no-row failure without one).
Status visit_cached_results(database::Connection& conn, std::string_view project_id, std::string_view glob,
                            std::int64_t limit, const std::function<Result<bool>(std::string)>& visit);
Status visit_cached_results_by_key(database::Connection& conn, std::string_view project_id, std::string_view glob,
                                   std::int64_t limit,
                                   const std::function<Result<bool>(std::string, std::string)>& visit);
Result<std::int64_t> cached_bytes_but(database::Connection& conn, std::string_view project_id, std::string_view key);
Status write_cached_result(database::Connection& conn, std::string_view project_id, std::string_view key,
                           std::string_view text);
Result<std::string> cached_result(database::Connection& conn, std::string_view project_id, std::string_view key);
Result<std::string> store_geo_source(database::Connection& conn, std::string_view project_id, std::string_view name,
                                     std::string_view sha256, std::string_view kind,
                                     std::span<const std::uint8_t> bytes);
Result<std::vector<std::uint8_t>> read_verified_geo_source(database::Connection& conn, std::string_view project_id,
                                                           std::string_view id,
                                                           const std::optional<std::string>& expected_sha,
                                                           const Clock& clock);

// The save-time rules of a plan document (first broken rule answered); reads the project's records and
// stored sources.
Status check_plan_for_save(database::Connection& conn, const nlohmann::json& plan, const Clock& clock);
// What a save may not overwrite: a deleted plan, or a shared plan made private.
Status check_geo_plan_overwrite(database::Connection& conn, const nlohmann::json& plan);
// Inside the caller's transaction: queues a shared plan on a bound workstation.
Status enqueue_shared_geo_plan(database::Connection& conn, const nlohmann::json& plan);

// Whether the page may not write this cache key.
bool is_reserved_cache_key(std::string_view key);

// The selected parts of a workbook held in memory, by name.
Result<nlohmann::json> read_workbook_parts(std::span<const std::uint8_t> bytes);

inline constexpr std::string_view kBadDocumentKindMessage = "Choisissez un PDF, PNG ou JPEG.";
inline constexpr std::string_view kFileNotReceivedMessage =
    "Fichier pas encore reçu sur ce poste : synchronisez puis réessayez.";
inline constexpr std::string_view kDocumentIntegrityMessage =
    "L’intégrité du document déposé ne peut pas être confirmée.";
inline constexpr std::string_view kNotInputDocumentMessage = "Document absent des Données d’entrée de ce chantier.";
inline constexpr std::string_view kNoVersionMessage = "Version introuvable.";
inline constexpr std::string_view kNoDocumentMessage = "Document introuvable.";
inline constexpr std::string_view kUnreadableDocumentMessage = "Document local illisible.";

// The document version a source was taken from, keys in sorted order.
struct GeoSourceDocument {
  std::string date;
  std::string id;
  std::string indice;
  std::optional<std::string> poste;
  std::string section;
  std::string title;
  std::string version_id;
  bool operator==(const GeoSourceDocument&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("GeoSourceDocument", field("date", &GeoSourceDocument::date), field("id", &GeoSourceDocument::id),
                  field("indice", &GeoSourceDocument::indice), field("poste", &GeoSourceDocument::poste),
                  field("section", &GeoSourceDocument::section), field("title", &GeoSourceDocument::title),
                  field("versionId", &GeoSourceDocument::version_id));
  }
};

// What an import answers, keys in this order ("document" only for a document's version).
struct GeoSourceSummary {
  std::string id;
  std::string name;
  std::string hash;
  std::string kind;
  std::uint64_t size = 0;
  std::optional<GeoSourceDocument> document;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("GeoSourceSummary", field("id", &GeoSourceSummary::id), field("name", &GeoSourceSummary::name),
                  field("hash", &GeoSourceSummary::hash), field("kind", &GeoSourceSummary::kind),
                  field("size", &GeoSourceSummary::size),
                  field("document", &GeoSourceSummary::document, kDefault | kOmitDefault));
  }
};

// Search index of a source (no final full stop in these messages).
inline constexpr std::string_view kBadIndexDescriptorMessage = "Descripteur d’index invalide";
inline constexpr std::string_view kBadLibraryIndexMessage = "Index documentaire invalide";
inline constexpr std::string_view kBadIndexMessage = "Index invalide";

// Project knowledge over plans.
inline constexpr std::string_view kPlanChangedMessage = "Plan modifié ou inaccessible : relancez la recherche.";
inline constexpr std::string_view kSearchLimitationSources =
    "Recherche dans les repères enregistrés des plans géographiques actifs de ce chantier ; les PDF et images "
    "sources ne sont pas intégralement indexés ici.";
inline constexpr std::string_view kSearchLimitationDecisions =
    "Les décisions de revue sont conservées ; un objet trouvé ne confirme ni son implantation réelle ni son état "
    "actuel.";

// Commands.
Result<GeoSourceSummary> geo_import(AppState& state, std::string project_id, std::string path);
Result<GeoSourceSummary> geo_import_document(AppState& state, std::string project_id, std::string document_id,
                                             std::string version_id);
// The stored bytes, answered as a binary reply (raw bytes, not JSON).
Result<ByteString> geo_source(AppState& state, std::string project_id, std::string id,
                              std::optional<std::string> expected_sha);
// The library's verified search index of the same file, or null.
Result<nlohmann::json> geo_index(AppState& state, std::string project_id, std::string id);
// "search" (with `query`) over the active plans' documentary fields; "plan" (with `planId` and
// `expectedSha`) answers a plan while its stored text still has that digest.
Result<nlohmann::json> project_knowledge_geo(AppState& state, std::string project_id, std::string action,
                                             std::optional<std::string> query, std::optional<std::string> plan_id,
                                             std::optional<std::string> expected_sha);
// A reference file of the library, fetched for offline use when needed, copied into a new source.
Result<GeoSourceSummary> geo_reference(App& app, std::string project_id, std::string id);
Result<GeoSourceSummary> geo_reference_with(App& app, platform::Vault& vault, std::string project_id, std::string id,
                                            const qv::cloud::DownloadHooks& hooks);
// {"items": the project's plans not deleted, newest change first, "unreadable": [{"id", "refusal"}] the plans
// whose stored document does not read as an object}.
Result<nlohmann::json> geo_list(AppState& state, std::string project_id);
// One page of a PDF source read on the workstation, answered from the analysis cache when already read.
Result<nlohmann::json> geo_local_ocr(App& app, std::string project_id, std::string id, std::string expected_sha,
                                     std::uint32_t page);
Result<nlohmann::json> geo_local_ocr_with(App& app, platform::ocr::OcrPlatform& platform, std::string project_id,
                                          std::string id, std::string expected_sha, std::uint32_t page);
// The pages of a document version of the input data that the collection reader has already read:
// {"pages": the requested ones (30 at most) by number, "read": every page number}.
Result<nlohmann::json> geo_document_ocr(AppState& state, std::string project_id, std::string document_id,
                                        std::string version_id, std::optional<std::vector<std::uint32_t>> pages);
Result<nlohmann::json> geo_cache(AppState& state, std::string project_id, std::string key,
                                 std::optional<nlohmann::json> value);
Result<nlohmann::json> geo_xlsx(AppState& state, std::string project_id, std::string id,
                                std::optional<std::string> expected_sha);
Result<nlohmann::json> geo_save(AppState& state, nlohmann::json plan, std::string operation_id);
Result<nlohmann::json> geo_delete(AppState& state, std::string project_id, std::string id,
                                  std::int64_t expected_revision, std::string expected_name,
                                  std::string operation_id);

// The last component of a path written with "/" (the whole text without one).
inline std::string_view last_component(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace qv::commands::geo
