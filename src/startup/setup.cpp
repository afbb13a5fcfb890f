#include "startup/setup.hpp"

#include "database/sealed/reference_objects.hpp"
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
#include "database/sql/connection.hpp"
#include "database/schema/database.hpp"
#include "domain/helpers.hpp"
#include "domain/log.hpp"
#include "platform/files.hpp"
#include "startup/config.hpp"

namespace qv::setup {
namespace fs = std::filesystem;

namespace {

std::mutex& version_mutex() {
  static std::mutex m;
  return m;
}
std::optional<std::string>& version_slot() {
  static std::optional<std::string> v;
  return v;
}

constexpr std::string_view kReleaseNotes =
    "Quentrovia Studio 1.0.3\n\n"
    "- Application de bureau pour Linux : fenêtre, mode serve pour navigateur et mode ipc pour les scripts.\n"
    "- Interface embarquée dans le programme, sans accès à Internet.";

constexpr std::string_view kFileAccessMessage = "Impossible de lire ou conserver le fichier local. Vérifiez son accès.";

// The account service: the central guard (armed unless "--legacy-migration"), the credential store's
// service name and its one background clean-up.
Status default_init_cloud_state(App& app) {
  process_state().create_guard(cloud::Guard::initial(!app.legacy_mode));
  if (!app.cloud) return {};
  TRY(cloud::open_account_files(*app.cloud, app.data_dir));
  TRY(cloud::init_cloud_state(*app.cloud, config::kIdentifier));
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
    if (auto ec = platform::make_private_file(path)) return fail(AppError::storage(std::string(kFileAccessMessage)));
  }
  auto conn = database::open_database(path);
  if (!conn) return fail(conn.error());
  return std::make_shared<database::Connection>(std::move(*conn));
}

bool is_hex(std::string_view s) {
  for (char c : s) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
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

constexpr std::array<std::string_view, 17> kJournalKeys = {
    "schemaVersion", "installationId", "runningVersion", "previousVersion", "targetVersion", "phase",
    "notes",         "downloaded",     "total",          "lastCheck",       "message",       "backup",
    "preferences",   "notified",       "deferredUntil",  "seen",            "startupValidated"};
constexpr std::array<std::string_view, 10> kRequiredJournalKeys = {
    "schemaVersion", "installationId", "runningVersion", "phase", "notes",
    "downloaded",    "preferences",    "notified",       "seen",  "startupValidated"};

// Reads the journal's JSON (object or array form, nothing but white space after it) into the
// object form, keys in declared order. The update subsystem's strict record reader replaces this.
std::optional<nlohmann::ordered_json> read_journal(const std::string& text) {
  nlohmann::ordered_json v;
  try {
    v = nlohmann::ordered_json::parse(text);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  if (v.is_array()) {
    if (v.size() != kJournalKeys.size()) return std::nullopt;
    for (std::size_t i = 0; i < kJournalKeys.size(); ++i) out[std::string(kJournalKeys[i])] = v[i];
  } else if (v.is_object()) {
    for (auto key : kRequiredJournalKeys) {
      if (!v.contains(key)) return std::nullopt;
    }
    for (auto key : kJournalKeys) out[std::string(key)] = v.contains(key) ? v[std::string(key)] : nullptr;
  } else {
    return std::nullopt;
  }
  if (!out["schemaVersion"].is_number_unsigned() || !out["installationId"].is_string() ||
      !out["runningVersion"].is_string() || !out["phase"].is_string() || !out["notes"].is_string() ||
      (!out["preferences"].is_object() && !out["preferences"].is_array())) {
    return std::nullopt;
  }
  return out;
}

}  // namespace

std::string running_version() {
  std::lock_guard lock(version_mutex());
  return version_slot().value_or(std::string(kFallbackVersion));
}

bool set_running_version(std::string version) {
  std::lock_guard lock(version_mutex());
  if (version_slot()) return false;
  version_slot() = std::move(version);
  return true;
}


std::expected<fs::path, std::string> resolve_data_dir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg && fs::path(xdg).is_absolute()) return fs::path(xdg) / config::kIdentifier;
  const char* home = std::getenv("HOME");
  if (home && *home) return fs::path(home) / ".local" / "share" / config::kIdentifier;
  return std::unexpected(std::string("Dossier de données introuvable : ni XDG_DATA_HOME ni HOME ne sont définis."));
}

