#pragma once
// Start-up of the local services (the setup hook), the start-up failure message, the process-wide
// running version and exit flag, and the close guard of the window "main". Every front (window,
// serve, ipc) runs the same hook before it answers its first command.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "domain/app_error.hpp"
#include "app/app.hpp"
#include "app/app_state.hpp"
#include "updates/startup.hpp"
#include "updates/updates.hpp"
#include "app/exit_flags.hpp"
#include "cloud/cloud_state.hpp"

namespace qv::database {
class Connection;
}

namespace qv::startup {

inline constexpr std::string_view kDatabaseFile = "quentrovia.sqlite";
inline constexpr std::string_view kMemoryDatabase = ":memory:";
inline constexpr std::string_view kReferenceObjectsDir = "reference-objects";
inline constexpr std::string_view kUpdatesDir = updates::kUpdatesDir;
inline constexpr std::string_view kJournalFile = updates::kJournalFile;
inline constexpr std::uintmax_t kJournalMaxBytes = updates::kJournalMaxBytes;
inline constexpr std::string_view kFallbackVersion = "1.0.3";
inline constexpr std::string_view kLogTarget = "quentrovia_studio_lib";
inline constexpr std::string_view kHookPrefix = "error encountered during setup hook:";
inline constexpr std::string_view kDisabledJournalMessage = updates::kDisabledJournalMessage;

// The version of the running build; "1.0.3" until the setup hook records it. A second record is ignored.
std::string running_version();
bool set_running_version(std::string version);

// Set (never cleared) by the exit confirmation and by an update installation; lets "main" close.
using qv::confirm_exit;
using qv::exit_confirmed;

// $XDG_DATA_HOME/<identifier>, else ~/.local/share/<identifier>; the error text when neither exists.
std::expected<std::filesystem::path, std::string> resolve_data_dir();
std::filesystem::path resolve_cache_dir();
std::filesystem::path log_file_path(const std::filesystem::path& data_dir);

// The start-up database connection, handed to the store.
using StartupDatabase = std::shared_ptr<database::Connection>;

// The calls the hook makes into other subsystems. Each default is the subsystem's own function
// where it is built, or the smallest real behaviour that keeps start-up honest where it is not.
struct Hooks {
  // The account service: creates the central guard (armed unless "--legacy-migration").
  std::function<Status(App&)> init_cloud_state;
  // Whether the central guard exists, its lock is readable and it is armed.
  std::function<bool(App&)> guard_armed;
  std::function<Result<StartupDatabase>(const std::filesystem::path&)> open_database;
  std::function<Status(StartupDatabase&, const std::filesystem::path&)> sweep_reference_objects;
  // Reconciles a loaded journal with the running build and writes it back; an error disables updates.
  std::function<std::expected<void, std::string>(updates::Service&, std::string_view version)> restore_update_state;
  std::function<bool()> bench_capture_running;
  // Marks an exit as requested and emits "cloud-recovery-before-exit".
  std::function<void(App&)> request_recovery_before_exit;
};
Hooks default_hooks();

// What the hook registers, owned for the life of the process.
struct LocalServices {
  std::unique_ptr<Cloud> cloud;
  std::unique_ptr<AppState> state;
  std::unique_ptr<updates::Service> updates;
};

// The setup hook: data directory, account service, start-up database, reference object sweep
// (local mode), `running_version`, update journal, `AppState`. On failure, the text shown as the
// message box's detail (prefixed the way the shell reports a failed hook).
std::expected<void, std::string> setup_local_services(App& app, LocalServices& out, const Hooks& hooks = default_hooks());

// The outcome of loading "updates/state.json" (see updates/startup.hpp).
using JournalLoad = updates::JournalLoad;
JournalLoad load_update_journal(const std::filesystem::path& data_dir);
// A new journal: schema 1, new installation id, running version, phase "idle", the build's notes.
updates::Journal fresh_journal();
// The UUID text forms accepted for an installation id.
bool is_uuid_text(std::string_view text);

// The failure text with every leading "error encountered during setup hook:" removed, trimmed.
std::string startup_failure_detail(std::string_view failure_text);
// "Quentrovia Studio n’a pas pu démarrer.\n\n<detail>\n\nSi une mise à jour …"
std::string startup_failure_message(std::string_view failure_text);

enum class CloseOutcome { Proceed, HeldForBench, HeldForRecovery };
// The close request of a window: held during a bench capture or, in the central mode, until the
// exit is confirmed. Windows other than "main" always close.
CloseOutcome main_window_close_guard(App& app, std::string_view window_label, const Hooks& hooks = default_hooks());

}  // namespace qv::startup
