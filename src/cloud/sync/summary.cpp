// The replication status summary: what waits, what conflicts, how many server restores await the user.

#include <nlohmann/json.hpp>

#include "cloud/business/platform_post.hpp"
#include "cloud/business/session.hpp"
#include "cloud/platform_call.hpp"
#include "cloud/sync/cycle.hpp"
#include "cloud/sync/engine.hpp"
#include "cloud/sync/status.hpp"
#include "database/sync/engine_store.hpp"
#include "guards/guards.hpp"
#include "guards/project_access.hpp"
#include "guards/scope.hpp"

namespace qv::cloud::sync {
namespace {

Status summary_checked(App& app, std::uint64_t generation) {
  TRY(guards::check_central_guard(business::process_of(app)));
  if (session_generation() != generation) return fail(AppError::session(business::kProfileChangedMessage));
  return {};
}

}  // namespace

Result<nlohmann::json> sync_status_summary(AppState& state) {
  auto scope = TRY(guards::enter(state));
  database::Connection& conn = scope.conn();
  const Clock& clock = state.process.clock();
  nlohmann::json summary = TRY(list_sync_status(conn, clock));
  // A project held back keeps its conflicts in sight, with the refusal that waits on it.
  const auto access = TRY(guards::ProjectAccessSnapshot::read(conn, scope.user(), state.process));
  summary["conflicts"] = TRY(list_unresolved_conflicts(conn, access, state.process));
  summary["reconciliationRequired"] = TRY(database::awaiting_restores(conn));
  return summary;
}

Result<nlohmann::json> guarded_sync_status(App& app, std::uint64_t generation) {
  if (!app.state) return fail(AppError::storage(guards::kStoreUnavailableMessage));
  TRY(summary_checked(app, generation));
  nlohmann::json summary = TRY(sync_status_summary(*app.state));
  TRY(summary_checked(app, generation));
  return summary;
}

}  // namespace qv::cloud::sync
