#pragma once
// The account service's state (`Cloud`), registered once by the setup hook and reached by the commands of
// the central mode: the credential store of the native vault (service name, background clean-up), the central
// settings, the profiles folder with its "client.lock", the sign-in lock (taken without waiting by the sign-in
// and the restores) and the vault slot (the signed-in account's `Vault`, held across the network exchanges of
// one session preparation). It is also the source of central sessions of every platform call; its members are
// defined in cloud_state.cpp.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/account/settings.hpp"
#include "cloud/account/sign_in_listener.hpp"
#include "cloud/central_session.hpp"
#include "cloud/vault/credential_store.hpp"
#include "cloud/vault/vault.hpp"
#include "domain/app_error.hpp"
#include "domain/clock.hpp"
#include "platform/file_lock.hpp"
#include "platform/vault/vault.hpp"

namespace qv::database {
class Connection;
}

namespace qv {

struct Cloud final : cloud::CentralSessionSource {
  explicit Cloud(platform::Vault& backend, const Clock& clock = system_clock())
      : credentials(std::make_shared<cloud::CredentialStore>(backend, clock)), clock(&clock) {}
  Cloud(const Cloud&) = delete;
  Cloud& operator=(const Cloud&) = delete;

  // The bearer token and device proof of the signed-in account, after the checks a platform call needs.
  Result<cloud::CentralCredentials> central_session(App& app) override;
  // A revocation the platform answered to a sync request: the marker file and the credential store.
  void note_revocation(App& app) override;
  // The tokens renewed once with the refresh grant after the platform refused the access token.
  cloud::TokenRenewal renew_refused_tokens(App& app, const cloud::CentralCredentials& refused) override;
  // Two 401s on a platform route unbound the profile: bound again from the permit in hand at once (local saves
  // go on), then the session checked with the platform.
  void session_refused(App& app) override;
  // The recovery drafts of a project deleted for good.
  Status purge_project_recovery_drafts(const std::filesystem::path& data_dir, std::string_view project_id) override;

  // Shared with the housekeeping thread, which may outlive a start-up that failed later.
  std::shared_ptr<cloud::CredentialStore> credentials;
  // Ready once the housekeeping run has ended (tests wait for it before they drop their vault).
  std::shared_future<void> housekeeping;
  // The time of the account's rules (tokens due, permits ending); a test sets its own.
  std::atomic<const Clock*> clock;

  cloud::CentralSettings settings;
  // False when the settings file could not be used: every central command then answers "Configuration
  // centrale requise" (the local mode is not affected).
  bool configured = true;
  std::filesystem::path data_dir;
  std::filesystem::path profiles_dir;
  // The exclusive lock on "cloud-profiles/client.lock", held for the life of the process: one central-mode
  // process per data folder.
  std::optional<platform::ExclusiveFileLock> client_lock;

  // Taken without waiting by the sign-in and the restores ("Connexion déjà en cours").
  std::mutex sign_in;
  // The signed-in account's vault; absent when nobody is signed in to the central account.
  std::timed_mutex vault_slot;
  std::optional<cloud::Vault> vault;
  // A browser sign-in whose organisation is not chosen yet (under the slot, in memory only): the account's
  // vault above, its permit and the known account stand until the choice of organisation completes it.
  std::optional<cloud::Vault> signing_in;
  // The identity server asked to come back later ("Retry-After"): no renewal is sent before this instant of
  // the account clock's boot clock (its count since that clock's epoch), which a wall clock set right meanwhile
  // does not move and a suspend does.
  std::atomic<Clock::BootInstant::rep> identity_retry_until{std::numeric_limits<Clock::BootInstant::rep>::min()};
  // A renewal due but failed while the access token still served: not asked again before that token ends (the
  // same clock), unless the platform refuses the token first or new tokens arrive (a renewal, a sign-in).
  std::atomic<Clock::BootInstant::rep> renewal_deferred_until{std::numeric_limits<Clock::BootInstant::rep>::min()};
  // Whether the vault in the slot comes from a browser sign-in of this process that the platform confirmed
  // (under the slot): only such a sign-in lifts a revocation recorded in its profile's folder.
  bool vault_from_sign_in = false;
  // Set when a restore found the permit ended and could not renew it, the vault in the slot and its profile left
  // closed (under the slot): the next connection check that renews the permit opens that profile. Cleared once
  // a profile opens, and by every restore.
  bool restore_left_closed = false;
  // Removes from an opened profile the reference files and search rows that a user without the references
  // right may not keep. Given by start-up: the references family sits above this module.
  std::function<Status(database::Connection&, const std::filesystem::path&)> purge_restricted_references;
  // Opens the HTTP side of the browser sign-in's loopback listener: bound, or null when no port could be
  // bound; the reason when it cannot be had at all. Given by start-up: it lives in a library opened on the
  // first sign-in (the HTTP server and its TLS stack stay out of every start).
  std::function<std::expected<std::unique_ptr<cloud::LoopbackHttp>, std::string>()> open_sign_in_http;
  // Set when the identity server refused to renew the tokens: a new browser sign-in is needed.
  std::atomic<bool> reauthentication_required{false};
  // Set while the project access had to be expired because its refresh failed (the view's
  // "accessRefreshRequired"); cleared by the next refresh that succeeds.
  std::atomic<bool> access_refresh_required{false};
};

}  // namespace qv

namespace qv::cloud {

// Sets the credential store's service name for the application identifier and, the first time only, starts one
// background thread that runs vault_housekeeping once (none without `housekeeping`: local mode keeps nothing
// in the vault, and its start does not touch it). Called again, answers the credential-store storage error.
Status init_cloud_state(Cloud& cloud, std::string_view app_identifier, bool housekeeping = true);

// The account service's files: the settings of the data folder, the profiles folder "cloud-profiles" and the
// exclusive lock on its "client.lock", taken without waiting and held until the process ends. A second
// central-mode process on the same data folder finds it held and stops there with the vault error, before it
// touches anything; so does a lock file that cannot be opened. Local mode opens no profile: its start creates
// neither (a read-only data folder then fails, if at all, at the local database).
Status open_account_files(Cloud& cloud, const std::filesystem::path& data_dir, bool central = true);

// Waits for the housekeeping run, when one was started.
void wait_for_housekeeping(const Cloud& cloud);

}  // namespace qv::cloud
