#include "cloud/account/account.hpp"

#include <cstdlib>
#include <filesystem>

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
#include "guards/guards.hpp"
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

std::string ca_file(const App& app) { return net::peers_of(app).ca_file; }

std::string main_name_of(const Cloud& cloud, std::string_view subject) {
  return credential_entry_name(cloud.settings.api_base, cloud.settings.issuer, subject);
}

std::string active_entry(const Cloud& cloud) {
  return "active:" + identity_fingerprint(cloud.settings.api_base, cloud.settings.issuer);
}

std::int64_t now_seconds(const App& app) {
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
  return vault_store(*cloud.credentials, main_name_of(cloud, vault.subject), vault);
}

// ---- The identity server ---------------------------------------------------------------------------------


std::expected<identity::Discovery, GrantFailure> discover(const Cloud& cloud, const std::string& ca) {
  CentralRequest request;
  request.url = cloud.settings.issuer + "/.well-known/openid-configuration";
  auto reply = central_request(cloud.settings, request, ca);
  if (!reply || reply->status != 200) return std::unexpected(GrantFailure::Unreachable);
  auto discovery = identity::read_discovery(reply->body, cloud.settings.issuer);
  if (!discovery) {
    logger()->error("Découverte du serveur d’identité refusée : {}", discovery.error());
    return std::unexpected(GrantFailure::Refused);
  }
  return std::move(*discovery);
}

std::expected<identity::TokenReply, GrantFailure> token_grant(const Cloud& cloud, const std::string& ca,
                                                              const identity::Discovery& discovery,
                                                              const std::vector<std::pair<std::string, std::string>>& fields) {
  CentralRequest request;
  request.method = "POST";
  request.url = discovery.token_endpoint;
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}};
  request.body = identity::form_encode(fields);
  auto reply = central_request(cloud.settings, request, ca);
  if (!reply) return std::unexpected(GrantFailure::Unreachable);
  if (reply->status >= 500) return std::unexpected(GrantFailure::Unreachable);
  if (reply->status != 200) return std::unexpected(GrantFailure::Refused);
  auto tokens = identity::read_token_reply(reply->body);
  if (!tokens) {
    logger()->error("Réponse du serveur d’identité refusée : {}", tokens.error());
    return std::unexpected(GrantFailure::Refused);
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
  return {SessionState::Confirmed, std::move(*principal)};
}

