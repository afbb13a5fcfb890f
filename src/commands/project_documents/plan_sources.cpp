// Eligible plan sources and the cache keys of their read pages.

#include "commands/project_documents/plan_sources.hpp"

#include "guards/project_access.hpp"

namespace qv::project_documents {

// Finds a project's plan source in the database and builds the cache key for one read page, or the
// GLOB pattern for all its pages. The lookup checks project access before it reads any row. Key
// and pattern share one prefix, so the pattern matches a key only while their layouts agree.
Result<PlanSource> load_plan_source(database::Connection& conn, std::string_view project_id,
                                    std::string_view source_id, const Clock& clock) {
  if (!TRY(guards::is_project_accessible(conn, project_id, clock))) {
    return fail(AppError::forbidden(guards::kProjectAccessRefusedMessage));
  }
  // A plan without "archived" or "deleted" counts as live, since COALESCE turns the missing value
  // into 0. EXISTS yields the file once even when several plans name it.
  auto row = TRY((conn.query_optional<std::string, std::string, std::string, std::string, std::int64_t>(
      "SELECT g.id,g.name,g.sha256,g.kind,length(g.bytes) FROM geo_sources g WHERE g.project_id=?1 AND g.id=?2 AND "
      "g.kind IN('pdf','png','jpg','jpeg') AND EXISTS(SELECT 1 FROM geo_plans p,json_each(p.document_json,'$.sources') "
      "s WHERE p.project_id=g.project_id AND COALESCE(json_extract(p.document_json,'$.archived'),0)<>1 AND "
      "COALESCE(json_extract(p.document_json,'$.deleted'),0)<>1 AND json_extract(s.value,'$.id')=g.id AND "
      "json_extract(s.value,'$.hash')=g.sha256)",
      project_id, source_id)));
  if (!row) return fail(AppError::validation(kSourceRefusedMessage));
  auto& [id, name, hash, kind, size] = *row;
  return PlanSource{std::move(id), std::move(name), std::move(hash), std::move(kind), size};
}

std::string ocr_page_cache_key(std::string_view source_id, std::string_view source_hash, std::uint32_t page) {
  std::string key(kPagesPipeline);
  key += ':';
  key += source_id;
  key += ':';
  key += source_hash;
  key += ':';
  key += std::to_string(page);
  return key;
}

std::string ocr_page_cache_pattern(std::string_view source_id, std::string_view source_hash) {
  std::string pattern(kPagesPipeline);
  pattern += ':';
  pattern += source_id;
  pattern += ':';
  pattern += source_hash;
  // The colon before the star ends the hash, so only the page number varies.
  pattern += ":*";
  return pattern;
}

}  // namespace qv::project_documents
