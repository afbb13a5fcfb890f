// The procedure library's local search over 50 cached documents of 2,000 blocks each, on a file database,
// against the same search done the plainest correct way, in the same iterations: an FTS5 query (trigram, the
// search's terms being any part of a word) over a table of the same searchable blocks, each row holding the
// text the search looks into and the hit it answers, scored and ordered by SQL. Both must answer the same hits
// in the same order. Three queries: two words every block holds, one of them with a number few blocks hold
// (both rank the blocks holding both first), and that number alone.

#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "commands/procedure/procedure.hpp"
#include "database/procedure_cache/cache.hpp"
#include "domain/encoding.hpp"
#include "domain/text.hpp"
#include "file_profile.hpp"
#include "knowledge/text_rules.hpp"
#include "reference_protocol/procedure/metadata.hpp"
#include "side_by_side.hpp"
#include "smoke.hpp"
#include "support/procedure_documents.hpp"

namespace {

namespace proc = qv::reference_protocol::procedure;
namespace cache = qv::database::procedure_cache;
using nlohmann::json;

proc::Document document_of(int n, int blocks) {
  proc::Document d = procedure_docs::valid_document("proc-" + std::to_string(n), "rev-" + std::to_string(n));
  auto& list = d.sections[0].blocks;
  for (int i = 0; static_cast<int>(list.size()) < blocks; ++i)
    list.push_back(procedure_docs::block("x" + std::to_string(i), proc::Kind::kCheck,
                                         "Contrôler le relais de voie " + std::to_string(i) + " et son bornier"));
  return d;
}

// The hit the search answers for a block.
json plain_hit(const proc::Document& d, const proc::Section& s, const proc::Block& b) {
  json path = json::array();
  for (const proc::Block* current = &b; current->condition;) {
    const proc::Block* parent = nullptr;
    for (const auto& other : s.blocks)
      if (other.id == current->condition->block_id) parent = &other;
    path.push_back("Uniquement si la branche « " + parent->text + " » est réalisée avec le choix « " +
                   current->condition->choice + " »");
    current = parent;
  }
  return {{"blockId", b.id},
          {"graphConditions", std::move(path)},
          {"page", b.source ? json(b.source->page) : json(nullptr)},
          {"procedureId", d.procedure_id},
          {"reference", d.reference},
          {"revisionId", d.revision_id},
          {"sectionId", s.id},
          {"sourcePdfId", d.source ? json(d.source->sha256) : json(nullptr)},
          {"text", std::string(qv::text::first_chars(b.text, 1400))},
          {"title", d.title},
          {"version", d.version}};
}

// The plain table: every searchable block (checked, without an issue) with its lower-cased text, document
// order and hit, under an FTS5 index of that text.
bool plain_index(qv::database::Connection& db, const std::vector<proc::Document>& documents) {
  if (!db.execute_batch("CREATE TABLE plain_blocks(id INTEGER PRIMARY KEY, doc INTEGER, haystack TEXT, hit TEXT);"
                        "CREATE VIRTUAL TABLE plain_fts USING fts5(haystack, content='plain_blocks', "
                        "content_rowid='id', tokenize='trigram');"))
    return false;
  auto tx = db.transaction();
  if (!tx) return false;
  for (std::size_t n = 0; n < documents.size(); ++n) {
    const proc::Document& d = documents[n];
    const std::string head = qv::knowledge::to_lower(d.reference + " " + d.title);
    for (const auto& s : d.sections)
      for (const auto& b : s.blocks) {
        if (b.review != proc::Review::kVerifie || b.issue) continue;
        const std::string haystack =
            head + " " + qv::knowledge::to_lower(s.title) + " " + qv::knowledge::to_lower(b.text);
        if (!db.execute("INSERT INTO plain_blocks(doc,haystack,hit) VALUES(?1,?2,?3)", static_cast<std::int64_t>(n),
                        haystack, plain_hit(d, s, b).dump()))
          return false;
      }
  }
  return db.execute_batch("INSERT INTO plain_fts(plain_fts) VALUES('rebuild')").has_value() &&
         tx->commit().has_value();
}

// The first five hits: blocks holding any term, scored by the terms they hold, at least half of them, best
// first, then in document and block order.
json plain_search(qv::database::Connection& db, const std::vector<std::string>& terms) {
  std::string match, score;
  for (std::size_t i = 0; i < terms.size(); ++i) {
    match += (i ? " OR \"" : "\"") + terms[i] + "\"";
    score += (i ? "+" : "") + std::string("(instr(b.haystack,?") + std::to_string(i + 2) + ")>0)";
  }
  auto statement = db.prepare("SELECT hit FROM (SELECT b.hit AS hit,b.doc AS doc,b.id AS id," + score +
                              " AS score FROM plain_fts f JOIN plain_blocks b ON b.id=f.rowid WHERE plain_fts MATCH "
                              "?1) WHERE 2*score>=" +
                              std::to_string(terms.size()) + " ORDER BY score DESC,doc,id LIMIT 5");
  json out = json::array();
  qv::database::Params params{{match}};
  for (const auto& term : terms) params.values.emplace_back(term);
  if (!statement || !statement->bind(params)) return out;
  while (statement->step().value_or(false)) out.push_back(json::parse(*statement->row().get<std::string>(0)));
  return out;
}

struct Query {
  const char* text;
  std::vector<std::string> terms;
};
const Query kQueries[] = {
    {"relais bornier", {"relais", "bornier"}},
    {"bornier 1234", {"bornier", "1234"}},
    {"1234", {"1234"}},
};

void BM_SearchAgainstPlainFts(benchmark::State& st) {
  qv::bench::FileProfile profile("procedure-search");
  if (!profile.db) {
    st.SkipWithError("database");
    return;
  }
  auto& db = *profile.db;
  json items = json::array();
  const std::string picture = procedure_docs::png_bytes();
  proc::FetchedImages images{{qv::sha256_hex(picture), picture}};
  std::vector<proc::Document> documents;
  for (int n = 0; n < qv::bench::sized(50, 5); ++n) {
    proc::Document d = document_of(n, qv::bench::sized(2'000, 1'300));
    const std::string envelope = "env-" + std::to_string(n);
    items.push_back({{"id", d.revision_id}, {"state", "published"}, {"sha256", qv::sha256_hex(envelope)},
                     {"document", proc::procedure_metadata_json(d)}});
    bool ok = cache::store_procedure_catalog_envelope(db, {{"checkedAt", "2026-05-28T10:00:00Z"}, {"items", items}})
                  .has_value() &&
              cache::install_procedure_package(db, d.revision_id, envelope, d, images).has_value();
    if (!ok) {
      st.SkipWithError("fixture");
      return;
    }
    documents.push_back(std::move(d));
  }
  if (!plain_index(db, documents)) {
    st.SkipWithError("plain index");
    return;
  }
  profile.sign_in();
  const Query& query = kQueries[st.range(0)];
  qv::bench::SideBySide times;
  for (auto _ : st) {
    const auto t0 = qv::bench::SideBySide::clock::now();
    auto hits = qv::commands::procedure::procedure_search(*profile.state, query.text);
    const auto t1 = qv::bench::SideBySide::clock::now();
    const json plain = plain_search(db, query.terms);
    const auto t2 = qv::bench::SideBySide::clock::now();
    if (!hits || (*hits)["items"] != plain || plain.size() != 5) {
      st.SkipWithError(hits ? "the two searches differ" : hits.error().message().c_str());
      break;
    }
    times.add(t1 - t0, t2 - t1);
  }
  times.report(st, "search", "plain_fts");
}
BENCHMARK(BM_SearchAgainstPlainFts)
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(qv::bench::iterations(10));

}  // namespace

BENCHMARK_MAIN();
