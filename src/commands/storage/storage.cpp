/*
 * Measures the disk space taken by the application's files and removes old backups. The report
 * walks the data directory once, sorts each entry into a bucket by its relative path, then adds
 * the cache and the application bundle, which are measured apart. The cleaning takes the
 * installation lock, prunes migration backups under each storage root, removes the update backups
 * that may go, and ends with a fresh report. Both commands pass the guards first and do their file
 * work afterwards, with exceptions turned into a message.
 */
#include "commands/storage/storage.hpp"


#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "database/schema/migration_backups.hpp"
#include "domain/log.hpp"
#include "domain/text.hpp"
#include "guards/scope.hpp"
#include "app/app.hpp"
#include "app/app_state.hpp"
#include "platform/file_lock.hpp"
#include "platform/files.hpp"
#include "platform/posix_file.hpp"

namespace qv::commands::storage {
namespace {

namespace fs = std::filesystem;

struct CategoryText {
  std::string_view id;
  std::string_view label;
  std::string_view hint;
};

// The order is that of the bytes and cleanable arrays in storage_usage_report, which are joined to
// this table by index. It is not the order of the Category enum, where Recovery comes before
// Databases.
constexpr CategoryText kCategories[] = {
    {"migration", "Sauvegardes avant migration", "Copie de la base avant chaque évolution de son format."},
    {"updates", "Sauvegardes avant mise à jour", "Copie des données avant l’installation d’une version."},
    {"databases", "Bases de données", "Chantiers, fiches et saisies de chaque compte."},
    {"recovery", "Copies de secours", "Saisies en cours et récupérations de compte."},
    {"other", "Référentiels et documents", "Référentiels, exports, logos et fichiers importés."},
    {"cache", "Cache", "Fichiers temporaires de l’affichage."},
    {"application", "Application", "L’app Quentrovia Studio installée."},
};

// Cache and application have no value here because the walk of the data directory does not fill
// them.
enum class Category { Migration, Updates, Recovery, Databases, Other };

std::uint64_t& bucket_of(Buckets& b, Category c) {
  switch (c) {
    case Category::Migration:
      return b.migration;
    case Category::Updates:
      return b.updates;
    case Category::Recovery:
      return b.recovery;
    case Category::Databases:
      return b.databases;
    case Category::Other:
      return b.other;
  }
  return b.other;
}

// The first matching rule wins, so the order of the tests decides.
// "cloud-profiles/a/migration-backups/b.sqlite" is Migration although it ends like a database,
// because the folder name is looked for at any depth before the file name is read.
Category category_of(const std::vector<std::string>& parts) {
  if (parts.empty()) return Category::Other;
  if (std::find(parts.begin(), parts.end(), "migration-backups") != parts.end()) return Category::Migration;
  // This branch settles everything under a top-level "updates": "updates/backups/x" is Updates,
  // while "updates" itself and "updates/installation.lock" are Other. Since "updates" is Other,
  // the walk enters it and meets "backups" on its own.
  if (parts.front() == "updates")
    return parts.size() >= 2 && parts[1] == "backups" ? Category::Updates : Category::Other;
  for (const auto& p : parts) {
    if (p == "recovery-drafts" || p == "encryption-recovery-v1" || p == "recovery-backups") return Category::Recovery;
  }
  std::string_view last = parts.back();
  // The prefix is 23 characters long, so a name made of the prefix alone also matches.
  if (last.size() >= 23 && last.starts_with("before-company-recovery")) return Category::Recovery;
  if (last.size() < 7) return Category::Other;
  // SQLite's -wal and -shm files are counted with the database they belong to: "app.sqlite-wal"
  // goes to Databases like "app.sqlite".
  if (last.ends_with(".sqlite") ||
      (last.size() >= 11 && (last.ends_with(".sqlite-wal") || last.ends_with(".sqlite-shm")))) {
    return Category::Databases;
  }
  return Category::Other;
}

// The application bundle: the first ancestor of the running program (itself first) named "*.app".
std::uint64_t application_bytes() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // When the link cannot be read, the application category shows 0 and the report goes on.
  if (ec || exe.empty()) return 0;
  for (fs::path p = exe;; p = p.parent_path()) {
    if (p.extension() == ".app") return directory_size(p);
    // The parent of the root is the root itself, so without this test the climb would never end.
    // From "/opt/X.app/bin/x" it stops at the third step, on "/opt/X.app".
    if (p == p.parent_path() || p.parent_path().empty()) break;
  }
  return 0;
}

// The backup's companions: the same stem with the extensions of a migration backup's satellites.
std::uint64_t migration_backup_bytes(const fs::path& backup) {
  std::uint64_t total = directory_size(backup);
  for (auto extension : database::kBackupCompanionExtensions) {
    auto companion = backup;
    // Only the last extension is replaced: with the extension "x", "b.sqlite" gives "b.x". A
    // companion that does not exist adds 0.
    companion.replace_extension(std::string(".") + std::string(extension));
    total += directory_size(companion);
  }
  return total;
}


// Runs a body, turning an escaped exception into the interruption message.
template <class F>
Result<nlohmann::json> guarded_run(std::string_view interrupted, F&& body) {
  // Errors returned by the body pass through unchanged; only thrown standard exceptions are
  // replaced by the message.
  try {
    return body();
  } catch (const std::exception&) {
    return fail(AppError::storage(std::string(interrupted)));
  }
}

struct Directories {
  fs::path data;
  std::optional<fs::path> cache;
};

// The command frame: store guard and session (the Store lock is let go before the file work), then the folders.
// Any signed-in session may measure and clean: the backups are the program's own files, not the account's
// records, so the reader role is no reason to keep them.
Result<Directories> enter(AppState& state, const App& app) {
  TRY(guards::enter(state, {.connection = false}));
  if (app.data_dir.empty()) return fail(AppError::storage(kDataDirMessage));
  Directories dirs{app.data_dir, std::nullopt};
  // An empty cache path becomes no path at all, and the report then counts 0 for the cache.
  if (!app.cache_dir.empty()) dirs.cache = app.cache_dir;
  return dirs;
}

}  // namespace

