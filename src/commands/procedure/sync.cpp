// The full refresh of the procedure library from the documentary server.

#include <set>
#include <string>

#include "cloud/central_session.hpp"
#include "commands/procedure/procedure.hpp"
#include "database/procedure_cache/cache.hpp"
#include "guards/project_access.hpp"
#include "guards/scope.hpp"
#include "platform/peers.hpp"
#include "reference_protocol/procedure/manifest.hpp"

namespace qv::commands::procedure {
namespace {

using nlohmann::json;
namespace cache = database::procedure_cache;

// Starts with a space because the count is put in front of it, as in "2 mode(s) opératoire(s)…".
constexpr std::string_view kWarningText =
    " mode(s) opératoire(s) n’ont pas pu être mis à jour. Réessayez avec une connexion disponible.";

}  // namespace

// The manifest is fetched and verified before a guard scope is entered. A first scope then updates
// the cache and closes before the downloads start; a second one runs the maintenance and reads the
// listing.
Result<json> sync_procedures(App& app, const Settings& settings) {
  // Captured before the first request and compared after each network stage, so a reply obtained
  // for one session is not applied under another.
  const SessionKey key = TRY(capture_procedure_session(app));
  const auto credentials = TRY(cloud::central_session(app));
  const auto client =
      TRY(cloud::documentary_client(platform::peers_of(app), credentials.device_proof, cloud::DocumentaryTimeouts::Standard));
  const std::string path = "/procedures/manifest?" + std::string(proc::kCapabilityQuery);
  const std::string bytes = TRY(cloud::documentary_exchange(client, "GET", path, credentials.access_token,
                                                            std::nullopt, proc::kManifestReplyCap, settings.wait));
  const auto public_key = TRY(proc::load_procedure_public_key(settings.key_pem));
  const json manifest = TRY(proc::verify_procedure_manifest(bytes, public_key));
  TRY(ensure_session_unchanged(app, key));

  // Declared outside the scope because the download loop reads it after that scope has closed.
  std::set<std::string> kept;
  {
    auto scope = TRY(guards::enter(*app.state, {.library = "procedures"}));
    SessionUser user = scope.user();
    // The user may have changed between the check above and entering the scope, so the id is
    // compared again here.
    if (user.id != key.user_id) return fail(proc::invalid_procedure_package_error());
    const json stored = TRY(cache::read_procedure_catalog(scope.conn()));
    // Must come before the deletions: a manifest older than the stored catalogue then removes
    // nothing.
    if (proc::manifest_older_than_catalogue(proc::catalogue_instant(stored), manifest))
      return fail(proc::invalid_procedure_package_error());
    const auto purged = TRY(proc::purged_procedure_sources(manifest));
    TRY(cache::delete_procedure_source(scope.conn(), purged));
    const std::int64_t now = now_seconds(settings, *app.state);
    TRY(cache::prune_procedure_cache(scope.conn(), manifest, now));
    // Selects what deserves a download: pinned procedures, and those opened less than kKeepSeconds
    // ago. One opened exactly kKeepSeconds ago is left out.
    TRY(scope.conn().query("SELECT procedure_id FROM procedure_preferences WHERE pinned=1 OR last_opened>?1",
                           now - cache::kKeepSeconds, [&](database::Row& row) -> Status {
                             kept.insert(TRY(row.get<std::string>(0)));
                             return {};
                           }));
  }

  int warnings = 0;
  for (const json& item : manifest["items"]) {
    const std::string& procedure_id = item["document"]["procedureId"].get_ref<const std::string&>();
    // The loop follows the manifest, so a pinned procedure that the manifest does not list is not
    // requested.
    if (!kept.contains(procedure_id)) continue;
    auto done = download_procedure(app, client, credentials.access_token, item["id"].get<std::string>(), key,
                                   settings);
    // A failed download is counted instead of returned, so the remaining procedures still get
    // their turn.
    if (!done) ++warnings;
  }

  TRY(ensure_session_unchanged(app, key));
  auto scope = TRY(guards::enter(*app.state, {}));
  TRY(cache::run_procedure_cache_maintenance(
      scope.conn(), settings.key_pem,
      now_seconds(settings, *app.state)));
  json listing = TRY(procedure_item_state(scope.conn()));
  if (warnings > 0 && listing.is_object()) listing["warning"] = std::to_string(warnings) + std::string(kWarningText);
  return listing;
}

Result<json> procedure_sync(App& app) { return sync_procedures(app, default_settings()); }

}  // namespace qv::commands::procedure
