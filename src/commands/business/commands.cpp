// The commands that ask the central platform once: the push registration, the project deletion, the mission
// purge and the remote project knowledge. The Store is held only before and after the request; every reply is checked against the
// central guard and the session generation first.

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "cloud/business/platform_post.hpp"
#include "cloud/business/session.hpp"
#include "cloud/platform_call.hpp"
#include "commands/business/business.hpp"
#include "commands/missions/missions.hpp"
#include "commands/projects/store.hpp"
#include "database/schema/project_purge.hpp"
#include "database/sql/sqlite_error.hpp"
#include "database/sync/pull_store.hpp"
#include "database/sql/profile_binding.hpp"
#include "guards/active_data_dir.hpp"
#include "guards/guards.hpp"
#include "guards/scope.hpp"

namespace qv::commands::business {
namespace {

using database::Connection;
namespace cb = cloud::business;

// Runs one-shot requests to the platform, each command in the same order: check locally under the
// Store, release it, send, check the reply, then write or answer. The session generation is read
// before the request and compared afterwards, except in push_register, which writes nothing
// locally. The two deletions hold the central permit until they return, and remove local rows only
// once the platform has confirmed the very id sent; a project of an unbound profile is removed
// without asking.
constexpr std::string_view kAgentDeleteMessage = "Seuls le responsable VT du chantier et un administrateur peuvent le supprimer.";
constexpr std::string_view kDeleteMismatchMessage =
    "Le chantier a changé ou le numéro saisi est incorrect. Actualisez la liste.";
constexpr std::string_view kMissionPurgeUnboundMessage = "Connexion à la plateforme requise pour supprimer une mission.";

// Also stands for a missing profile binding in push_register and project_knowledge_remote.
AppError storage_failure() { return database::from_sqlite_error(database::SqliteFailure::other()); }

// An unbound profile is a success with an empty value, not an error, because callers differ:
// delete_project goes on locally, while mission_purge and push_register refuse.
Result<std::optional<std::string>> select_binding_organization(Connection& conn) {
  auto binding = TRY(database::profile_binding(conn));
  if (!binding) return std::optional<std::string>();
  return std::move(binding->organization_id);
}

// The session may change while the request waits. A generation that differs from the one read
// before sending means the reply belongs to an earlier session, so nothing from it may be written.
Status after_reply(AppState& state, std::uint64_t generation) {
  TRY(guards::check_central_guard(state.process));
  if (cloud::session_generation() != generation) return fail(AppError::session(cb::kProfileChangedMessage));
  return {};
}

// The flag must be a real boolean true and the id must match: for p1, a reply with deleted true
// and projectId p2 is refused, and so is deleted given as 1. The type tests come before get and
// get_ref, which throw on another type.
bool reply_confirms(const nlohmann::json& reply, std::string_view flag, std::string_view key, std::string_view id) {
  if (!reply.is_object()) return false;
  const auto f = reply.find(std::string(flag));
  const auto k = reply.find(std::string(key));
  return f != reply.end() && f->is_boolean() && f->get<bool>() && k != reply.end() && k->is_string() &&
         k->get_ref<const std::string&>() == id;
}

}  // namespace

// Nothing to start here: the command exists so that the call succeeds, and it answers null.
Result<nlohmann::json> push_start(App&) { return nlohmann::json(nullptr); }

Result<nlohmann::json> push_register(App& app, std::string platform, std::string token) {
  // Checked before anything else, byte for byte; nothing is sent.
  if ((platform != "ios" && platform != "android") || token.size() < 16 || token.size() > 4096) {
    // Token lengths of 16 and 4096 bytes are accepted, 15 and 4097 refused.
    return fail(cb::sync_interrupted_error());
  }
  if (!app.state) return fail(AppError::storage(guards::kStoreUnavailableMessage));
  std::string organization;
  {
    // The platform session alone stands for a registration: no local session is asked.
    auto store = TRY(guards::hold_store_without_session(*app.state));
    Connection& conn = *TRY(connection_of(*store));
    auto bound = TRY(select_binding_organization(conn));
    if (!bound) return fail(storage_failure());
    organization = std::move(*bound);
  }
  // The block above has closed, so the Store is free while the request runs.
  const nlohmann::json body = {{"organizationId", organization}, {"platform", platform}, {"token", token}};
  // A registration answered without a body is a registration all the same.
  TRY(cb::platform_post_with(app, "/v1/push/register", body, &cloud::central_session, true));
  return nlohmann::json(nullptr);
}

Result<nlohmann::json> delete_project(App& app, std::string id, std::int64_t revision, std::string confirmation) {
  // Held to the end of the function, so that the request and the local purge fall under the same
  // permit. When it is not granted, the command gives up with a message to retry.
  const auto permit = cloud::try_central_operation();
  if (!permit) return fail(AppError::session(kGateHeldMessage));
  if (!app.state) return fail(AppError::storage(guards::kStoreUnavailableMessage));
  AppState& state = *app.state;
  // Read before the checks and the request, so that a session change at any point up to the reply
  // is noticed by after_reply.
  const std::uint64_t generation = cloud::session_generation();
  std::optional<std::string> organization;
  std::int64_t server_revision = 0;
  {
    auto scope = TRY(guards::enter(state, {.writes = true, .project = id}));
    Connection& conn = scope.conn();
    const projects::ProjectHeading project = TRY(projects::project_heading(conn, id));
    const std::string& number = project.number;
    const std::int64_t stored_revision = project.revision;
    if (scope.role() == guards::ProjectRole::Agent) return fail(AppError::session(kAgentDeleteMessage));
    // The caller must have seen the current row and typed the project number exactly; a stale list
    // or a typing error stops here, before anything is sent.
    if (revision != stored_revision || confirmation != number) return fail(AppError::session(kDeleteMismatchMessage));
    organization = TRY(select_binding_organization(conn));
    // Two revisions are in play: the caller's was compared with the local row, while the platform
    // gets the one recorded for its own side. The initial 0 is never sent, since the request is
    // made only when an organization is bound.
    if (organization) server_revision = TRY(database::server_project_revision(conn, id));
  }
  // Without a bound organization the platform is not asked, and the local purge below is the whole
  // deletion.
  if (organization) {
    TRY(guards::check_central_guard(state.process));
    const nlohmann::json body = {{"confirmation", confirmation},
                                 {"organizationId", *organization},
                                 {"projectId", id},
                                 {"revision", server_revision}};
    const nlohmann::json reply = TRY(cb::platform_post(app, "/v1/projects/delete", body));
    TRY(after_reply(state, generation));
    // Leaving here keeps the local project and its drafts untouched, since the purge has not
    // begun.
    if (!reply_confirms(reply, "deleted", "projectId", id)) return fail(cb::sync_interrupted_error());
  }
  {
    // The drafts' folder is found before the Store is held: the central guard is never taken with it.
    std::filesystem::path drafts_dir;
    // Stays empty without central sessions; the draft purge below has the same condition, so the
    // empty path is not used.
    if (app.central_sessions) drafts_dir = TRY(guards::active_data_dir(app));
    // What the platform confirmed deleted goes here too, as a replication step does: no gate again. The
    // project's drafts go in the same transaction, so that a failure keeps both.
    auto store = TRY(guards::hold_store_without_session(state));
    Connection& conn = *TRY(connection_of(*store));
    auto tx = TRY(conn.transaction());
    TRY(database::purge_project_locally(conn, id));
    if (app.central_sessions) TRY(app.central_sessions->purge_project_recovery_drafts(drafts_dir, id));
    TRY(tx.commit());
  }
  // Sent after the commit and outside the block holding the Store, so a listener that reads the
  // database finds the project already gone and the Store free.
  app.emit(cb::kAccessChangedEvent, cb::denied_payload({id}));
  return nlohmann::json(nullptr);
}

Result<nlohmann::json> mission_purge(App& app, std::string id) {
  const auto permit = cloud::try_central_operation();
  if (!permit) return fail(AppError::session(kGateHeldMessage));
  if (!app.state) return fail(AppError::storage(guards::kStoreUnavailableMessage));
  AppState& state = *app.state;
  const std::uint64_t generation = cloud::session_generation();
  std::string project;
  std::string organization;
  {
    auto scope = TRY(guards::enter(state));
    Connection& conn = scope.conn();
    // The check also yields the mission's project id, which the request needs.
    project = TRY(missions::mission_purge_check(conn, scope.user(), id, state.process));
    auto bound = TRY(select_binding_organization(conn));
    // Unlike a project, a mission is not purged locally when the profile is unbound.
    if (!bound) return fail(AppError::session(kMissionPurgeUnboundMessage));
    organization = std::move(*bound);
  }
  TRY(guards::check_central_guard(state.process));
  const nlohmann::json body = {{"missionId", id}, {"organizationId", organization}, {"projectId", project}};
  const nlohmann::json reply = TRY(cb::platform_post(app, "/v1/missions/purge", body));
  TRY(after_reply(state, generation));
  if (!reply_confirms(reply, "purged", "missionId", id)) return fail(cb::sync_interrupted_error());
  // The platform has purged it: the local purge follows as a replication step does.
  auto store = TRY(guards::hold_store_without_session(state));
  // The Store was released for the request, so the connection is taken afresh here; the one used
  // for the check must not be kept across it.
  Connection& conn = *TRY(connection_of(*store));
  auto tx = TRY(conn.transaction());
  TRY(missions::apply_mission_purge(conn, id, state.process.clock()));
  TRY(tx.commit());
  return nlohmann::json(nullptr);
}

Result<nlohmann::json> project_knowledge_remote(App& app, std::string project_id, std::string action,
                                                std::optional<std::string> query,
                                                std::optional<std::string> version_id,
                                                std::optional<std::string> plan_id,
                                                std::optional<std::string> expected_sha) {
  static const std::pair<std::string_view, std::string_view> kPaths[] = {
      {"search", "/v1/business/knowledge/search"},
      {"prepare", "/v1/business/knowledge/prepare"},
      {"version", "/v1/business/knowledge/version"},
      {"geo_plan", "/v1/business/knowledge/geo/plan"},
      {"geo_search", "/v1/business/knowledge/geo/search"},
  };
  // Stays empty for an action outside the table, which is then refused before the Store or the
  // platform is touched.
  std::string_view path;
  for (const auto& [name, p] : kPaths)
    if (action == name) path = p;
  if (path.empty()) return fail(cb::sync_interrupted_error());
  if (!app.state) return fail(AppError::storage(guards::kStoreUnavailableMessage));
  AppState& state = *app.state;
  TRY(guards::check_central_guard(state.process));
  const std::uint64_t generation = cloud::session_generation();

  using Identity = std::tuple<std::string, std::string>;
  // Each call enters the project's scope and leaves it on return, so the Store is not held during
  // the request. It runs before and after, which also repeats the project's access check once the
  // reply is in.
  auto bound_identity = [&]() -> Result<Identity> {
    auto scope = TRY(guards::enter(state, {.project = project_id}));
    auto binding = TRY(database::profile_binding(scope.conn()));
    if (!binding) return fail(storage_failure());
    return Identity{std::move(binding->organization_id), std::move(binding->account_id)};
  };
  const Identity before = TRY(bound_identity());

  // An absent value is sent as an explicit null, so the key is present in the body either way.
  auto text_or_null = [](const std::optional<std::string>& v) { return v ? nlohmann::json(*v) : nlohmann::json(nullptr); };
  nlohmann::json body = {{"organizationId", std::get<0>(before)}, {"projectId", project_id}, {"query", text_or_null(query)}};
  // The prefix decides the extra keys: geo_plan and geo_search carry planId and expectedSha, while
  // search, prepare and version carry versionId. The name query goes with all five.
  if (action.starts_with("geo_")) {
    body["planId"] = text_or_null(plan_id);
    body["expectedSha"] = text_or_null(expected_sha);
  } else {
    body["versionId"] = text_or_null(version_id);
  }
  nlohmann::json reply = TRY(cb::platform_post(app, path, body));
  TRY(after_reply(state, generation));
  const Identity after = TRY(bound_identity());
  // The generation is compared again because reading the identity takes time after the first
  // check. The reply is handed out only if organization, account and session are the same as
  // before the request.
  if (after != before || cloud::session_generation() != generation) return fail(cb::sync_interrupted_error());
  return reply;
}

}  // namespace qv::commands::business
