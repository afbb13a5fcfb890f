#include "startup/setup.hpp"

#include "app/version.hpp"
#include "startup/features.hpp"

#include "database/sealed/reference_objects.hpp"
#include "platform/peers.hpp"
#include "platform/viewer_copies.hpp"

#include <sys/stat.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>


#include "cloud/cloud_state.hpp"
#include "cloud/recovery/recovery.hpp"
#include "commands/battery/bench.hpp"
#include "commands/references/library.hpp"
#include "commands/references/remote_catalog.hpp"
#include "database/sql/connection.hpp"
#include "database/sql/sqlite_error.hpp"
#include "database/schema/database.hpp"
#include "domain/helpers.hpp"
#include "domain/log.hpp"
#include "platform/files.hpp"
#include "startup/config.hpp"
#include "startup/serve_library.hpp"

namespace qv::startup {
namespace fs = std::filesystem;

namespace {




// The account service: the central guard (armed unless "--legacy-migration"), the credential store's
// service name and its one background clean-up.
Status default_init_cloud_state(App& app) {
  process_state().create_guard(qv::Guard::initial(!app.legacy_mode));
  if (!app.cloud) return {};
  TRY(cloud::open_account_files(*app.cloud, app.data_dir, !app.legacy_mode));
  // Local mode keeps no secret in the vault: its start leaves the vault (and the Secret Service) alone.
  TRY(cloud::init_cloud_state(*app.cloud, startup::kIdentifier, !app.legacy_mode));
  // Every platform call of the program asks the account service for its session.
  if (!app.central_sessions) app.central_sessions = app.cloud;
  return {};
}

bool default_guard_armed(App&) {
  auto* guard = process_state().guard();
  if (!guard) return false;
  auto read = guard->read();
  return read && (*read)->armed;  // a poisoned lock counts as not armed
}

Result<StartupDatabase> default_open_database(const fs::path& path) {
  // SQLite creates a database, and its journals after it, with the umask's mode: created first, 0600.
  if (path != fs::path(kMemoryDatabase)) {
    if (auto ec = platform::make_private_file(path)) {
      // A full disk or a read-only folder is said as such; any other refusal keeps the local file's text.
      const auto cause = database::errno_cause(ec.value());
      if (cause != database::FailureCause::Transient) return fail(database::cause_error(cause, path));
      return fail(AppError::storage(std::string(database::kLocalFileMessage)));
    }
  }
  auto conn = database::open_database(path);
  if (!conn) return fail(conn.error());
  return std::make_shared<database::Connection>(std::move(*conn));
}

// The start-up sweep of the reference object store: debris and unwanted objects go, damaged copies
// are moved aside, anything else is left alone.
Status default_sweep_reference_objects(StartupDatabase& db, const fs::path& dir) {
  return database::sweep_reference_objects(*db, dir);
}

std::string trim(std::string_view s) {
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

std::string hook_failure(std::string_view text) { return std::string(kHookPrefix) + " " + std::string(text); }

// The database's failures show the generic text of their kind, but those that name a cause the user must act
// on (a full disk, a read-only folder, a damaged or foreign file), which show their own.
std::string database_failure_text(const AppError& e) {
  return database::names_cause(e) ? e.message() : std::string(e.generic_text());
}

}  // namespace

std::string running_version() { return qv::running_version(); }

bool set_running_version(std::string version) { return qv::set_running_version(std::move(version)); }


std::expected<fs::path, std::string> resolve_data_dir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg && fs::path(xdg).is_absolute()) return fs::path(xdg) / startup::kIdentifier;
  const char* home = std::getenv("HOME");
  if (home && *home) return fs::path(home) / ".local" / "share" / startup::kIdentifier;
  return std::unexpected(std::string("Dossier de données introuvable : ni XDG_DATA_HOME ni HOME ne sont définis."));
}

fs::path resolve_cache_dir() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg && *xdg && fs::path(xdg).is_absolute()) return fs::path(xdg) / startup::kIdentifier;
  const char* home = std::getenv("HOME");
  if (home && *home) return fs::path(home) / ".cache" / startup::kIdentifier;
  return fs::temp_directory_path() / startup::kIdentifier;
}

fs::path log_file_path(const fs::path& data_dir) { return data_dir / "logs" / "quentrovia-studio.log"; }

Hooks default_hooks() {
  Hooks h;
  h.init_cloud_state = default_init_cloud_state;
  h.guard_armed = default_guard_armed;
  h.open_database = default_open_database;
  h.sweep_reference_objects = default_sweep_reference_objects;
  // The update service reconciles the journal with the running build and writes it back.
  h.restore_update_state = [](updates::Service& updates, std::string_view version) -> std::expected<void, std::string> {
    if (auto restored = updates::restore_update_state(updates, version); !restored) {
      return std::unexpected(restored.error().message());
    }
    return {};
  };
  h.bench_capture_running = [] { return commands::battery::bench_capture_running(); };
  h.request_recovery_before_exit = [](App& app) { cloud::request_recovery_before_exit(app); };
  return h;
}

bool is_uuid_text(std::string_view t) { return updates::is_uuid_text(t); }

updates::Journal fresh_journal() { return updates::fresh_journal(running_version()); }

JournalLoad load_update_journal(const fs::path& data_dir) {
  return updates::load_update_journal(data_dir, running_version());
}

