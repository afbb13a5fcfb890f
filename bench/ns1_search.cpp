// The NS1 catalogue search on a file profile holding one published version of 10,000 rows.
//
// BM_Search: the body of ns1_read "search" (store lock, right check, normalisation, the fixed statement over the
// active version with its ordering and bound, every row's JSON parsed back into the answer) for an empty query
// (every row), a selective text query and an exact code, against the plainest correct way of the same work in
// the same run: a LIKE scan of the version's rows with the same filter, its rows sorted in memory and parsed
// with nlohmann. Counters give both medians (ms) and their ratio (below 1: ours is faster).

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "commands/ns1/commands.hpp"
#include "commands/ns1/ns1.hpp"
#include "file_profile.hpp"

namespace {

namespace ns1 = qv::commands::ns1;
using qv::bench::FileProfile;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr int kRows = 10'000;
const char* const kVersion = "22222222-2222-4222-8222-222222222222";

// The catalogue with one published version of kRows material rows, made active.
bool fill(FileProfile& p) {
  auto& db = *p.db;
  const std::string u = FileProfile::user;
  bool ok = db.execute_batch(
                  "INSERT INTO reference_documents(id,number,title,created_by,created_at,updated_by,updated_at) VALUES"
                  "('doc1','MT02438','NS1','" + u + "','t','" + u + "','t');"
                  "INSERT INTO reference_editions(id,document_id,label,metadata_json,created_by,created_at,updated_by,"
                  "updated_at) VALUES('ed1','doc1','E1','{}','" + u + "','t','" + u + "','t');"
                  "INSERT INTO reference_files(id,number,title,version,version_date,kind,category,pages,sha256,"
                  "original_name,notes,created_by,created_at) VALUES('file1','MT02438','NS1','1','2024-01-01',"
                  "'document','ns1',500,'" + std::string(64, 'a') + "','ns1.pdf','','" + u + "','t');")
                .has_value();
  ok = ok && db.execute("INSERT INTO ns1_versions(id,catalog_id,edition_id,file_id,source_sha,source_snapshot,"
                        "extraction_revision,status,revision,payload,policy,created_by,created_at) VALUES(?1,'ns1',"
                        "'ed1','file1',?2,'{}',1,'draft',1,'{}','{}',?3,'t')",
                        kVersion, std::string(64, 'a'), u)
                 .has_value();
  ok = ok && db.execute_batch("BEGIN").has_value();
  const char* families[] = {"Éclissage", "Câbles", "Boulonnerie", "Signaux"};
  for (int i = 0; ok && i < kRows; ++i) {
    const std::string n = std::to_string(i);
    json cells = json::array({"Éclisse isolée type " + n, "NS1-" + n, std::to_string(i % 997) + (i % 3 ? "" : "B"),
                              "", "C-" + n, std::to_string(i % 7), "0", "", "", "", "", "", ""});
    std::string joined;
    for (const auto& c : cells) joined += c.get<std::string>() + " ";
    json row = {{"key", "k" + n},      {"page", 2},         {"board", 2},          {"box", nullptr},
                {"cells", cells},      {"states", json::array()}, {"raw", cells}, {"marks", json::array()},
                {"anomalies", json::array()}, {"kind", "material"}, {"qualified", true}, {"review_note", ""},
                {"family", families[i % 4]},  {"identity", nullptr}};
    ok = db.execute("INSERT INTO ns1_rows(id,version_id,material_id,source_key,designation,ns1,marker,code,family,"
                    "search_text,payload) VALUES(?1,?2,NULL,?3,?4,?5,?6,?7,?8,?9,?10)",
                    "row-" + n, kVersion, "k" + n, cells[0].get<std::string>(), cells[1].get<std::string>(),
                    cells[2].get<std::string>(), cells[4].get<std::string>(), families[i % 4],
                    ns1::normalize_ns1_search_text(joined), row.dump())
             .has_value();
  }
  ok = ok && db.execute_batch("UPDATE ns1_versions SET status='published' WHERE id='22222222-2222-4222-8222-222222222222';"
                              "UPDATE ns1_catalogs SET active_version='22222222-2222-4222-8222-222222222222';COMMIT")
                 .has_value();
  return ok;
}

// The same filter as a LIKE scan, sorted in memory as the search orders, parsed with nlohmann.
std::size_t plain_search(qv::database::Connection& db, const std::string& query, bool code_mode) {
  struct Hit {
    int rank;
    long long marker;
    std::string id;
    std::string payload;
  };
  std::vector<Hit> hits;
  const std::string needle = code_mode ? query : ns1::normalize_ns1_search_text(query);
  const char* sql = code_mode
                        ? "SELECT id,code,marker,ns1,payload FROM ns1_rows WHERE version_id=?1 AND (?2='' OR code=?2)"
                        : "SELECT id,code,marker,ns1,payload FROM ns1_rows WHERE version_id=?1 AND (?2='' OR "
                          "search_text LIKE '%'||?2||'%' OR code LIKE '%'||?3||'%')";
  auto collect = [&](qv::database::Row& r) {
    const std::string code = *r.get<std::string>(1);
    const std::string marker = *r.get<std::string>(2);
    const std::string number = *r.get<std::string>(3);
    const int rank = code == query || marker == query || number == query ? 0 : 1;
    hits.push_back({rank, std::atoll(marker.c_str()), *r.get<std::string>(0), *r.get<std::string>(4)});
  };
  if (code_mode) (void)db.query(sql, kVersion, needle, collect);
  else (void)db.query(sql, kVersion, needle, query, collect);
  std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
    return std::tie(a.rank, a.marker, a.id) < std::tie(b.rank, b.marker, b.id);
  });
  if (hits.size() > 10'001) hits.resize(10'001);
  json out = json::array();
  for (const auto& h : hits)
    out.push_back({{"id", h.id}, {"version", kVersion}, {"material", nullptr}, {"row", json::parse(h.payload)}});
  return out.size();
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void BM_Search(benchmark::State& state) {
  FileProfile profile("ns1-search");
  if (!profile.ok() || !fill(profile)) {
    state.SkipWithError("profile not ready");
    return;
  }
  profile.sign_in();
  const int mode = static_cast<int>(state.range(0));
  const std::string query = mode == 0 ? "" : mode == 1 ? "isolée type 12" : "C-4242";
  const bool code_mode = mode == 2;
  json data = {{"query", query}};
  if (code_mode) data["field"] = "code";
  std::vector<double> ours;
  std::vector<double> plain;
  std::size_t rows = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    auto answer = ns1::ns1_read(*profile.state, "search", data);
    ours.push_back(ms_since(start));
    if (!answer) {
      state.SkipWithError("search failed");
      return;
    }
    rows = json::parse(answer->text).size();
    start = Clock::now();
    const std::size_t plain_rows = plain_search(*profile.db, query, code_mode);
    plain.push_back(ms_since(start));
    if (plain_rows != rows) {
      state.SkipWithError("the two searches disagree");
      return;
    }
    benchmark::DoNotOptimize(answer);
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["ours_ms"] = median(ours);
  state.counters["plain_ms"] = median(plain);
  state.counters["ratio_vs_plain"] = median(plain) > 0 ? median(ours) / median(plain) : 0;
}
BENCHMARK(BM_Search)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
