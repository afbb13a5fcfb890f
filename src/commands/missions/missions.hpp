#pragma once
// Field missions of a project: the stored missions and the agents' entries, the views the VT-book
// commands read (open targets, signed items of a book's entries), and the mission commands. Every write
// runs in one transaction with its audit row and, on a bound workstation, its queued operation.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "commands/cahier_vt/mission_services.hpp"
#include "database/sql/connection.hpp"
#include "database/sql/unreadable_rows.hpp"
#include "domain/app_error.hpp"
#include "domain/clock.hpp"
#include "platform/notifications.hpp"
#include "protocol/cahier_vt/signatures.hpp"
#include "protocol/mission/records.hpp"
#include "protocol/mission/rules.hpp"

namespace qv::commands::missions {

using protocol::mission::Mission;
using protocol::mission::MissionSaisie;
using protocol::mission::OpenTarget;

inline constexpr std::string_view kUnreadableMessage = "Mission locale illisible.";
inline constexpr std::string_view kInvalidMessage = "Mission invalide.";
inline constexpr std::string_view kNotFoundMessage = "Mission introuvable.";
inline constexpr std::string_view kInvalidFicheMessage = "Fiche invalide.";
inline constexpr std::string_view kInvalidReservesMessage = "Réserves invalides.";
inline constexpr std::string_view kInvalidIdMessage = "Identifiant invalide.";
inline constexpr std::string_view kUnboundMessage =
    "Les missions demandent un poste relié au serveur et une équipe de chantier.";
inline constexpr std::string_view kOnServerMessage = "Cette mission existe sur le serveur : annulez-la plutôt.";

// Forbidden with the French sentence of the code.
AppError mission_error(std::string_view code);

// Stored text ↔ records.
Result<Mission> mission_from_payload(std::string_view text);
Result<MissionSaisie> mission_saisie_from_payload(std::string_view text);
// Writing is the records' own compact writer: protocol::mission::mission_to_json and mission_saisie_to_json.

struct StoredMission {
  std::string id;
  Mission mission;
  std::optional<std::string> sync_error;
};

// Reading, on the caller's connection and transaction.
Result<std::optional<std::string>> load_mission_payload(database::Connection& conn, std::string_view project_id,
                                                        std::string_view mission_id);
Result<std::optional<std::string>> load_saisie_payload(database::Connection& conn, std::string_view saisie_id);
// Newest first; one unreadable payload fails the whole list, or, given `unreadable`, is named there and left out.
Result<std::vector<StoredMission>> load_project_missions(database::Connection& conn, std::string_view project_id,
                                                         database::UnreadableRows* unreadable = nullptr);
// Every open target of every mission neither cancelled nor refused by the server, newest mission first.
Result<std::vector<OpenTarget>> project_open_targets(database::Connection& conn, std::string_view project_id);
// What agents signed in their entries on this book.
Result<protocol::cahier_vt::MissionSignedItems> mission_saisies_for_cahier(database::Connection& conn,
                                                                       std::string_view cahier_id);
// The check of a book's changes over the project's open missions, read now: it refuses a change of a sheet they
// entrust, or the closing or trashing of their book, with the missions' sentence.
Result<protocol::cahier_vt::ChangeGuard> cahier_change_guard(database::Connection& conn, std::string_view project_id,
                                                            std::string_view cahier_id);
// The readers above as the VT book commands take them (installed at start).
cahier_vt::MissionServices cahier_services();
// The user's own entries of a mission, in row order; one that does not read fails the whole, or, with
// `readable_only`, is left out (the listing names it apart).
Result<std::vector<MissionSaisie>> load_mission_saisies(database::Connection& conn, std::string_view mission_id,
                                                        std::string_view author, bool readable_only = false);

Result<bool> has_pending_outbox_op(database::Connection& conn, std::string_view kind, std::string_view entity_id);
Result<std::optional<std::string>> latest_pending_project_operation(database::Connection& conn,
                                                                    std::string_view project_id);
Result<std::optional<std::string>> bound_device_id(database::Connection& conn);

// Selection rules over loaded missions and entries.
const StoredMission* find_stored_mission(const std::vector<StoredMission>& list, std::string_view id);
std::vector<const protocol::mission::Target*> open_targets(const Mission& mission);
bool fiche_entrusted_elsewhere(const Mission& stored, const Mission& saved);
struct ClaimHolder {
  std::string device;
  std::uint32_t claim = 0;
  bool operator==(const ClaimHolder&) const = default;
};
std::optional<ClaimHolder> claim_holder(const std::vector<MissionSaisie>& entries);
std::vector<MissionSaisie> entries_by_author(std::vector<MissionSaisie> entries, std::string_view author);

// Replies.
struct MissionItem {
  std::string id;
  Mission mission;
  bool active = false;
  bool held_elsewhere = false;
  std::optional<std::string> sync_error;
  bool unsent = false;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("MissionItem", field("id", &MissionItem::id), field("mission", &MissionItem::mission),
                  field("active", &MissionItem::active), field("heldElsewhere", &MissionItem::held_elsewhere),
                  field("syncError", &MissionItem::sync_error), field("unsent", &MissionItem::unsent));
  }
};

