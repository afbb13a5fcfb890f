#include "platform/posix_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include "domain/helpers.hpp"

namespace qv::platform {

namespace fs = std::filesystem;

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileHandle::~FileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<std::size_t> read_some(int fd, std::span<std::uint8_t> buffer) {
  while (true) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::nullopt;
  }
}

FileHandle create_private_file(const fs::path& path) {
  FileHandle file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
  // Private whatever the umask.
  if (file.valid()) (void)::fchmod(file.get(), 0600);
  return file;
}

FileHandle open_to_read(const fs::path& path) {
  return FileHandle(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
}

bool write_new_private_file(const fs::path& path, std::span<const std::uint8_t> bytes, bool flush) {
  FileHandle file = create_private_file(path);
  if (!file.valid()) return false;
  bool ok = write_all(file.get(), bytes) && (!flush || fsync_retrying(file.get()) == 0);
  // A close that fails may have lost what was written.
  if (::close(file.release()) != 0) ok = false;
  if (!ok) ::unlink(path.c_str());
  return ok;
}

namespace {

// The folder a path's entry lives in: its parent, or the current folder for a bare name.
fs::path folder_of(const fs::path& path) {
  const fs::path parent = path.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

std::error_code errno_code() { return {errno, std::generic_category()}; }

// The folders of both names flushed after a rename; the first failure's error.
std::error_code sync_both_folders(const fs::path& from, const fs::path& to) {
  const fs::path to_folder = folder_of(to);
  if (!sync_folder(to_folder)) return errno_code();
  std::error_code ec;
  const fs::path from_folder = folder_of(from);
  if (from_folder != to_folder && !fs::equivalent(from_folder, to_folder, ec) && !sync_folder(from_folder))
    return errno_code();
  return {};
}

}  // namespace

bool create_folder(const fs::path& path, mode_t mode) {
  if (::mkdir(path.c_str(), mode) != 0) return false;
  if (sync_parent_folder(path)) return true;
  const int flushed = errno;
  ::rmdir(path.c_str());
  errno = flushed;
  return false;
}

bool link_to_new(const fs::path& existing, const fs::path& target) {
  if (::link(existing.c_str(), target.c_str()) != 0) return false;
  if (sync_parent_folder(target)) return true;
  const int flushed = errno;
  ::unlink(target.c_str());
  errno = flushed;
  return false;
}

std::error_code rename_durably(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return errno_code();
  return sync_both_folders(from, to);
}

std::error_code rename_to_new_durably(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) return errno_code();
  return sync_both_folders(from, to);
}

std::error_code remove_file(const fs::path& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
  return std::error_code(errno, std::generic_category());
}

std::expected<EntryStatus, std::error_code> entry_status(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  EntryStatus out;
  out.type = S_ISREG(st.st_mode)   ? EntryStatus::Type::Regular
             : S_ISDIR(st.st_mode) ? EntryStatus::Type::Directory
             : S_ISLNK(st.st_mode) ? EntryStatus::Type::Link
                                   : EntryStatus::Type::Other;
  out.size = static_cast<std::uint64_t>(st.st_size);
  out.modified_seconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  out.modified_nanoseconds = static_cast<std::int32_t>(st.st_mtim.tv_nsec);
  return out;
}

int fsync_retrying(int fd) {
  int rc;
  do {
    rc = ::fsync(fd);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

bool sync_folder(const fs::path& folder) {
  FileHandle dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return dir.valid() && fsync_retrying(dir.get()) == 0;
}

bool sync_parent_folder(const fs::path& path) { return sync_folder(folder_of(path)); }

bool sync_file(const fs::path& path) {
  FileHandle file(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
  return file.valid() && fsync_retrying(file.get()) == 0;
}

TemporaryFile::~TemporaryFile() {
  handle_ = FileHandle();
  if (!path_.empty()) ::unlink(path_.c_str());
}

bool TemporaryFile::create(const fs::path& folder, mode_t mode) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 128; ++attempt) {
    std::array<std::uint8_t, 6> draw{};
    if (!random_bytes(draw)) return false;
    std::string name = ".tmp";
    for (auto b : draw) name.push_back(kAlphabet[b % kAlphabet.size()]);
    fs::path candidate = folder / name;
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      handle_ = FileHandle(fd);
      path_ = std::move(candidate);
      return true;
    }
    if (errno != EEXIST && errno != EINTR) return false;
  }
  return false;
}

bool set_file_mode(int fd, mode_t mode) { return ::fchmod(fd, mode) == 0; }

bool TemporaryFile::set_mode(mode_t mode) { return set_file_mode(handle_.get(), mode); }

bool TemporaryFile::write_and_flush(std::span<const std::uint8_t> bytes) {
  if (!write_all(handle_.get(), bytes)) return false;
  if (fsync_retrying(handle_.get()) != 0) return false;
  handle_ = FileHandle();
  return true;
}

bool TemporaryFile::rename_onto(const fs::path& target) {
  if (::rename(path_.c_str(), target.c_str()) != 0) return false;
  path_.clear();
  return sync_parent_folder(target);
}

bool TemporaryFile::rename_to_new(const fs::path& target) {
  if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) return false;
  path_.clear();
  return sync_parent_folder(target);
}

bool TemporaryFile::link_to_new(const fs::path& target) { return platform::link_to_new(path_, target); }

bool replace_file_contents(const fs::path& path, std::span<const std::uint8_t> bytes) {
  fs::path target = path;
  struct stat st {};
  const bool exists = ::lstat(path.c_str(), &st) == 0;
  if (exists && S_ISLNK(st.st_mode)) {
    std::error_code ec;
    target = fs::canonical(path, ec);
    if (ec || ::lstat(target.c_str(), &st) != 0) return false;
  }
  if (exists && (!S_ISREG(st.st_mode) || ::access(target.c_str(), W_OK) != 0)) return false;
  if (target.parent_path().empty()) return false;

  TemporaryFile temporary;
  return temporary.create(target.parent_path(), exists ? 0600 : 0666) &&
         (!exists || temporary.set_mode(st.st_mode & 0777)) && temporary.write_and_flush(bytes) &&
         temporary.rename_onto(target);
}

bool replace_private_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  if (path.parent_path().empty()) return false;
  TemporaryFile temporary;
  return temporary.create(path.parent_path(), 0600) && temporary.set_mode(0600) && temporary.write_and_flush(bytes) &&
         temporary.rename_onto(path);
}

}  // namespace qv::platform
