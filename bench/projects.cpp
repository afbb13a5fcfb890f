// `list_projects` on a database file, as a user has it, each measured in the same run against the same answer
// computed the plainest way (`plain_listing`: one SELECT of the project rows joined to the per-project counters
// the writes keep, the ITE sheet counts and the access rows, then the documents' payloads read once for the
// validity alerts), both answers checked equal:
// - 1,000 empty projects: what the access gate and the counters cost per project beyond reading it;
// - 200 projects with 200 documents each, and one project of 50, 500 and 5,000 documents: the listing reads
//   and parses, on each call, the documents of the two sections that carry validity dates (a quarter of a
//   dossier here); the plain side picks them out with SQLite's JSON reader and parses them as they stand;
// - 1,000 projects each holding one VT book of 891 KiB (the generated book of cahier_vt_book.hpp, its 600
//   reserves kept and its sheets cut to that size) and 5 anomaly sheets: the book and sheet counters come from
//   the counters kept with each write, never from the payloads.
// Each reports the minimum and median of both and the ratio of the medians.

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "cahier_vt_book.hpp"
#include "commands/projects/projects.hpp"
#include "domain/json/json.hpp"
#include "protocol/project_document.hpp"
#include "domain/clock.hpp"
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

namespace pr = qv::commands::projects;

// Every field of `list_projects` on an unbound profile (every project reachable but the tombstoned ones, the
// role "agent" where a grant says so, else "responsable"), read the plainest way in one read transaction.
// The validity dates of one document payload counted the plainest way: the payload parsed as it stands, the
// last version's extract walked. Only the two sections that carry such dates are read at all.
void plain_alerts(const std::string& text, std::int64_t today, pr::DocumentAlerts& alerts) {
  const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (!doc.is_object() || doc.value("archived", false) || !doc.contains("versions") || doc["versions"].empty()) return;
  const nlohmann::json& extract = doc["versions"].back()["extract"];
  auto day = [](const nlohmann::json& item, const char* key) -> std::optional<std::int64_t> {
    if (!item.contains(key) || !item[key].is_string()) return std::nullopt;
    int y = 0, m = 0, d = 0;
    if (std::sscanf(item[key].get<std::string>().c_str(), "%4d-%2d-%2d", &y, &m, &d) != 3) return std::nullopt;
    using namespace std::chrono;
    return sys_days{year{y} / month{static_cast<unsigned>(m)} / std::chrono::day{static_cast<unsigned>(d)}}
        .time_since_epoch()
        .count();
  };
  auto count = [&](std::optional<std::int64_t> at) {
    if (!at) return;
    if (*at < today) ++alerts.expired;
    else if (*at - today <= 30) ++alerts.soon;
  };
  auto items = [&](const char* key) {
    return extract.contains(key) && extract[key].is_array() ? extract[key] : nlohmann::json::array();
  };
  if (doc.value("section", "") == "105.01") {
    for (const auto& device : items("appareils")) count(day(device, "dateValidite"));
  } else {
    for (const auto& h : items("habilitations")) {
      auto suspended = day(h, "suspension");
      count(suspended && *suspended < today ? suspended : day(h, "finValidite"));
    }
    for (const auto& e : items("electriques")) count(day(e, "finValidite"));
  }
}

