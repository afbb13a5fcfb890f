// The replicated-kind list the program installs is complete, and a list that lacks what a row's own policy
// calls for is refused: no row, two rows, a hook every kind needs, a hook its deletion, its notices, its frozen
// versions or its refused chain need, a hole or a step twice in the repair series. The list itself is the one
// start-up joins (commands/all_kinds.cpp).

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

// Returns a reference into `rows`, so the cases edit the list in place. The list must not be
// empty: when the kind is missing, the failure is recorded without stopping the test and the first
// row is returned, because a function returning a value can't use a fatal assertion.
ReplicatedKind& row_of(std::vector<ReplicatedKind>& rows, EntityKind kind) {
  for (ReplicatedKind& row : rows)
    if (row.kind == kind) return row;
  ADD_FAILURE() << protocol::entity_kind_name(kind);
  return rows.front();
}

TEST(ReplicatedKinds, TheJoinedListIsCompleteAndInstalled) {
  const std::vector<ReplicatedKind> rows = commands::all_replicated_kinds();
  // The gap check and the size complement each other: one finds missing or repeated kinds, the
  // other compares the number of rows with the number of kinds.
  EXPECT_EQ(replicated_kind_gaps(rows), std::vector<std::string>());
  EXPECT_EQ(rows.size(), protocol::kEntityKindCount);
  // Looks at the installed list, which is separate from the `rows` joined above.
  ASSERT_EQ(replicated_kinds().size(), protocol::kEntityKindCount);
  for (std::size_t i = 0; i < protocol::kEntityKindCount; ++i) {
    // Relies on the kinds being numbered from 0 without holes up to kEntityKindCount.
    const auto kind = static_cast<EntityKind>(i);
    EXPECT_NE(replicated_kind(kind), nullptr) << protocol::entity_kind_name(kind);
  }
}

