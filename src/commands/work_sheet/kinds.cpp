// The work sheet kind ("fiche_travail"): a received sheet written through the family's own entry point, and
// the purge of a deleted project's sheets.

#include "commands/work_sheet/kinds.hpp"

#include "commands/work_sheet/work_sheet.hpp"
#include "database/sync/outbox.hpp"
#include "protocol/payload.hpp"

namespace qv::commands::work_sheet {
namespace {

Status apply_received(database::Connection& conn, const protocol::State& state, const Clock&) {
  const auto* sheet = state.payload.get_if<protocol::FicheTravail>();
  if (!sheet) return fail(database::sync_invalid_error());
  return apply_remote_work_sheet(conn, state.entity_id.to_string(), state.project_id.to_string(), state.accepted_at,
                                 *sheet);
}

constexpr std::string_view kPurge[] = {
    "DELETE FROM fiches_travail WHERE project_id=?1",
};

const database::ReplicatedKind kRows[] = {
    {.kind = protocol::EntityKind::kFicheTravail,
     .table = "fiches_travail",
     .apply_received = &apply_received,
     .project_purge = kPurge},
};

}  // namespace

std::span<const database::ReplicatedKind> replicated_kinds() { return kRows; }

}  // namespace qv::commands::work_sheet
