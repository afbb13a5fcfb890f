#pragma once
// What the map proxy needs of the account service: the bearer access token and the device proof of the
// signed-in central account. The account service registers itself as App::central_sessions; until it
// does, the workstation has no central configuration and every request is refused with that error.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "domain/app_error.hpp"

namespace qv {
struct App;
}

namespace qv::cloud {

inline constexpr std::string_view kCentralConfigurationRequiredMessage = "Configuration centrale requise";
inline constexpr std::string_view kCentralSessionRequiredMessage = "Session centrale requise";

struct CentralCredentials {
  std::string access_token;
  std::string device_proof;
  // The central platform's address from the account settings (empty: none configured).
  std::string platform_base;
};

// What a refresh of the project access needs of the signed-in account, when its offline permit no longer
// matches the session: the principal's account id, the JSON text of its "revision" as the platform sent it
// (empty when absent) and the organisation selected for the account.
struct AccessRefreshNeed {
  std::optional<std::string> principal_id;
  std::string principal_revision;
  std::optional<std::string> organization;
};

// The answer to a renewal of the tokens after the platform refused the access token (401): the new
// credentials; or `refused` when the source renews nothing (the refusal then stands, as the 401 says); or the
// error of a renewal that failed (identity server out of reach, renewal refused or interrupted: a new sign-in),
// which is no refusal of the account.
struct TokenRenewal {
  std::optional<CentralCredentials> credentials;
  bool refused = false;
  std::optional<AppError> error;
};

class CentralSessionSource {
 public:
  virtual ~CentralSessionSource() = default;
  // Refreshes the tokens and checks the session as needed; answers the credentials or the refusal.
  virtual Result<CentralCredentials> central_session(App& app) = 0;

  // Set when the offline permit no longer matches the session just prepared: the project access is then
  // asked again (the sync's session preparation). None: the permit still matches.
  virtual std::optional<AccessRefreshNeed> access_refresh_need(App&) { return std::nullopt; }
  // Renews the offline permit for the organisation once the new access pages are in hand, before they are
  // stored, and keeps it with the account. The account service's own call; refused where it is not built.
  virtual Status renew_offline_permit(App&, std::string_view /*organization*/) {
    return fail(AppError::session(std::string(kCentralSessionRequiredMessage)));
  }
  // The platform refused the access token of `refused` (401), for instance because its clock runs ahead of
  // ours: renews the tokens once with the refresh grant, unless they were renewed since `refused` was handed
  // out, and answers the credentials to send again. Without a renewal of its own, a source lets the 401 stand.
  virtual TokenRenewal renew_refused_tokens(App&, const CentralCredentials& /*refused*/) {
    return TokenRenewal{.refused = true};
  }
  // Records a revocation the platform answered (the marker file and the credential store).
  virtual void note_revocation(App&) {}
  // A platform route answered 401 to the renewed token too: the generation has moved on and the guard lets
  // nothing through. The account service binds the profile again and checks the session at once, so that local
  // saves never wait on the central session.
  virtual void session_refused(App&) {}
  // Removes the recovery drafts (and their tickets) of a project deleted for good, in the drafts of the data
  // folder `data_dir`: run inside the transaction that deletes the project, so that a failure keeps both. The
  // caller finds the folder before it holds the Store (guards::active_data_dir takes the central guard).
  virtual Status purge_project_recovery_drafts(const std::filesystem::path& /*data_dir*/,
                                               std::string_view /*project_id*/) {
    return {};
  }
};

// The credentials of the signed-in central account, or its refusal (passed on unchanged by callers).
Result<CentralCredentials> central_session(App& app);

// The account service's renewal after a 401 (a refusal when there is no account service).
TokenRenewal renew_refused_tokens(App& app, const CentralCredentials& refused);

// The account service's answer to a second 401 (nothing when there is none).
void session_refused(App& app);

}  // namespace qv::cloud