TEST(ReplicatedKinds, AListLackingWhatAKindNeedsIsRefused) {
  // `change` damages a complete list and `gaps` is the entire answer expected, in order. Empty
  // `gaps` means that the changed list still counts as complete.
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
       [](auto& rows) { row_of(rows, EntityKind::kBatteryTest).repairs = {}; },
       {"réparations : étape 8 absente"}},
      {"the VT book's acts without their repairs, the first of the series",
       [](auto& rows) { row_of(rows, EntityKind::kCahierVtAct).repairs = {}; },
       {"réparations : étape 2 absente", "réparations : étape 3 absente"}},
      {"a repair without its run",
       [](auto& rows) {
         // The array is static because `repairs` is a view that outlives the lambda. Step 8 is
         // kept, so the series has no hole and the missing run is the one gap reported.
         static constexpr Repair kBroken[] = {{.step = 8, .run = nullptr}};
         row_of(rows, EntityKind::kBatteryTest).repairs = kBroken;
       },
       {"battery_test : repairs absent"}},
      {"two repairs at one step",
       [](auto& rows) { row_of(rows, EntityKind::kMaintenanceSettings).repairs = row_of(rows, EntityKind::kBatteryTest).repairs; },
       {"réparations : étape 8 en double"}},
      {"two repairs at the first step",
       [](auto& rows) { row_of(rows, EntityKind::kMaintenanceSettings).repairs = row_of(rows, EntityKind::kCahierVtAct).repairs.first(1); },
       {"réparations : étape 2 en double"}},
      {"a repair before the engine's own step",
       [](auto& rows) {
         // The kinds' series starts at step 2, as the case of the VT book's acts shows, so step 1
         // is outside it. The run is present here, which leaves the step number as the sole reason
         // for refusal.
         static constexpr Repair kFirst[] = {{.step = 1, .run = [](Connection&, const Clock&) -> Status { return {}; }}};
         row_of(rows, EntityKind::kPlanningEvent).repairs = kFirst;
       },
       {"réparations : étape 1 hors de la série"}},
      {"a battery test without its purged test",
       [](auto& rows) { row_of(rows, EntityKind::kBatteryTest).purged = nullptr; },
       {"battery_test : purged absent"}},
      {"a VT book without its purge",
       [](auto& rows) { row_of(rows, EntityKind::kCahierVt).purge_entity = nullptr; },
       {"cahier_vt : purge_entity absent"}},
      {"a deletion notice without its list",
       [](auto& rows) { row_of(rows, EntityKind::kMission).deletion_notice.list = {}; },
       {"mission : deletion_notice absent"}},
      {"a cable sheet removed without its removal",
       [](auto& rows) { row_of(rows, EntityKind::kFicheVieCable).delete_entity = nullptr; },
       {"fiche_vie_cable : delete_entity absent"}},
      {"a kind purged on deletion without its purge",
       [](auto& rows) { row_of(rows, EntityKind::kFicheMaintenance).purge_entity = nullptr; },
       {"fiche_maintenance : purge_entity absent"}},
      {"a cable type whose deletions travel, without its receipt follow-up",
       [](auto& rows) { row_of(rows, EntityKind::kCableType).receipt_follow_up = nullptr; },
       {"cable_type : receipt_follow_up absent"}},
      {"an ITE sheet without its frozen versions",
       [](auto& rows) { row_of(rows, EntityKind::kSheet).record_frozen_version = nullptr; },
       {"sheet : record_frozen_version absent"}},
      {"an ITE sheet without the test of the sheets held here",
       [](auto& rows) { row_of(rows, EntityKind::kSheet).holds = nullptr; },
       {"sheet : holds absent"}},
      {"missions without their notices",
       [](auto& rows) { row_of(rows, EntityKind::kMission).pull_notices.show = nullptr; },
       {"mission : pull_notices absent"}},
      // Notices are whole or none: any one part alone is a gap.
      {"an event alone",
       [](auto& rows) { row_of(rows, EntityKind::kPlanningEvent).pull_notices.event = "planning-notices"; },
       {"planning_event : pull_notices absent"}},
      {"a snapshot alone",
       [](auto& rows) {
         // Borrows the mission row's function to have a real value; the mission row keeps its own
         // and stays complete.
         row_of(rows, EntityKind::kPlanningEvent).pull_notices.before = row_of(rows, EntityKind::kMission).pull_notices.before;
       },
       {"planning_event : pull_notices absent"}},
      {"notices since a snapshot alone",
       [](auto& rows) {
         // `after` is set while `before` stays unset, so there is no snapshot to compare with.
         row_of(rows, EntityKind::kPlanningEvent).pull_notices.after = row_of(rows, EntityKind::kMission).pull_notices.after;
       },
       {"planning_event : pull_notices absent"}},
      {"a desktop display alone",
       [](auto& rows) {
         // A display function without an event, a snapshot or a comparison is refused in the same
         // way as the other lone parts.
         row_of(rows, EntityKind::kPlanningEvent).pull_notices.show = row_of(rows, EntityKind::kMission).pull_notices.show;
       },
       {"planning_event : pull_notices absent"}},
      {"a mission entry whose refused chain is kept without the follow-up that settles it",
       [](auto& rows) { row_of(rows, EntityKind::kMissionSaisie).receipt_follow_up = nullptr; },
       {"mission_saisie : receipt_follow_up absent"}},
      {"the project list's figures of the books without their count",
       [](auto& rows) { row_of(rows, EntityKind::kCahierVt).count = nullptr; },
       {"cahier_vt : count absent"}},
      {"a count without the keys of its figures",
       [](auto& rows) { row_of(rows, EntityKind::kSheet).figures = {}; },
       {"sheet : figures absent"}},
      {"an anomaly sheet whose refused chain is kept",
       [](auto& rows) { row_of(rows, EntityKind::kFicheAnomalie).keeps_refused_chain = true; },
       {"fiche_anomalie : receipt_follow_up absent"}},
      {"no row for a kind",
       [](auto& rows) {
         // A kind without a row gives one line saying so, not a further line for each hook that
         // the row would have carried.
         std::erase_if(rows, [](const ReplicatedKind& r) { return r.kind == EntityKind::kCableType; });
       },
       {"cable_type : aucune ligne"}},
      {"no row for the first kind",
       [](auto& rows) {
         // Removing the kind at the start of the enumeration checks that the search for missing
         // rows includes that end.
         std::erase_if(rows, [](const ReplicatedKind& r) { return r.kind == EntityKind::kProject; });
       },
       {"project : aucune ligne"}},
      {"two rows for a kind",
       [](auto& rows) { rows.push_back(row_of(rows, EntityKind::kPlanningEvent)); },
       {"planning_event : plusieurs lignes"}},
      // The needs are the row's own: a row that declares no deletion rule needs no removal.
      {"a work sheet declaring no deletion rule, without its removal",
       [](auto& rows) {
         // Removing delete_entity alone is a gap, as the first case shows. Here the declared rule
         // goes with it, so the same null hook is accepted: what is required follows from the
         // row's other fields, not from its kind.
         ReplicatedKind& row = row_of(rows, EntityKind::kFicheTravail);
         row.pulled_deletion = PulledDeletion::kNone;
         row.delete_entity = nullptr;
       },
       {}},
      // A hook its kind does not need is no gap: a project has no backfill.
      {"a hook no kind needs left out", [](auto& rows) { row_of(rows, EntityKind::kProject).count = nullptr; }, {}},
  };
  // Each case runs on its own, and the case name in the message tells which one failed.
  for (const Case& c : cases) {
    // A newly joined list for each case keeps the changes from adding up; the installed list is
    // not touched by editing this copy.
    std::vector<ReplicatedKind> rows = commands::all_replicated_kinds();
    c.change(rows);
    // Compares whole lists, so an extra gap fails the case as much as a missing one, and the
    // wording and order of the messages count too.
    EXPECT_EQ(replicated_kind_gaps(rows), c.gaps) << c.name;
    // An incomplete list is not installed over the complete one.
    if (!c.gaps.empty()) {
      // Installing returns the same gaps as the check. It is tried just for lists that have some,
      // because a list without gaps would be accepted: the work sheet row stripped of its deletion
      // rule would then replace the real one for whatever runs later in this process.
      EXPECT_EQ(install_replicated_kinds(rows), c.gaps) << c.name;
    }
  }
  // One case tried to install a list without this kind. Finding its row here shows that the
  // refused list did not take the place of the installed one.
  EXPECT_NE(replicated_kind(EntityKind::kCableType), nullptr);
}

}  // namespace
}  // namespace unit_database_sync_replicated_kinds
}  // namespace qv::database
