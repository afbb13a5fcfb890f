#pragma once
// An exclusive advisory lock on a whole file, taken without waiting and held until the object is
// destroyed. Other processes (and other opens in this one) that ask for the same lock are refused
// at once while it is held. Used to keep the backup cleaning and an update installation apart.

#include <expected>
#include <filesystem>
#include <system_error>
#include <utility>

namespace qv::platform {

class ExclusiveFileLock {
 public:
  enum class Failure {
    Open,  // the lock file could not be created or opened
    Held,  // someone else holds the lock, or locking failed
  };

  // Opens `path` for reading and writing (created when missing, never truncated) and locks it whole.
  static std::expected<ExclusiveFileLock, Failure> try_acquire(const std::filesystem::path& path);

  ExclusiveFileLock(ExclusiveFileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  ExclusiveFileLock& operator=(ExclusiveFileLock&& other) noexcept;
  ExclusiveFileLock(const ExclusiveFileLock&) = delete;
  ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;
  // Closing the file releases the lock.
  ~ExclusiveFileLock();

 private:
  explicit ExclusiveFileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// An exclusive advisory lock on a folder, waited for as long as another holder keeps it (another process,
// or another open in this one), held until the object is destroyed. Several processes starting at once on
// one database take it around the open and its migration, so that each waits for the one migrating.
class FolderLock {
 public:
  static std::expected<FolderLock, std::error_code> acquire(const std::filesystem::path& folder);
  // The same without waiting: EWOULDBLOCK while another holder keeps it.
  static std::expected<FolderLock, std::error_code> try_acquire(const std::filesystem::path& folder);
  // A shared lock, waited for while an exclusive holder keeps it; any number of shared holders at once.
  static std::expected<FolderLock, std::error_code> share(const std::filesystem::path& folder);

  FolderLock(FolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

 private:
  explicit FolderLock(int fd) : fd_(fd) {}
  static std::expected<FolderLock, std::error_code> lock(const std::filesystem::path& folder, int how);
  int fd_ = -1;
};

}  // namespace qv::platform