std::expected<void, std::string> setup_local_services(App& app, LocalServices& out, const Hooks& hooks) {
  auto logger = log::get(kLogTarget);
  if (auto installed = startup::install_features(); !installed) return std::unexpected(hook_failure(installed.error()));

  // 1. The application data directory.
  auto dir = resolve_data_dir();
  if (!dir) return std::unexpected(hook_failure(dir.error()));
  // Private whatever the umask: accounts, projects and the log are nobody else's to read.
  if (auto ec = platform::make_private_dir(*dir)) return std::unexpected(hook_failure(ec.message()));
  app.data_dir = *dir;
  if (app.cache_dir.empty()) app.cache_dir = resolve_cache_dir();
  // The peers this installation is given ("peer-settings.json"); a file that cannot be used leaves the built-in
  // peers, and says why in the log.
  if (!app.peers) {
    if (auto peers = platform::read_peer_settings(*dir); !peers) logger->error("{}", peers.error());
    else if (*peers) platform::install_peer_settings(std::move(**peers));
  }

  // 2. The account service, which creates the central guard and starts its vault housekeeping.
  out.cloud = std::make_unique<Cloud>(app.vault ? *app.vault : platform::native_vault());
  out.cloud->purge_restricted_references = commands::references::purge_restricted_references;
  out.cloud->open_sign_in_http = startup::open_sign_in_http;
  app.cloud = out.cloud.get();
  if (auto cloud = hooks.init_cloud_state(app); !cloud) {
    const auto& e = cloud.error();
    return std::unexpected(hook_failure(e.message().empty() ? std::string(e.generic_text()) : e.message()));
  }
  // What a cut or a kill left of a library backup being written goes, so that no half backup stays. Only once
  // the data folder is this process's: another one on it may be writing the backup this would remove.
  commands::references::remove_interrupted_backups(*dir / commands::references::kPendingBackupsDir);

  // 3–4. The start-up database: in-memory while a central profile is expected, else the local file.
  const bool armed = hooks.guard_armed(app);
  const fs::path db_path = armed ? fs::path(kMemoryDatabase) : *dir / kDatabaseFile;
  auto db = hooks.open_database(db_path);
  if (!db) return std::unexpected(hook_failure(database_failure_text(db.error())));

  // 5. Local mode only: sweep the reference object store.
  if (!hooks.guard_armed(app)) {
    if (auto swept = hooks.sweep_reference_objects(*db, *dir / kReferenceObjectsDir); !swept) {
      db->reset();
      return std::unexpected(hook_failure(database_failure_text(swept.error())));
    }
  }

  // Clear copies handed to the PDF viewer by an earlier run go once the viewer has had them long enough: a
  // younger one may be another running process's, which its viewer is reading.
  platform::clear_viewer_copies(platform::kViewerCopyLifetime);

  // 6. `Cloud` was registered with the account service (step 2).

  // 7. The running version.
  set_running_version(std::string(startup::kVersion));

  // 8. The update service: never fails the start-up.
  auto journal = load_update_journal(*dir);
  auto updates = std::make_unique<updates::Service>();
  updates->dir = journal.dir;
  updates->disabled = !journal.failure.empty();
  if (auto held = updates->state.lock()) **held = std::move(journal.journal);
  auto updates_log = log::get(updates::kLogTarget);
  if (updates->disabled) {
    // Said once, so that a disabled service can be diagnosed; the file itself stays as it was.
    if (journal.detail.empty()) updates_log->warn("Update service disabled: {}", journal.failure);
    else updates_log->warn("Update service disabled: {} ({})", journal.failure, journal.detail);
  } else if (auto restored = hooks.restore_update_state(*updates, running_version()); !restored) {
    updates_log->warn("Update service disabled: {}", restored.error());
    updates = std::make_unique<updates::Service>();
    updates->disabled = true;
    if (auto held = updates->state.lock()) **held = updates::disabled_journal(running_version());
  }
  out.updates = std::move(updates);
  app.updates = out.updates.get();

  // 9. The shared state around the store.
  out.state = std::make_unique<AppState>(std::move(*db));
  app.state = out.state.get();

  // 10.
  logger->info("Local services initialized");
  return {};
}

std::string startup_failure_detail(std::string_view text) {
  while (text.starts_with(kHookPrefix)) text.remove_prefix(kHookPrefix.size());
  return trim(text);
}

std::string startup_failure_message(std::string_view failure_text) {
  return "Quentrovia Studio n’a pas pu démarrer.\n\n" + startup_failure_detail(failure_text) +
         "\n\nSi une mise à jour vient d’être lancée, attendez la fin de l’installation, puis essayez de rouvrir "
         "Quentrovia Studio. Si le problème persiste, transmettez le journal de l’application à l’assistance.";
}

CloseOutcome main_window_close_guard(App& app, std::string_view window_label, const Hooks& hooks) {
  if (window_label != startup::kMainWindow) return CloseOutcome::Proceed;
  if (hooks.bench_capture_running()) {
    app.emit("battery-live:close-requested", "null");
    return CloseOutcome::HeldForBench;
  }
  if (hooks.guard_armed(app) && !exit_confirmed()) {
    hooks.request_recovery_before_exit(app);
    return CloseOutcome::HeldForRecovery;
  }
  return CloseOutcome::Proceed;
}

}  // namespace qv::startup
