// Geo plans: `geo_save` of a new 10,000-object plan (every object citing a stored source) on a file
// database, against the plainest correct save of the same document (its JSON text inserted with its
// history row), measured in the same run.

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "commands/geo/geo.hpp"
#include "database/schema/database.hpp"
#include "database/sql/connection.hpp"

namespace {

const std::string kUser = "00000000-0000-4000-8000-0000000000a1";
const std::string kProject = "11111111-1111-4111-8111-111111111111";
const std::string kSource = "22222222-2222-4222-8222-222222222222";

nlohmann::json plan_of(const std::string& id, int objects) {
  nlohmann::json list = nlohmann::json::array();
  for (int i = 0; i < objects; ++i) {
    list.push_back({{"id", "o" + std::to_string(i)}, {"kind", i == 0 ? "track" : "signal"}, {"decision", "pending"},
                    {"label", "Signal " + std::to_string(i)}, {"x", i * 0.5}, {"y", 10}, {"x2", 0}, {"y2", 0},
                    {"dx", 0}, {"dy", 0}, {"pk", "PK 12+345"}, {"pkMetres", 12345},
                    {"evidence", nlohmann::json::array({{{"sourceId", kSource}, {"page", 1}}})}});
    if (i > 0) list.back()["trackId"] = "o0";
  }
  return {{"schema", 1}, {"id", id}, {"projectId", kProject}, {"name", "Situation"}, {"shared", false},
          {"revision", 0}, {"objects", std::move(list)}, {"sources", nlohmann::json::array()}};
}

void BM_SaveTenThousandObjectPlan(benchmark::State& st) {
  const auto path = std::filesystem::temp_directory_path() / ("qv-bench-geo-" + std::to_string(::getpid()) + ".sqlite");
  struct Remove {
    std::filesystem::path p;
    ~Remove() {
      std::error_code ec;
      for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(p.string() + suffix, ec);
    }
  } remove{path};
  std::filesystem::remove(path);
  auto opened = qv::database::open_database(path);
  if (!opened) {
    st.SkipWithError("database");
    return;
  }
  auto db = std::make_shared<qv::database::Connection>(std::move(*opened));
  qv::ProcessState process;
  qv::AppState state(db, process);
  bool ok = db->execute("INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
                        "VALUES(?1,'Jean','Dupont','jdupont','x','technician','t')",
                        kUser)
                .has_value();
  ok = ok && db->execute("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
                         "VALUES(?1,'Chantier','N','active','{}',?2,'t','t')",
                         kProject, kUser)
                 .has_value();
  ok = ok && db->execute("INSERT INTO geo_sources VALUES(?1,?2,'a.pdf','00','pdf',x'25504446')", kSource, kProject)
                 .has_value();
  if (!ok) {
    st.SkipWithError("fixture");
    return;
  }
  {
    auto lock = state.store.lock();
    qv::SessionUser session;
    session.id = kUser;
    session.first_name = "Jean";
    session.last_name = "Dupont";
    session.role = qv::Role::Technician;
    (*lock)->start_session(session);
  }
  using clock = std::chrono::steady_clock;
  clock::duration save_time{}, plain_time{};
  int n = 0;
  for (auto _ : st) {
    ++n;
    nlohmann::json plan = plan_of("p" + std::to_string(n), 10'000);
    nlohmann::json plain = plan_of("q" + std::to_string(n), 10'000);
    auto t0 = clock::now();
    auto saved = qv::geo::geo_save(state, std::move(plan), "op" + std::to_string(n));
    auto t1 = clock::now();
    {
      const std::string text = plain.dump();
      auto tx = db->transaction();
      (void)db->execute("INSERT INTO geo_plans(id,project_id,revision,document_json,updated_at) VALUES(?1,?2,1,?3,'t')",
                        plain["id"].get<std::string>(), kProject, text);
      (void)db->execute("INSERT INTO geo_plan_history VALUES(?1,?2,1,?3,?4,'t')", "plain" + std::to_string(n),
                        plain["id"].get<std::string>(), kUser, text);
      (void)tx->commit();
    }
    auto t2 = clock::now();
    if (!saved) {
      st.SkipWithError(saved.error().message().c_str());
      return;
    }
    save_time += t1 - t0;
    plain_time += t2 - t1;
  }
  st.counters["save_ms"] = std::chrono::duration<double, std::milli>(save_time).count() / n;
  st.counters["plain_ms"] = std::chrono::duration<double, std::milli>(plain_time).count() / n;
}
BENCHMARK(BM_SaveTenThousandObjectPlan)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
