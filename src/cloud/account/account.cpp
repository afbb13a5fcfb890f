#include "cloud/account/account.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "app/documentary_rights.hpp"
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
#include "database/sealed/protected_files.hpp"
#include "domain/encoding.hpp"
#include "domain/json/json.hpp"
#include "domain/log.hpp"
#include "domain/time.hpp"
#include "guards/clock_messages.hpp"
#include "guards/guards.hpp"
#include "guards/project_access.hpp"
#include "guards/scope.hpp"
#include "identity_protocol/jwt.hpp"
#include "identity_protocol/permit.hpp"
#include "identity_protocol/tokens.hpp"
#include "platform/opener.hpp"
#include "platform/peers.hpp"

namespace qv::cloud {
namespace fs = std::filesystem;

namespace detail {

constexpr std::uint64_t kPlatformBodyLimit = 136'314'880;

std::shared_ptr<spdlog::logger> logger() { return log::get(kCloudLogTarget); }

Result<Cloud*> cloud_of(App& app) {
  if (!app.cloud) return fail(vault_storage_error());
  if (!app.cloud->configured) return fail(AppError::session(kCentralConfigurationRequiredMessage));
  return app.cloud;
}

std::string ca_file(const App& app) { return platform::peers_of(app).ca_file; }

std::string main_name_of(const Cloud& cloud, std::string_view subject) {
  return credential_entry_name(cloud.settings.api_base, cloud.settings.issuer, subject);
}

std::string active_entry(const Cloud& cloud) {
  return "active:" + identity_fingerprint(cloud.settings.api_base, cloud.settings.issuer);
}

std::int64_t now_seconds(const App& app) {
  if (app.cloud) return app.cloud->clock.load()->unix_seconds();
  return (app.state ? app.state->process.clock() : system_clock()).unix_seconds();
}

// ---- The vault slot --------------------------------------------------------------------------------------

// Held across the network exchanges of one session preparation; a caller that cannot get it within a minute
// finds the account busy.
Result<std::unique_lock<std::timed_mutex>> lock_slot(Cloud& cloud) {
  std::unique_lock lock(cloud.vault_slot, std::chrono::seconds(60));
  if (!lock.owns_lock()) return fail(AppError::session(kSignInBusyMessage));
  return lock;
}

Status store_vault(Cloud& cloud, const Vault& vault) {
  // The account's stored vault, its permit included, stands until the sign-in completes.
  if (vault.sign_in_pending) return {};
  return vault_store(*cloud.credentials, main_name_of(cloud, vault.subject), vault);
}

// ---- The identity server ---------------------------------------------------------------------------------


// Holds the renewals back for the wait the answer asks, if any: counted on the boot clock, which a wall clock
// set right meanwhile does not move and a suspend does (the server's wait passes while the workstation sleeps).
void note_retry_after(Cloud& cloud, const CentralReply& reply) {
  if (reply.status != 429 && reply.status < 500) return;
  const Clock& clock = *cloud.clock.load();
  if (auto wait = retry_after_seconds(reply, clock.unix_seconds())) {
    cloud.identity_retry_until = (clock.boot() + std::chrono::seconds(*wait)).time_since_epoch().count();
  }
}

bool renewals_held(const Cloud& cloud) {
  return cloud.clock.load()->boot().time_since_epoch().count() < cloud.identity_retry_until.load();
}

std::optional<std::int64_t> renewal_wait_seconds(const Cloud& cloud) {
  const Clock::BootInstant::rep until = cloud.identity_retry_until.load();
  const Clock::BootInstant::rep now = cloud.clock.load()->boot().time_since_epoch().count();
  if (now >= until) return std::nullopt;
  // Whole seconds, rounded up: the try is not made before.
  return std::chrono::ceil<std::chrono::seconds>(Clock::BootInstant::duration(until - now)).count();
}

bool renewal_deferred(const Cloud& cloud) {
  return cloud.clock.load()->boot().time_since_epoch().count() < cloud.renewal_deferred_until.load();
}

void forget_renewal_deferral(Cloud& cloud) {
  cloud.renewal_deferred_until = std::numeric_limits<Clock::BootInstant::rep>::min();
}

// The renewal failed while the access token in hand still serves: asked again once it ends.
void defer_renewal(Cloud& cloud, const Vault& vault, std::int64_t now) {
  const Clock& clock = *cloud.clock.load();
  cloud.renewal_deferred_until =
      (clock.boot() + std::chrono::seconds(vault.access_expires - now)).time_since_epoch().count();
}

std::optional<std::int64_t> retry_after_seconds(const CentralReply& reply, std::int64_t now) {
  constexpr std::int64_t kLongestWait = 3600;
  const auto value = reply.header("retry-after");
  if (!value || value->empty()) return std::nullopt;
  std::int64_t wait = 0;
  if (std::all_of(value->begin(), value->end(), [](char c) { return c >= '0' && c <= '9'; })) {
    // Leading zeros count for nothing ("0090" is 90 s); beyond six digits the wait is over an hour anyway.
    const std::string_view digits = value->substr(std::min(value->find_first_not_of('0'), value->size()));
    if (digits.size() > 6) return kLongestWait;
    for (char c : digits) wait = wait * 10 + (c - '0');
  } else {
    const auto at = time::parse_http_date(*value);
    if (!at) return std::nullopt;
    // Against the server's own time when it gave it: the two clocks may differ.
    const auto date = reply.header("date");
    const auto server_now = date ? time::parse_http_date(*date) : std::nullopt;
    wait = *at - server_now.value_or(now);
  }
  return std::clamp<std::int64_t>(wait, 0, kLongestWait);
}

GrantFailure grant_failure_of(const CentralReply& reply) {
  // A 500, or a gateway's 502 or 504 (the server behind it may have answered too late), may come after the
  // grant was processed (the token rotated); a 503, 429 or 408 says the request was not served.
  if (reply.status == 500 || reply.status == 502 || reply.status == 504) return GrantFailure::Lost;
  if (reply.status == 408 || reply.status == 429 || reply.status > 500) return GrantFailure::Unavailable;
  if (reply.status == 401) return GrantFailure::Refused;
  if (reply.status == 400) {
    auto body = json::parse(reply.body);
    if (body && body->is_object() && body->contains("error") && (*body)["error"] == "invalid_grant") {
      return GrantFailure::Refused;
    }
  }
  return GrantFailure::Rejected;
}

std::expected<identity_protocol::Discovery, GrantFailure> discover(Cloud& cloud, const std::string& ca) {
  CentralRequest request;
  request.url = cloud.settings.issuer + "/.well-known/openid-configuration";
  auto reply = central_request(cloud.settings, request, ca);
  if (reply) note_retry_after(cloud, *reply);
  if (!reply || reply->status != 200) return std::unexpected(GrantFailure::Unreachable);
  auto discovery = identity_protocol::read_discovery(reply->body, cloud.settings.issuer);
  if (!discovery) {
    logger()->error("Découverte du serveur d’identité refusée : {}", discovery.error());
    return std::unexpected(GrantFailure::Refused);
  }
  return std::move(*discovery);
}

std::expected<identity_protocol::TokenReply, GrantFailure> token_grant(
    Cloud& cloud, const std::string& ca, const identity_protocol::Discovery& discovery,
    const std::vector<std::pair<std::string, std::string>>& fields, std::optional<std::int64_t>* server_time) {
  CentralRequest request;
  request.method = "POST";
  request.url = discovery.token_endpoint;
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}};
  request.body = identity_protocol::form_encode(fields);
  auto reply = central_request(cloud.settings, request, ca);
  // Once the request has left, the server may have granted it (and rotated what it was given) whatever came
  // back: only a request that never left grants nothing for sure.
  if (!reply) return std::unexpected(reply.error().sent ? GrantFailure::Lost : GrantFailure::Unreachable);
  if (server_time) {
    if (auto date = reply->header("date")) *server_time = time::parse_http_date(*date);
  }
  note_retry_after(cloud, *reply);
  if (reply->status != 200) return std::unexpected(grant_failure_of(*reply));
  auto tokens = identity_protocol::read_token_reply(reply->body);
  if (!tokens) {
    logger()->error("Réponse du serveur d’identité refusée : {}", tokens.error());
    return std::unexpected(GrantFailure::Unreadable);
  }
  return std::move(*tokens);
}