// Every field of `list_projects` on an unbound profile (every project reachable but the tombstoned ones, the
// role "agent" where a grant says so, else "responsable"), read the plainest way in one read transaction.
std::optional<std::vector<pr::ProjectSummary>> plain_listing(qv::database::Connection& db) {
  const std::int64_t today = pr::local_day(qv::system_clock());
  auto tx = db.read_transaction();
  if (!tx) return std::nullopt;
  std::map<std::string, pr::DocumentAlerts> alerts;
  auto read = db.query(
      "SELECT project_id,payload FROM project_documents WHERE json_extract(payload,'$.section') IN('105.00','105.01')",
      [&](qv::database::Row& row) -> qv::Status {
        plain_alerts(TRY(row.get<std::string>(1)), today, alerts[TRY(row.get<std::string>(0))]);
        return {};
      });
  if (!read) return std::nullopt;
  std::vector<pr::ProjectSummary> out;
  read = db.query(
      "SELECT p.id,p.name,p.number,p.company_id,p.status,p.details_json,p.revision,p.created_by,"
      "(SELECT count(*) FROM ite_sheets s WHERE s.project_id=p.id AND s.deleted_at IS NULL),"
      "(SELECT count(s.completed_at) FROM ite_sheets s WHERE s.project_id=p.id AND s.deleted_at IS NULL),"
      "coalesce(c.cahiers,0),coalesce(c.reserves_open,0),coalesce(c.reserves_lifted,0),coalesce(c.fa_open,0),"
      "coalesce(c.fa_total,0),CASE WHEN g.allowed AND g.role='agent' THEN 'agent' ELSE 'responsable' END "
      "FROM projects p LEFT JOIN project_listing_counters c ON c.project_id=p.id LEFT JOIN project_access_grants g "
      "ON g.project_id=p.id WHERE p.id NOT IN(SELECT project_id FROM project_tombstones) "
      "ORDER BY p.updated_at DESC,p.id",
      [&](qv::database::Row& row) -> qv::Status {
        pr::ProjectSummary s;
        s.id = TRY(row.get<std::string>(0));
        s.name = TRY(row.get<std::string>(1));
        s.number = TRY(row.get<std::string>(2));
        s.company_id = TRY(row.get<std::optional<std::string>>(3));
        s.status = TRY(row.get<std::string>(4));
        s.details = nlohmann::json::parse(TRY(row.get<std::string>(5))).get<qv::protocol::TextMap>();
        s.revision = TRY(row.get<std::int64_t>(6));
        s.created_by = TRY(row.get<std::optional<std::string>>(7));
        s.sheet_count = TRY(row.get<std::int64_t>(8));
        s.completed_count = TRY(row.get<std::int64_t>(9));
        s.cahier_count = TRY(row.get<std::int64_t>(10));
        s.reserve_open = TRY(row.get<std::int64_t>(11));
        s.reserve_lifted = TRY(row.get<std::int64_t>(12));
        s.fa_open = TRY(row.get<std::int64_t>(13));
        s.fa_total = TRY(row.get<std::int64_t>(14));
        s.role = TRY(row.get<std::string>(15));
        if (auto a = alerts.find(s.id); a != alerts.end()) {
          s.alerts_expired = a->second.expired;
          s.alerts_soon = a->second.soon;
        }
        out.push_back(std::move(s));
        return {};
      });
  if (!read || !tx->commit()) return std::nullopt;
  return out;
}

// One iteration of ours beside the plain listing, both answers equal and of `expected` projects.
bool timed_listing(benchmark::State& st, qv::bench::SideBySide& times, qv::AppState& state,
                   qv::database::Connection& db, std::size_t expected) {
  const auto t0 = qv::bench::SideBySide::clock::now();
  auto list = pr::list_projects(state);
  const auto t1 = qv::bench::SideBySide::clock::now();
  auto plain = plain_listing(db);
  const auto t2 = qv::bench::SideBySide::clock::now();
  if (!list || !plain || list->size() != expected) {
    st.SkipWithError("listing failed");
    return false;
  }
  if (*list != *plain) {
    st.SkipWithError("different listings");
    return false;
  }
  benchmark::DoNotOptimize(list);
  benchmark::DoNotOptimize(plain);
  times.add(t1 - t0, t2 - t1);
  return true;
}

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
  // A dossier as a project holds one: two sections of eight carry validity dates, the others hold plans,
  // reports and minutes whose extract is text of the same size.
  static constexpr const char* kSections[] = {"105.01", "105.00", "105.02", "106.01", "108", "110", "200.PT", "102"};
  const char* section = kSections[n % 8];
  const bool device_list = n % 8 == 0;
  const bool dated = n % 8 < 2;
  nlohmann::json extract = device_list ? nlohmann::json{{"appareils", devices}}
                           : dated     ? nlohmann::json{{"habilitations", habilitations},
                                                        {"electriques", nlohmann::json::array({{{"finValidite", "2025-06-30"}}})}}
                                       : nlohmann::json{{"texte", devices.dump() + habilitations.dump()}};
  // Every member the stored record has, so that the listing reads each payload as it reads a user's.
  auto version = [&](int v, nlohmann::json version_extract) {
    char source[37];
    std::snprintf(source, sizeof source, "00000000-0000-4000-8000-%012d", n * 2 + v);
    return nlohmann::json{{"id", "v" + std::to_string(v)}, {"sourceId", source}, {"hash", std::string(64, 'a')},
                          {"name", "Document " + std::to_string(n) + ".pdf"}, {"kind", "pdf"}, {"size", 120000},
                          {"indice", "A"}, {"date", "2025-01-01"}, {"uploadedBy", kUser},
                          {"uploadedByName", "Jean Dupont"}, {"uploadedAt", "2025-01-01T08:00:00Z"},
                          {"extract", std::move(version_extract)}};
  };
  nlohmann::json doc = {{"section", section},
                        {"title", "Document " + std::to_string(n)},
                        {"person", nullptr},
                        {"archived", false},
                        {"createdBy", kUser},
                        {"createdAt", "2025-01-01T08:00:00Z"},
                        {"versions", nlohmann::json::array({version(0, nlohmann::json::object()), version(1, extract)})}};
  return doc.dump();
}

