// The replication status summary (what waits, what conflicts, how many server restores await the user) and
// the mission notices shown after each pull of a cycle.

#include <atomic>

#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "cloud/business/platform_post.hpp"
#include "cloud/business/session.hpp"
#include "cloud/platform_call.hpp"
#include "cloud/sync/engine.hpp"
#include "cloud/sync/status.hpp"
#include "commands/business/business.hpp"
#include "commands/missions/missions.hpp"
#include "database/sync/engine_store.hpp"
#include "guards/guards.hpp"
#include "platform/notifications.hpp"

namespace qv::commands::business {
namespace {

using database::Connection;
namespace cb = cloud::business;

// The slot is built on first use, so it does not depend on the order in which static objects are
// initialised. It is atomic because the notifier may be replaced on one thread while another reads
// it.
std::atomic<platform::DesktopNotifier*>& notifier_slot() {
  static std::atomic<platform::DesktopNotifier*> slot{nullptr};
  return slot;
}

// Null in the slot means the platform's own notifier. The pointer is read once, so the test and
// the dereference use the same value.
platform::DesktopNotifier& notifier() {
  platform::DesktopNotifier* set = notifier_slot().load();
  return set ? *set : platform::desktop_notifier();
}

// Fails when the central guard refuses or when the session generation is no longer the one the
// caller passed in.
Status checked(App& app, std::uint64_t generation) {
  TRY(guards::check_central_guard(cb::process_of(app)));
  if (cloud::session_generation() != generation) return fail(AppError::session(cb::kProfileChangedMessage));
  return {};
}

}  // namespace

// Stores the pointer without owning it: the object must outlive its last use here. Passing null
// brings the platform notifier back.
void use_desktop_notifier(platform::DesktopNotifier* n) { notifier_slot().store(n); }

// The Store stays locked from the session check to the return, so the three parts of the summary
// are read under one lock.
Result<nlohmann::json> sync_status_summary(AppState& state) {
  auto store = TRY(guards::lock_store_for_write(state));
  TRY(guards::require_session(*store));
  Connection& conn = *TRY(connection_of(*store));
  const Clock& clock = state.process.clock();
  nlohmann::json summary = TRY(cloud::sync::list_sync_status(conn, clock));
  summary["conflicts"] = TRY(cloud::sync::list_unresolved_conflicts(conn, clock));
  summary["reconciliationRequired"] = TRY(database::awaiting_restores(conn));
  return summary;
}

// The check runs twice because the profile can change while the Store is awaited or read. With
// generation 4 passed in and 5 current after the read, the summary is dropped and the
// profile-changed error is returned.
Result<nlohmann::json> guarded_sync_status(App& app, std::uint64_t generation) {
  if (!app.state) return fail(AppError::storage(guards::kStoreUnavailableMessage));
  TRY(checked(app, generation));
  nlohmann::json summary = TRY(sync_status_summary(*app.state));
  TRY(checked(app, generation));
  return summary;
}

// Gives no value on any failure, which differs from an empty map: an empty map says that no
// mission was stored, while no value makes `notify_mission_notices` stay silent.
MissionSnapshot mission_snapshot(App& app) {
  if (!app.state) return std::nullopt;
  auto store = guards::lock_store_for_write(*app.state);
  if (!store) return std::nullopt;
  auto conn = connection_of(**store);
  if (!conn) return std::nullopt;
  auto missions = missions::load_all_missions(**conn);
  if (!missions) return std::nullopt;
  std::map<std::string, protocol::mission::Mission, std::less<>> snapshot;
  for (auto& m : *missions) snapshot.emplace(std::move(m.id), std::move(m.mission));
  return snapshot;
}

// Compares the missions stored now with a snapshot taken earlier. Failures are swallowed, since
// the function returns nothing and notices are optional.
void notify_mission_notices(App& app, const MissionSnapshot& snapshot) {
  if (!snapshot || !app.state) return;
  std::vector<protocol::mission::MissionNotice> notices;
  {
    // The lock lives only in this block, so the event and the desktop notices go out after the
    // Store is released.
    auto store = guards::lock_store_for_write(*app.state);
    if (!store) return;
    auto user = guards::require_session(**store);
    auto conn = connection_of(**store);
    if (user && conn) {
      if (auto computed = missions::mission_notices(**conn, *snapshot, *user, app.state->process)) {
        notices = std::move(*computed);
      }
    }
  }
  if (notices.empty()) return;
  nlohmann::json payload = nlohmann::json::array();
  for (const auto& [title, body] : notices) payload.push_back(nlohmann::json::array({title, body}));
  // With the replace handler, invalid UTF-8 in a title or body becomes the replacement character;
  // the default handler would throw here. One notice gives the compact text [["title","body"]].
  app.emit(kMissionNoticesEvent, payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  missions::show_mission_notices(notifier(), notices);
}

}  // namespace qv::commands::business
