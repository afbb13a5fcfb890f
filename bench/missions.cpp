// Missions: `mission_list` and its reply text on a file database against the same listing done plainly in
// SQL and nlohmann (the same rows, the derived values, the reply written), side by side in the same
// iterations (minimum and median): 200 missions with 10 entries each and nothing waiting, then 1,000 and 10,000 missions with 2
// entries each and one pending operation per mission and entry (the listing must stay linear); and the
// content digest of an entry whose fiche holds 600 installation rows, against a plain nlohmann dump hashed
// the same way.

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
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
#include "protocol/mission/rules.hpp"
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

// The same listing done plainly on the same database, for the unbound local profile of the fixture: the
// access and role read as the guard reads them, the same missions and entries in the same order, each
// payload parsed by nlohmann (keeping its order), the derived values worked out over those values (whether
// a mission is active, whether another workstation holds it, each entry's digest over its text with `late`
// left out, what waits in the outbox) and the reply written by nlohmann. Nothing when the profile or the
// project is not that case.
std::optional<std::string> plain_list(qv::database::Connection& db, const std::string& project,
                                      const std::string& user) {
  using ojson = nlohmann::ordered_json;
  auto tombstoned =
      db.query_row<bool>("SELECT EXISTS(SELECT 1 FROM project_tombstones WHERE project_id=?1)", project);
  auto bound = db.query_row<bool>("SELECT EXISTS(SELECT 1 FROM cloud_profile_binding WHERE id=1)");
  auto exists = db.query_row<bool>("SELECT EXISTS(SELECT 1 FROM projects WHERE id=?1)", project);
  if (!tombstoned || *tombstoned || !bound || *bound || !exists || !*exists) return std::nullopt;
  auto grant = db.query_optional<std::optional<std::string>>(
      "SELECT role FROM project_access_grants WHERE project_id=?1 AND allowed=1", project);
  if (!grant) return std::nullopt;
  const bool manager = !(*grant && **grant && ***grant == "agent");
  // An unbound profile acts as its local user and has no workstation id.
  const std::string& me = user;
  const std::optional<std::string> device;

  auto waiting = db.query_all<std::string, std::string>(
      "SELECT DISTINCT kind,entity_id FROM sync_outbox WHERE project_id=?1 AND kind IN('mission','mission_saisie') "
      "AND status IN('pending','blocked')",
      project);
  auto missions = db.query_all<std::string, std::string, std::optional<std::string>>(
      "SELECT id,payload,sync_error FROM missions WHERE project_id=?1 ORDER BY updated_at DESC", project);
  auto entries = db.query_all<std::string, std::string, std::string, std::int64_t, std::optional<std::string>>(
      "SELECT id,mission_id,payload,late,sync_error FROM mission_saisies WHERE project_id=?1", project);
  if (!waiting || !missions || !entries) return std::nullopt;
  std::set<std::string, std::less<>> unsent_missions, unsent_entries;
  for (auto& [kind, id] : *waiting) (kind == "mission" ? unsent_missions : unsent_entries).insert(std::move(id));
  auto error_text = [](const std::optional<std::string>& code) {
    return code ? ojson(std::string(pm::mission_error_message(*code))) : ojson(nullptr);
  };

  ojson mission_items = ojson::array();
  std::map<std::string, std::size_t, std::less<>> mine;  // the user's own missions, by id, to their item
  std::set<std::string, std::less<>> visible;
  for (auto& [id, payload, sync_error] : *missions) {
    ojson mission = ojson::parse(payload, nullptr, false);
    if (!mission.is_object() || !mission.contains("assignee") || !mission.contains("targets")) return std::nullopt;
    const bool assigned = mission["assignee"] == me;
    if (!manager && !assigned) continue;
    bool active = false;
    if (mission.value("state", "") != pm::kStateAnnulee) {
      for (const ojson& target : mission["targets"]) {
        const bool withdrawn = target.contains("withdrawn") && !target["withdrawn"].is_null();
        const bool validated = target.contains("review") && target["review"].is_object() &&
                               target["review"].value("decision", "") == pm::kDecisionValidee;
        if (!withdrawn && !validated) active = true;
      }
    }
    visible.insert(id);
    if (assigned) mine.emplace(id, mission_items.size());
    ojson item;
    item["id"] = std::move(id);
    item["mission"] = std::move(mission);
    item["active"] = active;
    item["heldElsewhere"] = false;
    item["syncError"] = error_text(sync_error);
    item["unsent"] = unsent_missions.contains(item["id"].get_ref<const std::string&>());
    mission_items.push_back(std::move(item));
  }

  // The workstation holding each of the user's missions: the highest claim among the user's entries that
  // name a workstation, ties to the later entry.
  struct Holder {
    std::string device;
    std::int64_t claim = 0;
  };
  std::map<std::string, Holder, std::less<>> holders;
  ojson entry_items = ojson::array();
  for (auto& [id, mission_id, payload, late, sync_error] : *entries) {
    if (!visible.contains(mission_id)) continue;
    ojson saisie = ojson::parse(payload, nullptr, false);
    if (!saisie.is_object()) return std::nullopt;
    if (mine.contains(mission_id) && saisie.value("author", "") == me && saisie.contains("device")) {
      const std::int64_t claim = saisie.value("claim", std::int64_t{0});
      auto [it, fresh] = holders.try_emplace(mission_id, Holder{saisie["device"].get<std::string>(), claim});
      if (!fresh && claim >= it->second.claim) it->second = Holder{saisie["device"].get<std::string>(), claim};
    }
    std::string digest;
    if (saisie.contains("late")) {
      ojson unlate = saisie;
      unlate.erase("late");
      digest = qv::sha256_hex(std::string_view(unlate.dump()));
    } else {
      digest = qv::sha256_hex(std::string_view(saisie.dump()));
    }
    ojson item;
    item["id"] = std::move(id);
    item["saisie"] = std::move(saisie);
    item["late"] = late != 0;
    item["digest"] = std::move(digest);
    item["syncError"] = error_text(sync_error);
    item["unsent"] = unsent_entries.contains(item["id"].get_ref<const std::string&>());
    entry_items.push_back(std::move(item));
  }
  for (const auto& [mission_id, holder] : holders)
    mission_items[mine.at(mission_id)]["heldElsewhere"] = !device || *device != holder.device;

  ojson out;
  out["me"] = me;
  out["manager"] = manager;
  out["missions"] = std::move(mission_items);
  out["saisies"] = std::move(entry_items);
  out["bound"] = false;
  out["unreadable"] = ojson::array();
  return out.dump();
}

