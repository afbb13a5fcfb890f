#include "database/schema/project_purge.hpp"

#include <iterator>

namespace qv::database {
namespace {

constexpr std::string_view kPurge[] = {
    "DELETE FROM sync_receipt_history WHERE operation_id IN(SELECT operation_id FROM sync_outbox WHERE project_id=?1)",
    "DELETE FROM sync_conflicts WHERE operation_id IN(SELECT operation_id FROM sync_outbox WHERE project_id=?1)",
    "DELETE FROM sync_outbox WHERE project_id=?1",
    "DELETE FROM sync_bases WHERE json_extract(state_json,'$.projectId')=?1",
    "DELETE FROM project_knowledge_fts WHERE project_id=?1",
    "DELETE FROM project_knowledge_passages WHERE project_id=?1",
    "DELETE FROM project_knowledge_sources WHERE project_id=?1",
    "DELETE FROM project_record_fts WHERE project_id=?1",
    "DELETE FROM project_record_passages WHERE project_id=?1",
    "DELETE FROM project_record_sources WHERE project_id=?1",
    "DELETE FROM project_model_history WHERE project_id=?1",
    "DELETE FROM project_model_releases WHERE project_id=?1",
    "DELETE FROM project_model_state WHERE project_id=?1",
    "DELETE FROM reference_published_usages WHERE artifact_id IN(SELECT id FROM document_artifacts WHERE "
    "project_id=?1)",
    "DELETE FROM document_artifacts WHERE project_id=?1",
    "DELETE FROM reference_version_usages WHERE version_id IN(SELECT v.id FROM ite_versions v JOIN ite_sheets s ON "
    "s.id=v.sheet_id WHERE s.project_id=?1)",
    "DELETE FROM reference_usages WHERE sheet_id IN(SELECT id FROM ite_sheets WHERE project_id=?1)",
    "DELETE FROM ite_versions WHERE sheet_id IN(SELECT id FROM ite_sheets WHERE project_id=?1)",
    "DELETE FROM ite_sheets WHERE project_id=?1",
    "DELETE FROM ns1_exports WHERE request_revision IN(SELECT v.id FROM ns1_request_revisions v JOIN ns1_requests r ON "
    "r.id=v.request_id WHERE r.project_id=?1)",
    "DELETE FROM ns1_request_lines WHERE revision_id IN(SELECT v.id FROM ns1_request_revisions v JOIN ns1_requests r "
    "ON r.id=v.request_id WHERE r.project_id=?1)",
    "DELETE FROM ns1_request_revisions WHERE request_id IN(SELECT id FROM ns1_requests WHERE project_id=?1)",
    "DELETE FROM ns1_deleted_requests WHERE request_id IN(SELECT id FROM ns1_requests WHERE project_id=?1)",
    "DELETE FROM ns1_requests WHERE project_id=?1",
    "DELETE FROM geo_source_chunks WHERE project_id=?1",
    "DELETE FROM geo_analysis_cache WHERE project_id=?1",
    "DELETE FROM geo_plan_history WHERE plan_id IN(SELECT id FROM geo_plans WHERE project_id=?1)",
    "DELETE FROM geo_plans WHERE project_id=?1",
    "DELETE FROM geo_sources WHERE project_id=?1",
    "DELETE FROM interventions WHERE project_id=?1",
    "DELETE FROM equipment WHERE project_id=?1",
    "DELETE FROM installations WHERE project_id=?1",
    "DELETE FROM sites WHERE project_id=?1",
    "DELETE FROM project_access_grants WHERE project_id=?1",
    "DELETE FROM procedure_session_events WHERE session_id IN(SELECT id FROM procedure_sessions WHERE project_id=?1)",
    "DELETE FROM procedure_sessions WHERE project_id=?1",
    "DELETE FROM cahier_vt_events WHERE cahier_id IN(SELECT id FROM cahiers_vt WHERE project_id=?1)",
    "DELETE FROM cahier_vt_photos WHERE project_id=?1",
    "DELETE FROM cahiers_vt WHERE project_id=?1",
    "DELETE FROM cahier_vt_purges WHERE project_id=?1",
    "DELETE FROM project_document_fts WHERE project_id=?1",
    "DELETE FROM project_document_passages WHERE project_id=?1",
    "DELETE FROM document_ocr_pages WHERE project_id=?1",
    "DELETE FROM project_documents WHERE project_id=?1",
    "DELETE FROM fiches_anomalie WHERE project_id=?1",
    "DELETE FROM fiche_anomalie_purges WHERE project_id=?1",
    "DELETE FROM planning_events WHERE project_id=?1",
    "DELETE FROM cable_life_history WHERE cable_id IN(SELECT id FROM cable_lives WHERE project_id=?1)",
    "DELETE FROM cable_lives WHERE project_id=?1",
    "DELETE FROM cable_settings WHERE project_id=?1",
    "DELETE FROM maintenance_sheet_history WHERE sheet_id IN(SELECT id FROM maintenance_sheets WHERE project_id=?1)",
    "DELETE FROM maintenance_sheets WHERE project_id=?1",
    "DELETE FROM maintenance_settings WHERE project_id=?1",
    "DELETE FROM maintenance_sheet_purges WHERE project_id=?1",
    "DELETE FROM safety_documents WHERE project_id=?1",
    "DELETE FROM battery_tests WHERE project_id=?1",
    "DELETE FROM fiches_travail WHERE project_id=?1",
    "DELETE FROM mission_saisies WHERE project_id=?1",
    "DELETE FROM missions WHERE project_id=?1",
    "DELETE FROM battery_test_purges WHERE project_id=?1",
    "DELETE FROM map_features WHERE project_id=?1",
    "DELETE FROM planning_seen WHERE project_id=?1",
    "DELETE FROM projects WHERE id=?1",
};
static_assert(std::size(kPurge) == 63);

}  // namespace

std::span<const std::string_view> project_purge_statements() { return kPurge; }

}  // namespace qv::database
