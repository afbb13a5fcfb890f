// The project records search over 10,000 indexed passages (500 frozen ITE versions of 20 passages), against
// a bare FTS5 MATCH of the same expression on the same table, measured query by query in the same run. The
// search adds the access check, the joins to the current versions, the label filter, the ordering and the
// coverage count; the counters give both medians and their ratio. On a file database, as users have one.

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "commands/knowledge/project_records.hpp"
#include "database/sql/connection.hpp"
#include "database/schema/database.hpp"
#include "file_profile.hpp"
#include "smoke.hpp"

namespace {

// The one size the fixture depends on: the inserts, the bound on preparation calls, the expected
// passage count and the per-version cost all derive from it.
const int kVersions = qv::bench::sized(500, 20);
constexpr int kInputsPerVersion = 18;  // with the title and "projectId": 20 passages a version

const std::string& kProject = qv::bench::FileProfile::project;
const std::string& kUser = qv::bench::FileProfile::user;

// The queries further down are built from these words, so changing a word here changes what they
// match.
constexpr std::array<const char*, 12> kWords = {"relais",    "tension", "disjoncteur", "poste",   "aiguille", "signal",
                                                "éclairage", "câble",   "alimentation", "mesure", "isolement", "terre"};

// Depends only on its two arguments, so every run indexes the same text. Version 0, input 1 gives
// a = 3 and b = 5, hence "poste signal CV-1 48V mesurée le 1/03". Both indexes can coincide:
// version 0, input 0 starts with "relais relais". Voltages cycle through 24, 48, 72 and 96.
std::string input_value(int version, int input) {
  const int a = (version * 7 + input * 3) % static_cast<int>(kWords.size());
  const int b = (version + input * 5) % static_cast<int>(kWords.size());
  return std::string(kWords[a]) + " " + kWords[b] + " CV-" + std::to_string((version + input) % 40) + " " +
         std::to_string(24 + input % 4 * 24) + "V mesurée le " + std::to_string(1 + version % 28) + "/03";
}

// Takes a copy because nth_element reorders its input. With an even count it returns the upper of
// the two middle samples: index 4 of 8.
double median(std::vector<double> samples) {
  if (samples.empty()) return 0;
  std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
  return samples[samples.size() / 2];
}

void BM_SearchAgainstBareMatch(benchmark::State& st) {
  qv::bench::FileProfile profile("knowledge");
  if (!profile.db || !profile.ok()) {
    st.SkipWithError("database");
    return;
  }
  qv::database::Connection& db = *profile.db;
  bool ok = true;
  {
    // One transaction holds the whole fixture, and it is committed before the preparation below
    // starts reading.
    auto tx = db.transaction();
    ok = ok && tx.has_value();
    for (int v = 0; ok && v < kVersions; ++v) {
      const std::string sheet = "sheet-" + std::to_string(1000 + v);
      nlohmann::json inputs = {{"projectId", kProject}};
      for (int i = 0; i < kInputsPerVersion; ++i) inputs["champ" + std::to_string(10 + i)] = input_value(v, i);
      // The sheet goes in first because the version row refers to it, and a failed insert skips
      // the rest. The day runs from 10 to 27, so it keeps two digits: v = 17 gives 27, v = 18
      // gives 10 again.
      ok = db.execute("INSERT INTO ite_sheets(id,title,input_json,result_json,created_by,updated_by,created_at,"
                      "updated_at,project_id) VALUES(?1,'Fiche','{}','{}',?2,?2,'t','t',?3)",
                      sheet, kUser, kProject)
               .has_value() &&
           db.execute("INSERT INTO ite_versions(id,sheet_id,version,input_json,result_json,created_by,created_at) "
                      "VALUES(?1,?2,1,?3,'{}',?4,?5)",
                      "version-" + std::to_string(1000 + v), sheet, inputs.dump(), kUser,
                      "2026-03-" + std::to_string(10 + v % 18) + "T08:00:00+00:00")
               .has_value();
    }
    ok = ok && tx->commit().has_value();
  }
  const auto prepare_start = std::chrono::steady_clock::now();
  // Preparation is repeated until it reports done. The bound stops a preparation that never
  // finishes: with 500 versions, a 502nd call clears ok and the run ends as a fixture error.
  for (int calls = 0; ok; ++calls) {
    auto prepared = qv::commands::knowledge::prepare_project_records(db, kProject);
    ok = prepared.has_value() && calls <= kVersions;
    if (ok && (*prepared)["done"] == true) break;
  }
  const double prepare_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - prepare_start).count();
  // Guards the figures against a partly filled index: 500 versions must give exactly 500 * (18 +
  // 2) = 10,000 rows.
  auto passages = db.query_row<std::int64_t>("SELECT count(*) FROM project_record_fts");
  if (!ok || !passages || *passages != kVersions * (kInputsPerVersion + 2)) {
    st.SkipWithError("fixture");
    return;
  }

  // The last query uses a word that no generated input contains, so a search with nothing to find
  // is measured too.
  const std::vector<std::string> queries = {"relais", "tension disjoncteur", "poste CV-12", "éclairage câble",
                                            "alimentation 48V", "isolement terre mesure", "aiguille signal CV-7",
                                            "inexistant"};
  // Worked out before the timed loop, so the bare match is not charged for planning. Entry i
  // belongs to queries[i].
  std::vector<qv::commands::knowledge::SearchPlan> plans;
  for (const auto& q : queries) plans.push_back(*qv::commands::knowledge::plan_search(q));

  using clock = std::chrono::steady_clock;
  // Samples of all queries and iterations are pooled: 8 queries over 50 iterations give 400 per
  // side.
  std::vector<double> search_samples, match_samples, match_counts;
  for (auto _ : st) {
    for (std::size_t i = 0; i < queries.size(); ++i) {
      const auto t0 = clock::now();
      auto found = qv::commands::knowledge::search_project_records(db, kProject, queries[i]);
      const auto t1 = clock::now();
      // Reads every matching id, with no order or limit, so its time grows with the number of
      // matches.
      auto bare = db.query_all<std::string>("SELECT id FROM project_record_fts WHERE project_record_fts MATCH ?1",
                                            plans[i].expression);
      const auto t2 = clock::now();
      if (!found || !bare) {
        st.SkipWithError("query failed");
        return;
      }
      benchmark::DoNotOptimize(found);
      benchmark::DoNotOptimize(bare);
      search_samples.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
      match_samples.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
      match_counts.push_back(static_cast<double>(bare->size()));
    }
  }
  const double search_us = median(search_samples);
  const double match_us = median(match_samples);
  st.counters["passages"] = static_cast<double>(*passages);
  st.counters["matches_median"] = median(match_counts);
  st.counters["prepare_ms_per_version"] = prepare_ms / kVersions;
  st.counters["search_median_us"] = search_us;
  st.counters["match_median_us"] = match_us;
  // A ratio of the two medians, not a median of per-query ratios; 0 stands for a match median of
  // zero.
  st.counters["search_per_match"] = match_us > 0 ? search_us / match_us : 0;
}
// The time the library reports per iteration covers all the queries on both sides, so per-query
// costs are read from the counters.
BENCHMARK(BM_SearchAgainstBareMatch)->Unit(benchmark::kMillisecond)->Iterations(qv::bench::iterations(50));

}  // namespace

BENCHMARK_MAIN();
