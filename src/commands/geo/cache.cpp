// The per-project analysis cache that the plan editor reads and writes under keys of its own.

#include "commands/geo/geo.hpp"
#include "domain/json/json.hpp"
#include "guards/scope.hpp"

namespace qv::commands::geo {

// Concerns writes only: geo_cache tests it after its read branch, so entries under these prefixes
// can still be read through it.
bool is_reserved_cache_key(std::string_view key) {
  // Prepared knowledge pages and local OCR results have writers of their own, which check what they store.
  return key.starts_with(kKnowledgePagesKeyPrefix) || key.starts_with(kLocalOcrKeyPrefix);
}

// Reads when the value is absent or null, and writes otherwise. A null can therefore not be
// stored, and null is also the answer for a missing entry and after a successful write.
Result<nlohmann::json> geo_cache(AppState& state, std::string project_id, std::string key,
                                 std::optional<nlohmann::json> value) {
  auto scope = TRY(guards::enter(state));
  database::Connection& conn = scope.conn();
  TRY(require_project(conn, project_id, scope.clock()));
  if (key.size() > kMaxCacheKeyBytes) return fail(AppError::validation(kBadCacheKeyMessage));
  if (!value || value->is_null()) {
    auto stored = TRY(conn.query_optional<std::string>(
        "SELECT result_json FROM geo_analysis_cache WHERE project_id=?1 AND cache_key=?2", project_id, key));
    if (!stored) return nlohmann::json(nullptr);
    auto parsed = json::parse(*stored);
    // Stored text that does not parse is an error, kept distinct from the null of a missing entry.
    if (!parsed) return fail(AppError::validation(kBadCacheMessage));
    return std::move(*parsed);
  }
  // Asked for on the write path only, so a read does not depend on writes being allowed.
  TRY(scope.require_writes());
  if (is_reserved_cache_key(key)) return fail(AppError::validation(kBadCacheKeyMessage));
  const std::string text = json::to_text(*value);
  // The limit applies to the serialised text, in bytes, which is exactly what gets stored.
  if (text.size() > kMaxCacheValueBytes) return fail(AppError::validation(kCacheTooLargeMessage));
  // No columns are named, so the values follow the table's column order: project, key, result.
  TRY(conn.execute("INSERT OR REPLACE INTO geo_analysis_cache VALUES(?1,?2,?3)", project_id, key, text));
  return nlohmann::json(nullptr);
}

// The visitor returns true to go on and false to stop early, which is a success; its error ends
// the walk and is returned. The rows come in no set order, so when more than `limit` match, which
// ones are visited is unspecified.
Status visit_cached_results(database::Connection& conn, std::string_view project_id, std::string_view glob,
                            std::int64_t limit, const std::function<Result<bool>(std::string)>& visit) {
  auto st = TRY(conn.prepare(
      "SELECT result_json FROM geo_analysis_cache WHERE project_id=?1 AND cache_key GLOB ?2 LIMIT ?3"));
  TRY(st.bind(project_id, glob, limit));
  while (TRY(st.step()))
    if (!TRY(visit(TRY(st.row().get<std::string>(0))))) break;
  return {};
}

Status visit_cached_results_by_key(database::Connection& conn, std::string_view project_id, std::string_view glob,
                                   std::int64_t limit,
                                   const std::function<Result<bool>(std::string, std::string)>& visit) {
  // Sorted by key, so the limit keeps the first matching keys and repeated calls on the same data
  // visit the same rows.
  auto st = TRY(conn.prepare(
      "SELECT cache_key,result_json FROM geo_analysis_cache WHERE project_id=?1 AND cache_key GLOB ?2 "
      "ORDER BY cache_key LIMIT ?3"));
  TRY(st.bind(project_id, glob, limit));
  while (TRY(st.step())) {
    auto key = TRY(st.row().get<std::string>(0));
    auto text = TRY(st.row().get<std::string>(1));
    if (!TRY(visit(std::move(key), std::move(text)))) break;
  }
  return {};
}

// Leaves out the entry under `key`, so a caller about to replace it can add the new size: with 100
// bytes elsewhere and 50 under `key`, the result is 100. A text of one "é" counts as 2 bytes, and
// a project with no other entry gives 0, not NULL.
Result<std::int64_t> cached_bytes_but(database::Connection& conn, std::string_view project_id, std::string_view key) {
  // length() of a text counts characters: the bytes are those of the blob it reads as.
  return TRY(conn.query_row<std::int64_t>(
      "SELECT COALESCE(sum(length(CAST(result_json AS BLOB))),0) FROM geo_analysis_cache "
      "WHERE project_id=?1 AND cache_key<>?2",
      project_id, key));
}

// Inserts, or replaces the text of an existing entry. Neither the key nor the size is checked
// here, unlike in geo_cache, so callers do that first.
Status write_cached_result(database::Connection& conn, std::string_view project_id, std::string_view key,
                           std::string_view text) {
  TRY(conn.execute(
      "INSERT INTO geo_analysis_cache(project_id,cache_key,result_json) VALUES(?1,?2,?3) "
      "ON CONFLICT(project_id,cache_key) DO UPDATE SET result_json=excluded.result_json",
      project_id, key, text));
  return {};
}

// Returns the raw text without parsing it, and expects the entry to exist: there is no null for a
// missing one, as geo_cache has.
Result<std::string> cached_result(database::Connection& conn, std::string_view project_id, std::string_view key) {
  return TRY(conn.query_row<std::string>(
      "SELECT result_json FROM geo_analysis_cache WHERE project_id=?1 AND cache_key=?2", project_id, key));
}

}  // namespace qv::commands::geo