SessionCheck check_session_state(Cloud& cloud, const std::string& ca, Vault& vault, std::int64_t now) {
  SessionCheck check = ask_session(cloud, ca, vault);
  if (check.state != SessionState::Revoked || check.status != 401) return check;
  switch (refresh_tokens(cloud, ca, vault, now, true)) {
    case Renewal::Renewed:
      return ask_session(cloud, ca, vault);
    case Renewal::Refused:
      return check;
    case Renewal::Fresh:
    case Renewal::Unreachable:
    case Renewal::Interrupted:
      break;
  }
  // Not renewed: nothing says the account was refused, the session is only not confirmed.
  return {};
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

std::optional<identity::PermitContent> permit_content(const Cloud& cloud, const Vault& vault) {
  if (!vault.permit) return std::nullopt;
  auto content = identity::verify_permit(vault.permit->payload, vault.permit->signature, cloud.settings.permit_key);
  if (!content) return std::nullopt;
  return std::move(*content);
}

// Whether the permit names this account, organisation and device.
bool permit_bound(const identity::PermitContent& permit, const Vault& vault, std::string_view organization) {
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

bool permit_ends_soon(const identity::PermitContent& permit, std::int64_t now) {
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
  v["reauthenticationRequired"] = cloud.reauthentication_required.load();
  v["accessRefreshRequired"] = cloud.access_refresh_required.load();
  v["expiresAt"] = s.expires_at ? nlohmann::json(*s.expires_at) : nlohmann::json(nullptr);
  v["expiresSoon"] = s.expires_at.has_value() && *s.expires_at - now < kExpiresSoonSeconds;
  v["loginRequired"] = s.login_required;
  return v;
}

// ---- Renewal and session check ---------------------------------------------------------------------------

// Renews the tokens when they end within 30 s (or at once when `force`d: the platform refused them). The vault is
// stored with `refresh_uncertain` set before the grant is sent, so that an answer lost on the way is known at
// the next start.
Renewal refresh_tokens(Cloud& cloud, const std::string& ca, Vault& vault, std::int64_t now, bool force) {
  if (vault.refresh_uncertain) return Renewal::Interrupted;
  if (!force && now < vault.access_expires - 30) return Renewal::Fresh;
  auto discovery = discover(cloud, ca);
  if (!discovery) return Renewal::Unreachable;
  vault.refresh_uncertain = true;
  if (!store_vault(cloud, vault)) return Renewal::Unreachable;
  auto tokens = token_grant(cloud, ca, *discovery,
                            {{"grant_type", "refresh_token"},
                             {"refresh_token", vault.tokens.refresh_token},
                             {"client_id", std::string(identity::kClientId)}});
  if (!tokens) {
    if (tokens.error() == GrantFailure::Unreachable) {
      // Nothing was granted: the old refresh token still stands.
      vault.refresh_uncertain = false;
      (void)store_vault(cloud, vault);
      return Renewal::Unreachable;
    }
    vault.refresh_uncertain = false;
    vault.permit.reset();
    (void)store_vault(cloud, vault);
    cloud.reauthentication_required = true;
    bump_session_generation();
    return Renewal::Refused;
  }
  vault.tokens.access_token = std::move(tokens->access_token);
  if (tokens->refresh_token) vault.tokens.refresh_token = std::move(*tokens->refresh_token);
  if (tokens->id_token) vault.tokens.id_token = std::move(tokens->id_token);
  vault.tokens.expires_in = tokens->expires_in;
  vault.access_expires = now + static_cast<std::int64_t>(tokens->expires_in);
  vault.refresh_uncertain = false;
  if (!store_vault(cloud, vault)) return Renewal::Unreachable;
  return Renewal::Renewed;
}

// What a permit that does not verify answers: the signature, the missing key or the content, as it happened.
std::string permit_refusal(std::string_view refusal) {
  if (refusal == identity::kPermitNoKey) return std::string(kPermitKeyMissingMessage);
  if (refusal == identity::kPermitBadEncoding || refusal == identity::kPermitSignatureRefused) {
    return std::string(kPermitSignatureMessage);
  }
  return std::string(kInvalidReplyMessage);
}

// Fetches a new offline permit for the vault's organisation, verifies it and keeps it in the vault.
Result<identity::PermitContent> refresh_offline_permit(Cloud& cloud, const std::string& ca, Vault& vault,
                                                       std::string_view organization, std::int64_t now) {
  const nlohmann::json body{{"organizationId", organization}, {"deviceId", vault.device}};
  auto reply = platform_post(cloud, ca, vault, "/v1/offline-permit", body);
  if (reply && reply->status == 401) {
    // Renewed once and asked again (the platform's clock may run ahead of ours); a refused renewal, or a 401 to
    // the renewed token, is the refusal.
    switch (refresh_tokens(cloud, ca, vault, now, true)) {
      case Renewal::Renewed:
        reply = platform_post(cloud, ca, vault, "/v1/offline-permit", body);
        break;
      case Renewal::Refused:
        break;
      case Renewal::Fresh:
      case Renewal::Unreachable:
      case Renewal::Interrupted:
        return fail(AppError::session(kServerUnavailableMessage));
    }
  }
  if (!reply) return fail(AppError::session(kServerUnavailableMessage));
  if (reply->status == 401 || reply->status == 403) return fail(AppError::session(kRevokedMessage));
  if (reply->status < 200 || reply->status > 299) return fail(AppError::session(kServerUnavailableMessage));
  auto value = json::parse(reply->body);
  if (!value || !value->is_object() || !(*value)["payload"].is_string() || !(*value)["signature"].is_string()) {
    return fail(AppError::session(kInvalidReplyMessage));
  }
  SignedPermit permit{(*value)["payload"].get<std::string>(), (*value)["signature"].get<std::string>()};
  auto content = identity::verify_permit(permit.payload, permit.signature, cloud.settings.permit_key);
  if (!content) {
    logger()->error("Autorisation hors ligne refusée : {}", content.error());
    return fail(AppError::session(permit_refusal(content.error())));
  }
  if (!permit_bound(*content, vault, organization) || content->expires_at <= now) {
    return fail(AppError::session(kPermitUnboundMessage));
  }
  vault.permit = std::move(permit);
  return std::move(*content);
}

// The platform refused this account or device: the permit goes, "denied:" and the revocation marker are written.
AppError record_revocation(App& app, Cloud& cloud, Vault& vault) {
  vault.permit.reset();
  (void)store_vault(cloud, vault);
  (void)vault_entry_set(*cloud.credentials, "denied:" + main_name_of(cloud, vault.subject), "revoked");
  // The account's own profile folder: a refused renewal just before has unbound it from the guard.
  std::optional<fs::path> folder;
  if (vault.organization) folder = cloud.profiles_dir / profile_identifier(cloud.settings, vault.subject, *vault.organization);
  write_revoked_marker(app, folder);
  return AppError::session(kRevokedMessage);
}

// Updates the guard's trusted time and the offline expiry after a confirmed session.
// With `folder`, the open profile is bound again (a 401 elsewhere unbinds it until the session is confirmed).
void trust_now(App& app, std::int64_t now, std::optional<std::int64_t> expiry, std::optional<fs::path> folder) {
  ProcessState& process = app.state ? app.state->process : process_state();
  auto* cell = process.guard();
  if (!cell) return;
  auto guard = cell->write();
  if (!guard) return;
  (*guard)->reference_time = now;
  (*guard)->reference_instant = process.clock().monotonic();
  if (expiry) (*guard)->offline_expiry = *expiry;
  if (folder && !(*guard)->revoked) (*guard)->profile_dir = std::move(*folder);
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
      return TokenRenewal{.refused = true};
    case Renewal::Interrupted:
      return TokenRenewal{.error = AppError::session(kInterruptedRenewalMessage)};
    case Renewal::Fresh:
    case Renewal::Unreachable:
      break;
  }
  return TokenRenewal{.error = AppError::session(kIdentityUnreachableMessage)};
}

Result<identity::PermitContent> refresh_access(App& app, Cloud& cloud, const std::string& ca, Vault& vault,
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
  std::optional<identity::PermitContent> content;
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

namespace qv {

void Cloud::note_revocation(App& app) {
  auto slot = cloud::lock_slot(*this);
  if (!slot || !vault) return;
  (void)cloud::record_revocation(app, *this, *vault);
}

cloud::TokenRenewal Cloud::renew_refused_tokens(App& app, const cloud::CentralCredentials& refused) {
  using namespace cloud;
  if (!configured) return TokenRenewal{.error = AppError::session(kCentralConfigurationRequiredMessage)};
  auto slot = lock_slot(*this);
  if (!slot) return TokenRenewal{.error = slot.error()};
  if (!vault) return TokenRenewal{.error = AppError::session(kCentralSessionRequiredMessage)};
  Vault current = *vault;
  TokenRenewal renewal = renew_in_place(*this, net::peers_of(app).ca_file, current, now_seconds(app), refused);
  vault = current;
  return renewal;
}

// The session of every platform call: the guard, the tokens renewed when due, the session confirmed with the
// platform at every call, the local user and the rights list updated from the principal, and, when the offline
// permit no longer matches the session, the project access refreshed with the permit (or, when the permit only
// ends soon, the permit renewed). The vault slot is held throughout, network waits included.
Result<cloud::CentralCredentials> Cloud::central_session(App& app) {
  using namespace cloud;
  TRY(guards::check_central_guard(app.state ? app.state->process : process_state()));
  if (!configured) return fail(AppError::session(kCentralConfigurationRequiredMessage));
  auto slot = TRY(lock_slot(*this));
  if (!vault || !vault->organization) return fail(AppError::session(kCentralSessionRequiredMessage));
  const std::string ca = net::peers_of(app).ca_file;
  const std::int64_t now = now_seconds(app);
  Vault current = *vault;
  // Whatever this call learnt goes back to the slot, whichever way it ends.
  struct Keep {
    std::optional<Vault>& slot;
    Vault& current;
    ~Keep() { slot = current; }
  } keep{vault, current};
  switch (refresh_tokens(*this, ca, current, now)) {
    case Renewal::Refused:
      return fail(AppError::session(kReauthenticateMessage));
    case Renewal::Interrupted:
      return fail(AppError::session(kInterruptedRenewalMessage));
    case Renewal::Unreachable:
      return fail(AppError::session(kServerUnavailableMessage));
    case Renewal::Fresh:
    case Renewal::Renewed:
      break;
  }
  SessionCheck check = check_session_state(*this, ca, current, now);
  if (check.state == SessionState::Revoked) return fail(record_revocation(app, *this, current));
  if (check.state != SessionState::Confirmed) {
    return fail(AppError::session(check.state == SessionState::Invalid ? kInvalidReplyMessage : kServerUnavailableMessage));
  }
  current.principal = std::move(check.principal);
  current.observed = now;
  auto permit = permit_content(*this, current);
  if (permit && permit_bound(*permit, current, *current.organization)) TRY(update_cloud_user(app, *this, current, *permit));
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
  trust_now(app, now, expiry);
  return CentralCredentials{current.tokens.access_token, current.device_proof, settings.api_base};
}

}  // namespace qv
