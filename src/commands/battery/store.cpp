// The operations shared by the battery-test commands and offered to the business sync engine. They run on
// the caller's connection, inside the caller's transaction when they write; only the local-only set has a
// lock of its own.

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "database/sync/outbox.hpp"
#include "commands/battery/battery.hpp"
#include "domain/json/json.hpp"
#include "domain/time.hpp"

namespace qv::battery {
namespace {

using database::Connection;

// Applies received and local changes of battery tests to the database and remembers in memory
// which tests are local-only. A received state is unpacked, then either purges the test or, if no
// purge marker exists and the document is valid, inserts or updates its row. The database
// functions open no transaction of their own. The local-only ids live in one process-wide list
// that is not written to the database.
struct LocalOnlySet {
  std::mutex mutex;
  std::vector<std::string> ids;
};

// Built on the first call, which the language makes thread-safe; both functions below share this
// one instance.
LocalOnlySet& local_only_set() {
  static LocalOnlySet set;
  return set;
}

}  // namespace

// The purge marker comes first: the deletion guards of the outbox and of the receipt history let a
// settled operation go only for a purged test.
Status purge_battery_test(Connection& conn, std::string_view project_id, std::string_view test_id,
                          const Clock& clock) {
  // OR IGNORE lets a repeated purge succeed: the first marker keeps its project and date.
  TRY(conn.execute("INSERT OR IGNORE INTO battery_test_purges(id,project_id,purged_at) VALUES(?1,?2,?3)", test_id,
                   project_id, time::format_rfc3339(clock.wall())));
  TRY(conn.execute("DELETE FROM battery_tests WHERE id=?1", test_id));
  TRY(database::delete_sync_base(conn, protocol::EntityKind::kBatteryTest, test_id));
  TRY(database::forget_conflicts(conn, protocol::EntityKind::kBatteryTest, test_id));
  TRY(database::forget_settled_operations(conn, protocol::EntityKind::kBatteryTest, test_id, true));
  return {};
}

// Asks the marker table, not battery_tests, so the answer stays true once the test's row is gone.
Result<bool> battery_test_purged(Connection& conn, std::string_view test_id) {
  return TRY(conn.query_row<bool>("SELECT EXISTS(SELECT 1 FROM battery_test_purges WHERE id=?1)", test_id));
}

Status enqueue_battery_test_change(Connection& tx, std::string_view project_id, std::string_view test_id,
                                   const protocol::BatteryTest& test, const Clock& clock) {
  return database::enqueue_replacing_refused(tx, project_id, test_id, protocol::Payload{test}, test.deleted, clock);
}

Status apply_remote_battery_test(Connection& conn, const ReceivedTest& state, const protocol::BatteryTest& test,
                                 const Clock& clock) {
  // A deletion is handled before validation, so its document is not checked.
  if (test.deleted) return purge_battery_test(conn, state.project_id, state.entity_id, clock);
  // A late state of a purged test is dropped with success: the row does not come back and the
  // caller sees no error.
  if (TRY(battery_test_purged(conn, state.entity_id))) return {};
  if (!protocol::battery_test_is_valid(test)) return fail(AppError::validation(kInvalidReceivedMessage));
  const std::string text = qv::json::to_text(test.doc);
  if (text.empty()) return fail(AppError::validation(kUnwritableReceivedMessage));
  // Both at and get throw on a missing or non-text date, so this line must stay behind the
  // validity check.
  const std::string date = test.doc.at("date").get<std::string>();
  // The revision counts local writes and is not read from the received state: a new row starts at
  // 1, and a row at 4 becomes 5. On conflict the project_id of the existing row is kept.
  TRY(conn.execute("INSERT INTO battery_tests(id,project_id,test_date,revision,payload,updated_at) "
                   "VALUES(?1,?2,?3,1,?4,?5) ON CONFLICT(id) DO UPDATE SET test_date=excluded.test_date,"
                   "revision=battery_tests.revision+1,payload=excluded.payload,updated_at=excluded.updated_at",
                   state.entity_id, state.project_id, date, text, state.accepted_at));
  return {};
}

Status apply_remote_battery_test(Connection& conn, const protocol::State& state, const Clock& clock) {
  const auto* test = state.payload.get_if<protocol::BatteryTest>();
  if (!test) return fail(AppError::validation(kInvalidReceivedMessage));
  return apply_remote_battery_test(
      conn, ReceivedTest{state.entity_id.to_string(), state.project_id.to_string(), state.accepted_at}, *test, clock);
}

void set_battery_test_local_only(std::string_view test_id, bool local_only) {
  LocalOnlySet& set = local_only_set();
  std::lock_guard lock(set.mutex);
  // Erasing first keeps at most one entry per id, so setting the flag twice needs clearing only
  // once.
  std::erase(set.ids, test_id);
  if (local_only) set.ids.emplace_back(test_id);
}

bool is_battery_test_local_only(std::string_view test_id) {
  LocalOnlySet& set = local_only_set();
  std::lock_guard lock(set.mutex);
  return std::find(set.ids.begin(), set.ids.end(), test_id) != set.ids.end();
}

}  // namespace qv::battery
