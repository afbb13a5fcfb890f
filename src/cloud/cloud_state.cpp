// The account service's state and its members: the session source of every platform call (the session
// preparation, the renewal after a 401, the record of a revocation), on the shared steps of
// cloud/account/session_steps.hpp.

#include "cloud/cloud_state.hpp"

#include <thread>

#include "app/app_state.hpp"
#include "cloud/account/account.hpp"
#include "cloud/account/profile.hpp"
#include "cloud/account/session_steps.hpp"
#include "cloud/business/session.hpp"
#include "cloud/errors.hpp"
#include "cloud/recovery/recovery.hpp"
#include "cloud/vault/housekeeping.hpp"
#include "domain/log.hpp"
#include "guards/guards.hpp"
#include "platform/files.hpp"
#include "platform/peers.hpp"

namespace qv {

void Cloud::note_revocation(App& app) {
  auto slot = cloud::detail::lock_slot(*this);
  if (!slot || !vault) return;
  (void)cloud::detail::record_revocation(app, *this, *vault);
}

cloud::TokenRenewal Cloud::renew_refused_tokens(App& app, const cloud::CentralCredentials& refused) {
  using namespace cloud;
  using namespace cloud::detail;
  if (!configured) return TokenRenewal{.error = AppError::session(kCentralConfigurationRequiredMessage)};
  auto slot = lock_slot(*this);
  if (!slot) return TokenRenewal{.error = slot.error()};
  if (!vault) return TokenRenewal{.error = AppError::session(kCentralSessionRequiredMessage)};
  Vault current = *vault;
  KeepInSlot keep{vault, current};
  return renew_in_place(*this, platform::peers_of(app).ca_file, current, now_seconds(app), refused);
}

void Cloud::session_refused(App& app) {
  using namespace cloud;
  using namespace cloud::detail;
  if (!configured) return;
  auto slot = lock_slot(*this);
  if (!slot || !vault || !vault->organization) return;
  Vault current = *vault;
  KeepInSlot keep{vault, current};
  const std::int64_t now = now_seconds(app);
  // Bound first, from the permit in hand: the saves of the technician go on while the platform is asked.
  if (!bind_from_permit(app, *this, current, now)) return;
  if (confirm_session(app, *this, platform::peers_of(app).ca_file, current, now) != SessionOutcome::Confirmed) return;
  (void)store_vault(*this, current);
  if (auto permit = permit_content(*this, current)) trust_now(app, permit->expires_at);
}

// The session of every platform call: the guard, the tokens renewed when due, the session confirmed with the
// platform at every call, the local user and the rights list updated from the principal, and, when the offline
// permit no longer matches the session, the project access refreshed with the permit (or, when the permit only
// ends soon, the permit renewed). The vault slot is held throughout, network waits included.
Result<cloud::CentralCredentials> Cloud::central_session(App& app) {
  using namespace cloud;
  using namespace cloud::detail;
  ProcessState& process = app.state ? app.state->process : process_state();
  // A permit that ended (a suspend, a long spell offline) is renewed here as a connection check renews it, before
  // anything is refused for it; any other refusal of the guard is the answer.
  std::optional<AppError> ended;
  if (auto passed = guards::check_central_guard(process); !passed) {
    if (!guards::central_guard_expired(process)) return fail(std::move(passed).error());
    ended = std::move(passed).error();
  }
  if (!configured) return fail(AppError::session(kCentralConfigurationRequiredMessage));
  auto slot = TRY(lock_slot(*this));
  if (!vault || !vault->organization) return fail(AppError::session(kCentralSessionRequiredMessage));
  const std::string ca = platform::peers_of(app).ca_file;
  const std::int64_t now = now_seconds(app);
  Vault current = *vault;
  // Whatever this call learnt goes back to the slot, whichever way it ends.
  KeepInSlot keep{vault, current};
  if (const SessionOutcome outcome = confirm_session(app, *this, ca, current, now); outcome != SessionOutcome::Confirmed) {
    // Out of reach, the ended permit's refusal stands as the guard worded it.
    if (ended && outcome != SessionOutcome::Revoked) return fail(std::move(*ended));
    return fail(outcome_error(outcome));
  }
  if (ended && !permit_outdated(*this, current)) {
    auto renewed = refresh_offline_permit(*this, ca, current, *current.organization, now);
    if (!renewed) {
      if (renewed.error().message() == kRevokedMessage) return fail(record_revocation(app, *this, current));
      const bool out_of_reach = renewed.error().message() == kServerUnavailableMessage ||
                                renewed.error().message() == kIdentityUnreachableMessage;
      return fail(out_of_reach ? std::move(*ended) : std::move(renewed).error());
    }
    TRY(store_vault(*this, current));
    trust_now(app, renewed->expires_at);
    TRY(guards::check_central_guard(process));
    ended.reset();
  }
  if (ended) return fail(std::move(*ended));
  auto permit = permit_content(*this, current);
  if (permit && permit_bound(*permit, current, *current.organization)) TRY(update_cloud_user(app, *this, current, *permit));
  // The rights follow the confirmed principal at every call, whatever permit is in hand.
  TRY(replace_central_rights(app, current));
  std::optional<std::int64_t> expiry;
  if (permit_outdated(*this, current)) {
    auto refreshed = refresh_access(app, *this, ca, current, now);
    if (!refreshed) {
      access_refresh_required = true;
      TRY(business::expire_project_access(app));
      return fail(std::move(refreshed).error());
    }
    access_refresh_required = false;
    expiry = refreshed->expires_at;
    TRY(store_vault(*this, current));
  } else if (permit && permit_ends_soon(*permit, now)) {
    // Renewed ahead of its end; the permit in hand stands until then when the platform cannot give one now.
    auto renewed = refresh_offline_permit(*this, ca, current, *current.organization, now);
    if (renewed) {
      expiry = renewed->expires_at;
      TRY(store_vault(*this, current));
    } else if (renewed.error().message() == kRevokedMessage) {
      return fail(record_revocation(app, *this, current));
    }
  }
  trust_now(app, expiry);
  return CentralCredentials{current.tokens.access_token, current.device_proof, settings.api_base};
}

Status Cloud::purge_project_recovery_drafts(const std::filesystem::path& data_dir, std::string_view project_id) {
  return cloud::purge_project_recovery_drafts(data_dir, project_id);
}

}  // namespace qv

