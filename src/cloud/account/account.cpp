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
  if (reply->status == 401 || reply->status == 403) return {SessionState::Revoked, {}};
  if (reply->status < 200 || reply->status > 299) return {};
  auto principal = json::parse(reply->body);
  if (!principal || !principal->is_object() || !principal->contains("id") || !(*principal)["id"].is_string()) {
    return {SessionState::Invalid, {}};
  }
  return {SessionState::Confirmed, std::move(*principal)};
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
  v["accessRefreshRequired"] = false;
  v["expiresAt"] = s.expires_at ? nlohmann::json(*s.expires_at) : nlohmann::json(nullptr);
  v["expiresSoon"] = s.expires_at.has_value() && *s.expires_at - now < kExpiresSoonSeconds;
  v["loginRequired"] = s.login_required;
  return v;
}

// ---- Renewal and session check ---------------------------------------------------------------------------

// Renews the tokens when they end within 30 s. The vault is stored with `refresh_uncertain` set before the
// grant is sent, so that an answer lost on the way is known at the next start.
Renewal refresh_tokens(Cloud& cloud, const std::string& ca, Vault& vault, std::int64_t now) {
  if (vault.refresh_uncertain) return Renewal::Interrupted;
  if (now < vault.access_expires - 30) return Renewal::Fresh;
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

// Fetches a new offline permit for the vault's organisation, verifies it and keeps it in the vault.
Result<identity::PermitContent> refresh_offline_permit(Cloud& cloud, const std::string& ca, Vault& vault,
                                                       std::string_view organization, std::int64_t now) {
  auto reply = platform_post(cloud, ca, vault, "/v1/offline-permit",
                             nlohmann::json{{"organizationId", organization}, {"deviceId", vault.device}});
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
    return fail(AppError::session(kPermitUnboundMessage));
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
  write_revoked_marker(app);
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

void write_revoked_marker(App& app) {
  ProcessState& process = app.state ? app.state->process : process_state();
  std::optional<fs::path> folder;
  if (auto* cell = process.guard()) {
    if (auto guard = cell->write()) {
      (*guard)->revoked = true;
      (*guard)->offline_expiry = 0;
      folder = (*guard)->profile_dir;
    }
  }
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

Result<cloud::CentralCredentials> Cloud::central_session(App& app) {
  using namespace cloud;
  if (!configured) return fail(AppError::session(kCentralConfigurationRequiredMessage));
  auto slot = TRY(lock_slot(*this));
  if (!vault || !vault->organization) return fail(AppError::session(kCentralSessionRequiredMessage));
  TRY(guards::check_central_guard(app.state ? app.state->process : process_state()));
  const std::string ca = net::peers_of(app).ca_file;
  const std::int64_t now = now_seconds(app);
  Vault current = *vault;
  switch (refresh_tokens(*this, ca, current, now)) {
    case Renewal::Refused:
      vault = current;
      return fail(AppError::session(kReauthenticateMessage));
    case Renewal::Interrupted:
      return fail(AppError::session(kInterruptedRenewalMessage));
    case Renewal::Unreachable:
      vault = current;
      return fail(AppError::session(kServerUnavailableMessage));
    case Renewal::Fresh:
    case Renewal::Renewed:
      break;
  }
  if (now - current.observed >= kSessionRecheckSeconds || now < current.observed) {
    SessionCheck check = ask_session(*this, ca, current);
    if (check.state == SessionState::Revoked) {
      vault = current;
      return fail(record_revocation(app, *this, current));
    }
    if (check.state != SessionState::Confirmed) {
      vault = current;
      return fail(AppError::session(check.state == SessionState::Invalid ? kInvalidReplyMessage
                                                                         : kServerUnavailableMessage));
    }
    current.principal = std::move(check.principal);
    current.observed = now;
    (void)store_vault(*this, current);
    trust_now(app, now, std::nullopt);
  }
  vault = current;
  return CentralCredentials{current.tokens.access_token, current.device_proof, settings.api_base};
}

}  // namespace qv
