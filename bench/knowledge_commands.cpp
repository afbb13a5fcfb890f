// The knowledge commands on a file profile:
// - the loading behind `knowledge_status` of an installed release of about 8 MiB, verified again at every
//   call (signature, strict JSON, typed reading, validation), against the signature check alone;
// - `project_knowledge_search` over 5,000 indexed archived ITE documents, against the same answer computed the
//   plainest correct way: one FTS5 MATCH of the same expression over the same passages, joined to their
//   documents, the archives they are counted by and their index entries, with the same ordering and limit,
//   each passage checked for the query's exact terms, then the two archive counts; both answers equal;
// - reading and checking a central search reply of 20 passages whose proofs quote 8,000 bytes each (the
//   assistant's `ostrel_search`), against a plain DOM parse of the same reply.
// Each reports the medians of both and their ratio, measured in the same run.

#include <algorithm>
#include <set>
#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "commands/knowledge/release.hpp"
#include "commands/ostrel/ostrel.hpp"
#include "commands/project_knowledge/project_knowledge.hpp"
#include "domain/clock.hpp"
#include "file_profile.hpp"
#include "side_by_side.hpp"
#include "knowledge/graph.hpp"
#include "knowledge/text_rules.hpp"
#include "smoke.hpp"
#include "support/knowledge_release.hpp"

namespace {

namespace kn = qv::knowledge;
namespace tk = qv::test::knowledge;
namespace release = qv::commands::knowledge;
using Steady = std::chrono::steady_clock;
using nlohmann::json;

// Takes the samples by value because nth_element reorders them. An even count gives the upper of
// the two middle values, with no averaging: {1, 2, 3, 4} reads index 2 and gives 3. No samples
// gives 0, which the callers test before dividing.
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}
// Reads the clock when called, so work placed before the call is part of the figure.
double ms_since(Steady::time_point t) { return std::chrono::duration<double, std::milli>(Steady::now() - t).count(); }

// About 8 MiB: 5,000 entities, 9,600 assertions each with its own proof, 10 models.
kn::CorpusBundle large_corpus(std::int64_t issued_at) {
  tk::CorpusBuilder b;
  b.bundle().issued_at = issued_at;
  // The times are in seconds, so the release stays valid for 30 days after issue. The caller
  // issues it 100 seconds in the past, which puts its "now" inside that window.
  b.bundle().expires_at = issued_at + 2'592'000;
  // Starting at 100000 keeps each number at six digits: entity 0 is "e100000" and the last proof
  // is "p109599". Text order and numeric order of the ids therefore agree.
  auto id = [](const char* prefix, int i) { return prefix + std::to_string(100000 + i); };
  for (int i = 0; i < 5000; ++i) b.entity(tk::entity(id("e", i), i == 0 ? "CV12" : "Relais R" + std::to_string(i)));
  for (int i = 0; i < 9600; ++i) {
    // 7 shares no factor with 5,000, so any 5,000 consecutive values of i name each entity once as
    // source. Over 9,600 assertions an entity is the source once or twice.
    const int source = (i * 7 + 1) % 5000;
    // One assertion in three points at entity 0, which makes it a hub with at least 3,200 incoming
    // links; the rest are spread out. For i = 0 the link goes from 1 to 0, for i = 1 from 8 to 18.
    const int target = i % 3 == 0 ? 0 : (i * 13 + 5) % 5000;
    b.proof(tk::page_proof(id("p", i), "Le relais R" + std::to_string(source) + " alimente R" +
                                           std::to_string(target) + " ; " + std::string(40, 'x')));
    // The assertion cites the proof added just above through the same index, so both calls must
    // keep the same prefix and number.
    b.assertion(tk::assertion(id("a", i), id("e", source), id("e", target), "feeds", {{id("p", i)}}));
  }
  // "p100000" is the id given to the first proof in the loop above. Changing the "p" prefix or the
  // 100000 base means changing it here too.
  for (int m = 0; m < 10; ++m) b.model(tk::chain_model("model-" + std::to_string(m), 20), "p100000");
  return b.build();
}

