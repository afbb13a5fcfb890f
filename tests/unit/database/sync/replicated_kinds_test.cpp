// The replicated-kind list the program installs is complete, and a list that lacks what one kind needs is
// refused: no row, two rows, a hook every kind needs, a hook only some kinds need, the chain rule of the
// mission kinds. The list itself is the one start-up joins (commands/all_kinds.cpp).

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/kind_lists.hpp"
#include "database/sync/replicated_kinds.hpp"

namespace qv::database {
namespace unit_database_sync_replicated_kinds {
namespace {

using protocol::EntityKind;

ReplicatedKind& row_of(std::vector<ReplicatedKind>& rows, EntityKind kind) {
  for (ReplicatedKind& row : rows)
    if (row.kind == kind) return row;
  ADD_FAILURE() << protocol::entity_kind_name(kind);
  return rows.front();
}

TEST(ReplicatedKinds, TheJoinedListIsCompleteAndInstalled) {
  const std::vector<ReplicatedKind> rows = commands::all_replicated_kinds();
  EXPECT_EQ(replicated_kind_gaps(rows), std::vector<std::string>());
  EXPECT_EQ(rows.size(), protocol::kEntityKindCount);
  ASSERT_EQ(replicated_kinds().size(), protocol::kEntityKindCount);
  for (std::size_t i = 0; i < protocol::kEntityKindCount; ++i) {
    const auto kind = static_cast<EntityKind>(i);
    EXPECT_NE(replicated_kind(kind), nullptr) << protocol::entity_kind_name(kind);
  }
}

TEST(ReplicatedKinds, AListLackingWhatAKindNeedsIsRefused) {
  struct Case {
    const char* name;
    std::function<void(std::vector<ReplicatedKind>&)> change;
    std::vector<std::string> gaps;
  } cases[] = {
      {"the work sheet without its deletion",
       [](auto& rows) { row_of(rows, EntityKind::kFicheTravail).delete_entity = nullptr; },
       {"fiche_travail : delete_entity absent"}},
      {"the work sheet without its receipt follow-up",
       [](auto& rows) { row_of(rows, EntityKind::kFicheTravail).receipt_follow_up = nullptr; },
       {"fiche_travail : receipt_follow_up absent"}},
      {"a procedure session without its payload check",
       [](auto& rows) { row_of(rows, EntityKind::kProcedureSession).payload_valid = nullptr; },
       {"procedure_session : payload_valid absent"}},
      {"a map feature without the writer of its states",
       [](auto& rows) { row_of(rows, EntityKind::kMapFeature).apply_received = nullptr; },
       {"map_feature : apply_received absent"}},
      {"a battery test without its backfill",
       [](auto& rows) { row_of(rows, EntityKind::kBatteryTest).backfill = nullptr; },
       {"battery_test : backfill absent"}},
      {"a battery test without its purged test",
       [](auto& rows) { row_of(rows, EntityKind::kBatteryTest).purged = nullptr; },
       {"battery_test : purged absent"}},
      {"a VT book without its purge",
       [](auto& rows) { row_of(rows, EntityKind::kCahierVt).purge_entity = nullptr; },
       {"cahier_vt : purge_entity absent"}},
      {"an ITE sheet without its frozen versions",
       [](auto& rows) { row_of(rows, EntityKind::kSheet).record_frozen_version = nullptr; },
       {"sheet : record_frozen_version absent"}},
      {"missions without their notices",
       [](auto& rows) { row_of(rows, EntityKind::kMission).pull_notices.show = nullptr; },
       {"mission : pull_notices absent"}},
      {"a mission entry whose refused chain is issued again",
       [](auto& rows) { row_of(rows, EntityKind::kMissionSaisie).keeps_refused_chain = false; },
       {"mission_saisie : keeps_refused_chain contraire à son type"}},
      {"an anomaly sheet whose refused chain is kept",
       [](auto& rows) { row_of(rows, EntityKind::kFicheAnomalie).keeps_refused_chain = true; },
       {"fiche_anomalie : keeps_refused_chain contraire à son type"}},
      {"no row for a kind",
       [](auto& rows) {
         std::erase_if(rows, [](const ReplicatedKind& r) { return r.kind == EntityKind::kCableType; });
       },
       {"cable_type : aucune ligne"}},
      {"two rows for a kind",
       [](auto& rows) { rows.push_back(row_of(rows, EntityKind::kPlanningEvent)); },
       {"planning_event : plusieurs lignes"}},
      // A hook its kind does not need is no gap: a project has no backfill.
      {"a hook no kind needs left out", [](auto& rows) { row_of(rows, EntityKind::kProject).count = nullptr; }, {}},
  };
  for (const Case& c : cases) {
    std::vector<ReplicatedKind> rows = commands::all_replicated_kinds();
    c.change(rows);
    EXPECT_EQ(replicated_kind_gaps(rows), c.gaps) << c.name;
    // An incomplete list is not installed over the complete one.
    if (!c.gaps.empty()) {
      EXPECT_EQ(install_replicated_kinds(rows), c.gaps) << c.name;
    }
  }
  EXPECT_NE(replicated_kind(EntityKind::kCableType), nullptr);
}

}  // namespace
}  // namespace unit_database_sync_replicated_kinds
}  // namespace qv::database
