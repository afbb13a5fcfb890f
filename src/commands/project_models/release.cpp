// Project model publications: download, opening and installation.

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "cloud/platform_call.hpp"
#include "commands/knowledge/release.hpp"
#include "commands/project_models/project_models.hpp"
#include "domain/encoding.hpp"
#include "database/sql/profile_binding.hpp"
#include "database/sql/sqlite_error.hpp"
#include "guards/scope.hpp"
#include "platform/http_client.hpp"

namespace qv::commands::project_models {
namespace rp = reference_protocol;
namespace kn = qv::knowledge;
namespace release = qv::commands::knowledge;
using database::Connection;
using nlohmann::json;

namespace {

// One message for a bad signature, a malformed content and a refused version alike.
AppError release_unavailable() { return invalid(kUnavailableMessage); }

}  // namespace

// The access gate comes before the read, so a refused caller gets no identifiers.
Result<ProfileIds> profile_binding_ids(Connection& conn, std::string_view project_id, const Clock& clock) {
  TRY(guards::require_project_access(conn, project_id, clock));
  auto binding = TRY(database::profile_binding(conn));
  if (!binding) return fail(database::from_sqlite_error(database::SqliteFailure::other()));
  return ProfileIds{std::move(binding->organization_id), std::move(binding->account_id)};
}

// The signature is verified before anything in the payload is parsed. `text` is a view over
// `payload`, which must live until the bundle is read.
Result<kn::ProjectBundle> open_project_model_release(std::string_view envelope, const rp::ServerPublicKey& key,
                                                     const kn::CorpusBundle& corpus) {
  auto payload = rp::verify_signed_payload(envelope, key);
  if (!payload || payload->size() > rp::kSignedPayloadCap) return fail(release_unavailable());
  const std::string_view text(reinterpret_cast<const char*>(payload->data()), payload->size());
  // Duplicate keys are refused ahead of the reader, since JSON parsers commonly keep just one of
  // the two values, and two readers could then understand the same signed text differently.
  if (!rp::reject_duplicate_keys(text)) return fail(release_unavailable());
  auto bundle = kn::read_project_bundle(text);
  if (!bundle || !kn::check_project_bundle(*bundle, corpus)) return fail(release_unavailable());
  return std::move(*bundle);
}

Status require_bundle_project(const kn::ProjectBundle& bundle, std::string_view organization_id,
                              std::string_view project_id) {
  // A library-wide scope is refused even if its organisation and project fields would match.
  if (bundle.scope.library || bundle.scope.organization != organization_id || bundle.scope.project != project_id)
    return fail(invalid(kOtherProjectMessage));
  return {};
}

// An empty optional means that no publication was ever installed for this project, which the
// installation treats as version 0.
Result<std::optional<ModelState>> project_model_state_read(Connection& conn, std::string_view organization_id,
                                                           std::string_view project_id) {
  auto row = TRY((conn.query_optional<std::int64_t, std::string>(
      "SELECT max_version,max_digest FROM project_model_state WHERE organization_id=?1 AND project_id=?2",
      organization_id, project_id)));
  if (!row) return std::optional<ModelState>();
  return std::optional<ModelState>(ModelState{std::get<0>(*row), std::move(std::get<1>(*row))});
}

namespace {

// The installation once the gate has passed and `ids` were read.
Result<json> install_release_for(Connection& conn, const ProfileIds& ids, std::string_view project_id,
                                 std::string_view envelope, const rp::ServerPublicKey& key,
                                 const kn::CorpusBundle& corpus, std::int64_t now) {
  // Signature, content and scope are settled before the transaction opens, so a refused
  // publication writes nothing.
  const kn::ProjectBundle bundle = TRY(open_project_model_release(envelope, key, corpus));
  TRY(require_bundle_project(bundle, ids.organization_id, project_id));
  // With now at 1000 and a tolerance of 60, an expiry at 1000 is accepted and one at 999 refused;
  // an issue time of 1060 is accepted and 1061 refused. The tolerance covers a local clock that
  // runs late, not an expired publication.
  if (bundle.expires_at < now || bundle.issued_at > now + release::kClockToleranceSeconds)
    return fail(invalid(kClockWindowMessage));

  // The highest version is read and raised in one transaction, so the comparison and the write
  // rest on the same state.
  auto tx = TRY(conn.transaction());
  const auto state = TRY(project_model_state_read(conn, ids.organization_id, project_id));
  // Without a state the floor is version 0 with an empty digest, which no SHA-256 text equals: a
  // first publication must therefore be version 1 or higher.
  const std::uint64_t max_version = state ? static_cast<std::uint64_t>(state->max_version) : 0;
  const std::string max_digest = state ? state->max_digest : std::string();
  // Taken over the envelope as received, not over its payload: the same content signed into a
  // different envelope has another digest.
  const std::string digest = qv::sha256_hex(envelope);
  // With version 7 stored, 6 is refused, 8 is accepted, and 7 is accepted only as the very same
  // envelope, so a repeated synchronisation succeeds while one version number can never stand for
  // two contents.
  if (bundle.version < max_version || (bundle.version == max_version && digest != max_digest))
    return fail(release_unavailable());
  // Runs inside this transaction, unlike in prepare(): the raised mark is kept only if the
  // installation commits.
  TRY(observe_project_model_clock(conn, ids.organization_id, project_id, now));
  const auto version = static_cast<std::int64_t>(bundle.version);
  TRY(conn.execute("INSERT OR IGNORE INTO project_model_releases VALUES(?1,?2,?3,?4,?5)", ids.organization_id,
                   project_id, version, database::as_blob(envelope), now));
  // The version is bound once as ?3 and used twice, so the highest and the installed version move
  // together. On a conflict max() keeps a later observation, which the tolerance may have let
  // through.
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

}  // namespace

// Gate and installation for a caller that already holds an envelope. project_models_sync runs the
// gate itself and goes straight to install_release_for.
Result<json> install_project_model_release(Connection& conn, std::string_view project_id, std::string_view envelope,
                                           const rp::ServerPublicKey& key, const kn::CorpusBundle& corpus,
                                           std::int64_t now, const Clock& clock) {
  const ProfileIds ids = TRY(profile_binding_ids(conn, project_id, clock));
  return install_release_for(conn, ids, project_id, envelope, key, corpus, now);
}

// Enters the store twice, with the download in between. What was read in the first scope is only a
// basis for the request; the second scope checks it again before installing.
Result<json> project_models_sync(App& app, std::string_view project_id) {
  if (!app.state) return fail(AppError::storage(std::string(guards::kStoreUnavailableMessage)));
  const Clock& clock = app.state->process.clock();
  // Declared outside the block because both must outlive the first scope.
  ProfileIds ids;
  guards::Ticket ticket;
  {
    auto scope = TRY(guards::enter(*app.state));
    ids = TRY(profile_binding_ids(scope.conn(), project_id, clock));
    // Gives up the scope for a ticket, the only way back in through reenter().
    ticket = std::move(scope).leave(invalid(kSessionChangedMessage));
  }
  // The store is free while the publication travels.
  const std::string path = "/project-knowledge/bundle?" +
                           platform::form_query({{"organization", ids.organization_id}, {"project", std::string(project_id)}});
  const std::string body = TRY(release::fetch_release(
      app, path, kPublicationBodyLimit, release::FetchMessages{release_unavailable(), std::nullopt, invalid(kNoPublicationMessage)}));

  auto scope = TRY(guards::reenter(ticket));
  Connection& conn = scope.conn();
  // Access and binding may have changed during the download, so the gate runs again and both the
  // organisation and the account must be the same as before.
  const ProfileIds again = TRY(profile_binding_ids(conn, project_id, clock));
  if (again.organization_id != ids.organization_id || again.account_id != ids.account_id)
    return fail(invalid(kSessionChangedMessage));
  // Loaded after the download, so that the publication is checked against the corpus installed now
  // and not one replaced in the meantime.
  const kn::CorpusBundle corpus = TRY(release::load_installed_knowledge(conn));
  const auto key = TRY(release::knowledge_release_public_key());
  // Read this late so that a slow download counts against the expiry.
  const std::int64_t now = clock.unix_seconds();
  return install_release_for(conn, again, project_id, body, key, corpus, now);
}

}  // namespace qv::commands::project_models