// ---- The platform ----------------------------------------------------------------------------------------

// GET /v1/session with the vault's token and device proof.
SessionCheck ask_session(const Cloud& cloud, const std::string& ca, const Vault& vault) {
  CentralRequest request;
  request.url = cloud.settings.api_base + "/v1/session";
  request.headers = platform_headers(vault.tokens.access_token, vault.device_proof);
  request.body_limit = kPlatformBodyLimit;
  auto reply = central_request(cloud.settings, request, ca);
  if (!reply) return {};
  if (reply->status == 401 || reply->status == 403) return {SessionState::Revoked, {}, reply->status};
  if (reply->status < 200 || reply->status > 299) return {};
  auto principal = json::parse(reply->body);
  if (!principal || !principal->is_object() || !principal->contains("id") || !(*principal)["id"].is_string()) {
    return {SessionState::Invalid, {}};
  }
  const auto date = reply->header("date");
  return {SessionState::Confirmed, std::move(*principal), 0, date ? time::parse_http_date(*date) : std::nullopt};
}

namespace {

SessionOutcome outcome_of_renewal(Renewal renewal) {
  switch (renewal) {
    case Renewal::Refused:
      return SessionOutcome::RenewalRefused;
    case Renewal::Interrupted:
      return SessionOutcome::RenewalInterrupted;
    case Renewal::Unreachable:
      return SessionOutcome::IdentityUnreachable;
    case Renewal::Fresh:
    case Renewal::Renewed:
      break;
  }
  return SessionOutcome::Confirmed;
}

// GET "/v1/session", asked again once with renewed tokens after a 401.
SessionOutcome check_session_state(Cloud& cloud, const std::string& ca, Vault& vault, std::int64_t now,
                                   SessionCheck& confirmed) {
  SessionCheck check = ask_session(cloud, ca, vault);
  if (check.state == SessionState::Revoked && check.status == 401) {
    // Not renewed, nothing says the account was refused: a refused or interrupted renewal asks for a new
    // sign-in, one the identity server could not serve leaves the session unconfirmed.
    const Renewal renewal = refresh_tokens(cloud, ca, vault, now, true);
    if (renewal != Renewal::Renewed) {
      // Tokens still fresh, yet refused: the platform is not answering as it should.
      const SessionOutcome outcome = outcome_of_renewal(renewal);
      return outcome == SessionOutcome::Confirmed ? SessionOutcome::PlatformUnreachable : outcome;
    }
    check = ask_session(cloud, ca, vault);
  }
  switch (check.state) {
    case SessionState::Confirmed:
      confirmed = std::move(check);
      return SessionOutcome::Confirmed;
    case SessionState::Revoked:
      return SessionOutcome::Revoked;
    case SessionState::Invalid:
      return SessionOutcome::Invalid;
    case SessionState::Unconfirmed:
      break;
  }
  return SessionOutcome::PlatformUnreachable;
}

}  // namespace

