// `list_projects` over 200 projects with 200 documents each, against one indexed SELECT of the same
// document rows per project, measured in the same run: the listing reads and parses every document on
// each call, and the ratio shows what that costs beyond reading the rows.

#include <chrono>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "commands/projects/projects.hpp"
#include "database/sql/connection.hpp"
#include "database/schema/database.hpp"
#include "app/app_state.hpp"

namespace {

constexpr int kProjects = 200;
constexpr int kDocuments = 200;

std::string document_payload(int n) {
  nlohmann::json devices = nlohmann::json::array();
  for (int i = 0; i < 8; ++i) {
    devices.push_back({{"designation", "Appareil " + std::to_string(i)},
                       {"dateValidite", "2025-0" + std::to_string(1 + (n + i) % 9) + "-1" + std::to_string(i)}});
  }
  nlohmann::json habilitations = nlohmann::json::array();
  for (int i = 0; i < 4; ++i) {
    habilitations.push_back({{"nom", "Agent " + std::to_string(i)}, {"finValidite", "2026-01-0" + std::to_string(1 + i)},
                             {"suspension", i == 0 ? nlohmann::json("2025-03-01") : nlohmann::json(nullptr)}});
  }
  const bool device_list = n % 2 == 0;
  nlohmann::json extract = device_list ? nlohmann::json{{"appareils", devices}}
                                       : nlohmann::json{{"habilitations", habilitations},
                                                        {"electriques", nlohmann::json::array({{{"finValidite", "2025-06-30"}}})}};
  nlohmann::json doc = {{"id", "doc-" + std::to_string(n)},
                        {"section", device_list ? "105.01" : "105.00"},
                        {"title", "Document " + std::to_string(n)},
                        {"archived", false},
                        {"versions", nlohmann::json::array({{{"extract", nlohmann::json::object()}}, {{"extract", extract}}})}};
  return doc.dump();
}

void BM_ListProjectsAgainstIndexedSelect(benchmark::State& st) {
  auto opened = qv::database::open_database(":memory:");
  if (!opened) {
    st.SkipWithError("database");
    return;
  }
  auto db = std::make_shared<qv::database::Connection>(std::move(*opened));
  qv::ProcessState process;
  qv::AppState state(db, process);
  const std::string user = "00000000-0000-4000-8000-0000000000a1";
  bool ok = db->execute("INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
                        "VALUES(?1,'Jean','Dupont','jdupont','x','technician','t')",
                        user)
                .has_value();
  {
    auto tx = db->transaction();
    ok = ok && tx.has_value();
    for (int p = 0; ok && p < kProjects; ++p) {
      const std::string id = "p" + std::to_string(1000 + p);
      ok = db->execute("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
                       "VALUES(?1,'Chantier','N','active','{\"startDate\":\"2025-01-01\"}',?2,'t',?3)",
                       id, user, std::to_string(p))
               .has_value();
      for (int d = 0; ok && d < kDocuments; ++d) {
        ok = db->execute("INSERT INTO project_documents VALUES(?1,?2,1,?3,'t')", id + "-" + std::to_string(d), id,
                         document_payload(d))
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
    auto lock = state.store.lock();
    qv::SessionUser session;
    session.id = user;
    session.role = qv::Role::Technician;
    (*lock)->start_session(session);
  }
  auto ids = db->query_all<std::string>("SELECT id FROM projects");

  using clock = std::chrono::steady_clock;
  clock::duration list_time{}, select_time{};
  for (auto _ : st) {
    auto t0 = clock::now();
    auto list = qv::projects::list_projects(state);
    auto t1 = clock::now();
    std::size_t bytes = 0;
    for (const auto& id : *ids) {
      auto rows = db->query_all<std::string>("SELECT payload FROM project_documents WHERE project_id=?1", id);
      if (!rows) break;
      for (const auto& r : *rows) bytes += r.size();
    }
    auto t2 = clock::now();
    if (!list || list->size() != kProjects || bytes == 0) {
      st.SkipWithError("listing failed");
      break;
    }
    benchmark::DoNotOptimize(list);
    benchmark::DoNotOptimize(bytes);
    list_time += t1 - t0;
    select_time += t2 - t1;
  }
  const double per = static_cast<double>(st.iterations()) * kProjects;
  const double list_us = std::chrono::duration<double, std::micro>(list_time).count() / per;
  const double select_us = std::chrono::duration<double, std::micro>(select_time).count() / per;
  st.counters["list_us_per_project"] = list_us;
  st.counters["select_us_per_project"] = select_us;
  st.counters["list_per_select"] = select_us > 0 ? list_us / select_us : 0;
}
BENCHMARK(BM_ListProjectsAgainstIndexedSelect)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
