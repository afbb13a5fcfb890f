#pragma once
// Maintenance sheets of a project: the list, the save against the revision the user last saw (with a
// history row per revision), the deletion (erased for good, a purge marker kept), the history, the
// project's maintenance settings, and the entry points the business sync engine calls for received sheets.
//
// Every write of a command runs in one transaction with its audit row and, on a workstation bound to a
// central profile, its queued operation.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "app/session.hpp"
#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "domain/clock.hpp"
#include "protocol/envelope.hpp"
#include "protocol/maintenance.hpp"

namespace qv::commands::maintenance {

inline constexpr std::string_view kInvalidSheetMessage = "Fiche de maintenance invalide.";
inline constexpr std::string_view kUnknownTypeMessage = "Type de fiche de maintenance inconnu.";
inline constexpr std::string_view kBadRepereMessage = "Repère de l’équipement invalide (80 caractères au plus).";
inline constexpr std::string_view kBadLogoMessage = "Logo de fiche invalide.";
inline constexpr std::string_view kBadReadingsMessage = "Relevés de la fiche invalides.";
inline constexpr std::string_view kNoPosteMessage =
    "Choisissez d’abord le poste de la fiche (Données d’entrée du chantier).";
inline constexpr std::string_view kNotFoundMessage = "Fiche de maintenance introuvable.";
inline constexpr std::string_view kOtherProjectMessage = "Fiche de maintenance d’un autre chantier.";
inline constexpr std::string_view kStaleSaveMessage =
    "La fiche a été modifiée ailleurs : rechargez-la avant de continuer.";
inline constexpr std::string_view kStaleDeleteMessage =
    "La fiche a été modifiée ailleurs : rechargez-la avant de la supprimer.";
inline constexpr std::string_view kUnreadableStoredMessage = "Fiche de maintenance locale illisible.";
inline constexpr std::string_view kUnreadableReceivedMessage = "Fiche de maintenance reçue illisible.";
inline constexpr std::string_view kInconsistentMessage = "Fiche incohérente : rechargez les fiches du chantier.";
inline constexpr std::string_view kEmptyRepereTakenMessage = "Ce poste a déjà une fiche de ce type.";
inline constexpr std::string_view kTooLargeMessage = "Fiche de maintenance trop volumineuse.";
inline constexpr std::string_view kBadSettingsMessage = "Réglages des fiches invalides.";
inline constexpr std::string_view kBadFootersMessage = "Bas de page des fiches invalide.";
inline constexpr std::string_view kFooterLimitMessage =
    "Bas de page trop long (160 caractères au plus) ou type de fiche inconnu.";

inline constexpr std::size_t kMaxStoredSheetBytes = 4'194'304;
inline constexpr std::int64_t kHistoryLimit = 200;
// A relabelled mark keeps at most this many characters of the original before its suffix.
inline constexpr std::size_t kRelabelBaseChars = 66;

// Shared operations (the caller holds the Store).
Result<nlohmann::json> parse_stored_sheet(std::string_view text);
Result<nlohmann::json> load_maintenance_settings(database::Connection& conn, std::string_view project_id);

// Queue a sheet or settings change when a profile is bound (inside the caller's transaction).
Status enqueue_maintenance_sheet_operation(database::Connection& tx, std::string_view project_id,
                                           std::string_view sheet_id, const protocol::FicheMaintenance& fiche,
                                           const Clock& clock = system_clock());
Status enqueue_maintenance_settings_operation(database::Connection& tx, std::string_view project_id,
                                              const protocol::MaintenanceSettings& settings,
                                              const Clock& clock = system_clock());

// Push-pass backfill: the sheets and settings of synchronised projects that were never sent are queued, a
// sheet first adopted by the bound account (its author rewritten); invalid ones are skipped. The count queued.
Result<std::int64_t> enqueue_local_maintenance_records(database::Connection& tx, const Clock& clock = system_clock());

// For the business sync engine, inside its own transaction.
Status purge_maintenance_sheet(database::Connection& conn, std::string_view project_id, std::string_view sheet_id,
                               const Clock& clock = system_clock());
Result<bool> is_maintenance_sheet_purged(database::Connection& conn, std::string_view sheet_id);

// What `apply_remote_maintenance_sheet` reads of an accepted state.
struct ReceivedSheet {
  std::string entity_id;
  std::string project_id;
  std::string author_id;
  std::string author_name;
  std::string accepted_at;
};
Status apply_remote_maintenance_sheet(database::Connection& conn, const ReceivedSheet& state,
                                      const protocol::FicheMaintenance& payload,
                                      const Clock& clock = system_clock());
// The same from the accepted state itself: its payload must be of kind `fiche_maintenance` (another kind
// is Validation kUnreadableReceivedMessage and writes nothing).
Status apply_remote_maintenance_sheet(database::Connection& conn, const protocol::State& state,
                                      const Clock& clock = system_clock());
Status relabel_duplicate_maintenance_sheet(database::Connection& conn, std::string_view project_id,
                                           std::string_view local_id, const ReceivedSheet& state,
                                           const Clock& clock = system_clock());
// The n-th candidate mark for `repere` (n from 1), cut so that it fits 80 characters.
std::string duplicate_candidate(std::string_view repere, std::int64_t n);

// The footers rule of the settings save: white-space runs folded to one space, ends trimmed.
std::string fold_white_space(std::string_view text);

// Commands.
Result<nlohmann::json> maintenance_list(AppState& state, std::string project_id);
Result<nlohmann::json> maintenance_save(AppState& state, std::string project_id, std::optional<std::string> id,
                                        std::int64_t expected_revision, nlohmann::json sheet);
Status maintenance_delete(AppState& state, std::string project_id, std::string id, std::int64_t expected_revision);
Result<nlohmann::json> maintenance_history(AppState& state, std::string project_id, std::string id);
Result<nlohmann::json> maintenance_settings_save(AppState& state, std::string project_id, nlohmann::json settings);

}  // namespace qv::commands::maintenance
