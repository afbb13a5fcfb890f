#pragma once
// The local reference library as the commands reach it: its objects folder, the flat file lookups, reading,
// opening and attaching PDFs, and the backup. Bodies take the Store lock themselves and keep it for their
// whole work on rows and objects.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/session.hpp"
#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "router/router.hpp"

namespace qv::commands::references {

inline constexpr std::string_view kUnknownFileMessage = "Référence historique introuvable.";
inline constexpr std::string_view kNotSynchronisedMessage =
    "Source non synchronisée. Mettez à jour la bibliothèque officielle, puis réessayez.";
inline constexpr std::string_view kQueryTooLongMessage = "La recherche est limitée à 200 caractères.";
inline constexpr std::string_view kReadInterruptedMessage = "La lecture du PDF a été interrompue.";
inline constexpr std::string_view kOpenInterruptedMessage = "L’ouverture a été interrompue.";
inline constexpr std::string_view kViewerFailedMessage = "Impossible d’ouvrir le PDF avec le lecteur de cet ordinateur.";
inline constexpr std::string_view kAttachInterruptedMessage = "Import interrompu. Réessayez.";
inline constexpr std::string_view kBackupInterruptedMessage = "Sauvegarde interrompue.";
inline constexpr std::string_view kBackupDialogTitle = "Dossier de sauvegarde";
inline constexpr std::string_view kBackupRelativeFolderMessage =
    "Dossier de sauvegarde invalide : un chemin complet est attendu.";
inline constexpr std::string_view kBackupFolderNotChosenMessage =
    "Dossier de sauvegarde introuvable ou non choisi : choisissez-le dans la fenêtre « Dossier de sauvegarde ».";
inline constexpr std::string_view kBackupFolderNotLocalMessage =
    "Dossier de sauvegarde invalide : choisissez un dossier de ce poste.";
inline constexpr std::string_view kOfficialEditionMessage = "Édition officielle en lecture seule.";
inline constexpr std::string_view kRowMissingMessage = "Notice ou édition introuvable.";
inline constexpr std::string_view kStaleRevisionMessage =
    "Cette notice a été modifiée entre-temps. Rechargez-la avant d’enregistrer.";
inline constexpr std::string_view kBadFileNameMessage = "Nom de fichier invalide.";
inline constexpr std::string_view kSameNameMessage =
    "Même nom, contenu différent : renommez explicitement le nouveau fichier. Aucun écrasement.";
inline constexpr std::string_view kSameContentMessage =
    "Ce contenu est déjà conservé. Cochez Réutiliser le fichier identique pour confirmer.";
inline constexpr std::size_t kQueryLimitChars = 200;

// The library's own clock: local date and time with the workstation's UTC offset, the fraction of seconds
// written with 0, 3, 6 or 9 digits.
std::string now_local_rfc3339();

// "reference-objects" of the profile's data folder.
Result<std::filesystem::path> reference_objects_dir(const App& app);

// One file of the library as the flat lookups answer it.
struct ReferenceFile {
  std::string id, number, title, version, version_date, kind, category;
  std::uint32_t pages = 0;
  std::string sha256, original_name, notes, status;
  bool published = false;
};
nlohmann::ordered_json to_ordered_json(const ReferenceFile& f);

// (file id, sha256, edition label) of every file of the installed official catalogue, withdrawn
// documents left out; empty while none is installed.
// Stored catalogue payloads are read back up to this many bytes.
inline constexpr std::size_t kCatalogPayloadLimit = 8'388'608;
using PublishedKeys = std::set<std::tuple<std::string, std::string, std::string>>;
Result<PublishedKeys> published_file_keys(database::Connection& conn);

Result<ReferenceFile> reference_file_by_id(database::Connection& conn, std::string_view id);
Result<std::vector<ReferenceFile>> list_reference_files(database::Connection& conn, std::string_view query);
// An edition's file as an NS1 extraction cites it: the file's digest and page count, and the JSON object of its
// document, edition and file; the database's no-row failure when the edition holds no such file.
Result<std::tuple<std::string, std::int64_t, std::string>> edition_file_citation(database::Connection& conn,
                                                                                 std::string_view edition_id,
                                                                                 std::string_view file_id);
// A file's page count; the database's no-row failure without the file.
Result<std::int64_t> reference_file_pages(database::Connection& conn, std::string_view file_id);

// Library rows as JSON objects: one member per column (a "_json" column embedded as parsed JSON, null when
// it does not parse), members in ascending byte order.
Result<std::vector<nlohmann::json>> query_json_rows(database::Connection& conn, std::string_view sql,
                                                   std::optional<std::string_view> value);
// The catalogue id of a library entity: "official-" and "draft-" removed, any other id prefixed by the kind.
std::string remote_entity_id(std::string_view kind, std::string_view local_id);
// MT2438, MT02438 or IG33302, spaces and case ignored.
bool is_ns1_source_number(std::string_view number);
Result<bool> can_validate_references(database::Connection& conn, const SessionUser& session,
                                     ProcessState& process = process_state());
Result<nlohmann::json> reference_library_snapshot(database::Connection& conn, const std::filesystem::path& objects,
                                                  const SessionUser& session, ProcessState& process = process_state());
nlohmann::json restrict_snapshot_to_ns1(nlohmann::json snapshot);
// The editions (with files and validations), categories and withdrawal mark of the listed documents: with a
// handful of whole-table queries, and the same with one query per document and edition (the reference).
Status add_document_details(database::Connection& conn, const std::filesystem::path& objects,
                            std::vector<nlohmann::json>& documents);
Status add_document_details_per_document(database::Connection& conn, const std::filesystem::path& objects,
                                         std::vector<nlohmann::json>& documents);

// One history row and its audit event, inside the caller's transaction.
Status record_reference_history(database::Connection& conn, const SessionUser& session,
                                std::optional<std::string_view> document, std::string_view operation,
                                const nlohmann::json& before, const nlohmann::json& after);

// The command bodies.
Result<nlohmann::json> reference_library(AppState& state, App& app);
Result<router::RawJson> get_reference(AppState& state, std::string_view id, std::optional<bool> remote);
Result<router::RawJson> list_references(AppState& state, std::string_view query);
Result<std::vector<std::uint8_t>> read_reference_pdf(App& app, std::string_view id);
Status open_reference(App& app, std::string_view id);
Result<nlohmann::json> attach_reference_pdf(App& app, std::string_view edition, std::int64_t revision,
                                            std::string_view path, bool reuse);
// `destination`: a full path the folder dialog answered, or "" to show that dialog ("Dossier de sauvegarde")
// from here; the backup folder's path, or null when the dialog is cancelled.
Result<nlohmann::json> backup_reference_library(App& app, std::string_view destination);

// The checks and the storing of an attachment, with the Store held by the caller.
Result<nlohmann::json> attach_file_to_edition(database::Connection& conn, const std::filesystem::path& objects,
                                              const SessionUser& session, std::string_view edition_id,
                                              std::int64_t revision, const std::filesystem::path& path, bool reuse,
                                              ProcessState& process = process_state());

// A complete backup folder "quentrovia-backup-<new UUID>" inside destination, holding the library's tables and
// objects only (folders 0700, files 0600), or nothing left behind. It is written in a hidden folder
// ".quentrovia-backup-<UUID>.partial" and renamed when complete, the destination flushed; the leftovers of
// interrupted backups in the destination are removed first. With `pending_notes`, a note there names the
// hidden folder while the backup runs (see remove_interrupted_backups).
Result<std::filesystem::path> write_reference_backup(database::Connection& conn, const std::filesystem::path& objects,
                                                     const SessionUser& session,
                                                     const std::filesystem::path& destination,
                                                     ProcessState& process = process_state(),
                                                     const std::filesystem::path& pending_notes = {});

// The folder of the data directory where a running backup notes its hidden folder.
inline constexpr std::string_view kPendingBackupsDir = "reference-backups-pending";

// At start: the hidden folders of backups that a cut or a kill interrupted, wherever the notes in
// `pending_notes` say they are, removed with their notes (a note whose destination is absent stays).
void remove_interrupted_backups(const std::filesystem::path& pending_notes);

}  // namespace qv::commands::references