// Signing and installing happen once, before the loop. Each iteration then times two separate
// spans: the load from the database, and the signature check on the envelope still held in memory,
// which reads no database.
void BM_StatusLoadAgainstSignatureCheck(benchmark::State& st) {
  qv::bench::FileProfile profile("knowledge-status");
  if (!profile.ok()) {
    st.SkipWithError("profile");
    return;
  }
  tk::ReleaseSigner signer;
  const auto now = static_cast<std::int64_t>(std::time(nullptr));
  const std::string envelope = signer.release(large_corpus(now - 100));
  if (!release::install_knowledge_release(*profile.db, envelope, signer.public_key(), now)) {
    st.SkipWithError("the release does not install");
    return;
  }
  const auto key = signer.public_key();
  std::vector<double> load, verify;
  for (auto _ : st) {
    auto t = Steady::now();
    auto corpus = release::load_installed_knowledge(*profile.db);
    if (!corpus) {
      st.SkipWithError("the release does not load");
      return;
    }
    // Turning the models into JSON belongs to the load span, since the sample is taken only after
    // this loop.
    json models = json::array();
    for (const auto& m : corpus->models) models.push_back(kn::model_to_value(m));
    benchmark::DoNotOptimize(models);
    load.push_back(ms_since(t));
    t = Steady::now();
    auto payload = qv::reference_protocol::verify_signed_payload(envelope, key);
    benchmark::DoNotOptimize(payload);
    verify.push_back(ms_since(t));
  }
  st.counters["envelope_mib"] = static_cast<double>(envelope.size()) / (1024.0 * 1024.0);
  st.counters["status_load_ms"] = median(load);
  st.counters["signature_ms"] = median(verify);
  // The test keeps the division defined when the signature median is 0, as it is when no sample
  // was taken.
  st.counters["load_per_signature"] = median(verify) > 0 ? median(load) / median(verify) : 0;
}
BENCHMARK(BM_StatusLoadAgainstSignatureCheck)->Unit(benchmark::kMillisecond)->Iterations(qv::bench::iterations(5));

namespace pk = qv::commands::project_knowledge;

// The answer of `project_knowledge_search` written plainly: one statement for the passages, one for the counts.
qv::Result<json> plain_project_search(qv::database::Connection& db, const std::string& project,
                                      const std::string& query, const std::string& expression) {
  // The full-text match only preselects passages. These terms, taken from the query itself and not
  // from the expression, decide which of them count as hits.
  const std::set<std::string> exact = qv::knowledge::search_terms(query);
  json items = json::array();
  bool more = false;
  // Column numbers in the callback follow the SELECT list, from 0 for the passage id to 8 for the
  // extraction hash, so a column inserted in the middle shifts the later reads. The passage id
  // settles equal dates, which makes the order, and so the set kept under the limit, repeatable.
  TRY(db.query(
      "SELECT p.id,p.text,p.locator,a.id,a.document_number,a.revision,a.sha256,a.created_at,s.extraction_sha FROM "
      "project_knowledge_fts f JOIN project_knowledge_passages p ON p.id=f.id JOIN document_artifacts a ON "
      "a.id=p.artifact_id AND a.project_id=p.project_id JOIN project_knowledge_archives n ON n.project_id=a.project_id "
      "AND n.sheet_id=a.sheet_id AND n.artifact_id=a.id AND n.indexed_as=?3 JOIN project_knowledge_sources s ON "
      "s.artifact_id=a.id AND s.project_id=a.project_id AND s.pipeline=?3 AND s.source_sha=a.sha256 WHERE "
      "project_knowledge_fts MATCH ?1 AND p.project_id=?2 ORDER BY a.created_at DESC,p.id",
      expression, project, pk::kPipeline,
      [&](qv::database::Row& row) -> qv::Status {
        // Returning success skips the remaining rows without turning a full answer into an error.
        if (more) return {};
        const std::string text = TRY(row.get<std::string>(1));
        // This check comes before the limit, so a passage lacking the exact terms takes no place
        // among the hits and cannot set `more`.
        if (!qv::knowledge::text_matches_terms(text, exact)) return {};
        // Only a further exact hit beyond the limit sets `more`. A search with exactly kSearchHits
        // hits is therefore not marked as cut.
        if (items.size() == pk::kSearchHits) {
          more = true;
          return {};
        }
        items.push_back({{"artifactId", TRY(row.get<std::string>(3))},
                         {"createdAt", TRY(row.get<std::string>(7))},
                         {"documentNumber", TRY(row.get<std::string>(4))},
                         {"extractionSha", TRY(row.get<std::string>(8))},
                         {"id", TRY(row.get<std::string>(0))},
                         {"locator", TRY(row.get<std::string>(2))},
                         {"revision", TRY(row.get<std::int64_t>(5))},
                         {"sourceSha", TRY(row.get<std::string>(6))},
                         {"text", text}});
        return {};
      }));
  // The CASE yields NULL for archives not indexed by this pipeline, and count skips NULL, so one
  // scan gives both numbers. The extra parentheses keep the comma between the template arguments
  // from splitting the macro's argument.
  const auto [total, indexed] = TRY((db.query_row<std::int64_t, std::int64_t>(
      "SELECT count(*),count(CASE WHEN indexed_as=?2 THEN 1 END) FROM project_knowledge_archives WHERE project_id=?1",
      project, pk::kPipeline)));
  // The caller compares this whole object with the command's answer, so the keys, the French
  // sentences and the constants must match it exactly. `partial` is true when hits were cut or
  // when an archive is not indexed: 3 hits with 4,990 of 5,000 archives indexed is still partial.
  return json{{"coverage", pk::kCoverage},
              {"indexedArchives", indexed},
              {"items", std::move(items)},
              {"limit", pk::kSearchHits},
              {"limitations", json::array({"Fiches ITE archivées présentes sur ce poste uniquement ; autres rapports, "
                                           "plans et fichiers non indexés.",
                                           "Champs structurés archivés, sans localisation graphique : ouvrir le PDF "
                                           "pour vérifier la présentation.",
                                           "Dernière révision archivée par fiche ; son ancienneté ne prouve pas "
                                           "l’état actuel de l’installation."})},
              {"partial", more || total != indexed},
              {"pipeline", pk::kPipeline},
              {"projectId", project},
              {"totalArchives", total}};
}