struct SaisieItem {
  std::string id;
  MissionSaisie saisie;
  bool late = false;
  std::string digest;
  std::optional<std::string> sync_error;
  bool unsent = false;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("SaisieItem", field("id", &SaisieItem::id), field("saisie", &SaisieItem::saisie),
                  field("late", &SaisieItem::late), field("digest", &SaisieItem::digest),
                  field("syncError", &SaisieItem::sync_error), field("unsent", &SaisieItem::unsent));
  }
};

struct MissionList {
  std::string me;
  bool manager = false;
  std::vector<MissionItem> missions;
  std::vector<SaisieItem> saisies;
  bool bound = false;
  // The missions, and the entries of the missions listed, whose stored payload does not read.
  std::vector<database::UnreadableRow> unreadable;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("MissionList", field("me", &MissionList::me), field("manager", &MissionList::manager),
                  field("missions", &MissionList::missions), field("saisies", &MissionList::saisies),
                  field("bound", &MissionList::bound), field("unreadable", &MissionList::unreadable));
  }
};

struct SavedMission {
  std::string id;
  Mission mission;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("SavedMission", field("id", &SavedMission::id), field("mission", &SavedMission::mission));
  }
};

struct SavedSaisie {
  std::string id;
  MissionSaisie saisie;
  std::string digest;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("SavedSaisie", field("id", &SavedSaisie::id), field("saisie", &SavedSaisie::saisie),
                  field("digest", &SavedSaisie::digest));
  }
};

inline constexpr std::string_view kInvalidSaisieMessage =
    "Saisie invalide ou trop volumineuse (3 photos au plus par réserve).";
inline constexpr std::string_view kLateSaisieMessage = "Cette fiche vous a été retirée : elle ne se remplit plus.";

inline constexpr std::string_view kReceivedMissionInvalidMessage = "Mission reçue invalide.";
inline constexpr std::string_view kReceivedSaisieInvalidMessage = "Saisie de mission reçue invalide.";

// Replication, inside the caller's transaction. A pulled version replaces the local row without the
// change rules; its accepted time dates the row.
Status apply_remote_mission(database::Connection& conn, std::string_view entity_id, std::string_view project_id,
                            std::string_view accepted_at, const Mission& mission);
Status apply_remote_mission_saisie(database::Connection& conn, std::string_view entity_id,
                                   std::string_view project_id, std::string_view accepted_at,
                                   const MissionSaisie& saisie);
// A purged mission goes for good: its entries, the photos only they used, bases and open operations.
Status apply_mission_purge(database::Connection& conn, std::string_view mission_id,
                           const Clock& clock = system_clock());
struct StoredProjectMission {
  std::string id;
  std::string project_id;
  Mission mission;
};
Result<std::vector<StoredProjectMission>> load_all_missions(database::Connection& conn);
// Whether an entry of the book by this author holds the reserve.
Result<bool> mission_entry_holds_reserve(database::Connection& conn, std::string_view cahier_id,
                                       std::string_view author, std::string_view reserve_id);
// Marks the entity's waiting operations superseded.
Status supersede_open_operations(database::Connection& conn, std::string_view kind, std::string_view entity_id);

// What changed in the user's missions since the snapshot taken before a pull. A project whose role cannot
// be read only withholds the manager's notices of its missions.
Result<std::vector<protocol::mission::MissionNotice>> mission_notices(
    database::Connection& conn, const std::map<std::string, Mission, std::less<>>& snapshot, const SessionUser& user,
    ProcessState& process);
// One desktop notification per notice below four; beyond, one summary.
void show_mission_notices(platform::DesktopNotifier& notifier,
                          const std::vector<protocol::mission::MissionNotice>& notices);

inline constexpr std::string_view kOnlyCancelledPurgeMessage =
    "Seule une mission annulée peut être supprimée : annulez-la d’abord.";
inline constexpr std::string_view kCancelNotSyncedMessage =
    "L’annulation n’est pas encore synchronisée. Réessayez après la synchronisation.";
// Before a purge is asked of the platform: the user manages the project, the mission is cancelled, the
// server holds it and nothing of it waits in the outbox. Answers the mission's project.
Result<std::string> mission_purge_check(database::Connection& conn, const SessionUser& user,
                                        std::string_view mission_id, ProcessState& process);

// Commands.
Result<MissionList> mission_list(AppState& state, std::string project_id);
Result<SavedMission> mission_save(AppState& state, std::string project_id, std::optional<std::string> id,
                                  nlohmann::json mission);
Result<SavedMission> mission_transmit(AppState& state, std::string project_id, std::string id, std::string motif);
Status mission_discard(AppState& state, std::string project_id, std::string id);
Status mission_acknowledge(AppState& state, std::string project_id, std::string id);
Result<SavedSaisie> mission_saisie_save(AppState& state, std::string project_id, std::string mission_id,
                                        std::string cahier_id, std::optional<std::string> installation,
                                        nlohmann::json fiche, nlohmann::json reserves, std::optional<bool> takeover);

}  // namespace qv::commands::missions