SessionOutcome confirm_session(App& app, Cloud& cloud, const std::string& ca, Vault& vault, std::int64_t now) {
  if (const SessionOutcome renewed = outcome_of_renewal(refresh_tokens(cloud, ca, vault, now));
      renewed != SessionOutcome::Confirmed) {
    return renewed;
  }
  SessionCheck check;
  const SessionOutcome outcome = check_session_state(cloud, ca, vault, now, check);
  if (outcome == SessionOutcome::Revoked) (void)record_revocation(app, cloud, vault);
  if (outcome == SessionOutcome::Confirmed) {
    vault.principal = std::move(check.principal);
    vault.observed = now;
    // The platform's answer is the proof of the time.
    seat_time(app, check.date);
  }
  return outcome;
}

AppError outcome_error(SessionOutcome outcome) {
  switch (outcome) {
    case SessionOutcome::IdentityUnreachable:
      return AppError::session(kIdentityUnreachableMessage);
    case SessionOutcome::RenewalRefused:
      return AppError::session(kReauthenticateMessage);
    case SessionOutcome::RenewalInterrupted:
      return AppError::session(kInterruptedRenewalMessage);
    case SessionOutcome::Revoked:
      return AppError::session(kRevokedMessage);
    case SessionOutcome::Invalid:
      return AppError::session(kInvalidReplyMessage);
    case SessionOutcome::Confirmed:
    case SessionOutcome::PlatformUnreachable:
      break;
  }
  return AppError::session(kServerUnavailableMessage);
}

// POST a JSON body to the platform with the vault's credentials; the reply or none (no reply).
std::optional<CentralReply> platform_post(const Cloud& cloud, const std::string& ca, const Vault& vault,
                                          std::string_view path, const nlohmann::json& body) {
  CentralRequest request;
  request.method = "POST";
  request.url = cloud.settings.api_base + std::string(path);
  request.headers = platform_headers(vault.tokens.access_token, vault.device_proof);
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = json::to_text(body);
  request.body_limit = kPlatformBodyLimit;
  auto reply = central_request(cloud.settings, request, ca);
  if (!reply) return std::nullopt;
  return std::move(*reply);
}

// ---- Vault contents --------------------------------------------------------------------------------------

std::optional<identity_protocol::PermitContent> permit_content(const Cloud& cloud, const Vault& vault) {
  if (!vault.permit) return std::nullopt;
  auto content =
      identity_protocol::verify_permit(vault.permit->payload, vault.permit->signature, cloud.settings.permit_key);
  if (!content) return std::nullopt;
  return std::move(*content);
}

// Whether the permit names this account, organisation and device.
bool permit_bound(const identity_protocol::PermitContent& permit, const Vault& vault, std::string_view organization) {
  const auto id = vault.principal.find("id");
  return id != vault.principal.end() && id->is_string() && permit.account_id == id->get<std::string>() &&
         permit.organization_id == organization && permit.device_id == vault.device;
}

bool permit_outdated(const Cloud& cloud, const Vault& vault) {
  auto permit = permit_content(cloud, vault);
  if (!permit) return false;
  const auto id = vault.principal.find("id");
  const auto revision = vault.principal.find("revision");
  const bool same_account = id != vault.principal.end() && id->is_string() && id->get<std::string>() == permit->account_id;
  const bool same_revision = revision != vault.principal.end() && revision->is_number_integer() &&
                             !(revision->is_number_unsigned() && revision->get<std::uint64_t>() > INT64_MAX) &&
                             revision->get<std::int64_t>() == permit->revision;
  return !(same_account && same_revision);
}

bool permit_ends_soon(const identity_protocol::PermitContent& permit, std::int64_t now) {
  return permit.expires_at - now < kPermitRenewalSeconds;
}

// The principal as the view shows it.
nlohmann::json principal_view(const nlohmann::json& principal) {
  nlohmann::json out = nlohmann::json::object();
  for (const char* key : {"id", "displayName", "role", "organizations"}) {
    if (auto it = principal.find(key); it != principal.end()) out[key] = *it;
  }
  if (auto photo = principal.find("photo");
      photo != principal.end() && photo->is_string() && photo->get<std::string>().starts_with("data:image/jpeg;base64,")) {
    out["photo"] = *photo;
  }
  if (!out.contains("organizations") || !out["organizations"].is_array()) out["organizations"] = nlohmann::json::array();
  return out;
}