fs::path resolve_cache_dir() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg && *xdg && fs::path(xdg).is_absolute()) return fs::path(xdg) / config::kIdentifier;
  const char* home = std::getenv("HOME");
  if (home && *home) return fs::path(home) / ".cache" / config::kIdentifier;
  return fs::temp_directory_path() / config::kIdentifier;
}

fs::path log_file_path(const fs::path& data_dir) { return data_dir / "logs" / "quentrovia-studio.log"; }

Hooks default_hooks() {
  Hooks h;
  h.init_cloud_state = default_init_cloud_state;
  h.guard_armed = default_guard_armed;
  h.open_database = default_open_database;
  h.sweep_reference_objects = default_sweep_reference_objects;
  // The update subsystem reconciles and rewrites the journal; until it is built the journal is kept
  // as it was read.
  h.restore_update_state = [](Updates&, std::string_view) -> std::expected<void, std::string> { return {}; };
  h.bench_capture_running = [] { return battery::bench_capture_running(); };
  h.request_recovery_before_exit = [](App& app) { cloud::request_recovery_before_exit(app); };
  return h;
}

bool is_uuid_text(std::string_view t) {
  auto hyphenated = [](std::string_view s) {
    if (s.size() != 36) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
      bool dash = i == 8 || i == 13 || i == 18 || i == 23;
      if (dash ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
    }
    return true;
  };
  if (t.size() == 32) return is_hex(t);
  if (t.size() == 38 && t.front() == '{' && t.back() == '}') return hyphenated(t.substr(1, 36));
  if (t.size() == 45 && t.starts_with("urn:uuid:")) return hyphenated(t.substr(9));
  return hyphenated(t);
}

nlohmann::ordered_json fresh_journal() {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["schemaVersion"] = 1;
  j["installationId"] = new_id();
  j["runningVersion"] = running_version();
  j["previousVersion"] = nullptr;
  j["targetVersion"] = nullptr;
  j["phase"] = "idle";
  j["notes"] = std::string(kReleaseNotes);
  j["downloaded"] = 0;
  j["total"] = nullptr;
  j["lastCheck"] = nullptr;
  j["message"] = nullptr;
  j["backup"] = nullptr;
  j["preferences"] = nlohmann::ordered_json::object();
  j["preferences"]["automaticCheck"] = true;
  j["preferences"]["automaticDownload"] = false;
  j["preferences"]["installWhenIdle"] = false;
  j["preferences"]["intervalMinutes"] = 60;
  j["notified"] = nlohmann::ordered_json::array();
  j["deferredUntil"] = nullptr;
  j["seen"] = nlohmann::ordered_json::object();
  j["startupValidated"] = true;
  return j;
}

