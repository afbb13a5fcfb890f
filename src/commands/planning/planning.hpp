#pragma once
// The planning of a project: the list with revisions, replication states and the changed mark, the save of
// one event under an optimistic revision check (one event at most per mission), the mark of the user's last
// look, and the save of the calendar or PDF export that the page builds.
//
// planning_save runs its reads, checks, row, queued operation and audit row in one transaction.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/session.hpp"
#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "protocol/planning/event.hpp"

namespace qv::commands::planning {

inline constexpr std::string_view kNotFoundMessage = "Événement introuvable.";
inline constexpr std::string_view kOtherProjectMessage = "Événement d’un autre chantier.";
inline constexpr std::string_view kStaleMessage = "Le planning a changé entre-temps : rechargez-le avant de continuer.";
inline constexpr std::string_view kUnreadableStoredMessage = "Événement local illisible.";
inline constexpr std::string_view kBadMissionMessage = "Mission invalide.";
inline constexpr std::string_view kMissionPlannedMessage = "Cette mission est déjà au planning : rechargez-le.";
inline constexpr std::string_view kUnwritableMessage = "Événement invalide.";
inline constexpr std::string_view kManagerRequiredMessage =
    "Le planning est tenu par le responsable VT du chantier ; les agents le consultent.";
inline constexpr std::string_view kInconsistentMessage = "Événement incohérent : rechargez le planning.";
inline constexpr std::string_view kDeletedMessage = "Cet événement a été retiré du planning.";
inline constexpr std::string_view kBadExportMessage = "Export du planning invalide.";
inline constexpr std::string_view kWriteFailedMessage = "Écriture du fichier impossible.";

// Largest export file: 30 MiB.
inline constexpr std::size_t kMaxExportBytes = 31'457'280;

// The AppError of a refusal code of authorize_planning_event; an unknown code reads as planning_invalid.
AppError planning_error_message(const protocol::PlanningEvent& event, std::string_view code);

// The identifier of the event planned for a mission: the mission's UUID (any of its four text forms) in
// canonical form with its version digit replaced by "8"; none when the text is not a UUID.
std::optional<std::string> planning_event_id_for_mission(std::string_view mission_id);

// The stored payload as an event; Validation kUnreadableStoredMessage whatever the fault.
Result<protocol::PlanningEvent> read_stored_planning_event(std::string_view payload);


// Status of the newest queued operation of one event, or none.
Result<std::optional<std::string>> planning_last_outbox_status(database::Connection& conn, std::string_view event_id);
// The same for every event of a project at once, by event identifier (events without operation left out).
Result<std::unordered_map<std::string, std::string>> planning_outbox_statuses(database::Connection& conn,
                                                                              std::string_view project_id);

// Whether someone else saved the event after the user's last look. Times are compared as instants when
// both read as RFC 3339 (so "Z" and "+00:00" agree), else as texts in byte order.
bool planning_changed(const protocol::PlanningEvent& event, std::string_view actor,
                      const std::optional<std::string>& seen_at);

// What the export is, from the proposed name: iCalendar for ".ics" (any case), else PDF.
struct ExportKind {
  bool calendar = false;
  std::string_view filter_name;  // "Agenda iCal" or "Document PDF"
  std::string_view extension;    // "ics" or "pdf"
};
ExportKind export_kind(std::string_view file_name);
// The bytes begin as the kind says and hold at most kMaxExportBytes.
bool export_content_is_valid(const ExportKind& kind, std::span<const std::uint8_t> bytes);
// The proposed name: '/', '\', ':' and NUL replaced by '-', its first kMaxProposedNameChars characters kept,
// then the exports' name rule (export_file_name): trimmed, no leading dot, "Planning.ics" or "Planning.pdf" when nothing is left, cut to 255 bytes. The name
// keeps the extension it was given, whatever the kind.
std::string proposed_export_name(std::string_view file_name, const ExportKind& kind);

// For the business sync engine, inside its transaction: an accepted remote event written into its row
// (created at revision 1, else one more than the stored revision).
Status apply_remote_planning_event(database::Connection& conn, std::string_view event_id,
                                   std::string_view project_id, const protocol::PlanningEvent& event,
                                   std::string_view updated_at);

// Commands.
Result<nlohmann::json> planning_list(AppState& state, std::string project_id);
Result<nlohmann::json> planning_save(AppState& state, std::string project_id, std::optional<std::string> id,
                                     std::int64_t expected_revision, protocol::PlanningEvent event,
                                     std::optional<std::string> mission_id);
Status planning_seen(AppState& state, std::string project_id);
// The chosen path as text, or null when the user cancelled.
Result<nlohmann::json> planning_save_file(App& app, std::string project_id, std::vector<std::uint8_t> bytes,
                                          std::string file_name);

}  // namespace qv::commands::planning
