// The remote library sync and its status.

#include "commands/references/remote_sync.hpp"

#include <unordered_set>

#include "app/app_state.hpp"
#include "app/session_generation.hpp"
#include "cloud/central_session.hpp"
#include "cloud/documentary_credentials.hpp"
#include "cloud/reference_download.hpp"
#include "cloud/remote_operation.hpp"
#include "commands/references/library.hpp"
#include "commands/references/ns1_services.hpp"
#include "commands/references/remote.hpp"
#include "commands/references/remote_catalog.hpp"
#include "commands/references/remote_store.hpp"
#include "database/sealed/reference_objects.hpp"
#include "domain/encoding.hpp"
#include "guards/guards.hpp"
#include "guards/project_access.hpp"
#include "guards/scope.hpp"
#include "platform/peers.hpp"
#include "reference_protocol/loading.hpp"
#include "reference_protocol/rfc3339.hpp"
#include "reference_protocol/search/validation.hpp"
#include "reference_protocol/signed_envelope.hpp"

namespace qv::commands::references {
namespace fs = std::filesystem;
namespace rp = reference_protocol;
using nlohmann::json;

namespace {

struct Credentials {
  std::optional<std::string> bearer;
  std::optional<std::string> device_proof;
};

// In central mode the token and the device proof both come from the central session. Otherwise the
// vault is asked under the user's id, and there is no device proof.
Result<Credentials> request_credentials(App& app, const SessionUser& user, platform::Vault& vault) {
  if (guards::central_mode(app.state->process)) {
    const cloud::CentralCredentials central = TRY(cloud::central_session(app));
    return Credentials{central.access_token, central.device_proof};
  }
  // The read credential wins and the publish one stands in when it is absent. With neither, the
  // bearer stays empty and the request goes out without one; a failed vault read of either entry
  // ends the call.
  auto read = TRY(cloud::read_documentary_credential(vault, user.id, "read"));
  auto publish = TRY(cloud::read_documentary_credential(vault, user.id, "publish"));
  return Credentials{read ? std::move(read) : std::move(publish), std::nullopt};
}

// One withdrawal or purge record naming the document is enough. The sync uses this to avoid
// downloading files of a document the same catalogue takes away.
bool listed_as_gone(const rp::Catalog& catalog, std::string_view document_id) {
  for (const auto& w : catalog.withdrawals)
    if (w.document_id == document_id) return true;
  for (const auto& p : catalog.purges)
    if (p.document_id == document_id) return true;
  return false;
}

}  // namespace

SyncSettings default_sync_settings() {
  return SyncSettings{platform::catalog_key_pem(platform::default_peer_settings()), &platform::native_vault(), {}};
}

// Returns true when the references were included, and false both for a server still in bootstrap
// and for an installation with the references reserved. The steps run in a fixed order: fetch and
// load the catalogue, journal it, store its indexes, download its files, then install. A failure
// before the last step therefore leaves the installed catalogue as it was.
Result<bool> sync_remote_library(App& app, const SessionUser& user, bool references_reserved,
                                 const SyncSettings& settings) {
  if (!app.state) return fail(AppError::storage(guards::kStoreUnavailableMessage));
  // A reply fetched for one profile is never installed into the next one.
  const std::uint64_t generation = qv::session_generation();
  // Compares the live generation with the one captured before the first exchange. It is called
  // again after slow steps because the session can change while no scope is held.
  const auto profile_changed = [generation](std::string_view message) -> Status {
    if (qv::session_generation() != generation) return fail(invalid(message));
    return {};
  };
  const fs::path root = TRY(reference_objects_dir(app)).parent_path();
  // Held until the function returns, on success or error, so the whole sync from credentials to
  // purge runs under it.
  auto sync_lock = TRY(cloud::acquire_sync_lock(root / "reference-staging"));

  platform::Vault& vault = settings.vault ? *settings.vault : platform::native_vault();
  const Credentials credentials = TRY(request_credentials(app, user, vault));
  // These views point into credentials, which must stay alive and unchanged as long as bearer is
  // in use.
  const std::optional<std::string_view> bearer =
      credentials.bearer ? std::optional<std::string_view>(*credentials.bearer) : std::nullopt;
  const cloud::DocumentaryClient client = TRY(cloud::documentary_client(
      platform::peers_of(app), credentials.device_proof ? std::optional<std::string_view>(*credentials.device_proof)
                                                   : std::nullopt,
      cloud::DocumentaryTimeouts::Standard));

  // Entered once for the session and its right, left for every exchange with the server, re-entered for each
  // write: a write after the session changed is refused.
  std::string right = "references";
  guards::Ticket ticket;
  {
    auto scope = TRY(guards::enter(*app.state, {.connection = false}));
    // The caller obtained this user before the scope was entered, so the session may have moved to
    // someone else in between.
    if (scope.user().id != user.id) return fail(invalid(kSessionChangedDuringSyncMessage));
    // The ns1 right is preferred when both are held. The choice settles the catalogue path below
    // and is the right demanded again just before installation.
    if (scope.holds_library("ns1")) right = "ns1";
    ticket = std::move(scope).leave(invalid(kSessionChangedDuringSyncMessage));
  }
  const std::string catalog_path = right == "ns1" ? "/library.json" : "/references/library.json";

  const std::string envelope =
      TRY(cloud::documentary_exchange(client, "GET", catalog_path, bearer, std::nullopt, kCatalogReplyCap, settings.wait));
  auto key = rp::parse_server_public_key(settings.catalog_key_pem);
  if (!key) return fail(invalid(key.error()));
  auto loaded = rp::load_signed_catalog(envelope, *key);
  if (!loaded) return fail(invalid(loaded.error()));
  // A bootstrap answer carries no catalogue to install, so the sync stops before the journal is
  // written and the local copies remain.
  if (loaded->is_bootstrap()) {
    cloud::set_remote_progress("Bibliothèque distante en amorçage — copies locales conservées", 0, 0);
    return false;
  }
  TRY(profile_changed(kProfileChangedDuringSyncMessage));
  const rp::Catalog& catalog = loaded->catalog();
  const std::vector<std::uint8_t>& payload = loaded->payload;

  {
    auto scope = TRY(guards::reenter(ticket));
    database::Connection& conn = *TRY(connection_of(scope.store()));
    // The journal entry must come first: the UPDATE below finds its row by version and by the
    // SHA-256 of the payload, and would change nothing without it. The envelope is stored as
    // received, next to the payload taken from it.
    TRY(journal_signed_catalog(conn, catalog, payload));
    TRY(conn.execute("UPDATE reference_sync_journal SET signed_envelope=?1 WHERE version=?2 AND digest=?3",
                     database::as_blob(std::string_view(envelope)), static_cast<std::int64_t>(catalog.library_version),
                     sha256_hex(payload)));
  }

  auto descriptors = rp::validate_search_descriptors(catalog);
  if (!descriptors) return fail(invalid(descriptors.error()));
  // A 403 on an index or a PDF while the session holds the reference right is a refusal like any other: the
  // library already on the workstation stays. Only the lack of the right reserves the references.
  for (const auto& d : *descriptors) {
    if (references_reserved) break;
    TRY(cloud::check_not_cancelled());
    {
      // This scope closes before the download, so no store access is held during the network
      // exchange. An index already stored under its digest is skipped, which lets a sync that
      // stopped halfway fetch only what it lacks.
      auto scope = TRY(guards::reenter(ticket));
      database::Connection& conn = *TRY(connection_of(scope.store()));
      if (TRY(conn.query_row<bool>("SELECT EXISTS(SELECT 1 FROM reference_search_blobs WHERE sha256=?1)", d.sha256)))
        continue;
    }
    const std::string bytes =
        TRY(cloud::documentary_exchange(client, "GET", "/indexes/" + d.sha256, bearer, std::nullopt, kCatalogReplyCap,
                                        settings.wait));
    // A view over the reply and not a copy; bytes has to outlive both the validation and the
    // INSERT.
    const std::span<const std::uint8_t> raw(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    // The reply is checked against its descriptor before it can reach the table, since later syncs
    // skip a stored digest without looking at its content again.
    if (auto checked = rp::validate_search_index(raw, d); !checked) return fail(invalid(checked.error()));
    TRY(profile_changed(kIndexProfileChangedMessage));
    auto scope = TRY(guards::reenter(ticket));
    database::Connection& conn = *TRY(connection_of(scope.store()));
    // sum() over an empty table is NULL, hence the coalesce to 0. The limit is inclusive: with a
    // quota of 1000 and 900 bytes stored, an index of 100 is accepted and one of 101 is refused.
    // Indexes stored earlier in this loop count too.
    const auto stored = TRY(conn.query_row<std::int64_t>("SELECT coalesce(sum(length(payload)),0) FROM reference_search_blobs"));
    if (static_cast<std::uint64_t>(stored) + bytes.size() > kSearchBlobQuota) return fail(invalid(kSearchQuotaMessage));
    TRY(conn.execute("INSERT OR IGNORE INTO reference_search_blobs VALUES(?1,?2)", d.sha256, database::as_blob(raw)));
  }

  // The offline copies are put in the store before the catalogue's rows name them: held until those commit.
  std::optional<database::ReferenceObjectsHold> hold;
  // Declared at function level so that the hold lasts through the downloads, the installation and
  // the purges. It stays empty when the references are reserved, as nothing is downloaded then.
  if (!references_reserved) hold.emplace(TRY(database::hold_reference_objects(root / "reference-objects")));
  for (const auto& document : catalog.documents) {
    if (references_reserved) break;
    // Only documents whose number is an NS1 source are prepared offline. The others stay in the
    // catalogue passed to the installation, without a download here.
    if (!is_ns1_source_number(document.number) || listed_as_gone(catalog, document.id)) continue;
    for (const auto& edition : document.editions)
      for (const auto& file : edition.files) {
        // Cancellation and the profile are checked before each file, so a stop takes effect
        // between two files at the latest, and files already downloaded are not undone here.
        TRY(cloud::check_not_cancelled());
        TRY(profile_changed(kProfileChangedDuringSyncMessage));
        cloud::set_remote_progress("Préparation hors ligne de " + document.number, 0, file.size);
        TRY(cloud::download_reference_object(client, root, database::ObjectManifestEntry{file.sha256, file.size, file.pages},
                                             bearer, cloud::DownloadHooks{settings.wait, &app.state->process}));
      }
  }

  cloud::set_remote_progress("Installation du catalogue NS1", 0, 0);
  TRY(cloud::check_not_cancelled());
  TRY(profile_changed(kProfileChangedDuringSyncMessage));
  {
    auto scope = TRY(guards::reenter(ticket));
    // The right was read before the downloads, which can take long, so it is demanded again in the
    // same scope that installs.
    TRY(scope.require_library(right));
    // The flag can only turn on here. A references right lost during the sync leads to a reserved
    // installation and a purge; one gained during a sync that began reserved is not taken up,
    // because its indexes and files were not fetched.
    if (!scope.holds_library("references")) references_reserved = true;
    database::Connection& conn = *TRY(connection_of(scope.store()));
    // The catalogue rows are installed first, then the objects the catalogue purges are deleted,
    // and the restricted references go last, when the flag is final.
    TRY(install_catalog_version(conn, catalog, payload, references_reserved));
    TRY(delete_purged_objects(conn, catalog, root));
    if (references_reserved) TRY(purge_restricted_references(conn, root));
  }
  cloud::set_remote_progress(references_reserved ? "Catalogue NS1 à jour — référentiels réservés"
                                                 : "Catalogue à jour — sources NS1 disponibles hors ligne",
                             0, 0);
  return !references_reserved;
}

// Either library right opens the sync, but only the references right makes it fetch indexes and
// files. The scope closes before the remote session is opened, and sync_remote_library enters its
// own.
Result<json> run_remote_sync(App& app, const SyncSettings& settings) {
  if (!app.state) return fail(AppError::storage(guards::kStoreUnavailableMessage));
  bool has_references = false;
  {
    auto scope = TRY(guards::enter(*app.state, {.connection = false}));
    // Holding ns1 is enough. Without it, the references right is required, so a user with neither
    // gets that refusal.
    if (!scope.holds_library("ns1")) TRY(scope.require_library("references"));
    has_references = scope.holds_library("references");
  }
  const SessionUser user = TRY(open_remote_library_session(app, false));
  // Kept in a local until the end, so the operation spans the whole sync, including the error path
  // that writes the last progress label.
  auto operation = TRY(cloud::RemoteOperation::start());
  cloud::set_remote_progress("Vérification des mises à jour", 0, 0);
  auto included = sync_remote_library(app, user, !has_references, settings);
  if (!included) {
    // The message goes into the progress as well as into the result, so a screen that polls
    // reference_remote_status can show why the sync stopped.
    cloud::set_remote_progress(included.error().message(), 0, 0);
    return fail(included.error());
  }
  return json{{"referencesIncluded", *included}};
}

Result<json> reference_remote_sync(App& app) { return run_remote_sync(app, default_sync_settings()); }

// Only compares: it loads the signed catalogue and checks it against the local state, but neither
// journals nor installs it. The answer says whether the server has an active NS1 version and
// whether it differs from the local one.
Result<json> check_ns1_remote(App& app, const SyncSettings& settings) {
  if (!app.state) return fail(AppError::storage(guards::kStoreUnavailableMessage));
  guards::Ticket ticket;
  {
    auto scope = TRY(guards::enter(*app.state, {.library = "ns1", .connection = false}));
    ticket = std::move(scope).leave(AppError::validation(kCheckProfileChangedMessage));
  }
  const SessionUser user = TRY(open_remote_library_session(app, false));
  platform::Vault& vault = settings.vault ? *settings.vault : platform::native_vault();
  const Credentials credentials = TRY(request_credentials(app, user, vault));
  const cloud::DocumentaryClient client = TRY(cloud::documentary_client(
      platform::peers_of(app), credentials.device_proof ? std::optional<std::string_view>(*credentials.device_proof)
                                                   : std::nullopt,
      cloud::DocumentaryTimeouts::Standard));
  const std::optional<std::string_view> bearer =
      credentials.bearer ? std::optional<std::string_view>(*credentials.bearer) : std::nullopt;
  const std::string envelope =
      TRY(cloud::documentary_exchange(client, "GET", "/library.json", bearer, std::nullopt, kCatalogReplyCap, settings.wait));
  auto key = rp::parse_server_public_key(settings.catalog_key_pem);
  if (!key) return fail(invalid(key.error()));
  auto loaded = rp::load_signed_catalog(envelope, *key);
  if (!loaded) return fail(invalid(loaded.error()));
  // An answer fetched for one profile is never given to the next, the empty start's included.
  if (qv::session_generation() != ticket.generation()) return fail(AppError::validation(kCheckProfileChangedMessage));
  if (loaded->is_bootstrap()) return json{{"available", false}, {"update", false}};
  const rp::Catalog& catalog = loaded->catalog();

  auto scope = TRY(guards::reenter(ticket));
  database::Connection& conn = *TRY(connection_of(scope.store()));
  const RemoteStateHead head = TRY(read_remote_state_head(conn));
  // The catalogue must pass the comparison with the highest version and digest recorded locally
  // before its content is used for an answer.
  TRY(check_remote_rollback(conn, catalog, loaded->payload, head.max_version, head.max_digest));
  // Stays empty when no observation was recorded or when its text does not parse; the freshness
  // check then runs without it. The cast drops the part of the nanoseconds that the system clock
  // cannot hold.
  std::optional<std::chrono::system_clock::time_point> last_observed;
  if (head.last_observed_at)
    if (auto at = rp::parse_rfc3339(*head.last_observed_at))
      last_observed = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(at->seconds) + std::chrono::nanoseconds(at->nanos)));
  if (auto fresh = rp::check_catalog_freshness(catalog, std::chrono::system_clock::now(), last_observed); !fresh)
    return fail(invalid(fresh.error()));
  const bool available = catalog.ns1 && catalog.ns1->active_version;
  const auto local = TRY(ns1_services().active_version(conn));
  bool update = false;
  // The local id is first turned into its remote form, as the two are not comparable directly. No
  // active local version counts as an update, and the test for it comes first so that an empty
  // optional is not read. Without an available version, update stays false.
  if (available) update = !local || remote_entity_id("ns1-version", *local) != *catalog.ns1->active_version;
  return json{{"available", available}, {"update", update}};
}