bool organization_listed(const nlohmann::json& principal, std::string_view organization) {
  auto orgs = principal.find("organizations");
  if (orgs == principal.end() || !orgs->is_array()) return false;
  for (const auto& o : *orgs) {
    if (o.is_object() && o.contains("id") && o["id"].is_string() && o["id"].get<std::string>() == organization) return true;
  }
  return false;
}

nlohmann::json view_of(const Cloud& cloud, const std::optional<Vault>& vault, const ViewState& s, std::int64_t now) {
  nlohmann::json v = nlohmann::json::object();
  if (s.user) v["user"] = nlohmann::json::parse(session_user_json_text(*s.user));
  v["principal"] = vault ? principal_view(vault->principal) : nlohmann::json(nullptr);
  v["organization"] = vault && vault->organization ? nlohmann::json(*vault->organization) : nlohmann::json(nullptr);
  v["offline"] = s.offline;
  // A sign-in under way is the new sign-in the flag asks for.
  v["reauthenticationRequired"] = !(vault && vault->sign_in_pending) && cloud.reauthentication_required.load();
  v["accessRefreshRequired"] = cloud.access_refresh_required.load();
  v["expiresAt"] = s.expires_at ? nlohmann::json(*s.expires_at) : nlohmann::json(nullptr);
  v["expiresSoon"] = s.expires_at.has_value() && *s.expires_at - now < kExpiresSoonSeconds;
  v["loginRequired"] = s.login_required;
  v["blocked"] = s.blocked;
  return v;
}

nlohmann::json blocked_state(App& app) {
  if (!app.state) return nullptr;
  ProcessState& process = app.state->process;
  auto blocked = [](std::string_view reason, std::string_view message) {
    return nlohmann::json{{"reason", reason}, {"message", message}};
  };
  if (auto passed = guards::check_central_guard(process); !passed) {
    if (passed.error().kind() == ErrorKind::UpdatePaused) return nullptr;
    // The refusal just answered, by its cause in the guard's record (the order the guard tests them in); a
    // refusing guard exists.
    auto guard = process.guard()->read();
    // Unusable, its refusal is the vault's message, which says what to do.
    if (!guard) return blocked("storage", passed.error().message());
    if ((*guard)->revoked) return blocked("revoked", kBlockedRevokedMessage);
    if (!(*guard)->profile_dir) {
      // Left closed by a restart whose renewal was only out of reach: tried again by itself.
      if (app.cloud && app.cloud->restore_waits_for != RestoreWait::None) {
        const std::optional<std::int64_t> wait = renewal_wait_seconds(*app.cloud);
        nlohmann::json out = blocked(
            "renewal", blocked_renewal_message(app.cloud->restore_waits_for == RestoreWait::IdentityServer, wait));
        out["retryIn"] = wait ? nlohmann::json(*wait) : nlohmann::json(nullptr);
        return out;
      }
      return blocked("unbound", kBlockedUnboundMessage);
    }
    if ((*guard)->clock_gap != 0) return blocked("clock", passed.error().message());
    return blocked("expired", kBlockedExpiredMessage);
  }
  // The gate, for every project at once: the page stored here held off by the clock.
  auto refusal = guards::access_clock_refusal(*app.state);
  if (refusal && *refusal) return blocked("clock", (*refusal)->message());
  // Ended otherwise (its time, or expired after a failed refresh): every project waits for a synchronisation.
  auto ended = guards::stored_access_ended(*app.state);
  if (ended && *ended) return blocked("access", kBlockedAccessMessage);
  return nullptr;
}

// ---- Renewal and session check ---------------------------------------------------------------------------

bool renewal_due(const Vault& vault, std::int64_t now) { return now >= vault.access_expires - 30; }