// Arguments: missions, entries per mission, whether each mission and entry has a pending operation.
void BM_ListAgainstPlainRead(benchmark::State& st) {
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
      // Every fifth mission cancelled, so that both answers of `active` are read.
      mission.state = m % 5 == 4 ? "annulee" : "attribuee";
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
        pm::MissionSaisie s = entry_of(mission_id, book, e, 20);
        // The second entry of every fourth mission came late, so that its digest leaves `late` out.
        s.late = e == 1 && m % 4 == 0;
        const std::string entry_id = pm::saisie_id(mission_id, pm::saisie_target(s)).to_string();
        ok = db->execute("INSERT INTO mission_saisies(id,project_id,mission_id,cahier_id,payload,late,updated_at) "
                         "VALUES(?1,?2,?3,?4,?5,?6,'t')",
                         entry_id, kProject, mission_id.to_string(), book.to_string(), pm::mission_saisie_to_json(s),
                         static_cast<std::int64_t>(s.late))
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
    const auto t0 = clock::now();
    auto list = qv::commands::missions::mission_list(state, kProject);
    std::string reply = list ? qv::json::to_json(*list) : std::string();
    const auto t1 = clock::now();
    auto plain = plain_list(*db, kProject, kUser);
    const auto t2 = clock::now();
    const auto expected = static_cast<std::size_t>(kMissions);
    const bool listed = list && list->missions.size() == expected && list->saisies.size() == expected * kEntriesPerMission &&
                        list->missions.front().unsent == pending && list->missions.front().held_elsewhere;
    if (!qv::bench::add_same_reply(st, times, listed, reply, plain, t1 - t0, t2 - t1)) return;
  }
  times.report(st, "list", "plain");
}
BENCHMARK(BM_ListAgainstPlainRead)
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
