// The ITE sheet kind ("sheet"): a received sheet and the version it froze, its tables' purge and its figures
// in the project list.

#include "commands/ite/kinds.hpp"

#include "commands/ite/replication.hpp"
#include "protocol/validity.hpp"

namespace qv::commands::ite {
namespace {

Status count_sheets(database::Connection& conn, std::int64_t, database::ProjectCounts& counts) {
  return conn.query(
      // A sheet kept from an older version without a project counts for none until it is attached.
      "SELECT project_id,count(*),count(completed_at) FROM ite_sheets WHERE deleted_at IS NULL AND project_id IS NOT NULL "
      "GROUP BY project_id",
      [&](database::Row& row) -> Status {
        auto& c = counts[TRY(row.get<std::string>(0))];
        c.sheet_count = TRY(row.get<std::int64_t>(1));
        c.completed_count = TRY(row.get<std::int64_t>(2));
        return {};
      });
}

constexpr std::string_view kPurge[] = {
    "DELETE FROM reference_published_usages WHERE artifact_id IN(SELECT id FROM document_artifacts WHERE "
    "project_id=?1)",
    "DELETE FROM document_artifacts WHERE project_id=?1",
    "DELETE FROM reference_version_usages WHERE version_id IN(SELECT v.id FROM ite_versions v JOIN ite_sheets s ON "
    "s.id=v.sheet_id WHERE s.project_id=?1)",
    "DELETE FROM reference_usages WHERE sheet_id IN(SELECT id FROM ite_sheets WHERE project_id=?1)",
    "DELETE FROM ite_versions WHERE sheet_id IN(SELECT id FROM ite_sheets WHERE project_id=?1)",
    "DELETE FROM ite_sheets WHERE project_id=?1",
};

const database::ReplicatedKind kRows[] = {
    {.kind = protocol::EntityKind::kSheet,
     .table = "ite_sheets",
     .apply_received = &apply_received_ite_sheet,
     .project_purge = kPurge,
     .count = &count_sheets,
     .payload_valid = &protocol::payload_is_valid,
     .holds = &ite_sheet_exists,
     .record_frozen_version = &record_received_ite_version},
};

}  // namespace

std::span<const database::ReplicatedKind> replicated_kinds() { return kRows; }

}  // namespace qv::commands::ite
