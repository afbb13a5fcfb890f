#include "database/sync/replicated_kinds.hpp"

#include <mutex>

namespace qv::database {
namespace {

using protocol::EntityKind;

struct Installed {
  std::once_flag once;
  std::vector<ReplicatedKind> rows;
};

Installed& installed() {
  static Installed cell;
  return cell;
}

// The hooks the engine calls for some kinds only.
enum Hook : unsigned {
  kPurge = 1u << 0,         // purge_entity: pulled deletions (battery tests, maintenance sheets), receipt
                            // follow-ups (photos), the platform's deletion notices (books, anomaly sheets, missions)
  kPurged = 1u << 1,        // purged: the pull's and the receipts' test of an entity purged here
  kDelete = 1u << 2,        // delete_entity: pulled deletions of cable-life and work sheets
  kFollowUp = 1u << 3,      // receipt_follow_up: the kinds whose receipts restore, purge or re-issue records
  kBackfill = 1u << 4,      // backfill: the four backfill steps of the push pass
  kFrozenVersion = 1u << 5, // holds and record_frozen_version: the ITE sheet's frozen versions
  kNotices = 1u << 6,       // pull_notices: the mission notices
  kKeepsChain = 1u << 7,    // keeps_refused_chain: the mission kinds' receipts re-issue nothing
};

struct Needs {
  EntityKind kind;
  unsigned hooks;
};

constexpr Needs kNeeds[] = {
    {EntityKind::kProject, 0},
    {EntityKind::kSheet, kFrozenVersion},
    {EntityKind::kGeoPlan, 0},
    {EntityKind::kGeoSource, 0},
    {EntityKind::kProcedureSession, 0},
    {EntityKind::kCahierVt, kPurge},
    {EntityKind::kCahierVtPhoto, kPurge | kPurged | kFollowUp},
    {EntityKind::kCahierVtAct, 0},
    {EntityKind::kProjectDocument, 0},
    {EntityKind::kFicheAnomalie, kPurge},
    {EntityKind::kPlanningEvent, 0},
    {EntityKind::kMapFeature, 0},
    {EntityKind::kBatteryTest, kPurge | kPurged | kFollowUp | kBackfill},
    {EntityKind::kFicheMaintenance, kPurge | kPurged | kFollowUp | kBackfill},
    {EntityKind::kMaintenanceSettings, 0},
    {EntityKind::kFicheVieCable, kDelete | kFollowUp | kBackfill},
    {EntityKind::kCableSettings, 0},
    {EntityKind::kCableType, kFollowUp},
    {EntityKind::kFicheTravail, kDelete | kFollowUp | kBackfill},
    {EntityKind::kMission, kPurge | kFollowUp | kNotices | kKeepsChain},
    {EntityKind::kMissionSaisie, kFollowUp | kKeepsChain},
};
static_assert(std::size(kNeeds) == protocol::kEntityKindCount);

}  // namespace

std::vector<std::string> replicated_kind_gaps(std::span<const ReplicatedKind> rows) {
  std::vector<std::string> gaps;
  for (std::size_t i = 0; i < std::size(kNeeds); ++i) {
    const Needs& needs = kNeeds[i];
    const std::string name(protocol::entity_kind_name(needs.kind));
    if (protocol::entity_kind_position(needs.kind) != i) gaps.push_back(name + " : hors de l’ordre des types");
    std::vector<const ReplicatedKind*> found;
    for (const ReplicatedKind& row : rows)
      if (row.kind == needs.kind) found.push_back(&row);
    if (found.size() != 1) {
      gaps.push_back(name + (found.empty() ? " : aucune ligne" : " : plusieurs lignes"));
      continue;
    }
    const ReplicatedKind& row = *found.front();
    auto need = [&](bool present, std::string_view hook) {
      if (!present) gaps.push_back(name + " : " + std::string(hook) + " absent");
    };
    // Every kind: its table, the writer of its accepted states and its payload check.
    need(!row.table.empty(), "table");
    need(row.apply_received != nullptr, "apply_received");
    need(row.payload_valid != nullptr, "payload_valid");
    const unsigned hooks = needs.hooks;
    if (hooks & kPurge) need(row.purge_entity != nullptr, "purge_entity");
    if (hooks & kPurged) need(row.purged != nullptr, "purged");
    if (hooks & kDelete) need(row.delete_entity != nullptr, "delete_entity");
    if (hooks & kFollowUp) need(row.receipt_follow_up != nullptr, "receipt_follow_up");
    if (hooks & kBackfill) need(row.backfill != nullptr, "backfill");
    if (hooks & kFrozenVersion) {
      need(row.holds != nullptr, "holds");
      need(row.record_frozen_version != nullptr, "record_frozen_version");
    }
    if (hooks & kNotices) {
      const PullNotices& n = row.pull_notices;
      need(!n.event.empty() && n.before && n.after && n.show, "pull_notices");
    }
    // Both ways: a kind whose receipts re-issue its chain must not be marked otherwise, nor the reverse.
    if (row.keeps_refused_chain != ((hooks & kKeepsChain) != 0))
      gaps.push_back(name + " : keeps_refused_chain contraire à son type");
  }
  return gaps;
}

std::vector<std::string> install_replicated_kinds(std::vector<ReplicatedKind> rows) {
  std::vector<std::string> gaps = replicated_kind_gaps(rows);
  if (!gaps.empty()) return gaps;
  Installed& cell = installed();
  std::call_once(cell.once, [&] { cell.rows = std::move(rows); });
  return {};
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
