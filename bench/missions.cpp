// Missions: `mission_list` on a file database against a bare SELECT of the same payloads parsed by
// nlohmann and of the entities with a waiting operation, side by side in the same iterations (minimum and
// median): 200 missions with 10 entries each and nothing waiting, then 1,000 and 10,000 missions with 2
// entries each and one pending operation per mission and entry (the listing must stay linear); and the
// content digest of an entry whose fiche holds 600 installation rows, against a plain nlohmann dump hashed
// the same way.

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "commands/missions/missions.hpp"
#include "database/schema/database.hpp"
#include "database/sql/connection.hpp"
#include "domain/encoding.hpp"
#include "domain/json/json.hpp"
#include "protocol/mission/records.hpp"
#include "side_by_side.hpp"
#include "smoke.hpp"

namespace {

namespace pm = qv::protocol::mission;

const std::string kUser = "00000000-0000-4000-8000-0000000000a1";
const std::string kProject = "11111111-1111-4111-8111-111111111111";

qv::json::Uuid uuid_of(int n, int kind) {
  qv::json::Uuid u;
  u.bytes[0] = static_cast<std::uint8_t>(kind);
  u.bytes[14] = static_cast<std::uint8_t>(n >> 8);
  u.bytes[15] = static_cast<std::uint8_t>(n);
  return u;
}

pm::MissionSaisie entry_of(const qv::json::Uuid& mission, const qv::json::Uuid& book, int fiche, int rows) {
  pm::MissionSaisie s;
  s.mission_id = mission;
  s.cahier_id = book;
  s.author = kUser;
  s.author_name = "Jean Dupont";
  s.fiche.id = "F" + std::to_string(fiche);
  s.fiche.kind = "vt";
  s.fiche.template_ = 1;
  s.fiche.template_title = "Contrôle";
  s.fiche.identification = "Signal " + std::to_string(fiche);
  for (int i = 0; i < rows; ++i) {
    qv::protocol::cahier_vt::Installation row;
    row.id = "I" + std::to_string(i);
    row.label = "Installation " + std::to_string(i);
    row.cells = {{"etat", "C"}, {"mesure", std::to_string(i * 3)}};
    s.fiche.installations.push_back(std::move(row));
  }
  s.updated_at = "2026-03-01T10:00:00+00:00";
  s.device = "poste-1";
  return s;
}

// The entry's digest against the plainest way to the same kind of digest, from the same entry in each
// iteration: its generic value built, dumped and hashed.
void BM_EntryDigest600RowsAgainstPlainDump(benchmark::State& st) {
  using clock = qv::bench::SideBySide::clock;
  const pm::MissionSaisie s = entry_of(uuid_of(1, 1), uuid_of(1, 2), 1, 600);
  qv::bench::SideBySide times;
  for (auto _ : st) {
    const auto t0 = clock::now();
    std::string d = pm::saisie_content_digest(s);
    const auto t1 = clock::now();
    std::string plain = qv::sha256_hex(std::string_view(pm::mission_saisie_to_value(s).dump()));
    const auto t2 = clock::now();
    benchmark::DoNotOptimize(d);
    benchmark::DoNotOptimize(plain);
    times.add(t1 - t0, t2 - t1);
  }
  times.report(st, "digest", "dump");
}
BENCHMARK(BM_EntryDigest600RowsAgainstPlainDump)->Unit(benchmark::kMicrosecond);

// Arguments: missions, entries per mission, whether each mission and entry has a pending operation.
void BM_ListAgainstBareSelect(benchmark::State& st) {
  const int kMissions = static_cast<int>(st.range(0));
  const int kEntriesPerMission = static_cast<int>(st.range(1));
  const bool pending = st.range(2) != 0;
  const auto path =
      std::filesystem::temp_directory_path() / ("qv-bench-missions-" + std::to_string(::getpid()) + ".sqlite");
  std::filesystem::remove(path);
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
  {
    auto tx = db->transaction();
    ok = ok && tx.has_value();
    for (int m = 0; ok && m < kMissions; ++m) {
      const qv::json::Uuid mission_id = uuid_of(m, 1);
      const qv::json::Uuid book = uuid_of(m, 2);
      pm::Mission mission;
      mission.number = static_cast<std::uint32_t>(m + 1);
      mission.assignee = kUser;
      mission.assignee_name = "Jean Dupont";
      mission.state = "attribuee";
      mission.created_by = kUser;
      mission.created_by_name = "Jean Dupont";
      mission.created_at = mission.updated_at = "2026-03-01T10:00:00+00:00";
      for (int e = 0; e < kEntriesPerMission; ++e)
        mission.targets.push_back(pm::Target{book, "F" + std::to_string(e), std::nullopt, std::nullopt, std::nullopt});
      ok = db->execute("INSERT INTO missions(id,project_id,payload,updated_at) VALUES(?1,?2,?3,?4)",
                       mission_id.to_string(), kProject, pm::mission_to_json(mission), std::to_string(m))
               .has_value();
      auto wait = [&](const std::string& entity, const char* kind) {
        return !pending ||
               db->execute("INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,"
                           "created_at) VALUES(?1,?1,?2,?3,'{}','pending','t')",
                           entity, kProject, std::string(kind))
                   .has_value();
      };
      ok = ok && wait(mission_id.to_string(), "mission");
      for (int e = 0; ok && e < kEntriesPerMission; ++e) {
        const pm::MissionSaisie s = entry_of(mission_id, book, e, 20);
        const std::string entry_id = pm::saisie_id(mission_id, pm::saisie_target(s)).to_string();
        ok = db->execute("INSERT INTO mission_saisies(id,project_id,mission_id,cahier_id,payload,updated_at) "
                         "VALUES(?1,?2,?3,?4,?5,'t')",
                         entry_id, kProject, mission_id.to_string(), book.to_string(), pm::mission_saisie_to_json(s))
                 .has_value();
        ok = ok && wait(entry_id, "mission_saisie");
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
    session.id = kUser;
    session.role = qv::Role::Technician;
    (*lock)->start_session(session);
  }
  using clock = qv::bench::SideBySide::clock;
  qv::bench::SideBySide times;
  for (auto _ : st) {
    auto t0 = clock::now();
    auto list = qv::commands::missions::mission_list(state, kProject);
    auto t1 = clock::now();
    std::size_t parsed = 0;
    auto missions = db->query_all<std::string>("SELECT payload FROM missions WHERE project_id=?1", kProject);
    auto entries = db->query_all<std::string>("SELECT payload FROM mission_saisies WHERE project_id=?1", kProject);
    auto waiting = db->query_all<std::string>(
        "SELECT DISTINCT entity_id FROM sync_outbox WHERE project_id=?1 AND status IN('pending','blocked')", kProject);
    if (missions && entries) {
      for (const auto& text : *missions) parsed += nlohmann::json::parse(text).size();
      for (const auto& text : *entries) parsed += nlohmann::json::parse(text).size();
    }
    auto t2 = clock::now();
    const auto expected = static_cast<std::size_t>(kMissions);
    if (!list || list->missions.size() != expected || list->saisies.size() != expected * kEntriesPerMission ||
        parsed == 0 || !waiting || waiting->size() != (pending ? expected * (kEntriesPerMission + 1) : 0) ||
        list->missions.front().unsent != pending) {
      st.SkipWithError("listing failed");
      break;
    }
    benchmark::DoNotOptimize(list);
    benchmark::DoNotOptimize(waiting);
    times.add(t1 - t0, t2 - t1);
  }
  times.report(st, "list", "select_parse");
}
BENCHMARK(BM_ListAgainstBareSelect)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(qv::bench::iterations(5))
    ->Apply([](benchmark::internal::Benchmark* b) {
      if (qv::bench::smoke()) {
        b->Args({20, 2, 1});
        return;
      }
      b->Args({200, 10, 0})->Args({1000, 2, 1})->Args({10000, 2, 1});
    });

}  // namespace

BENCHMARK_MAIN();
