// Project model publications: download, opening and installation.

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "cloud/platform_call.hpp"
#include "commands/knowledge/release.hpp"
#include "commands/project_models/project_models.hpp"
#include "domain/encoding.hpp"
#include "guards/guards.hpp"
#include "guards/project_access.hpp"
#include "platform/http_client.hpp"

namespace qv::commands::project_models {
namespace rp = reference_protocol;
namespace kn = qv::knowledge;
namespace release = qv::commands::knowledge;
using database::Connection;
using nlohmann::json;

namespace {

AppError unavailable() { return invalid(kUnavailableMessage); }

}  // namespace

Result<ProfileIds> profile_binding_ids(Connection& conn, std::string_view project_id, const Clock& clock) {
  if (!TRY(guards::is_project_accessible(conn, project_id, clock)))
    return fail(AppError::forbidden(std::string(guards::kProjectAccessRefusedMessage)));
  auto [organization, account] = TRY((conn.query_row<std::string, std::string>(
      "SELECT organization_id,account_id FROM cloud_profile_binding WHERE id=1")));
  return ProfileIds{std::move(organization), std::move(account)};
}

Result<kn::ProjectBundle> open_project_model_release(std::string_view envelope, const rp::ServerPublicKey& key,
                                                     const kn::CorpusBundle& corpus) {
  auto payload = rp::verify_signed_payload(envelope, key);
  if (!payload || payload->size() > rp::kSignedPayloadCap) return fail(unavailable());
  const std::string_view text(reinterpret_cast<const char*>(payload->data()), payload->size());
  if (!rp::reject_duplicate_keys(text)) return fail(unavailable());
  auto bundle = kn::read_project_bundle(text);
  if (!bundle || !kn::check_project_bundle(*bundle, corpus)) return fail(unavailable());
  return std::move(*bundle);
}

Status require_bundle_project(const kn::ProjectBundle& bundle, std::string_view organization_id,
                              std::string_view project_id) {
  if (bundle.scope.library || bundle.scope.organization != organization_id || bundle.scope.project != project_id)
    return fail(invalid(kOtherProjectMessage));
  return {};
}

Result<std::optional<ModelState>> project_model_state_read(Connection& conn, std::string_view organization_id,
                                                           std::string_view project_id) {
  auto row = TRY((conn.query_optional<std::int64_t, std::string>(
      "SELECT max_version,max_digest FROM project_model_state WHERE organization_id=?1 AND project_id=?2",
      organization_id, project_id)));
  if (!row) return std::optional<ModelState>();
  return std::optional<ModelState>(ModelState{std::get<0>(*row), std::move(std::get<1>(*row))});
}

Result<json> install_project_model_release(Connection& conn, std::string_view project_id, std::string_view envelope,
                                           const rp::ServerPublicKey& key, const kn::CorpusBundle& corpus,
                                           std::int64_t now, const Clock& clock) {
  const ProfileIds ids = TRY(profile_binding_ids(conn, project_id, clock));
  const kn::ProjectBundle bundle = TRY(open_project_model_release(envelope, key, corpus));
  TRY(require_bundle_project(bundle, ids.organization_id, project_id));
  if (bundle.expires_at < now || bundle.issued_at > now + release::kClockToleranceSeconds)
    return fail(invalid(kClockWindowMessage));

  auto tx = TRY(release::begin_write(conn));
  const auto state = TRY(project_model_state_read(conn, ids.organization_id, project_id));
  const std::uint64_t max_version = state ? static_cast<std::uint64_t>(state->max_version) : 0;
  const std::string max_digest = state ? state->max_digest : std::string();
  const std::string digest = qv::sha256_hex(envelope);
  if (bundle.version < max_version || (bundle.version == max_version && digest != max_digest))
    return fail(unavailable());
  TRY(observe_project_model_clock(conn, ids.organization_id, project_id, now));
  const auto version = static_cast<std::int64_t>(bundle.version);
  TRY(conn.execute("INSERT OR IGNORE INTO project_model_releases VALUES(?1,?2,?3,?4,?5)", ids.organization_id,
                   project_id, version, database::as_blob(envelope), now));
  TRY(conn.execute(
      "INSERT INTO project_model_state VALUES(?1,?2,?3,?4,?3,?5) ON CONFLICT(organization_id,project_id) DO UPDATE "
      "SET max_version=excluded.max_version,max_digest=excluded.max_digest,installed_version=excluded.installed_version,"
      "last_observed_at=max(project_model_state.last_observed_at,excluded.last_observed_at)",
      ids.organization_id, project_id, version, digest, now));
  TRY(tx.commit());

  json answer = json::object();
  answer["bindings"] = static_cast<std::uint64_t>(bundle.bindings.size());
  answer["referenceVersion"] = bundle.reference_version;
  answer["version"] = bundle.version;
  return answer;
}

Result<json> project_models_sync(App& app, std::string_view project_id) {
  if (!app.state) return fail(AppError::storage(std::string(guards::kStoreUnavailableMessage)));
  const Clock& clock = app.state->process.clock();
  const std::uint64_t generation = cloud::session_generation();
  std::string user_id;
  ProfileIds ids;
  {
    auto store = TRY(guards::lock_store_for_write(*app.state));
    user_id = TRY(guards::require_session(*store)).id;
    Connection& conn = *TRY(connection_of(*store));
    ids = TRY(profile_binding_ids(conn, project_id, clock));
  }
  // The store is free while the publication travels.
  const std::string path = "/project-knowledge/bundle?" +
                           net::form_query({{"organization", ids.organization_id}, {"project", std::string(project_id)}});
  const std::string body = TRY(release::fetch_release(
      app, path, kPublicationBodyLimit, release::FetchMessages{unavailable(), std::nullopt, invalid(kNoPublicationMessage)}));

  auto store = TRY(guards::lock_store_for_write(*app.state));
  const SessionUser user = TRY(guards::require_session(*store));
  if (user.id != user_id || cloud::session_generation() != generation) return fail(invalid(kSessionChangedMessage));
  Connection& conn = *TRY(connection_of(*store));
  const ProfileIds again = TRY(profile_binding_ids(conn, project_id, clock));
  if (again.organization_id != ids.organization_id || again.account_id != ids.account_id)
    return fail(invalid(kSessionChangedMessage));
  const kn::CorpusBundle corpus = TRY(release::load_installed_knowledge(conn));
  const auto key = TRY(release::knowledge_release_public_key());
  const std::int64_t now = clock.unix_seconds();
  return install_project_model_release(conn, project_id, body, key, corpus, now, clock);
}

}  // namespace qv::commands::project_models
