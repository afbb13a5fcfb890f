#pragma once
// The commands that ask the central platform once (cloud/business) and need the families' rows: the push
// registration, the project deletion, the mission purge and the remote project knowledge. The business sync
// commands are the sync family's (commands/sync).
//
// No request is ever sent while the Store is held; every reply is checked against the central guard and the
// session generation before anything from it is written.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "app/app.hpp"
#include "domain/app_error.hpp"

namespace qv::commands::business {

inline constexpr std::string_view kGateHeldMessage = "Synchronisation en cours. Réessayez dans quelques instants.";

Result<nlohmann::json> push_register(App& app, std::string platform, std::string token);
Result<nlohmann::json> push_start(App& app);
Result<nlohmann::json> delete_project(App& app, std::string id, std::int64_t revision, std::string confirmation);
Result<nlohmann::json> mission_purge(App& app, std::string id);
Result<nlohmann::json> project_knowledge_remote(App& app, std::string project_id, std::string action,
                                                std::optional<std::string> query,
                                                std::optional<std::string> version_id,
                                                std::optional<std::string> plan_id,
                                                std::optional<std::string> expected_sha);

}  // namespace qv::commands::business
