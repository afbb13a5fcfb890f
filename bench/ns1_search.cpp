// The NS1 catalogue search on a file profile holding one published version of 10,000 rows.
//
// BM_Search: the body of ns1_read "search" (store lock, right check, normalisation, the fixed statement over the
// active version with its ordering and bound, every row's JSON parsed back into the answer) for an empty query
// (every row), a selective text query and an exact code, against the plainest correct way of the same work in
// the same iterations: the version's rows read with the same filter (for the text query, the rows an FTS5
// trigram index of their search text and code finds, the filter checked on them), sorted in memory as the
// search orders, parsed with nlohmann and written as the answer's text. Both must give the same rows. Counters give the minimum and median
// of both (ms) and the ratio of the medians (below 1: ours is faster).

#include <algorithm>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "commands/ns1/commands.hpp"
#include "commands/ns1/ns1.hpp"
#include "file_profile.hpp"
#include "side_by_side.hpp"
#include "smoke.hpp"

namespace {

namespace ns1 = qv::commands::ns1;
using qv::bench::FileProfile;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

const int kRows = qv::bench::sized(10'000, 5'000);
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

// The plain FTS5 index of the rows' search text and code, any part of a word found (trigram).
bool plain_index(qv::database::Connection& db) {
  return db.execute_batch("CREATE VIRTUAL TABLE plain_ns1_fts USING fts5(search_text, code, content='ns1_rows', "
                          "content_rowid='rowid', tokenize='trigram');"
                          "INSERT INTO plain_ns1_fts(plain_ns1_fts) VALUES('rebuild');")
      .has_value();
}

// An FTS5 phrase of any text.
std::string phrase(std::string_view text) {
  std::string out = "\"";
  for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// The same filter, sorted in memory as the search orders, parsed with nlohmann: the row ids in order.
std::vector<std::string> plain_search(qv::database::Connection& db, const std::string& query, bool code_mode) {
  struct Hit {
    int rank;
    long long marker;
    std::string id;
    std::string payload;
  };
  std::vector<Hit> hits;
  const std::string needle = code_mode ? query : ns1::normalize_ns1_search_text(query);
  auto collect = [&](qv::database::Row& r) {
    const std::string code = *r.get<std::string>(1);
    const std::string marker = *r.get<std::string>(2);
    const std::string number = *r.get<std::string>(3);
    const int rank = code == query || marker == query || number == query ? 0 : 1;
    hits.push_back({rank, std::atoll(marker.c_str()), *r.get<std::string>(0), *r.get<std::string>(4)});
  };
  if (query.empty()) {
    (void)db.query("SELECT id,code,marker,ns1,payload FROM ns1_rows WHERE version_id=?1", kVersion, collect);
  } else if (code_mode) {
    (void)db.query("SELECT id,code,marker,ns1,payload FROM ns1_rows WHERE version_id=?1 AND code=?2", kVersion,
                   needle, collect);
  } else {
    // The trigram index finds any part of three characters or more, letter case aside; the filter itself
    // decides.
    (void)db.query("SELECT id,code,marker,ns1,payload FROM ns1_rows WHERE rowid IN(SELECT rowid FROM plain_ns1_fts "
                   "WHERE plain_ns1_fts MATCH ?4) AND version_id=?1 AND (instr(search_text,?2)>0 OR "
                   "instr(code,?3)>0)",
                   kVersion, needle, query, "{search_text}: " + phrase(needle) + " OR {code}: " + phrase(query),
                   collect);
  }
  std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
    return std::tie(a.rank, a.marker, a.id) < std::tie(b.rank, b.marker, b.id);
  });
  if (hits.size() > 10'001) hits.resize(10'001);
  json out = json::array();
  std::vector<std::string> ids;
  for (const auto& h : hits) {
    out.push_back({{"id", h.id}, {"version", kVersion}, {"material", nullptr}, {"row", json::parse(h.payload)}});
    ids.push_back(h.id);
  }
  // The answer as text, as the command gives it.
  const std::string text = out.dump();
  benchmark::DoNotOptimize(text);
  return ids;
}

void BM_Search(benchmark::State& state) {
  FileProfile profile("ns1-search");
  if (!profile.ok() || !fill(profile) || !plain_index(*profile.db)) {
    state.SkipWithError("profile not ready");
    return;
  }
  profile.sign_in();
  const int mode = static_cast<int>(state.range(0));
  const std::string query = mode == 0 ? "" : mode == 1 ? "isolée type 12" : "C-4242";
  const bool code_mode = mode == 2;
  json data = {{"query", query}};
  if (code_mode) data["field"] = "code";
  qv::bench::SideBySide times;
  std::size_t rows = 0;
  for (auto _ : state) {
    const auto t0 = qv::bench::SideBySide::clock::now();
    auto answer = ns1::ns1_read(*profile.state, "search", data);
    const auto t1 = qv::bench::SideBySide::clock::now();
    const std::vector<std::string> plain = plain_search(*profile.db, query, code_mode);
    const auto t2 = qv::bench::SideBySide::clock::now();
    if (!answer) {
      state.SkipWithError("search failed");
      return;
    }
    const json found = json::parse(answer->text);
    rows = found.size();
    bool same = rows == plain.size();
    for (std::size_t i = 0; same && i < rows; ++i) same = found[i]["id"] == plain[i];
    if (!same) {
      state.SkipWithError("the two searches disagree");
      return;
    }
    times.add(t1 - t0, t2 - t1);
  }
  state.counters["rows"] = static_cast<double>(rows);
  times.report(state, "search", "plain");
}
BENCHMARK(BM_Search)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(qv::bench::iterations(10));

}  // namespace

BENCHMARK_MAIN();
