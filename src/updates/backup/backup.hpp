#pragma once
// The backup made before an update installation: the user's data copied into a new folder
// "updates/backups/<uuid>", every copy read back and compared by SHA-256, the open database copied
// consistently by the database layer, progress reported by whole percentages, and the manifest
// "backup.json" written last.
//
// The copies lie at their paths relative to the data directory directly in "<uuid>/", beside the manifest; a
// user's own "backup.json" at the top of the data directory is copied there first, and the manifest, which
// never replaces a file, can then not be written: that backup fails. Backups of earlier versions kept their
// copies under "<uuid>/data/"; read_update_backup reads both.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "domain/app_error.hpp"

namespace qv {
struct App;
namespace database {
class Connection;
}
}  // namespace qv

namespace qv::updates {

inline constexpr std::string_view kBackupFailedMessage =
    "Sauvegarde avant mise à jour impossible. Installation suspendue, données conservées.";
inline constexpr std::string_view kNoSpaceMessage =
    "Espace insuffisant pour la sauvegarde et l’installation. Libérez de l’espace puis réessayez.";
inline constexpr std::size_t kMaxBackupFiles = 100'000;
inline constexpr std::uint64_t kInstallationMargin = 536'870'912;  // 512 MiB
inline constexpr std::size_t kCopyBuffer = 65'536;
// The folder of the copies in backups made by earlier versions.
inline constexpr std::string_view kBackupDataDir = "data";
inline constexpr std::string_view kBackupUnreadableMessage =
    "Sauvegarde illisible : ses copies sont absentes ou diffèrent de son manifeste.";
// Far larger than the manifest of 100,000 files.
inline constexpr std::size_t kMaxBackupManifestBytes = 64u << 20;
inline constexpr std::string_view kBackupManifest = "backup.json";

// Where the progress goes ("updates:backup-progress" {"done","total"}); at most one report per whole
// percentage, plus the first report at 0.
class BackupProgress {
 public:
  BackupProgress(std::function<void(std::uint64_t done, std::uint64_t total)> emit, std::uint64_t total)
      : emit_(std::move(emit)), total_(total) {}
  void start() { emit_(0, total_); }
  // Reports `done` (capped at the total) when it raises the whole percentage reported so far.
  void advance(std::uint64_t done);
  void finish();
  std::uint64_t total() const { return total_; }

 private:
  std::function<void(std::uint64_t, std::uint64_t)> emit_;
  std::uint64_t total_;
  std::atomic<unsigned> last_percent_{0};
};

// The free bytes of the volume that holds `path` (statvfs: available blocks × fragment size).
using FreeSpace = std::function<std::optional<std::uint64_t>(const std::filesystem::path&)>;
std::optional<std::uint64_t> free_space_of(const std::filesystem::path& path);

struct BackupInput {
  std::filesystem::path data_dir;
  database::Connection* connection = nullptr;  // the open store's connection (its "main" file is copied consistently)
  std::uint64_t package_size = 0;
  std::string binary_version;  // the running build's, recorded in the manifest
  std::function<void(std::uint64_t done, std::uint64_t total)> emit;
  FreeSpace free_space = free_space_of;
};

// The copy itself; the caller holds the writes paused, the file-write lock and the store.
Result<std::filesystem::path> backup_before_update(const BackupInput& input);

// A file of a complete backup as a restore reads it.
struct BackupCopy {
  std::filesystem::path relative;  // its path relative to the data directory, as the manifest lists it
  std::filesystem::path copy;      // where the backup holds it
  std::uint64_t bytes = 0;
  std::string sha256;
};

// The files of a complete backup folder ("backup.json" says complete), each copy read back and checked
// against the manifest's size and digest: the copies beside the manifest, or under "data/" in a backup made
// by an earlier version. Any missing, different or escaping copy: kBackupUnreadableMessage.
Result<std::vector<BackupCopy>> read_update_backup(const std::filesystem::path& folder);

// The whole step of an installation: refused unless writes are paused; takes the file-write lock exclusively,
// then the store, and runs the copy with the application data directory. Answers the backup folder.
Result<std::filesystem::path> run_update_backup(App& app, std::uint64_t package_size);

}  // namespace qv::updates
