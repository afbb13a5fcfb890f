#pragma once
// Cable-life sheets of a project, the cable-type catalogue shared by every project and the cable settings of
// each project: the commands of the sheet editor, the operations the business sync engine calls for received
// records, and the two PDF commands that save the sheets the page drew.
//
// A sheet's writes (row, history row, queued operation, audit row) run in one transaction; the list and the
// type and settings commands hold the Store until they answer, as the sheet commands do.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/session.hpp"
#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "domain/clock.hpp"
#include "domain/json/json.hpp"
#include "protocol/cable/records.hpp"
#include "protocol/envelope.hpp"

namespace qv::commands::cable {

using protocol::cable::CableSettings;
using protocol::cable::CableType;
using protocol::cable::FicheVieCable;

inline constexpr std::string_view kUnreadableStoredMessage = "Fiche câble locale illisible.";
inline constexpr std::string_view kNotFoundMessage = "Fiche câble introuvable.";
inline constexpr std::string_view kOtherProjectMessage = "Fiche câble d’un autre chantier.";
inline constexpr std::string_view kStaleSaveMessage =
    "La fiche câble a été modifiée ailleurs : rechargez-la avant de continuer.";
inline constexpr std::string_view kStaleDeleteMessage =
    "La fiche câble a été modifiée ailleurs : rechargez-la avant de la supprimer.";
inline constexpr std::string_view kNoPosteMessage =
    "Choisissez d’abord le poste du câble (Données d’entrée du chantier).";
inline constexpr std::string_view kNoCentreMessage =
    "Ce centre n’existe pas pour le poste du câble (Données d’entrée).";
inline constexpr std::string_view kRenamedBy = "synchronisation";
inline constexpr std::string_view kRenamedByName = "Synchronisation (nom déjà pris par l’équipe)";

// ---- Shared operations (the caller holds the Store) ------------------------------------------------

// The stored text of a sheet, or Validation kUnreadableStoredMessage.
Result<FicheVieCable> parse_cable_life_payload(std::string_view text);


// "Anne ROUX": the first name, a blank, the last name in capitals, trimmed.
std::string display_name(const SessionUser& user);

// The object by which the commands show a sheet: admissibleMohm, cable, id, missing, revision, warnings.
nlohmann::json cable_sheet_summary(std::string_view id, std::int64_t revision, const FicheVieCable& sheet);

// The catalogue, ordered by kind (descending), count, name.
Result<std::vector<CableType>> load_cable_types(database::Connection& conn);
// A project's settings: the default ones when none are stored or the stored text does not read.
Result<CableSettings> load_cable_settings(database::Connection& conn, std::string_view project_id);
// The stored settings text of a project, none without a row.
Result<std::optional<std::string>> sql_select_cable_settings_payload(database::Connection& conn,
                                                                     std::string_view project_id);

// Writes a project's settings row (all 13 texts), dated now.
Status store_cable_settings(database::Connection& conn, std::string_view project_id, const CableSettings& settings,
                            const Clock& clock = system_clock());

// The first free name for a local sheet that yields its name: its first 100 characters and " (doublon)",
// then " (doublon 2)", " (doublon 3)"… (the n-th candidate, n from 1).
std::string clash_candidate(std::string_view name, std::int64_t n);

// ---- Replication, inside the caller's transaction ----------------------------------------------------

// Queues the sheet (or its tombstone) when a central profile is bound.
Status enqueue_cable_life_change(database::Connection& tx, std::string_view project_id, std::string_view sheet_id,
                                 const FicheVieCable& sheet, const Clock& clock = system_clock());
// The synchronised open projects: active or in preparation, with a project base or operation, an id that
// reads as a UUID and the project access gate's leave, in id order. A project the profile may no longer reach
// gets no catalogue type, and no catch-up of its sheets, meanwhile.
Result<std::vector<std::string>> list_synced_open_projects(database::Connection& conn,
                                                           const Clock& clock = system_clock());
// Queues a saved or removed catalogue type into every synchronised open project.
Status enqueue_cable_type_change(database::Connection& tx, const CableType& type,
                                 const Clock& clock = system_clock());
Status enqueue_cable_type_for_project(database::Connection& tx, std::string_view project_id, const CableType& type,
                                      const Clock& clock = system_clock());
Status enqueue_cable_settings(database::Connection& tx, std::string_view project_id, const CableSettings& settings,
                              const Clock& clock = system_clock());
// The entity id of a project's cable settings: the project's bytes XOR "cable-settings-v".
json::Uuid cable_settings_entity_id(const json::Uuid& project_id);

// The catch-up of a sync cycle: in every synchronised open project, the sheets, the settings and the locally
// saved catalogue types that replication never saw are queued (a sheet's author becomes the bound account).
Status enqueue_local_cable_records(database::Connection& tx, const Clock& clock = system_clock());

// Whether a deletion of the sheet is queued (not superseded) or already its accepted base: the engine then
// ignores the sheet's received states.
Result<bool> cable_deletion_pending(database::Connection& conn, std::string_view sheet_id);

// History rows first, then the sheet; no row is no error.
Status delete_cable_life(database::Connection& conn, std::string_view sheet_id);

// What `apply_remote_cable_life` reads of an accepted state.
struct ReceivedCable {
  std::string entity_id;
  std::string project_id;
  std::string author_id;
  std::string author_name;
  std::string accepted_at;
};
// Writes a received sheet (or removes it when deleted); a local sheet of the project holding its name takes
// the first free clash name first. An invalid sheet writes nothing and is no failure (a warning is logged).
Status apply_remote_cable_life(database::Connection& conn, const ReceivedCable& state, const FicheVieCable& sheet,
                               const Clock& clock = system_clock());
// The same from the state itself; a payload of another kind is Validation kUnreadableStoredMessage.
Status apply_remote_cable_life(database::Connection& conn, const protocol::State& state,
                               const Clock& clock = system_clock());
// A received catalogue type: removed when deleted, ignored when not replicable, and of two types whose names
// clash (ASCII case ignored) the one with the smaller id stays.
Status apply_remote_cable_type(database::Connection& conn, const CableType& type);
// Received settings, stored as the save stores them, dated by the platform's acceptance.
Status apply_remote_cable_settings(database::Connection& conn, std::string_view project_id,
                                   const CableSettings& settings, std::string_view accepted_at);

// ---- Commands ---------------------------------------------------------------------------------------

Result<nlohmann::json> cable_list(AppState& state, std::string project_id);
Result<nlohmann::json> cable_save(AppState& state, std::string project_id, std::optional<std::string> id,
                                  std::int64_t expected_revision, FicheVieCable cable);
Status cable_delete(AppState& state, std::string project_id, std::string id, std::int64_t expected_revision);
Result<nlohmann::json> cable_history(AppState& state, std::string project_id, std::string id);
Result<nlohmann::json> cable_review(AppState& state, FicheVieCable cable);
Result<std::vector<CableType>> cable_type_save(AppState& state, CableType cable_type);
Result<std::vector<CableType>> cable_type_delete(AppState& state, std::string id);
Result<CableSettings> cable_settings_save(AppState& state, std::string project_id, CableSettings settings);

// ---- PDF files ----------------------------------------------------------------------------------------

// One PDF of a batch: the proposed name and the bytes; other keys are ignored.
struct PdfFile {
  std::string name;
  std::vector<std::uint8_t> bytes;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("PdfFile", UnknownKeys::kIgnore, field("name", &PdfFile::name), field("bytes", &PdfFile::bytes));
  }
};

inline constexpr std::size_t kMaxPdfBytes = 41'943'040;
inline constexpr std::size_t kMaxPdfFiles = 2000;

// 5 to 40 MiB starting with "%PDF-".
bool is_acceptable_pdf(std::span<const std::uint8_t> bytes);
// The file name of a sheet's PDF: sanitised, trimmed, leading dots dropped, "Fiche câble" when empty, ".pdf"
// added unless it already ends so (any letter case), 255 bytes at most (cut on a character).
std::string sheet_pdf_file_name(std::string_view name);

// The saved file's path, or null when the user cancelled.
Result<nlohmann::json> cable_save_pdf(App& app, std::string project_id, std::vector<std::uint8_t> pdf,
                                      std::string file_name);
// {"count", "folder"}, or null when the user cancelled.
Result<nlohmann::json> cable_export_pdfs(App& app, std::string project_id, std::vector<PdfFile> files);

}  // namespace qv::commands::cable
