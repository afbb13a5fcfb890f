/*
 * Reads a project's team from the central platform, with a stored copy to fall back on, and sends
 * team requests, withdrawals and candidate searches. project_team checks the role, answers locally
 * for a project without an organisation or not yet accepted, and otherwise posts, checks that
 * nothing moved meanwhile, then writes or reads the cache under the Store lock. The three other
 * commands take the organisation from bound_manager before posting and leave the cache alone. post
 * gives failures the texts that is_offline_team_error matches later, so the two must stay in step.
 */
#include "commands/cloud/team.hpp"

#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "cloud/account/account.hpp"
#include "cloud/business/platform_post.hpp"
#include "cloud/central_session.hpp"
#include "cloud/errors.hpp"
#include "cloud/platform_call.hpp"
#include "database/sync/outbox.hpp"
#include "database/sql/connection.hpp"
#include "domain/json/json.hpp"
#include "domain/text.hpp"
#include "guards/guards.hpp"
#include "database/sql/profile_binding.hpp"
#include "guards/project_access.hpp"
#include "guards/scope.hpp"

namespace qv::commands::cloud {
using namespace ::qv::cloud;
namespace {

using business::kSyncInterruptedMessage;
constexpr std::string_view kTeamPath = "/v1/projects/team";
constexpr std::string_view kRequestPath = "/v1/projects/team/request";
constexpr std::string_view kCancelPath = "/v1/projects/team/cancel";
constexpr std::string_view kCandidatesPath = "/v1/projects/team/candidates";

// Compared by exact text: rewording one of these messages where it is raised, without changing it
// here, turns a fallback to the cached team into a plain error.
constexpr std::string_view kOfflineMessages[] = {
    kCentralSessionRequiredMessage,
    "Renouvellement interrompu : reconnectez-vous en ligne.",
    kSyncInterruptedMessage,
    kServerUnavailableMessage,
    kInterruptedRenewalMessage,
    kIdentityUnreachableMessage,
};

// No answer, an unlisted status and an unreadable body share one message that is also in
// kOfflineMessages, so project_team meets them with the cached team. A 409 depends on the path: a
// new request meets one already pending, while on the other paths the request was already handled.
PlatformMessages team_messages(std::string_view path) {
  const AppError interrupted = AppError::session(kSyncInterruptedMessage);
  return PlatformMessages{
      .no_answer = interrupted,
      .unauthorized = AppError::session(business::kCentralRefusedMessage),
      .forbidden = AppError::forbidden(business::kResourceForbiddenMessage),
      .statuses =
          {{404, AppError::session("La plateforme n’est pas encore à jour pour la gestion d’équipe. Réessayez après "
                                   "sa mise à jour.")},
           {409, AppError::session(path == kRequestPath ? business::kTeamPendingMessage : business::kTeamHandledMessage)},
           {422, AppError::session("Demande incomplète : choisissez un technicien ou saisissez une adresse e-mail "
                                   "valide.")}},
      .other_status = interrupted,
      .bad_body = interrupted,
  };
}

Result<nlohmann::json> post(App& app, std::string_view path, const nlohmann::json& body) {
  return platform_error_message(app, path, body, team_messages(path));
}

// Fails with a storage error when the App has no state, so callers may dereference the result
// without a check.
Result<AppState*> team_state(App& app) {
  if (!app.state) return fail(AppError::storage(guards::kStoreUnavailableMessage));
  return app.state;
}

// The organisation of the binding, refusing an unbound workstation (request, cancel, candidates).
Result<std::string> bound_manager(App& app, std::string_view project_id) {
  AppState* state = TRY(team_state(app));
  // The final argument is true here and false in project_team, because reading is open to every
  // role while these commands need the manager.
  auto manager = TRY(guards::require_bound_vt_manager(*state, project_id, true));
  if (!manager.organization_id) return fail(AppError::session(kTeamUnboundMessage));
  return std::move(*manager.organization_id);
}

// The lists are present but empty so that the page gets the same shape as from the platform; the
// caller adds `offline` or `pendingSync` to say why.
nlohmann::json local_answer(guards::ProjectRole role) {
  return nlohmann::json{{"role", guards::project_role_name(role)},
                        {"members", nlohmann::json::array()},
                        {"requests", nlohmann::json::array()}};
}

// Runs `fn(conn)` under the Store lock (central check, then the lock). The team is the platform's, answered to
// the central session: its offline copy is read and written as the platform work it stands for.
template <class F>
auto with_store(AppState& state, F&& fn) -> decltype(fn(std::declval<database::Connection&>())) {
  // The lock belongs to this local and ends on return, so fn must not hand back anything that
  // points into the connection. project_team takes it anew for each step and posts in between.
  auto store = TRY(guards::hold_store_without_session(state));
  database::Connection* conn = TRY(connection_of(*store));
  return fn(*conn);
}

// A missing row is not an error: it reads as a team with no members and no requests. A row whose
// payload does not parse is an error.
Result<nlohmann::json> team_cache_read(database::Connection& conn, std::string_view account, std::string_view organization,
                                       std::string_view project) {
  auto payload = conn.query_optional<std::string>(
      "SELECT payload FROM project_team_cache WHERE account_id=?1 AND organization_id=?2 AND project_id=?3", account,
      organization, project);
  if (!payload) return fail(payload.error().to_app_error());
  if (!*payload) return nlohmann::json{{"members", nlohmann::json::array()}, {"requests", nlohmann::json::array()}};
  auto value = json::parse(**payload);
  if (!value) return fail(cloud_error_from_json(value.error()));
  return std::move(*value);
}

Status team_cache_write(database::Connection& conn, std::string_view account, std::string_view organization,
                        std::string_view project, const nlohmann::json& reply) {
  // VALUES names no columns, so the arguments must follow the table's own column order. A second
  // write for the same account, organisation and project replaces the payload.
  auto written = conn.execute(
      "INSERT INTO project_team_cache VALUES(?1,?2,?3,?4) ON CONFLICT(account_id,organization_id,project_id) DO "
      "UPDATE SET payload=excluded.payload",
      account, organization, project, json::to_text(reply));
  if (!written) return fail(written.error().to_app_error());
  return {};
}

// The platform's or the cache's team as an object to set keys on (null counts as empty).
Result<nlohmann::json> as_object(nlohmann::json value) {
  if (value.is_null()) return nlohmann::json::object();
  // In project_team this error goes straight to the caller: the choice between reply and cache has
  // already been made by then, and nothing is written.
  if (!value.is_object()) return fail(AppError::session(kSyncInterruptedMessage));
  return value;
}

// Blank text counts as absent, so an e-mail of spaces is sent as null rather than as an empty
// address.
std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view t = text::trim_white_space(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

std::string trimmed_or_empty(const std::optional<std::string>& text) {
  return text ? std::string(text::trim_white_space(*text)) : std::string();
}

}  // namespace

// The kind alone cannot decide, since the 404, 409 and 422 answers are session errors too and have
// to reach the user instead of being hidden behind the cached team.
bool is_offline_team_error(const AppError& error) {
  if (error.kind() != ErrorKind::Session) return false;
  for (auto m : kOfflineMessages)
    if (error.message() == m) return true;
  return false;
}

Result<nlohmann::json> project_team(App& app, std::string_view project_id) {
  AppState* state = TRY(team_state(app));
  const guards::BoundVtManager first = TRY(guards::require_bound_vt_manager(*state, project_id, false));
  if (!first.organization_id) {
    nlohmann::json answer = local_answer(first.role);
    answer["offline"] = true;
    return answer;
  }
  const std::string organization = *first.organization_id;
  // A project without a sync base is not known to the platform yet, so it is answered here without
  // sending a request.
  const bool accepted = TRY(with_store(
      *state, [&](database::Connection& conn) { return database::has_sync_base(conn, protocol::EntityKind::kProject, project_id); }));
  if (!accepted) {
    nlohmann::json answer = local_answer(first.role);
    answer["pendingSync"] = true;
    return answer;
  }
  // Taken before the request; comparing it with the value after the reply is what reveals a change
  // of session in between.
  const std::uint64_t generation = ::qv::cloud::session_generation();
  // Also read before the request, so the cache row written or read below belongs to the account
  // that asked.
  const std::string account = TRY(with_store(*state, [](database::Connection& conn) -> Result<std::string> {
    return TRY(database::bound_profile(conn)).account_id;
  }));
  auto reply = post(app, kTeamPath, nlohmann::json{{"organizationId", organization}, {"projectId", project_id}});
  // Whatever the request gave, an answer of another session is dropped: a 401 moves the generation on, so two
  // 401s end here too.
  TRY(guards::check_central_guard(state->process));
  if (::qv::cloud::session_generation() != generation) return fail(AppError::session(kProfileChangedMessage));
  // The rights may have changed while the request was under way. This second check refuses a lost
  // access, and its role is the one shown with the cached team.
  const guards::BoundVtManager again = TRY(guards::require_bound_vt_manager(*state, project_id, false));
  return with_store(*state, [&](database::Connection& conn) -> Result<nlohmann::json> {
    // Only an unreachable platform or a missing session leads to the cache; a refusal such as 403
    // is returned as it is.
    if (!reply && !is_offline_team_error(reply.error())) return fail(reply.error());
    if (reply) {
      nlohmann::json team = TRY(as_object(std::move(*reply)));
      // Stored before `offline` is set, so the payload stays as the platform sent it and the flag
      // is decided anew at each reading.
      TRY(team_cache_write(conn, account, organization, project_id, team));
      team["offline"] = false;
      return team;
    }
    nlohmann::json team = TRY(as_object(TRY(team_cache_read(conn, account, organization, project_id))));
    // The stored role may be out of date, so the current local one replaces it. Pending requests
    // are emptied below because their state cannot be confirmed offline.
    team["role"] = guards::project_role_name(again.role);
    team["offline"] = true;
    team["requests"] = nlohmann::json::array();
    return team;
  });
}

Result<nlohmann::json> project_team_request(App& app, std::string_view project_id, std::optional<std::string> account_id,
                                            std::optional<std::string> email, std::optional<std::string> display_name,
                                            std::optional<std::string> note) {
  const std::string organization = TRY(bound_manager(app, project_id));
  // The absent values differ: accountId and email go as null, displayName and note as empty
  // strings. accountId is sent untrimmed.
  nlohmann::json body{{"organizationId", organization},
                      {"projectId", project_id},
                      {"accountId", account_id ? nlohmann::json(*account_id) : nlohmann::json(nullptr)},
                      {"email", nullptr},
                      {"displayName", trimmed_or_empty(display_name)},
                      {"note", trimmed_or_empty(note)}};
  if (auto e = trimmed_or_none(email)) body["email"] = *e;
  return post(app, kRequestPath, body);
}

Status project_team_cancel(App& app, std::string_view project_id, std::string_view id) {
  const std::string organization = TRY(bound_manager(app, project_id));
  // The reply's content is dropped; only success or failure matters to the caller.
  TRY(post(app, kCancelPath, nlohmann::json{{"organizationId", organization}, {"projectId", project_id}, {"id", id}}));
  return {};
}

Result<nlohmann::json> project_team_candidates(App& app, std::string_view project_id, std::string_view query) {
  // Runs before the length test, so an unbound workstation gets its refusal even for an empty
  // query.
  const std::string organization = TRY(bound_manager(app, project_id));
  const std::string_view trimmed = text::first_chars(text::trim_white_space(query), kTeamQueryChars);
  // Fewer than two characters: nothing worth searching.
  if (text::first_chars(trimmed, 1).size() == trimmed.size()) return nlohmann::json{{"items", nlohmann::json::array()}};
  return post(app, kCandidatesPath,
              nlohmann::json{{"organizationId", organization}, {"projectId", project_id}, {"query", trimmed}});
}

}  // namespace qv::commands::cloud