// Renews the tokens when they end within 30 s (or at once when `force`d: the platform refused them). The vault is
// stored with `refresh_uncertain` set before the grant is sent, so that an answer lost on the way is known at
// the next start, and in this process from then on: a refresh token is sent once, never again. What fails here
// asks for a new sign-in at most; the profile stays bound and its local work goes on.
Renewal refresh_tokens(Cloud& cloud, const std::string& ca, Vault& vault, std::int64_t now, bool force) {
  // Refused by the platform, the access token has ended for it, whatever its lifetime said.
  if (force) vault.access_expires = std::min(vault.access_expires, now);
  // Not ended: a renewal that cannot be had now leaves the access token in hand to serve until it ends, and is
  // asked again then.
  const bool in_hand = now < vault.access_expires;
  auto or_in_hand = [&](Renewal failed) {
    if (!in_hand) return failed;
    defer_renewal(cloud, vault, now);
    return Renewal::Fresh;
  };
  if (vault.refresh_uncertain) {
    if (!vault.sign_in_pending) cloud.reauthentication_required = true;
    return in_hand ? Renewal::Fresh : Renewal::Interrupted;
  }
  if (!force && !renewal_due(vault, now)) return Renewal::Fresh;
  if (in_hand && renewal_deferred(cloud)) return Renewal::Fresh;
  // The refresh token the identity server refused is gone: only a new sign-in gives one.
  if (vault.tokens.refresh_token.empty()) {
    if (!vault.sign_in_pending) cloud.reauthentication_required = true;
    return Renewal::Refused;
  }
  // The identity server asked to come back later: the token in hand waits until then.
  if (renewals_held(cloud)) return or_in_hand(Renewal::Unreachable);
  auto discovery = discover(cloud, ca);
  if (!discovery) return or_in_hand(Renewal::Unreachable);
  vault.refresh_uncertain = true;
  if (!store_vault(cloud, vault)) {
    vault.refresh_uncertain = false;
    return or_in_hand(Renewal::Unreachable);
  }
  auto tokens = token_grant(cloud, ca, *discovery,
                            {{"grant_type", "refresh_token"},
                             {"refresh_token", vault.tokens.refresh_token},
                             {"client_id", std::string(identity_protocol::kClientId)}});
  if (!tokens) {
    switch (tokens.error()) {
      case GrantFailure::Unreachable:
      case GrantFailure::Unavailable:
      case GrantFailure::Rejected:
        // Nothing was granted (the request never left, or the server answered it could not serve it or
        // refused the request itself, never the token): the refresh token in hand stands, for a later call.
        vault.refresh_uncertain = false;
        (void)store_vault(cloud, vault);
        return or_in_hand(Renewal::Unreachable);
      case GrantFailure::Lost:
      case GrantFailure::Unreadable:
        // The server may have rotated the token: `refresh_uncertain` stays, as a restart finds it.
        if (!vault.sign_in_pending) cloud.reauthentication_required = true;
        return or_in_hand(Renewal::Interrupted);
      case GrantFailure::Refused:
        break;
    }
    vault.refresh_uncertain = false;
    vault.tokens.refresh_token.clear();
    vault.permit.reset();
    (void)store_vault(cloud, vault);
    if (!vault.sign_in_pending) cloud.reauthentication_required = true;
    // Work running for this session drops its answers; the profile stays bound (local work never waits on
    // a renewal).
    advance_session_generation();
    return Renewal::Refused;
  }
  vault.tokens.access_token = std::move(tokens->access_token);
  if (tokens->refresh_token) vault.tokens.refresh_token = std::move(*tokens->refresh_token);
  if (tokens->id_token) vault.tokens.id_token = std::move(tokens->id_token);
  vault.tokens.expires_in = tokens->expires_in;
  vault.access_expires = now + static_cast<std::int64_t>(tokens->expires_in);
  vault.refresh_uncertain = false;
  // The deferral was for the token just replaced.
  forget_renewal_deferral(cloud);
  if (!store_vault(cloud, vault)) return Renewal::Unreachable;
  return Renewal::Renewed;
}

// What a permit that does not verify answers: the signature, the missing key or the content, as it happened.
std::string permit_refusal(std::string_view refusal) {
  if (refusal == identity_protocol::kPermitNoKey) return std::string(kPermitKeyMissingMessage);
  if (refusal == identity_protocol::kPermitBadEncoding || refusal == identity_protocol::kPermitSignatureRefused) {
    return std::string(kPermitSignatureMessage);
  }
  return std::string(kInvalidReplyMessage);
}

// Fetches a new offline permit for the vault's organisation, verifies it and keeps it in the vault.
Result<identity_protocol::PermitContent> refresh_offline_permit(
    Cloud& cloud, const std::string& ca, Vault& vault, std::string_view organization, std::int64_t now,
    bool at_sign_in, std::optional<std::int64_t>* platform_time,
    std::optional<identity_protocol::PermitContent>* ended_by_clock) {
  const nlohmann::json body{{"organizationId", organization}, {"deviceId", vault.device}};
  auto reply = platform_post(cloud, ca, vault, "/v1/offline-permit", body);
  if (reply && reply->status == 401) {
    // Renewed once and asked again (the platform's clock may run ahead of ours); only a 401 to the renewed token
    // is the refusal: a renewal refused or interrupted asks for a new sign-in.
    switch (refresh_tokens(cloud, ca, vault, now, true)) {
      case Renewal::Renewed:
        reply = platform_post(cloud, ca, vault, "/v1/offline-permit", body);
        break;
      case Renewal::Refused:
        return fail(AppError::session(kReauthenticateMessage));
      case Renewal::Interrupted:
        return fail(AppError::session(kInterruptedRenewalMessage));
      case Renewal::Unreachable:
        return fail(AppError::session(kIdentityUnreachableMessage));
      case Renewal::Fresh:
        return fail(AppError::session(kServerUnavailableMessage));
    }
  }
  if (!reply) return fail(AppError::session(kServerUnavailableMessage));
  // A 401 to the renewed token is the platform's refusal of this request, as on the business routes; only the
  // session check's answer records a revocation. The permit in hand stands.
  if (reply->status == 401) return fail(AppError::session(business::kCentralRefusedMessage));
  if (reply->status == 403) return fail(AppError::session(kRevokedMessage));
  if (reply->status < 200 || reply->status > 299) return fail(AppError::session(kServerUnavailableMessage));
  auto value = json::parse(reply->body);
  if (!value || !value->is_object() || !(*value)["payload"].is_string() || !(*value)["signature"].is_string()) {
    return fail(AppError::session(kInvalidReplyMessage));
  }
  SignedPermit permit{(*value)["payload"].get<std::string>(), (*value)["signature"].get<std::string>()};
  auto content = identity_protocol::verify_permit(permit.payload, permit.signature, cloud.settings.permit_key);
  if (!content) {
    logger()->error("Autorisation hors ligne refusée : {}", content.error());
    return fail(AppError::session(permit_refusal(content.error())));
  }
  if (!permit_bound(*content, vault, organization)) return fail(AppError::session(kPermitUnboundMessage));
  if (content->expires_at <= now) {
    // Ended as it arrives, though the platform gave it to last: this workstation's clock runs ahead.
    if (content->expires_at > content->issued_at && now - content->issued_at > guards::kClockToleranceSeconds) {
      if (ended_by_clock) {
        vault.permit = std::move(permit);
        *ended_by_clock = *content;
      }
      return fail(AppError::session(
          guards::clock_ahead_message(now - content->issued_at, guards::ClockPeer::Platform, at_sign_in)));
    }
    return fail(AppError::session(kPermitUnboundMessage));
  }
  if (platform_time) {
    if (auto date = reply->header("date")) *platform_time = time::parse_http_date(*date);
  }
  vault.permit = std::move(permit);
  return std::move(*content);
}

