#include "database/sync/replicated_kinds.hpp"

#include <algorithm>

#include "domain/installed_table.hpp"

namespace qv::database {
namespace {

InstalledTable<ReplicatedKind>& installed() {
  static InstalledTable<ReplicatedKind> table;
  return table;
}

// What one row's own policy calls for.
void row_gaps(const ReplicatedKind& row, std::vector<std::string>& gaps) {
  const std::string name(protocol::entity_kind_name(row.kind));
  auto need = [&](bool present, std::string_view hook) {
    if (!present) gaps.push_back(name + " : " + std::string(hook) + " absent");
  };
  // Every kind: its table, the writer of its accepted states and its payload check.
  need(!row.table.empty(), "table");
  need(row.apply_received != nullptr, "apply_received");
  need(row.payload_valid != nullptr, "payload_valid");
  switch (row.pulled_deletion) {
    case PulledDeletion::kNone:
      break;
    case PulledDeletion::kPurge:
      need(row.purged != nullptr, "purged");
      need(row.purge_entity != nullptr, "purge_entity");
      break;
    case PulledDeletion::kRemove:
    case PulledDeletion::kRemoveOnce:
      need(row.delete_entity != nullptr, "delete_entity");
      break;
    case PulledDeletion::kApply:
      break;
  }
  // A deletion the platform settles comes back in receipts too: a conflicting deletion settles there.
  if (row.pulled_deletion != PulledDeletion::kNone) need(row.receipt_follow_up != nullptr, "receipt_follow_up");
  // A refused chain kept as it is leaves the entity's work to the follow-up.
  if (row.keeps_refused_chain) need(row.receipt_follow_up != nullptr, "receipt_follow_up");
  if (!row.deletion_notice.endpoint.empty()) {
    need(!row.deletion_notice.list.empty(), "deletion_notice");
    need(row.purge_entity != nullptr, "purge_entity");
  }
  // The frozen versions are recorded for the entities held here: both hooks or neither.
  if (row.holds || row.record_frozen_version) {
    need(row.holds != nullptr, "holds");
    need(row.record_frozen_version != nullptr, "record_frozen_version");
  }
  const PullNotices& n = row.pull_notices;
  if (!n.event.empty() || n.before || n.after || n.show) need(!n.event.empty() && n.before && n.after && n.show, "pull_notices");
  for (const Repair& repair : row.repairs) need(repair.run != nullptr, "repairs");
  // The project list's figures: a count and the keys it adds to, both or neither.
  if (row.count || !row.figures.empty()) {
    need(row.count != nullptr, "count");
    need(!row.figures.empty(), "figures");
  }
}

// The repair series: steps 2 to the last, each once (step 1 is the engine's).
void repair_gaps(std::span<const ReplicatedKind> rows, std::vector<std::string>& gaps) {
  std::vector<int> steps;
  for (const ReplicatedKind& row : rows)
    for (const Repair& repair : row.repairs) steps.push_back(repair.step);
  std::sort(steps.begin(), steps.end());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const int step = steps[i];
    if (step < 2) gaps.push_back("réparations : étape " + std::to_string(step) + " hors de la série");
    if (i > 0 && steps[i - 1] == step) gaps.push_back("réparations : étape " + std::to_string(step) + " en double");
    const int previous = i > 0 ? steps[i - 1] : 1;
    for (int missing = previous + 1; missing < step; ++missing)
      gaps.push_back("réparations : étape " + std::to_string(missing) + " absente");
  }
}

}  // namespace

std::vector<std::string> replicated_kind_gaps(std::span<const ReplicatedKind> rows) {
  std::vector<std::string> gaps;
  for (std::size_t i = 0; i < protocol::kEntityKindCount; ++i) {
    const auto kind = static_cast<protocol::EntityKind>(i);
    const std::string name(protocol::entity_kind_name(kind));
    const auto found = std::count_if(rows.begin(), rows.end(), [&](const ReplicatedKind& row) { return row.kind == kind; });
    if (found == 0) gaps.push_back(name + " : aucune ligne");
    if (found > 1) gaps.push_back(name + " : plusieurs lignes");
  }
  for (const ReplicatedKind& row : rows) row_gaps(row, gaps);
  repair_gaps(rows, gaps);
  return gaps;
}

std::vector<std::string> install_replicated_kinds(std::vector<ReplicatedKind> rows) {
  std::vector<std::string> gaps = replicated_kind_gaps(rows);
  if (!gaps.empty()) return gaps;
  installed().install([&] { return std::move(rows); });
  return {};
}

std::span<const ReplicatedKind> replicated_kinds() { return installed().rows(); }

const ReplicatedKind* replicated_kind(protocol::EntityKind kind) {
  for (const ReplicatedKind& row : replicated_kinds())
    if (row.kind == kind) return &row;
  return nullptr;
}

const ReplicatedKind* replicated_kind(std::string_view name) {
  const auto kind = protocol::entity_kind_from_name(name);
  return kind ? replicated_kind(*kind) : nullptr;
}

Status purge_replicated_entity(Connection& conn, protocol::EntityKind kind, std::string_view project_id,
                               std::string_view entity_id, const Clock& clock) {
  const ReplicatedKind* row = replicated_kind(kind);
  if (!row || !row->purge_entity) return fail(AppError::validation(kUnavailableMessage));
  return row->purge_entity(conn, project_id, entity_id, clock);
}

}  // namespace qv::database
