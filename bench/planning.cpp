// `planning_list` over 1,000 events with 3,000 queued operations on a file database (a bound workstation),
// and the two ways of finding each event's newest operation state: one query per event, as the plainest
// form does, against the single pass over the outbox that the list uses. Measured in the same run. The list
// itself is set beside its plainest form, in the same iterations (minimum and median): the SELECT of the
// same event payloads parsed by nlohmann, and one pass over the project's planning operations.

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "commands/planning/planning.hpp"
#include "database/schema/database.hpp"
#include "database/sql/connection.hpp"
#include "domain/helpers.hpp"
#include "protocol/planning/event.hpp"
#include "side_by_side.hpp"
#include "smoke.hpp"

namespace {

constexpr int kEvents = 1000;
constexpr int kOperationsPerEvent = 3;

// Builds event `i` with values that vary by remainder: event 9 gets "voie 1", "Agent 2" and, being
// odd, "autre" as its last editor, while an even event keeps its creator there. The 400 characters
// of notes give each payload some weight to read and parse.
qv::protocol::PlanningEvent event_of(int i) {
  qv::protocol::PlanningEvent e;
  e.kind = "intervention";
  e.title = "Intervention " + std::to_string(i);
  e.start = "2026-03-02T08:00";
  e.end = "2026-03-02T12:00";
  e.location = "Poste 12, voie " + std::to_string(i % 4);
  e.assignees = {{"a" + std::to_string(i % 7), "Agent " + std::to_string(i % 7)}};
  e.notes = std::string(400, 'n');
  e.created_by = "55555555-5555-4555-8555-555555555555";
  e.created_at = "2026-01-01T00:00:00+00:00";
  e.updated_by = i % 2 ? "autre" : e.created_by;
  e.updated_at = "2026-02-01T00:00:00+00:00";
  return e;
}

// Fills the database once, outside the timed loop. Each iteration then times four pieces of work
// in turn: the list, its plain form, the one-query-per-event lookup and the single pass.
void BM_PlanningList(benchmark::State& st) {
  // The process id in the name keeps runs at the same time from sharing a file.
  const auto path =
      std::filesystem::temp_directory_path() / ("qv-bench-planning-" + std::to_string(::getpid()) + ".sqlite");
  std::filesystem::remove(path);
  // Declared before the connection and the state, so it is destroyed after them and deletes the
  // files once they have let go of the database. The error code overload keeps a missing side file
  // from throwing in the destructor.
  struct Remove {
    std::filesystem::path p;
    ~Remove() {
      std::error_code ec;
      for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(p.string() + suffix, ec);
    }
  } remove{path};
  auto opened = qv::database::open_database(path);
  if (!opened) {
    st.SkipWithError("database");
    return;
  }
  // The state and the direct queries below share this one connection, so both sides of the
  // comparison read through it.
  auto db = std::make_shared<qv::database::Connection>(std::move(*opened));
  qv::ProcessState process;
  qv::AppState state(db, process);
  const std::string user = "00000000-0000-4000-8000-0000000000a1";
  const std::string project = "11111111-1111-4111-8111-111111111111";
  // Taken from the process's own clock so that the access grant below is current: issued 60
  // seconds ago, expiring in 86,400 seconds, one day. The seen mark, 15 January, falls between the
  // events' creation and their last update.
  const std::int64_t now = process.clock().unix_seconds();
  bool ok = db->execute_batch(
                  "INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) VALUES('" + user +
                  "','Jean','Dupont','jdupont','x','technician','t');"
                  "INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) VALUES('" +
                  project + "','Chantier','N','active','{}','" + user + "','t','t');"
                  "INSERT INTO cloud_profile_binding VALUES(1,'prod','iss','sub',"
                  "'55555555-5555-4555-8555-555555555555','66666666-6666-4666-8666-666666666666','dev');"
                  "INSERT INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,expires_at,"
                  "role) VALUES('" + project + "',1,1," + std::to_string(now - 60) + "," +
                  std::to_string(now + 86400) + ",'responsable');"
                  "INSERT INTO planning_seen VALUES('" + user + "','" + project + "','2026-01-15T00:00:00+00:00')")
                .has_value();
  // Keeps the event ids in insertion order, for the outbox rows and for the per-event lookups in
  // the loop.
  std::vector<std::string> ids;
  {
    // One transaction holds all 4,000 inserts, so they are committed once. Each step runs only
    // while `ok` holds, and the commit is skipped after a failure.
    auto tx = db->transaction();
    ok = ok && tx.has_value();
    for (int i = 0; ok && i < kEvents; ++i) {
      ids.push_back(qv::new_id());
      ok = db->execute("INSERT INTO planning_events VALUES(?1,?2,1,?3,'t')", ids.back(), project,
                       qv::protocol::planning_event_to_json(event_of(i)))
               .has_value();
    }
    // Operations queued in rounds, as saves over time would leave them.
    for (int round = 0; ok && round < kOperationsPerEvent; ++round) {
      // All events get one operation before any gets its next, so the three rows of an event lie
      // 1,000 inserts apart. Rounds 0 and 1 are "accepted" and round 2 is "pending", which makes
      // "pending" the newest state of each event.
      for (int i = 0; ok && i < kEvents; ++i) {
        ok = db->execute("INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,"
                         "created_at) VALUES(?1,?2,?3,'planning_event','{}',?4,'t')",
                         qv::new_id(), ids[static_cast<std::size_t>(i)], project,
                         round + 1 == kOperationsPerEvent ? "pending" : "accepted")
                 .has_value();
      }
    }
    ok = ok && tx->commit().has_value();
  }
  if (!ok) {
    st.SkipWithError("fixture");
    return;
  }
  {
    // The block releases the store lock before the timed loop starts. The session uses the id of
    // the user inserted above.
    auto lock = state.store.lock();
    qv::SessionUser session;
    session.id = user;
    session.role = qv::Role::Technician;
    (*lock)->start_session(session);
  }
  using clock = std::chrono::steady_clock;
  // Sums over the iterations, turned into means after the loop.
  clock::duration list_time{}, per_event_time{}, one_pass_time{};
  qv::bench::SideBySide beside;
  for (auto _ : st) {
    auto t0 = clock::now();
    auto list = qv::commands::planning::planning_list(state, project);
    auto t1 = clock::now();
    // Adding up the sizes of the parsed objects uses the result of each parse, and a sum of zero
    // shows that nothing was read.
    std::size_t parsed = 0;
    auto payloads = db->query_all<std::string>("SELECT payload FROM planning_events WHERE project_id=?1", project);
    if (payloads)
      for (const auto& text : *payloads) parsed += nlohmann::json::parse(text).size();
    auto operations = db->query_all<std::string, std::string>(
        "SELECT entity_id,status FROM sync_outbox WHERE project_id=?1 AND kind='planning_event' ORDER BY sequence",
        project);
    auto t1b = clock::now();
    // Checked after `t1b`, so outside the timed span. The outbox must give 1,000 × 3 = 3,000 rows.
    if (!payloads || parsed == 0 || !operations || operations->size() != kEvents * kOperationsPerEvent) {
      st.SkipWithError("plain listing failed");
      break;
    }
    beside.add(t1 - t0, t1b - t1);
    // A new start time, so that the checks and the bookkeeping since `t1b` are not charged to the
    // per-event queries.
    const auto t1c = clock::now();
    std::size_t found = 0;
    for (const auto& id : ids) {
      // One query for each event, 1,000 per iteration; only events for which a state was found are
      // counted.
      auto status = qv::commands::planning::planning_last_outbox_status(*db, id);
      if (status && *status) ++found;
    }
    auto t2 = clock::now();
    auto statuses = qv::commands::planning::planning_outbox_statuses(*db, project);
    auto t3 = clock::now();
    // Both ways must cover all 1,000 events and the list must hold as many items, otherwise the
    // times would compare unequal work.
    if (!list || (*list)["items"].size() != kEvents || found != kEvents || !statuses ||
        statuses->size() != kEvents) {
      st.SkipWithError("listing failed");
      break;
    }
    benchmark::DoNotOptimize(list);
    list_time += t1 - t0;
    per_event_time += t2 - t1c;
    one_pass_time += t3 - t2;
  }
  const double n = static_cast<double>(st.iterations());
  // Mean milliseconds per iteration: a sum of 50 ms over 5 iterations gives 10.
  auto ms = [&](clock::duration d) { return std::chrono::duration<double, std::milli>(d).count() / n; };
  st.counters["list_ms"] = ms(list_time);
  st.counters["status_per_event_ms"] = ms(per_event_time);
  st.counters["status_one_pass_ms"] = ms(one_pass_time);
  // Above 1 the single pass is faster: 12 ms against 3 ms gives 4. A zero divisor gives 0 instead
  // of a division by zero.
  st.counters["per_event_over_one_pass"] = ms(one_pass_time) > 0 ? ms(per_event_time) / ms(one_pass_time) : 0;
  beside.report(st, "list", "select_parse");
}
// The iteration count is fixed here, so the library does not choose one from the running time.
BENCHMARK(BM_PlanningList)->Unit(benchmark::kMillisecond)->Iterations(qv::bench::iterations(5));

}  // namespace

BENCHMARK_MAIN();
