// The per-project analysis cache that the plan editor reads and writes under keys of its own.

#include "commands/geo/geo.hpp"
#include "domain/json/json.hpp"
#include "guards/scope.hpp"

namespace qv::commands::geo {

bool is_reserved_cache_key(std::string_view key) {
  // Prepared knowledge pages and local OCR results have writers of their own, which check what they store.
  return key.starts_with(kKnowledgePagesKeyPrefix) || key.starts_with(kLocalOcrKeyPrefix);
}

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
    if (!parsed) return fail(AppError::validation(kBadCacheMessage));
    return std::move(*parsed);
  }
  TRY(scope.require_writes());
  if (is_reserved_cache_key(key)) return fail(AppError::validation(kBadCacheKeyMessage));
  const std::string text = json::to_text(*value);
  if (text.size() > kMaxCacheValueBytes) return fail(AppError::validation(kCacheTooLargeMessage));
  TRY(conn.execute("INSERT OR REPLACE INTO geo_analysis_cache VALUES(?1,?2,?3)", project_id, key, text));
  return nlohmann::json(nullptr);
}

}  // namespace qv::commands::geo
