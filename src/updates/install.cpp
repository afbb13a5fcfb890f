// `updates_install`: the locks in their order, the folder probe, the installation lock, the pause of every
// write, the backup, the package installed beside the executable, and the restart into the new version.
// Every ending other than the restart resumes the writes and releases what it took, in the reverse order.

#include <limits.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "cloud/cloud_state.hpp"
#include "platform/file_lock.hpp"
#include "platform/posix_file.hpp"
#include "updates/backup/backup.hpp"
#include "updates/operations.hpp"
#include "updates/package.hpp"
#include "updates/startup.hpp"
#include "updates/updates.hpp"

namespace qv::updates {
namespace {

namespace fs = std::filesystem;

constexpr std::chrono::milliseconds kRestartPause{600};
constexpr std::chrono::seconds kVaultSlotWait{60};

void announce(App& app, const Journal& journal) { app.emit("updates:status", serialize_journal(journal)); }

// Writes paused for the installation, resumed by every ending but the restart.
class PausedWrites {
 public:
  explicit PausedWrites(ProcessState& process) : process_(process) {}
  PausedWrites(const PausedWrites&) = delete;
  PausedWrites& operator=(const PausedWrites&) = delete;
  ~PausedWrites() {
    if (!kept_) process_.resume_writes();
  }
  void keep() { kept_ = true; }

 private:
  ProcessState& process_;
  bool kept_ = false;
};

Result<fs::path> executable_of(const Service& updates) {
  if (!updates.executable.empty()) return updates.executable;
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec || self.empty()) return fail(invalid("Emplacement de l’application inaccessible"));
  return self;
}

// A new file created in the installation folder and removed at once proves the folder writable.
Status probe_folder(const fs::path& folder) {
  platform::TemporaryFile probe;
  if (!probe.create(folder)) {
    return fail(invalid(
        "L’application est dans un emplacement protégé. Installez-la dans un dossier inscriptible avant de réessayer."));
  }
  std::error_code ec;
  if (!fs::remove(probe.path(), ec) || ec) {
    return fail(invalid("Impossible de vérifier les droits du dossier d’installation"));
  }
  return {};
}

}  // namespace

Status updates_install(App& app, bool confirmed) {
  if (!confirmed) return fail(invalid("Confirmation d’installation requise"));
  Service* service = service_of(app);
  if (!service || service->disabled) return fail(invalid(kUnavailableMessage));
  Service& updates = *service;
  std::unique_lock operation(updates.operation_lock, std::try_to_lock);
  if (!operation.owns_lock()) return fail(invalid("Une opération est déjà en cours"));

  // No sign-in and no central-platform call may run while the program is replaced: the account service's
  // sign-in lock (tried) and vault slot (waited for a minute at most) come next in the lock order, held to the end.
  std::unique_lock<std::mutex> sign_in;
  std::unique_lock<std::timed_mutex> vault_slot;
  if (app.cloud) {
    sign_in = std::unique_lock(app.cloud->sign_in, std::try_to_lock);
    if (!sign_in.owns_lock()) return fail(invalid("Attendez la fin de la connexion en cours"));
    vault_slot = std::unique_lock(app.cloud->vault_slot, kVaultSlotWait);
    if (!vault_slot.owns_lock()) return fail(invalid("Attendez la fin de l’opération centrale en cours"));
  }

  const fs::path executable = TRY(executable_of(updates));
  const fs::path folder = executable.parent_path();
  if (folder.empty()) return fail(invalid("Emplacement de l’application invalide"));
  TRY(probe_folder(folder));

  auto lock = platform::ExclusiveFileLock::try_acquire(updates.dir / kLockFile);
  if (!lock) {
    return fail(invalid(lock.error() == platform::ExclusiveFileLock::Failure::Open ? "Verrou installation indisponible"
                                                                                   : "Une installation est déjà en cours"));
  }
  if (!app.state) return fail(invalid(kBackupFailedMessage));
  ProcessState& process = app.state->process;
  if (!process.pause_writes()) return fail(invalid(kBackupFailedMessage));
  PausedWrites paused(process);

  announce(app, TRY(journal_mark_backing_up(updates)));
  std::optional<VerifiedPackage> package;
  {
    auto slot = updates.package.lock();
    if (!slot) return fail(invalid("Paquet indisponible"));
    package = std::exchange(**slot, std::nullopt);
  }
  if (!package) return fail(invalid("Téléchargez et vérifiez d’abord le paquet"));
  const auto put_back = [&]() -> Status {
    auto slot = updates.package.lock();
    if (!slot) return fail(invalid("Paquet indisponible"));
    **slot = std::move(package);
    return {};
  };

  Result<fs::path> backup = fail(invalid("Sauvegarde interrompue"));
  try {
    backup = run_update_backup(app, package->bytes.size());
  } catch (const std::exception&) {
    return fail(invalid("Sauvegarde interrompue"));
  }
  if (!backup) {
    TRY(put_back());
    TRY(journal_mark_ready(updates));
    return fail(backup.error());
  }

  announce(app, TRY(journal_mark_installing(updates, *backup)));
  std::expected<void, std::string> installed;
  try {
    installed = install_package(package->bytes, folder, executable.filename().string());
  } catch (const std::exception&) {
    return fail(invalid("L’installation a été interrompue. Sauvegarde conservée."));
  }
  if (!installed) {
    const std::string message = "Installation impossible : " + installed.error() + ". Sauvegarde conservée.";
    TRY(put_back());
    announce(app, TRY(journal_mark_install_failed(updates, message)));
    return fail(invalid(message));
  }

  announce(app, TRY(journal_mark_restarting(updates)));
  std::this_thread::sleep_for(kRestartPause);
  // The new program starts with the writes still paused here; nothing of this process writes again.
  paused.keep();
  if (updates.restart) updates.restart();
  return {};
}

}  // namespace qv::updates
