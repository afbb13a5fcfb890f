#include "commands/updates/commands.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "domain/encoding.hpp"
#include "guards/guards.hpp"
#include "updates/updates.hpp"

namespace qv::commands::updates {
using namespace ::qv::updates;
namespace {

namespace fs = std::filesystem;

JournalReply reply_of(const Journal& j) { return {serialize_journal(j)}; }

// The folder that identifies the open profile: the open central profile's, else the data directory.
Result<fs::path> profile_data_dir(App& app) {
  ProcessState& process = app.state ? app.state->process : process_state();
  if (auto* cell = process.guard()) {
    bool armed = false;
    std::optional<fs::path> folder;
    {
      auto read = cell->read();
      if (read) {
        armed = (*read)->armed;
        folder = (*read)->profile_dir;
      } else {
        armed = true;  // a poisoned guard is refused by the check below
      }
    }
    if (armed) {
      TRY(guards::check_central_guard(process));
      if (!folder) return fail(AppError::session("Aucun profil central ouvert"));
      return *folder;
    }
  }
  return app.data_dir;
}

}  // namespace

Result<JournalReply> updates_status(App& app) {
  Service* updates = TRY(updates_of(app));
  return reply_of(TRY(current_journal(*updates, "Mise à jour indisponible")));
}

Result<JournalReply> updates_preferences(App& app, const nlohmann::json& value) {
  // The argument is read by the record reader (object or array form, all four keys required).
  auto preferences = read_preferences(value.dump());
  if (!preferences) {
    return fail(AppError::validation("invalid args `preferences` for command `updates_preferences`: " +
                                     preferences.error()));
  }
  const std::uint64_t interval = preferences->interval_minutes;
  if (interval != 60 && interval != 1440 && interval != 10080) return fail(AppError::validation(kIntervalMessage));
  Service* updates = TRY(updates_of(app));
  return reply_of(TRY(change_journal(*updates, [&](Journal& j) { j.preferences = *preferences; })));
}

Result<JournalReply> updates_defer(App& app) {
  Service* updates = TRY(updates_of(app));
  const std::int64_t now = system_clock().unix_seconds();
  return reply_of(TRY(change_journal(*updates, [&](Journal& j) { j.deferred_until = now + 86'400; })));
}

Result<nlohmann::json> updates_profile_ready(App& app, bool seen) {
  const fs::path folder = TRY(profile_data_dir(app));
  const std::string key = sha256_hex(lossy_text(folder.string()));
  Service* updates = TRY(updates_of(app));
  const Journal j = TRY(change_journal(*updates, [&](Journal& copy) {
    if (seen) copy.seen[key] = copy.running_version;
  }));
  const auto acknowledged = j.seen.find(key);
  const bool show = j.previous_version.has_value() && j.startup_validated &&
                    (acknowledged == j.seen.end() || acknowledged->second != j.running_version);
  nlohmann::json out = nlohmann::json::object();
  out["notes"] = std::string(release_notes());
  out["show"] = show;
  out["version"] = j.running_version;
  return out;
}

}  // namespace qv::commands::updates
