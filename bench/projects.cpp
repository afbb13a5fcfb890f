// `list_projects` on a database file, as a user has it, each measured in the same run against the plainest
// read of the same rows:
// - 1,000 empty projects against one SELECT of the project rows (by their primary key, in the listing's
//   order): what the access gate and the counters cost per project beyond reading it;
// - 200 projects with 200 documents each against one indexed SELECT of the document rows per project:
//   the listing reads and parses every document on each call;
// - 1,000 projects each holding one VT book of 891 KiB (the generated book of cahier_vt_book.hpp, its 600
//   reserves kept and its sheets cut to that size) and 5 anomaly sheets, against one SELECT of the project rows: the book and sheet counters come from the
//   counters kept with each write, never from the payloads (minimum and median of the iterations).

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "cahier_vt_book.hpp"
#include "commands/projects/projects.hpp"
#include "side_by_side.hpp"
#include "database/sql/connection.hpp"
#include "database/schema/database.hpp"
#include "app/app_state.hpp"
#include "smoke.hpp"

namespace {

const int kProjects = qv::bench::sized(200, 5);
const int kDocuments = qv::bench::sized(200, 5);
const int kEmptyProjects = qv::bench::sized(1000, 20);
const std::string kUser = "00000000-0000-4000-8000-0000000000a1";

// A fresh folder for one benchmark's database file, removed with it.
class ScratchFile {
 public:
  ScratchFile() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data())) dir_ = pattern;
  }
  ~ScratchFile() {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  bool ok() const { return !dir_.empty(); }
  std::filesystem::path database() const { return dir_ / "quentrovia.sqlite"; }

 private:
  std::filesystem::path dir_;
};

// The database file with one signed-in technician.
struct Listing {
  ScratchFile scratch;
  std::shared_ptr<qv::database::Connection> db;
  qv::ProcessState process;
  std::unique_ptr<qv::AppState> state;

