#pragma once
// The account commands of the central mode. They answer the central view:
//   {user, principal, organization, offline, reauthenticationRequired, accessRefreshRequired, expiresSoon,
//    expiresAt, loginRequired}
// where `user` is the signed-in local user of the opened profile (absent while no organisation is chosen).

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "app/app.hpp"
#include "domain/app_error.hpp"

namespace qv::commands::cloud {

Result<nlohmann::json> cloud_login(App& app);
// Ends a sign-in that waits for the browser (the session generation moves on); answers nothing.
void cloud_cancel();
Result<nlohmann::json> cloud_check(App& app);
// The account last signed in on this workstation ({displayName, accountId}), or null.
Result<nlohmann::json> cloud_known_account(App& app);
Result<nlohmann::json> cloud_select_organization(App& app, std::string_view organization);
Result<nlohmann::json> cloud_restore(App& app);
// Whether the stored session can be opened on this device without the browser.
Result<bool> cloud_device_unlock(App& app);
Result<nlohmann::json> cloud_sessions(App& app, std::optional<std::string> revoke);
Status cloud_save_photo(App& app, std::string_view account_id, std::optional<std::string> photo);
Status cloud_password_settings(App& app);

}  // namespace qv::commands::cloud
