// The ITE sheet kind ("sheet"): a received sheet and the version it froze, its tables' purge and its figures
// in the project list.

#include "commands/ite/kinds.hpp"

#include "commands/ite/replication.hpp"
#include "database/sync/outbox.hpp"
#include "domain/helpers.hpp"
#include "domain/text.hpp"
#include "domain/time.hpp"
#include "protocol/validity.hpp"

namespace qv::commands::ite {
namespace {

// The figures the sheets give the project list.
constexpr std::string_view kSheetCount = "sheetCount";
constexpr std::string_view kCompletedCount = "completedCount";
constexpr std::string_view kFigures[] = {kSheetCount, kCompletedCount};

Status count_sheets(database::Connection& conn, std::int64_t, database::ProjectCounts& counts) {
  return conn.query(
      // A sheet kept from an older version without a project counts for none until it is attached.
      "SELECT project_id,count(*),count(completed_at) FROM ite_sheets WHERE deleted_at IS NULL AND project_id IS NOT NULL "
      "GROUP BY project_id",
      [&](database::Row& row) -> Status {
        auto& c = counts[TRY(row.get<std::string>(0))];
        c[kSheetCount] = TRY(row.get<std::int64_t>(1));
        c[kCompletedCount] = TRY(row.get<std::int64_t>(2));
        return {};
      });
}

// A sheet leaves titled, with its inputs within the limits of a text map and its times of a sensible length;
// a deleted sheet freezes no version.
constexpr std::size_t kMaxSheetTitleBytes = 500;
constexpr std::size_t kMaxSheetTimeBytes = 64;
bool sheet_payload_is_valid(const protocol::Payload& payload) {
  const auto* sheet = payload.get_if<protocol::Sheet>();
  if (!sheet) return false;
  if (sheet->deleted && sheet->version) return false;
  if (!qv::text::is_non_blank(sheet->title) || sheet->title.size() > kMaxSheetTitleBytes) return false;
  if (!protocol::text_map_is_valid(sheet->inputs)) return false;
  if (sheet->completed_at && sheet->completed_at->size() > kMaxSheetTimeBytes) return false;
  if (sheet->version && sheet->version->created_at.size() > kMaxSheetTimeBytes) return false;
  return true;
}

// The version a resolution queues is frozen anew: the platform records it as a version of its own.
Status freeze_new_version(protocol::Payload& chosen, const Clock& clock) {
  auto* sheet = chosen.get_if<protocol::Sheet>();
  if (!sheet) return {};
  sheet->version = protocol::FrozenVersion{.id = TRY(database::parse_sync_uuid(new_id())),
                                           .created_at = time::format_rfc3339(clock.wall())};
  return {};
}

constexpr database::Sql kPurge[] = {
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
     .holds = &ite_sheet_exists,
     .record_frozen_version = &record_received_ite_version,
     .payload_valid = &sheet_payload_is_valid,
     .follows_project = true,
     .prepare_resolution = &freeze_new_version,
     .project_purge = kPurge,
     .figures = kFigures,
     .count = &count_sheets},
};

}  // namespace

std::span<const database::ReplicatedKind> replicated_kinds() { return kRows; }

}  // namespace qv::commands::ite
