#pragma once
// The update commands of the web UI: the journal read and changed directly (status, preferences, deferral,
// release notes per profile), and the three operations on the update host (check, download, installation).

#include <nlohmann/json_fwd.hpp>

#include "domain/app_error.hpp"
#include "updates/journal.hpp"

namespace qv {
struct App;
}

namespace qv::updates {

// The journal as the page reads it: its JSON text in the form of "state.json".
struct JournalReply {
  std::string text;
};

Result<JournalReply> updates_status(App& app);
// `preferences`: the argument as given (an object or the array of its four values).
Result<JournalReply> updates_preferences(App& app, const nlohmann::json& preferences);
Result<JournalReply> updates_defer(App& app);
// {"show","version","notes"}: whether the open profile still has to see the running version's notes.
Result<nlohmann::json> updates_profile_ready(App& app, bool seen);

Result<JournalReply> updates_check(App& app);
Result<JournalReply> updates_download(App& app);
// Answers nothing on the way to a restart; an error otherwise.
Status updates_install(App& app, bool confirmed);

inline constexpr std::string_view kIntervalMessage = "Intervalle invalide";

}  // namespace qv::updates
