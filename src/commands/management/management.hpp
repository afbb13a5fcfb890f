#pragma once
// The Management dossier of a project: its classified, versioned documents (one `ProjectDocument` payload
// per row of `project_documents`), their files (rows of `geo_sources`), the commands that list, change,
// import and serve them, the full-text index of their OCR text, and the two lookups replication makes.
//
// The store functions work on the connection of the held Store, inside the caller's transaction where
// the caller opened one; a failure leaves the rollback to the caller.

#include <array>
#include <cstdint>
#include <optional>
#include <tuple>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/session.hpp"
#include "database/sql/connection.hpp"
#include "database/sql/unreadable_rows.hpp"
#include "domain/app_error.hpp"
#include "domain/clock.hpp"
#include "domain/json/json.hpp"
#include "guards/scope.hpp"
#include "protocol/project_document.hpp"

namespace qv::commands::management {

using database::Connection;

inline constexpr std::string_view kDocumentNotFoundMessage = "Document introuvable.";
inline constexpr std::string_view kUnreadableDocumentMessage = "Document local illisible.";
inline constexpr std::string_view kVersionImmutableMessage =
    "Une version déposée ne se remplace pas : importez une nouvelle version.";
inline constexpr std::string_view kManagerRequiredMessage =
    "Le dossier Management est tenu par le responsable VT du chantier. En tant qu’agent VT, vous le consultez.";
inline constexpr std::string_view kInvalidDocumentMessage =
    "Document incomplet ou invalide : vérifiez le titre, la personne concernée et les dates (AAAA-MM-JJ).";
inline constexpr std::string_view kStaleRevisionMessage =
    "Le document a été modifié ailleurs : rechargez-le avant de continuer.";
inline constexpr std::string_view kBadImportKindMessage = "Importez un PDF, un PNG ou un JPEG.";
inline constexpr std::string_view kUnreadableFileMessage = "Fichier illisible.";
inline constexpr std::string_view kFileTooLargeMessage = "Le fichier dépasse 45 Mo.";
inline constexpr std::string_view kContentMismatchMessage = "Le contenu ne correspond pas au format du fichier.";
inline constexpr std::string_view kUnknownSectionMessage = "Rubrique inconnue.";
inline constexpr std::string_view kUnknownPosteMessage = "Poste introuvable dans ce chantier.";
inline constexpr std::string_view kOtherSectionMessage = "Ce document appartient à une autre rubrique.";
inline constexpr std::string_view kFileNotReceivedMessage =
    "Fichier pas encore reçu sur ce poste : synchronisez puis réessayez.";
inline constexpr std::string_view kWriteFailedMessage = "Écriture du fichier impossible.";
inline constexpr std::string_view kDownloadInterruptedMessage = "Téléchargement interrompu.";
inline constexpr std::string_view kDownloadTitle = "Télécharger le document";

// An imported file holds at most 45 MiB.
inline constexpr std::uint64_t kMaxImportBytes = 47'185'920;

// ---- Store ----

// The JSON entry every command answers for one document, keys in this order.
struct DocumentEntry {
  std::string id;
  std::int64_t revision = 0;
  protocol::ProjectDocument document;
  std::optional<std::string> sync;  // status of the latest queued operation; null when none

  static constexpr auto json_record() {
    using namespace qv::json;
    return record("DocumentEntry", field("id", &DocumentEntry::id), field("revision", &DocumentEntry::revision),
                  field("document", &DocumentEntry::document), field("sync", &DocumentEntry::sync));
  }
};

// The answer of the listing; its keys in byte order, the entries in their own order.
struct DossierListing {
  bool can_manage = false;
  std::vector<DocumentEntry> items;
  std::string me;
  bool ocr = false;
  std::string role;
  // The documents whose stored payload does not read, in the listing's order.
  std::vector<database::UnreadableRow> unreadable;