JournalLoad load_update_journal(const fs::path& data_dir) {
  JournalLoad out;
  auto disabled = [&](std::string reason) {
    out.failure = std::move(reason);
    out.dir.clear();
    out.journal = fresh_journal();
    out.journal["phase"] = "recoverable_error";
    out.journal["message"] = std::string(kDisabledJournalMessage);
    return out;
  };
  const fs::path dir = data_dir / kUpdatesDir;
  if (platform::make_private_dir(dir)) return disabled("Dossier mise à jour indisponible");
  const fs::path file = dir / kJournalFile;
  struct stat followed {};
  if (::stat(file.c_str(), &followed) != 0) {
    out.dir = dir;
    out.journal = fresh_journal();
    return out;
  }
  struct stat own {};
  if (::lstat(file.c_str(), &own) != 0) return disabled("Journal inaccessible");
  if (S_ISDIR(own.st_mode) || S_ISLNK(own.st_mode) || static_cast<std::uintmax_t>(own.st_size) > kJournalMaxBytes) {
    return disabled("Journal de mise à jour invalide");
  }
  std::string text;
  {
    std::ifstream in(file, std::ios::binary);
    if (!in) return disabled("Journal inaccessible");
    // Bounded read: the file may have grown since it was measured.
    text.resize(static_cast<std::size_t>(kJournalMaxBytes) + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad()) return disabled("Journal inaccessible");
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kJournalMaxBytes) return disabled("Journal de mise à jour invalide");
  }
  auto journal = read_journal(text);
  if (!journal) return disabled("Journal de mise à jour invalide ; aucune donnée effacée");
  if ((*journal)["schemaVersion"] != 1 || !is_uuid_text((*journal)["installationId"].get<std::string>())) {
    return disabled("Journal de mise à jour incompatible");
  }
  out.dir = dir;
  out.journal = std::move(*journal);
  return out;
}

std::expected<void, std::string> setup_local_services(App& app, LocalServices& out, const Hooks& hooks) {
  auto logger = log::get(kLogTarget);

  // 1. The application data directory.
  auto dir = resolve_data_dir();
  if (!dir) return std::unexpected(hook_failure(dir.error()));
  // Private whatever the umask: accounts, projects and the log are nobody else's to read.
  if (auto ec = platform::make_private_dir(*dir)) return std::unexpected(hook_failure(ec.message()));
  app.data_dir = *dir;
  if (app.cache_dir.empty()) app.cache_dir = resolve_cache_dir();

  // 2. The account service, which creates the central guard and starts its vault housekeeping.
  out.cloud = std::make_unique<Cloud>(app.vault ? *app.vault : platform::native_vault());
  app.cloud = out.cloud.get();
  if (auto cloud = hooks.init_cloud_state(app); !cloud) {
    const auto& e = cloud.error();
    return std::unexpected(hook_failure(e.message().empty() ? std::string(e.generic_text()) : e.message()));
  }

  // 3–4. The start-up database: in-memory while a central profile is expected, else the local file.
  const bool armed = hooks.guard_armed(app);
  const fs::path db_path = armed ? fs::path(kMemoryDatabase) : *dir / kDatabaseFile;
  auto db = hooks.open_database(db_path);
  if (!db) return std::unexpected(hook_failure(db.error().generic_text()));

  // 5. Local mode only: sweep the reference object store.
  if (!hooks.guard_armed(app)) {
    if (auto swept = hooks.sweep_reference_objects(*db, *dir / kReferenceObjectsDir); !swept) {
      db->reset();
      return std::unexpected(hook_failure(swept.error().generic_text()));
    }
  }

  // Clear copies handed to the PDF viewer by an earlier run are no longer needed by anyone.
  platform::clear_viewer_copies(std::chrono::seconds(0));

  // 6. `Cloud` was registered with the account service (step 2).

  // 7. The running version.
  set_running_version(std::string(config::kVersion));

  // 8. The update service: never fails the start-up.
  auto journal = load_update_journal(*dir);
  auto updates = std::make_unique<Updates>();
  updates->dir = journal.dir;
  updates->journal = std::move(journal.journal);
  updates->disabled = !journal.failure.empty();
  if (updates->disabled) {
    logger->warn("Update service disabled: {}", journal.failure);
  } else if (auto restored = hooks.restore_update_state(*updates, running_version()); !restored) {
    logger->warn("Update service disabled: {}", restored.error());
    updates->dir.clear();
    updates->disabled = true;
    updates->journal = fresh_journal();
    updates->journal["phase"] = "recoverable_error";
    updates->journal["message"] = std::string(kDisabledJournalMessage);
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
  if (window_label != config::kMainWindow) return CloseOutcome::Proceed;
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

}  // namespace qv::setup
