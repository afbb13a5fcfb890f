// Anomaly sheets: `fa_list` over 2,000 sheets on a file database whose outbox holds 10,000 operations (every
// payload read and answered as an entry with its newest operation's status, the lifted reserves looked up
// first), against a bare SELECT of the same payloads, measured
// in the same run on the thread's CPU clock. Then `fa_list` of a project holding 0, 10 and 100 VT books
// (the generated book of cahier_vt_book.hpp, one reserve of each lifted and given its sheet) beside 200
// sheets, against the SELECT of the same sheets side by side (minimum and median): the books whose lifted
// reserves all have their sheet are not read again, so the listing does not grow with them.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "app/app_state.hpp"
#include "cahier_vt_book.hpp"
#include "side_by_side.hpp"
#include "commands/fiches_anomalie/fiches_anomalie.hpp"
#include "database/schema/database.hpp"
#include "database/sql/connection.hpp"
#include "protocol/fiche_anomalie/fiche.hpp"
#include "smoke.hpp"
#include "thread_clock.hpp"
#include "file_profile.hpp"

namespace {

namespace fa = qv::protocol::fiche_anomalie;

const int kSheets = qv::bench::sized(2'000, 50);

fa::FicheAnomalie sheet_of(int n) {
  fa::FicheAnomalie s;
  s.number = static_cast<std::uint32_t>(n);
  s.status = n % 2 ? "envoyee" : "a_envoyer";
  s.origin = n % 5 ? "VT" : "Contrôles";
  s.poste = "PRS 12";
  s.centre = "Lyon";
  s.subject = "Relais " + std::to_string(n) + " à remplacer";
  s.description = std::string(600, 'd');
  s.proposals = "Remplacer le relais et refaire l’essai.";
  s.created_by = "00000000-0000-4000-8000-0000000000a1";
  s.created_at = "2024-03-01T10:00:00+00:00";
  s.photos = {"photo-1", "photo-2"};
  if (n % 2) s.sent = fa::Signature{"Anne ROUX", "Responsable VT", "2024-03-02", ""};
  return s;
}

void BM_ListAgainstBareSelect(benchmark::State& st) {
  qv::bench::FileProfile profile("fa");
  if (!profile.db) {
    st.SkipWithError("database");
    return;
  }
  auto& db = profile.db;
  qv::AppState& state = *profile.state;
  const std::string& project = profile.project;
  bool ok = profile.ok();
  {
    auto tx = db->transaction();
    ok = ok && tx.has_value();
    for (int i = 1; ok && i <= kSheets; ++i) {
      ok = db->execute("INSERT INTO fiches_anomalie VALUES(?1,?2,?3,1,?4,'t')", "fa" + std::to_string(i), project, i,
                       fa::fiche_anomalie_to_json(sheet_of(i)))
               .has_value();
    }
    // A bound workstation's outbox: one operation per sheet among many of other records.
    for (int i = 1; ok && i <= 5 * kSheets; ++i) {
      const bool sheet = i % 5 == 0;
      ok = db->execute("INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) "
                       "VALUES(?1,?2,?3,?4,'{}','accepted','t')",
                       "op" + std::to_string(i), sheet ? "fa" + std::to_string(i / 5) : "x" + std::to_string(i), project,
                       std::string(sheet ? "fiche_anomalie" : "cahier_vt_act"))
               .has_value();
    }
    ok = ok && tx->commit().has_value();
  }
  if (!ok) {
    st.SkipWithError("fixture");
    return;
  }
  profile.sign_in();
  using qv::bench::ThreadClock;
  ThreadClock::duration list_time{}, select_time{};
  for (auto _ : st) {
    auto t0 = ThreadClock::now();
    auto list = qv::commands::fiches_anomalie::fa_list(state, project);
    auto t1 = ThreadClock::now();
    auto rows = db->query_all<std::string>(
        "SELECT payload FROM fiches_anomalie WHERE project_id=?1 ORDER BY number DESC", project);
    auto t2 = ThreadClock::now();
    const auto expected = static_cast<std::size_t>(kSheets);
    if (!list || (*list)["items"].size() != expected || !rows || rows->size() != expected) {
      st.SkipWithError("listing failed");
      break;
    }
    benchmark::DoNotOptimize(list);
    benchmark::DoNotOptimize(rows);
    list_time += t1 - t0;
    select_time += t2 - t1;
  }
  const double n = static_cast<double>(st.iterations());
  const double list_ms = qv::bench::seconds(list_time) * 1e3 / n;
  const double select_ms = qv::bench::seconds(select_time) * 1e3 / n;
  st.counters["list_ms"] = list_ms;
  st.counters["select_ms"] = select_ms;
  st.counters["list_per_select"] = select_ms > 0 ? list_ms / select_ms : 0;
}
BENCHMARK(BM_ListAgainstBareSelect)->Unit(benchmark::kMillisecond)->Iterations(qv::bench::iterations(5));

void BM_ListBesideBooks(benchmark::State& st) {
  const int books = static_cast<int>(st.range(0));
  constexpr int kFewSheets = 200;
  qv::bench::FileProfile profile("fa-books");
  if (!profile.db) {
    st.SkipWithError("database");
    return;
  }
  auto& db = profile.db;
  const std::string& project = profile.project;
  auto generated = qv::bench::make_cahier_vt();
  for (auto& r : generated.reserves) r.lift.reset();
  generated.reserves.front().lift = qv::protocol::cahier_vt::Lift{"2024-05-02", "DURAND", "Responsable", "JDU", ""};
  const std::string book = qv::protocol::cahier_vt::cahier_vt_to_json(generated);
  bool ok = profile.ok();
  {
    auto tx = db->transaction();
    ok = ok && tx.has_value();
    for (int i = 1; ok && i <= kFewSheets; ++i)
      ok = db->execute("INSERT INTO fiches_anomalie VALUES(?1,?2,?3,1,?4,'t')", "fa" + std::to_string(i), project, i,
                       fa::fiche_anomalie_to_json(sheet_of(i)))
               .has_value();
    for (int b = 0; ok && b < books; ++b) {
      char id[40];
      std::snprintf(id, sizeof id, "22222222-2222-4222-8222-%012d", b);
      ok = db->execute("INSERT INTO cahiers_vt VALUES(?1,?2,1,?3,'t')", std::string(id), project, book).has_value();
      fa::FicheAnomalie sheet = sheet_of(kFewSheets + 1 + b);
      sheet.reserve = fa::ReserveLink{id, generated.reserves.front().id, generated.reserves.front().number, ""};
      ok = ok && db->execute("INSERT INTO fiches_anomalie VALUES(?1,?2,?3,1,?4,'t')", "fb" + std::to_string(b), project,
                             kFewSheets + 1 + b, fa::fiche_anomalie_to_json(sheet))
                     .has_value();
    }
    ok = ok && tx->commit().has_value();
  }
  if (!ok) {
    st.SkipWithError("fixture");
    return;
  }
  profile.sign_in();
  const std::size_t sheets = static_cast<std::size_t>(kFewSheets + books);
  {
    // The first listing after the books were written reads each of them once.
    const auto t0 = qv::bench::SideBySide::clock::now();
    auto first = qv::commands::fiches_anomalie::fa_list(*profile.state, project);
    st.counters["first_list_ms"] =
        std::chrono::duration<double, std::milli>(qv::bench::SideBySide::clock::now() - t0).count();
    if (!first || (*first)["items"].size() != sheets || !(*first)["reprises"].empty()) {
      st.SkipWithError("first listing failed");
      return;
    }
  }
  qv::bench::SideBySide times;
  for (auto _ : st) {
    auto t0 = qv::bench::SideBySide::clock::now();
    auto list = qv::commands::fiches_anomalie::fa_list(*profile.state, project);
    auto t1 = qv::bench::SideBySide::clock::now();
    auto rows = db->query_all<std::string>(
        "SELECT payload FROM fiches_anomalie WHERE project_id=?1 ORDER BY number DESC", project);
    auto t2 = qv::bench::SideBySide::clock::now();
    if (!list || (*list)["items"].size() != sheets || !rows || rows->size() != sheets) {
      st.SkipWithError("listing failed");
      break;
    }
    benchmark::DoNotOptimize(list);
    benchmark::DoNotOptimize(rows);
    times.add(t1 - t0, t2 - t1);
  }
  times.report(st, "list", "select");
}
BENCHMARK(BM_ListBesideBooks)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(qv::bench::iterations(20))
    ->Apply(qv::bench::sizes<0, 10, 100>);

}  // namespace

BENCHMARK_MAIN();
