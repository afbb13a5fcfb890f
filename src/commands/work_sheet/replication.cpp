// The replication glue of work sheets: the operation queued with each save and deletion (the scan's chunks
// ahead of the sheet), the write of a received sheet, and the queries the sync engine asks before it queues
// or applies one. Kept together so that the outbox owner can take it over in one piece.

#include "database/sync/kinds/outbox_files.hpp"
#include "database/sync/outbox.hpp"
#include "commands/geo/geo.hpp"
#include "commands/work_sheet/work_sheet.hpp"
#include "database/sync/backfill.hpp"
#include "domain/encoding.hpp"
#include "domain/json/json.hpp"
#include "protocol/payload.hpp"

namespace qv::commands::work_sheet {
namespace {

using nlohmann::json;

AppError sync_invalid() { return AppError::validation(database::kSyncDataInvalidMessage); }

// A sheet's scan chain starts after the project's newest pending or blocked project, file or sheet operation.
Result<std::optional<protocol::Uuid>> scan_chain_start(database::Connection& conn, std::string_view project_id) {
  static constexpr protocol::EntityKind kKinds[] = {protocol::EntityKind::kProject, protocol::EntityKind::kGeoSource,
                                                    protocol::EntityKind::kFicheTravail};
  return database::file_chain_start(conn, project_id, kKinds);
}

}  // namespace

Status enqueue_work_sheet_operation(database::Connection& tx, std::string_view project_id, std::string_view sheet_id,
                                    const protocol::FicheTravail& sheet, const Clock& clock) {
  if (!TRY(database::profile_is_bound(tx))) return {};
  // Refused work gives way first, and a deletion also settles the sheet's conflicts: a new change never
  // waits behind an operation the platform will not take.
  if (sheet.deleted) {
    TRY(database::supersede_operations(tx, protocol::EntityKind::kFicheTravail, sheet_id,
                                       database::Superseded::kRejectedOrConflict));
    TRY(database::drop_unresolved_conflicts(tx, protocol::EntityKind::kFicheTravail, sheet_id));
  } else {
    TRY(database::supersede_operations(tx, protocol::EntityKind::kFicheTravail, sheet_id, database::Superseded::kRejected));
  }
  protocol::Payload payload{sheet};
  const auto scan = sheet.deleted ? std::nullopt : protocol::work_sheet_scan_source_id(sheet.doc);
  if (!scan) return database::enqueue_entity_operation(tx, project_id, sheet_id, std::move(payload), std::nullopt, std::nullopt, clock);

  // A scan file missing from the project is a storage failure, as for the files of a project document.
  const auto [name, hash, kind, bytes] = TRY(geo::geo_source_file_by_id(tx, project_id, *scan));
  if (qv::sha256_hex(bytes) != hash) return fail(sync_invalid());
  auto source_id = protocol::Uuid::parse(*scan);
  if (!source_id) return fail(sync_invalid());
  std::optional<protocol::Uuid> chain = TRY(scan_chain_start(tx, project_id));
  const std::string cleaned = database::replicable_file_name(name);
  const database::OutgoingFile file{.source_id = *source_id, .name = cleaned, .hash = hash, .kind = kind, .bytes = bytes};
  TRY(database::enqueue_file_chunks(tx, project_id, file, database::KnownChunk::kLeaveChain, chain, clock));
  return database::enqueue_entity_operation(tx, project_id, sheet_id, std::move(payload), chain, std::nullopt,
                                               clock);
}

Result<std::int64_t> enqueue_local_work_sheets(database::Connection& tx, const Clock& clock) {
  if (!TRY(database::profile_is_bound(tx))) return 0;
  const std::string projects = TRY(database::synchronised_projects_json(tx));
  auto rows = TRY((tx.query_all<std::string, std::string, std::string>(
      "SELECT id,project_id,payload FROM fiches_travail WHERE project_id IN(SELECT value FROM json_each(?1)) ORDER BY "
      "updated_at",
      projects)));
  std::int64_t count = 0;
  for (auto& [id, project_id, payload] : rows) {
    if (!TRY(database::entity_never_sent(tx, protocol::EntityKind::kFicheTravail, id))) continue;
    auto doc = json::parse(payload, nullptr, false);
    if (doc.is_discarded()) return fail(sync_invalid());
    TRY(enqueue_work_sheet_operation(tx, project_id, id, protocol::FicheTravail{std::move(doc), false}, clock));
    ++count;
  }
  return count;
}

Status apply_remote_work_sheet(database::Connection& tx, std::string_view sheet_id, std::string_view project_id,
                               std::string_view accepted_at, const protocol::FicheTravail& sheet) {
  if (sheet.deleted) return delete_work_sheet_row(tx, sheet_id);
  if (!protocol::validate_work_sheet(sheet)) return fail(AppError::validation("Fiche de travail reçue invalide."));
  auto stored = TRY((tx.query_optional<std::string, std::string>(
      "SELECT project_id,payload FROM fiches_travail WHERE id=?1", sheet_id)));
  if (stored) {
    const json doc = TRY(read_stored_work_sheet(std::get<1>(*stored)));
    const auto old_scan = protocol::work_sheet_scan_source_id(doc);
    // The scan rows belong to the project the sheet is stored under, which a received state cannot change.
    if (old_scan && protocol::work_sheet_scan_source_id(sheet.doc) != old_scan)
      TRY(delete_work_sheet_scan(tx, std::get<0>(*stored), *old_scan));
  }
  const std::string payload = qv::json::to_text(sheet.doc);
  std::optional<std::string> date;
  if (auto d = sheet.doc.find("date"); d != sheet.doc.end() && d->is_string()) date = d->get<std::string>();
  TRY(tx.execute(
      "INSERT INTO fiches_travail(id,project_id,doc_type,sheet_date,revision,payload,updated_at) "
      "VALUES(?1,?2,?3,?4,1,?5,?6) ON CONFLICT(id) DO UPDATE SET sheet_date=excluded.sheet_date,"
      "revision=fiches_travail.revision+1,payload=excluded.payload,updated_at=excluded.updated_at",
      sheet_id, project_id, protocol::work_sheet_doc_type(sheet.doc), date, payload, accepted_at));
  return {};
}

Result<bool> work_sheet_deletion_known(database::Connection& conn, std::string_view sheet_id) {
  return database::deletion_known(conn, protocol::EntityKind::kFicheTravail, sheet_id);
}

Result<std::optional<std::string>> last_queued_operation(database::Connection& conn) {
  auto id = TRY(database::last_queued_operation(conn));
  if (!id) return std::optional<std::string>();
  return std::optional<std::string>(id->to_string());
}

Result<std::optional<std::string>> last_open_work_sheet_chain_operation(database::Connection& conn,
                                                                        std::string_view project_id) {
  auto id = TRY(scan_chain_start(conn, project_id));
  if (!id) return std::optional<std::string>();
  return std::optional<std::string>(id->to_string());
}

Result<bool> source_chunk_known(database::Connection& conn, std::string_view chunk_entity_id) {
  return database::entity_replicated(conn, protocol::EntityKind::kGeoSource, chunk_entity_id);
}

}  // namespace qv::commands::work_sheet