  bool open() {
    if (!scratch.ok()) return false;
    auto opened = qv::database::open_database(scratch.database());
    if (!opened) return false;
    db = std::make_shared<qv::database::Connection>(std::move(*opened));
    state = std::make_unique<qv::AppState>(db, process);
    if (!db->execute("INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
                     "VALUES(?1,'Jean','Dupont','jdupont','x','technician','t')",
                     kUser))
      return false;
    auto lock = state->store.lock();
    qv::SessionUser session;
    session.id = kUser;
    session.role = qv::Role::Technician;
    (*lock)->start_session(session);
    return true;
  }
};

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
  Listing listing;
  if (!listing.open()) {
    st.SkipWithError("database");
    return;
  }
  auto& db = listing.db;
  auto& state = *listing.state;
  const std::string& user = kUser;
  bool ok = true;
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
  auto ids = db->query_all<std::string>("SELECT id FROM projects");

  using clock = std::chrono::steady_clock;
  clock::duration list_time{}, select_time{};
  for (auto _ : st) {
    auto t0 = clock::now();
    auto list = qv::commands::projects::list_projects(state);
    auto t1 = clock::now();
    std::size_t bytes = 0;
    for (const auto& id : *ids) {
      auto rows = db->query_all<std::string>("SELECT payload FROM project_documents WHERE project_id=?1", id);
      if (!rows) break;
      for (const auto& r : *rows) bytes += r.size();
    }
    auto t2 = clock::now();
    if (!list || list->size() != static_cast<std::size_t>(kProjects) || bytes == 0) {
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
BENCHMARK(BM_ListProjectsAgainstIndexedSelect)->Unit(benchmark::kMillisecond)->Iterations(qv::bench::iterations(5));

void BM_ListEmptyProjectsAgainstSelect(benchmark::State& st) {
  Listing listing;
  if (!listing.open()) {
    st.SkipWithError("database");
    return;
  }
  auto& db = listing.db;
  bool ok = true;
  {
    auto tx = db->transaction();
    ok = tx.has_value();
    for (int p = 0; ok && p < kEmptyProjects; ++p) {
      ok = db->execute("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
                       "VALUES(?1,'Chantier','N','active','{\"startDate\":\"2025-01-01\"}',?2,'t',?3)",
                       "p" + std::to_string(10000 + p), kUser, std::to_string(100000 + p))
               .has_value();
    }
    ok = ok && tx->commit().has_value();
  }
  if (!ok) {
    st.SkipWithError("fixture");
    return;
  }
  using clock = std::chrono::steady_clock;
  clock::duration list_time{}, select_time{};
  for (auto _ : st) {
    auto t0 = clock::now();
    auto list = qv::commands::projects::list_projects(*listing.state);
    auto t1 = clock::now();
    // The same rows and columns, in the same order, read the plainest way.
    auto rows = db->query_all<std::string, std::string, std::string, std::optional<std::string>, std::string,
                              std::string, std::int64_t, std::optional<std::string>>(
        "SELECT id,name,number,company_id,status,details_json,revision,created_by FROM projects "
        "ORDER BY updated_at DESC,id");
    auto t2 = clock::now();
    const auto expected = static_cast<std::size_t>(kEmptyProjects);
    if (!list || list->size() != expected || !rows || rows->size() != expected) {
      st.SkipWithError("listing failed");
      break;
    }
    benchmark::DoNotOptimize(list);
    benchmark::DoNotOptimize(rows);
    list_time += t1 - t0;
    select_time += t2 - t1;
  }
  const double per = static_cast<double>(st.iterations()) * kEmptyProjects;
  const double list_us = std::chrono::duration<double, std::micro>(list_time).count() / per;
  const double select_us = std::chrono::duration<double, std::micro>(select_time).count() / per;
  st.counters["list_us_per_project"] = list_us;
  st.counters["select_us_per_project"] = select_us;
  st.counters["list_per_select"] = select_us > 0 ? list_us / select_us : 0;
}
BENCHMARK(BM_ListEmptyProjectsAgainstSelect)->Unit(benchmark::kMillisecond)->Iterations(qv::bench::iterations(20));

const int kProjectsWithBooks = qv::bench::sized(1000, 10);
constexpr int kSheetsPerProject = 5;

void BM_ListProjectsWithBooksAgainstSelect(benchmark::State& st) {
  Listing listing;
  if (!listing.open()) {
    st.SkipWithError("database");
    return;
  }
  auto& db = listing.db;
  auto generated = qv::bench::make_cahier_vt();
  std::string book = qv::protocol::cahier_vt::cahier_vt_to_json(generated);
  // Sheets removed a tenth at a time, VT sheets and generic sheets alike, until the book is 891 KiB at most.
  while (book.size() > 891 * 1024 && (!generated.fiches.empty() || !generated.generics.empty())) {
    generated.fiches.resize(generated.fiches.size() * 9 / 10);
    generated.generics.resize(generated.generics.size() * 9 / 10);
    book = qv::protocol::cahier_vt::cahier_vt_to_json(generated);
  }
  st.counters["book_kib"] = static_cast<double>(book.size()) / 1024;
  const char* statuses[] = {"a_envoyer", "envoyee", "ar_moe", "cloturee", "annulee"};
  bool ok = true;
  {
    auto tx = db->transaction();
    ok = tx.has_value();
    for (int p = 0; ok && p < kProjectsWithBooks; ++p) {
      const std::string id = "p" + std::to_string(10000 + p);
      ok = db->execute("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
                       "VALUES(?1,'Chantier','N','active','{\"startDate\":\"2025-01-01\"}',?2,'t',?3)",
                       id, kUser, std::to_string(100000 + p))
               .has_value();
      ok = ok && db->execute("INSERT INTO cahiers_vt VALUES(?1,?2,1,?3,'t')", "b" + id, id, book).has_value();
      for (int f = 0; ok && f < kSheetsPerProject; ++f) {
        ok = db->execute("INSERT INTO fiches_anomalie VALUES(?1,?2,?3,1,?4,'t')", "f" + id + "-" + std::to_string(f), id,
                         f + 1, std::string(R"({"number":1,"status":")") + statuses[f] + R"(","subject":"Relais"})")
                 .has_value();
      }
    }
    ok = ok && tx->commit().has_value();
  }
  if (!ok) {
    st.SkipWithError("fixture");
    return;
  }
  qv::bench::SideBySide times;
  for (auto _ : st) {
    auto t0 = qv::bench::SideBySide::clock::now();
    auto list = qv::commands::projects::list_projects(*listing.state);
    auto t1 = qv::bench::SideBySide::clock::now();
    auto rows = db->query_all<std::string, std::string, std::string, std::optional<std::string>, std::string,
                              std::string, std::int64_t, std::optional<std::string>>(
        "SELECT id,name,number,company_id,status,details_json,revision,created_by FROM projects "
        "ORDER BY updated_at DESC,id");
    auto t2 = qv::bench::SideBySide::clock::now();
    const auto expected = static_cast<std::size_t>(kProjectsWithBooks);
    if (!list || list->size() != expected || !rows || rows->size() != expected ||
        list->front().reserve_open != 300 || list->front().fa_open != 3) {
      st.SkipWithError("listing failed");
      break;
    }
    benchmark::DoNotOptimize(list);
    benchmark::DoNotOptimize(rows);
    times.add(t1 - t0, t2 - t1);
  }
  times.report(st, "list", "select");
}
BENCHMARK(BM_ListProjectsWithBooksAgainstSelect)->Unit(benchmark::kMillisecond)->Iterations(qv::bench::iterations(400));

}  // namespace

BENCHMARK_MAIN();
