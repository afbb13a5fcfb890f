#pragma once
// The team of a project (members and pending requests), kept by the central platform and cached per account,
// organisation and project for offline display. Reading it is open to every role on the project; requesting,
// withdrawing and searching need the project's VT manager (or an administrator) on a bound workstation.
// The Store is never held across a platform request; a reply that arrives after the session or the profile
// changed is dropped ("Profil changé ; réponse ignorée.").

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "app/app.hpp"
#include "domain/app_error.hpp"
#include "guards/scope.hpp"

namespace qv::commands::cloud {

inline constexpr std::string_view kTeamUnboundMessage =
    "Reliez ce poste à la plateforme Quentrovia Studio pour inviter des agents VT.";
using guards::kProfileChangedMessage;
inline constexpr std::size_t kTeamQueryChars = 100;

// The team answer: the platform's reply with `offline` false, the cached one with `offline` true, or a local
// answer (no organisation: offline; a project the platform never accepted: `pendingSync`).
Result<nlohmann::json> project_team(App& app, std::string_view project_id);
Result<nlohmann::json> project_team_request(App& app, std::string_view project_id, std::optional<std::string> account_id,
                                            std::optional<std::string> email, std::optional<std::string> display_name,
                                            std::optional<std::string> note);
Status project_team_cancel(App& app, std::string_view project_id, std::string_view id);
Result<nlohmann::json> project_team_candidates(App& app, std::string_view project_id, std::string_view query);

// Whether a failed team request may fall back to the cache: no session, or the platform out of reach.
bool is_offline_team_error(const AppError& error);

}  // namespace qv::commands::cloud
