// The photos of a VT book's reserves: one immutable row per photo, replicated on its own; the reserve
// only cites it. Adding checks the book, the reserve and the image; reading answers a data URL.

#include <string>
#include <utility>
#include <vector>

#include "database/sync/outbox.hpp"
#include "commands/cahier_vt/cahier_vt.hpp"
#include "commands/cahier_vt/mission_services.hpp"
#include "domain/encoding.hpp"
#include "domain/helpers.hpp"
#include "domain/json/json.hpp"
#include "domain/json/uuid.hpp"
#include "domain/text.hpp"
#include "domain/time.hpp"
#include "guards/scope.hpp"
#include "protocol/cahier_vt/collaboration.hpp"
#include "protocol/cahier_vt/photo.hpp"
#include "protocol/payload.hpp"

namespace qv::commands::cahier_vt {
namespace {

using database::Connection;
using guards::ProjectRole;
namespace pcv = protocol::cahier_vt;

}  // namespace

// The checks run from the book down to the encoded payload before the transaction opens, so a
// refusal writes nothing. The row and its outbox operation are then committed together.
Result<nlohmann::json> cahier_vt_photo_add(AppState& state, std::string cahier_id, std::string reserve_id,
                                           std::string name, std::string mime,
                                           std::vector<std::uint8_t> bytes) {
  auto scope = TRY(guards::enter(state, {.writes = true}));
  Connection& conn = scope.conn();
  const Clock& clock = scope.clock();
  const LoadedBook loaded = TRY(load_cahier_vt(scope, cahier_id));
  const CahierVt& book = loaded.book;
  // load_cahier_vt has already gated the project with the one-argument form; this second call
  // passes true before anything is changed.
  TRY(scope.gate(loaded.project_id, true));
  const auto role = scope.role();
  const bool open_state = pcv::is_open_state(book.state);
  // A trashed book is refused whatever the role. An agent also needs an open state, so a book that
  // is not open stops an agent here but not another role.
  if (book.trashed_at || (role == ProjectRole::Agent && !open_state))
    return fail(cahier_error_message(pcv::CahierRule::kManagerRequired));

  const std::vector<Received> acts = TRY(cahier_vt_active_acts(conn, cahier_id));
  bool known = false;
  // The lookup runs over the book's reserves with its active acts taken into account, not over the
  // stored payload alone.
  for (const auto& reserve : pcv::effective_vt_reserves(book, acts)) known = known || reserve.id == reserve_id;
  // The reserve may still be held by the acting author's own mission entry; the actor is looked up
  // just when the book does not know the id.
  if (!known) {
    const std::string actor = TRY(scope.actor());
    known = TRY(mission_services().entry_holds_reserve(conn, cahier_id, actor, reserve_id));
  }
  if (!known) return fail(AppError::validation(kUnknownReserveMessage));
  auto book_uuid = qv::json::Uuid::parse(cahier_id);
  if (!book_uuid) return fail(AppError::validation(kInvalidBookIdDotMessage));

  pcv::CahierVtPhoto photo;
  photo.cahier_id = *book_uuid;
  photo.reserve_id = reserve_id;
  // Cut to 120 characters first, so the row, the payload and the answer carry the same name.
  photo.name = std::string(text::first_chars(name, 120));
  photo.mime = mime;
  // The hash is taken over the raw bytes, the same ones the row stores, not over their base64
  // text.
  photo.sha256 = sha256_hex(bytes);
  photo.data = base64_encode(bytes);
  if (!pcv::validate_cahier_photo(photo)) return fail(AppError::validation(kPhotoRefusedMessage));
  auto payload = protocol::read_payload_data(protocol::EntityKind::kCahierVtPhoto,
                                             std::string_view(pcv::cahier_vt_photo_to_json(photo)));
  if (!payload) return fail(AppError::validation(database::kSyncDataInvalidMessage));

  const std::string id = new_id();
  auto tx = TRY(conn.transaction());
  TRY(conn.execute("INSERT INTO cahier_vt_photos VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9)", id, loaded.project_id,
                   cahier_id, reserve_id, photo.name, mime, photo.sha256, database::as_blob(bytes),
                   time::format_rfc3339(clock.wall())));
  TRY(database::enqueue_entity_operation(conn, loaded.project_id, id, std::move(*payload), std::nullopt, std::nullopt, clock));
  TRY(tx.commit());
  nlohmann::json out = nlohmann::json::object();
  out["id"] = id;
  out["name"] = photo.name;
  return out;
}

Result<nlohmann::json> cahier_vt_photo(AppState& state, std::string id) {
  auto scope = TRY(guards::enter(state));
  Connection& conn = scope.conn();
  auto row = TRY((conn.query_optional<std::string, std::string, database::Blob>(
      "SELECT project_id,mime,bytes FROM cahier_vt_photos WHERE id=?1", id)));
  // An unknown id answers null, ahead of the gate because the project is known from the row alone.
  if (!row) return nlohmann::json(nullptr);
  auto& [project_id, mime, bytes] = *row;
  // The gate stands before the image is encoded and returned: knowing a photo's id is not enough
  // to read it.
  TRY(scope.gate(project_id));
  return nlohmann::json("data:" + mime + ";base64," + base64_encode(bytes));
}

}  // namespace qv::commands::cahier_vt