namespace qv::cloud {

Status init_cloud_state(Cloud& cloud, std::string_view app_identifier, bool housekeeping) {
  if (!cloud.credentials->set_service_name(credential_service_name(app_identifier))) {
    return fail(cloud_error_from_credential_store("service name already set"));
  }
  if (!housekeeping) return {};
  std::promise<void> done;
  cloud.housekeeping = done.get_future().share();
  std::thread([store = cloud.credentials, done = std::move(done)]() mutable {
    vault_housekeeping(*store);
    done.set_value();
  }).detach();
  return {};
}

Status open_account_files(Cloud& cloud, const std::filesystem::path& data_dir, bool central) {
  cloud.data_dir = data_dir;
  if (auto settings = read_central_settings(data_dir)) {
    cloud.settings = std::move(*settings);
  } else {
    cloud.configured = false;
    log::get(kCloudLogTarget)->error("Configuration centrale ignorée : {}", settings.error().message());
  }
  cloud.profiles_dir = data_dir / "cloud-profiles";
  if (!central) return {};
  if (auto ec = platform::make_private_dir(cloud.profiles_dir)) return fail(cloud_error_from_io(ec));
  if (cloud.client_lock) return {};
  auto lock = platform::ExclusiveFileLock::try_acquire(cloud.profiles_dir / "client.lock");
  if (!lock) {
    if (lock.error() == platform::ExclusiveFileLock::Failure::Held)
      return fail(cloud_error_from_lock("client.lock tenu par un autre processus sur ce dossier de données"));
    return fail(cloud_error_from_lock("client.lock impossible à ouvrir"));
  }
  cloud.client_lock.emplace(std::move(*lock));
  return {};
}

void wait_for_housekeeping(const Cloud& cloud) {
  if (cloud.housekeeping.valid()) cloud.housekeeping.wait();
}

}  // namespace qv::cloud
