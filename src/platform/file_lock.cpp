#include "platform/file_lock.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace qv::platform {

std::expected<ExclusiveFileLock, ExclusiveFileLock::Failure> ExclusiveFileLock::try_acquire(
    const std::filesystem::path& path) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(Failure::Open);
  ExclusiveFileLock lock(fd);  // closes the file on every path below
  int rc = 0;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return std::unexpected(Failure::Held);
  return lock;
}

ExclusiveFileLock& ExclusiveFileLock::operator=(ExclusiveFileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

ExclusiveFileLock::~ExclusiveFileLock() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<FolderLock, std::error_code> FolderLock::lock(const std::filesystem::path& folder, int how) {
  int fd = -1;
  do {
    fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  FolderLock lock(fd);
  int rc = 0;
  do {
    rc = ::flock(fd, how);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  return lock;
}

std::expected<FolderLock, std::error_code> FolderLock::acquire(const std::filesystem::path& folder) {
  return lock(folder, LOCK_EX);
}

std::expected<FolderLock, std::error_code> FolderLock::try_acquire(const std::filesystem::path& folder) {
  return lock(folder, LOCK_EX | LOCK_NB);
}

std::expected<FolderLock, std::error_code> FolderLock::share(const std::filesystem::path& folder) {
  return lock(folder, LOCK_SH);
}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace qv::platform
