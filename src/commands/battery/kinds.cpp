// The battery test kind: tests received, purged for good, and their rows of a deleted project.

#include "commands/battery/kinds.hpp"

#include "commands/battery/battery.hpp"
#include "database/sync/engine_store.hpp"

namespace qv::battery {
namespace {

Status apply_received(database::Connection& conn, const protocol::State& state, const Clock& clock) {
  return apply_remote_battery_test(conn, state, clock);
}

bool remote_deletion(const protocol::Operation& operation, const protocol::Receipt& receipt) {
  return receipt.state && receipt.state->payload.kind() == operation.payload.kind() &&
         database::payload_marks_deleted(receipt.state->payload);
}

// A conflicting deletion settles for the deletion; a test purged here meanwhile is purged again.
Status receipt_follow_up(database::Connection& conn, const protocol::Operation& operation,
                         const protocol::Receipt& receipt, const Clock& clock) {
  const std::string project = operation.project_id.to_string();
  const std::string entity = operation.entity_id.to_string();
  if (receipt.status == "conflict" && remote_deletion(operation, receipt)) {
    TRY(database::supersede_open_operations(conn, protocol::EntityKind::kBatteryTest, entity));
    TRY(purge_battery_test(conn, project, entity, clock));
  } else if (receipt.status == "conflict" && database::payload_marks_deleted(operation.payload)) {
    TRY(database::supersede_open_operations(conn, protocol::EntityKind::kBatteryTest, entity));
    TRY(database::reenqueue_operation(conn, operation, clock));
  }
  if (TRY(battery_test_purged(conn, entity))) TRY(purge_battery_test(conn, project, entity, clock));
  return {};
}

constexpr std::string_view kPurge[] = {
    "DELETE FROM battery_tests WHERE project_id=?1",
    "DELETE FROM battery_test_purges WHERE project_id=?1",
};

const database::ReplicatedKind kRows[] = {
    {.kind = protocol::EntityKind::kBatteryTest,
     .table = "battery_tests",
     .apply_received = &apply_received,
     .purge_entity = &purge_battery_test,
     .purged = &battery_test_purged,
     .project_purge = kPurge,
     .receipt_follow_up = &receipt_follow_up},
};

}  // namespace

std::span<const database::ReplicatedKind> replicated_kinds() { return kRows; }

}  // namespace qv::battery
