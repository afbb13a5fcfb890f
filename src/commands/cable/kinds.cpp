// The cable kinds: cable-life sheets, the project's cable settings and the cable-type catalogue (one type
// record per project and type).

#include "commands/cable/kinds.hpp"

#include "cloud/sync/engine.hpp"
#include "commands/cable/cable.hpp"
#include "database/sync/engine_store.hpp"
#include "database/sync/outbox.hpp"
#include "protocol/cable/records.hpp"
#include "protocol/cable/rules.hpp"
#include "protocol/validity.hpp"

namespace qv::commands::cable {
namespace {

// Checks no payload here, unlike the two functions below: the State overload in store.cpp refuses
// a payload that is not a sheet.
Status apply_life(database::Connection& conn, const protocol::State& state, const Clock& clock) {
  return apply_remote_cable_life(conn, state, clock);
}

// A payload of another kind fails the apply instead of being skipped. The state's project is not
// passed on, because cable_types rows are keyed by the type's own id and the records of several
// projects land on the same row.
Status apply_type(database::Connection& conn, const protocol::State& state, const Clock&) {
  const auto* type = state.payload.get_if<protocol::CableType>();
  if (!type) return fail(database::sync_invalid_error());
  return apply_remote_cable_type(conn, *type);
}

// The platform's acceptance time, not the local clock, becomes the row's updated_at.
Status apply_settings(database::Connection& conn, const protocol::State& state, const Clock&) {
  const auto* settings = state.payload.get_if<protocol::CableSettings>();
  if (!settings) return fail(database::sync_invalid_error());
  return apply_remote_cable_settings(conn, state.project_id.to_string(), *settings, state.accepted_at);
}

// A receipt without a code matches nothing.
bool coded(const protocol::Receipt& receipt, std::string_view code) { return receipt.code && *receipt.code == code; }

// Settles the local sheet once the platform has answered one of its operations. The cases run from
// the strongest: the sheet is gone on the platform, our deletion met a conflict, our deletion was
// refused. Other answers change nothing here.
Status life_follow_up(database::Connection& conn, const protocol::Operation& operation,
                      const protocol::Receipt& receipt, const Clock& clock) {
  const std::string entity = operation.entity_id.to_string();
  const bool deletion = database::payload_marks_deleted(operation.payload);
  const auto answer = receipt.answer();
  const bool conflict = answer == protocol::ReceiptStatus::kConflict;
  // Tested before the resend below: a conflict over our own deletion that is itself answered by a
  // deletion must end in removal, not in another round trip.
  if ((conflict && database::receipt_answers_deletion(operation, receipt)) || coded(receipt, "cable_deleted")) {
    TRY(database::supersede_open_operations(conn, protocol::EntityKind::kFicheVieCable, entity));
    return delete_cable_life(conn, entity);
  }
  // Our deletion stands against the other change and is queued again. The open operations are
  // superseded first; in the other order the new one would be closed with them.
  if (conflict && deletion) {
    TRY(database::supersede_open_operations(conn, protocol::EntityKind::kFicheVieCable, entity));
    return database::reenqueue_operation(conn, operation, clock);
  }
  if (answer == protocol::ReceiptStatus::kRejected && deletion) {
    // The refused deletion is undone: the sheet comes back as the platform holds it.
    TRY(database::supersede_operation(conn, operation.operation_id.to_string()));
    // The base is the last platform state kept for the sheet. Without one there is nothing to
    // restore from and the follow-up ends without error, while a base that cannot be read fails
    // it.
    auto base = TRY(database::sync_base_text(conn, protocol::EntityKind::kFicheVieCable, entity));
    if (!base) return {};
    auto state = protocol::state_from_json(*base);
    if (!state) return fail(database::sync_invalid_error());
    // A base that marks the sheet deleted is not applied, since that would only delete it again.
    if (!database::payload_marks_deleted(state->payload)) TRY(cloud::sync::apply_remote_entities(conn, *state, clock));
  }
  return {};
}

// Follows life_follow_up for types, without its last case: a plain rejection of a type's deletion
// restores nothing here.
Status type_follow_up(database::Connection& conn, const protocol::Operation& operation,
                      const protocol::Receipt& receipt, const Clock& clock) {
  const std::string entity = operation.entity_id.to_string();
  const bool conflict = receipt.answer() == protocol::ReceiptStatus::kConflict;
  if ((conflict && database::receipt_answers_deletion(operation, receipt)) || coded(receipt, "cable_type_deleted")) {
    TRY(database::supersede_open_operations(conn, protocol::EntityKind::kCableType, entity));
    // The operation's entity id is derived from the project and the type, so it does not find the
    // local row. The type's own id has to come from the payload.
    const auto* type = operation.payload.get_if<protocol::CableType>();
    if (type) TRY(conn.execute("DELETE FROM cable_types WHERE id=?1", type->id));
    return {};
  }
  if (conflict && database::payload_marks_deleted(operation.payload)) {
    TRY(database::supersede_open_operations(conn, protocol::EntityKind::kCableType, entity));
    return database::reenqueue_operation(conn, operation, clock);
  }
  return {};
}

// The push pass's backfill of the sheets, settings and types saved before the workstation was bound.
Status backfill(database::Connection& tx, const Clock& clock) { return enqueue_local_cable_records(tx, clock); }

// One run covers sheets, settings and types, which is why only the sheet row of kRows lists it.
// Running it again does not queue a record twice, as it takes only those never sent.
constexpr database::Repair kRepairs[] = {{.step = 9, .run = &backfill}};

// The history goes first because its subquery finds the sheets through cable_lives: once those
// rows were deleted it would match nothing and leave the history behind.
constexpr database::Sql kLifePurge[] = {
    "DELETE FROM cable_life_history WHERE cable_id IN(SELECT id FROM cable_lives WHERE project_id=?1)",
    "DELETE FROM cable_lives WHERE project_id=?1",
};
constexpr database::Sql kSettingsPurge[] = {
    "DELETE FROM cable_settings WHERE project_id=?1",
};

// The cable records came after the first pulls of some workstations: their first pull asking for them
// starts from the beginning, once.
constexpr std::string_view kCableCursorReset = "sync.cables.v1";

// The three rows share one pull flag and one cursor reset, so the kinds are asked for together.
// Settings name no deletion handling or follow-up. Types name no project purge, because their rows
// carry no project and serve the others too. The designated initialisers must keep the order of
// the struct's fields.
const database::ReplicatedKind kRows[] = {
    {.kind = protocol::EntityKind::kFicheVieCable,
     .table = "cable_lives",
     .apply_received = &apply_life,
     .payload_valid = &protocol::record_payload_is_valid<protocol::FicheVieCable, &protocol::cable::is_valid_cable_sheet>,
     .follows_project = true,
     .receipt_follow_up = &life_follow_up,
     .pull_flag = &protocol::PullRequest::with_cables,
     .cursor_reset = kCableCursorReset,
     .pulled_deletion = database::PulledDeletion::kRemoveOnce,
     .delete_entity = &delete_cable_life,
     .repairs = kRepairs,
     .project_purge = kLifePurge},
    {.kind = protocol::EntityKind::kCableSettings,
     .table = "cable_settings",
     .apply_received = &apply_settings,
     .payload_valid = &protocol::record_payload_is_valid<protocol::CableSettings, &protocol::cable::validate_cable_settings>,
     .follows_project = true,
     .pull_flag = &protocol::PullRequest::with_cables,
     .cursor_reset = kCableCursorReset,
     .project_purge = kSettingsPurge},
    // A deleted type is removed by its writer.
    {.kind = protocol::EntityKind::kCableType,
     .table = "cable_types",
     .apply_received = &apply_type,
     .payload_valid = &protocol::record_payload_is_valid<protocol::CableType, &protocol::cable::is_replicable_cable_type>,
     .follows_project = true,
     .receipt_follow_up = &type_follow_up,
     .pull_flag = &protocol::PullRequest::with_cables,
     .cursor_reset = kCableCursorReset,
     .pulled_deletion = database::PulledDeletion::kApply},
};

}  // namespace

std::span<const database::ReplicatedKind> replicated_kinds() { return kRows; }

}  // namespace qv::commands::cable
