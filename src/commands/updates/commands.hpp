#pragma once
// The update commands that read and change the journal directly: status, preferences, deferral and the release
// notes per profile. The operations on the update host are the update service's (updates/operations.hpp).

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "app/app.hpp"
#include "domain/app_error.hpp"
#include "updates/operations.hpp"

namespace qv::commands::updates {

inline constexpr std::string_view kIntervalMessage = "Intervalle invalide";

Result<::qv::updates::JournalReply> updates_status(App& app);
// `preferences`: the argument as given (an object or the array of its four values).
Result<::qv::updates::JournalReply> updates_preferences(App& app, const nlohmann::json& preferences);
Result<::qv::updates::JournalReply> updates_defer(App& app);
// {"show","version","notes"}: whether the open profile still has to see the running version's notes.
Result<nlohmann::json> updates_profile_ready(App& app, bool seen);

}  // namespace qv::commands::updates
