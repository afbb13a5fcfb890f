#include "commands/sync/sync.hpp"

#include <nlohmann/json.hpp>

#include "cloud/platform_call.hpp"
#include "cloud/sync/cycle.hpp"
#include "cloud/sync/engine.hpp"
#include "guards/scope.hpp"

namespace qv::commands::sync {
Result<nlohmann::json> business_sync_run(App& app) { return ::qv::cloud::sync::run_business_sync_cycle(app); }

Result<nlohmann::json> business_sync_status(App& app) {
  return ::qv::cloud::sync::guarded_sync_status(app, ::qv::cloud::session_generation());
}

Status business_sync_resolve(AppState& state, std::string operation_id, std::string choice,
                             std::int64_t remote_revision) {
  // A resolution writes the chosen version into the local tables and queues it: a change, refused to the reader.
  auto scope = TRY(guards::enter(state, {.writes = true}));
  database::Connection& conn = scope.conn();
  return database::in_write_transaction(conn, [&]() -> Status {
    return cloud::sync::resolve_sync_conflict(conn, operation_id, choice, remote_revision, scope.clock(),
                                              scope.process());
  });
}

Status business_sync_reconcile(AppState& state) {
  auto scope = TRY(guards::enter(state));
  database::Connection& conn = scope.conn();
  return database::in_write_transaction(conn,
                              [&]() -> Status { return cloud::sync::acknowledge_server_restore(conn, scope.clock()); });
}

}  // namespace qv::commands::sync