Result<json> ns1_remote_check(App& app) { return check_ns1_remote(app, default_sync_settings()); }

Status ns1_catalogue_sync(App&) { return fail(invalid(kMobileOnlyMessage)); }

// Gathers the status from the local store and the in-memory progress, without contacting the
// server, so it can be polled while a sync runs.
Result<json> reference_remote_status(App& app) {
  if (!app.state) return fail(AppError::storage(guards::kStoreUnavailableMessage));
  auto scope = TRY(guards::enter(*app.state, {.polling = true}));
  database::Connection& conn = scope.conn();

  auto [max_version, installed_version, last_success, expires_at] =
      TRY((conn.query_row<std::int64_t, std::int64_t, std::optional<std::string>, std::optional<std::string>>(
          "SELECT max_version,installed_version,last_success_at,expires_at FROM reference_remote_state WHERE id=1")));
  if (max_version < 0 || installed_version < 0)
    return fail(database::DbError::own(database::DbError::Kind::ColumnType, "negative version").to_app_error());
  json status = json::object();
  status["maxVersion"] = max_version;
  status["installedVersion"] = installed_version;
  status["lastSuccess"] = last_success ? json(*last_success) : json(nullptr);
  status["expiresAt"] = expires_at ? json(*expires_at) : json(nullptr);
  // Counts distinct digests, so two file rows sharing one PDF count once. Only files tied to a
  // remote entity are counted, and the count comes from the rows, not from the disk.
  status["installedObjects"] = TRY(conn.query_row<std::int64_t>(
      "SELECT count(DISTINCT f.sha256) FROM reference_files f WHERE EXISTS(SELECT 1 FROM reference_remote_entities e "
      "WHERE e.kind='file' AND e.local_id=f.id)"));
  status["authority"] = guards::central_mode(app.state->process) ? "central" : "legacy-migration";
  status["running"] = cloud::remote_operation_running();
  // The live progress wins. Without it, a resting label is built from the installed version, where
  // 0 means nothing was installed yet.
  if (auto progress = cloud::remote_progress()) {
    status["progress"] = *progress;
  } else {
    status["progress"] = json{{"done", 0},
                              {"label", installed_version == 0 ? "Aucun référentiel téléchargé"
                                                               : "Dernière bibliothèque disponible"},
                              {"total", 0}};
  }
  // The outer optional is empty when there is no draft, the inner one when the CASE gave NULL;
  // both become a JSON null.
  const auto text_or_null = [](const std::optional<std::optional<std::string>>& v) {
    return v && *v ? json(**v) : json(nullptr);
  };
  // The condition sits in the CASE and not in a WHERE, so only the newest draft is judged. If it
  // is committed, the result is null even when an older draft is still uncommitted.
  status["pendingOperation"] = text_or_null(TRY(conn.query_optional<std::optional<std::string>>(
      "SELECT CASE WHEN committed_version IS NULL THEN operation_id END FROM reference_publication_drafts ORDER BY "
      "created_at DESC LIMIT 1")));
  // The same newest draft, reported only once it has been submitted: a draft that is merely
  // prepared shows as pending but not as submitted.
  status["submittedOperation"] = text_or_null(TRY(conn.query_optional<std::optional<std::string>>(
      "SELECT CASE WHEN committed_version IS NULL AND submitted_at IS NOT NULL THEN operation_id END FROM "
      "reference_publication_drafts ORDER BY created_at DESC LIMIT 1")));
  // A conflict is a local document sharing its number with an official one that is not its own
  // counterpart. For local d1, "official-document-d1" is no conflict, while any other official id
  // with that number is. Local documents deleted in history are left out.
  json conflicts = json::array();
  for (auto& number : TRY(text_column(
           conn,
           "SELECT d.number FROM reference_documents d JOIN reference_documents o ON o.number=d.number AND o.created_by "
           "IS NULL WHERE d.created_by IS NOT NULL AND o.id<>('official-document-'||d.id) AND NOT EXISTS(SELECT 1 FROM "
           "reference_history h WHERE h.document_id=d.id AND h.operation='deleteDocument')")))
    conflicts.push_back(std::move(number));
  status["identityConflicts"] = std::move(conflicts);
  // Warns when the clock is more than 300 seconds behind the last recorded observation: with
  // 12:00:00 recorded, 11:54:59 warns and 11:55:00 does not. A missing or unreadable time gives no
  // warning.
  bool clock_warning = false;
  if (auto observed = TRY(conn.query_row<std::optional<std::string>>(
          "SELECT last_observed_at FROM reference_remote_state WHERE id=1")))
    if (auto at = rp::parse_rfc3339(*observed))
      clock_warning = rp::Instant::from(std::chrono::system_clock::now()) < at->plus_seconds(-300);
  status["clockWarning"] = clock_warning;
  return status;
}

}  // namespace qv::commands::references
