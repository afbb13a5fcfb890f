#include "cloud/sync/pull.hpp"

#include <string>

#include "cloud/sync/engine.hpp"
#include "database/sql/profile_binding.hpp"
#include "database/sync/engine_store.hpp"
#include "database/sync/outbox.hpp"
#include "database/sync/pull_store.hpp"
#include "database/sync/replicated_kinds.hpp"
#include "domain/log.hpp"
#include "domain/time.hpp"

namespace qv::cloud::sync {
namespace {

using database::Connection;
using protocol::EntityKind;
using protocol::State;

// Whether this build can settle a state of the kind: the row holds every hook the pull may call for it. A
// state it cannot settle is passed over (and logged) rather than refusing its page: a refused page rolls back
// and its cursor never moves, so one kind's gap would stop every later page, and every push, for good.
bool settles(const State& state) {
  const database::ReplicatedKind* row = database::replicated_kind(state.payload.kind());
  bool hooks = row && row->apply_received;
  if (hooks) {
    switch (row->pulled_deletion) {
      case database::PulledDeletion::kPurge:
        hooks = row->purged && row->purge_entity;
        break;
      case database::PulledDeletion::kRemove:
      case database::PulledDeletion::kRemoveOnce:
        hooks = row->delete_entity != nullptr;
        break;
      case database::PulledDeletion::kNone:
      case database::PulledDeletion::kApply:
        break;
    }
  }
  if (hooks) return true;
  log::get("quentrovia_studio_lib::cloud::sync")
      ->error("État reçu non appliqué, type sans traitement : {} {}", state.payload.kind_name(),
              state.entity_id.to_string());
  return false;
}

// The rule of a kind whose records carry a deletion (its row's pulled_deletion): how the state is settled, or
// false to go on with the ordinary application.
Result<bool> apply_deletion_rule(Connection& tx, const database::ReplicatedKind& row, const State& state,
                                 const Clock& clock) {
  const EntityKind kind = state.payload.kind();
  const std::string entity = state.entity_id.to_string();
  const bool deleted = database::payload_marks_deleted(state.payload);
  switch (row.pulled_deletion) {
    case database::PulledDeletion::kNone:
      return false;
    case database::PulledDeletion::kPurge:
      // Purged here: the state has nothing left to change. A deletion purges (its base goes with it).
      if (TRY(row.purged(tx, entity))) return true;
      if (!deleted) return false;
      TRY(database::supersede_open_operations(tx, kind, entity));
      TRY(row.purge_entity(tx, state.project_id.to_string(), entity, clock));
      return true;
    case database::PulledDeletion::kRemove:
    case database::PulledDeletion::kRemoveOnce:
      // A deletion known here passes over the changes pulled after it, or every state for kRemoveOnce.
      if ((!deleted || row.pulled_deletion == database::PulledDeletion::kRemoveOnce) &&
          TRY(database::deletion_known(tx, kind, entity)))
        return true;
      if (!deleted) return false;
      TRY(database::upsert_sync_base(tx, state));
      TRY(database::supersede_open_operations(tx, kind, entity));
      TRY(row.delete_entity(tx, entity));
      return true;
    case database::PulledDeletion::kApply:
      if (!deleted) return false;
      TRY(database::upsert_sync_base(tx, state));
      TRY(database::supersede_open_operations(tx, kind, entity));
      TRY(apply_remote_entities(tx, state, clock));
      return true;
  }
  return false;
}

Status apply_state(Connection& tx, const State& state, const Clock& clock) {
  const std::string project = state.project_id.to_string();
  if (TRY(tx.query_row<bool>("SELECT EXISTS(SELECT 1 FROM project_tombstones WHERE project_id=?1)", project))) return {};
  const EntityKind kind = state.payload.kind();
  const std::string entity = state.entity_id.to_string();
  // The base is read per state: a state met twice in one page is skipped the second time.
  if (auto base = TRY(database::sync_base_text(tx, kind, entity))) {
    if (TRY(database::stored_base_revision(*base)) >= state.revision) return {};
  }
  if (!settles(state)) return {};
  if (TRY(apply_deletion_rule(tx, *database::replicated_kind(kind), state, clock))) return {};
  const bool open = TRY(database::has_open_operation(tx, kind, entity));
  TRY(database::upsert_sync_base(tx, state));
  // A local change still on its way keeps the business row: a disagreement comes back in its receipt. The
  // version a stored record froze on the platform is kept all the same.
  if (!open) return apply_remote_entities(tx, state, clock);
  return apply_frozen_version_if_held(tx, state, clock);
}

}  // namespace

Status apply_pull_page(Connection& tx, const protocol::Page& page, const Clock& clock) {
  const database::ProfileBinding binding = TRY(database::bound_profile(tx));
  if (page.cursor.organization_id.to_string() != binding.organization_id ||
      page.cursor.account_id.to_string() != binding.account_id)
    return fail(database::sync_invalid_error());
  const auto old_cursor = TRY(database::stored_cursor(tx));
  const std::string new_cursor = protocol::cursor_to_json(page.cursor);
  if (page.reset_reason)
    TRY(database::record_server_reset(tx, *page.reset_reason, old_cursor, new_cursor, time::format_rfc3339(clock.wall())));
  for (const State& state : page.events) TRY(apply_state(tx, state, clock));
  // A page that leaves the cursor where it was writes nothing: the stored text is the same either way, and an
  // empty page commits without a write to the disk.
  if (old_cursor && *old_cursor == new_cursor) return {};
  return database::store_cursor(tx, new_cursor);
}

Status reset_cursor_for_new_kinds(Connection& tx) {
  for (const database::ReplicatedKind& row : database::replicated_kinds())
    if (!row.cursor_reset.empty()) TRY(database::reset_cursor_once(tx, row.cursor_reset));
  return {};
}

}  // namespace qv::cloud::sync
