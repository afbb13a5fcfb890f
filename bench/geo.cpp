// Geo plans: `geo_save` of a new 10,000-object plan (every object citing a stored source) on a file
// database, against the plainest correct save of the same document (its JSON text inserted with its
// history row), measured in the same run. And the first share of a plan citing a 100 MB source on a bound
// workstation (the whole save holds the Store lock: digest, 382 chunks in Base64, their operations and the
// plan's), against the bare work of the same chunks: digest, Base64 and one row each in one transaction.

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
#include "domain/encoding.hpp"
#include "domain/helpers.hpp"
#include "smoke.hpp"

namespace {

// Two benchmarks share the fixture ids and the plan builder below. Both build a throwaway file
// database, insert the user and project rows, and sign a session in under the Store lock. Their
// loops then time `geo_save` from t0 to t1 and a hand-written write of comparable data from t1 to
// t2, on the same connection. The sums become per-iteration means in the counters, which are the
// figures to compare: the library's own time also covers building the plans.
const std::string kUser = "00000000-0000-4000-8000-0000000000a1";
const std::string kProject = "11111111-1111-4111-8111-111111111111";
const std::string kSource = "22222222-2222-4222-8222-222222222222";

// Object 0 is the one track and the rest are signals attached to it. plan_of("p1", 3) gives track
// o0 at x 0, then signals o1 at 0.5 and o2 at 1.0, both with trackId "o0". Revision 0 marks a plan
// not yet saved.
nlohmann::json plan_of(const std::string& id, int objects) {
  nlohmann::json list = nlohmann::json::array();
  for (int i = 0; i < objects; ++i) {
    list.push_back({{"id", "o" + std::to_string(i)}, {"kind", i == 0 ? "track" : "signal"}, {"decision", "pending"},
                    {"label", "Signal " + std::to_string(i)}, {"x", i * 0.5}, {"y", 10}, {"x2", 0}, {"y2", 0},
                    {"dx", 0}, {"dy", 0}, {"pk", "PK 12+345"}, {"pkMetres", 12345},
                    {"evidence", nlohmann::json::array({{{"sourceId", kSource}, {"page", 1}}})}});
    // The guard keeps the track from naming itself as its own track.
    if (i > 0) list.back()["trackId"] = "o0";
  }
  // `sources` stays empty although the objects cite kSource; the share benchmark fills it in and
  // repoints the evidence.
  return {{"schema", 1}, {"id", id}, {"projectId", kProject}, {"name", "Situation"}, {"shared", false},
          {"revision", 0}, {"objects", std::move(list)}, {"sources", nlohmann::json::array()}};
}

void BM_SaveTenThousandObjectPlan(benchmark::State& st) {
  const auto path = std::filesystem::temp_directory_path() / ("qv-bench-geo-" + std::to_string(::getpid()) + ".sqlite");
  // Declared before the connection and the state, so it is destroyed after them and the files go
  // once the database is closed. The suffixes cover the database itself and the side files SQLite
  // may leave; the error_code overload lets absent ones pass.
  struct Remove {
    std::filesystem::path p;
    ~Remove() {
      std::error_code ec;
      for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(p.string() + suffix, ec);
    }
  } remove{path};
  // A file left by an earlier process with the same pid would already hold these rows and make the
  // inserts fail.
  std::filesystem::remove(path);
  auto opened = qv::database::open_database(path);
  if (!opened) {
    st.SkipWithError("database");
    return;
  }
  // Shared with the AppState, so the plain inserts go through the very connection that `geo_save`
  // uses.
  auto db = std::make_shared<qv::database::Connection>(std::move(*opened));
  qv::ProcessState process;
  qv::AppState state(db, process);
  // `ok` chains the inserts: the first failure short-circuits the later ones. Parents come first,
  // as the project names its creator and the source names its project.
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
    // The block releases the lock before the loop starts, because `geo_save` takes it for itself.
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
    // Two separate documents, built before t0: `geo_save` consumes the first by move, and the
    // different ids ("p1", "q1") keep the two saves from colliding in the plan table.
    nlohmann::json plan = plan_of("p" + std::to_string(n), 10'000);
    nlohmann::json plain = plan_of("q" + std::to_string(n), 10'000);
    auto t0 = clock::now();
    auto saved = qv::commands::geo::geo_save(state, std::move(plan), "op" + std::to_string(n));
    auto t1 = clock::now();
    {
      // Serialising is timed on the plain side too, since a correct save has to produce this text.
      const std::string text = plain.dump();
      auto tx = db->transaction();
      (void)db->execute("INSERT INTO geo_plans(id,project_id,revision,document_json,updated_at) VALUES(?1,?2,1,?3,'t')",
                        plain["id"].get<std::string>(), kProject, text);
      (void)db->execute("INSERT INTO geo_plan_history VALUES(?1,?2,1,?3,?4,'t')", "plain" + std::to_string(n),
                        plain["id"].get<std::string>(), kUser, text);
      (void)tx->commit();
    }
    auto t2 = clock::now();
    // Checked after t2, so the test costs neither side time; a failed save returns before any
    // counter is written.
    if (!saved) {
      st.SkipWithError(saved.error().message().c_str());
      return;
    }
    save_time += t1 - t0;
    plain_time += t2 - t1;
  }
  // Mean per save: five saves totalling 400 ms would report 80.
  st.counters["save_ms"] = std::chrono::duration<double, std::milli>(save_time).count() / n;
  st.counters["plain_ms"] = std::chrono::duration<double, std::milli>(plain_time).count() / n;
}
BENCHMARK(BM_SaveTenThousandObjectPlan)->Unit(benchmark::kMillisecond)->Iterations(qv::bench::iterations(5));

// Same layout as the benchmark above, but the plan is small and its one source large, so the cost
// lies in the source's bytes.
void BM_FirstShareOfAHundredMegabyteSource(benchmark::State& st) {
  const auto path =
      std::filesystem::temp_directory_path() / ("qv-bench-geo-share-" + std::to_string(::getpid()) + ".sqlite");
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
  std::vector<std::uint8_t> bytes(qv::bench::sized<std::size_t>(100'000'000, 1'000'000));
  // Deterministic filler, so the digest is the same on every run. The product is taken in size_t,
  // shifted by 13 and cut to its low byte: i = 1 gives 324027, stored as 187.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
  const char head[] = "%PDF-1.7\n";
  // Nine characters, without the terminating null. This must precede the digest below, which is
  // stored with the source and compared again in the loop.
  std::copy(head, head + 9, bytes.begin());
  const std::string hash = qv::sha256_hex(bytes);
  bool ok = db->execute("INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
                        "VALUES(?1,'Jean','Dupont','jdupont','x','technician','t')",
                        kUser)
                .has_value();
  ok = ok && db->execute("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
                         "VALUES(?1,'Chantier','N','active','{}',?2,'t','t')",
                         kProject, kUser)
                 .has_value();
  ok = ok && db->execute("INSERT INTO cloud_profile_binding VALUES(1,'prod','iss','sub',"
                         "'55555555-5555-4555-8555-555555555555','66666666-6666-4666-8666-666666666666','dev')")
                 .has_value();
  ok = ok && db->execute("INSERT INTO project_access_state VALUES(1,1,0,4102444800,1)").has_value();
  ok = ok && db->execute("INSERT INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,"
                         "expires_at) VALUES(?1,1,1,0,4102444800)",
                         kProject)
                 .has_value();
  // The plain chunks go to a table in the same database, so both sides write to the same file.
  ok = ok && db->execute("CREATE TABLE plain_chunks(entity TEXT, data TEXT)").has_value();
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
  clock::duration share_time{}, plain_time{};
  int n = 0;
  for (auto _ : st) {
    ++n;
    // A new source each time: every share is a first share.
    const std::string source = qv::new_id();
    // Stored before t0, so writing the blob is not timed. The bytes and digest repeat between
    // iterations; only the id is new.
    if (!db->execute("INSERT INTO geo_sources VALUES(?1,?2,'Ligne.pdf',?3,'pdf',?4)", source, kProject, hash,
                     qv::database::as_blob(bytes))) {
      st.SkipWithError("source");
      return;
    }
    nlohmann::json plan = plan_of(qv::new_id(), 100);
    // plan_of builds an unshared plan; this flag turns the save into a share.
    plan["shared"] = true;
    plan["archived"] = false;
    plan["centre"] = "";
    for (const char* key : {"layers", "locked", "warnings", "coverage"}) plan[key] = nlohmann::json::array();
    for (auto& object : plan["objects"]) {
      object["warnings"] = nlohmann::json::array();
      object["axis"] = "V1";
      object["hidden"] = false;
      // plan_of cites kSource, which has no row in this database, so the evidence must point at
      // the source just inserted.
      object["evidence"][0]["sourceId"] = source;
    }
    // Size and hash come from the same buffer as the stored row, so the plan's description agrees
    // with it.
    plan["sources"] = nlohmann::json::array(
        {{{"id", source}, {"name", "Ligne.pdf"}, {"kind", "pdf"}, {"size", bytes.size()}, {"hash", hash}}});
    auto t0 = clock::now();
    auto saved = qv::commands::geo::geo_save(state, std::move(plan), "share" + std::to_string(n));
    auto t1 = clock::now();
    {
      // Reading the blob back is part of the plain time, so this side also starts from the
      // database and not from memory.
      auto stored = db->query_row<qv::database::Blob>("SELECT bytes FROM geo_sources WHERE id=?1", source);
      auto tx = db->transaction();
      // `stored` is tested first because the digest dereferences it. Hashing again is part of the
      // measured work as well as a check on the bytes.
      bool same = stored && qv::sha256_hex(*stored) == hash;
      // Steps of 262,144 bytes: 100,000,000 bytes make 381 full chunks and a last one of 123,136,
      // hence 382 rows. `same` ends the loop at the first failed insert.
      for (std::size_t at = 0, i = 0; same && at < stored->size(); at += 262'144, ++i) {
        // The min shortens the last chunk; a full-length subspan there would run past the end of
        // the blob.
        const auto part = std::span(*stored).subspan(at, std::min<std::size_t>(262'144, stored->size() - at));
        same = db->execute("INSERT INTO plain_chunks VALUES(?1,?2)", source + ":" + std::to_string(i),
                           qv::base64_encode(part))
                   .has_value();
      }
      // The commit is inside the timed span, and is reached only when every chunk went in.
      same = same && tx->commit().has_value();
      if (!same) {
        st.SkipWithError("plain chunks");
        return;
      }
    }
    auto t2 = clock::now();
    if (!saved) {
      st.SkipWithError(saved.error().message().c_str());
      return;
    }
    share_time += t1 - t0;
    plain_time += t2 - t1;
  }
  // The whole `geo_save` call is reported as the time the Store is held.
  st.counters["store_hold_ms"] = std::chrono::duration<double, std::milli>(share_time).count() / n;
  st.counters["plain_chunks_ms"] = std::chrono::duration<double, std::milli>(plain_time).count() / n;
}
// Wall-clock time is used because waits on the disk would not show in processor time.
BENCHMARK(BM_FirstShareOfAHundredMegabyteSource)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(qv::bench::iterations(2))
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