  static constexpr auto json_record() {
    using namespace qv::json;
    return record("DossierListing", field("canManage", &DossierListing::can_manage),
                  field("items", &DossierListing::items), field("me", &DossierListing::me),
                  field("ocr", &DossierListing::ocr), field("role", &DossierListing::role),
                  field("unreadable", &DossierListing::unreadable));
  }
};

struct LoadedDocument {
  std::string project_id;
  std::int64_t revision = 0;
  protocol::ProjectDocument document;
};

Result<protocol::ProjectDocument> parse_project_document(std::string_view payload);
// The row, once the scope's gate passed for its project (and its open status when `editable`) and its payload
// reads.
Result<LoadedDocument> load_project_document(guards::Scope& scope, std::string_view id, bool editable = false);
// The version of that id, or none.
const protocol::DocumentVersion* find_version(const protocol::ProjectDocument& doc, std::string_view version_id);
// The stored bytes of a version's file, or kFileNotReceivedMessage when they have not reached this workstation.
Result<database::Blob> version_file_bytes(Connection& conn, std::string_view project_id,
                                          const protocol::DocumentVersion& version);
Result<DocumentEntry> project_document_entry(Connection& conn, std::string_view id, std::int64_t revision,
                                             protocol::ProjectDocument document);
AppError document_rule_error(std::string_view code);
// Checks, writes (revision + 1, or 1 for a creation), queues (after the files of its versions never sent)
// and audits one document, in a scope entered for a change; the project's gate passes here when the body has
// not passed it already.
Result<DocumentEntry> save_project_document(guards::Scope& scope, std::string_view project_id, std::string_view id,
                                            std::int64_t stored_revision, const protocol::ProjectDocument* stored,
                                            const protocol::ProjectDocument& next);

struct StoredFile {
  json::Uuid id;
  std::string sha256;
};
// A new row of its own, even when the same bytes are already stored.
Result<StoredFile> store_document_file(Connection& conn, std::string_view project_id, std::string_view name,
                                       std::string_view kind, std::span<const std::uint8_t> bytes);
Result<std::optional<std::string>> installation_name(Connection& conn, std::string_view project_id,
                                                     std::string_view installation_id);
// Passages, OCR page cache and the files nothing else of the project names any more.
Status purge_document_derived_data(Connection& conn, std::string_view project_id, std::string_view document_id,
                                   const protocol::ProjectDocument& stored);

// ---- Import rules (pure) ----

// "pdf", "png", "jpg" or "jpeg" from the last component of `path`; none otherwise.
std::optional<std::string> import_kind(std::string_view path);
bool content_matches_kind(std::string_view kind, std::span<const std::uint8_t> bytes);
// The last component, NUL, "/" and "\" as "_", at most 255 characters; "Document" without a usable name.
std::string import_file_name(std::string_view path);
// The name up to its last "."; the whole name without one.
std::string_view file_stem(std::string_view name);
std::string indice_from_file_name(std::string_view name);
// The given indice trimmed and cut to 40 characters when not blank, else the file name's.
std::string version_indice(const std::optional<std::string>& indice, std::string_view name);
// The sections a new document may be imported into, with their labels.
std::optional<std::string_view> import_section_label(std::string_view code);
std::optional<std::string_view> document_section_label(std::string_view code);
// "/", "\", NUL and ":" as "-", at most 200 characters.
std::string download_file_name(std::string_view name);

// ---- Full-text index (pure parts) ----

struct Passage {
  std::uint32_t page = 1;
  std::string text;
  bool operator==(const Passage&) const = default;
};
std::vector<Passage> split_markdown_passages(std::string_view markdown);
std::vector<std::string> search_query_terms(std::string_view query);
std::vector<std::string> fts_query_terms(const std::vector<std::string>& terms);
// The quoted terms joined by " AND ".
std::string fts_match_expression(const std::vector<std::string>& terms);

// Brings the passages of the project's documents written since the last catch-up up to date, in one
// transaction (the caller's when one is open), each document whole or not at all; the writes of documents call
// it, so that a search finds little or nothing left.
Status index_document_changes(Connection& conn, std::string_view project_id);
Result<std::vector<nlohmann::json>> search_project_documents(Connection& conn, std::string_view project_id,
                                                             std::string_view query,
                                                             const Clock& clock = system_clock());

// ---- Lookups for replication ----

database::DbResult<std::string> sql_select_project_documents_payload(Connection& conn, std::string_view id);
// A document's project and payload, none without a row (the geographic view's imports, commands/all_services.cpp).
Result<std::optional<std::tuple<std::string, std::string>>> stored_document_row(Connection& conn, std::string_view id);
// (caller's id, project, value): keeps only the entries whose value no live document and no plan of the
// project holds as a JSON value; a failed check drops the entry.
using DocumentReferenceEntry = std::array<json::Uuid, 3>;
void sql_select_project_documents_exists(std::set<DocumentReferenceEntry>& entries, Connection& conn);

// ---- Commands ----

Result<DossierListing> management_list(AppState& state, std::string project_id);
Result<DocumentEntry> management_save(AppState& state, std::string id, std::int64_t expected_revision,
                                      protocol::ProjectDocument document);
Status management_delete(AppState& state, std::string id, std::int64_t expected_revision);
Result<DocumentEntry> management_import(AppState& state, std::string project_id, std::string section_code,
                                        std::optional<std::string> document_id, std::optional<std::string> title,
                                        std::optional<protocol::Person> person, std::optional<std::string> group,
                                        std::optional<std::string> centre, std::optional<std::string> indice,
                                        std::optional<std::string> date, std::string path);
Result<nlohmann::json> management_file(AppState& state, std::string project_id, std::string hash);
Result<nlohmann::json> management_download(App& app, std::string project_id, std::string hash,
                                           std::string file_name);
Result<nlohmann::json> management_search(AppState& state, std::string project_id, std::string query);

}  // namespace qv::commands::management
