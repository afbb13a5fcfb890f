#pragma once
// The network side of replication with the central platform: one business sync cycle at a time (pull,
// repairs and push passes, second pull), the pull exchange with its deletion notices and project access,
// the status summary with the mission notices around each pull, and the commands that ask the platform
// once (push registration, project deletion, mission purge, remote project knowledge).
//
// The platform request and the session preparation are cloud/business's; this family holds what needs the
// other families' rows (project, VT-book and mission purges, mission notices, the outbox repairs).
// No request is ever sent while the Store is held; every reply is checked against the central guard and the
// session generation before anything from it is written.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "app/app.hpp"
#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "domain/clock.hpp"

namespace qv::platform {
class DesktopNotifier;
}
namespace qv::protocol::mission {
struct Mission;
}

namespace qv::commands::business {

inline constexpr std::string_view kCycleRunningMessage = "Synchronisation déjà en cours";
inline constexpr std::string_view kGateHeldMessage = "Synchronisation en cours. Réessayez dans quelques instants.";
inline constexpr std::string_view kLighteningPostponed = "Allègement de la synchro reporté : ";
inline constexpr std::string_view kMissionNoticesEvent = "mission-notices";

inline constexpr int kMaxPasses = 8;
inline constexpr int kMaxPages = 64;
inline constexpr std::uint64_t kPageLimit = 32;
inline constexpr std::size_t kNoticeChunk = 1000;

// ---- The cycle ----

// `business_sync_run`: the status summary with "pullIncomplete", or the first error.
Result<nlohmann::json> run_business_sync_cycle(App& app);

// The pull half: answers whether the platform said no more page follows (false: stopped at 64 pages).
Result<bool> business_sync_exchange(App& app, std::uint64_t generation);

// Projects, then VT books with anomaly sheets, then missions: what the platform confirms gone is purged here.
Status receive_deletion_notices(App& app, std::uint64_t generation);

// The eleven repairs of one pass, in their order, in the caller's transaction.
Status run_outbox_repairs(database::Connection& tx, const Clock& clock);

// ---- The status summary and the mission notices ----

// {"conflicts","operations","reconciliationRequired"} under the store write lock and a signed-in session.
Result<nlohmann::json> sync_status_summary(AppState& state);
// The summary between two checks of the central guard and of the session generation.
Result<nlohmann::json> guarded_sync_status(App& app, std::uint64_t generation);

using MissionSnapshot = std::optional<std::map<std::string, protocol::mission::Mission, std::less<>>>;
// The stored missions before a pull (none when they cannot be read).
MissionSnapshot mission_snapshot(App& app);
// The user's notices since the snapshot: the event "mission-notices" and desktop notifications. Never fails.
void notify_mission_notices(App& app, const MissionSnapshot& snapshot);
// The notifier of the mission notices (null: the program's own); tests give a double.
void use_desktop_notifier(platform::DesktopNotifier* notifier);

// ---- Commands ----

Result<nlohmann::json> business_sync_run(App& app);
Result<nlohmann::json> business_sync_status(App& app);
Result<nlohmann::json> push_register(App& app, std::string platform, std::string token);
Result<nlohmann::json> push_start(App& app);
Result<nlohmann::json> delete_project(App& app, std::string id, std::int64_t revision, std::string confirmation);
Result<nlohmann::json> mission_purge(App& app, std::string id);
Result<nlohmann::json> project_knowledge_remote(App& app, std::string project_id, std::string action,
                                                std::optional<std::string> query,
                                                std::optional<std::string> version_id,
                                                std::optional<std::string> plan_id,
                                                std::optional<std::string> expected_sha);

}  // namespace qv::commands::business
