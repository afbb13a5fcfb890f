// The project knowledge index, its search and the project's access expiry.

#include "commands/project_knowledge/project_knowledge.hpp"

#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "commands/knowledge/release.hpp"
#include "commands/references/remote_search.hpp"
#include "domain/encoding.hpp"
#include "domain/json/json.hpp"
#include "domain/log.hpp"
#include "domain/text.hpp"
#include "guards/scope.hpp"
#include "knowledge/text_rules.hpp"

namespace qv::commands::project_knowledge {

constexpr auto Measurement::json_record() {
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

constexpr std::size_t kDataMaxBytes = 1'048'576;
constexpr std::size_t kMaxEntries = 500;
constexpr std::size_t kKeyMaxBytes = 100;
constexpr std::size_t kValueMaxBytes = 4000;
constexpr std::size_t kQueryMaxBytes = 200;
constexpr std::size_t kMaxWords = 12;

constexpr std::string_view kLimitations[] = {
    "Fiches ITE archivées présentes sur ce poste uniquement ; autres rapports, plans et fichiers non indexés.",
    "Champs structurés archivés, sans localisation graphique : ouvrir le PDF pour vérifier la présentation.",
    "Dernière révision archivée par fiche ; son ancienneté ne prouve pas l’état actuel de l’installation.",
};

// Artifacts not indexed under the pipeline with their current digest.
#define QV_NOT_INDEXED                                                                                         \
  "NOT EXISTS(SELECT 1 FROM project_knowledge_sources s WHERE s.artifact_id=a.id AND s.pipeline=?2 AND "       \
  "s.source_sha=a.sha256)"
// The newest revision of its sheet in the project.
#define QV_NEWEST(alias)                                                                                       \
  "NOT EXISTS(SELECT 1 FROM document_artifacts " alias " WHERE " alias ".sheet_id=a.sheet_id AND " alias      \
  ".project_id=a.project_id AND " alias ".revision>a.revision)"

AppError incoherent() { return AppError::validation(std::string(kIncoherentMessage)); }

std::string fts_quoted(std::string_view word) { return "\"" + std::string(word) + "\""; }

bool has_ascii_digit(std::string_view word) {
  for (char c : word)
    if (c >= '0' && c <= '9') return true;
  return false;
}

// Indexes one artifact, inside the caller's transaction.
Status index_artifact(Connection& conn, std::string_view project_id, const std::string& artifact_id,
                      const std::string& sha256, const std::string& data_json, std::int64_t revision,
                      std::int64_t now) {
  if (data_json.size() > kDataMaxBytes) return fail(incoherent());
  auto data = qv::json::from_json<ArchivedIteData>(data_json);
  if (!data || data->project_id != project_id || data->revision != revision) return fail(incoherent());
  const auto passages = TRY(extract_artifact_passages(*data));
  const std::string extraction_sha = qv::sha256_hex(std::string(kPipeline) + ":" + sha256 + ":" + data_json);
  TRY(conn.execute(
      "DELETE FROM project_knowledge_fts WHERE id IN(SELECT id FROM project_knowledge_passages WHERE artifact_id=?1)",
      artifact_id));
  TRY(conn.execute("DELETE FROM project_knowledge_passages WHERE artifact_id=?1", artifact_id));
  TRY(conn.execute("INSERT INTO project_knowledge_sources VALUES(?1,?2,?3,?4,?5,?6) ON CONFLICT(artifact_id) DO UPDATE "
                   "SET source_sha=excluded.source_sha,extraction_sha=excluded.extraction_sha,"
                   "pipeline=excluded.pipeline,indexed_at=excluded.indexed_at",
                   artifact_id, project_id, sha256, extraction_sha, kPipeline, now));
  for (const ArtifactPassage& p : passages) {
    const std::string id = qv::sha256_hex(artifact_id + ":" + extraction_sha + ":" + p.locator);
    TRY(conn.execute("INSERT INTO project_knowledge_passages VALUES(?1,?2,?3,?4,?5)", id, artifact_id, project_id,
                     p.locator, p.text));
    TRY(conn.execute("INSERT INTO project_knowledge_fts VALUES(?1,?2,?3)", id, project_id, p.text));
  }
  return {};
}

}  // namespace

std::string passage_number(double v) {
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

Result<std::vector<ArtifactPassage>> extract_artifact_passages(const ArchivedIteData& d) {
  if (d.inputs.size() > kMaxEntries || d.measurements.size() > kMaxEntries) return fail(incoherent());
  std::vector<ArtifactPassage> out;
  out.push_back({"documentNumber", "Fiche de maintenance " + d.document_number + " — révision " +
                                       std::to_string(d.revision) + " — date d’archive " + d.created_at});
  for (const auto& [key, value] : d.inputs) {
    if (key.size() > kKeyMaxBytes || value.size() > kValueMaxBytes) return fail(incoherent());
    if (!text::is_non_blank(value)) continue;
    out.push_back({"inputs/" + key, key + " : " + value});
  }
  for (const auto& [key, m] : d.measurements) {
    if (!std::isfinite(m.value) || !std::isfinite(m.min) || !std::isfinite(m.max)) return fail(incoherent());
    out.push_back({"measurements/" + key, "Mesure " + key + " : " + passage_number(m.value) + " " + m.unit +
                                              " ; minimum " + passage_number(m.min) + " ; maximum " +
                                              passage_number(m.max) + " ; état archivé " + m.status});
  }
  return out;
}

std::string search_expression(const std::vector<std::string>& words) {
  std::string any;
  std::string digits;
  for (const std::string& w : words) {
    any += (any.empty() ? "" : " OR ") + fts_quoted(w);
    if (has_ascii_digit(w)) digits += (digits.empty() ? "" : " AND ") + fts_quoted(w);
  }
  if (digits.empty()) return any;
  return "(" + any + ") AND " + digits;
}

Result<json> project_knowledge_prepare(AppState& state, std::string_view project_id) {
  auto scope = TRY(guards::enter(state, {.library = "references", .project = project_id}));
  return prepare_index_batch(scope.conn(), project_id, scope.clock());
}

Result<json> prepare_index_batch(Connection& conn, std::string_view project_id, const Clock& clock) {
  auto tx = TRY(qv::commands::knowledge::begin_write(conn));
  const auto batch = TRY((conn.query_all<std::string, std::string, std::string, std::int64_t>(
      "SELECT a.id,a.sha256,a.data_json,a.revision FROM document_artifacts a WHERE a.project_id=?1 AND " QV_NOT_INDEXED
      " ORDER BY a.id LIMIT 10",
      project_id, kPipeline)));
  const std::int64_t now = clock.unix_seconds();
  for (const auto& [id, sha256, data_json, revision] : batch) {
    if (auto indexed = index_artifact(conn, project_id, id, sha256, data_json, revision, now); !indexed) {
      // The whole batch rolls back, and this artifact comes first again in every later batch: name it.
      log::get("quentrovia_studio_lib::commands::project_knowledge")
          ->warn("archived ITE document {} of project {} cannot be indexed", id, project_id);
      return fail(indexed.error());
    }
  }
  TRY(guards::require_project_access(conn, project_id, clock));
  const std::int64_t remaining = TRY(conn.query_row<std::int64_t>(
      "SELECT count(*) FROM document_artifacts a WHERE a.project_id=?1 AND " QV_NOT_INDEXED, project_id, kPipeline));
  TRY(tx.commit());
  json out = json::object();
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
  if (query.size() > kQueryMaxBytes || !text::is_non_blank(query))
    return fail(AppError::validation(std::string(kQueryLimitMessage)));
  const auto all_words = qv::knowledge::word_set(query);
  std::vector<std::string> words;
  for (const auto& w : all_words) {
    if (words.size() == kMaxWords) break;
    words.push_back(w);
  }
  if (words.empty()) return fail(incoherent());
  const std::string expression = search_expression(words);
  TRY(references::register_match_ids(conn, query));

  const auto rows = TRY((conn.query_all<std::string, std::string, std::string, std::string, std::string,
                                        std::int64_t, std::string, std::string, std::string>(
      "SELECT p.id,p.text,p.locator,a.id,a.document_number,a.revision,a.sha256,a.created_at,s.extraction_sha FROM "
      "project_knowledge_fts f JOIN project_knowledge_passages p ON p.id=f.id JOIN project_knowledge_sources s ON "
      "s.artifact_id=p.artifact_id JOIN document_artifacts a ON a.id=s.artifact_id WHERE project_knowledge_fts MATCH "
      "?1 AND quentrovia_match_ids(p.text) AND p.project_id=?2 AND a.project_id=?2 AND s.project_id=?2 AND "
      "s.source_sha=a.sha256 AND s.pipeline=?3 AND " QV_NEWEST("newer") " ORDER BY a.created_at DESC,p.id LIMIT 21",
      expression, project_id, kPipeline)));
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
  auto [total, indexed] = TRY((conn.query_row<std::int64_t, std::int64_t>(
      "SELECT count(*),count(s.artifact_id) FROM document_artifacts a LEFT JOIN project_knowledge_sources s ON "
      "s.artifact_id=a.id AND s.pipeline=?2 AND s.source_sha=a.sha256 WHERE a.project_id=?1 AND " QV_NEWEST("n"),
      project_id, kPipeline)));
  json limitations = json::array();
  for (std::string_view l : kLimitations) limitations.push_back(std::string(l));
  json out = json::object();
  out["coverage"] = std::string(kCoverage);
  out["indexedArchives"] = indexed;
  out["items"] = std::move(items);
  out["limit"] = kSearchHits;
  out["limitations"] = std::move(limitations);
  out["partial"] = rows.size() > kSearchHits || total != indexed;
  out["pipeline"] = std::string(kPipeline);
  out["projectId"] = std::string(project_id);
  out["totalArchives"] = total;
  return out;
}

Result<json> project_knowledge_access(AppState& state, std::string_view project_id) {
  auto scope = TRY(guards::enter(state, {.project = project_id}));
  Connection& conn = scope.conn();
  auto expires = TRY(conn.query_row<std::optional<std::int64_t>>(
      "SELECT CASE WHEN EXISTS(SELECT 1 FROM cloud_profile_binding WHERE id=1) THEN coalesce((SELECT expires_at FROM "
      "project_access_grants WHERE project_id=?1),(SELECT expires_at FROM project_access_state WHERE id=1)) ELSE NULL "
      "END",
      project_id));
  json out = json::object();
  out["expiresAt"] = expires ? json(*expires) : json();
  return out;
}

#undef QV_NOT_INDEXED
#undef QV_NEWEST

}  // namespace qv::commands::project_knowledge
