// Saves on a bound profile (file database, as users have one) with the statements on the replication tables
// counted per save (`outbox_statements_per_save`): `maintenance_save` of a new sheet and `cahier_vt_save` of
// a 60-sheet book. Each is compared in the same run with the same save on an unbound profile followed by the
// plainest correct queuing: one INSERT of a ready operation text into the outbox (thread CPU time).

#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "cahier_vt_book.hpp"
#include "commands/cahier_vt/cahier_vt.hpp"
#include "commands/maintenance/maintenance.hpp"
#include "database/schema/database.hpp"
#include "database/sql/connection.hpp"
#include "domain/helpers.hpp"
#include "smoke.hpp"
#include "thread_clock.hpp"

namespace {

using qv::bench::ThreadClock;
namespace pcv = qv::protocol::cahier_vt;

// One identity for the whole fixture: the users row, the project's creator, the binding's account,
// the open session and the creator of sheets and books all use this id, so they must change
// together.
const std::string kUser = "00000000-0000-4000-8000-0000000000a1";
const std::string kProject = "11111111-1111-4111-8111-111111111111";
const std::string kOrganization = "22222222-2222-4222-8222-222222222222";

// Statements whose text names a replication table.
int trace_sync_statements(unsigned type, void* context, void*, void* text) {
  // SQLite passes the statement's text with its placeholders unexpanded, so a bound value holding
  // "sync_" is not counted. A statement naming two such tables adds one, not two.
  if (type == SQLITE_TRACE_STMT && std::string_view(static_cast<const char*>(text)).find("sync_") !=
                                       std::string_view::npos)
    ++*static_cast<std::int64_t*>(context);
  return 0;
}

// A profile file with a signed-in responsable and one project; bound to a central account (the project's
// grant in force) when asked.
struct Profile {
  std::filesystem::path path;
  std::shared_ptr<qv::database::Connection> db;
  qv::ProcessState process;
  std::unique_ptr<qv::AppState> state;
  // Its address is registered with the trace hook, so it must outlive that hook; the benchmarks
  // zero it just before a save and read it just after.
  std::int64_t sync_statements = 0;
  // Stays false when the database does not open or a seeding statement fails. `db` and `state` may
  // then be null, so callers check this first.
  bool ok = false;