// `projects` projects of `documents` documents each, listed side by side with the plain listing.
void list_dossiers(benchmark::State& st, int projects, int documents) {
  // Payloads the store reads, of each kind of extract: a payload it refused would count nothing and cost little.
  for (int n = 0; n < 3; ++n) {
    if (!qv::json::from_json<qv::protocol::ProjectDocument>(document_payload(n))) {
      st.SkipWithError("unreadable payload");
      return;
    }
  }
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
    for (int p = 0; ok && p < projects; ++p) {
      const std::string id = "p" + std::to_string(1000 + p);
      ok = db->execute("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
                       "VALUES(?1,'Chantier','N','active','{\"startDate\":\"2025-01-01\"}',?2,'t',?3)",
                       id, user, std::to_string(p))
               .has_value();
      for (int d = 0; ok && d < documents; ++d) {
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
  qv::bench::SideBySide times;
  for (auto _ : st) {
    if (!timed_listing(st, times, state, *db, static_cast<std::size_t>(projects))) return;
  }
  if (auto list = pr::list_projects(state); !list || list->empty() || list->front().alerts_expired == 0) {
    st.SkipWithError("no alert counted");
    return;
  }
  times.report(st, "list", "plain");
}

void BM_ListProjectsWithDocuments(benchmark::State& st) { list_dossiers(st, kProjects, kDocuments); }
BENCHMARK(BM_ListProjectsWithDocuments)->Unit(benchmark::kMillisecond)->Iterations(qv::bench::iterations(5));

// One project whose dossier holds 50, 500 or 5,000 documents: the listing's cost as one dossier grows.
void BM_ListOneDossier(benchmark::State& st) { list_dossiers(st, 1, static_cast<int>(st.range(0))); }
BENCHMARK(BM_ListOneDossier)
    ->Apply(qv::bench::sizes<50, 500, 5'000>)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(qv::bench::iterations(20));

void BM_ListEmptyProjects(benchmark::State& st) {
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
  qv::bench::SideBySide times;
  for (auto _ : st) {
    if (!timed_listing(st, times, *listing.state, *db, static_cast<std::size_t>(kEmptyProjects))) break;
  }
  times.report(st, "list", "plain");
}
BENCHMARK(BM_ListEmptyProjects)->Unit(benchmark::kMillisecond)->Iterations(qv::bench::iterations(20));

const int kProjectsWithBooks = qv::bench::sized(1000, 10);
constexpr int kSheetsPerProject = 5;

void BM_ListProjectsWithBooks(benchmark::State& st) {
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
    if (!timed_listing(st, times, *listing.state, *db, static_cast<std::size_t>(kProjectsWithBooks))) break;
  }
  // The counters the listing returns are those of the stored book and sheets.
  if (auto list = pr::list_projects(*listing.state); !list || list->empty() || list->front().reserve_open != 300 ||
                                                    list->front().fa_open != 3 || list->front().fa_total != 4) {
    st.SkipWithError("counters");
    return;
  }
  times.report(st, "list", "plain");
}
BENCHMARK(BM_ListProjectsWithBooks)->Unit(benchmark::kMillisecond)->Iterations(qv::bench::iterations(400));

}  // namespace

BENCHMARK_MAIN();