std::uint64_t directory_size(const fs::path& path) {
  const auto st = platform::entry_status(path);
  if (!st) return 0;
  // A link is not a directory here, so it ends the recursion with its own size, and a link back to
  // a parent cannot make it loop. A real folder counts only for what it contains.
  if (!st->directory()) return st->size;
  std::error_code ec;
  fs::directory_iterator it(path, ec);
  if (ec) return 0;
  std::uint64_t total = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    total += directory_size(it->path());
  }
  return total;
}

// The root stays fixed while the folder goes deeper, so category_of sees the whole path from the
// data directory at each level and not just the last name.
void classify_storage_path(const fs::path& root, const fs::path& folder, Buckets& buckets) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const auto& entry = *it;
    fs::path relative = entry.path().lexically_relative(root);
    if (relative.empty()) continue;
    std::vector<std::string> parts;
    for (const auto& part : relative) parts.push_back(part.string());
    const Category category = category_of(parts);
    std::error_code type_ec;
    // is_directory follows links, hence the second test: a link to a folder must not be walked, or
    // files outside the data directory would be counted.
    const bool real_folder = entry.is_directory(type_ec) && !entry.is_symlink(type_ec);
    // Only a folder still in Other can hold entries of another category. The rest are added whole
    // and not entered, so nothing below them is counted twice.
    if (real_folder && category == Category::Other) {
      classify_storage_path(root, entry.path(), buckets);
    } else {
      bucket_of(buckets, category) += directory_size(entry.path());
    }
  }
}

std::vector<fs::path> list_storage_roots(const fs::path& data_dir) {
  std::vector<fs::path> roots{data_dir};
  std::error_code ec;
  fs::directory_iterator it(data_dir / "cloud-profiles", ec);
  // With no listable "cloud-profiles" folder, the data directory is the only root.
  if (ec) return roots;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code type_ec;
    if (fs::is_directory(it->path(), type_ec)) roots.push_back(it->path());
  }
  return roots;
}

