// The Management dossier's full-text index on a file profile.
//
// BM_Refresh: the index catch-up after the OCR text of one 2,000-page dossier (about 10,000 passages) changed,
// in a table that already holds 100,000 passages of other documents. Ours runs the document's delete and
// inserts in one savepoint and finds the old index rows by rowid; the plainest correct way runs the same
// statements in one write transaction (a document is replaced whole or not at all) and finds the old
// index rows by their unindexed id. Both alternate between two texts, so every round deletes and inserts a
// whole document.
//
// BM_Query: management_search's body (access check, catch-up of the documents written since, match, snippets,
// document payloads) over 50, 500 and 5,000 documents of 20 passages each, with a rare term and with 1, 4 and
// 12 frequent ones, against the same answer computed plainly: the best 20 rows of one FTS5 MATCH of the same
// expression in the project, ranked by bm25 with the same snippet, joined to their passages and documents,
// each row's payload read with nlohmann (every passage here has its document, so taking 20 before the join
// loses none). Both answers must be equal; both run query by query in the same iterations.
//
// BM_TextArrival: OCR texts arriving in a dossier of 5,000 documents (50 when only run), each document naming its
// own text: 100 texts stored in one transaction, each queuing the document that names it, against the same 100
// rows stored in a table of the same columns and indexes that no trigger watches. Per text, both sides.
//
// BM_FirstSearch: the first search after every document of a 5,000-document dossier was queued (an upgrade, a
// dossier received whole), the index already up to date, against the same check made the plainest correct way in
// one transaction (each payload read with nlohmann, its last version's text hash compared with the indexed one)
// followed by the plain match of BM_Query. Both answers must be equal.

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "file_profile.hpp"
#include "side_by_side.hpp"
#include "commands/management/management.hpp"
#include "domain/encoding.hpp"
#include "domain/helpers.hpp"
#include "domain/json/json.hpp"
#include "smoke.hpp"