// The platform refused this account or device: the permit goes, "denied:" and the revocation marker are written.
AppError record_revocation(App& app, Cloud& cloud, Vault& vault) {
  // Only a browser sign-in after this one lifts it.
  cloud.vault_from_sign_in = false;
  vault.permit.reset();
  (void)store_vault(cloud, vault);
  (void)vault_entry_set(*cloud.credentials, "denied:" + main_name_of(cloud, vault.subject), "revoked");
  // The account's own profile folder: a refused renewal just before has unbound it from the guard.
  std::optional<fs::path> folder;
  if (vault.organization) folder = cloud.profiles_dir / profile_identifier(cloud.settings, vault.subject, *vault.organization);
  write_revoked_marker(app, folder);
  return AppError::session(kRevokedMessage);
}

namespace {

// The credential entry that keeps the last trusted time of this workstation.
std::string trusted_time_entry(const Cloud& cloud) {
  return "clock:" + identity_fingerprint(cloud.settings.api_base, cloud.settings.issuer);
}

// Kept where the vault is: a restart reads it before any profile opens.
void keep_trusted_time(App& app, const TrustedTime& stamp) {
  if (!app.cloud || stamp.boot_id.empty()) return;
  const nlohmann::json value{{"bootId", stamp.boot_id},
                             {"boot", stamp.instant.time_since_epoch().count()},
                             {"time", stamp.time},
                             {"platformTime", stamp.platform_time ? nlohmann::json(*stamp.platform_time) : nlohmann::json(nullptr)}};
  // Without it a restart only cannot tell a clock set ahead from time gone by.
  (void)vault_entry_set(*app.cloud->credentials, trusted_time_entry(*app.cloud), json::to_text(value));
}

}  // namespace

std::optional<TrustedTime> trusted_time_of_this_boot(App& app, Cloud& cloud) {
  ProcessState& process = app.state ? app.state->process : process_state();
  const Clock& clock = process.clock();
  const std::string boot = clock.boot_id();
  if (boot.empty()) return std::nullopt;
  auto stored = vault_entry_get(*cloud.credentials, trusted_time_entry(cloud));
  if (!stored || !*stored) return std::nullopt;
  auto value = json::parse(**stored);
  if (!value || !value->is_object()) return std::nullopt;
  const auto& v = *value;
  if (!v.contains("bootId") || !v["bootId"].is_string() || v["bootId"].get<std::string>() != boot) return std::nullopt;
  if (!v.contains("boot") || !v["boot"].is_number_integer() || !v.contains("time") || !v["time"].is_number_integer())
    return std::nullopt;
  TrustedTime stamp;
  stamp.boot_id = boot;
  stamp.instant = Clock::BootInstant(Clock::BootInstant::duration(v["boot"].get<Clock::BootInstant::rep>()));
  stamp.time = v["time"].get<std::int64_t>();
  if (v.contains("platformTime") && v["platformTime"].is_number_integer())
    stamp.platform_time = v["platformTime"].get<std::int64_t>();
  // An instant ahead of this boot clock is not of this boot.
  if (stamp.instant > clock.boot()) return std::nullopt;
  return stamp;
}

std::optional<TrustedTime> clock_ran_ahead(App& app, Cloud& cloud, const identity_protocol::PermitContent& permit) {
  auto stamp = trusted_time_of_this_boot(app, cloud);
  if (!stamp) return std::nullopt;
  ProcessState& process = app.state ? app.state->process : process_state();
  const Clock& clock = process.clock();
  std::int64_t expected = 0;
  if (__builtin_add_overflow(stamp->time, clock.seconds_since(stamp->instant), &expected)) return std::nullopt;
  const std::int64_t now = clock.unix_seconds();
  if (now - expected <= guards::kClockToleranceSeconds || expected >= permit.expires_at) return std::nullopt;
  return stamp;
}

void seat_trusted_time(App& app, const TrustedTime& stamp) {
  ProcessState& process = app.state ? app.state->process : process_state();
  auto* cell = process.guard();
  if (!cell) return;
  auto guard = cell->write();
  if (!guard) return;
  (*guard)->reference_time = stamp.time;
  (*guard)->reference_instant = stamp.instant;
  (*guard)->platform_time = stamp.platform_time;
  (*guard)->platform_reference = true;
}