nlohmann::json storage_usage_report(const fs::path& data_dir, const std::optional<fs::path>& cache_dir) {
  Buckets buckets;
  // One walk is enough for the buckets, because the profiles lie under the data directory. The
  // loop over the roots below only looks for backups that could be cleaned.
  classify_storage_path(data_dir, data_dir, buckets);

  std::vector<fs::path> migration_backups;
  for (const auto& root : list_storage_roots(data_dir)) {
    // The 1 here and in the update scan matches the one clean_storage passes. They must change
    // together, or the report would announce other backups than the cleaning removes.
    auto listed = database::prune_old_entries(root / "migration-backups", 1);
    // A root whose backups cannot be listed adds nothing here, whereas the cleaning stops on such
    // a failure.
    if (listed) std::move(listed->begin(), listed->end(), std::back_inserter(migration_backups));
  }
  auto update_backups = scan_update_backups(data_dir / "updates" / "backups", 1).value_or(std::vector<fs::path>{});

  std::uint64_t migration_cleanable = 0;
  for (const auto& backup : migration_backups) migration_cleanable += migration_backup_bytes(backup);
  std::uint64_t update_cleanable = 0;
  for (const auto& folder : update_backups) update_cleanable += directory_size(folder);

  const std::uint64_t cache = cache_dir ? directory_size(*cache_dir) : 0;
  const std::uint64_t application = application_bytes();

  const std::uint64_t bytes[] = {buckets.migration, buckets.updates, buckets.databases, buckets.recovery,
                                 buckets.other,     cache,           application};
  // Only the first two categories, migration and update backups, can be cleaned; the zeros keep
  // the array aligned with kCategories.
  const std::uint64_t cleanable[] = {migration_cleanable, update_cleanable, 0, 0, 0, 0, 0};

  auto items = nlohmann::json::array();
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < std::size(kCategories); ++i) {
    total += bytes[i];
    items.push_back({{"id", kCategories[i].id},
                     {"label", kCategories[i].label},
                     {"hint", kCategories[i].hint},
                     {"bytes", bytes[i]},
                     {"cleanable", cleanable[i]}});
  }
  // "backups" counts the removable backups, not all those on disk: two migration backups and one
  // update backup that may go give 3. Companions add to the bytes but not to this count.
  return {{"total", total},
          {"cleanable", migration_cleanable + update_cleanable},
          {"backups", static_cast<std::uint64_t>(migration_backups.size() + update_backups.size())},
          {"items", std::move(items)}};
}

// Steps already done are not undone: when a later one fails, the backups removed so far stay
// removed and the answer is the error, without a freed count.
Result<nlohmann::json> clean_storage(const fs::path& data_dir, const std::optional<fs::path>& cache_dir) {
  const auto cleaning_failed = [] { return fail(AppError::storage(kCleanFailedMessage)); };
  const fs::path updates = data_dir / "updates";
  // The folder must exist before the lock file can be opened inside it, even if no update was ever
  // downloaded.
  std::error_code ec = platform::make_private_dir(updates);
  if (ec) return cleaning_failed();

  // Held until the end of the cleaning, released on every path when the file closes.
  auto lock = platform::ExclusiveFileLock::try_acquire(updates / "installation.lock");
  if (!lock) {
    // Failing to open the lock file is a storage error; the other failure is taken as an
    // installation in progress, which the user can wait out.
    if (lock.error() == platform::ExclusiveFileLock::Failure::Open) return cleaning_failed();
    return fail(AppError::validation(kInstallationRunningMessage));
  }

  std::uint64_t freed = 0;
  for (const auto& root : list_storage_roots(data_dir)) {
    // The turn every open of the folder's database takes: a start of another process migrating meanwhile
    // finishes the backup it is writing before its leftovers are judged. Without locks, as before.
    std::optional<platform::FolderLock> turn;
    // The lock belongs to the loop body, so it is released before the next root is handled. When
    // it cannot be had, the pruning goes on without it.
    if (auto held = platform::FolderLock::acquire(root)) turn.emplace(std::move(*held));
    auto pruned = database::prune_migration_backups(root / "migration-backups", 1);
    if (!pruned) return cleaning_failed();
    freed += *pruned;
  }
  auto removable = scan_update_backups(updates / "backups", 1);
  if (!removable) return cleaning_failed();
  for (const auto& folder : *removable) {
    // The size has to be taken before the removal, since a folder that is gone measures 0.
    const std::uint64_t size = directory_size(folder);
    fs::remove_all(folder, ec);
    if (ec) return cleaning_failed();
    freed += size;
  }

  // The level is tested first so that no JSON is built for a line that would not be written.
  if (log::get(kLogTarget)->should_log(spdlog::level::info)) {
    log::event(kLogTarget, nlohmann::json{{"bytes", freed}, {"event", "storage_cleaned"}}.dump());
  }
  // Measured after the removals and still under the installation lock, so the totals no longer
  // include the bytes reported as freed.
  auto report = storage_usage_report(data_dir, cache_dir);
  report["freed"] = freed;
  return report;
}

Result<nlohmann::json> storage_usage(AppState& state, const App& app) {
  // The guards run outside guarded_run, so their own errors reach the caller as they are.
  auto dirs = TRY(enter(state, app));
  return guarded_run(kUsageInterruptedMessage,
                     [&]() -> Result<nlohmann::json> { return storage_usage_report(dirs.data, dirs.cache); });
}

Result<nlohmann::json> storage_clean(AppState& state, const App& app) {
  auto dirs = TRY(enter(state, app));
  return guarded_run(kCleanInterruptedMessage, [&]() { return clean_storage(dirs.data, dirs.cache); });
}

}  // namespace qv::commands::storage
