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
constexpr std::string_view kScope = "openid profile email offline_access";

auto logger() { return log::get(kCloudLogTarget); }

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

struct ViewState {
  std::optional<SessionUser> user;
  bool offline = true;
  bool login_required = false;
  std::optional<std::int64_t> expires_at;
};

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
  write_revoked_marker(app);
  return AppError::session(kRevokedMessage);
}

// Updates the guard's trusted time and the offline expiry after a confirmed session.
// With `folder`, the open profile is bound again (a 401 elsewhere unbinds it until the session is confirmed).
void trust_now(App& app, std::int64_t now, std::optional<std::int64_t> expiry,
               std::optional<fs::path> folder = std::nullopt) {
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

// ---- Commands --------------------------------------------------------------------------------------------

void cloud_cancel() { advance_session_generation(); }

Result<nlohmann::json> cloud_login(App& app) {
  Cloud& cloud = *TRY(cloud_of(app));
  std::unique_lock sign_in(cloud.sign_in, std::try_to_lock);
  if (!sign_in.owns_lock()) return fail(AppError::session(kSignInBusyMessage));
  // A new sign-in: anything that still works for the previous session stops.
  bump_session_generation();
  const std::uint64_t generation = session_generation();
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
  auto keys = identity::read_key_set(keys_reply->body);
  if (!keys) {
    logger()->error("Clés du serveur d’identité refusées : {}", keys.error());
    return fail(AppError::session(kSignInRefusedMessage));
  }

  const std::string verifier = identity::random_token();
  const std::string state = identity::random_token();
  const std::string nonce = identity::random_token();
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
                                identity::form_encode({{"response_type", "code"},
                                                       {"client_id", std::string(identity::kClientId)},
                                                       {"redirect_uri", redirect},
                                                       {"scope", std::string(kScope)},
                                                       {"state", state},
                                                       {"nonce", nonce},
                                                       {"code_challenge", identity::pkce_challenge(verifier)},
                                                       {"code_challenge_method", "S256"}});
  if (!platform::opener_of(app).open_uri(authorize)) return fail(AppError::session(kBrowserMessage));
  auto returned = listener->wait(std::chrono::seconds(kSignInSeconds),
                                 [generation] { return session_generation() != generation; });
  listener.reset();
  if (!returned) return fail(AppError::session(kSignInExpiredMessage));
  if (returned->cancelled || session_generation() != generation) return fail(AppError::session(kSignInCancelledMessage));
  if (!returned->code) return fail(AppError::session(kSignInRefusedMessage));

  auto tokens = token_grant(cloud, ca, *discovery,
                            {{"grant_type", "authorization_code"},
                             {"code", *returned->code},
                             {"redirect_uri", redirect},
                             {"client_id", std::string(identity::kClientId)},
                             {"code_verifier", verifier}});
  if (!tokens) {
    return fail(AppError::session(tokens.error() == GrantFailure::Unreachable ? kIdentityUnreachableMessage
                                                                              : kSignInRefusedMessage));
  }
  if (!tokens->id_token || !tokens->refresh_token) return fail(AppError::session(kSignInRefusedMessage));
  const std::int64_t now = now_seconds(app);
  auto claims = identity::verify_id_token(*tokens->id_token, *keys, cloud.settings.issuer, identity::kClientId, nonce, now);
  if (!claims) {
    logger()->error("Jeton d’identité refusé : {}", claims.error());
    return fail(AppError::session(kSignInRefusedMessage));
  }

  auto slot = TRY(lock_slot(cloud));
  // The device identity of an earlier sign-in of this account is kept.
  auto previous = vault_read(*cloud.credentials, main_name_of(cloud, claims->subject));
  if (!previous) return fail(previous.error());
  Vault vault;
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
  SessionCheck check = ask_session(cloud, ca, vault);
  if (check.state == SessionState::Unconfirmed) return fail(AppError::session(kServerUnavailableMessage));
  if (check.state == SessionState::Invalid) return fail(AppError::session(kInvalidReplyMessage));
  if (check.state == SessionState::Revoked) return fail(AppError::session(kRevokedMessage));
  vault.principal = std::move(check.principal);
  if (vault.organization && !organization_listed(vault.principal, *vault.organization)) vault.organization.reset();
  if (session_generation() != generation) return fail(AppError::session(kSignInCancelledMessage));

  const std::string main = main_name_of(cloud, vault.subject);
  TRY(store_vault(cloud, vault));
  TRY(vault_entry_set(*cloud.credentials, active_entry(cloud), main));
  // A new sign-in clears an earlier revocation of this account on this workstation.
  TRY(vault_entry_delete(*cloud.credentials, "denied:" + main));
  cloud.reauthentication_required = false;
  cloud.vault = vault;
  return view_of(cloud, cloud.vault, ViewState{std::nullopt, false, false, std::nullopt}, now);
}

Result<nlohmann::json> cloud_select_organization(App& app, std::string_view organization) {
  Cloud& cloud = *TRY(cloud_of(app));
  const std::string ca = ca_file(app);
  auto slot = TRY(lock_slot(cloud));
  if (!cloud.vault) return fail(AppError::session(kCentralSessionRequiredMessage));
  Vault vault = *cloud.vault;
  if (!organization_listed(vault.principal, organization)) return fail(AppError::validation(kUnknownOrganizationMessage));
  const std::int64_t now = now_seconds(app);
  bool confirmed = false;
  std::optional<identity::PermitContent> permit;
  switch (refresh_tokens(cloud, ca, vault, now)) {
    case Renewal::Refused:
      return fail(AppError::session(kReauthenticateMessage));
    case Renewal::Interrupted:
      return fail(AppError::session(kInterruptedRenewalMessage));
    case Renewal::Unreachable:
      break;
    case Renewal::Fresh:
    case Renewal::Renewed: {
      auto fetched = refresh_offline_permit(cloud, ca, vault, organization, now);
      if (fetched) {
        permit = std::move(*fetched);
        confirmed = true;
      } else if (fetched.error().message() == kRevokedMessage) {
        cloud.vault = vault;
        return fail(record_revocation(app, cloud, vault));
      } else if (fetched.error().message() != kServerUnavailableMessage) {
        return fail(fetched.error());
      }
    }
  }
  if (!permit) {
    // Out of reach: the permit already held for this organisation opens the profile until it ends.
    auto held = permit_content(cloud, vault);
    if (!held || !permit_bound(*held, vault, organization) || held->expires_at <= now) {
      return fail(AppError::session(kServerUnavailableMessage));
    }
    permit = std::move(*held);
  }
  vault.organization = std::string(organization);
  TRY(store_vault(cloud, vault));
  cloud.vault = vault;
  const SessionUser user = TRY(open_cloud_profile(app, cloud, vault, *permit));
  if (confirmed) trust_now(app, now, permit->expires_at);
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

  auto main = TRY(vault_entry_get(*cloud.credentials, active_entry(cloud)));
  const std::string fingerprint = identity_fingerprint(cloud.settings.api_base, cloud.settings.issuer);
  if (!main || main->size() != 129 || !main->starts_with(fingerprint + ":")) return view_of(cloud, std::nullopt, login, now);
  if (TRY(read_denied_marker(*cloud.credentials, *main))) return fail(AppError::session(kRevokedMessage));
  auto stored = TRY(vault_read(*cloud.credentials, *main));
  if (!stored) return view_of(cloud, std::nullopt, login, now);
  Vault vault = std::move(*stored);
  cloud.vault = vault;
  auto permit = permit_content(cloud, vault);
  if (!vault.organization || !permit || !permit_bound(*permit, vault, *vault.organization) || permit->expires_at <= now) {
    return view_of(cloud, cloud.vault, login, now);
  }

  // Online when the platform answers; the permit keeps the profile open offline until it ends.
  bool confirmed = false;
  switch (refresh_tokens(cloud, ca, vault, now)) {
    case Renewal::Fresh:
    case Renewal::Renewed: {
      SessionCheck check = ask_session(cloud, ca, vault);
      if (check.state == SessionState::Revoked) {
        cloud.vault = vault;
        return fail(record_revocation(app, cloud, vault));
      }
      if (check.state == SessionState::Confirmed) {
        vault.principal = std::move(check.principal);
        vault.observed = now;
        confirmed = true;
      }
      break;
    }
    case Renewal::Refused:
    case Renewal::Interrupted:
      cloud.reauthentication_required = true;
      break;
    case Renewal::Unreachable:
      break;
  }
  (void)store_vault(cloud, vault);
  cloud.vault = vault;
  const SessionUser user = TRY(open_cloud_profile(app, cloud, vault, *permit));
  if (confirmed) trust_now(app, now, permit->expires_at);
  return view_of(cloud, cloud.vault, ViewState{user, !confirmed, false, permit->expires_at}, now);
}

Result<nlohmann::json> cloud_check(App& app) {
  Cloud& cloud = *TRY(cloud_of(app));
  const std::string ca = ca_file(app);
  const std::int64_t now = now_seconds(app);
  auto slot = TRY(lock_slot(cloud));
  if (!cloud.vault || !cloud.vault->organization) return fail(AppError::session(kCentralSessionRequiredMessage));
  Vault vault = *cloud.vault;
  std::optional<SessionUser> user;
  {
    AppState* state = app.state;
    if (state) {
      auto store = state->store.lock();
      if (store && (*store)->session) user = (*store)->session->user;
    }
  }
  auto permit = permit_content(cloud, vault);
  std::optional<std::int64_t> expiry;
  if (permit) expiry = permit->expires_at;
  auto answer = [&](bool offline) {
    cloud.vault = vault;
    return view_of(cloud, cloud.vault, ViewState{user, offline, false, expiry}, now);
  };

  switch (refresh_tokens(cloud, ca, vault, now)) {
    case Renewal::Refused:
    case Renewal::Interrupted:
      cloud.reauthentication_required = true;
      return answer(true);
    case Renewal::Unreachable:
      return answer(true);
    case Renewal::Fresh:
    case Renewal::Renewed:
      break;
  }
  SessionCheck check = ask_session(cloud, ca, vault);
  if (check.state == SessionState::Revoked) {
    cloud.vault = vault;
    return fail(record_revocation(app, cloud, vault));
  }
  if (check.state == SessionState::Invalid) return fail(AppError::session(kInvalidReplyMessage));
  if (check.state == SessionState::Unconfirmed) return answer(true);
  vault.principal = std::move(check.principal);
  vault.observed = now;
  // A permit of an older account revision, or none, is renewed.
  const auto revision = vault.principal.find("revision");
  const bool outdated = !permit || !permit_bound(*permit, vault, *vault.organization) ||
                        (revision != vault.principal.end() && revision->is_number_integer() &&
                         revision->get<std::int64_t>() != permit->revision);
  if (outdated) {
    auto fetched = refresh_offline_permit(cloud, ca, vault, *vault.organization, now);
    if (fetched) {
      permit = std::move(*fetched);
      expiry = permit->expires_at;
    } else if (fetched.error().message() == kRevokedMessage) {
      cloud.vault = vault;
      return fail(record_revocation(app, cloud, vault));
    }
  }
  (void)store_vault(cloud, vault);
  // The open profile is this account's: its folder is bound again, its user updated.
  const fs::path folder = cloud.profiles_dir / profile_identifier(cloud.settings, vault.subject, *vault.organization);
  trust_now(app, now, expiry, user ? std::optional<fs::path>(folder) : std::nullopt);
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
  auto reply = platform_post(cloud, ca, vault, "/v1/sessions",
                             nlohmann::json{{"revoke", revoke ? nlohmann::json(*revoke) : nlohmann::json(nullptr)}});
  if (!reply) return fail(AppError::session(kServerUnavailableMessage));
  if (reply->status == 401) {
    bump_session_generation();
    return fail(AppError::session(kReauthenticateMessage));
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
