#pragma once
// The process-wide state of the long documentary operations (library sync, PDF demand, preparation,
// publication, cleanup): one at a time in the process (running flag), one at a time on a profile folder
// even across processes ("sync.lock"), a cancel flag read between steps and for every chunk, and the last
// progress entry {label, done, total} the status command shows, kept after the operation ends.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "domain/app_error.hpp"
#include "platform/file_lock.hpp"

namespace qv::cloud {

inline constexpr std::string_view kOperationRunningMessage = "Une opération documentaire est déjà en cours.";
inline constexpr std::string_view kSyncLockHeldMessage = "Une synchronisation est déjà en cours sur ce poste.";
inline constexpr std::string_view kIrregularFileMessage = "Fichier symbolique ou irrégulier refusé.";

// Holds the running flag; lowering it when destroyed, whatever the outcome.
class RemoteOperation {
 public:
  // Validation kOperationRunningMessage when another operation runs. A new operation lowers the cancel flag.
  static Result<RemoteOperation> start();
  RemoteOperation(RemoteOperation&& other) noexcept : held_(std::exchange(other.held_, false)) {}
  RemoteOperation& operator=(RemoteOperation&&) = delete;
  RemoteOperation(const RemoteOperation&) = delete;
  ~RemoteOperation();

 private:
  RemoteOperation() = default;
  bool held_ = true;
};

bool remote_operation_running();

// The cancel flag (the same flag the documentary transfers read for every chunk).
void request_remote_cancel();
Status check_not_cancelled();

// Refuses a symbolic link, a directory or any other non-regular file (Validation kIrregularFileMessage);
// a path that does not exist is accepted.
Status require_regular_file(const std::filesystem::path& path);

// Creates `folder`, then locks "sync.lock" in it without waiting; the lock lasts as long as the object.
Result<platform::ExclusiveFileLock> acquire_sync_lock(const std::filesystem::path& folder);

void set_remote_progress(std::string_view label, std::uint64_t done, std::uint64_t total);
std::uint64_t remote_progress_done();
// done = min(base + delta (saturating), total when total is a number); nothing without an entry.
void advance_remote_progress(std::uint64_t base, std::uint64_t delta);
// The entry as the status command shows it; none before the first operation.
std::optional<nlohmann::json> remote_progress();

}  // namespace qv::cloud