void seat_time(App& app, std::optional<std::int64_t> platform_time) {
  ProcessState& process = app.state ? app.state->process : process_state();
  auto* cell = process.guard();
  if (!cell) return;
  std::optional<TrustedTime> stamp;
  {
    auto guard = cell->write();
    if (!guard) return;
    const Clock& clock = process.clock();
    const std::int64_t now = clock.unix_seconds();
    // Never above this clock: a platform ahead of it (or a workstation behind) would lock the local work.
    (*guard)->reference_time = platform_time ? std::min(*platform_time, now) : now;
    (*guard)->reference_instant = clock.boot();
    (*guard)->platform_time = platform_time;
    // The time stamp agrees with the platform's (a clock ahead of it or right within the tolerance).
    (*guard)->platform_reference = platform_time && *platform_time <= now + guards::kClockToleranceSeconds;
    // Lowered to the platform's time or this clock's, whichever is later: a clock put right after running ahead
    // is freed; one that went back further than both stays refused.
    if (platform_time) {
      (*guard)->highest_seen_time = std::min((*guard)->highest_seen_time, std::max(*platform_time, now));
    }
    if ((*guard)->platform_reference) {
      stamp = TrustedTime{clock.boot_id(), *(*guard)->reference_instant, (*guard)->reference_time, platform_time};
    }
  }
  // Outside the guard's lock: the credential store is slow.
  if (stamp) keep_trusted_time(app, *stamp);
}

bool free_corrected_clock(App& app) {
  ProcessState& process = app.state ? app.state->process : process_state();
  auto* cell = process.guard();
  if (!cell) return false;
  auto guard = cell->write();
  if (!guard || (*guard)->revoked || !(*guard)->reference_instant || !(*guard)->platform_reference) return false;
  const Clock& clock = process.clock();
  const std::int64_t now = clock.unix_seconds();
  const std::int64_t elapsed = clock.seconds_since(*(*guard)->reference_instant);
  std::int64_t expected = 0;
  if (__builtin_add_overflow((*guard)->reference_time, elapsed, &expected)) return false;
  if (now < expected - guards::kClockToleranceSeconds) return false;
  (*guard)->highest_seen_time = std::min((*guard)->highest_seen_time, std::max(expected, now));
  return (*guard)->clock_gap != 0;
}

void trust_now(App& app, std::optional<std::int64_t> expiry, std::optional<fs::path> folder) {
  ProcessState& process = app.state ? app.state->process : process_state();
  auto* cell = process.guard();
  if (!cell) return;
  auto guard = cell->write();
  if (!guard) return;
  if (expiry) {
    (*guard)->offline_expiry = *expiry;
    (*guard)->clock_gap = 0;
  }
  // A revoked guard holds no folder: the close of the program waits for the page's drafts only while one is
  // bound, and only a new sign-in (which binds its own) clears the revocation. A live guard was bound again at
  // its last 401 from the permit that let the call through, so this binding only repeats the folder there.
  if (folder && !(*guard)->revoked) (*guard)->profile_dir = std::move(*folder);
}

bool bind_from_permit(App& app, Cloud& cloud, const Vault& vault, std::int64_t now) {
  if (!app.state || !vault.organization) return false;
  const auto user = guards::signed_in_user(*app.state);
  const auto id = vault.principal.find("id");
  if (!user || id == vault.principal.end() || !id->is_string() || user->id != id->get<std::string>()) return false;
  auto permit = permit_content(cloud, vault);
  if (!permit || !permit_bound(*permit, vault, *vault.organization) || permit->expires_at <= now) return false;
  auto* cell = app.state->process.guard();
  if (!cell) return false;
  auto guard = cell->write();
  if (!guard || (*guard)->revoked) return false;
  (*guard)->profile_dir = cloud.profiles_dir / profile_identifier(cloud.settings, vault.subject, *vault.organization);
  (*guard)->offline_expiry = permit->expires_at;
  (*guard)->clock_gap = 0;
  return true;
}


TokenRenewal renew_in_place(Cloud& cloud, const std::string& ca, Vault& vault, std::int64_t now,
                            const CentralCredentials& refused) {
  auto credentials = [&] {
    return TokenRenewal{.credentials = CentralCredentials{vault.tokens.access_token, vault.device_proof,
                                                          cloud.settings.api_base}};
  };
  // Renewed meanwhile by another call: the new token is sent, no second grant.
  if (vault.tokens.access_token != refused.access_token) return credentials();
  switch (refresh_tokens(cloud, ca, vault, now, true)) {
    case Renewal::Renewed:
      return credentials();
    case Renewal::Refused:
      // A renewal problem, not the refusal the 401 would word: a new sign-in, nothing revoked.
      return TokenRenewal{.error = AppError::session(kReauthenticateMessage)};
    case Renewal::Interrupted:
      return TokenRenewal{.error = AppError::session(kInterruptedRenewalMessage)};
    case Renewal::Fresh:
    case Renewal::Unreachable:
      break;
  }
  return TokenRenewal{.error = AppError::session(kIdentityUnreachableMessage)};
}

