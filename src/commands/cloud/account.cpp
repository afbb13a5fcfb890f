// The account commands of the central mode: the browser sign-in, the choice of organisation that opens the
// encrypted profile, the restore and the connection check, the known account and the device unlock, the
// sessions, the photo and the password settings. The steps they share with the account service live in
// cloud/account.

#include "commands/cloud/account.hpp"

#include <cstdlib>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "cloud/account/account.hpp"
#include "cloud/account/central_client.hpp"
#include "cloud/account/profile.hpp"
#include "cloud/account/session_steps.hpp"
#include "cloud/account/sign_in_listener.hpp"
#include "cloud/business/platform_post.hpp"
#include "cloud/business/session.hpp"
#include "cloud/cloud_state.hpp"
#include "cloud/errors.hpp"
#include "cloud/platform_call.hpp"
#include "cloud/vault/credential_store.hpp"
#include "guards/clock_messages.hpp"
#include "guards/scope.hpp"
#include "domain/json/json.hpp"
#include "domain/log.hpp"
#include "identity_protocol/jwt.hpp"
#include "identity_protocol/permit.hpp"
#include "identity_protocol/tokens.hpp"
#include "platform/opener.hpp"

namespace qv::commands::cloud {
namespace fs = std::filesystem;
using namespace ::qv::cloud;
using namespace ::qv::cloud::detail;
namespace {

// Whether the platform's refusal was recorded (every guarded command refuses from then on).
bool guard_revoked(App& app) {
  ProcessState& process = app.state ? app.state->process : process_state();
  auto* cell = process.guard();
  if (!cell) return false;
  auto read = cell->read();
  return !read || (*read)->revoked;
}

// What a profile a restart left closed waits for after its permit could not be renewed: the peer that did not
// answer (nothing granted), or nothing (a new sign-in is needed).
RestoreWait permit_wait_of(const AppError& error) {
  if (error.message() == kIdentityUnreachableMessage) return RestoreWait::IdentityServer;
  if (error.message() == kServerUnavailableMessage) return RestoreWait::Platform;
  return RestoreWait::None;
}

// Opens the profile a restart left closed with `permit` when it names this account, organisation and device and
// holds by this clock, or (`clock_alone`) the platform has just given it to last by its own time (its end by this
// clock alone is then the clock's refusal); `user` is then the user it opened for.
void open_left_closed(App& app, Cloud& cloud, const Vault& vault,
                      const std::optional<identity_protocol::PermitContent>& permit, std::int64_t now,
                      std::optional<SessionUser>& user, bool clock_alone = false) {
  if (!permit || !vault.organization || !permit_bound(*permit, vault, *vault.organization)) return;
  if (permit->expires_at <= now && !clock_alone) return;
  auto opened = open_cloud_profile(app, cloud, vault, *permit);
  if (!opened) return;
  user = std::move(*opened);
  cloud.restore_left_closed = false;
  cloud.restore_waits_for = RestoreWait::None;
}

}  // namespace

void cloud_cancel() { ::qv::cloud::advance_session_generation(); }

Result<nlohmann::json> cloud_login(App& app) {
  Cloud& cloud = *TRY(cloud_of(app));
  std::unique_lock sign_in(cloud.sign_in, std::try_to_lock);
  if (!sign_in.owns_lock()) return fail(AppError::session(kSignInBusyMessage));
  // A new sign-in: anything that still works for the previous session stops. The profile open stays bound
  // until the sign-in completes: it may be left under way.
  ::qv::cloud::advance_session_generation();
  const std::uint64_t generation = ::qv::cloud::session_generation();
  const std::string ca = ca_file(app);

  auto discovery = discover(cloud, ca);
  if (!discovery) {
    return fail(AppError::session(discovery.error() == GrantFailure::Unreachable ? kIdentityUnreachableMessage
                                                                                 : kSignInRefusedMessage));
  }
  CentralRequest keys_request;
  keys_request.url = discovery->jwks_uri;
  auto keys_reply = central_request(cloud.settings, keys_request, ca);
  if (!keys_reply || keys_reply->status != 200) return fail(AppError::session(kIdentityUnreachableMessage));
  auto keys = identity_protocol::read_key_set(keys_reply->body);
  if (!keys) {
    logger()->error("Clés du serveur d’identité refusées : {}", keys.error());
    return fail(AppError::session(kSignInRefusedMessage));
  }

  const std::string verifier = identity_protocol::random_token();
  const std::string state = identity_protocol::random_token();
  const std::string nonce = identity_protocol::random_token();
  std::expected<std::unique_ptr<LoopbackHttp>, std::string> http = std::unexpected(std::string("non fournie au démarrage"));
  if (cloud.open_sign_in_http) http = cloud.open_sign_in_http();
  if (!http) {
    logger()->error("Écoute locale de la connexion indisponible : {}", http.error());
    return fail(AppError::session(kSignInListenerMissingMessage));
  }
  auto listener = SignInListener::start(state, cloud.settings.issuer, std::move(*http));
  if (!listener) return fail(cloud_error_from_shell("écoute locale de la connexion impossible"));
  const std::string redirect = listener->redirect_uri();
  const std::string separator = discovery->authorization_endpoint.find('?') == std::string::npos ? "?" : "&";
  const std::string authorize = discovery->authorization_endpoint + separator +
                                identity_protocol::form_encode({{"response_type", "code"},
                                                       {"client_id", std::string(identity_protocol::kClientId)},
                                                       {"redirect_uri", redirect},
                                                       {"scope", std::string(kScope)},
                                                       {"state", state},
                                                       {"nonce", nonce},
                                                       {"code_challenge", identity_protocol::pkce_challenge(verifier)},
                                                       {"code_challenge_method", "S256"}});
  if (!platform::opener_of(app).open_uri(authorize)) return fail(AppError::session(kBrowserMessage));
  auto returned = listener->wait(std::chrono::seconds(kSignInSeconds),
                                 [generation] { return ::qv::cloud::session_generation() != generation; });
  listener.reset();
  if (!returned) return fail(AppError::session(kSignInExpiredMessage));
  if (returned->cancelled || ::qv::cloud::session_generation() != generation) return fail(AppError::session(kSignInCancelledMessage));
  if (!returned->code) return fail(AppError::session(kSignInRefusedMessage));

  std::optional<std::int64_t> server_time;
  auto tokens = token_grant(cloud, ca, *discovery,
                            {{"grant_type", "authorization_code"},
                             {"code", *returned->code},
                             {"redirect_uri", redirect},
                             {"client_id", std::string(identity_protocol::kClientId)},
                             {"code_verifier", verifier}},
                            &server_time);
  if (!tokens) {
    const bool refused = tokens.error() == GrantFailure::Refused || tokens.error() == GrantFailure::Rejected ||
                         tokens.error() == GrantFailure::Unreadable;
    return fail(AppError::session(refused ? kSignInRefusedMessage : kIdentityUnreachableMessage));
  }
  if (!tokens->id_token || !tokens->refresh_token) return fail(AppError::session(kSignInRefusedMessage));
  forget_renewal_deferral(cloud);
  const std::int64_t now = now_seconds(app);
  auto claims = identity_protocol::verify_id_token(*tokens->id_token, *keys, cloud.settings.issuer,
                                                   identity_protocol::kClientId, nonce, now);
  if (!claims) {
    logger()->error("Jeton d’identité refusé : {}", claims.error());
    if (claims.error() == identity_protocol::kIdTokenExpired && server_time &&
        now - *server_time > identity_protocol::kClockSkewSeconds) {
      // Ended by this workstation's clock as it arrives: the clock runs ahead of the identity server's.
      return fail(AppError::session(
          guards::clock_ahead_message(now - *server_time, guards::ClockPeer::IdentityServer, true)));
    }
    return fail(AppError::session(kSignInRefusedMessage));
  }

  auto slot = TRY(lock_slot(cloud));
  // The device identity of an earlier sign-in of this account is kept.
  auto previous = vault_read(*cloud.credentials, main_name_of(cloud, claims->subject));
  if (!previous) return fail(previous.error());
  Vault vault;
  // Until its organisation is chosen, the sign-in is held in memory only: the account's stored vault, its
  // offline permit and the known account stand if it is left there (window closed, program ended).
  vault.sign_in_pending = true;
  vault.tokens = Tokens{std::move(tokens->access_token), std::move(*tokens->refresh_token), std::move(tokens->id_token),
                        tokens->expires_in};
  vault.subject = claims->subject;
  vault.observed = now;
  vault.access_expires = now + static_cast<std::int64_t>(vault.tokens.expires_in);
  if (*previous && !(*previous)->device.empty()) {
    vault.device = (*previous)->device;
    vault.device_proof = (*previous)->device_proof;
    vault.organization = (*previous)->organization;
  } else {
    auto device = platform_post(cloud, ca, vault, "/v1/devices", nlohmann::json{{"label", device_label()}});
    if (!device || device->status < 200 || device->status > 299) return fail(AppError::session(kServerUnavailableMessage));
    auto value = json::parse(device->body);
    if (!value || !value->is_object() || !(*value)["deviceId"].is_string() || !(*value)["proof"].is_string()) {
      return fail(AppError::session(kInvalidReplyMessage));
    }
    vault.device = (*value)["deviceId"].get<std::string>();
    vault.device_proof = (*value)["proof"].get<std::string>();
  }
  // A workstation new to this account keeps the device it just registered (nothing of the account is stored
  // here yet to stand in for): a sign-in left now finds it again next time.
  const bool first_of_account = !*previous;
  SessionCheck check = ask_session(cloud, ca, vault);
  if (check.state == SessionState::Unconfirmed) return fail(AppError::session(kServerUnavailableMessage));
  if (check.state == SessionState::Invalid) return fail(AppError::session(kInvalidReplyMessage));
  if (check.state == SessionState::Revoked) return fail(AppError::session(kRevokedMessage));
  vault.principal = std::move(check.principal);
  if (vault.organization && !organization_listed(vault.principal, *vault.organization)) vault.organization.reset();
  if (::qv::cloud::session_generation() != generation) return fail(AppError::session(kSignInCancelledMessage));

  if (first_of_account) {
    Vault kept = vault;
    kept.sign_in_pending = false;
    TRY(store_vault(cloud, kept));
  }
  cloud.signing_in = vault;
  return view_of(cloud, cloud.signing_in, ViewState{std::nullopt, false, false, std::nullopt}, now);
}

Result<nlohmann::json> cloud_select_organization(App& app, std::string_view organization) {
  Cloud& cloud = *TRY(cloud_of(app));
  const std::string ca = ca_file(app);
  auto slot = TRY(lock_slot(cloud));
  // The browser sign-in under way, else the account in hand (chosen again).
  const bool from_sign_in = cloud.signing_in.has_value();
  std::optional<Vault>& source = from_sign_in ? cloud.signing_in : cloud.vault;
  if (!source) return fail(AppError::session(kCentralSessionRequiredMessage));
  Vault vault = *source;
  KeepInSlot keep{source, vault};
  if (!organization_listed(vault.principal, organization)) return fail(AppError::validation(kUnknownOrganizationMessage));
  const std::int64_t now = now_seconds(app);
  bool confirmed = false;
  std::optional<std::int64_t> platform_time;
  std::optional<identity_protocol::PermitContent> permit;
  std::string_view out_of_reach = kServerUnavailableMessage;
  switch (refresh_tokens(cloud, ca, vault, now)) {
    case Renewal::Refused:
      return fail(AppError::session(kReauthenticateMessage));
    case Renewal::Interrupted:
      return fail(AppError::session(kInterruptedRenewalMessage));
    case Renewal::Unreachable:
      out_of_reach = kIdentityUnreachableMessage;
      break;
    case Renewal::Fresh:
    case Renewal::Renewed: {
      auto fetched = refresh_offline_permit(cloud, ca, vault, organization, now, true, &platform_time);
      if (fetched) {
        permit = std::move(*fetched);
        confirmed = true;
      } else if (fetched.error().message() == kRevokedMessage) {
        return fail(record_revocation(app, cloud, vault));
      } else if (fetched.error().message() != kServerUnavailableMessage &&
                 fetched.error().message() != kIdentityUnreachableMessage) {
        return fail(fetched.error());
      } else if (fetched.error().message() == kIdentityUnreachableMessage) {
        out_of_reach = kIdentityUnreachableMessage;
      }
    }
  }
  if (!permit) {
    // Out of reach: the permit already held for this organisation opens the profile until it ends.
    auto held = permit_content(cloud, vault);
    if (!held || !permit_bound(*held, vault, organization) || held->expires_at <= now) {
      return fail(AppError::session(std::string(out_of_reach)));
    }
    permit = std::move(*held);
  }
  vault.organization = std::string(organization);
  // The sign-in completes here, its permit verified: one write replaces the account's vault.
  Vault completed = vault;
  completed.sign_in_pending = false;
  TRY(store_vault(cloud, completed));
  vault = std::move(completed);
  if (from_sign_in) {
    const std::string main = main_name_of(cloud, vault.subject);
    // A new sign-in clears an earlier revocation of this account on this workstation.
    TRY(vault_entry_delete(*cloud.credentials, "denied:" + main));
    cloud.reauthentication_required = false;
    cloud.vault_from_sign_in = true;
    cloud.signing_in.reset();
    keep.release();
  }
  cloud.vault = vault;
  if (confirmed) seat_time(app, platform_time);
  // A browser sign-in that the platform accepted, with a permit it gave the device just now (the vault of a
  // sign-in holds no other): for this account's own profile, the access stands again.
  const SessionUser user = TRY(open_cloud_profile(app, cloud, vault, *permit, cloud.vault_from_sign_in));
  cloud.restore_left_closed = false;
  if (confirmed) trust_now(app, permit->expires_at);
  return view_of(cloud, cloud.vault, ViewState{user, !confirmed, false, permit->expires_at}, now);
}

Result<nlohmann::json> cloud_restore(App& app) {
  Cloud& cloud = *TRY(cloud_of(app));
  std::unique_lock sign_in(cloud.sign_in, std::try_to_lock);
  if (!sign_in.owns_lock()) return fail(AppError::session(kSignInBusyMessage));
  const std::string ca = ca_file(app);
  const std::int64_t now = now_seconds(app);
  auto slot = TRY(lock_slot(cloud));
  const ViewState login{std::nullopt, true, true, std::nullopt};
  // Back to the account stored here: a browser sign-in left under way is dropped.
  cloud.signing_in.reset();
  cloud.restore_left_closed = false;
  cloud.restore_waits_for = RestoreWait::None;

  auto main = TRY(vault_entry_get(*cloud.credentials, active_entry(cloud)));
  const std::string fingerprint = identity_fingerprint(cloud.settings.api_base, cloud.settings.issuer);
  if (!main || main->size() != 129 || !main->starts_with(fingerprint + ":")) return view_of(cloud, std::nullopt, login, now);
  if (TRY(read_denied_marker(*cloud.credentials, *main))) return fail(AppError::session(kRevokedMessage));
  auto stored = TRY(vault_read(*cloud.credentials, *main));
  if (!stored) return view_of(cloud, std::nullopt, login, now);
  Vault vault = std::move(*stored);
  cloud.vault = vault;
  cloud.vault_from_sign_in = false;
  KeepInSlot keep{cloud.vault, vault};
  auto permit = permit_content(cloud, vault);
  if (!vault.organization || !permit || !permit_bound(*permit, vault, *vault.organization)) {
    ViewState closed = login;
    closed.blocked = blocked_state(app);
    return view_of(cloud, cloud.vault, closed, now);
  }
  if (permit->expires_at <= now) {
    // Ended while the program was stopped: the tokens in hand are tried before a browser sign-in, which is asked
    // only when their renewal is refused or cannot be had (none in hand, one whose answer was lost: the session
    // check's renewal sends no token then).
    const SessionOutcome renewed = confirm_session(app, cloud, ca, vault, now);
    if (renewed == SessionOutcome::Revoked) return fail(outcome_error(renewed));
    std::optional<identity_protocol::PermitContent> fetched;
    std::optional<identity_protocol::PermitContent> ended_by_clock;
    // Which peer left the renewal out of reach, nothing granted or rotated: the profile waits for it.
    RestoreWait waits = renewed == SessionOutcome::IdentityUnreachable ? RestoreWait::IdentityServer
                        : renewed == SessionOutcome::PlatformUnreachable ? RestoreWait::Platform
                                                                          : RestoreWait::None;
    if (renewed == SessionOutcome::Confirmed) {
      auto asked = refresh_offline_permit(cloud, ca, vault, *vault.organization, now, false, nullptr, &ended_by_clock);
      if (!asked && asked.error().message() == kRevokedMessage) return fail(record_revocation(app, cloud, vault));
      if (asked) fetched = std::move(*asked);
      if (!asked) waits = permit_wait_of(asked.error());
    }
    (void)store_vault(cloud, vault);
    cloud.vault = vault;
    if (!fetched && ended_by_clock) {
      // Given to last by the platform's time, ended by this clock alone: the profile opens as that of a running
      // workstation whose clock runs ahead, every command refused for the clock, with its gap, until the clock is
      // put right and a connection check has seen it.
      const SessionUser user = TRY(open_cloud_profile(app, cloud, vault, *ended_by_clock));
      trust_now(app, ended_by_clock->expires_at);
      return view_of(cloud, cloud.vault, ViewState{user, false, false, ended_by_clock->expires_at, blocked_state(app)},
                     now);
    }
    if (!fetched) {
      // Offline while the session could not be had (out of reach, or a renewal not sent or cut): a platform or
      // an identity server that answered is not.
      const bool out_of_reach = renewed == SessionOutcome::IdentityUnreachable ||
                                renewed == SessionOutcome::PlatformUnreachable ||
                                renewed == SessionOutcome::RenewalInterrupted;
      if (out_of_reach || waits != RestoreWait::None) {
        if (auto stamp = clock_ran_ahead(app, cloud, *permit)) {
          // Ended by this clock only: the boot clock, which the user does not set, counts less time since the last
          // trusted time than the wall clock does. The profile opens as that of a workstation whose clock was set
          // ahead while it ran, every command refused for the clock until it is right again.
          const SessionUser user = TRY(open_cloud_profile(app, cloud, vault, *permit));
          seat_trusted_time(app, *stamp);
          return view_of(cloud, cloud.vault, ViewState{user, true, false, permit->expires_at, blocked_state(app)}, now);
        }
      }
      cloud.restore_left_closed = true;
      cloud.restore_waits_for = waits;
      // Only out of reach, the profile waits for a later try (the page tries again); else a new sign-in.
      return view_of(cloud, cloud.vault,
                     ViewState{std::nullopt, out_of_reach || waits != RestoreWait::None, waits == RestoreWait::None,
                               std::nullopt, blocked_state(app)},
                     now);
    }
    const SessionUser user = TRY(open_cloud_profile(app, cloud, vault, *fetched));
    trust_now(app, fetched->expires_at);
    return view_of(cloud, cloud.vault, ViewState{user, false, false, fetched->expires_at, blocked_state(app)}, now);
  }

  // Online when the platform answers; the permit keeps the profile open offline until it ends (a renewal that
  // needs a new sign-in included).
  const SessionOutcome outcome = confirm_session(app, cloud, ca, vault, now);
  if (outcome == SessionOutcome::Revoked) return fail(outcome_error(outcome));
  const bool confirmed = outcome == SessionOutcome::Confirmed;
  (void)store_vault(cloud, vault);
  cloud.vault = vault;
  const SessionUser user = TRY(open_cloud_profile(app, cloud, vault, *permit));
  if (confirmed) trust_now(app, permit->expires_at);
  return view_of(cloud, cloud.vault, ViewState{user, !confirmed, false, permit->expires_at, blocked_state(app)}, now);
}

Result<nlohmann::json> cloud_check(App& app) {
  Cloud& cloud = *TRY(cloud_of(app));
  const std::string ca = ca_file(app);
  const std::int64_t now = now_seconds(app);
  auto slot = TRY(lock_slot(cloud));
  if (!cloud.vault || !cloud.vault->organization) return fail(AppError::session(kCentralSessionRequiredMessage));
  Vault vault = *cloud.vault;
  KeepInSlot keep{cloud.vault, vault};
  // Read without the guard, which may refuse now: this check is what binds the profile again.
  std::optional<SessionUser> user;
  if (app.state) user = guards::signed_in_user(*app.state);
  auto permit = permit_content(cloud, vault);
  std::optional<std::int64_t> expiry;
  if (permit) expiry = permit->expires_at;
  auto answer = [&](bool offline) {
    cloud.vault = vault;
    // Whatever this check could not lift is told with the view, so that it is not taken for a verified one.
    return view_of(cloud, cloud.vault, ViewState{user, offline, false, expiry, blocked_state(app)}, now);
  };

  // Unconfirmed, or a renewal that needs a new sign-in (the view says so): offline, the local work goes on.
  switch (const SessionOutcome outcome = confirm_session(app, cloud, ca, vault, now)) {
    case SessionOutcome::Revoked:
    case SessionOutcome::Invalid:
      return fail(outcome_error(outcome));
    case SessionOutcome::IdentityUnreachable:
    case SessionOutcome::PlatformUnreachable:
    case SessionOutcome::RenewalRefused:
    case SessionOutcome::RenewalInterrupted:
      // A lock the clock left, once the clock is right, is lifted from the permit in hand, as a start offline
      // would.
      if (free_corrected_clock(app)) (void)bind_from_permit(app, cloud, vault, now);
      if (!user && cloud.restore_left_closed) {
        // A profile a restart left closed opens from the permit in hand once it holds by this clock (put right
        // since), as a restore would; otherwise it waits for the peer still out of reach, or for a new sign-in.
        open_left_closed(app, cloud, vault, permit, now, user);
        if (!user) {
          cloud.restore_waits_for = outcome == SessionOutcome::IdentityUnreachable ? RestoreWait::IdentityServer
                                    : outcome == SessionOutcome::PlatformUnreachable ? RestoreWait::Platform
                                                                                      : RestoreWait::None;
        }
      }
      return answer(true);
    case SessionOutcome::Confirmed:
      break;
  }
  // The open profile is this account's: its folder is bound again (before the refresh below, whose store writes
  // pass the guard), its user updated.
  const fs::path folder = cloud.profiles_dir / profile_identifier(cloud.settings, vault.subject, *vault.organization);
  const std::optional<fs::path> bound = user ? std::optional<fs::path>(folder) : std::nullopt;
  trust_now(app, expiry, bound);
  // The permit below was given by the platform just now and ended by this clock alone.
  bool given_to_last = false;
  if (permit_outdated(cloud, vault)) {
    // The permit no longer matches the session (another account revision): the project access is asked again
    // with a new permit, as every session preparation does.
    auto refreshed = refresh_access(app, cloud, ca, vault, now);
    if (!refreshed) {
      cloud.access_refresh_required = true;
      (void)::qv::cloud::business::expire_project_access(app);
      // A refused account or a changed identity is the answer; otherwise the view says the access waits for
      // its refresh.
      if (guard_revoked(app) || refreshed.error().message() == kIdentityChangedMessage) return fail(refreshed.error());
      return answer(false);
    }
    cloud.access_refresh_required = false;
    permit = std::move(*refreshed);
    expiry = permit->expires_at;
  } else if (!permit || !permit_bound(*permit, vault, *vault.organization) || permit_ends_soon(*permit, now)) {
    // None, another's, or one that ends soon: renewed.
    std::optional<identity_protocol::PermitContent> ended_by_clock;
    auto fetched = refresh_offline_permit(cloud, ca, vault, *vault.organization, now, false, nullptr, &ended_by_clock);
    if (fetched) {
      permit = std::move(*fetched);
      expiry = permit->expires_at;
    } else if (fetched.error().message() == kRevokedMessage) {
      return fail(record_revocation(app, cloud, vault));
    } else if (ended_by_clock) {
      // Given to last by the platform's time, ended by this clock alone (kept in the vault): the profile works on
      // it as a running workstation whose clock runs ahead, every command refused for the clock until it is right.
      permit = std::move(*ended_by_clock);
      expiry = permit->expires_at;
      given_to_last = true;
    } else if (!user && cloud.restore_left_closed) {
      cloud.restore_waits_for = permit_wait_of(fetched.error());
    }
  }
  if (!user && cloud.restore_left_closed) {
    // A restart left the profile closed, its permit ended and not renewed then: the permit this check renewed, or
    // the one in hand once it holds (the clock put right), opens the profile it was kept for.
    open_left_closed(app, cloud, vault, permit, now, user, given_to_last);
  }
  (void)store_vault(cloud, vault);
  trust_now(app, expiry, user ? std::optional<fs::path>(folder) : std::nullopt);
  if (permit) {
    auto updated = update_cloud_user(app, cloud, vault, *permit);
    if (updated) user = std::move(*updated);
  }
  return answer(false);
}

Result<nlohmann::json> cloud_known_account(App& app) {
  Cloud& cloud = *TRY(cloud_of(app));
  auto main = TRY(vault_entry_get(*cloud.credentials, active_entry(cloud)));
  const std::string fingerprint = identity_fingerprint(cloud.settings.api_base, cloud.settings.issuer);
  if (!main || main->size() != 129 || !main->starts_with(fingerprint + ":")) return nlohmann::json(nullptr);
  if (TRY(read_denied_marker(*cloud.credentials, *main))) return nlohmann::json(nullptr);
  auto vault = TRY(vault_read(*cloud.credentials, *main));
  if (!vault) return nlohmann::json(nullptr);
  nlohmann::json out = nlohmann::json::object();
  const auto& p = vault->principal;
  out["displayName"] = p.contains("displayName") ? p["displayName"] : nlohmann::json("");
  out["accountId"] = p.contains("id") ? p["id"] : nlohmann::json(nullptr);
  return out;
}

Result<bool> cloud_device_unlock(App& app) {
  Cloud& cloud = *TRY(cloud_of(app));
  auto main = TRY(vault_entry_get(*cloud.credentials, active_entry(cloud)));
  const std::string fingerprint = identity_fingerprint(cloud.settings.api_base, cloud.settings.issuer);
  if (!main || main->size() != 129 || !main->starts_with(fingerprint + ":")) return false;
  if (TRY(read_denied_marker(*cloud.credentials, *main))) return false;
  auto vault = TRY(vault_read(*cloud.credentials, *main));
  if (!vault || !vault->organization) return false;
  auto permit = permit_content(cloud, *vault);
  return permit && permit_bound(*permit, *vault, *vault->organization) && permit->expires_at > now_seconds(app);
}

Result<nlohmann::json> cloud_sessions(App& app, std::optional<std::string> revoke) {
  Cloud& cloud = *TRY(cloud_of(app));
  const CentralCredentials credentials = TRY(cloud.central_session(app));
  const std::string ca = ca_file(app);
  Vault vault;
  vault.tokens.access_token = credentials.access_token;
  vault.device_proof = credentials.device_proof;
  const nlohmann::json body{{"revoke", revoke ? nlohmann::json(*revoke) : nlohmann::json(nullptr)}};
  auto reply = platform_post(cloud, ca, vault, "/v1/sessions", body);
  if (reply && reply->status == 401) {
    // Renewed once and sent again; only a refused renewal, or a 401 to the renewed token, asks for a new sign-in.
    TokenRenewal renewal = cloud.renew_refused_tokens(app, credentials);
    if (renewal.credentials) {
      vault.tokens.access_token = renewal.credentials->access_token;
      vault.device_proof = renewal.credentials->device_proof;
      reply = platform_post(cloud, ca, vault, "/v1/sessions", body);
    } else if (!renewal.refused) {
      return fail(renewal.error.value_or(AppError::session(kServerUnavailableMessage)));
    }
  }
  if (!reply) return fail(AppError::session(kServerUnavailableMessage));
  if (reply->status == 401) {
    ::qv::cloud::bump_session_generation();
    // The local work does not wait on it: the profile is bound again from the permit in hand. The tokens were
    // renewed: no new sign-in is asked.
    cloud.session_refused(app);
    return fail(AppError::session(::qv::cloud::business::kCentralRefusedMessage));
  }
  if (reply->status == 403) {
    // The platform answered: the session prepared again says whether the account itself is refused, else it is
    // the list of sessions.
    TRY(cloud.central_session(app));
    return fail(AppError::forbidden(kSessionsForbiddenMessage));
  }
  if (reply->status < 200 || reply->status > 299) return fail(AppError::session(kServerUnavailableMessage));
  auto value = json::parse(reply->body);
  if (!value || !value->is_object()) return fail(AppError::session(kInvalidReplyMessage));
  return std::move(*value);
}

Status cloud_save_photo(App& app, std::string_view account_id, std::optional<std::string> photo) {
  Cloud& cloud = *TRY(cloud_of(app));
  if (photo && (!photo->starts_with("data:image/jpeg;base64,") || photo->size() > 12'000'000)) {
    return fail(AppError::validation(kPhotoRefusedMessage));
  }
  const CentralCredentials credentials = TRY(cloud.central_session(app));
  {
    auto slot = TRY(lock_slot(cloud));
    const bool own = cloud.vault && cloud.vault->principal.is_object() && cloud.vault->principal.contains("id") &&
                     cloud.vault->principal["id"] == account_id;
    if (!own) return fail(AppError::validation(kOtherAccountMessage));
  }
  Vault vault;
  vault.tokens.access_token = credentials.access_token;
  vault.device_proof = credentials.device_proof;
  auto reply = platform_post(cloud, ca_file(app), vault, "/v1/account/photo",
                             nlohmann::json{{"accountId", account_id},
                                            {"photo", photo ? nlohmann::json(*photo) : nlohmann::json(nullptr)}});
  if (!reply || reply->status < 200 || reply->status > 299) return fail(AppError::session(kServerUnavailableMessage));
  return {};
}

Status cloud_password_settings(App& app) {
  Cloud& cloud = *TRY(cloud_of(app));
  if (!platform::opener_of(app).open_uri(cloud.settings.issuer + "/account/password")) {
    return fail(AppError::session(kBrowserMessage));
  }
  return {};
}

}  // namespace qv::commands::cloud
