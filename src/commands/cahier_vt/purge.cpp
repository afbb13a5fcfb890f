// Erasing a VT book for good: what a purge would take, and the local erasure itself (the book, its
// photos, events and acts, its linked anomaly sheets and all their replication records), recorded first
// so that the outbox guards let the operations go and nothing comes back from a later pull.

#include <algorithm>
#include <string>
#include <vector>

#include "commands/cahier_vt/cahier_vt.hpp"
#include "database/sql/audit.hpp"
#include "domain/time.hpp"
#include "guards/scope.hpp"

namespace qv::cahier_vt {
namespace {

using database::Connection;

// The operations of a book, of its photos and of its acts.
#define QV_BOOK_OPERATIONS                                                                                     \
  "SELECT operation_id FROM sync_outbox WHERE (kind='cahier_vt' AND entity_id=?1) OR (kind IN('cahier_vt_photo'," \
  "'cahier_vt_act') AND coalesce(json_extract(request_json,'$.payload.data.cahierId'),json_extract(request_json,"  \
  "'$.payload.data.event.cahierId'))=?1)"
#define QV_SHEET_OPERATIONS "SELECT operation_id FROM sync_outbox WHERE kind='fiche_anomalie' AND entity_id=?1"

}  // namespace

Status purge_cahier_vt_local(Connection& conn, std::optional<std::string_view> id, std::vector<std::string> sheets,
                             const Clock& clock) {
  const std::string now = time::format_rfc3339(clock.wall());
  if (id) {
    auto project = TRY(conn.query_optional<std::string>("SELECT project_id FROM cahiers_vt WHERE id=?1", *id));
    auto linked = TRY(conn.query_all<std::string>(
        "SELECT id FROM fiches_anomalie WHERE json_extract(payload,'$.reserve.cahierId')=?1", *id));
    for (auto& sheet : linked)
      if (std::find(sheets.begin(), sheets.end(), sheet) == sheets.end()) sheets.push_back(std::move(sheet));
    // The record first: the outbox guards look for it before letting the book's operations go.
    TRY(conn.execute("INSERT OR IGNORE INTO cahier_vt_purges(id,project_id,purged_at) VALUES(?1,?2,?3)", *id,
                     project.value_or(""), now));
    TRY(conn.execute("DELETE FROM sync_receipt_history WHERE operation_id IN(" QV_BOOK_OPERATIONS ")", *id));
    TRY(conn.execute("DELETE FROM sync_conflicts WHERE operation_id IN(" QV_BOOK_OPERATIONS ")", *id));
    TRY(conn.execute("DELETE FROM sync_outbox WHERE operation_id IN(" QV_BOOK_OPERATIONS ")", *id));
    TRY(conn.execute("DELETE FROM sync_bases WHERE (kind='cahier_vt' AND entity_id=?1) OR (kind='cahier_vt_photo' AND "
                     "json_extract(state_json,'$.payload.data.cahierId')=?1)",
                     *id));
    TRY(conn.execute("DELETE FROM cahier_vt_photos WHERE cahier_id=?1", *id));
    TRY(conn.execute("DELETE FROM cahier_vt_events WHERE cahier_id=?1", *id));
    TRY(conn.execute("DELETE FROM cahier_vt_acts WHERE cahier_id=?1", *id));
    TRY(conn.execute("DELETE FROM cahiers_vt WHERE id=?1", *id));
    TRY(database::insert_audit_event(conn, std::nullopt, "cahier_vt.purged_now", "cahier_vt", *id, clock));
  }
  for (const std::string& sheet : sheets) {
    auto project = TRY(conn.query_optional<std::string>("SELECT project_id FROM fiches_anomalie WHERE id=?1", sheet));
    TRY(conn.execute("INSERT OR IGNORE INTO fiche_anomalie_purges(id,project_id,purged_at) VALUES(?1,?2,?3)", sheet,
                     project.value_or(""), now));
    TRY(conn.execute("DELETE FROM sync_receipt_history WHERE operation_id IN(" QV_SHEET_OPERATIONS ")", sheet));
    TRY(conn.execute("DELETE FROM sync_conflicts WHERE operation_id IN(" QV_SHEET_OPERATIONS ")", sheet));
    TRY(conn.execute("DELETE FROM sync_outbox WHERE operation_id IN(" QV_SHEET_OPERATIONS ")", sheet));
    TRY(conn.execute("DELETE FROM sync_bases WHERE kind='fiche_anomalie' AND entity_id=?1", sheet));
    TRY(conn.execute("DELETE FROM fiches_anomalie WHERE id=?1", sheet));
  }
  return {};
}

Result<nlohmann::json> cahier_vt_purge_summary(AppState& state, std::string id) {
  auto scope = TRY(guards::enter(state));
  Connection& conn = scope.conn();
  const LoadedBook loaded = TRY(load_cahier_vt(conn, id, scope.clock()));
  nlohmann::json out = nlohmann::json::object();
  out["fiches"] = TRY(conn.query_row<std::int64_t>(
      "SELECT count(*) FROM fiches_anomalie WHERE json_extract(payload,'$.reserve.cahierId')=?1", id));
  out["photos"] = TRY(conn.query_row<std::int64_t>("SELECT count(*) FROM cahier_vt_photos WHERE cahier_id=?1", id));
  out["reserves"] = static_cast<std::int64_t>(loaded.book.reserves.size());
  return out;
}

}  // namespace qv::cahier_vt
