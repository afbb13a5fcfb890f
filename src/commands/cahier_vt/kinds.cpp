// The VT book kinds: the book, its photos and the collaborative acts on it; the book's counters in the
// project list.

#include "commands/cahier_vt/kinds.hpp"

#include <optional>
#include <vector>

#include "commands/cahier_vt/cahier_vt.hpp"
#include "database/sync/kinds/abandoned_starts.hpp"
#include "database/sync/kinds/act_file_repairs.hpp"
#include "database/sync/kinds/file_bytes.hpp"
#include "database/sync/outbox.hpp"
#include "domain/json/json.hpp"
#include "protocol/cahier_vt/collaboration.hpp"
#include "protocol/cahier_vt/photo.hpp"
#include "protocol/cahier_vt/validation.hpp"
#include "protocol/payload.hpp"
#include "protocol/validity.hpp"

namespace qv::commands::cahier_vt {
namespace {

// The books not in the trash, and their reserves still open and lifted, from the sums each write of a book
// keeps per project (database/schema/auxiliary/listing_counters.sql): the list never reads the books themselves.
constexpr std::string_view kBookCountsSql =
    "SELECT project_id,cahiers,reserves_open,reserves_lifted FROM project_listing_counters WHERE cahiers<>0 OR "
    "reserves_open<>0 OR reserves_lifted<>0";

constexpr std::string_view kBooks = "cahierCount";
constexpr std::string_view kReservesOpen = "reserveOpen";
constexpr std::string_view kReservesLifted = "reserveLifted";
constexpr std::string_view kFigures[] = {kBooks, kReservesOpen, kReservesLifted};

Status count_books(database::Connection& conn, std::int64_t, database::ProjectCounts& counts) {
  return conn.query(kBookCountsSql, [&](database::Row& row) -> Status {
    auto& c = counts[TRY(row.get<std::string>(0))];
    c[kBooks] = TRY(row.get<std::int64_t>(1));
    c[kReservesOpen] = TRY(row.get<std::int64_t>(2));
    c[kReservesLifted] = TRY(row.get<std::int64_t>(3));
    return {};
  });
}

// A photo leaves readable as a photo of a reserve (its bytes and their type agreeing).
bool photo_payload_is_valid(const protocol::Payload& payload) {
  const auto* photo = payload.get_if<protocol::CahierVtPhoto>();
  if (!photo) return false;
  auto record = protocol::cahier_vt::cahier_vt_photo_from_content(qv::json::Content(photo->content));
  return record && protocol::cahier_vt::validate_cahier_photo(*record);
}

// An act leaves in the shape the book's log keeps, with the time it was received here.
constexpr std::size_t kMaxReceivedAtBytes = 64;
bool act_payload_is_valid(const protocol::Payload& payload) {
  const auto* act = payload.get_if<protocol::Received>();
  return act && protocol::cahier_vt::validate_vt_act_shape(act->event) &&
         act->received_at.size() <= kMaxReceivedAtBytes;
}

Status purge_photo(database::Connection& conn, std::string_view, std::string_view photo_id, const Clock& clock) {
  return purge_cahier_vt_photo(conn, photo_id, clock);
}

Result<bool> photo_purged(database::Connection& conn, std::string_view photo_id) {
  return TRY(cahier_vt_photo_purged(conn, photo_id));
}

// A received book replaces the stored one: the photos the stored book held and the received one no longer
// does go first; the book's history keeps the server revision.
Status apply_book(database::Connection& conn, const protocol::State& state, const Clock& clock) {
  const auto* book = state.payload.get_if<protocol::CahierVt>();
  if (!book) return fail(database::sync_invalid_error());
  const std::string id = state.entity_id.to_string();
  const std::string payload = protocol::cahier_vt::cahier_vt_to_json(*book);
  if (auto stored = TRY(conn.query_optional<std::optional<std::string>>("SELECT payload FROM cahiers_vt WHERE id=?1",
                                                                        id));
      stored && *stored) {
    if (auto before = protocol::cahier_vt::cahier_vt_from_json(**stored))
      TRY(cahier_vt_photo_cleanup(conn, id, *before, *book, clock));
  }
  TRY(conn.execute("INSERT INTO cahiers_vt(id,project_id,revision,payload,updated_at) VALUES(?1,?2,1,?3,?4) ON "
                   "CONFLICT(id) DO UPDATE SET revision=cahiers_vt.revision+1,payload=excluded.payload,"
                   "updated_at=excluded.updated_at",
                   id, state.project_id.to_string(), payload, state.accepted_at));
  TRY(conn.execute("INSERT INTO cahier_vt_events(id,cahier_id,revision,payload,created_at) VALUES(?1,?2,?3,?4,?5) ON "
                   "CONFLICT(id) DO NOTHING",
                   state.operation_id.to_string(), id, state.revision, payload, state.accepted_at));
  return {};
}

// A received photo is stored once and never changed; one purged here is purged again instead.
Status apply_photo(database::Connection& conn, const protocol::State& state, const Clock& clock) {
  const std::string id = state.entity_id.to_string();
  if (TRY(cahier_vt_photo_purged(conn, id))) return purge_cahier_vt_photo(conn, id, clock);
  const auto* received = state.payload.get_if<protocol::CahierVtPhoto>();
  if (!received) return fail(database::sync_invalid_error());
  qv::json::Content content = received->content;
  auto photo = protocol::cahier_vt::cahier_vt_photo_from_content(std::move(content));
  if (!photo) return fail(database::sync_invalid_error());
  auto bytes = protocol::cahier_vt::cahier_photo_bytes(*photo);
  if (!bytes) return fail(database::sync_invalid_error());
  TRY(conn.execute("INSERT INTO cahier_vt_photos(id,project_id,cahier_id,reserve_id,name,mime,sha256,bytes,created_at) "
                   "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9) ON CONFLICT(id) DO NOTHING",
                   id, state.project_id.to_string(), photo->cahier_id.to_string(), photo->reserve_id, photo->name,
                   photo->mime, photo->sha256, *bytes, state.accepted_at));
  return {};
}

// An act accepted by the platform joins the book's log as received; a start makes the refused local starts
// of its book with the same snapshot obsolete. A reserve change standing alone on its reserve drops here the
// photos it removed, as the stored book shows the reserve before and after it; with a concurrent change the
// reserve's outcome is still open and its photos stay.
Status apply_act(database::Connection& conn, const protocol::State& state, const Clock& clock) {
  const auto* act = state.payload.get_if<protocol::Received>();
  if (!act) return fail(database::sync_invalid_error());
  TRY(database::supersede_stale_cahier_acts(conn, *act));
  const std::string book_id = act->event.cahier_id.to_string();
  const auto* change = protocol::cahier_vt::action_as<protocol::cahier_vt::ReserveChange>(*act);
  std::optional<CahierVt> stored;
  if (change) {
    if (auto payload = TRY(conn.query_optional<std::string>("SELECT payload FROM cahiers_vt WHERE id=?1", book_id))) {
      auto book = protocol::cahier_vt::cahier_vt_from_json(*payload);
      if (!book) return fail(database::sync_invalid_error());
      stored = std::move(*book);
    }
  }
  // The log before this act is read only where it is used: an unreadable log would otherwise refuse every act
  // of the book, and with it every later page of the pull.
  std::vector<Received> before;
  if (stored) before = TRY(cahier_vt_active_acts(conn, book_id));
  TRY(conn.execute("INSERT INTO cahier_vt_acts(id,project_id,cahier_id,payload,received) VALUES(?1,?2,?3,?4,1) ON "
                   "CONFLICT(id) DO UPDATE SET payload=excluded.payload,received=1",
                   state.entity_id.to_string(), state.project_id.to_string(), book_id,
                   protocol::cahier_vt::received_act_to_json(*act)));
  if (!stored) return {};
  const std::vector<Received> after = TRY(cahier_vt_active_acts(conn, book_id));
  if (protocol::cahier_vt::vt_events_matching(after, change->reserve.id).size() != 1) return {};
  return cahier_vt_photo_cleanup(conn, book_id, protocol::cahier_vt::apply_vt_acts(*stored, before),
                                 protocol::cahier_vt::apply_vt_acts(*stored, after), clock);
}

// A photo purged here while its operation travelled is purged for good once settled.
Status photo_follow_up(database::Connection& conn, const protocol::Operation& operation, const protocol::Receipt&,
                       const Clock& clock) {
  const std::string entity = operation.entity_id.to_string();
  if (TRY(cahier_vt_photo_purged(conn, entity))) TRY(purge_cahier_vt_photo(conn, entity, clock));
  return {};
}

// A book the platform confirms purged goes here with its photos, acts and linked anomaly sheets.
Status purge_book(database::Connection& conn, std::string_view, std::string_view book_id, const Clock& clock) {
  return purge_cahier_vt_local(conn, book_id, {}, clock);
}

bool always(const protocol::Payload&) { return true; }

// The act that opens a book carries the book's first content and may be as large as the book.
bool is_start_act(const protocol::Payload& payload) {
  const auto* act = payload.get_if<protocol::Received>();
  return act && protocol::cahier_vt::action_as<protocol::cahier_vt::Start>(*act) != nullptr;
}

Status drop_abandoned_starts(database::Connection& tx, const Clock& clock) {
  TRY(database::drop_abandoned_starts(tx, database::UnreadableRows::kRefuse, clock));
  return {};
}

Status requeue_orphaned_act_dependents(database::Connection& tx, const Clock& clock) {
  TRY(database::supersede_orphaned_act_dependents(tx, clock));
  return {};
}

// The start acts that led nowhere first, then what waited on a start the platform refused.
constexpr database::Repair kActRepairs[] = {
    {.step = 2, .run = &drop_abandoned_starts},
    {.step = 3, .run = &requeue_orphaned_act_dependents},
};

constexpr database::Sql kPhotoPurge[] = {
    "DELETE FROM cahier_vt_photos WHERE project_id=?1",
};
constexpr database::Sql kBookPurge[] = {
    // The project's acts, those of a book never stored here included (a book's own go with it too).
    "DELETE FROM cahier_vt_acts WHERE project_id=?1",
    "DELETE FROM cahier_vt_events WHERE cahier_id IN(SELECT id FROM cahiers_vt WHERE project_id=?1)",
    "DELETE FROM cahiers_vt WHERE project_id=?1",
    "DELETE FROM cahier_vt_purges WHERE project_id=?1",
};

// The operations of a book purged for good leave the outbox with it, pending ones included (the platform refuses
// them now): the book's own, and those of its photos and acts, which name it in their request.
constexpr std::string_view kBookPurged =
    "EXISTS (SELECT 1 FROM cahier_vt_purges WHERE id = coalesce(json_extract(op.request_json, "
    "'$.payload.data.cahierId'), json_extract(op.request_json, '$.payload.data.event.cahierId')))";
constexpr std::string_view kBookErasable[] = {
    "EXISTS (SELECT 1 FROM cahier_vt_purges WHERE id = op.entity_id)",
};
// A purged photo's operations, once the platform has answered them.
constexpr std::string_view kPhotoErasable[] = {
    "op.status NOT IN ('pending','blocked') AND EXISTS (SELECT 1 FROM cahier_vt_photo_purges WHERE id = "
    "op.entity_id)",
    kBookPurged,
};
// A start act retired before the platform accepted it (an activation request that led nowhere).
constexpr std::string_view kActErasable[] = {
    "op.status = 'superseded' AND json_extract(op.request_json, '$.payload.data.event.action.type') IS 'start'",
    kBookPurged,
};

const database::ReplicatedKind kRows[] = {
    {.kind = protocol::EntityKind::kCahierVtPhoto,
     .table = "cahier_vt_photos",
     .apply_received = &apply_photo,
     .payload_valid = &photo_payload_is_valid,
     .lightening = {.when = database::Lightened::kAtCycleEnd, .bytes = &database::photo_bytes},
     .receipt_follow_up = &photo_follow_up,
     .purge_entity = &purge_photo,
     .purged = &photo_purged,
     .erasable = kPhotoErasable,
     .project_purge = kPhotoPurge},
    {.kind = protocol::EntityKind::kCahierVt,
     .table = "cahiers_vt",
     .apply_received = &apply_book,
     .payload_valid = &protocol::record_payload_is_valid<protocol::CahierVt, &protocol::cahier_vt::is_valid_cahier_vt>,
     .heavy = &always,
     .purge_entity = &purge_book,
     .erasable = kBookErasable,
     .deletion_notice = {.endpoint = "/v1/cahier-vt/purged", .list = "cahiers"},
     .project_purge = kBookPurge,
     .figures = kFigures,
     .count = &count_books},
    // An accepted act joins the book's log at once.
    {.kind = protocol::EntityKind::kCahierVtAct,
     .table = "cahier_vt_acts",
     .apply_received = &apply_act,
     .payload_valid = &act_payload_is_valid,
     .heavy = &is_start_act,
     .writes_accepted_state = true,
     .erasable = kActErasable,
     .repairs = kActRepairs},
};

}  // namespace

std::span<const database::ReplicatedKind> replicated_kinds() { return kRows; }

}  // namespace qv::commands::cahier_vt
