#pragma once
// VT books of a project: the store (one load path through the project gate, one write path that keeps a
// book, its history row, its new acts, its queued operations and its audit row in one transaction), the
// view the UI shows, the French messages of the `cahier_` rule codes, and the commands of a book's life:
// list (with the automatic emptying of the trash), create, save, new edition, trash, restore, history.
//
// The rules themselves (validation, change authorisation, the act log fold, and the decision on a change of a
// stored book that runs them in their order: protocol/cahier_vt/change.hpp) live in protocol/cahier_vt; this
// family reads what they need, passes the project's gate, and writes what they answer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/session.hpp"
#include "cloud/business/platform_post.hpp"
#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "domain/clock.hpp"
#include "guards/project_access.hpp"
#include "guards/scope.hpp"
#include "protocol/cahier_vt/acts.hpp"
#include "protocol/cahier_vt/cahier.hpp"
#include "protocol/cahier_vt/rule_codes.hpp"

namespace qv::commands::cahier_vt {

using protocol::cahier_vt::CahierVt;
using protocol::cahier_vt::Received;

inline constexpr std::string_view kNotFoundMessage = "Cahier VT introuvable.";
inline constexpr std::string_view kUnreadableStoredMessage = "Cahier VT local illisible.";
inline constexpr std::string_view kUnwritableMessage = "Cahier VT invalide.";
inline constexpr std::string_view kUnwritableActMessage = "Journal VT invalide";
inline constexpr std::string_view kUnreadableActsMessage = "Journal VT illisible : vos données sont conservées.";
inline constexpr std::string_view kStaleMessage =
    "Le cahier a été modifié ailleurs : rechargez-le avant de continuer. Votre saisie n’a pas été enregistrée.";
inline constexpr std::string_view kNumberTakenMessage =
    "Ce numéro de cahier VT existe déjà sur ce chantier. Changez le numéro ou l’indice.";
inline constexpr std::string_view kConfirmationMessage = ::qv::cloud::business::kLabelMismatchMessage;
inline constexpr std::string_view kSharedPointagesMessage =
    "Ce cahier utilise les pointages partagés. Saisissez dans Mon travail.";
inline constexpr std::string_view kSharedClosingMessage =
    "Clôture impossible : synchronisez les saisies, recevez tous les lots et résolvez les points à vérifier.";
inline constexpr std::string_view kInvalidBookIdMessage = "Cahier invalide";
inline constexpr std::string_view kReserveKeptPrefix = "Réserve conservée à l’écran : ";
inline constexpr std::string_view kStartWithdrawnMessage =
    "Le mode travail partagé a été retiré. Pointez directement dans les fiches de VT.";
inline constexpr std::string_view kRestoreFirstMessage = "Restaurez le cahier avant de le modifier.";
inline constexpr std::string_view kActivationUnconfirmedMessage =
    "L’activation doit d’abord être confirmée par le serveur. Synchronisez le cahier.";
inline constexpr std::string_view kActSuffix = " Votre saisie reste à l’écran.";
inline constexpr std::string_view kActFallbackMessage =
    "Vérifiez les champs du constat et actualisez le cahier avant de réessayer.";
inline constexpr std::string_view kUnreadableHistoryMessage = "Historique VT illisible";
inline constexpr std::string_view kUnknownReserveMessage =
    "Réserve introuvable : enregistrez-la avant d’ajouter une photo.";
inline constexpr std::string_view kInvalidBookIdDotMessage = "Cahier invalide.";
inline constexpr std::string_view kPhotoRefusedMessage = "Photo refusée : JPEG ou PNG de 600 Ko au maximum.";
inline constexpr std::string_view kExportInterruptedMessage = "Export interrompu.";
inline constexpr std::string_view kCommonRuleMessage =
    "Cahier VT incomplet ou invalide : vérifiez les dates (AAAA-MM-JJ), les liens vers les fiches génériques et "
    "les réserves citées.";

// A book stays restorable for 30 days in the trash; the listing erases it afterwards.
inline constexpr std::int64_t kTrashSeconds = 2'592'000;

struct LoadedBook {
  std::string project_id;
  std::int64_t revision = 0;
  CahierVt book;
};

// ---- Store (the caller holds the Store) ----

Result<CahierVt> cahier_vt_from_payload(std::string_view payload);
// The book, once the scope's gate passed for its project (its role kept there) and its payload reads.
Result<LoadedBook> load_cahier_vt(guards::Scope& scope, std::string_view id);

struct WriteRequest {
  std::string_view project_id;
  std::string_view id;
  std::int64_t revision = 0;
  const CahierVt* book = nullptr;
  bool creation = false;
  std::vector<Received> acts;
  bool replicate = false;
  const CahierVt* stored_override = nullptr;  // the payload stored instead of `book` (a shared book closed)
  // The stored book as the caller read it under the same hold; read from the row when not given.
  const CahierVt* stored = nullptr;
  // The audit row written with the change, inside its transaction: action and local user.
  std::optional<std::string_view> audit_action;
  std::optional<std::string_view> audit_user;
};
// Writes the book and what goes with it inside the caller's transaction, which reads the reply before it
// commits: a committed change is never answered as a failed one.
Status write_cahier_vt(database::Connection& conn, const WriteRequest& request, const Clock& clock);

Result<std::vector<Received>> cahier_vt_active_acts(database::Connection& conn, std::string_view id);
Result<std::optional<std::string>> bound_organization_id(database::Connection& conn);
database::DbResult<std::string> cahier_vt_payload_by_id(database::Connection& conn, std::string_view id);
std::string session_display_name(const SessionUser& user);
Result<bool> cahier_vt_has_pending_acts(database::Connection& conn, std::string_view id);

// Queues one act as a `cahier_vt_act` operation after the project's newest unsettled book operation
// (nothing on an unbound workstation). Inside the caller's transaction.
Status enqueue_cahier_operation(database::Connection& tx, std::string_view project_id, const Received& act,
                                const Clock& clock);

// Photos (inside the caller's transaction).
Status cahier_vt_photo_cleanup(database::Connection& conn, std::string_view id, const CahierVt& before,
                                           const CahierVt& after, const Clock& clock);
Status purge_cahier_vt_photo(database::Connection& conn, std::string_view photo_id, const Clock& clock);
database::DbResult<bool> cahier_vt_photo_purged(database::Connection& conn, std::string_view photo_id);
// A photo's row removed, nothing else (its purge row, base and operations are the caller's).
Status delete_cahier_vt_photo_row(database::Connection& conn, std::string_view photo_id);
// Whether a reserve of the stored book cites the photo.
Result<bool> cahier_vt_reserves_name_photo(database::Connection& conn, std::string_view cahier_id,
                                           std::string_view photo_id);
// Whether the stored book's payload holds the text anywhere (a photo id, say).
Result<bool> cahier_vt_payload_holds(database::Connection& conn, std::string_view cahier_id, std::string_view text);
// The stored book's payload, none without a row.
Result<std::optional<std::string>> stored_cahier_vt_payload(database::Connection& conn, std::string_view cahier_id);
// The book's stored acts, id and payload, in id order.
Result<std::vector<std::tuple<std::string, std::string>>> stored_cahier_vt_act_rows(database::Connection& conn,
                                                                                    std::string_view cahier_id);
// The project's books not trashed, in row order, each with the ids of its lifted reserves as last worked out
// (a JSON array), none when the book changed since (database/schema/auxiliary/listing_counters.sql).
Result<std::vector<std::tuple<std::string, std::optional<std::string>>>> project_books_lifted_reserves(
    database::Connection& conn, std::string_view project_id);
// How many books the project holds, trashed ones included; how many of them are closed or archived.
Result<std::int64_t> project_book_count(database::Connection& conn, std::string_view project_id);
Result<std::int64_t> project_closed_book_count(database::Connection& conn, std::string_view project_id);
// Keeps the ids worked out for a book (a JSON array), until the book changes.
Status keep_lifted_reserves(database::Connection& conn, std::string_view cahier_id, std::string_view ids);

// The book's label compared without letter case (full Unicode lower-casing) against every book of the
// project that is not trashed; Validation kNumberTakenMessage on a collision.
Status cahier_vt_number_unique(database::Connection& conn, std::string_view project_id, std::string_view id,
                               const CahierVt& book);
// The lower-case label the number check compares.
std::string cahier_vt_label_key(const CahierVt& book);

// ---- Messages ----

// A change rule's error, its kind and sentence.
AppError cahier_error_message(protocol::cahier_vt::CahierRule rule);
// The same, but the validation's rule on a book just edited tells the first fault the validation finds in it.
AppError validate_cahier_for_save(protocol::cahier_vt::CahierRule rule, const CahierVt& book);

// ---- View ----

// Whole seconds from `trashed_at` to now, truncated toward zero; none when the text is not RFC 3339.
std::optional<std::int64_t> seconds_in_trash(std::string_view trashed_at, const Clock& clock);
Result<nlohmann::json> cahier_vt_view(database::Connection& conn, std::string_view id, std::int64_t revision,
                                      const CahierVt& book, std::string_view actor, guards::ProjectRole role,
                                      const Clock& clock);

// The next indice of a new edition: "" → "1", a 32-bit decimal number → plus one, anything else → "-1" added.
std::string next_indice(std::string_view indice);

// ---- Commands ----

Result<nlohmann::json> cahier_vt_list(AppState& state, std::string project_id);
Result<nlohmann::json> cahier_vt_create(AppState& state, std::string project_id, CahierVt cahier);
Result<nlohmann::json> cahier_vt_save(AppState& state, std::string id, std::int64_t expected_revision, CahierVt cahier,
                                      std::optional<std::vector<std::string>> seen_acts);
Result<nlohmann::json> cahier_vt_new_edition(AppState& state, std::string id);
Result<nlohmann::json> cahier_vt_trash(AppState& state, std::string id, std::int64_t expected_revision,
                                       std::string confirmation);
Result<nlohmann::json> cahier_vt_restore(AppState& state, std::string id, std::int64_t expected_revision);
Result<nlohmann::json> cahier_vt_history(AppState& state, std::string id);

// ---- Shared work ----

// The French refusal of a `vt_` rule code, followed by the words that the entry stays on screen.
AppError vt_act_error_message(std::string_view code);
// The platform confirmed the book's start act.
Result<bool> start_act_received(database::Connection& conn, std::string_view id);
// The collaboration view of one book, in the caller's scope.
Result<nlohmann::json> cahier_vt_collaboration_view(guards::Scope& scope, std::string_view id);
Result<nlohmann::json> cahier_vt_collaboration(AppState& state, std::string id);
Result<nlohmann::json> cahier_vt_act(AppState& state, std::string id, protocol::cahier_vt::Action action);

// ---- Purge ----

// Erases a book (when given) with its linked anomaly sheets, and the listed sheets, with every replication
// record of theirs; a purge record per book and sheet, then the audit row of the book. Inside the caller's
// transaction.
Status purge_cahier_vt_local(database::Connection& conn, std::optional<std::string_view> id,
                             std::vector<std::string> sheets, const Clock& clock);
// {"fiches","photos","reserves"}: what a purge of the book erases.
Result<nlohmann::json> cahier_vt_purge_summary(AppState& state, std::string id);
// Erases the book for good once its label is retyped: on the platform first when the workstation is bound,
// then here. Null once done.
Result<nlohmann::json> cahier_vt_purge(App& app, std::string id, std::string confirmation);

// ---- Exports ----

// The proposed file name: only the characters a file system refuses (controls and "*/:<>?\| with the
// double quote) become "_", one for one; apostrophes, accents and other punctuation stay.
std::string cahier_vt_export_name(std::string_view name);
// The rendered workbook or PDF saved where the user chooses; the path, or null on a cancel.
Result<nlohmann::json> cahier_vt_save_excel(App& app, std::string cahier_id, std::vector<std::uint8_t> bytes,
                                            std::string file_name);
Result<nlohmann::json> cahier_vt_save_pdf(App& app, std::string cahier_id, std::vector<std::uint8_t> bytes,
                                          std::string file_name);

// ---- Presence ----

// Tells the platform where the user is in the book (a point, the reserves); answers the platform's JSON reply.
Result<nlohmann::json> cahier_vt_presence(App& app, std::string id, std::optional<protocol::cahier_vt::Target> target,
                                          bool reserve);

// ---- OCR of an image ----

inline constexpr std::string_view kOcrImageInvalidMessage = "Image OCR invalide (10 Mo maximum).";
inline constexpr std::size_t kMaxOcrImageBytes = 10'485'760;

// An image to read, as the page sends it; `name` and `mime` are passed on unchecked.
struct OcrImage {
  std::string name;
  std::string mime;
  std::vector<std::uint8_t> bytes;
};

// The status message of a refused reading (503 has a message of its own, without the status).
std::string_view ocr_status_message(long status);
// Checks here, then the documentary server reads the image; its JSON reply is answered as it came.
Result<nlohmann::json> cahier_vt_ocr(App& app, std::string project_id, std::string kind, OcrImage image);

// ---- Photos ----

// Answers {"id","name"} of the stored photo.
Result<nlohmann::json> cahier_vt_photo_add(AppState& state, std::string cahier_id, std::string reserve_id,
                                           std::string name, std::string mime, std::vector<std::uint8_t> bytes);
// The photo as a data URL, or null when no photo has this id.
Result<nlohmann::json> cahier_vt_photo(AppState& state, std::string id);

}  // namespace qv::commands::cahier_vt
