/*
 * Keeps the state shared by the long documentary operations: a running flag, a cancel flag and one
 * progress entry. An operation calls RemoteOperation::start() first and keeps the returned object
 * while it works; its steps then poll check_not_cancelled() and report progress, while other
 * threads may request a cancel or read the entry. The flags are atomic and the entry has its own
 * mutex.
 */
#include "cloud/remote_operation.hpp"

#include <atomic>
#include <limits>
#include <mutex>
#include <string>
#include <system_error>

#include "cloud/documentary_client.hpp"
#include "platform/files.hpp"
#include "platform/posix_file.hpp"

namespace qv::cloud {
namespace {

std::atomic<bool> g_running{false};

struct Progress {
  std::mutex mutex;
  std::optional<nlohmann::json> entry;
};

Progress& progress() {
  static Progress p;
  return p;
}

}  // namespace

Result<RemoteOperation> RemoteOperation::start() {
  bool expected = false;
  // The exchange lets one caller win. The cancel flag is lowered only after that, so a refused
  // start does not erase a cancel meant for the running operation.
  if (!g_running.compare_exchange_strong(expected, true)) return fail(AppError::validation(kOperationRunningMessage));
  documentary_transfer_cancelled().exchange(false);
  return RemoteOperation();
}

RemoteOperation::~RemoteOperation() {
  // A moved-from object no longer holds the flag, so it is lowered once, by the last owner.
  if (held_) g_running.exchange(false);
}

bool remote_operation_running() { return g_running.load(); }

// Only raises the flag: the operation stops at its next check_not_cancelled().
void request_remote_cancel() { documentary_transfer_cancelled().exchange(true); }

Status check_not_cancelled() {
  if (documentary_transfer_cancelled().load()) return fail(AppError::validation(kTransferCancelledMessage));
  return {};
}

Status require_regular_file(const std::filesystem::path& path) {
  const auto st = platform::entry_status(path);
  if (st && !st->regular()) return fail(AppError::validation(kIrregularFileMessage));
  return {};
}

Result<platform::ExclusiveFileLock> acquire_sync_lock(const std::filesystem::path& folder) {
  if (platform::make_private_dir(folder)) return fail(AppError::storage(kDocumentaryStorageMessage));
  const auto path = folder / "sync.lock";
  // Checked before the lock is tried, so a link named "sync.lock" is refused instead of opened.
  TRY(require_regular_file(path));
  auto lock = platform::ExclusiveFileLock::try_acquire(path);
  if (lock) return std::move(*lock);
  if (lock.error() == platform::ExclusiveFileLock::Failure::Open) return fail(AppError::storage(kDocumentaryStorageMessage));
  return fail(AppError::validation(kSyncLockHeldMessage));
}

void set_remote_progress(std::string_view label, std::uint64_t done, std::uint64_t total) {
  Progress& p = progress();
  std::lock_guard lock(p.mutex);
  p.entry = nlohmann::json{{"done", done}, {"label", std::string(label)}, {"total", total}};
}

std::uint64_t remote_progress_done() {
  Progress& p = progress();
  std::lock_guard lock(p.mutex);
  if (!p.entry) return 0;
  const auto& done = (*p.entry)["done"];
  return done.is_number_unsigned() ? done.get<std::uint64_t>() : 0;
}

void advance_remote_progress(std::uint64_t base, std::uint64_t delta) {
  Progress& p = progress();
  std::lock_guard lock(p.mutex);
  if (!p.entry) return;
  // Compared by subtraction because base + delta could wrap around. With base 1000, delta 500 and
  // total 1200, done becomes 1200.
  std::uint64_t done = base > std::numeric_limits<std::uint64_t>::max() - delta ? std::numeric_limits<std::uint64_t>::max()
                                                                                : base + delta;
  const auto& total = (*p.entry)["total"];
  if (total.is_number_unsigned()) done = std::min(done, total.get<std::uint64_t>());
  (*p.entry)["done"] = done;
}

std::optional<nlohmann::json> remote_progress() {
  Progress& p = progress();
  std::lock_guard lock(p.mutex);
  // Returns a copy made under the lock, so the caller can read it while the operation moves on.
  return p.entry;
}

}  // namespace qv::cloud
