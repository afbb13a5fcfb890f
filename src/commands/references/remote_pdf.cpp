// On-demand official PDFs: three phases, a short check under the Store (already stored? which catalogue
// entry?), the transfer that owns the running flag and "sync.lock" without the Store, and a last check
// under the Store once the file is there.

#include "commands/references/remote_pdf.hpp"

#include <chrono>
#include <filesystem>

#include "cloud/central_session.hpp"
#include "cloud/documentary_client.hpp"
#include "cloud/documentary_credentials.hpp"
#include "cloud/remote_operation.hpp"
#include "commands/references/library.hpp"
#include "commands/references/remote.hpp"
#include "database/sealed/reference_objects.hpp"
#include "guards/guards.hpp"
#include "guards/project_access.hpp"
#include "guards/scope.hpp"
#include "platform/peers.hpp"
#include "reference_protocol/loading.hpp"

namespace qv::commands::references {
namespace fs = std::filesystem;
namespace {

// A local file id is this prefix plus the catalogue's own id. official_catalog_file strips it to
// search the catalogue and transfer puts it back to find the row, so "official-f1" locally is "f1"
// in the catalogue.
constexpr std::string_view kOfficialPrefix = "official-";

Result<AppState*> remote_state(App& app) {
  if (!app.state) return fail(AppError::storage(std::string(guards::kStoreUnavailableMessage)));
  return app.state;
}

// Under the Store: already stored and intact (none), or the catalogue entry to fetch.
Result<std::optional<reference_protocol::File>> what_to_fetch(database::Connection& conn, std::string_view file_id,
                                                              const fs::path& objects) {
  // A failed check is not reported: whatever its cause, it only means that the file must be looked
  // up for a download.
  if (database::verify_reference_file_integrity(conn, objects, file_id)) {
    return std::optional<reference_protocol::File>();
  }
  return std::optional<reference_protocol::File>(TRY(official_catalog_file(conn, file_id)));
}

// The bearer token: the central session's in the central mode (with its device proof), else the stored
// "read" credential, else the "publish" one, else none.
struct Credential {
  std::optional<std::string> token;
  std::optional<std::string> device_proof;
};

Result<Credential> credential_for(App& app, platform::Vault& vault, const SessionUser& user) {
  Credential out;
  if (guards::central_mode(app.state->process)) {
    auto central = cloud::central_session(app);
    // There is no fall-back in the central mode: without a central session the demand stops here,
    // even if the vault holds a credential.
    if (!central) return fail(AppError::validation(kSignInToDownloadMessage));
    out.token = std::move(central->access_token);
    out.device_proof = std::move(central->device_proof);
    return out;
  }
  // Both credentials are read before one is chosen, so an error on either ends the demand, while
  // one that is merely absent does not. With neither, the token stays empty and the request goes
  // out without one.
  auto read = TRY(cloud::read_documentary_credential(vault, user.id, "read"));
  auto publish = TRY(cloud::read_documentary_credential(vault, user.id, "publish"));
  out.token = read ? std::move(read) : std::move(publish);
  return out;
}

// Works without the Store until the bytes are on disk, then re-enters it with the ticket for the
// last check. Every failure is simply returned; the caller puts its message in the progress text.
Status transfer(App& app, platform::Vault& vault, const guards::Ticket& ticket, const SessionUser& user,
                const fs::path& objects, const reference_protocol::File& file, const cloud::DownloadHooks& hooks) {
  cloud::set_remote_progress("Téléchargement du PDF — conservation hors ligne", 0, 0);
  // Has to stay alive for the whole function: the proof and the token below are views into its
  // strings, not copies.
  const Credential credential = TRY(credential_for(app, vault, user));
  std::optional<std::string_view> proof;
  if (credential.device_proof) proof = *credential.device_proof;
  const cloud::DocumentaryClient client =
      TRY(cloud::documentary_client(platform::peers_of(app), proof, cloud::DocumentaryTimeouts::Standard));
  const fs::path root = objects.parent_path();
  {
    // Held to the end of the block, so it covers the final verification as well as the download.
    auto lock = TRY(cloud::acquire_sync_lock(root / "reference-staging"));
    cloud::set_remote_progress("Téléchargement du PDF", 0, file.size);
    const database::ObjectManifestEntry entry{file.sha256, file.size, file.pages};
    std::optional<std::string_view> token;
    if (credential.token) token = *credential.token;
    // The caller's hooks are const, so a copy receives the process pointer, replacing whatever the
    // caller had set there.
    cloud::DownloadHooks own = hooks;
    own.process = &app.state->process;
    TRY(cloud::download_reference_object(client, root, entry, token, own));
    // Catches a cancellation that arrives around the end of the download, before the file is
    // announced as available.
    if (!cloud::check_not_cancelled()) return fail(AppError::validation(kDemandCancelledMessage));
    // The result belongs to the session and profile that asked for it.
    auto scope = TRY(guards::reenter(ticket));
    // The directory is resolved again and compared with the one the download wrote under; a
    // different one means that another profile is active, and the result is refused.
    const fs::path now_objects = TRY(reference_objects_dir(app));
    if (now_objects != objects) return fail(AppError::validation(kProfileChangedMessage));
    // Checked through the database row, as in what_to_fetch, so a file accepted here is one that
    // the next demand finds already stored.
    TRY(database::verify_reference_file_integrity(scope.conn(), objects, std::string(kOfficialPrefix) + file.id));
    cloud::set_remote_progress("PDF vérifié et disponible hors ligne", file.size, file.size);
  }
  return {};
}

}  // namespace

// The refusals run from general to particular: no catalogue, stale catalogue, unlisted file,
// differing digest. The entry is returned by value because `found` points into the catalogue read
// here, which dies with the call.
Result<reference_protocol::File> official_catalog_file(database::Connection& conn, std::string_view file_id) {
  auto catalog = TRY(installed_catalog(conn));
  if (!catalog) return fail(AppError::validation(kUpdateCatalogueMessage));
  if (!reference_protocol::check_catalog_freshness(*catalog, std::chrono::system_clock::now(), std::nullopt)) {
    return fail(AppError::validation(kStaleCatalogueMessage));
  }
  const reference_protocol::File* found = nullptr;
  for (const auto& document : catalog->documents) {
    for (const auto& edition : document.editions) {
      for (const auto& file : edition.files) {
        // The first match wins, and an id without the prefix matches nothing: "official-f1" finds
        // "f1", but a bare "f1" ends as not in the catalogue.
        if (!found && file_id.starts_with(kOfficialPrefix) && file_id.substr(kOfficialPrefix.size()) == file.id) {
          found = &file;
        }
      }
    }
  }
  if (!found) return fail(AppError::validation(kNotInCatalogueMessage));
  // The download goes by the catalogue's digest and the final check by the stored row, so the two
  // must agree before anything is transferred.
  const auto stored = TRY(conn.query_row<std::string>("SELECT sha256 FROM reference_files WHERE id=?1", file_id));
  if (stored != found->sha256) return fail(AppError::validation(kDigestDiffersMessage));
  return *found;
}

Status demand_reference_pdf(App& app, platform::Vault& vault, std::string_view file_id,
                            const cloud::DownloadHooks& hooks) {
  auto* state = TRY(remote_state(app));
  auto scope = TRY(guards::enter(*state));
  // Copied because the scope is given up before the transfer, which still needs the user's id to
  // read the vault.
  const SessionUser user = scope.user();
  const fs::path objects = TRY(reference_objects_dir(app));
  auto file = TRY(what_to_fetch(scope.conn(), file_id, objects));
  // An intact copy returns before any credential, running flag or network is involved, so it needs
  // no connection.
  if (!file) return {};
  // The download runs with the Store released.
  const guards::Ticket ticket = std::move(scope).leave(AppError::validation(kProfileChangedMessage));
  // Kept until the function returns. If the start is refused, the progress text has not been
  // touched.
  auto running = TRY(cloud::RemoteOperation::start());
  auto done = transfer(app, vault, ticket, user, objects, *file, hooks);
  if (!done) cloud::set_remote_progress(done.error().message(), 0, 0);
  return done;
}

Status reference_cache_pdf(App& app, std::string_view id) {
  {
    auto* state = TRY(remote_state(app));
    // Only the check matters: the result is dropped at once, and demand_reference_pdf enters the
    // Store again on its own.
    TRY(guards::enter(*state, {.library = "references", .connection = false}));
  }
  return demand_reference_pdf(app, platform::native_vault(), id);
}

}  // namespace qv::commands::references
