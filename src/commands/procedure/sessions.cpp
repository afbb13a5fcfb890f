// The procedure session commands: listing, start on a published revision, save.

#include <utility>

#include "database/sql/unreadable_rows.hpp"
#include "database/sync/outbox.hpp"
#include "commands/procedure/sessions.hpp"
#include "database/procedure_cache/cache.hpp"
#include "domain/helpers.hpp"
#include "domain/time.hpp"
#include "guards/project_access.hpp"
#include "guards/scope.hpp"
#include "reference_protocol/procedure/manifest.hpp"
#include "reference_protocol/procedure/session_rules.hpp"
#include "reference_protocol/rfc3339.hpp"

namespace qv::commands::procedure {
namespace {

using nlohmann::json;
namespace cache = database::procedure_cache;

constexpr std::string_view kRefreshCatalogue = "Actualiser le catalogue";
constexpr std::string_view kInvalidDate = "Date invalide";
constexpr std::string_view kStaleCatalogue =
    "Actualiser le catalogue avant d’ouvrir une session : preuve de validité de moins de 24 heures requise.";
constexpr std::string_view kNoPublishedRevision = "Version publiée active requise";
constexpr std::string_view kIncompleteContext = "Contexte de session incomplet";
constexpr std::string_view kConflict = "Conflit de session : recharger avant de poursuivre";
constexpr std::string_view kUnreadableSession = "Session illisible";
constexpr std::string_view kForbiddenChange = "Modification ou transition de session interdite";
constexpr std::string_view kWithdrawn = "Version retirée ou remplacée : revue requise";
constexpr std::string_view kIncompleteContent = "Contrôles, mesures ou justificatifs incomplets ou invalides";
// 24 hours in seconds, limit included.
constexpr std::int64_t kCatalogueMaxAge = 86'400;

// A catalogue item with this id in the published state.
bool catalog_has_published_item(const json& catalogue, std::string_view revision_id) {
  // A catalogue of an unexpected shape counts as one that publishes nothing, so callers refuse
  // instead of failing on it.
  if (!catalogue.is_object()) return false;
  auto items = catalogue.find("items");
  if (items == catalogue.end() || !items->is_array()) return false;
  for (const json& item : *items) {
    if (!item.is_object()) continue;
    auto id = item.find("id");
    if (id != item.end() && id->is_string() && id->get_ref<const std::string&>() == revision_id &&
        proc::is_published_item(item))
      return true;
  }
  return false;
}

// The answer shared by listing, start and save. The evaluations are worked out from the session
// each time. "pending" is right for start and save, which have just queued an operation; the
// listing replaces it with the recorded status.
json reply(std::string_view id, std::int64_t revision, const proc::ProcedureSession& session) {
  return json{{"id", id},
              {"revision", revision},
              {"evaluations", proc::session_measurement_evaluations(session)},
              {"session", proc::procedure_session_to_value(session)},
              {"sync", "pending"}};
}

std::string now_text(const Clock& clock) { return time::format_rfc3339(clock.wall()); }

}  // namespace

Result<json> procedure_sessions(AppState& state, std::string_view project_id) {
  auto scope = TRY(guards::enter(state, {}));
  auto& conn = scope.conn();
  TRY(guards::require_project_access(conn, project_id, scope.clock()));
  json items = json::array();
  database::UnreadableRows unreadable("procedure_sessions", project_id);
  TRY(conn.query(
      "SELECT id,revision,payload,updated_at FROM procedure_sessions WHERE project_id=?1 ORDER BY updated_at DESC",
      project_id, [&](database::Row& row) -> Status {
        const std::string id = TRY(row.get<std::string>(0));
        // A payload that cannot be read as text becomes an empty string and so takes the same path
        // as a malformed one, instead of ending the listing.
        auto session = proc::procedure_session_from_json(database::stored_text(row, 2).value_or(std::string()));
        // Named with the refusal its save answers; the other sessions are listed.
        if (!session) {
          unreadable.add(id, kUnreadableSession);
          return {};
        }
        // Only an unreadable payload is set aside. A failure on another column or on the status
        // lookup leaves the callback as an error.
        json entry = reply(id, TRY(row.get<std::int64_t>(1)), *session);
        entry["updatedAt"] = TRY(row.get<std::string>(3));
        auto sync = TRY(database::latest_operation_status(conn, protocol::EntityKind::kProcedureSession, id));
        // Null means that no operation is recorded for the session.
        entry["sync"] = sync ? json(*sync) : json(nullptr);
        items.push_back(std::move(entry));
        return {};
      }));
  return json{{"items", std::move(items)}, {"unreadable", unreadable.to_value()}};
}

// Starts a draft from local data only. The catalogue must be recent and list the revision as
// published, and the document must already be in the cache; nothing is downloaded here. Nothing is
// written until the whole session has been validated.
Result<json> procedure_session_start(AppState& state, std::string_view project_id, std::string_view revision_id,
                                     std::string_view equipment, std::string_view location) {
  auto scope = TRY(guards::enter(state, {.writes = true, .project = project_id, .editable = true}));
  auto& conn = scope.conn();
  const Clock& clock = scope.clock();

  const json catalogue = TRY(cache::read_procedure_catalog(conn));
  auto checked = catalogue.is_object() ? catalogue.find("checkedAt") : catalogue.end();
  if (!catalogue.is_object() || checked == catalogue.end() || !checked->is_string())
    return fail(AppError::validation(kRefreshCatalogue));
  auto instant = reference_protocol::parse_rfc3339(checked->get_ref<const std::string&>());
  if (!instant) return fail(AppError::validation(kInvalidDate));
  // Whole seconds, rounded toward zero: less than a second ahead counts as 0.
  const auto now = reference_protocol::Instant::from(clock.wall());
  // The difference is taken in nanoseconds on 128 bits, because 64 bits hold only about 292 years
  // of them and the date comes from stored text. A catalogue checked 86,400.9 seconds ago gives an
  // age of 86,400 and is accepted; at 86,401 seconds it is refused.
  const __int128 age_nanos = static_cast<__int128>(now.seconds - instant->seconds) * 1'000'000'000 +
                            (now.nanos - instant->nanos);
  const std::int64_t age = static_cast<std::int64_t>(age_nanos / 1'000'000'000);
  // A negative age means the check is dated a second or more in the future, for example after the
  // clock was set back. It proves nothing about freshness and is refused like an old one.
  if (age < 0 || age > kCatalogueMaxAge) return fail(AppError::validation(kStaleCatalogue));
  if (!catalog_has_published_item(catalogue, revision_id)) return fail(AppError::validation(kNoPublishedRevision));

  auto cached = TRY(cache::read_cached_procedure_document(conn, revision_id));
  if (!cached) return fail(proc::invalid_local_copy_error());
  proc::Document document = std::move(*cached);
  if (cache::read_session_procedure_image(document, conn)) return fail(proc::invalid_local_copy_error());

  const std::string now_str = now_text(clock);
  proc::ProcedureSession session;
  // The session takes its own copy of the document, so it does not depend on the cached entry
  // afterwards.
  session.document = std::move(document);
  session.state = std::string(proc::word_of(proc::SessionState::kDraft));
  session.equipment = std::string(equipment);
  session.location = std::string(location);
  session.created_at = now_str;
  session.updated_at = now_str;
  session.creator = TRY(scope.actor());
  if (!proc::validate_procedure_session(session)) return fail(AppError::validation(kIncompleteContext));

  const std::string id = new_id();
  const std::string text = proc::procedure_session_to_json(session);
  // The session row, its first history entry and the queued operation are committed together.
  // Without the transaction, a failure halfway could leave a session that is stored but never
  // queued for the server.
  auto tx = TRY(conn.transaction());
  TRY(conn.execute("INSERT INTO procedure_sessions VALUES(?1,?2,1,?3,?4)", id, project_id, text, now_str));
  TRY(conn.execute("INSERT INTO procedure_session_events VALUES(?1,?2,1,?3,?4)", new_id(), id, text, now_str));
  TRY(enqueue_procedure_session(conn, project_id, id, session, clock));
  TRY(tx.commit());
  return reply(id, 1, session);
}

// Replaces the whole session with the one received, provided the caller worked from the current
// revision, the change is allowed and the content is valid.
Result<json> procedure_session_save(AppState& state, std::string_view id, std::int64_t expected_revision,
                                    const proc::ProcedureSession& incoming) {
  auto scope = TRY(guards::enter(state, {.writes = true}));
  auto& conn = scope.conn();
  const Clock& clock = scope.clock();
  auto [project_id, revision, payload] = TRY((conn.query_row<std::string, std::int64_t, std::string>(
      "SELECT project_id,revision,payload FROM procedure_sessions WHERE id=?1", id)));
  // The project is known only once the row has been read, so the scope is entered without it and
  // the project check is made here, before the payload is used.
  TRY(scope.gate(project_id, true));
  // This stops one window from overwriting another: if both loaded revision 4 and the first save
  // makes it 5, the second still sends 4 and must reload.
  if (revision != expected_revision) return fail(AppError::validation(kConflict));
  auto stored = proc::procedure_session_from_json(payload);
  if (!stored) return fail(AppError::validation(kUnreadableSession));

  const std::string actor = TRY(scope.actor());
  // What the technician may set: a validation or a review is the reviewer's, on the platform.
  const std::optional<proc::SessionState> asked = proc::session_state(incoming.state);
  // An unknown state word gives an empty optional, which equals none of the three and is therefore
  // refused.
  const bool settable = asked == proc::SessionState::kDraft || asked == proc::SessionState::kSubmitted ||
                        asked == proc::SessionState::kClosed;
  if (actor != incoming.creator || !settable || !proc::session_transition_allowed(incoming, *stored))
    return fail(AppError::validation(kForbiddenChange));
  // Only a submission needs the revision to be still published; a draft can be saved and a session
  // closed after it was withdrawn. Unlike at the start, the age of the catalogue is not limited
  // here.
  if (asked == proc::SessionState::kSubmitted) {
    const json catalogue = TRY(cache::read_procedure_catalog(conn));
    if (!catalog_has_published_item(catalogue, incoming.document.revision_id)) return fail(AppError::validation(kWithdrawn));
  }
  proc::ProcedureSession session = incoming;
  // The caller's update time is replaced by the local clock, and the same text goes into the
  // payload, the row and the history.
  session.updated_at = now_text(clock);
  if (!proc::validate_procedure_session(session)) return fail(AppError::validation(kIncompleteContent));

  const std::string text = proc::procedure_session_to_json(session);
  const std::int64_t next = expected_revision + 1;
  auto tx = TRY(conn.transaction());
  // The statement does not test the revision itself. It relies on the comparison above, so both
  // must stay within the same scope.
  TRY(conn.execute("UPDATE procedure_sessions SET revision=?2,payload=?3,updated_at=?4 WHERE id=?1", id, next, text,
                   session.updated_at));
  // Each save adds a history entry with the full payload under the new revision, whereas the
  // session row keeps only the latest state.
  TRY(conn.execute("INSERT INTO procedure_session_events VALUES(?1,?2,?3,?4,?5)", new_id(), id, next, text,
                   session.updated_at));
  // Queued inside the transaction, so a save that cannot be queued is not committed either.
  TRY(enqueue_procedure_session(conn, project_id, id, session, clock));
  TRY(tx.commit());
  return reply(id, next, session);
}

}  // namespace qv::commands::procedure
