// The VT book store: the one load path, the one write path, the act log, the acting identity, the
// photos a write drops, and the number check. Everything runs on the caller's connection while the
// caller holds the Store; the writes run inside a transaction of their own or of the caller.

#include <set>
#include <utility>

#include "knowledge/text_rules.hpp"
#include "database/sync/outbox.hpp"
#include "commands/cahier_vt/cahier_vt.hpp"
#include "database/sql/audit.hpp"
#include "database/sql/profile_binding.hpp"
#include "domain/helpers.hpp"
#include "domain/json/uuid.hpp"
#include "domain/text.hpp"
#include "domain/time.hpp"
#include "protocol/cahier_vt/authorization.hpp"
#include "protocol/cahier_vt/collaboration.hpp"
#include "protocol/envelope.hpp"
#include "protocol/payload.hpp"

namespace qv::commands::cahier_vt {
namespace {

using database::Connection;
using database::DbResult;
using database::DbStatus;
namespace pcv = protocol::cahier_vt;

AppError sync_data_invalid() { return database::sync_invalid_error(); }

}  // namespace

// Turns a parse failure into the one message for an unreadable stored book, so callers pass the
// error on without looking into it.
Result<CahierVt> cahier_vt_from_payload(std::string_view payload) {
  auto book = pcv::cahier_vt_from_json(payload);
  if (!book) return fail(AppError::validation(kUnreadableStoredMessage));
  return std::move(*book);
}

// Reads the row, passes the project's gate, then parses. The revision comes from its own column,
// not from the payload. An id without a row is answered as not found before any gate, since there
// is no project to check.
Result<LoadedBook> load_cahier_vt(guards::Scope& scope, std::string_view id) {
  auto row = TRY((scope.conn().query_optional<std::string, std::int64_t, std::string>(
      "SELECT project_id,revision,payload FROM cahiers_vt WHERE id=?1", id)));
  if (!row) return fail(AppError::validation(kNotFoundMessage));
  auto& [project_id, revision, payload] = *row;
  // The gate comes before the payload is read: an unreachable project's book says nothing of itself.
  TRY(scope.gate(project_id));
  CahierVt book = TRY(cahier_vt_from_payload(payload));
  return LoadedBook{std::move(project_id), revision, std::move(book)};
}

// Gives the book's acts in id order, leaving out those whose operation was refused.
// write_cahier_vt calls it before and after adding its own acts, to compare the book's effective
// state on both sides.
Result<std::vector<Received>> cahier_vt_active_acts(Connection& conn, std::string_view id) {
  // Acts the platform refused, held back or that were replaced do not count.
  auto rows = TRY((conn.query_all<std::string, std::string>(
      "SELECT id,payload FROM cahier_vt_acts WHERE cahier_id=?1 ORDER BY id", id)));
  std::vector<std::string> ids;
  ids.reserve(rows.size());
  for (const auto& row : rows) ids.push_back(std::get<0>(row));
  const auto refused = TRY(database::entities_with_refused_operations(conn, protocol::EntityKind::kCahierVtAct, ids));
  // The set holds views into refused, so that vector must stay alive and unchanged while the loop
  // below runs.
  const std::set<std::string_view> skipped(refused.begin(), refused.end());
  std::vector<Received> out;
  out.reserve(rows.size());
  for (const auto& [act_id, text] : rows) {
    // Skipped before parsing, so a refused act that cannot be read does no harm. One unreadable
    // act among the others fails the whole call rather than giving a partial list.
    if (skipped.contains(act_id)) continue;
    auto act = pcv::received_act_from_json(text);
    if (!act) return fail(AppError::validation(kUnreadableActsMessage));
    out.push_back(std::move(*act));
  }
  return out;
}

// An absent binding is a normal answer, an empty optional, and not an error; callers decide what
// it means for them. cahier_vt_purge, for one, then erases locally without asking the platform.
Result<std::optional<std::string>> bound_organization_id(Connection& conn) {
  auto binding = TRY(database::profile_binding(conn));
  if (!binding) return std::optional<std::string>();
  return std::optional<std::string>(std::move(binding->organization_id));
}

DbResult<std::string> cahier_vt_payload_by_id(Connection& conn, std::string_view id) {
  return conn.query_row<std::string>("SELECT payload FROM cahiers_vt WHERE id=?1", id);
}

// Both parts are trimmed, joined by a space, then the whole is trimmed again. With an empty first
// name the join starts with a space, and the last trim removes it; two empty names give an empty
// string.
std::string session_display_name(const SessionUser& user) {
  std::string name(text::trim_white_space(user.first_name));
  name += ' ';
  name += text::trim_white_space(user.last_name);
  return std::string(text::trim_white_space(name));
}

// Pending means received=0, the value write_cahier_vt gives the acts it inserts.
Result<bool> cahier_vt_has_pending_acts(Connection& conn, std::string_view id) {
  return TRY(
      conn.query_row<bool>("SELECT EXISTS(SELECT 1 FROM cahier_vt_acts WHERE cahier_id=?1 AND received=0)", id));
}

// The act is written to JSON and read back as payload data, so an act the protocol would not read
// fails here and is not queued.
Status enqueue_cahier_operation(Connection& tx, std::string_view project_id, const Received& act,
                                const Clock& clock) {
  const std::string act_text = pcv::received_act_to_json(act);
  auto data = protocol::read_payload_data(protocol::EntityKind::kCahierVtAct, std::string_view(act_text));
  if (!data) return fail(sync_data_invalid());
  // The act follows the project's newest pending or blocked book work (its own earlier acts included), so that
  // the platform sees a book before the acts that refer to it.
  static constexpr protocol::EntityKind kBookWork[] = {protocol::EntityKind::kProject, protocol::EntityKind::kCahierVt,
                                                       protocol::EntityKind::kCahierVtAct,
                                                       protocol::EntityKind::kCahierVtPhoto};
  return database::enqueue_after_project_work(tx, project_id, act.event.id.to_string(), std::move(*data), kBookWork,
                                              clock);
}

Status purge_cahier_vt_photo(Connection& conn, std::string_view photo_id, const Clock& clock) {
  // The purge row first: the outbox and receipt guards let a settled photo operation go only after it.
  TRY(conn.execute("INSERT OR IGNORE INTO cahier_vt_photo_purges(id,purged_at) VALUES(?1,?2)", photo_id,
                   time::format_rfc3339(clock.wall())));
  TRY(conn.execute("DELETE FROM cahier_vt_photos WHERE id=?1", photo_id));
  TRY(database::delete_sync_base(conn, protocol::EntityKind::kCahierVtPhoto, photo_id));
  TRY(database::forget_settled_operations(conn, protocol::EntityKind::kCahierVtPhoto, photo_id, false));
  return {};
}

// Removes the row alone: no purge record, and the sync base and operations stay.
// purge_cahier_vt_photo is the one that clears those too.
Status delete_cahier_vt_photo_row(Connection& conn, std::string_view photo_id) {
  TRY(conn.execute("DELETE FROM cahier_vt_photos WHERE id=?1", photo_id));
  return {};
}

// Looks through the reserves of the stored payload; acts not yet merged into that payload are not
// consulted.
Result<bool> cahier_vt_reserves_name_photo(Connection& conn, std::string_view cahier_id, std::string_view photo_id) {
  return TRY(conn.query_row<bool>(
      "SELECT EXISTS(SELECT 1 FROM cahiers_vt b, json_each(b.payload,'$.reserves') r, "
      "json_each(r.value,'$.photos') p WHERE b.id=?1 AND json_extract(p.value,'$.id')=?2)",
      cahier_id, photo_id));
}

// A plain substring search over the payload text, not a lookup of a field: searching 12 also finds
// A-123. True therefore means the text occurs somewhere in the book.
Result<bool> cahier_vt_payload_holds(Connection& conn, std::string_view cahier_id, std::string_view text) {
  return TRY(conn.query_row<bool>("SELECT EXISTS(SELECT 1 FROM cahiers_vt WHERE id=?1 AND instr(payload,?2)>0)",
                                  cahier_id, text));
}

Result<std::optional<std::string>> stored_cahier_vt_payload(Connection& conn, std::string_view cahier_id) {
  auto book = TRY(conn.query_optional<std::optional<std::string>>("SELECT payload FROM cahiers_vt WHERE id=?1",
                                                                  cahier_id));
  // The outer optional is empty when there is no such book, the inner one when its payload is
  // NULL; both come out as an empty result.
  if (!book || !*book) return std::optional<std::string>();
  return std::optional<std::string>(std::move(**book));
}

// Returns the raw text of the acts, refused ones included and nothing parsed, unlike
// cahier_vt_active_acts.
Result<std::vector<std::tuple<std::string, std::string>>> stored_cahier_vt_act_rows(Connection& conn,
                                                                                    std::string_view cahier_id) {
  return TRY((conn.query_all<std::string, std::string>(
      "SELECT id,payload FROM cahier_vt_acts WHERE cahier_id=?1 ORDER BY id", cahier_id)));
}

// The inner join leaves out a book without a counters row as well as a trashed one. The left join
// keeps a book with no lifted reserves on record, and its second value is then empty.
Result<std::vector<std::tuple<std::string, std::optional<std::string>>>> project_books_lifted_reserves(
    Connection& conn, std::string_view project_id) {
  return TRY((conn.query_all<std::string, std::optional<std::string>>(
      "SELECT b.id,l.reserve_ids FROM cahiers_vt b JOIN cahier_vt_counters c ON c.cahier_id=b.id LEFT JOIN "
      "cahier_vt_lifted_reserves l ON l.cahier_id=b.id WHERE b.project_id=?1 AND c.trashed=0 ORDER BY b.rowid",
      project_id)));
}

// The ids are stored as the text handed in; project_books_lifted_reserves gives that text back
// beside the book.
Status keep_lifted_reserves(Connection& conn, std::string_view cahier_id, std::string_view ids) {
  TRY(conn.execute("INSERT OR REPLACE INTO cahier_vt_lifted_reserves VALUES(?1,?2)", cahier_id, ids));
  return {};
}

// True once purge_cahier_vt_photo has left its record; a photo removed by
// delete_cahier_vt_photo_row leaves none.
DbResult<bool> cahier_vt_photo_purged(Connection& conn, std::string_view photo_id) {
  return conn.query_row<bool>("SELECT EXISTS(SELECT 1 FROM cahier_vt_photo_purges WHERE id=?1)", photo_id);
}

// Purges the photos cited in before and no longer in after. If before cites p1 and p2 and after
// cites p2, p1 goes. The comparison spans the whole book, so a photo moved from one reserve to
// another is kept.
Status cahier_vt_photo_cleanup(Connection& conn, std::string_view id, const CahierVt& before, const CahierVt& after,
                                 const Clock& clock) {
  std::set<std::string_view> kept;
  for (const auto& reserve : after.reserves)
    for (const auto& photo : reserve.photos) kept.insert(photo.id);
  for (const auto& reserve : before.reserves) {
    for (const auto& photo : reserve.photos) {
      if (kept.contains(photo.id)) continue;
      // A photo row of the same id under another book spares the photo, as the purge deletes by
      // photo id without looking at the book.
      const bool elsewhere = TRY(conn.query_row<bool>(
          "SELECT EXISTS(SELECT 1 FROM cahier_vt_photos WHERE id=?1 AND cahier_id<>?2)", photo.id, id));
      if (!elsewhere) TRY(purge_cahier_vt_photo(conn, photo.id, clock));
    }
  }
  return {};
}

// The number check compares these keys, so two labels that differ just in letter case count as the
// same number.
std::string cahier_vt_label_key(const CahierVt& book) {
  const std::string label = pcv::cahier_vt_label(book);
  return ::qv::knowledge::to_lower(label);
}

// The label of every book is kept lower-cased beside it (`cahier_vt_labels`), written with the book by
// write_cahier_vt and dropped by a trigger whenever another writer changes the book row; a book without
// a kept label is read from its payload, so the check stays exact whoever wrote the book.
Status cahier_vt_number_unique(Connection& conn, std::string_view project_id, std::string_view id,
                               const CahierVt& book) {
  const std::string label = cahier_vt_label_key(book);
  bool taken = false;
  TRY(conn.query(
      "SELECT c.id,l.label,l.trashed FROM cahiers_vt c LEFT JOIN cahier_vt_labels l ON l.cahier_id=c.id WHERE "
      "c.project_id=?1 AND c.id<>?2",
      project_id, id, [&](database::Row& row) -> Status {
        // The query still visits the remaining rows once a match is found; this makes them cost
        // nothing and keeps a later unreadable book from failing the check.
        if (taken) return {};
        auto kept = TRY(row.get<std::optional<std::string>>(1));
        if (kept) {
          // The trash mark is read inside this branch because the left join leaves it NULL when no
          // label is kept. A trashed book does not hold its number.
          if (!TRY(row.get<bool>(2)) && *kept == label) taken = true;
          return {};
        }
        const std::string other_id = TRY(row.get<std::string>(0));
        const std::string payload = TRY(cahier_vt_payload_by_id(conn, other_id));
        // Without a kept label the other book has to be parsed, and one that does not read fails
        // the check instead of being passed over.
        CahierVt other = TRY(cahier_vt_from_payload(payload));
        if (!other.trashed_at && cahier_vt_label_key(other) == label) taken = true;
        return {};
      }));
  if (taken) return fail(AppError::validation(kNumberTakenMessage));
  return {};
}

// Writes the book row, its event, the new acts, the outbox operations, the audit event and the
// label, in that order. It opens no transaction itself, so the caller's must cover the call, or a
// failure midway would leave the earlier statements in place.
Status write_cahier_vt(Connection& conn, const WriteRequest& r, const Clock& clock) {
  const CahierVt& book = *r.book;
  // When stored_override is set, the row, the event and the label take it, while the photo
  // comparisons and the replicated payload go on using book.
  const std::string payload = pcv::cahier_vt_to_json(r.stored_override ? *r.stored_override : book);

  std::optional<CahierVt> effective_before;
  // Taken before the new acts are inserted: read later, the list would already include them and
  // the before and after states would be equal. The optional is filled exactly when there are
  // acts, which the cleanup further down relies on.
  if (!r.acts.empty()) {
    auto acts = TRY(cahier_vt_active_acts(conn, r.id));
    effective_before = pcv::apply_vt_acts(book, acts);
  }

  if (r.creation) {
    TRY(conn.execute("INSERT INTO cahiers_vt VALUES(?1,?2,?3,?4,?5)", r.id, r.project_id, r.revision, payload,
                     book.updated_at));
  } else {
    if (r.stored) {
      TRY(cahier_vt_photo_cleanup(conn, r.id, *r.stored, book, clock));
    } else {
      // The caller gave no earlier state, so it is read here, before the UPDATE below overwrites
      // the payload it comes from.
      auto stored = TRY(conn.query_optional<std::string>("SELECT payload FROM cahiers_vt WHERE id=?1", r.id));
      if (stored) {
        const CahierVt before = TRY(cahier_vt_from_payload(*stored));
        TRY(cahier_vt_photo_cleanup(conn, r.id, before, book, clock));
      }
    }
    TRY(conn.execute("UPDATE cahiers_vt SET revision=?2,payload=?3,updated_at=?4 WHERE id=?1", r.id, r.revision,
                     payload, book.updated_at));
  }
  // A creation and an update both add an event with a new id, holding the payload just stored and
  // its revision.
  TRY(conn.execute("INSERT INTO cahier_vt_events VALUES(?1,?2,?3,?4,?5)", new_id(), r.id, r.revision, payload,
                   book.updated_at));

  for (const Received& act : r.acts) {
    TRY(conn.execute(
        "INSERT INTO cahier_vt_acts(id,project_id,cahier_id,payload,received) VALUES(?1,?2,?3,?4,0)",
        act.event.id.to_string(), r.project_id, r.id, pcv::received_act_to_json(act)));
    TRY(enqueue_cahier_operation(conn, r.project_id, act, clock));
  }

  if (!r.acts.empty()) {
    // Read again so that the list now holds the acts inserted above.
    auto acts = TRY(cahier_vt_active_acts(conn, r.id));
    // Photos dropped by a reserve change go only when the change stands alone on its reserve: with a
    // concurrent change the reserve's outcome is still open.
    bool alone = true;
    // A count of 1 is this change by itself. With two matching events on one reserve the count is
    // 2, and the cleanup is then skipped for the whole write, the other reserves included. Acts
    // that are not reserve changes do not affect the flag.
    for (const Received& act : r.acts) {
      const auto* change = pcv::action_as<pcv::ReserveChange>(act);
      if (change && pcv::vt_events_matching(acts, change->reserve.id).size() != 1) alone = false;
    }
    if (alone) TRY(cahier_vt_photo_cleanup(conn, r.id, *effective_before, pcv::apply_vt_acts(book, acts), clock));
  }

  if (r.replicate)
    TRY(database::enqueue_entity_operation(conn, r.project_id, r.id, protocol::Payload{book}, std::nullopt, std::nullopt, clock));
  if (r.audit_action)
    TRY(database::insert_audit_event(conn, r.audit_user, *r.audit_action, "cahier_vt", r.id, clock));

  // The stored book's label, for the number check; the payload's own trash mark decides.
  const CahierVt& stored_book = r.stored_override ? *r.stored_override : book;
  // Done after the book row is written, because a trigger drops the kept label when that row
  // changes and an earlier write could be lost. The upsert also covers a label still in place.
  TRY(conn.execute(
      "INSERT INTO cahier_vt_labels(cahier_id,label,trashed) VALUES(?1,?2,?3) ON CONFLICT(cahier_id) DO UPDATE SET "
      "label=excluded.label,trashed=excluded.trashed",
      r.id, cahier_vt_label_key(stored_book), stored_book.trashed_at.has_value()));
  return {};
}

// Trashed books and books whose payload does not read are counted too.
Result<std::int64_t> project_book_count(Connection& conn, std::string_view project_id) {
  return TRY(conn.query_row<std::int64_t>("SELECT count(*) FROM cahiers_vt WHERE project_id=?1", project_id));
}

Result<std::int64_t> project_closed_book_count(Connection& conn, std::string_view project_id) {
  // The CASE keeps json_extract away from invalid JSON, which would make the query fail. It yields
  // NULL there, and NULL IN (...) is not true, so the row is left out.
  return TRY(conn.query_row<std::int64_t>(
      // A book that does not read is counted among the books, not the closed ones, and fails nothing.
      "SELECT count(*) FROM cahiers_vt WHERE project_id=?1 AND CASE WHEN json_valid(payload) THEN "
      "json_extract(payload,'$.state') END IN('closed','archived')",
      project_id));
}

}  // namespace qv::commands::cahier_vt
