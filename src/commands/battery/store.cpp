// The operations shared by the battery-test commands and offered to the business sync engine. They run on
// the caller's connection, inside the caller's transaction when they write; only the local-only set has a
// lock of its own.

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "cloud/outbox.hpp"
#include "commands/battery/battery.hpp"
#include "domain/json/json.hpp"
#include "domain/time.hpp"

namespace qv::battery {
namespace {

using database::Connection;

// Operations of a test that nothing waits for any more and that the purge may remove.
#define QV_PURGEABLE_BATTERY_OPERATIONS                                                                  \
  "SELECT operation_id FROM sync_outbox WHERE kind='battery_test' AND entity_id=?1 AND status NOT "       \
  "IN('pending','blocked') AND operation_id NOT IN(SELECT json_extract(request_json,'$.dependency') FROM " \
  "sync_outbox WHERE status IN('pending','blocked') AND json_extract(request_json,'$.dependency') IS NOT "  \
  "NULL)"

struct LocalOnlySet {
  std::mutex mutex;
  std::vector<std::string> ids;
};

LocalOnlySet& local_only_set() {
  static LocalOnlySet set;
  return set;
}

}  // namespace

// The purge marker comes first: the deletion guards of the outbox and of the receipt history let a
// settled operation go only for a purged test.
Status purge_battery_test(Connection& conn, std::string_view project_id, std::string_view test_id,
                          const Clock& clock) {
  TRY(conn.execute("INSERT OR IGNORE INTO battery_test_purges(id,project_id,purged_at) VALUES(?1,?2,?3)", test_id,
                   project_id, time::format_rfc3339(clock.wall())));
  TRY(conn.execute("DELETE FROM battery_tests WHERE id=?1", test_id));
  TRY(conn.execute("DELETE FROM sync_bases WHERE kind='battery_test' AND entity_id=?1", test_id));
  TRY(conn.execute("DELETE FROM sync_conflicts WHERE entity_id=?1 AND "
                   "json_extract(local_json,'$.payload.kind')='battery_test'",
                   test_id));
  TRY(conn.execute("DELETE FROM sync_conflicts WHERE operation_id IN(" QV_PURGEABLE_BATTERY_OPERATIONS ")", test_id));
  TRY(conn.execute("DELETE FROM sync_receipt_history WHERE operation_id IN(" QV_PURGEABLE_BATTERY_OPERATIONS ")",
                   test_id));
  TRY(conn.execute("DELETE FROM sync_outbox WHERE operation_id IN(" QV_PURGEABLE_BATTERY_OPERATIONS ")", test_id));
  return {};
}

Result<bool> battery_test_purged(Connection& conn, std::string_view test_id) {
  return TRY(conn.query_row<bool>("SELECT EXISTS(SELECT 1 FROM battery_test_purges WHERE id=?1)", test_id));
}

Status enqueue_battery_test_change(Connection& tx, std::string_view project_id, std::string_view test_id,
                                   const protocol::BatteryTest& test, const Clock& clock) {
  if (!TRY(cloud::profile_is_bound(tx))) return {};
  if (test.deleted) {
    TRY(tx.execute("UPDATE sync_outbox SET status='superseded' WHERE entity_id=?1 AND kind='battery_test' AND "
                   "status IN('rejected','conflict')",
                   test_id));
    TRY(tx.execute("DELETE FROM sync_conflicts WHERE entity_id=?1 AND resolved_by IS NULL AND "
                   "json_extract(local_json,'$.payload.kind')='battery_test'",
                   test_id));
  } else {
    TRY(tx.execute("UPDATE sync_outbox SET status='superseded' WHERE entity_id=?1 AND kind='battery_test' AND "
                   "status IN('rejected')",
                   test_id));
  }
  return cloud::enqueue_entity_operation(tx, project_id, test_id, protocol::Payload{test}, std::nullopt, clock);
}

Status apply_remote_battery_test(Connection& conn, const ReceivedTest& state, const protocol::BatteryTest& test,
                                 const Clock& clock) {
  if (test.deleted) return purge_battery_test(conn, state.project_id, state.entity_id, clock);
  if (TRY(battery_test_purged(conn, state.entity_id))) return {};
  if (!protocol::battery_test_is_valid(test)) return fail(AppError::validation(kInvalidReceivedMessage));
  const std::string text = qv::json::to_text(test.doc);
  if (text.empty()) return fail(AppError::validation(kUnwritableReceivedMessage));
  const std::string date = test.doc.at("date").get<std::string>();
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
  std::erase(set.ids, test_id);
  if (local_only) set.ids.emplace_back(test_id);
}

bool is_battery_test_local_only(std::string_view test_id) {
  LocalOnlySet& set = local_only_set();
  std::lock_guard lock(set.mutex);
  return std::find(set.ids.begin(), set.ids.end(), test_id) != set.ids.end();
}

}  // namespace qv::battery
