// The battery test kind: tests received, purged for good, and their rows of a deleted project.

#include "commands/battery/kinds.hpp"

#include "commands/battery/battery.hpp"
#include "database/sync/engine_store.hpp"
#include "protocol/battery_test.hpp"
#include "protocol/validity.hpp"

namespace qv::commands::battery {
namespace {

Status apply_received(database::Connection& conn, const protocol::State& state, const Clock& clock) {
  return apply_remote_battery_test(conn, state, clock);
}

// A conflicting deletion settles for the deletion; a test purged here meanwhile is purged again.
Status receipt_follow_up(database::Connection& conn, const protocol::Operation& operation,
                         const protocol::Receipt& receipt, const Clock& clock) {
  return database::settle_purgeable_receipt(
      conn, operation, receipt,
      [&](std::string_view project, std::string_view entity) { return purge_battery_test(conn, project, entity, clock); },
      [&](std::string_view entity) { return battery_test_purged(conn, entity); }, clock);
}

// The push pass's backfill of the tests saved before the workstation was bound.
Status backfill(database::Connection& tx, const Clock& clock) {
  TRY(enqueue_local_battery_tests(tx, clock));
  return {};
}

bool always(const protocol::Payload&) { return true; }

constexpr database::Repair kRepairs[] = {{.step = 8, .run = &backfill}};

constexpr database::Sql kPurge[] = {
    "DELETE FROM battery_tests WHERE project_id=?1",
    "DELETE FROM battery_test_purges WHERE project_id=?1",
};

// A purged test's operations leave the outbox once the platform has answered them.
constexpr std::string_view kErasable[] = {
    "op.status NOT IN ('pending','blocked') AND EXISTS (SELECT 1 FROM battery_test_purges WHERE id = op.entity_id)",
};

const database::ReplicatedKind kRows[] = {
    {.kind = protocol::EntityKind::kBatteryTest,
     .table = "battery_tests",
     .apply_received = &apply_received,
     .payload_valid = &protocol::record_payload_is_valid<protocol::BatteryTest, &protocol::battery_test_is_valid>,
     .heavy = &always,
     .follows_project = true,
     .receipt_follow_up = &receipt_follow_up,
     .pull_flag = &protocol::PullRequest::with_battery_tests,
     .pulled_deletion = database::PulledDeletion::kPurge,
     .purge_entity = &purge_battery_test,
     .purged = &battery_test_purged,
     .erasable = kErasable,
     .repairs = kRepairs,
     .project_purge = kPurge},
};

}  // namespace

std::span<const database::ReplicatedKind> replicated_kinds() { return kRows; }

}  // namespace qv::commands::battery
