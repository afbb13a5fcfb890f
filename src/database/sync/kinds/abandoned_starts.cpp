/*
 * Removes start acts whose book shows nothing else, while keeping the operations that wait behind
 * them in the queue. One pass supersedes those starts and records in a map what each depended on,
 * a second queues the waiting operations again onto the recorded replacement, and a third deletes
 * the starts. Both walks follow queue order, since a row can only follow a replacement already in
 * the map. Separately, a received start supersedes the refused local starts it makes obsolete. No
 * transaction is opened here, so a failure midway relies on the caller's to undo the earlier
 * writes.
 */
#include "database/sync/kinds/abandoned_starts.hpp"

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "database/schema/open_upkeep.hpp"
#include "database/sync/outbox.hpp"
#include "domain/helpers.hpp"
#include "domain/log.hpp"
#include "protocol/cahier_vt/collaboration.hpp"
#include "protocol/envelope.hpp"

namespace qv::database {
namespace {

using protocol::Operation;
using protocol::Uuid;

constexpr std::string_view kAbandonedLogTarget = "quentrovia_studio_lib::database";

// Stored under the old operation's id: what a row that depended on it must depend on now, or none
// if nothing is left ahead. Organisation and project are kept so that a chain is not carried
// across them.
struct Replacement {
  std::optional<Uuid> dependency;
  Uuid organization;
  Uuid project;
};

// A stored operation that does not read: refused, or logged and passed over (none).
Result<std::optional<Operation>> read_row(std::string_view operation_id, std::int64_t sequence, std::string_view text,
                                          UnreadableRows unreadable) {
  auto operation = protocol::operation_from_json(text);
  if (operation) return std::optional<Operation>(std::move(*operation));
  if (unreadable == UnreadableRows::kRefuse) return fail(sync_invalid_error());
  log::get(kAbandonedLogTarget)->warn("Opération de synchronisation illisible laissée en place : {} (séquence {})",
                             operation_id, sequence);
  return std::optional<Operation>();
}

// The act's book shows activity beyond start acts: a received act, an act of another type, an accepted act
// operation, an act operation of another type. Rows whose text is not JSON are not read here.
Result<bool> book_active(Connection& tx, std::string_view cahier_id) {
  // In cahier_vt_acts a payload that is not JSON, or has no type, counts as activity, because ''
  // differs from 'start'; the book's starts are then kept. In the outbox, text that is not JSON
  // gives a NULL book id and matches no book.
  return TRY(tx.query_row<bool>(
      "SELECT EXISTS(SELECT 1 FROM cahier_vt_acts WHERE cahier_id=?1 AND (received=1 OR CASE WHEN json_valid(payload) "
      "THEN coalesce(json_extract(payload,'$.event.action.type'),'') ELSE '' END<>'start')) OR EXISTS(SELECT 1 FROM "
      "sync_outbox WHERE kind='cahier_vt_act' AND CASE WHEN json_valid(request_json) THEN "
      "json_extract(request_json,'$.payload.data.event.cahierId') END=?1 AND (status='accepted' OR CASE WHEN "
      "json_valid(request_json) THEN coalesce(json_extract(request_json,'$.payload.data.event.action.type'),'') END"
      "<>'start'))",
      cahier_id));
}

}  // namespace

// The start acts that may be abandoned (and the rows that do not read), in queue order.
constexpr std::string_view kStartCandidatesSql =
    "SELECT operation_id,sequence,request_json,json_valid(request_json) FROM sync_outbox WHERE kind='cahier_vt_act' "
    "AND status IN('pending','blocked','rejected','superseded') AND CASE WHEN json_valid(request_json) THEN "
    "coalesce(json_extract(request_json,'$.payload.data.event.action.type'),'')='start' ELSE 1 END ORDER BY "
    "sequence";

// Shares its candidate query and activity test with drop_abandoned_starts, so a change to the
// conditions there belongs here too. Stops at the first hit.
Result<bool> has_abandoned_starts(Connection& conn) {
  auto starts = TRY((conn.query_all<std::string, std::int64_t, std::string, bool>(kStartCandidatesSql)));
  for (const auto& [operation_id, sequence, text, valid] : starts) {
    if (!valid) return true;
    auto operation = protocol::operation_from_json(text);
    if (!operation) return true;
    const auto* act = operation->payload.get_if<protocol::Received>();
    if (act && !TRY(book_active(conn, act->event.cahier_id.to_string()))) return true;
  }
  return false;
}

Result<std::int64_t> drop_abandoned_starts(Connection& tx, UnreadableRows unreadable, const Clock& clock) {
  // Phase 1: the abandoned starts, superseded.
  auto starts = TRY((tx.query_all<std::string, std::int64_t, std::string, bool>(kStartCandidatesSql)));
  std::map<std::string, Replacement> replaced;
  std::vector<std::pair<std::string, std::string>> dropped;  // operation id, act id
  for (const auto& [operation_id, sequence, text, valid] : starts) {
    // Text that SQLite does not accept as JSON is swapped for "{", which cannot parse, so the row
    // takes the unreadable path in read_row.
    auto operation = TRY(read_row(operation_id, sequence, valid ? std::string_view(text) : std::string_view("{"),
                                  unreadable));
    if (!operation) continue;
    const auto* act = operation->payload.get_if<protocol::Received>();
    if (!act) continue;
    if (TRY(book_active(tx, act->event.cahier_id.to_string()))) continue;
    std::optional<Uuid> dependency = operation->dependency;
    if (dependency) {
      // Starts can be chained: if A depends on X and B on A, A maps to X and B must map to X as
      // well, since A is deleted in phase 3.
      auto chained = replaced.find(dependency->to_string());
      if (chained != replaced.end()) dependency = chained->second.dependency;
    }
    replaced.insert_or_assign(operation_id, Replacement{dependency, operation->organization_id, operation->project_id});
    // Superseding also takes the start out of phase 2, which reads pending and blocked rows only.
    TRY(tx.execute("UPDATE sync_outbox SET status='superseded' WHERE operation_id=?1", operation_id));
    dropped.emplace_back(operation_id, act->event.id.to_string());
  }
  // Nothing has been written at this point when no start was dropped.
  if (dropped.empty()) return 0;

  // Phase 2: the waiting operations chained behind them, queued again (read once).
  auto waiting = TRY((tx.query_all<std::string, std::int64_t, std::string, std::optional<std::string>>(
      "SELECT operation_id,sequence,request_json," QV_OUTBOX_BASE("sync_outbox") " FROM sync_outbox WHERE status "
      "IN('pending','blocked') "
      "ORDER BY sequence")));
  // The rows were read before the loop inserts anything, so the copies it queues are not visited
  // themselves.
  for (auto& [operation_id, sequence, text, base] : waiting) {
    auto operation = TRY(read_row(operation_id, sequence, text, unreadable));
    if (!operation || !operation->dependency) continue;
    auto entry = replaced.find(operation->dependency->to_string());
    if (entry == replaced.end()) continue;
    // A row of another organisation or project is left as it stands, with its old dependency.
    if (entry->second.organization != operation->organization_id || entry->second.project != operation->project_id)
      continue;
    // The copy gets a fresh id, while the local operation_id still names the old row for the
    // update and the map below.
    operation->operation_id = TRY(parse_sync_uuid(new_id()));
    operation->dependency = entry->second.dependency;
    // The copy keeps the base of the row it replaces, or none if that row had none.
    if (base) {
      TRY(insert_outbox_operation(tx, *operation, std::string_view(*base), clock));
    } else {
      TRY(insert_outbox_operation(tx, *operation, std::nullopt, clock));
    }
    TRY(tx.execute("UPDATE sync_outbox SET status='superseded' WHERE operation_id=?1", operation_id));
    // Rows further back must follow the copy. With D behind a dropped start and E behind D, D is
    // queued again as D2 and the map sends D to D2, so the copy of E depends on D2.
    replaced.insert_or_assign(operation_id,
                              Replacement{operation->operation_id, operation->organization_id, operation->project_id});
  }

  // Phase 3: the starts removed, in the order the retention triggers accept.
  for (const auto& [operation_id, act_id] : dropped) {
    TRY(tx.execute("DELETE FROM sync_conflicts WHERE operation_id=?1", operation_id));
    TRY(tx.execute("DELETE FROM sync_receipt_history WHERE operation_id=?1", operation_id));
    TRY(tx.execute("DELETE FROM sync_outbox WHERE operation_id=?1", operation_id));
    // Bases and acts are found by the act's id, not the operation's, which is why phase 1 keeps
    // both.
    TRY(tx.execute("DELETE FROM sync_bases WHERE kind='cahier_vt_act' AND entity_id=?1", act_id));
    // The received=0 condition keeps this delete off any act that came from the platform.
    TRY(tx.execute("DELETE FROM cahier_vt_acts WHERE id=?1 AND received=0", act_id));
  }
  // Counts the starts removed, not the operations queued again.
  return static_cast<std::int64_t>(dropped.size());
}

// At every open: an unreadable row is logged and left, never a reason to keep the user out of the profile.
Status drop_abandoned_cahier_starts(Connection& conn) {
  // Only unreadable rows are passed over; a database error still fails the open.
  TRY(drop_abandoned_starts(conn, UnreadableRows::kLogAndSkip));
  return {};
}

Status supersede_stale_cahier_acts(Connection& tx, const protocol::Received& received) {
  const auto* start = protocol::cahier_vt::action_as<protocol::cahier_vt::Start>(received);
  if (!start) return {};
  // `+sequence`: through the kind index, not every refused row in the status index's order.
  auto refused = TRY((tx.query_all<std::string, std::string>(
      "SELECT operation_id,request_json FROM sync_outbox WHERE kind='cahier_vt_act' AND status='rejected' AND CASE "
      "WHEN json_valid(receipt_json) THEN json_extract(receipt_json,'$.code') END IN('vt_snapshot_changed',"
      "'vt_already_started') ORDER BY +sequence")));
  for (const auto& [operation_id, text] : refused) {
    auto operation = protocol::operation_from_json(text);
    // There is no log-and-skip choice here: one unreadable refused row fails the whole call.
    if (!operation) return fail(sync_invalid_error());
    const auto* act = operation->payload.get_if<protocol::Received>();
    if (!act || act->event.cahier_id != received.event.cahier_id) continue;
    const auto* local = protocol::cahier_vt::action_as<protocol::cahier_vt::Start>(*act);
    // A refused start made from a different snapshot stays rejected.
    if (!local || !protocol::cahier_vt::vt_snapshot_matches(*local->snapshot, *start->snapshot)) continue;
    TRY(tx.execute("UPDATE sync_outbox SET status='superseded' WHERE operation_id=?1 AND status='rejected'",
                   operation_id));
  }
  return {};
}

}  // namespace qv::database
