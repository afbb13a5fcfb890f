#pragma once
// The encrypted profile of a central account in one organisation: its folder "cloud-profiles/<identifier>",
// its 32-byte key in the native vault ("profile-key:" + identifier), its database opened with that key and
// brought to this build's schema, and the store switched to it with the account signed in.

#include "app/app.hpp"
#include "app/session.hpp"
#include "cloud/vault/vault.hpp"
#include "domain/app_error.hpp"
#include "identity_protocol/permit.hpp"

namespace qv {
struct Cloud;
}

namespace qv::cloud {

// Opens (creating it the first time) the profile of the vault's account and organisation, binds the
// workstation to it, and signs the account in with the permit's documentary rights. A profile whose key is
// missing while its folder already holds encrypted storage is refused, never given a new key. A profile whose
// access was revoked ("access-revoked.lock") is refused, unless `lift_revocation` (a browser sign-in the
// platform has just accepted): the marker then goes once the profile's binding shows the same account, and the
// profile opens with all it holds (its outbox goes out at the next synchronisation).
Result<SessionUser> open_cloud_profile(App& app, Cloud& cloud, const Vault& vault,
                                       const identity_protocol::PermitContent& permit, bool lift_revocation = false);

// The account's names, role and documentary rights written again from the principal, and the signed-in
// session updated to match.
Result<SessionUser> update_cloud_user(App& app, Cloud& cloud, const Vault& vault,
                                      const identity_protocol::PermitContent& permit);

// The process's rights list taken again from the principal: a platform administrator's listed permissions,
// nothing for any other role.
Status replace_central_rights(App& app, const Vault& vault);

}  // namespace qv::cloud
