#pragma once
// The steps of the central session that the account commands share with the key restoration: the vault slot,
// the token renewal, the platform's session check, the offline permit and the record of a revocation. They
// work on a copy of the vault that the caller stores back.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "cloud/vault/vault.hpp"
#include "domain/app_error.hpp"
#include "identity_protocol/permit.hpp"

namespace qv {
struct Cloud;
}

namespace qv::cloud::detail {

enum class GrantFailure { Unreachable, Refused };
enum class SessionState { Confirmed, Unconfirmed, Revoked, Invalid };
enum class Renewal { Fresh, Renewed, Unreachable, Refused, Interrupted };

struct SessionCheck {
  SessionState state = SessionState::Unconfirmed;
  nlohmann::json principal;
};

std::string ca_file(const App& app);
std::string main_name_of(const Cloud& cloud, std::string_view subject);
// The vault slot, waited for at most a minute ("Connexion déjà en cours" after that).
Result<std::unique_lock<std::timed_mutex>> lock_slot(Cloud& cloud);
Status store_vault(Cloud& cloud, const Vault& vault);
// Renews the tokens when due (the vault is stored with `refresh_uncertain` set while the grant is out).
Renewal refresh_tokens(Cloud& cloud, const std::string& ca, Vault& vault, std::int64_t now);
// GET "/v1/session".
SessionCheck ask_session(const Cloud& cloud, const std::string& ca, const Vault& vault);
// A new verified offline permit for the organisation, kept in the vault.
Result<identity::PermitContent> refresh_offline_permit(Cloud& cloud, const std::string& ca, Vault& vault,
                                                       std::string_view organization, std::int64_t now);
// The permit is dropped, "denied:" written, the revocation marked; answers the revocation error.
AppError record_revocation(App& app, Cloud& cloud, Vault& vault);

}  // namespace qv::cloud::detail