namespace {

namespace mg = qv::commands::management;
using qv::bench::FileProfile;
using Clock = std::chrono::steady_clock;

// A vocabulary of the dossiers' words; passage k draws its words so that the first ones are frequent.
constexpr std::array<const char*, 48> kWords = {
    "réglage", "aiguillage", "signal",    "poste",     "relais",   "câble",     "tension",  "mesure",
    "contrôle", "sécurité", "voie",      "circuit",   "isolement", "terre",    "armoire",  "enclenchement",
    "moteur",  "détection", "transmission", "alimentation", "batterie", "chargeur", "coffret", "borne",
    "fusible", "disjoncteur", "commande", "itinéraire", "zone",    "canton",    "balise",   "compteur",
    "essieu",  "vérification", "procès-verbal", "schéma", "folio",  "indice",    "révision", "planning",
    "consigne", "habilitation", "outillage", "accueil", "risque",  "pilotage",  "offre",    "réunion",
};

std::uint64_t next(std::uint64_t& s) {
  s ^= s << 13;
  s ^= s >> 7;
  s ^= s << 17;
  return s;
}

// About 250 bytes of words, frequent words far more often than rare ones.
std::string passage_text(std::uint64_t seed) {
  std::string out;
  std::uint64_t s = seed * 2654435761u + 1;
  while (out.size() < 250) {
    const auto a = next(s) % kWords.size();
    const auto b = next(s) % kWords.size();
    if (!out.empty()) out += ' ';
    out += kWords[std::min(a, b)];  // the minimum of two draws favours the first words
    if (next(s) % 5 == 0) out += " " + std::to_string(next(s) % 400);
  }
  return out;
}

qv::protocol::ProjectDocument document_with_text(const std::string& text_hash, int n) {
  qv::protocol::ProjectDocument doc;
  doc.section = "105.02";
  doc.title = "Dossier " + std::to_string(n);
  doc.created_by = FileProfile::user;
  doc.created_at = "2026-01-01T00:00:00Z";
  qv::protocol::DocumentVersion v;
  v.id = "v1";
  v.source_id = *qv::json::Uuid::parse(qv::new_id());
  v.hash = std::string(64, 'a');
  v.name = "dossier.pdf";
  v.kind = "pdf";
  v.size = 1;
  v.uploaded_by = FileProfile::user;
  v.uploaded_by_name = "Jean Dupont";
  v.uploaded_at = doc.created_at;
  v.text_source_id = *qv::json::Uuid::parse(qv::new_id());
  v.text_hash = text_hash;
  doc.versions.push_back(std::move(v));
  return doc;
}

// `documents` documents of `per_document` passages each, already indexed under their current text hash (the
// queue the writes filled is caught up once, as the first search after an upgrade does).
bool fill_index(qv::database::Connection& db, int documents, int per_document) {
  {
    auto tx = db.transaction();
    if (!tx) return false;
    for (int d = 0; d < documents; ++d) {
      const std::string id = qv::new_id();
      const std::string hash = qv::sha256_hex(id);
      if (!db.execute("INSERT INTO project_documents VALUES(?1,?2,1,?3,'t')", id, FileProfile::project,
                      qv::json::to_json(document_with_text(hash, d)))) {
        return false;
      }
      for (int k = 0; k < per_document; ++k) {
        const std::string pid = id + ":" + std::to_string(k);
        const std::string text = passage_text(static_cast<std::uint64_t>(d) * 1'000'003 + k);
        if (!db.execute("INSERT INTO project_document_passages VALUES(?1,?2,?3,'v1',?4,?5,?6)", pid,
                        FileProfile::project, id, hash, 1 + k / 5, text) ||
            !db.execute("INSERT INTO project_document_fts(rowid,id,project_id,text) VALUES(?1,?2,?3,?4)",
                        db.last_insert_rowid(), pid, FileProfile::project, text)) {
          return false;
        }
      }
    }
    if (!tx->commit()) return false;
  }
  return mg::index_document_changes(db, FileProfile::project).has_value();
}

// A 2,000-page OCR text of 5 paragraphs a page, each of about 750 bytes: one passage each.
std::string dossier_markdown(int variant) {
  std::string md;
  for (int page = 1; page <= qv::bench::sized(2000, 20); ++page) {
    md += "<!-- page " + std::to_string(page) + " -->\n\n";
    for (int p = 0; p < 5; ++p) {
      const auto seed = static_cast<std::uint64_t>(variant) * 100'003 + page * 5 + p;
      md += passage_text(seed) + " " + passage_text(seed + 50'000'000) + " " + passage_text(seed + 90'000'000);
      md += "\n\n";
    }
  }
  return md;
}

// The refresh as the plainest correct code writes it: one write transaction, old rows found by id.
bool plain_refresh(qv::database::Connection& db, const std::string& document_id, const std::string& hash,
                   const std::string& markdown) {
  if (!db.execute_batch("BEGIN IMMEDIATE")) return false;
  qv::database::Transaction tx(db);
  if (!db.execute("DELETE FROM project_document_fts WHERE id IN(SELECT id FROM project_document_passages WHERE "
                  "document_id=?1)",
                  document_id) ||
      !db.execute("DELETE FROM project_document_passages WHERE document_id=?1", document_id)) {
    return false;
  }
  const auto passages = mg::split_markdown_passages(markdown);
  for (std::size_t n = 0; n < passages.size(); ++n) {
    const std::string pid = document_id + ":" + std::to_string(n);
    if (!db.execute("INSERT INTO project_document_passages VALUES(?1,?2,?3,'v1',?4,?5,?6)", pid, FileProfile::project,
                    document_id, hash, static_cast<std::int64_t>(passages[n].page), passages[n].text) ||
        !db.execute("INSERT INTO project_document_fts VALUES(?1,?2,?3)", pid, FileProfile::project,
                    passages[n].text)) {
      return false;
    }
  }
  return tx.commit().has_value();
}

void BM_Refresh(benchmark::State& st) {
  FileProfile profile("management-refresh");
  if (!profile.ok() || !fill_index(*profile.db, 100, qv::bench::sized(1'000, 10))) {
    st.SkipWithError("fixture");
    return;
  }
  auto& db = *profile.db;
  const std::array<std::string, 2> texts = {dossier_markdown(1), dossier_markdown(2)};
  std::array<std::string, 2> hashes;
  for (int i = 0; i < 2; ++i) {
    hashes[i] = qv::sha256_hex(texts[i]);
    if (!db.execute("INSERT INTO geo_sources VALUES(?1,?2,'t.md',?3,'md',?4)", qv::new_id(), FileProfile::project,
                    hashes[i], qv::database::as_blob(texts[i]))) {
      st.SkipWithError("text");
      return;
    }
  }
  const std::string ours = qv::new_id();
  const std::string plain = qv::new_id();
  for (const auto& id : {ours, plain}) {
    (void)db.execute("INSERT INTO project_documents VALUES(?1,?2,1,?3,'t')", id, FileProfile::project,
                     qv::json::to_json(document_with_text(hashes[0], 0)));
  }
  // Both documents indexed under the first text; from now on only ours is written, so that ours catches up on
  // it alone (the plain side reads no payload).
  if (!mg::index_document_changes(db, FileProfile::project)) {
    st.SkipWithError("first index");
    return;
  }
  qv::bench::SideBySide times;
  int round = 0;
  std::size_t passages = 0;
  for (auto _ : st) {
    const int v = ++round % 2;
    (void)db.execute("UPDATE project_documents SET payload=?1 WHERE id=?2",
                     qv::json::to_json(document_with_text(hashes[v], 0)), ours);
    const auto t0 = Clock::now();
    if (!mg::index_document_changes(db, FileProfile::project)) {
      st.SkipWithError("refresh");
      return;
    }
    const auto t1 = Clock::now();
    if (!plain_refresh(db, plain, hashes[v], texts[v])) {
      st.SkipWithError("plain refresh");
      return;
    }
    const auto t2 = Clock::now();
    passages = *db.query_row<std::int64_t>("SELECT count(*) FROM project_document_passages WHERE document_id=?1", ours);
    if (static_cast<std::int64_t>(passages) !=
        *db.query_row<std::int64_t>("SELECT count(*) FROM project_document_passages WHERE document_id=?1", plain)) {
      st.SkipWithError("different passages");
      return;
    }
    times.add(t1 - t0, t2 - t1);
  }
  st.counters["passages"] = static_cast<double>(passages);
  times.report(st, "ours", "plain");
}
BENCHMARK(BM_Refresh)->Iterations(qv::bench::iterations(5))->Unit(benchmark::kMillisecond);

constexpr int kPassagesPerDocument = 20;

FileProfile* index_of(int documents) {
  static std::map<int, std::unique_ptr<FileProfile>> built;
  auto& slot = built[documents];
  if (!slot) {
    slot = std::make_unique<FileProfile>("management-query-" + std::to_string(documents));
    if (!slot->ok() || !fill_index(*slot->db, documents, kPassagesPerDocument)) {
      slot.reset();
      return nullptr;
    }
  }
  return slot.get();
}

// The hits of management_search computed the plainest way: one MATCH joined to the passages and their
// documents, best 20 of the project, each payload read with nlohmann and the hit written from it.
std::optional<nlohmann::json> plain_hits(qv::database::Connection& db, const std::string& expression) {
  nlohmann::json hits = nlohmann::json::array();
  auto ok = db.query(
      "SELECT p.id,p.document_id,p.version_id,p.text_hash,p.page,p.text,f.snippet,d.payload FROM (SELECT id,"
      "snippet(project_document_fts,2,'[',']','…',28) AS snippet,rank FROM project_document_fts WHERE "
      "project_document_fts MATCH ?1 AND project_id=?2 ORDER BY rank LIMIT 20) f JOIN project_document_passages p ON "
      "p.id=f.id JOIN project_documents d ON d.id=p.document_id AND d.project_id=p.project_id ORDER BY f.rank",
      expression, FileProfile::project,
      [&](qv::database::Row& row) -> qv::Status {
        const auto doc = nlohmann::json::parse(TRY(row.get<std::string>(7)));
        const std::string version_id = TRY(row.get<std::string>(2));
        const auto& versions = doc.at("versions");
        for (std::size_t k = 0; k < versions.size(); ++k) {
          const auto& v = versions[k];
          if (v.at("id") != version_id) continue;
          hits.push_back({{"id", TRY(row.get<std::string>(0))},
                          {"documentId", TRY(row.get<std::string>(1))},
                          {"versionId", version_id},
                          {"page", TRY(row.get<std::int64_t>(4))},
                          {"title", doc.at("title")},
                          {"section", doc.at("section")},
                          {"poste", nullptr},
                          {"indice", v.value("indice", "")},
                          {"revision", k + 1},
                          {"uploadedAt", v.at("uploadedAt")},
                          {"sourceSha", v.at("hash")},
                          {"extractionSha", TRY(row.get<std::string>(3))},
                          {"snippet", TRY(row.get<std::string>(6))},
                          {"text", TRY(row.get<std::string>(5))}});
          break;
        }
        return {};
      });
  if (!ok) return std::nullopt;
  return hits;
}

// Argument 1: 0 is one rare word, n > 0 the n most frequent ones.
std::string query_of(int terms) {
  if (terms == 0) return kWords.back();
  std::string query;
  for (int i = 0; i < terms; ++i) query += std::string(i ? " " : "") + kWords[i];
  return query;
}

// The indexed dossier of the benchmark's first argument, the query of `terms` and its match expression.
struct Searched {
  qv::database::Connection& db;
  std::string query;
  std::string expression;
};
std::optional<Searched> searched(benchmark::State& st, int terms) {
  FileProfile* profile = index_of(static_cast<int>(st.range(0)));
  if (!profile) {
    st.SkipWithError("fixture");
    return std::nullopt;
  }
  std::string query = query_of(terms);
  std::string expression = mg::fts_match_expression(mg::search_query_terms(query));
  return Searched{*profile->db, std::move(query), std::move(expression)};
}

void BM_Query(benchmark::State& st) {
  auto fixture = searched(st, static_cast<int>(st.range(1)));
  if (!fixture) return;
  auto& [db, query, expression] = *fixture;
  qv::bench::SideBySide times;
  std::size_t hits = 0;
  for (auto _ : st) {
    const auto t0 = Clock::now();
    auto found = mg::search_project_documents(db, FileProfile::project, query);
    const auto t1 = Clock::now();
    auto plain = plain_hits(db, expression);
    const auto t2 = Clock::now();
    if (!found || !plain) {
      st.SkipWithError("search");
      return;
    }
    if (nlohmann::json(*found) != *plain) {
      st.SkipWithError("different hits");
      return;
    }
    hits = found->size();
    times.add(t1 - t0, t2 - t1);
  }
  st.counters["hits"] = static_cast<double>(hits);
  times.report(st, "ours", "plain");
}
BENCHMARK(BM_Query)
    ->Apply([](benchmark::internal::Benchmark* b) {
      if (qv::bench::smoke()) b->Args({50, 0});
      else b->ArgsProduct({{50, 500, 5'000}, {0, 1, 4, 12}});
    })
    ->Iterations(qv::bench::iterations(15))
    ->Unit(benchmark::kMillisecond);

// The texts of `documents` documents of the project, and their documents (each naming its own text), stored.
struct Dossier {
  std::vector<std::string> texts;
  std::vector<std::string> hashes;
};

std::string ocr_text(int n) {
  std::string md = "<!-- page 1 -->\n\n";
  for (int p = 0; p < 6; ++p) md += passage_text(static_cast<std::uint64_t>(n) * 7 + p) + "\n\n";
  return md;
}

std::optional<Dossier> documents_awaiting_texts(qv::database::Connection& db, int documents) {
  Dossier out;
  auto tx = db.transaction();
  if (!tx) return std::nullopt;
  for (int d = 0; d < documents; ++d) {
    out.texts.push_back(ocr_text(d));
    out.hashes.push_back(qv::sha256_hex(out.texts.back()));
    if (!db.execute("INSERT INTO project_documents VALUES(?1,?2,1,?3,'t')", qv::new_id(), FileProfile::project,
                    qv::json::to_json(document_with_text(out.hashes.back(), d)))) {
      return std::nullopt;
    }
  }
  if (!db.execute_batch("CREATE TABLE plain_sources (id TEXT PRIMARY KEY, project_id TEXT NOT NULL REFERENCES "
                        "projects(id), name TEXT NOT NULL, sha256 TEXT NOT NULL, kind TEXT NOT NULL, bytes BLOB NOT "
                        "NULL); CREATE INDEX plain_sources_hash ON plain_sources(project_id,sha256);") ||
      !tx->commit()) {
    return std::nullopt;
  }
  if (!mg::index_document_changes(db, FileProfile::project)) return std::nullopt;
  return out;
}

bool store_texts(qv::database::Connection& db, const char* table, const Dossier& dossier, int from, int count) {
  auto tx = db.transaction();
  if (!tx) return false;
  for (int i = from; i < from + count; ++i) {
    if (!db.execute("INSERT INTO " + std::string(table) + " VALUES(?1,?2,'t.md',?3,'md',?4)", qv::new_id(),
                    FileProfile::project, dossier.hashes[i], qv::database::as_blob(dossier.texts[i]))) {
      return false;
    }
  }
  return tx->commit().has_value();
}

void BM_TextArrival(benchmark::State& st) {
  const int documents = static_cast<int>(st.range(0));
  const int per_round = std::min(documents, 100);
  FileProfile profile("management-texts");
  std::optional<Dossier> dossier;
  if (profile.ok()) dossier = documents_awaiting_texts(*profile.db, documents);
  if (!dossier) {
    st.SkipWithError("fixture");
    return;
  }
  auto& db = *profile.db;
  qv::bench::SideBySide times;
  int from = 0;
  std::int64_t queued = 0;
  for (auto _ : st) {
    const auto t0 = Clock::now();
    const bool ours = store_texts(db, "geo_sources", *dossier, from, per_round);
    const auto t1 = Clock::now();
    const bool plain = store_texts(db, "plain_sources", *dossier, from, per_round);
    const auto t2 = Clock::now();
    if (!ours || !plain) {
      st.SkipWithError("insert");
      return;
    }
    queued = *db.query_row<std::int64_t>("SELECT count(*) FROM project_document_index_queue");
    if (queued != per_round) {
      st.SkipWithError("documents not queued");
      return;
    }
    times.add((t1 - t0) / per_round, (t2 - t1) / per_round);
    // The next round finds the dossier as this one did, with other texts.
    if (!db.execute_batch("DELETE FROM project_document_index_queue; DELETE FROM geo_sources; DELETE FROM "
                          "plain_sources;")) {
      st.SkipWithError("reset");
      return;
    }
    from = (from + per_round) % (documents - per_round + 1);
  }
  st.counters["documents_queued_per_round"] = static_cast<double>(queued);
  times.report(st, "text_in", "plain_insert");
}
BENCHMARK(BM_TextArrival)
    ->Apply(qv::bench::sizes<50, 500, 5'000>)
    ->Iterations(qv::bench::iterations(20))
    ->Unit(benchmark::kMillisecond);

// The same check as the catch-up, made plainly in one transaction: every document of the project read, its last
// version's text hash compared with the indexed one (all are up to date here).
bool plain_check(qv::database::Connection& db) {
  auto tx = db.transaction();
  if (!tx) return false;
  std::int64_t stale = 0;
  auto read = db.query(
      "SELECT id,payload FROM project_documents WHERE project_id=?1", FileProfile::project,
      [&](qv::database::Row& row) -> qv::Status {
        const auto doc = nlohmann::json::parse(TRY(row.get<std::string>(1)));
        const std::string hash = doc.at("versions").back().at("textHash");
        const auto indexed = TRY(db.query_optional<std::string>(
            "SELECT text_hash FROM project_document_passages WHERE document_id=?1 LIMIT 1", TRY(row.get<std::string>(0))));
        stale += !indexed || *indexed != hash;
        return {};
      });
  return read && stale == 0 && tx->commit();
}

void BM_FirstSearch(benchmark::State& st) {
  auto fixture = searched(st, 0);
  if (!fixture) return;
  auto& [db, query, expression] = *fixture;
  qv::bench::SideBySide times;
  for (auto _ : st) {
    if (!db.execute_batch("INSERT OR IGNORE INTO project_document_index_queue(document_id,project_id) SELECT id,"
                          "project_id FROM project_documents")) {
      st.SkipWithError("queue");
      return;
    }
    const auto t0 = Clock::now();
    auto found = mg::search_project_documents(db, FileProfile::project, query);
    const auto t1 = Clock::now();
    const bool checked = plain_check(db);
    auto plain = plain_hits(db, expression);
    const auto t2 = Clock::now();
    if (!found || !checked || !plain) {
      st.SkipWithError("search");
      return;
    }
    if (nlohmann::json(*found) != *plain ||
        *db.query_row<std::int64_t>("SELECT count(*) FROM project_document_index_queue") != 0) {
      st.SkipWithError("different hits, or documents left queued");
      return;
    }
    times.add(t1 - t0, t2 - t1);
  }
  times.report(st, "first_search", "plain_check_and_match");
}
BENCHMARK(BM_FirstSearch)
    ->Apply(qv::bench::sizes<50, 5'000>)
    ->Iterations(qv::bench::iterations(7))
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
