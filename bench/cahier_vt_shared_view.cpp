// The collaboration view of a shared VT book of 60 sheets with 1,000 acts (a start, then statements by
// four accounts over the unit sheets' operations), on a file database, against the same view built the
// plainest correct way in the same run: the book and every act not refused by the outbox read by one query
// each, every act parsed, then the same rules (thread CPU time).

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "app/app_state.hpp"
#include "cahier_vt_book.hpp"
#include "commands/cahier_vt/cahier_vt.hpp"
#include "database/schema/database.hpp"
#include "database/sql/connection.hpp"
#include "domain/helpers.hpp"
#include "domain/json/uuid.hpp"
#include "protocol/cahier_vt/collaboration.hpp"
#include "thread_clock.hpp"

namespace {

using qv::bench::ThreadClock;
namespace cv = qv::commands::cahier_vt;
namespace pcv = qv::protocol::cahier_vt;

const std::string kProject = "11111111-1111-4111-8111-111111111111";
const std::string kBook = "22222222-2222-4222-8222-222222222222";
const std::string kAccounts[4] = {"11111111-1111-1111-1111-111111111111", "22222222-2222-2222-2222-222222222222",
                                  "33333333-3333-3333-3333-333333333333", "44444444-4444-4444-4444-444444444444"};

pcv::ActId act_id(std::uint32_t n) {
  pcv::ActId id;
  for (int i = 0; i < 4; ++i) id.bytes[12 + i] = static_cast<std::uint8_t>(n >> (24 - 8 * i));
  return id;
}

struct Fixture {
  std::filesystem::path path;
  std::shared_ptr<qv::database::Connection> db;
  bool ok = false;

  Fixture() {
    path = std::filesystem::temp_directory_path() / ("qv-bench-shared-view-" + std::to_string(::getpid()) + ".sqlite");
    std::filesystem::remove(path);
    auto opened = qv::database::open_database(path);
    if (!opened) return;
    db = std::make_shared<qv::database::Connection>(std::move(*opened));
    pcv::CahierVt book = qv::bench::make_cahier_vt();
    book.generics.resize(60);
    book.fiches.resize(60);
    ok = db->execute("INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
                     "VALUES('u','Jean','Dupont','jdupont','x','technician','t')")
             .has_value() &&
         db->execute("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
                     "VALUES(?1,'Chantier','N','active','{}','u','t','t')",
                     kProject)
             .has_value() &&
         db->execute("INSERT INTO cahiers_vt VALUES(?1,?2,1,?3,'t')", kBook, kProject, pcv::cahier_vt_to_json(book))
             .has_value();
    if (!ok) std::fprintf(stderr, "fixture: book row\n");
    std::vector<pcv::Target> points;
    for (const auto& f : book.fiches)
      if (f.kind == "unit")
        for (const auto& s : f.sections)
          for (const auto& op : s.operations) points.push_back({f.id, "", op.id});
    if (points.empty()) ok = false;
    auto tx = db->transaction();
    for (std::uint32_t n = 1; ok && n <= 1000; ++n) {
      pcv::Received act;
      act.event.id = act_id(n);
      act.event.cahier_id = *qv::json::Uuid::parse(kBook);
      act.event.actor = kAccounts[n % 4];
      act.event.actor_name = "Agent " + std::to_string(n % 4);
      act.event.at = "2026-01-01T00:00:00+00:00";
      act.received_at = "2026-01-01T00:00:01+00:00";
      if (n == 1) {
        act.event.action.value = pcv::Start{book};
      } else {
        pcv::Statement s;
        s.target = points[n % points.size()];
        s.definition = pcv::vt_definition_json(book, s.target).value_or("");
        s.record = {"C", "AGENT", "2026-01-01", "AG", "", act.event.actor, act.event.actor_name,
                    "2026-01-01T00:00:00+00:00", {}};
        act.event.action.value = std::move(s);
      }
      ok = db->execute("INSERT INTO cahier_vt_acts(id,project_id,cahier_id,payload,received) VALUES(?1,?2,?3,?4,1)",
                       act.event.id.to_string(), kProject, kBook, pcv::received_act_to_json(act))
               .has_value();
    }
    ok = ok && tx && tx->commit().has_value();
    if (!ok) std::fprintf(stderr, "fixture: %zu points\n", points.size());
  }
  ~Fixture() {
    db.reset();
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(path.string() + suffix, ec);
  }
};

// The plainest view: the book, then the acts the outbox has not refused in one query, each parsed, then the
// same rules.
std::size_t plain_view(qv::database::Connection& db) {
  auto payload = db.query_row<std::string>("SELECT payload FROM cahiers_vt WHERE id=?1", kBook);
  auto book = pcv::cahier_vt_from_json(*payload);
  auto texts = db.query_all<std::string>(
      "SELECT a.payload FROM cahier_vt_acts a WHERE a.cahier_id=?1 AND NOT EXISTS(SELECT 1 FROM sync_outbox o "
      "WHERE o.entity_id=a.id AND o.kind='cahier_vt_act' AND o.status IN('rejected','quarantined','superseded')) "
      "ORDER BY a.id",
      kBook);
  std::vector<pcv::Received> log;
  log.reserve(texts->size());
  for (const auto& text : *texts) log.push_back(*pcv::received_act_from_json(text));
  nlohmann::json out = nlohmann::json::object();
  nlohmann::json events = nlohmann::json::array();
  for (const auto& act : pcv::index_vt_acts(log)) events.push_back(pcv::received_act_to_value(act));
  out["events"] = std::move(events);
  out["points"] = pcv::vt_point_states(*book, log).size();
  out["issues"] = pcv::vt_summary_lines(*book, log);
  out["projected"] = pcv::cahier_vt_to_value(pcv::apply_vt_acts(*book, log));
  benchmark::DoNotOptimize(out);
  return log.size();
}

void BM_CollaborationViewThousandActs(benchmark::State& st) {
  Fixture f;
  if (!f.ok) {
    st.SkipWithError("fixture");
    return;
  }
  // The command as the page calls it, signed in: its guard scope is part of what it costs.
  qv::AppState state(f.db);
  {
    auto store = state.store.lock();
    qv::SessionUser user;
    user.id = "u";
    user.role = qv::Role::Technician;
    (*store)->start_session(user);
  }
  ThreadClock::duration ours{}, plain{};
  for (auto _ : st) {
    auto t0 = ThreadClock::now();
    auto view = cv::cahier_vt_collaboration(state, std::string(kBook));
    auto t1 = ThreadClock::now();
    const std::size_t acts = plain_view(*f.db);
    auto t2 = ThreadClock::now();
    if (!view || acts != 1000) {
      st.SkipWithError(view ? "plain view" : view.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(view);
    ours += t1 - t0;
    plain += t2 - t1;
  }
  const double n = static_cast<double>(st.iterations());
  st.counters["view_ms"] = qv::bench::seconds(ours) / n * 1e3;
  st.counters["plain_ms"] = qv::bench::seconds(plain) / n * 1e3;
  st.counters["ours_per_plain"] = qv::bench::seconds(plain) > 0 ? qv::bench::seconds(ours) / qv::bench::seconds(plain) : 0;
}
BENCHMARK(BM_CollaborationViewThousandActs)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
