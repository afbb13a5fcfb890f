#pragma once
// The business sync cycle, the network side of replication with the central platform: one cycle at a time
// (the gate, never waited for), the pull exchange with its deletion notices and project access, the server-
// restore stop, up to 8 passes of outbox repairs and push, the second pull, the lightening of the stored
// history, the status summary, and the notices a pull brings the user.
//
// It reaches the families only through their replicated-kind rows (database/sync/replicated_kinds.hpp): the
// backfills, purges, deletions and notices of a kind are hooks of its row. The platform request and the session
// preparation are cloud/business's. No request is ever sent while the Store is held; every reply is checked
// against the central guard and the session generation before anything from it is written.

#include <cstdint>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "domain/app_error.hpp"

namespace qv::platform {
class DesktopNotifier;
}

namespace qv::cloud::sync {

inline constexpr std::string_view kCycleRunningMessage = "Synchronisation déjà en cours";
inline constexpr std::string_view kLighteningPostponed = "Allègement de la synchro reporté : ";

inline constexpr int kMaxPasses = 8;
inline constexpr int kMaxPages = 64;
inline constexpr std::uint64_t kPageLimit = 32;
// The ids a deletion notice announces per request.
inline constexpr std::size_t kNoticeChunk = 1000;

// `business_sync_run`: the status summary with "pullIncomplete", or the first error.
Result<nlohmann::json> run_business_sync_cycle(App& app);

// The pull half: answers whether the platform said no more page follows (false: stopped at 64 pages).
Result<bool> business_sync_exchange(App& app, std::uint64_t generation);

// Projects, then VT books with anomaly sheets, then missions: what the platform confirms gone is purged here,
// through the kinds' rows.
Status receive_deletion_notices(App& app, std::uint64_t generation);

// {"conflicts","operations","reconciliationRequired"} under the store write lock and a signed-in session.
Result<nlohmann::json> sync_status_summary(AppState& state);
// The summary between two checks of the central guard and of the session generation.
Result<nlohmann::json> guarded_sync_status(App& app, std::uint64_t generation);

// The notifier of the pull notices (null: the program's own); tests give a double.
void use_desktop_notifier(platform::DesktopNotifier* notifier);

}  // namespace qv::cloud::sync