  // The process id is the same for all profiles of a run, so `name` alone keeps two profiles alive
  // together on separate files.
  Profile(const char* name, bool bound) {
    path = std::filesystem::temp_directory_path() /
           ("qv-bench-" + std::string(name) + "-" + std::to_string(::getpid()) + ".sqlite");
    remove_files();
    auto opened = qv::database::open_database(path);
    if (!opened) return;
    db = std::make_shared<qv::database::Connection>(std::move(*opened));
    state = std::make_unique<qv::AppState>(db, process);
    // The chain stops at the first failure, and its order matters: the project names the user as
    // its creator, and the installation names both the project and the site.
    ok = db->execute("INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
                     "VALUES(?1,'Jean','Dupont','jdupont','x','technician','t')",
                     kUser)
             .has_value() &&
         db->execute("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
                     "VALUES(?1,'Chantier','N','active','{}',?2,'t','t')",
                     kProject, kUser)
             .has_value() &&
         // The post the maintenance sheets are saved on.
         db->execute_batch("INSERT INTO sites VALUES('s1','" + kProject +
                           "','{}',1,'t','t');INSERT INTO installations VALUES('p1','" + kProject +
                           "','s1','{\"name\":\"PN 4\"}',1,'t','t')")
             .has_value();
    if (bound) {
      ok = ok &&
           db->execute("INSERT INTO cloud_profile_binding VALUES(1,'test','https://id.test','sub',?1,?2,?3)", kUser,
                       kOrganization, qv::new_id())
               .has_value() &&
           db->execute("INSERT INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,"
                       "expires_at,role) VALUES(?1,1,1,0,4102444800,'responsable')",
                       kProject)
               .has_value();
    }
    auto lock = state->store.lock();
    qv::SessionUser session;
    session.id = kUser;
    session.first_name = "Jean";
    session.last_name = "Dupont";
    session.role = qv::Role::Technician;
    (*lock)->start_session(session);
    // Hooked last, so that opening the schema and seeding the rows above leave the count at zero.
    sqlite3_trace_v2(db->handle(), SQLITE_TRACE_STMT, &trace_sync_statements, &sync_statements);
  }
  ~Profile() {
    // An empty mask removes the hook before the counter it points to goes away.
    if (db) sqlite3_trace_v2(db->handle(), 0, nullptr, nullptr);
    // The state was given the shared connection and may hold a share of it, so both are released
    // before the files are deleted.
    state.reset();
    db.reset();
    remove_files();
  }
  void remove_files() {
    std::error_code ec;
    // The side files go with the database: a write-ahead log or journal left behind must not meet
    // a new file of the same name. The error code overload keeps a missing file from throwing.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(path.string() + suffix, ec);
  }
  // The plainest queuing of one change: a ready operation text inserted as it stands.
  bool insert_operation(std::string_view entity, std::string_view kind, const std::string& text) {
    // A new operation id per call keeps repeated changes of one entity as separate rows. The base
    // stays NULL: no earlier state is looked up, which is part of what makes this the plain side.
    return db->execute("INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,base_json,status,"
                       "created_at) VALUES(?1,?2,?3,?4,?5,NULL,'pending','t')",
                       qv::new_id(), entity, kProject, kind, text)
        .has_value();
  }
};

// `posteId` must match the installation seeded in `Profile`. The number varies the content:
// `sheet(3)` carries the mark "P 3" and the numero 3.
nlohmann::json sheet(int n) {
  return {{"typeId", "bsp"},   {"posteId", "p1"},        {"createdBy", kUser},
          {"createdAt", "2025-01-01T00:00:00Z"}, {"repere", "P " + std::to_string(n)},
          {"identification", {{"marque", "Signalis"}, {"numero", n}}},
          {"releves", nlohmann::json::array()}};
}

void report(benchmark::State& st, double ours, double plain, std::int64_t statements) {
  const double n = static_cast<double>(st.iterations());
  st.counters["save_ms"] = ours / n * 1e3;
  st.counters["plain_ms"] = plain / n * 1e3;
  // A thread clock too coarse to see the plain side would give zero, reported as a ratio of 0
  // rather than a division by it.
  st.counters["ours_per_plain"] = plain > 0 ? ours / plain : 0;
  st.counters["outbox_statements_per_save"] = static_cast<double>(statements) / n;
}

void BM_MaintenanceSaveBound(benchmark::State& st) {
  Profile bound("outbox-maintenance", true);
  Profile plain("outbox-maintenance-plain", false);
  if (!bound.ok || !plain.ok) {
    st.SkipWithError("fixture");
    return;
  }
  // Summed by hand because the loop's own timer covers both sides together; the comparison is in
  // the counters.
  ThreadClock::duration ours{}, baseline{};
  std::int64_t statements = 0;
  int n = 0;
  for (auto _ : st) {
    ++n;
    bound.sync_statements = 0;
    auto t0 = ThreadClock::now();
    // No id and revision 0 make this a new sheet, so both profiles gain one row per iteration and
    // grow in step. Building the JSON argument is inside the timed span on both sides.
    auto saved = qv::commands::maintenance::maintenance_save(*bound.state, kProject, std::nullopt, 0, sheet(n));
    auto t1 = ThreadClock::now();
    statements += bound.sync_statements;
    auto local = qv::commands::maintenance::maintenance_save(*plain.state, kProject, std::nullopt, 0, sheet(n));
    // Building the sheet again and dumping it counts as plain queuing time, since t2 is taken
    // after it.
    const bool queued = plain.insert_operation(qv::new_id(), "fiche_maintenance", sheet(n).dump());
    auto t2 = ThreadClock::now();
    // Checked after t2, so that neither side pays for it; a failed iteration adds nothing to the
    // two durations.
    if (!saved || !local || !queued) {
      st.SkipWithError(saved ? "plain save failed" : saved.error().message().c_str());
      break;
    }
    ours += t1 - t0;
    baseline += t2 - t1;
  }
  report(st, qv::bench::seconds(ours), qv::bench::seconds(baseline), statements);
}
BENCHMARK(BM_MaintenanceSaveBound)->Unit(benchmark::kMillisecond)->Iterations(qv::bench::iterations(200));

void BM_CahierVtSaveBound(benchmark::State& st) {
  Profile bound("outbox-cahier", true);
  Profile plain("outbox-cahier-plain", false);
  pcv::CahierVt book = qv::bench::make_cahier_vt();
  book.generics.resize(60);
  book.fiches.resize(60);
  // Two reserves for each of the 60 sheets.
  book.reserves.resize(120);
  book.creator = kUser;
  const std::string id = qv::new_id();
  const std::string plain_id = qv::new_id();
  // The books are created untimed, straight on the connections, so the loop measures only saves of
  // an existing book. The `ok` flags come first because a failed profile has no connection to
  // dereference.
  const bool added =
      bound.ok && plain.ok &&
      qv::commands::cahier_vt::write_cahier_vt(*bound.db, {.project_id = kProject, .id = id, .revision = 1, .book = &book,
                                                 .creation = true},
                                     qv::system_clock())
          .has_value() &&
      qv::commands::cahier_vt::write_cahier_vt(*plain.db, {.project_id = kProject, .id = plain_id, .revision = 1,
                                                 .book = &book, .creation = true},
                                     qv::system_clock())
          .has_value();
  if (!added) {
    st.SkipWithError("fixture");
    return;
  }
  ThreadClock::duration ours{}, baseline{};
  // Starts at the revision the books were created with.
  std::int64_t revision = 1;
  std::int64_t statements = 0;
  for (auto _ : st) {
    // Gives each save a real change, "Poste 1" then "Poste 2", made before t0 and shared by both
    // sides.
    book.header.title = "Poste " + std::to_string(revision);
    bound.sync_statements = 0;
    auto t0 = ThreadClock::now();
    auto saved = qv::commands::cahier_vt::cahier_vt_save(*bound.state, id, revision, book, std::nullopt);
    auto t1 = ThreadClock::now();
    statements += bound.sync_statements;
    auto local = qv::commands::cahier_vt::cahier_vt_save(*plain.state, plain_id, revision, book, std::nullopt);
    // The whole book is serialized within the plain side's time, as the text of one operation.
    const bool queued = plain.insert_operation(plain_id, "cahier_vt", pcv::cahier_vt_to_json(book));
    auto t2 = ThreadClock::now();
    if (!saved || !local || !queued) {
      st.SkipWithError(saved ? "plain save failed" : saved.error().message().c_str());
      break;
    }
    // One counter serves both books, so it moves only once both saves have succeeded: the first
    // save passes 1, the next 2.
    ++revision;
    ours += t1 - t0;
    baseline += t2 - t1;
  }
  report(st, qv::bench::seconds(ours), qv::bench::seconds(baseline), statements);
}
BENCHMARK(BM_CahierVtSaveBound)->Unit(benchmark::kMillisecond)->Iterations(qv::bench::iterations(10));

}  // namespace

BENCHMARK_MAIN();
