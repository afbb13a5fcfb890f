// Work sheets on a file database: `work_sheet_list` of 2,000 sheets of 20 KB and `work_sheet_save` of a
// 900 KB doc, each against the plainest parse and rewrite of the same JSON, timed in the same run.

#include <chrono>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "commands/work_sheet/work_sheet.hpp"
#include "domain/json/json.hpp"
#include "file_profile.hpp"
#include "smoke.hpp"

namespace {

// Adds lines until the estimated length reaches `bytes`: 200 stands in for the header, then each
// line counts its own text plus one for the comma. The first line is 46 characters long, so `size`
// goes from 200 to 247 and the second line reads "CdV 247", which keeps every `repere` distinct.
// `n` changes only the date, whose day stays within 10 to 27 and so always has two digits; 20
// gives 2026-05-12.
nlohmann::json doc_of(std::size_t bytes, int n) {
  nlohmann::json lignes = nlohmann::json::array();
  nlohmann::json doc = {{"docType", "fiche"}, {"date", "2026-05-" + std::to_string(10 + n % 18)},
                        {"createdBy", "Jean DUPONT"}, {"createdAt", "2026-05-28T10:00:00+00:00"},
                        {"updatedBy", "Jean DUPONT"}, {"updatedAt", "2026-05-28T10:00:00+00:00"}};
  for (std::size_t size = 200; size < bytes;) {
    nlohmann::json l = {{"repere", "CdV " + std::to_string(size)}, {"valeur", "12,5"}, {"ok", true}};
    size += l.dump().size() + 1;
    lignes.push_back(std::move(l));
  }
  doc["lignes"] = std::move(lignes);
  return doc;
}

void BM_ListTwoThousandSheets(benchmark::State& st) {
  qv::bench::FileProfile profile("work-sheet-list");
  bool ok = profile.ok();
  {
    // One transaction holds all the inserts, so the fixture does not pay for a commit per row. The
    // first failed insert ends the loop and, through the short circuit below, skips the commit.
    auto tx = profile.db->transaction();
    for (int i = 0; ok && i < qv::bench::sized(2000, 20); ++i)
      ok = profile.db->execute("INSERT INTO fiches_travail VALUES(?1,?2,'fiche','2026-05-28',1,?3,'t')",
                               "s" + std::to_string(i), qv::bench::FileProfile::project,
                               qv::json::to_text(doc_of(20'000, i)))
               .has_value();
    ok = ok && tx && tx->commit().has_value();
  }
  if (!ok) {
    st.SkipWithError("fixture");
    return;
  }
  profile.sign_in();
  using clock = std::chrono::steady_clock;
  clock::duration ours{}, plain{};
  for (auto _ : st) {
    auto t0 = clock::now();
    auto list = qv::commands::work_sheet::work_sheet_list(*profile.state, qv::bench::FileProfile::project);
    auto t1 = clock::now();
    // The plain side is timed with its own query, so both sides include reading the rows from the
    // database. It needs no project filter because the fixture gave every row the same project.
    auto rows = profile.db->query_all<std::string>("SELECT payload FROM fiches_travail");
    std::size_t n = 0;
    for (const auto& text : *rows) n += nlohmann::json::parse(text).dump().size();
    auto t2 = clock::now();
    // Checked after the last clock reading, so that the test costs neither side any time.
    if (!list) {
      st.SkipWithError("listing failed");
      break;
    }
    // Keeps the optimiser from dropping the parse and rewrite, whose result nothing else uses.
    benchmark::DoNotOptimize(n);
    ours += t1 - t0;
    plain += t2 - t1;
  }
  const double n = static_cast<double>(st.iterations());
  // The sums cover the whole run, so dividing by the iteration count gives a mean: 600 ms over 3
  // iterations is reported as 200.
  st.counters["list_ms"] = std::chrono::duration<double, std::milli>(ours).count() / n;
  st.counters["parse_rewrite_ms"] = std::chrono::duration<double, std::milli>(plain).count() / n;
}
BENCHMARK(BM_ListTwoThousandSheets)->Unit(benchmark::kMillisecond)->Iterations(qv::bench::iterations(3));

void BM_SaveLargeSheet(benchmark::State& st) {
  qv::bench::FileProfile profile("work-sheet-save");
  if (!profile.ok()) {
    st.SkipWithError("fixture");
    return;
  }
  {
    // The author stamped into the doc comes from the signed-in user's names.
    auto lock = profile.state->store.lock();
    qv::SessionUser user;
    user.id = qv::bench::FileProfile::user;
    user.first_name = "Jean";
    user.last_name = "Dupont";
    user.role = qv::Role::Technician;
    (*lock)->start_session(user);
  }
  const nlohmann::json doc = doc_of(900'000, 1);
  // Serialised once before the loop, so the plain side times only the parse and the rewrite. The
  // command receives the parsed `doc` by address, which must therefore outlive the loop.
  const std::string text = doc.dump();
  using clock = std::chrono::steady_clock;
  clock::duration ours{}, plain{};
  // The first save passes no id and revision 0. Each later one passes the id and revision returned
  // by the save before it, so the iterations depend on each other and cannot be reordered.
  std::int64_t revision = 0;
  std::optional<std::string> id;
  for (auto _ : st) {
    auto t0 = clock::now();
    auto saved = qv::commands::work_sheet::work_sheet_save(*profile.state, qv::bench::FileProfile::project, id,
                                                           revision, qv::router::Value{&doc});
    auto t1 = clock::now();
    std::string again = nlohmann::json::parse(text).dump();
    auto t2 = clock::now();
    // Must come before the result is read below, since a failed save has no id or revision to
    // carry forward.
    if (!saved) {
      st.SkipWithError("save failed");
      break;
    }
    id = (*saved)["id"].get<std::string>();
    revision = (*saved)["revision"].get<std::int64_t>();
    benchmark::DoNotOptimize(again);
    ours += t1 - t0;
    plain += t2 - t1;
  }
  const double n = static_cast<double>(st.iterations());
  st.counters["save_ms"] = std::chrono::duration<double, std::milli>(ours).count() / n;
  st.counters["parse_rewrite_ms"] = std::chrono::duration<double, std::milli>(plain).count() / n;
}
BENCHMARK(BM_SaveLargeSheet)->Unit(benchmark::kMillisecond)->Iterations(qv::bench::iterations(5));

}  // namespace

BENCHMARK_MAIN();
