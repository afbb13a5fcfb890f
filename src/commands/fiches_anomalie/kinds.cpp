// The anomaly sheet kind, with the sheets' counters of the project list and the purge of one sheet for good.

#include "commands/fiches_anomalie/kinds.hpp"

#include "database/sync/outbox.hpp"
#include "domain/time.hpp"
#include "protocol/fiche_anomalie/fiche.hpp"
#include "protocol/fiche_anomalie/rules.hpp"
#include "protocol/validity.hpp"

namespace qv::commands::fiches_anomalie {
namespace {

// From the sums each write of a sheet keeps per project (database/schema/auxiliary/listing_counters.sql).
constexpr std::string_view kAnomalyCountsSql =
    "SELECT project_id,fa_open,fa_total FROM project_listing_counters WHERE fa_open<>0 OR fa_total<>0";

constexpr std::string_view kOpen = "faOpen";
constexpr std::string_view kTotal = "faTotal";
constexpr std::string_view kFigures[] = {kOpen, kTotal};

Status count_sheets(database::Connection& conn, std::int64_t, database::ProjectCounts& counts) {
  return conn.query(kAnomalyCountsSql, [&](database::Row& row) -> Status {
    auto& c = counts[TRY(row.get<std::string>(0))];
    c[kOpen] = TRY(row.get<std::int64_t>(1));
    c[kTotal] = TRY(row.get<std::int64_t>(2));
    return {};
  });
}

// The purge marker first: the outbox guards let the sheet's operations go only once it is there.
Status purge_sheet(database::Connection& conn, std::string_view, std::string_view sheet_id, const Clock& clock) {
  auto project = TRY(conn.query_optional<std::string>("SELECT project_id FROM fiches_anomalie WHERE id=?1", sheet_id));
  TRY(conn.execute("INSERT OR IGNORE INTO fiche_anomalie_purges(id,project_id,purged_at) VALUES(?1,?2,?3)", sheet_id,
                   project.value_or(""), time::format_rfc3339(clock.wall())));
  TRY(database::forget_entity(conn, protocol::EntityKind::kFicheAnomalie, sheet_id));
  TRY(conn.execute("DELETE FROM fiches_anomalie WHERE id=?1", sheet_id));
  return {};
}

Result<bool> sheet_purged(database::Connection& conn, std::string_view sheet_id) {
  return TRY(conn.query_row<bool>("SELECT EXISTS(SELECT 1 FROM fiche_anomalie_purges WHERE id=?1)", sheet_id));
}

// A received sheet replaces the stored one (its number with it) at the next local revision.
Status apply_received(database::Connection& conn, const protocol::State& state, const Clock&) {
  const auto* sheet = state.payload.get_if<protocol::FicheAnomalie>();
  if (!sheet) return fail(database::sync_invalid_error());
  TRY(conn.execute("INSERT INTO fiches_anomalie(id,project_id,number,revision,payload,updated_at) VALUES(?1,?2,?3,1,?4,"
                   "?5) ON CONFLICT(id) DO UPDATE SET number=excluded.number,revision=fiches_anomalie.revision+1,"
                   "payload=excluded.payload,updated_at=excluded.updated_at",
                   state.entity_id.to_string(), state.project_id.to_string(), static_cast<std::int64_t>(sheet->number),
                   protocol::fiche_anomalie::fiche_anomalie_to_json(*sheet), state.accepted_at));
  return {};
}

constexpr database::Sql kPurge[] = {
    "DELETE FROM fiches_anomalie WHERE project_id=?1",
    "DELETE FROM fiche_anomalie_purges WHERE project_id=?1",
};

// A purged sheet's operations leave the outbox, pending ones included (the platform refuses them now).
constexpr std::string_view kErasable[] = {
    "EXISTS (SELECT 1 FROM fiche_anomalie_purges WHERE id = op.entity_id)",
};

const database::ReplicatedKind kRows[] = {
    {.kind = protocol::EntityKind::kFicheAnomalie,
     .table = "fiches_anomalie",
     .apply_received = &apply_received,
     .payload_valid = &protocol::record_payload_is_valid<protocol::FicheAnomalie, &protocol::fiche_anomalie::fiche_anomalie_is_valid>,
     .purge_entity = &purge_sheet,
     .purged = &sheet_purged,
     .erasable = kErasable,
     .deletion_notice = {.endpoint = "/v1/cahier-vt/purged", .list = "fiches"},
     .project_purge = kPurge,
     .figures = kFigures,
     .count = &count_sheets},
};

}  // namespace

std::span<const database::ReplicatedKind> replicated_kinds() { return kRows; }

}  // namespace qv::commands::fiches_anomalie
