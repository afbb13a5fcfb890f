// The project knowledge index, its search and the project's access expiry.

#include "commands/project_knowledge/project_knowledge.hpp"

#include <charconv>
#include <cmath>
#include <set>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "commands/knowledge/release.hpp"
#include "domain/encoding.hpp"
#include "domain/json/json.hpp"
#include "domain/log.hpp"
#include "domain/text.hpp"
#include "database/sql/profile_binding.hpp"
#include "guards/scope.hpp"
#include "knowledge/text_rules.hpp"

namespace qv::commands::project_knowledge {

// Turns archived ITE documents into searchable text passages, answers searches over them and
// reports when access to a project ends. Preparation parses each document's JSON, extracts its
// passages and replaces that document's index rows, all in one transaction per batch. Search reads
// those rows back through the full-text table, so both sides must use the same pipeline name and
// document digest. The three commands that take the application state enter a guarded scope first,
// then work on its connection.
constexpr auto Measurement::json_record() {
  // The header only declares json_record, and its auto return type is deduced from this body, so
  // both definitions must stand before the call to from_json further down.
  return qv::json::record("DocumentMeasurement", qv::json::UnknownKeys::kIgnore,
                          qv::json::field("value", &Measurement::value), qv::json::field("min", &Measurement::min),
                          qv::json::field("max", &Measurement::max), qv::json::field("unit", &Measurement::unit),
                          qv::json::field("status", &Measurement::status));
}

// The reader knows the document's other keys too and ignores them; only these are used here.
constexpr auto ArchivedIteData::json_record() {
  return qv::json::record("IteDocumentData", qv::json::UnknownKeys::kIgnore,
                          qv::json::field("projectId", &ArchivedIteData::project_id),
                          qv::json::field("revision", &ArchivedIteData::revision),
                          qv::json::field("documentNumber", &ArchivedIteData::document_number),
                          qv::json::field("inputs", &ArchivedIteData::inputs),
                          qv::json::field("measurements", &ArchivedIteData::measurements),
                          qv::json::field("createdAt", &ArchivedIteData::created_at));
}

namespace {

using database::Connection;
using nlohmann::json;

// Counted in bytes on the raw JSON text; exactly 1,048,576 bytes still passes.
constexpr std::size_t kDataMaxBytes = 1'048'576;
constexpr std::size_t kMaxEntries = 500;
constexpr std::size_t kKeyMaxBytes = 100;
constexpr std::size_t kValueMaxBytes = 4000;
constexpr std::size_t kQueryMaxBytes = 200;
constexpr std::size_t kMaxWords = 12;

// The indexed passages matching the expression (?1) in the project (?2), each of the newest document of its sheet
// when that document is indexed under the pipeline (?3) with its current digest (auxiliary/
// project_knowledge_archives.sql), newest document first.
const std::string kSearchSql =
    "SELECT p.id,p.text,p.locator,a.id,a.document_number,a.revision,a.sha256,a.created_at FROM project_knowledge_fts f "
    "JOIN project_knowledge_passages p ON p.id=f.id JOIN document_artifacts a ON a.id=p.artifact_id JOIN "
    "project_knowledge_archives n ON n.project_id=a.project_id AND n.sheet_id=a.sheet_id WHERE project_knowledge_fts "
    "MATCH ?1 AND p.project_id=?2 AND a.project_id=?2 AND n.artifact_id=a.id AND n.indexed_as=?3 ORDER BY "
    "a.created_at DESC,p.id";

constexpr std::string_view kLimitations[] = {
    "Fiches ITE archivées présentes sur ce poste uniquement ; autres rapports, plans et fichiers non indexés.",
    "Champs structurés archivés, sans localisation graphique : ouvrir le PDF pour vérifier la présentation.",
    "Dernière révision archivée par fiche ; son ancienneté ne prouve pas l’état actuel de l’installation.",
};

// Artifacts not indexed under the pipeline with their current digest.
#define QV_NOT_INDEXED                                                                                         \
  "NOT EXISTS(SELECT 1 FROM project_knowledge_sources s WHERE s.artifact_id=a.id AND s.pipeline=?2 AND "       \
  "s.source_sha=a.sha256)"

// One error serves several refusals: oversized or unreadable data, a project or revision mismatch,
// a field limit exceeded, and a query that yields no word.
AppError incoherent() { return AppError::validation(std::string(kIncoherentMessage)); }

// The quotes make the full-text engine read words such as OR or NOT as plain terms. The word is
// inserted unchanged, so it must not hold a double quote itself.
std::string fts_quoted(std::string_view word) { return "\"" + std::string(word) + "\""; }

// The bytes of a multi-byte UTF-8 letter lie outside '0' to '9', so accented words do not count as
// holding a digit.
bool has_ascii_digit(std::string_view word) {
  for (char c : word)
    if (c >= '0' && c <= '9') return true;
  return false;
}

// Indexes one artifact, inside the caller's transaction.
Status index_artifact(Connection& conn, std::string_view project_id, const std::string& artifact_id,
                      const std::string& sha256, const std::string& data_json, std::int64_t revision,
                      std::int64_t now) {
  // The size is tested before parsing, so an oversized document costs no parse.
  if (data_json.size() > kDataMaxBytes) return fail(incoherent());
  auto data = qv::json::from_json<ArchivedIteData>(data_json);
  // The project and revision written inside the JSON must agree with the database row, otherwise
  // the passages would be filed under a project or revision the document does not claim.
  if (!data || data->project_id != project_id || data->revision != revision) return fail(incoherent());
  const auto passages = TRY(extract_artifact_passages(*data));
  // The digest covers the pipeline name, the stored hash and the data itself, so a change in one
  // of them gives new passage ids, while indexing the same input again gives the same ones.
  const std::string extraction_sha = qv::sha256_hex(std::string(kPipeline) + ":" + sha256 + ":" + data_json);
  // The full-text rows go first because they are found through the passages table; once the
  // passages are deleted, nothing would lead to them.
  TRY(conn.execute(
      "DELETE FROM project_knowledge_fts WHERE id IN(SELECT id FROM project_knowledge_passages WHERE artifact_id=?1)",
      artifact_id));
  TRY(conn.execute("DELETE FROM project_knowledge_passages WHERE artifact_id=?1", artifact_id));
  // Each artifact keeps a single source row, updated in place on a second indexing. This row is
  // what QV_NOT_INDEXED looks for, so writing it takes the artifact out of the next batch.
  TRY(conn.execute("INSERT INTO project_knowledge_sources VALUES(?1,?2,?3,?4,?5,?6) ON CONFLICT(artifact_id) DO UPDATE "
                   "SET source_sha=excluded.source_sha,extraction_sha=excluded.extraction_sha,"
                   "pipeline=excluded.pipeline,indexed_at=excluded.indexed_at",
                   artifact_id, project_id, sha256, extraction_sha, kPipeline, now));
  for (const ArtifactPassage& p : passages) {
    // Locators are unique within a document, since they come from map keys under separate
    // prefixes, so the ids do not collide. The same id goes into both tables, and the search joins
    // on it.
    const std::string id = qv::sha256_hex(artifact_id + ":" + extraction_sha + ":" + p.locator);
    TRY(conn.execute("INSERT INTO project_knowledge_passages VALUES(?1,?2,?3,?4,?5)", id, artifact_id, project_id,
                     p.locator, p.text));
    TRY(conn.execute("INSERT INTO project_knowledge_fts VALUES(?1,?2,?3)", id, project_id, p.text));
  }
  return {};
}

}  // namespace

std::string passage_number(double v) {
  // The longest fixed form of a finite double stays under 400 characters: about 309 digits for the
  // largest values and fewer than 330 characters for the smallest, so the conversion cannot run
  // out of room. For example, 2.50 gives "2.5" and 3.0 gives "3".
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

Result<std::vector<ArtifactPassage>> extract_artifact_passages(const ArchivedIteData& d) {
  // Exactly 500 entries pass in each map, so a document yields at most 1,001 passages with its
  // header. Failing here or below discards the passages gathered so far.
  if (d.inputs.size() > kMaxEntries || d.measurements.size() > kMaxEntries) return fail(incoherent());
  std::vector<ArtifactPassage> out;
  out.push_back({"documentNumber", "Fiche de maintenance " + d.document_number + " — révision " +
                                       std::to_string(d.revision) + " — date d’archive " + d.created_at});
  for (const auto& [key, value] : d.inputs) {
    // The lengths are checked before the blank test, so a blank value of more than 4,000 bytes is
    // refused, not skipped.
    if (key.size() > kKeyMaxBytes || value.size() > kValueMaxBytes) return fail(incoherent());
    if (!text::is_non_blank(value)) continue;
    out.push_back({"inputs/" + key, key + " : " + value});
  }
  for (const auto& [key, m] : d.measurements) {
    // One NaN or infinite number refuses the whole document, not just its measurement.
    if (!std::isfinite(m.value) || !std::isfinite(m.min) || !std::isfinite(m.max)) return fail(incoherent());
    // A measurement "dp" of 2.5 bar between 0 and 4 with status "ok" reads "Mesure dp : 2.5 bar ;
    // minimum 0 ; maximum 4 ; état archivé ok".
    out.push_back({"measurements/" + key, "Mesure " + key + " : " + passage_number(m.value) + " " + m.unit +
                                              " ; minimum " + passage_number(m.min) + " ; maximum " +
                                              passage_number(m.max) + " ; état archivé " + m.status});
  }
  return out;
}

// Builds both lists in one pass: "pompe" and "r32" give ("pompe" OR "r32") AND "r32", while
// "pompe" and "filtre" give "pompe" OR "filtre". An empty list gives an empty expression.
std::string search_expression(const std::vector<std::string>& words) {
  std::string any;
  std::string digits;
  for (const std::string& w : words) {
    any += (any.empty() ? "" : " OR ") + fts_quoted(w);
    if (has_ascii_digit(w)) digits += (digits.empty() ? "" : " AND ") + fts_quoted(w);
  }
  if (digits.empty()) return any;
  // AND binds tighter than OR in the full-text syntax, so without the parentheses the digit words
  // would be tied to the last alternative only.
  return "(" + any + ") AND " + digits;
}

Result<json> project_knowledge_prepare(AppState& state, std::string_view project_id) {
  auto scope = TRY(guards::enter(state, {.library = "references", .project = project_id}));
  return prepare_index_batch(scope.conn(), project_id, scope.clock());
}

Result<json> prepare_index_batch(Connection& conn, std::string_view project_id, const Clock& clock) {
  // The selection, the writes and the final count share this transaction, so the count already
  // sees the rows the batch has just written.
  auto tx = TRY(conn.transaction());
  const auto batch = TRY((conn.query_all<std::string, std::string, std::string, std::int64_t>(
      "SELECT a.id,a.sha256,a.data_json,a.revision FROM document_artifacts a WHERE a.project_id=?1 AND " QV_NOT_INDEXED
      " ORDER BY a.id LIMIT 10",
      project_id, kPipeline)));
  // Read once, so the whole batch carries the same indexing time.
  const std::int64_t now = clock.unix_seconds();
  for (const auto& [id, sha256, data_json, revision] : batch) {
    if (auto indexed = index_artifact(conn, project_id, id, sha256, data_json, revision, now); !indexed) {
      // The whole batch rolls back, and this artifact comes first again in every later batch: name it.
      log::get("quentrovia_studio_lib::commands::project_knowledge")
          ->warn("archived ITE document {} of project {} cannot be indexed", id, project_id);
      return fail(indexed.error());
    }
  }
  // It stands between the last write and the commit, so a refusal drops everything the batch
  // wrote.
  TRY(guards::require_project_access(conn, project_id, clock));
  const std::int64_t remaining = TRY(conn.query_row<std::int64_t>(
      "SELECT count(*) FROM document_artifacts a WHERE a.project_id=?1 AND " QV_NOT_INDEXED, project_id, kPipeline));
  TRY(tx.commit());
  json out = json::object();
  // With 23 documents to index, three calls report prepared 10, 10 and 3 and remaining 13, 3 and
  // 0; only the last sets done. A call with nothing to do succeeds with prepared 0.
  out["done"] = remaining == 0;
  out["pipeline"] = std::string(kPipeline);
  out["prepared"] = static_cast<std::int64_t>(batch.size());
  out["remaining"] = remaining;
  return out;
}

Result<json> project_knowledge_search(AppState& state, std::string_view project_id, std::string_view query) {
  auto scope = TRY(guards::enter(state, {.library = "references", .project = project_id}));
  return search_index(scope.conn(), project_id, query, scope.clock());
}

Result<json> search_index(Connection& conn, std::string_view project_id, std::string_view query, const Clock&) {
  // The limit counts bytes, so an accented letter in UTF-8 uses two of the 200.
  if (query.size() > kQueryMaxBytes || !text::is_non_blank(query))
    return fail(AppError::validation(std::string(kQueryLimitMessage)));
  const auto all_words = qv::knowledge::word_set(query);
  std::vector<std::string> words;
  for (const auto& w : all_words) {
    // Words past the twelfth are dropped from the full-text expression only; the exact terms below
    // are taken from the whole query.
    if (words.size() == kMaxWords) break;
    words.push_back(w);
  }
  if (words.empty()) return fail(incoherent());
  // The expression ORs the words and requires those holding a digit; when there are such words, a passage holding
  // them all holds one of the words already, so the index is asked for those alone (the same passages, without
  // reading the posting lists of the other words).
  std::string expression;
  for (const std::string& w : words)
    if (has_ascii_digit(w)) expression += (expression.empty() ? "" : " AND ") + fts_quoted(w);
  // Reached only when no word holds a digit, so search_expression returns its plain OR form here.
  if (expression.empty()) expression = search_expression(words);
  // A passage must also hold every exact term of the query (a word of letters and digits, a token ending in
  // "+" or "-"); the matches come in the answer's order and are tested until one more than the answer holds
  // has passed.
  const std::set<std::string> exact = qv::knowledge::search_terms(query);
  using Found = std::tuple<std::string, std::string, std::string, std::string, std::string, std::int64_t, std::string,
                           std::string, std::string>;
  std::vector<Found> rows;
  // LIMIT 21 is kSearchHits plus one and must follow it. With exact terms the limit is left out,
  // because rows rejected by the test below would use up places that later matches should fill.
  auto statement = TRY(conn.prepare(exact.empty() ? kSearchSql + " LIMIT 21" : kSearchSql));
  TRY(statement.bind(expression, project_id, kPipeline));
  // The size is tested before stepping, so reading stops at the 21st kept row, which is there only
  // to show that more matches exist.
  while (rows.size() <= kSearchHits && TRY(statement.step())) {
    const database::Row row = statement.row();
    std::string text = TRY(row.get<std::string>(1));
    if (!qv::knowledge::text_matches_terms(text, exact)) continue;
    std::string artifact = TRY(row.get<std::string>(3));
    std::string sha = TRY(row.get<std::string>(6));
    // The index entry the archive was counted by, read for the passages answered only.
    auto extraction = TRY(conn.query_optional<std::string>(
        "SELECT extraction_sha FROM project_knowledge_sources WHERE artifact_id=?1 AND project_id=?2 AND "
        "pipeline=?3 AND source_sha=?4",
        artifact, project_id, kPipeline, sha));
    // A hit is given only with its extraction digest; a passage without a source row for this
    // pipeline and hash is passed over.
    if (!extraction) continue;
    // The values must follow the order of Found and of the binding that unpacks it below; most are
    // strings, so two swapped ones would still compile.
    rows.emplace_back(TRY(row.get<std::string>(0)), std::move(text), TRY(row.get<std::string>(2)),
                      std::move(artifact), TRY(row.get<std::string>(4)), TRY(row.get<std::int64_t>(5)),
                      std::move(sha), TRY(row.get<std::string>(7)), std::move(*extraction));
  }
  json items = json::array();
  for (std::size_t i = 0; i < rows.size() && i < kSearchHits; ++i) {
    const auto& [id, text, locator, artifact, number, revision, sha, created_at, extraction] = rows[i];
    json hit = json::object();
    hit["artifactId"] = artifact;
    hit["createdAt"] = created_at;
    hit["documentNumber"] = number;
    hit["extractionSha"] = extraction;
    hit["id"] = id;
    hit["locator"] = locator;
    hit["revision"] = revision;
    hit["sourceSha"] = sha;
    hit["text"] = text;
    items.push_back(std::move(hit));
  }
  // The newest document of each sheet, and those of them indexed under the pipeline with their digest, counted
  // from the archives kept with the documents (auxiliary/project_knowledge_archives.sql).
  auto [total, indexed] = TRY((conn.query_row<std::int64_t, std::int64_t>(
      "SELECT coalesce((SELECT archives FROM project_knowledge_archive_count WHERE project_id=?1),0),"
      "coalesce((SELECT archives FROM project_knowledge_indexed_count WHERE project_id=?1 AND pipeline=?2),0)",
      project_id, kPipeline)));
  json limitations = json::array();
  for (std::string_view l : kLimitations) limitations.push_back(std::string(l));
  json out = json::object();
  out["coverage"] = std::string(kCoverage);
  out["indexedArchives"] = indexed;
  out["items"] = std::move(items);
  out["limit"] = kSearchHits;
  out["limitations"] = std::move(limitations);
  // The answer is partial when a 21st match was found or when some archive is not indexed: 12
  // archives with 11 indexed give true even without a single hit.
  out["partial"] = rows.size() > kSearchHits || total != indexed;
  out["pipeline"] = std::string(kPipeline);
  out["projectId"] = std::string(project_id);
  out["totalArchives"] = total;
  return out;
}

Result<json> project_knowledge_access(AppState& state, std::string_view project_id) {
  // Unlike prepare and search, this asks the scope for the project alone, without the "references"
  // library.
  auto scope = TRY(guards::enter(state, {.project = project_id}));
  Connection& conn = scope.conn();
  // A local profile holds no access that ends.
  std::optional<std::int64_t> expires;
  // An expiry on the project's own grant wins over the general one, even when it is later. A
  // missing or null grant expiry falls back to the general state, and if that is null too the
  // answer holds null.
  if (TRY(database::profile_binding(conn)))
    expires = TRY(conn.query_row<std::optional<std::int64_t>>(
        "SELECT coalesce((SELECT expires_at FROM project_access_grants WHERE project_id=?1),(SELECT expires_at FROM "
        "project_access_state WHERE id=1))",
        project_id));
  json out = json::object();
  out["expiresAt"] = expires ? json(*expires) : json();
  return out;
}

#undef QV_NOT_INDEXED

}  // namespace qv::commands::project_knowledge
