#include "database/sync/replicated_kinds.hpp"

#include <mutex>

namespace qv::database {
namespace {

struct Installed {
  std::once_flag once;
  std::vector<ReplicatedKind> rows;
};

Installed& installed() {
  static Installed cell;
  return cell;
}

}  // namespace

void install_replicated_kinds(std::vector<ReplicatedKind> rows) {
  Installed& cell = installed();
  std::call_once(cell.once, [&] { cell.rows = std::move(rows); });
}

std::span<const ReplicatedKind> replicated_kinds() { return installed().rows; }

const ReplicatedKind* replicated_kind(protocol::EntityKind kind) {
  for (const ReplicatedKind& row : replicated_kinds())
    if (row.kind == kind) return &row;
  return nullptr;
}

Status purge_replicated_entity(Connection& conn, protocol::EntityKind kind, std::string_view project_id,
                               std::string_view entity_id, const Clock& clock) {
  const ReplicatedKind* row = replicated_kind(kind);
  if (!row || !row->purge_entity) return fail(AppError::validation(kUnavailableMessage));
  return row->purge_entity(conn, project_id, entity_id, clock);
}

}  // namespace qv::database
