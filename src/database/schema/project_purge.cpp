#include "database/schema/project_purge.hpp"

#include "database/sync/outbox.hpp"
#include "database/sync/replicated_kinds.hpp"

namespace qv::database {
namespace {

// Project data of the families that replicate nothing, before the kinds' rows.
constexpr std::string_view kBefore[] = {
    "DELETE FROM project_knowledge_fts WHERE project_id=?1",
    "DELETE FROM project_knowledge_passages WHERE project_id=?1",
    "DELETE FROM project_knowledge_sources WHERE project_id=?1",
    "DELETE FROM project_record_fts WHERE project_id=?1",
    "DELETE FROM project_record_passages WHERE project_id=?1",
    "DELETE FROM project_record_sources WHERE project_id=?1",
    "DELETE FROM project_model_history WHERE project_id=?1",
    "DELETE FROM project_model_releases WHERE project_id=?1",
    "DELETE FROM project_model_state WHERE project_id=?1",
    "DELETE FROM ns1_exports WHERE request_revision IN(SELECT v.id FROM ns1_request_revisions v JOIN ns1_requests r ON "
    "r.id=v.request_id WHERE r.project_id=?1)",
    "DELETE FROM ns1_request_lines WHERE revision_id IN(SELECT v.id FROM ns1_request_revisions v JOIN ns1_requests r "
    "ON r.id=v.request_id WHERE r.project_id=?1)",
    "DELETE FROM ns1_request_revisions WHERE request_id IN(SELECT id FROM ns1_requests WHERE project_id=?1)",
    "DELETE FROM ns1_deleted_requests WHERE request_id IN(SELECT id FROM ns1_requests WHERE project_id=?1)",
    "DELETE FROM ns1_requests WHERE project_id=?1",
};

// After the kinds' rows.
constexpr std::string_view kAfter[] = {
    "DELETE FROM project_access_grants WHERE project_id=?1",
    // What the project knowledge search counts (the documents are gone, their archives with them).
    "DELETE FROM project_knowledge_archives WHERE project_id=?1",
    "DELETE FROM project_knowledge_archive_count WHERE project_id=?1",
    "DELETE FROM project_knowledge_indexed_count WHERE project_id=?1",
    "DELETE FROM safety_documents WHERE project_id=?1",
    "DELETE FROM projects WHERE id=?1",
};

}  // namespace

std::vector<std::string_view> project_purge_statements() {
  std::vector<std::string_view> out;
  for (std::string_view sql : project_sync_purge_statements()) out.push_back(sql);
  out.insert(out.end(), std::begin(kBefore), std::end(kBefore));
  for (const ReplicatedKind& row : replicated_kinds()) out.insert(out.end(), row.project_purge.begin(), row.project_purge.end());
  out.insert(out.end(), std::begin(kAfter), std::end(kAfter));
  return out;
}

}  // namespace qv::database
