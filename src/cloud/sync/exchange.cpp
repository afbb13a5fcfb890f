// The pull exchange: the one-time cursor resets of the rows, the deletion notices, the project access, up to 64 pages of
// accepted states (each applied whole in its own transaction, its cursor with it), then the project access
// once more. The Store is held only around local work, never while a request is in flight.

#include <string>

#include <nlohmann/json.hpp>

#include "cloud/business/platform_post.hpp"
#include "cloud/business/session.hpp"
#include "cloud/platform_call.hpp"
#include "cloud/sync/cycle.hpp"
#include "cloud/sync/pull.hpp"
#include "database/sql/profile_binding.hpp"
#include "database/sql/sqlite_error.hpp"
#include "database/sync/pull_store.hpp"
#include "database/sync/replicated_kinds.hpp"
#include "domain/log.hpp"
#include "guards/guards.hpp"
#include "guards/scope.hpp"
#include "protocol/envelope.hpp"

namespace qv::cloud::sync {
namespace {

using database::Connection;

// A stored value this program wrote that no longer reads: logged, answered with the vault's storage text.
AppError stored_value_error(std::string_view what) {
  log::get("quentrovia_studio_lib::cloud")->error("Valeur de synchronisation illisible : {}", what);
  return AppError::storage(guards::kVaultMessage);
}

// The pull's local steps are those of a background run the signed-in user started: they go on when the page
// locks (guards/scope.hpp).
Status reset_cursor_once(AppState& state) {
  auto store = TRY(guards::hold_store_without_session(state));
  Connection& conn = *TRY(connection_of(*store));
  return database::in_write_transaction(conn, [&] { return reset_cursor_for_new_kinds(conn); });
}

// The body of the next page request, from the binding and the stored cursor.
Result<std::string> next_pull_request(AppState& state) {
  auto store = TRY(guards::hold_store_without_session(state));
  Connection& conn = *TRY(connection_of(*store));
  auto binding = TRY(database::profile_binding(conn));
  if (!binding) return fail(database::from_sqlite_error(database::SqliteFailure::other()));
  const std::string organization = std::move(binding->organization_id);
  const auto cursor_text = TRY(database::stored_cursor(conn));
  store.unlock();
  protocol::PullRequest request;
  // Each kind whose states the platform sends only when asked names its flag in its row.
  for (const database::ReplicatedKind& row : database::replicated_kinds())
    if (row.pull_flag) request.*row.pull_flag = true;
  auto org = protocol::Uuid::parse(organization);
  if (!org) return fail(stored_value_error("organisation"));
  request.organization_id = *org;
  if (cursor_text) {
    auto cursor = protocol::cursor_from_json(*cursor_text);
    if (!cursor) return fail(stored_value_error("curseur"));
    request.cursor = std::move(*cursor);
  }
  request.limit = kPageLimit;
  return protocol::pull_request_to_json(request);
}

Status apply_pulled_page(AppState& state, const protocol::Page& page) {
  auto store = TRY(guards::hold_store_without_session(state));
  Connection& conn = *TRY(connection_of(*store));
  return database::in_write_transaction(conn, [&] { return apply_pull_page(conn, page, state.process.clock()); });
}

}  // namespace

Result<bool> business_sync_exchange(App& app, std::uint64_t generation) {
  if (!app.state) return fail(AppError::storage(guards::kStoreUnavailableMessage));
  AppState& state = *app.state;
  TRY(reset_cursor_once(state));
  TRY(receive_deletion_notices(app, generation));
  TRY(business::pull_project_access(app, generation));
  for (int page_count = 0;; ++page_count) {
    if (page_count == kMaxPages) return false;
    const std::string body = TRY(next_pull_request(state));
    const std::string text =
        TRY(business::platform_exchange(app, "/v1/sync/pull", body, &business::ensure_central_session, false,
                                        business::ReplyCheck::kByStrictReader));
    auto page = protocol::page_from_json(text);
    if (!page) return fail(business::sync_interrupted_error());
    TRY(guards::check_central_guard(state.process));
    if (session_generation() != generation) return fail(AppError::session(business::kProfileChangedMessage));
    TRY(apply_pulled_page(state, *page));
    if (!page->more) break;
  }
  TRY(business::pull_project_access(app, generation));
  return true;
}

}  // namespace qv::cloud::sync
