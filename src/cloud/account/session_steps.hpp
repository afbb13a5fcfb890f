#pragma once
// The steps of the central session that the account commands (commands/cloud) share with the account service:
// the vault slot, the identity server's grants, the token renewal, the platform's session check, the offline
// permit, the central view and the record of a revocation. They work on a copy of the vault that the caller
// stores back.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include <spdlog/spdlog.h>

#include "app/app.hpp"
#include "app/session.hpp"
#include "cloud/account/central_client.hpp"
#include "cloud/central_session.hpp"
#include "cloud/vault/vault.hpp"
#include "domain/app_error.hpp"
#include "identity_protocol/permit.hpp"
#include "identity_protocol/tokens.hpp"

namespace qv {
struct Cloud;
}

namespace qv::cloud::detail {

inline constexpr std::string_view kScope = "openid profile email offline_access";

enum class GrantFailure { Unreachable, Refused };
enum class SessionState { Confirmed, Unconfirmed, Revoked, Invalid };
enum class Renewal { Fresh, Renewed, Unreachable, Refused, Interrupted };

struct SessionCheck {
  SessionState state = SessionState::Unconfirmed;
  nlohmann::json principal;
  long status = 0;  // of a refusal (401, 403)
};

std::shared_ptr<spdlog::logger> logger();
// The account service of the app, when it is configured.
Result<Cloud*> cloud_of(App& app);
std::string ca_file(const App& app);
std::string main_name_of(const Cloud& cloud, std::string_view subject);
// "active:" + identity fingerprint: the entry naming the account last signed in.
std::string active_entry(const Cloud& cloud);
std::int64_t now_seconds(const App& app);

// The vault slot, waited for at most a minute ("Connexion déjà en cours" after that).
Result<std::unique_lock<std::timed_mutex>> lock_slot(Cloud& cloud);
Status store_vault(Cloud& cloud, const Vault& vault);

// The identity server's discovery document and its token endpoint.
std::expected<identity::Discovery, GrantFailure> discover(const Cloud& cloud, const std::string& ca);
std::expected<identity::TokenReply, GrantFailure> token_grant(const Cloud& cloud, const std::string& ca,
                                                              const identity::Discovery& discovery,
                                                              const std::vector<std::pair<std::string, std::string>>& fields);

// Renews the tokens when due, or at once when `force`d (the vault is stored with `refresh_uncertain` set while
// the grant is out). A refused renewal drops the permit, asks for a new sign-in and moves the session on.
Renewal refresh_tokens(Cloud& cloud, const std::string& ca, Vault& vault, std::int64_t now, bool force = false);
// GET "/v1/session".
SessionCheck ask_session(const Cloud& cloud, const std::string& ca, const Vault& vault);
// GET "/v1/session", asked once more with renewed tokens after a 401 (the platform's clock may run ahead of
// ours): only a refused renewal, or a 401 to the renewed token, answers the refusal; a renewal that could not be
// tried leaves the session unconfirmed.
SessionCheck check_session_state(Cloud& cloud, const std::string& ca, Vault& vault, std::int64_t now);
// POST a JSON body to the platform with the vault's credentials; the reply, or none when no reply came.
std::optional<CentralReply> platform_post(const Cloud& cloud, const std::string& ca, const Vault& vault,
                                          std::string_view path, const nlohmann::json& body);
// A new verified offline permit for the organisation, kept in the vault.
Result<identity::PermitContent> refresh_offline_permit(Cloud& cloud, const std::string& ca, Vault& vault,
                                                       std::string_view organization, std::int64_t now);
// The permit is dropped, "denied:" written, the revocation marked; answers the revocation error.
AppError record_revocation(App& app, Cloud& cloud, Vault& vault);

// The renewal after a 401 on the vault in hand (its slot held by the caller): none when the token was renewed
// since `refused` was handed out.
TokenRenewal renew_in_place(Cloud& cloud, const std::string& ca, Vault& vault, std::int64_t now,
                            const CentralCredentials& refused);
// The refresh of the project access when the permit no longer matches the session (every known project asked
// again, the permit renewed, the pages stored): the vault's permit is the new one on success.
Result<identity::PermitContent> refresh_access(App& app, Cloud& cloud, const std::string& ca, Vault& vault,
                                               std::int64_t now);

// The vault's permit when it verifies with the settings' permit key.
std::optional<identity::PermitContent> permit_content(const Cloud& cloud, const Vault& vault);
// Whether the permit names this account, organisation and device.
bool permit_bound(const identity::PermitContent& permit, const Vault& vault, std::string_view organization);
// The permit no longer matches the session: it verifies, but names another account than the principal's "id"
// or another revision than its "revision" (false without a permit that verifies).
bool permit_outdated(const Cloud& cloud, const Vault& vault);
// The permit ends within kPermitRenewalSeconds.
bool permit_ends_soon(const identity::PermitContent& permit, std::int64_t now);
// Whether the principal lists the organisation.
bool organization_listed(const nlohmann::json& principal, std::string_view organization);

// The central view the account commands answer.
struct ViewState {
  std::optional<SessionUser> user;
  bool offline = true;
  bool login_required = false;
  std::optional<std::int64_t> expires_at;
};
nlohmann::json view_of(const Cloud& cloud, const std::optional<Vault>& vault, const ViewState& s, std::int64_t now);

// Updates the guard's trusted time and the offline expiry after a confirmed session.
// With `folder`, the open profile is bound again (a 401 elsewhere unbinds it until the session is confirmed).
void trust_now(App& app, std::int64_t now, std::optional<std::int64_t> expiry,
               std::optional<std::filesystem::path> folder = std::nullopt);

}  // namespace qv::cloud::detail
