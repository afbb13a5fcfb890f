#pragma once
// The central session of the synchronisation operations and the project access they keep up to date:
// `ensure_central_session` (the guard, the account service's session, and a refresh of the project access
// when the offline permit no longer matches the session), `refresh_project_access` (every known project,
// all pages stored at once after the permit renewal), `pull_project_access` (the pull's own refresh, one
// page stored at a time) and `expire_project_access`.
//
// Lock order: the account service's vault slot (inside its `central_session`), the central guard (taken and
// released), the Store. No request is ever sent while the Store is held.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "cloud/central_session.hpp"
#include "domain/app_error.hpp"

namespace qv {
class ProcessState;
}

namespace qv::cloud::business {

inline constexpr std::string_view kAccessChangedEvent = "project-access-changed";
inline constexpr std::string_view kIdentityChangedMessage = "L’identité du profil a changé. Rouvrez le compte concerné.";
inline constexpr std::string_view kAccessRefusedByPlatformMessage = "Session ou organisation refusée par la plateforme.";
inline constexpr std::string_view kRefreshViewsMessage = "Actualisez les vues de chantier";
inline constexpr std::size_t kAccessChunk = 1000;

// The session pair of every synchronisation request, or the refusal (passed on unchanged).
Result<CentralCredentials> ensure_central_session(App& app);

// What the refresh of the project access needs of the session being prepared: the renewal of the offline
// permit once the new pages are in hand, the renewal of the tokens after a 401, and the record of a
// revocation. The account service hands its own, which work on the vault it holds while it prepares the session;
// `hold_of` takes them from the app's session source.
struct SessionHold {
  std::function<Status(std::string_view organization)> renew_permit;
  std::function<TokenRenewal(const CentralCredentials& refused)> renew_tokens;
  std::function<void()> note_revocation;
};
SessionHold hold_of(App& app);

// Asks the platform again for the access to every known project (the union of the accepted projects and
// the granted ones), renews the offline permit, and stores every page in one transaction; then tells the
// page which projects were refused. A 401 is asked again once with renewed tokens (`credentials` then holds
// them); a 403, a refused renewal or a second 401 marks the central guard revoked.
Status refresh_project_access(App& app, const AccessRefreshNeed& need, CentralCredentials& credentials,
                              const SessionHold& hold);

// Every grant and the access state expire now, and the page is told to refresh ({"refreshRequired": true}).
// Only ever takes rights away, so a revoked central guard does not stop it (it would leave the grants of a
// revoked device valid until they expire).
Status expire_project_access(App& app);

// The pull's refresh of the access to the accepted projects, chunk by chunk, each page stored and announced
// as it comes; `generation` is the one the caller read at its start.
Status pull_project_access(App& app, std::uint64_t generation);

// The process values of the app (its state's, else the process's own).
ProcessState& process_of(App& app);

// The JSON text {"deniedProjectIds":[…]} of the event.
std::string denied_payload(const std::vector<std::string>& ids);

}  // namespace qv::cloud::business