void BM_ProjectSearchAgainstMatch(benchmark::State& st) {
  qv::bench::FileProfile profile("project-knowledge");
  if (!profile.ok()) {
    st.SkipWithError("profile");
    return;
  }
  qv::database::Connection& db = *profile.db;
  const std::string& project = qv::bench::FileProfile::project;
  const int kArtifacts = qv::bench::sized(5000, 200);
  const char* words[] = {"relais", "tension", "disjoncteur", "aiguille", "signal", "isolement"};
  {
    // One transaction covers all the inserts, and the enclosing block ends its scope before the
    // indexing starts.
    auto tx = db.transaction();
    // Only 20 different dates are used, so 5,000 documents put 250 on each and the ordering by
    // passage id really matters.
    for (int i = 0; i < kArtifacts; ++i) {
      json inputs = json::object();
      // Six consecutive offsets modulo 6 put all six words in every document, so only the numbers
      // tell the inputs apart. "CV-" stops at 39, so 42 appears there only as "mesure 42", when i
      // % 97 is 42: 52 of 5,000 documents.
      for (int k = 0; k < 6; ++k)
        inputs["champ" + std::to_string(k)] = std::string(words[(i + k) % 6]) + " CV-" + std::to_string(i % 40) +
                                              " mesure " + std::to_string(i % 97);
      const json data = {{"projectId", project}, {"revision", 1}, {"documentNumber", "ITE-" + std::to_string(i)},
                         {"createdAt", "2024-01-01"}, {"inputs", inputs}, {"measurements", json::object()}};
      (void)db.execute(
          "INSERT INTO document_artifacts(id,sheet_id,project_id,source_revision,revision,document_number,template_id,"
          "template_version,template_hash,locale,data_json,author_id,validator_id,created_at,sha256,pdf) "
          "VALUES(?1,?2,?3,1,1,'ITE','ite','1','h','fr',?4,'a','v',?5,?6,x'00')",
          "art-" + std::to_string(100000 + i), "sheet-" + std::to_string(i), project, data.dump(),
          "2024-01-" + std::to_string(10 + i % 20), "sha-" + std::to_string(i));
    }
    if (tx) (void)tx->commit();
  }
  const qv::ManualClock clock;
  // Both searches read the index tables, so indexing is finished before timing starts. For 5,000
  // documents this makes 500 calls, and one failure ends the benchmark.
  for (int batch = 0; batch < kArtifacts / 10; ++batch)
    if (!qv::commands::project_knowledge::prepare_index_batch(db, project, clock)) {
      st.SkipWithError("prepare");
      return;
    }
  // The words of the query: the expression ORs them and requires those holding a digit.
  const bool digits = st.range(0) == 0;
  const std::string query = digits ? "disjoncteur mesure 42" : "relais aiguille";
  // Written by hand, this must stay in step with the query above. In the first case the required
  // "42" already satisfies the OR group, so it alone selects the rows; as the order is by date and
  // not by rank, the other words do not move them.
  const std::string expression =
      digits ? "(\"42\" OR \"disjoncteur\" OR \"mesure\") AND \"42\"" : "\"aiguille\" OR \"relais\"";
  qv::bench::SideBySide times;
  std::size_t hits = 0;
  int round = 0;
  for (auto _ : st) {
    using Timer = qv::bench::SideBySide::clock;
    // Both results start as failures because each is filled by only one of the two turns below.
    qv::Result<json> found = qv::fail(qv::AppError::storage(""));
    qv::Result<json> matched = qv::fail(qv::AppError::storage(""));
    Timer::duration ours{}, plain{};
    // The two take turns at running first, so that neither always finds the pages the other has just read.
    for (int side = 0; side < 2; ++side) {
      const auto t0 = Timer::now();
      // In round 0 the command runs first, in round 1 the plain statement, and so on. The parity
      // gives each of them exactly one turn per round.
      if ((side + round) % 2 == 0) {
        found = qv::commands::project_knowledge::search_index(db, project, query, clock);
        ours = Timer::now() - t0;
      } else {
        matched = plain_project_search(db, project, query, expression);
        plain = Timer::now() - t0;
      }
    }
    ++round;
    if (!found || !matched) {
      st.SkipWithError("search");
      return;
    }
    // JSON objects compare without regard to key order, but the items are an array, so the same
    // hits in another order also count as a difference.
    if (*found != *matched) {
      st.SkipWithError("the two searches differ");
      return;
    }
    const json& items = (*found)["items"];
    hits = items.size();
    times.add(ours, plain);
  }
  st.counters["hits"] = static_cast<double>(hits);
  times.report(st, "search", "match");
}
// Argument 0 runs the query holding a number, argument 1 the one made of words only.
BENCHMARK(BM_ProjectSearchAgainstMatch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(qv::bench::iterations(20));

void BM_SearchReplyAgainstDomParse(benchmark::State& st) {
  json passages = json::array();
  for (int i = 1; i <= 20; ++i) {
    // Each quote repeats a single letter, from 'b' for passage 1 to 'u' for passage 20, so the 20
    // quotes differ and together hold 160,000 bytes.
    auto proof = tk::page_proof("p" + std::to_string(i), std::string(8000, static_cast<char>('a' + i % 26)));
    passages.push_back({{"number", i}, {"version", "2024-1"}, {"proof", kn::proof_to_json(proof)}});
  }
  const std::string reply =
      json{{"passages", passages}, {"version", "v"}, {"mode", "hybrid"}, {"coverage", {{"pages", 1}}}}.dump();
  std::vector<double> checked, dom;
  for (auto _ : st) {
    auto t = Steady::now();
    auto value = qv::commands::ostrel::checked_search_reply(reply);
    if (!value) {
      st.SkipWithError("the reply is refused");
      return;
    }
    benchmark::DoNotOptimize(value);
    // ms_since gives milliseconds; the factor 1000 turns the sample into the microseconds named by
    // the counters.
    checked.push_back(ms_since(t) * 1000);
    t = Steady::now();
    auto parsed = json::parse(reply);
    benchmark::DoNotOptimize(parsed);
    dom.push_back(ms_since(t) * 1000);
  }
  st.counters["reply_kib"] = static_cast<double>(reply.size()) / 1024.0;
  st.counters["checked_us"] = median(checked);
  st.counters["dom_parse_us"] = median(dom);
  // Above 1, the checked reading costs more than the bare parse; both medians are in microseconds,
  // so the ratio has no unit.
  st.counters["checked_per_dom"] = median(dom) > 0 ? median(checked) / median(dom) : 0;
}
BENCHMARK(BM_SearchReplyAgainstDomParse)->Unit(benchmark::kMicrosecond)->Iterations(qv::bench::iterations(200));

}  // namespace

BENCHMARK_MAIN();
