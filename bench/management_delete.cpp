// `management_delete` on a file profile of 50, 500 and 5,000 documents, each iteration deleting one document
// through the command and a twin of it done the plainest correct way, in the same iterations.
//
// Each deleted document has two versions that share their imported file (a new text on the same import); the
// first version's text is still named by a plan of the project and is kept, the other two files go. The plain
// side, in one write transaction: the row read and parsed with nlohmann, its deletion record written with the
// same outbox operation and audit rows, the derived rows deleted, then every other payload of the project, the
// plans and their history read once and searched for the distinct file ids, and the files named nowhere
// deleted. Both sides must leave the same files and the same record.

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "commands/management/management.hpp"
#include "database/sql/audit.hpp"
#include "database/sync/kinds/outbox_files.hpp"
#include "domain/clock.hpp"
#include "domain/helpers.hpp"
#include "domain/json/json.hpp"
#include "file_profile.hpp"
#include "side_by_side.hpp"
#include "smoke.hpp"

namespace {

namespace mg = qv::commands::management;
using qv::bench::FileProfile;
using Clock = std::chrono::steady_clock;

// Sets both the iteration count and the number of documents prepared for deletion, since a deleted
// document cannot serve twice: 60 rounds need 120 of them.
const int kRounds = qv::bench::sized(60, 1);

// `source` and `text` must be valid UUIDs, as the parse results are dereferenced unchecked. The
// hashes are the same in all versions, so only the ids tell the files apart.
qv::protocol::DocumentVersion version(const std::string& id, const std::string& source, const std::string& text) {
  qv::protocol::DocumentVersion v;
  v.id = id;
  v.source_id = *qv::json::Uuid::parse(source);
  v.hash = std::string(64, 'a');
  v.name = "dossier.pdf";
  v.kind = "pdf";
  v.size = 1;
  v.uploaded_by = FileProfile::user;
  v.uploaded_by_name = "Jean Dupont";
  v.uploaded_at = "2026-01-01T00:00:00Z";
  v.text_source_id = *qv::json::Uuid::parse(text);
  // `plain_delete` counts a version's text as a file only when this hash is present beside the
  // text id.
  v.text_hash = std::string(64, 'b');
  return v;
}

qv::protocol::ProjectDocument document(int n) {
  qv::protocol::ProjectDocument doc;
  doc.section = "105.02";
  doc.title = "Dossier " + std::to_string(n);
  doc.created_by = FileProfile::user;
  doc.created_at = "2026-01-01T00:00:00Z";
  return doc;
}

// The content is a single byte, so the volume of file data hardly weighs on the deletions being
// timed.
bool add_file(qv::database::Connection& db, const std::string& id) {
  return db.execute("INSERT INTO geo_sources VALUES(?1,?2,'f',?3,'pdf',CAST('x' AS BLOB))", id, FileProfile::project,
                    std::string(64, 'a'))
      .has_value();
}

// A deleted document's files: the shared import, the text a plan names, the text named nowhere else.
struct Victim {
  std::string id, source, planned, text;
};

struct Dossier {
  std::unique_ptr<FileProfile> profile;
  std::vector<Victim> victims;
  // Index of the first victim not yet used. It stays with the cached dossier, so a further run on
  // the same size goes on from there instead of deleting a document again.
  std::size_t next = 0;
};

Dossier* dossier_of(int documents) {
  // Kept for the whole process, so each size is filled once. A std::map does not move its
  // elements, so a returned pointer stays valid when another size is added.
  static std::map<int, Dossier> built;
  auto& slot = built[documents];
  if (slot.profile) return &slot;
  slot.profile = std::make_unique<FileProfile>("management-delete-" + std::to_string(documents));
  auto& db = *slot.profile->db;
  if (!slot.profile->ok()) return nullptr;
  slot.profile->sign_in();
  auto tx = db.transaction();
  if (!tx) return nullptr;
  // The documents that stay: each has one version with its own import and text, and their payloads
  // are what a deletion has to search for shared files.
  for (int d = 0; d < documents; ++d) {
    auto doc = document(d);
    const std::string source = qv::new_id(), text = qv::new_id();
    doc.versions.push_back(version("v1", source, text));
    if (!add_file(db, source) || !add_file(db, text) ||
        !db.execute("INSERT INTO project_documents VALUES(?1,?2,1,?3,'t')", qv::new_id(), FileProfile::project,
                    qv::json::to_json(doc))) {
      return nullptr;
    }
  }
  nlohmann::json sources = nlohmann::json::array();
  // Two victims per round, one for each side, on top of the `documents` others: size 50 with 60
  // rounds starts with 170 documents.
  for (int v = 0; v < 2 * kRounds; ++v) {
    Victim victim{qv::new_id(), qv::new_id(), qv::new_id(), qv::new_id()};
    auto doc = document(documents + v);
    // Both versions name the same import but different texts, so a victim has three distinct files
    // for four references.
    doc.versions.push_back(version("v1", victim.source, victim.planned));
    doc.versions.push_back(version("v2", victim.source, victim.text));
    if (!add_file(db, victim.source) || !add_file(db, victim.planned) || !add_file(db, victim.text) ||
        !db.execute("INSERT INTO project_documents VALUES(?1,?2,1,?3,'t')", victim.id, FileProfile::project,
                    qv::json::to_json(doc))) {
      return nullptr;
    }
    sources.push_back({{"id", victim.planned}});
    slot.victims.push_back(std::move(victim));
  }
  // A single plan names the first text of all victims, which is what keeps those files alive. The
  // history row has no sources: it is read in the search but protects nothing.
  if (!db.execute("INSERT INTO geo_plans(id,project_id,revision,document_json,updated_at) VALUES('p1',?1,2,?2,'t')",
                  FileProfile::project, nlohmann::json{{"sources", sources}}.dump()) ||
      !db.execute("INSERT INTO geo_plan_history VALUES('op1','p1',1,?1,'{\"sources\":[]}','t')", FileProfile::user) ||
      !tx->commit()) {
    return nullptr;
  }
  // Catches up the index on the documents just written, so this work is done before the first
  // timed deletion.
  if (!mg::index_document_changes(db, FileProfile::project)) return nullptr;
  return &slot;
}

bool plain_delete(qv::database::Connection& db, const std::string& id, std::int64_t expected_revision) {
  // IMMEDIATE takes SQLite's write lock before the row is read, so no other connection can change
  // the revision or add a reference to a file before the commit.
  if (!db.execute_batch("BEGIN IMMEDIATE")) return false;
  qv::database::Transaction tx(db);
  auto row = db.query_optional<std::string, std::int64_t, std::string>(
      "SELECT project_id,revision,payload FROM project_documents WHERE id=?1", id);
  // The outer test is a failed query, the inner one an id with no row.
  if (!row || !*row) return false;
  auto& [project, revision, payload] = **row;
  if (revision != expected_revision) return false;
  // Parsed twice: the typed form gives the deletion record, while this one keeps the versions as
  // they were, for collecting the file ids after the row has been overwritten.
  const nlohmann::json stored = nlohmann::json::parse(payload);
  auto typed = qv::json::from_json<qv::protocol::ProjectDocument>(payload);
  if (!typed) return false;
  const auto tombstone = qv::protocol::project_document_tombstone(*typed);
  const qv::Clock& clock = qv::system_clock();
  // The record stays as a row with the next revision, here 1 to 2, so the deletion does not shrink
  // the documents table.
  if (!db.execute("UPDATE project_documents SET revision=?1,payload=?2,updated_at='t' WHERE id=?3", revision + 1,
                  qv::json::to_json(tombstone), id) ||
      !qv::database::enqueue_project_document_operation(db, project, id, tombstone, clock) ||
      !qv::database::insert_audit_event(db, FileProfile::user, "project_document.save", "project_document", id,
                                        clock) ||
      !db.execute("DELETE FROM project_document_fts WHERE id IN(SELECT id FROM project_document_passages WHERE "
                  "document_id=?1)",
                  id) ||
      !db.execute("DELETE FROM project_document_passages WHERE document_id=?1", id) ||
      !db.execute("DELETE FROM document_ocr_pages WHERE document_id=?1", id)) {
    return false;
  }
  // A set, so the import shared by both versions is searched for and deleted once.
  std::set<std::string> files;
  for (const auto& v : stored.at("versions")) {
    files.insert(v.at("sourceId").get<std::string>());
    if (v.contains("textSourceId") && v.contains("textHash")) files.insert(v.at("textSourceId").get<std::string>());
  }
  std::set<std::string> named;
  // Searches the raw text of a row for each id without parsing it, so a file counts as named
  // wherever its id appears.
  const auto look = [&](qv::database::Row& r) -> qv::Status {
    const std::string text = TRY(r.get<std::string>(0));
    for (const auto& f : files)
      if (text.find(f) != std::string::npos) named.insert(f);
    return {};
  };
  // The document's own row is left out and a failed read stops here, so no file is deleted on an
  // incomplete search. History rows reach their project through their plan, hence the join.
  if (!db.query("SELECT payload FROM project_documents WHERE project_id=?1 AND id<>?2", project, id, look) ||
      !db.query("SELECT document_json FROM geo_plans WHERE project_id=?1", project, look) ||
      !db.query("SELECT h.document_json FROM geo_plan_history h JOIN geo_plans g ON g.id=h.plan_id WHERE "
                "g.project_id=?1",
                project, look)) {
    return false;
  }
  for (const auto& f : files) {
    // For a victim, `files` holds source, planned and text while `named` holds planned alone, so
    // source and text are deleted.
    if (named.contains(f)) continue;
    if (!db.execute("DELETE FROM geo_source_chunks WHERE project_id=?1 AND source_id=?2", project, f) ||
        !db.execute("DELETE FROM geo_sources WHERE project_id=?1 AND id=?2", project, f)) {
      return false;
    }
  }
  // A second audit event, besides the "project_document.save" one written with the record.
  if (!qv::database::insert_audit_event(db, FileProfile::user, "project_document.delete", "project_document", id,
                                        clock)) {
    return false;
  }
  return tx.commit().has_value();
}

// The deleted document's files still stored (in the order source, planned, text) and its record.
std::optional<std::string> left_of(qv::database::Connection& db, const Victim& v) {
  std::string out;
  for (const auto* f : {&v.source, &v.planned, &v.text}) {
    auto n = db.query_row<std::int64_t>("SELECT count(*) FROM geo_sources WHERE id=?1", *f);
    if (!n) return std::nullopt;
    out += std::to_string(*n);
  }
  // In SQL a NULL operand makes the whole concatenation NULL, so the title and the deleted mark
  // must both be present. The two victims were given different titles, so equal records also mean
  // that neither kept its own.
  auto record = db.query_row<std::string>(
      "SELECT revision||json_extract(payload,'$.title')||json_extract(payload,'$.deleted') FROM project_documents "
      "WHERE id=?1",
      v.id);
  if (!record) return std::nullopt;
  return out + " " + *record;
}

void BM_Delete(benchmark::State& st) {
  Dossier* dossier = dossier_of(static_cast<int>(st.range(0)));
  if (!dossier) {
    st.SkipWithError("fixture");
    return;
  }
  auto& db = *dossier->profile->db;
  qv::bench::SideBySide times;
  for (auto _ : st) {
    if (dossier->next + 2 > dossier->victims.size()) {
      st.SkipWithError("no document left to delete");
      return;
    }
    // `next` moves on before the deletions run, so a victim is not taken again after a failure.
    // The references stay valid because the vector no longer grows once the fixture is built.
    const Victim& ours = dossier->victims[dossier->next++];
    const Victim& plain = dossier->victims[dossier->next++];
    const auto t0 = Clock::now();
    auto deleted = mg::management_delete(*dossier->profile->state, ours.id, 1);
    const auto t1 = Clock::now();
    const bool plain_deleted = plain_delete(db, plain.id, 1);
    const auto t2 = Clock::now();
    if (!deleted || !plain_deleted) {
      st.SkipWithError("delete failed");
      return;
    }
    const auto a = left_of(db, ours), b = left_of(db, plain);
    // Equality alone would accept two sides that leave the same wrong files, so the expected state
    // is tested too: "010" means import gone, planned text kept, other text gone.
    if (!a || !b || *a != *b || a->substr(0, 3) != "010") {
      st.SkipWithError("different deletions");
      return;
    }
    times.add(t1 - t0, t2 - t1);
  }
  times.report(st, "ours", "plain");
}
// The fixed iteration count matches the victims prepared; a count chosen by the library could run
// past them.
BENCHMARK(BM_Delete)
    ->Apply(qv::bench::sizes<50, 500, 5'000>)
    ->Iterations(kRounds)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
