#include "database/sql/sqlite_error.hpp"
#include "database/sealed/protected_files.hpp"

#include <array>
#include <cerrno>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "database/cipher/profile_key.hpp"
#include "database/sealed/sealed_blob.hpp"
#include "domain/helpers.hpp"
#include "guards/guards.hpp"

namespace qv::database {
namespace fs = std::filesystem;

AppError encrypted_storage_error() { return AppError::storage(kEncryptedStorageMessage); }

AppError file_too_large_error(std::uint64_t limit) {
  // Rounded down, so that the limit is never overstated.
  std::string size;
  if (limit >= 1'048'576) {
    const auto tenths = static_cast<std::uint64_t>(static_cast<unsigned __int128>(limit) * 10 / 1'048'576);
    size = std::to_string(tenths / 10);
    if (tenths % 10 != 0) size += "," + std::to_string(tenths % 10);
    size += " Mo";
  } else if (limit >= 1'024) {
    size = std::to_string(limit / 1'024) + " Ko";
  } else {
    size = std::to_string(limit) + " octets";
  }
  return AppError::validation("Fichier trop volumineux : " + size + " au maximum.");
}

AppError encrypted_storage_error(const std::error_code&) { return encrypted_storage_error(); }
AppError encrypted_storage_error(const database::SqliteFailure&) { return encrypted_storage_error(); }
AppError disk_access_error(const std::error_code&) {
  return AppError::storage(kDocumentaryStorageMessage);
}

AppError sealed_storage_error(const fs::path& temporary) {
  ::unlink(temporary.c_str());
  return encrypted_storage_error();
}

FileWriteLock& file_write_lock() {
  static FileWriteLock lock;
  return lock;
}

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

namespace {

int fsync_retrying(int fd) {
  int rc;
  do {
    rc = ::fsync(fd);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

// The temporary file of one atomic write; deleted unless it was renamed over the target.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (!path_.empty()) {
      handle_ = FileHandle();
      ::unlink(path_.c_str());
    }
  }

  // ".tmp" and 6 random alphanumerics in folder; another name is drawn while one exists.
  bool create(const fs::path& folder) {
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 128; ++attempt) {
      std::array<std::uint8_t, 6> draw{};
      if (!random_bytes(draw)) return false;
      std::string name = ".tmp";
      for (auto b : draw) name.push_back(alphabet[b % alphabet.size()]);
      fs::path candidate = folder / name;
      int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd >= 0) {
        handle_ = FileHandle(fd);
        path_ = std::move(candidate);
        return true;
      }
      if (errno != EEXIST && errno != EINTR) return false;
    }
    return false;
  }

  int fd() const { return handle_.get(); }
  const fs::path& path() const { return path_; }
  // After a successful rename the name belongs to the target.
  void release() { path_.clear(); }

 private:
  FileHandle handle_;
  fs::path path_;
};

// The replaced target may be missing or a regular file; a link, folder or special file is left alone.
bool target_replaceable(const fs::path& target) {
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0) return errno == ENOENT;
  return S_ISREG(st.st_mode);
}

}  // namespace

Status write_file_atomic(const fs::path& path, std::span<const std::uint8_t> bytes, ProcessState& process) {
  const auto paused = [] { return AppError::update_paused(guards::kWritesPausedMessage); };
  if (process.writes_paused.load()) return fail(paused());
  auto held = file_write_lock().read();
  if (!held) return fail(AppError::validation(kBackupFailedMessage));
  // An installation may have begun while this write waited for the backup.
  if (process.writes_paused.load()) return fail(paused());

  fs::path parent = path.parent_path();
  if (parent.empty()) return fail(encrypted_storage_error());
  std::error_code ec;
  fs::path folder = fs::canonical(parent, ec);
  if (ec) return fail(encrypted_storage_error(ec));

  TemporaryFile temporary;
  if (!temporary.create(folder)) return fail(encrypted_storage_error());
  if (!write_all(temporary.fd(), bytes)) return fail(encrypted_storage_error());
  if (fsync_retrying(temporary.fd()) != 0) return fail(encrypted_storage_error());

  auto target = check_database_path(path);
  if (!target) return fail(encrypted_storage_error());
  if (!target_replaceable(*target)) return fail(encrypted_storage_error());
  if (::rename(temporary.path().c_str(), target->c_str()) != 0) {
    auto error = sealed_storage_error(temporary.path());
    temporary.release();
    return fail(error);
  }
  temporary.release();

  // The rename is durable only once the folder entry is on the disk.
  FileHandle dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid() || fsync_retrying(dir.get()) != 0) return fail(encrypted_storage_error());
  return {};
}

Result<Bytes> read_file_bounded(const fs::path& path, std::uint64_t limit) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return fail(encrypted_storage_error());
  if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > limit) return fail(encrypted_storage_error());

  // O_NOFOLLOW and the check of the opened descriptor close the gap between the look and the open;
  // O_NONBLOCK keeps a FIFO swapped in meanwhile from blocking the open.
  FileHandle file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!file.valid()) return fail(encrypted_storage_error());
  if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > limit) {
    return fail(encrypted_storage_error());
  }

  // One byte past the limit tells a file that grew after the check.
  const std::uint64_t cap = limit == std::numeric_limits<std::uint64_t>::max() ? limit : limit + 1;
  std::uint64_t initial = std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size) + 1, cap);
  Bytes out;
  try {
    out.resize(static_cast<std::size_t>(std::max<std::uint64_t>(initial, 1)));
  } catch (const std::bad_alloc&) {
    return fail(encrypted_storage_error());
  }
  std::uint64_t total = 0;
  for (;;) {
    if (total == out.size()) {
      if (total >= cap) break;
      std::uint64_t grown = std::min<std::uint64_t>(cap, std::max<std::uint64_t>(total * 2, 65'536));
      try {
        out.resize(static_cast<std::size_t>(grown));
      } catch (const std::bad_alloc&) {
        return fail(encrypted_storage_error());
      }
    }
    ssize_t n = ::read(file.get(), out.data() + total, out.size() - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(encrypted_storage_error());
    }
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
  }
  if (total > limit) return fail(encrypted_storage_error());
  out.resize(static_cast<std::size_t>(total));
  return out;
}

Result<Bytes> read_sealed_object(const fs::path& path, std::uint64_t limit) {
  auto key = profile_key_for_path(path);
  if (!key) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > limit)
      return fail(file_too_large_error(limit));
    return read_file_bounded(path, limit);
  }
  auto stored = TRY(read_file_bounded(path, sealed_size_bound(limit)));
  return open_sealed_blob(*key, stored, limit);
}

}  // namespace qv::database
