#pragma once
// What the application's files take on the disk, in seven categories, and the cleaning of the backups
// that are no longer needed (old migration backups, unfinished and old update backups). Files only:
// neither command touches the database.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/app_error.hpp"
#include "app/app.hpp"
#include "app/app_state.hpp"
#include "domain/json/json.hpp"
#include "updates/backup/retention.hpp"

namespace qv::commands::storage {

inline constexpr std::string_view kLogTarget = "quentrovia_studio_lib::commands::storage";
inline constexpr std::string_view kDataDirMessage = "Dossier de l’application indisponible.";
inline constexpr std::string_view kUsageInterruptedMessage = "Mesure du stockage interrompue.";
inline constexpr std::string_view kCleanInterruptedMessage = "Nettoyage interrompu.";
inline constexpr std::string_view kCleanFailedMessage = "Nettoyage des sauvegardes impossible.";
inline constexpr std::string_view kInstallationRunningMessage =
    "Une mise à jour est en cours : réessayez une fois terminée.";

// The five categories that the walk of the data directory fills.
struct Buckets {
  std::uint64_t migration = 0;
  std::uint64_t updates = 0;
  std::uint64_t recovery = 0;
  std::uint64_t databases = 0;
  std::uint64_t other = 0;
};

// Bytes under a path; links are counted as themselves and never followed. Never fails: what cannot be
// read counts 0.
std::uint64_t directory_size(const std::filesystem::path& path);

// Adds the entries of `folder` (paths taken relative to `root`) into their buckets; folders of the
// "other" category are looked into, folders of any other category are counted whole.
void classify_storage_path(const std::filesystem::path& root, const std::filesystem::path& folder, Buckets& buckets);

// The data directory, then every folder of "cloud-profiles" (links to folders included), in listing order.
std::vector<std::filesystem::path> list_storage_roots(const std::filesystem::path& data_dir);

// The update backups that may go are the updates' own rule.
using updates::Instant;
using updates::parse_rfc3339;
using updates::scan_update_backups;

// The report: "total", "cleanable", "backups" and the seven "items". Never fails.
nlohmann::json storage_usage_report(const std::filesystem::path& data_dir,
                                    const std::optional<std::filesystem::path>& cache_dir);

// Cleans under the installation lock and answers the fresh report with "freed".
Result<nlohmann::json> clean_storage(const std::filesystem::path& data_dir,
                                     const std::optional<std::filesystem::path>& cache_dir);

// The command bodies: guards, then the file work.
Result<nlohmann::json> storage_usage(AppState& state, const App& app);
Result<nlohmann::json> storage_clean(AppState& state, const App& app);


}  // namespace qv::commands::storage
