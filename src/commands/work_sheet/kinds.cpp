// The work sheet kind ("fiche_travail"): a received sheet written through the family's own entry point, a
// deletion the platform holds removing the sheet and its scan, the follow-up of a receipt that answers a
// deletion, and the purge of a deleted project's sheets.

#include "commands/work_sheet/kinds.hpp"

#include "commands/work_sheet/work_sheet.hpp"
#include "database/sync/engine_store.hpp"
#include "database/sync/outbox.hpp"
#include "protocol/fiche_travail.hpp"
#include "protocol/payload.hpp"
#include "protocol/validity.hpp"

namespace qv::commands::work_sheet {
namespace {

constexpr std::string_view kDeletedOnThePlatform = "fiche_travail_deleted";

Status apply_received(database::Connection& conn, const protocol::State& state, const Clock&) {
  const auto* sheet = state.payload.get_if<protocol::FicheTravail>();
  if (!sheet) return fail(database::sync_invalid_error());
  return apply_remote_work_sheet(conn, state.entity_id.to_string(), state.project_id.to_string(), state.accepted_at,
                                 *sheet);
}

// The platform deleted the sheet (a conflict carrying its deletion, or the code that says so): the sheet goes
// here too. A local deletion that met a newer version is queued again on that version.
Status receipt_follow_up(database::Connection& conn, const protocol::Operation& operation,
                         const protocol::Receipt& receipt, const Clock& clock) {
  const std::string entity = operation.entity_id.to_string();
  const bool conflict = receipt.answer() == protocol::ReceiptStatus::kConflict;
  if ((conflict && database::receipt_answers_deletion(operation, receipt)) ||
      (receipt.code && *receipt.code == kDeletedOnThePlatform)) {
    TRY(database::supersede_open_operations(conn, protocol::EntityKind::kFicheTravail, entity));
    return delete_work_sheet_row(conn, entity);
  }
  if (conflict && database::payload_marks_deleted(operation.payload)) {
    TRY(database::supersede_open_operations(conn, protocol::EntityKind::kFicheTravail, entity));
    return database::reenqueue_operation(conn, operation, clock);
  }
  return {};
}

// The push pass's backfill of the sheets saved before the workstation was bound.
Status backfill(database::Connection& tx, const Clock& clock) {
  TRY(enqueue_local_work_sheets(tx, clock));
  return {};
}

constexpr database::Repair kRepairs[] = {{.step = 10, .run = &backfill}};

constexpr database::Sql kPurge[] = {
    "DELETE FROM fiches_travail WHERE project_id=?1",
};

const database::ReplicatedKind kRows[] = {
    {.kind = protocol::EntityKind::kFicheTravail,
     .table = "fiches_travail",
     .apply_received = &apply_received,
     .payload_valid = &protocol::record_payload_is_valid<protocol::FicheTravail, &protocol::validate_work_sheet>,
     .follows_project = true,
     .receipt_follow_up = &receipt_follow_up,
     .pull_flag = &protocol::PullRequest::with_fiches_travail,
     .pulled_deletion = database::PulledDeletion::kRemove,
     .delete_entity = &delete_work_sheet_row,
     .repairs = kRepairs,
     .project_purge = kPurge},
};

}  // namespace

std::span<const database::ReplicatedKind> replicated_kinds() { return kRows; }

}  // namespace qv::commands::work_sheet