Result<identity_protocol::PermitContent> refresh_access(App& app, Cloud& cloud, const std::string& ca, Vault& vault,
                                               std::int64_t now) {
  AccessRefreshNeed need;
  if (auto id = vault.principal.find("id"); id != vault.principal.end() && id->is_string()) {
    need.principal_id = id->get<std::string>();
  }
  if (auto revision = vault.principal.find("revision"); revision != vault.principal.end()) {
    need.principal_revision = revision->dump();
  }
  need.organization = vault.organization;
  std::optional<SignedPermit> new_permit;
  std::optional<identity_protocol::PermitContent> content;
  business::SessionHold hold{
      [&](std::string_view organization) -> Status {
        // A working copy: the vault keeps its permit until the new pages are stored.
        Vault working = vault;
        auto renewed = refresh_offline_permit(cloud, ca, working, organization, now);
        vault.tokens = working.tokens;
        vault.access_expires = working.access_expires;
        vault.refresh_uncertain = working.refresh_uncertain;
        if (!renewed) {
          if (renewed.error().message() == kRevokedMessage) return fail(record_revocation(app, cloud, vault));
          return fail(renewed.error());
        }
        new_permit = working.permit;
        content = std::move(*renewed);
        return {};
      },
      [&](const CentralCredentials& refused) { return renew_in_place(cloud, ca, vault, now, refused); },
      [&] { (void)record_revocation(app, cloud, vault); },
  };
  CentralCredentials credentials{vault.tokens.access_token, vault.device_proof, cloud.settings.api_base};
  TRY(business::refresh_project_access(app, need, credentials, hold));
  if (!new_permit || !content) return fail(business::sync_interrupted_error());
  vault.permit = std::move(new_permit);
  return std::move(*content);
}

}  // namespace detail
using namespace detail;

// ---- Services --------------------------------------------------------------------------------------------

std::string profile_identifier(const CentralSettings& settings, std::string_view subject, std::string_view organization) {
  std::string joined = settings.api_base;
  joined.push_back('\0');
  joined += settings.issuer;
  joined.push_back('\0');
  joined += subject;
  joined.push_back('\0');
  joined += organization;
  return sha256_hex(joined);
}

namespace {

struct Origin {
  std::string scheme_host_port;
  std::string path;
  std::string query;
  bool user_info = false;
};

std::optional<Origin> split_address(std::string_view address) {
  const auto scheme_end = address.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  const auto rest_start = scheme_end + 3;
  const auto path_start = address.find_first_of("/?#", rest_start);
  const std::string_view authority = address.substr(rest_start, path_start - rest_start);
  Origin o;
  o.user_info = authority.find('@') != std::string_view::npos;
  std::string scheme(address.substr(0, scheme_end));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string host(authority);
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  o.scheme_host_port = scheme + "://" + host;
  if (path_start == std::string_view::npos) return o;
  std::string_view tail = address.substr(path_start);
  if (auto hash = tail.find('#'); hash != std::string_view::npos) tail = tail.substr(0, hash);
  const auto q = tail.find('?');
  o.path = std::string(tail.substr(0, q));
  if (q != std::string_view::npos) o.query = std::string(tail.substr(q + 1));
  return o;
}

}  // namespace

bool sign_in_navigation_allowed(std::string_view address, std::string_view issuer, std::string_view redirect,
                                bool& cancel) {
  auto target = split_address(address);
  auto iss = split_address(issuer);
  auto back = split_address(redirect);
  if (!target || !iss || !back) return false;
  if (target->scheme_host_port == back->scheme_host_port && target->query == "cancel=1") {
    cancel = true;
    return false;
  }
  if (target->user_info) return false;
  std::string issuer_path = iss->path;
  while (issuer_path.ends_with('/')) issuer_path.pop_back();
  if (target->scheme_host_port == iss->scheme_host_port && target->path.starts_with(issuer_path + "/")) return true;
  return target->scheme_host_port == back->scheme_host_port && target->path == "/";
}

std::string blocked_renewal_message(bool identity, std::optional<std::int64_t> wait) {
  return std::string("Autorisation hors ligne à renouveler : ") +
         (identity ? "le serveur d’identité ne répond pas" : "la plateforme ne répond pas") +
         " pour l’instant. Nouvel essai automatique " +
         (wait ? "dans " + guards::clock_gap_text(*wait) : std::string("à la prochaine vérification de la connexion")) +
         " ; vous pouvez aussi vous reconnecter au compte central. Données conservées.";
}

std::string_view local_role_of(std::string_view central_role) {
  if (central_role == "PLATFORM_ADMIN") return "admin";
  if (central_role == "TECHNICIAN") return "technician";
  return "reader";
}

std::string device_label() {
  const char* name = std::getenv("COMPUTERNAME");
  if (name && *name) return name;
  return "PC Windows";
}

void write_revoked_marker(App& app, std::optional<std::filesystem::path> folder) {
  ProcessState& process = app.state ? app.state->process : process_state();
  if (auto* cell = process.guard()) {
    if (auto guard = cell->write()) {
      (*guard)->revoked = true;
      (*guard)->offline_expiry = 0;
      if (!folder) folder = (*guard)->profile_dir;
    }
  }
  std::error_code ec;
  if (folder && !fs::is_directory(*folder, ec)) folder.reset();
  if (folder) {
    const std::string text = "revoked";
    if (auto written = database::write_file_atomic(*folder / kRevokedFile,
                                                   std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                                                   process);
        !written) {
      logger()->error("Marque de révocation non écrite");
    }
  }
  bump_session_generation();
}

}  // namespace qv::cloud
