#include "database/sql/sqlite_error.hpp"
#include "database/sealed/protected_files.hpp"

#include <array>
#include <cerrno>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "database/cipher/profile_key.hpp"
#include "database/sealed/reference_objects.hpp"
#include "domain/file_cause.hpp"
#include "domain/helpers.hpp"
#include "domain/messages.hpp"

namespace qv::database {
namespace fs = std::filesystem;

AppError encrypted_storage_error() { return AppError::storage(kEncryptedStorageMessage); }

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

namespace {

using platform::fsync_retrying;
using platform::TemporaryFile;

// The replaced target may be missing or a regular file; a link, folder or special file is left alone.
bool target_replaceable(const fs::path& target) {
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0) return errno == ENOENT;
  return S_ISREG(st.st_mode);
}

}  // namespace

Status write_file_atomic(const fs::path& path, std::span<const std::uint8_t> bytes, ProcessState& process) {
  const auto paused = [] { return AppError::update_paused(kWritesPausedMessage); };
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

  // A write the disk refused says why (a full disk, a folder that cannot be written), keyed or not: nothing is
  // damaged, nothing is to recover.
  const auto refused = [&](int failed) {
    if (auto cause = file_cause_text(failed, path, FileFolder::Data); !cause.empty()) return AppError::storage(cause);
    return profile_key_for_path(folder) ? encrypted_storage_error() : AppError::storage(kLocalFileMessage);
  };
  TemporaryFile temporary;
  if (!temporary.create(folder)) return fail(refused(errno));
  if (!temporary.write_and_flush(bytes)) return fail(refused(errno));

  auto target = check_database_path(path);
  if (!target) return fail(encrypted_storage_error());
  if (!target_replaceable(*target)) return fail(encrypted_storage_error());
  // The rename answers once the folder entry is on the disk too.
  if (!temporary.rename_onto(*target)) {
    const int failed = errno;
    // Renamed, but the folder's flush failed: the file is in place, its name not known to be on the disk. It is
    // left there (the previous content is gone either way) and the disk's error is the answer.
    if (temporary.path().empty()) return fail(cause_error(FailureCause::Unreadable, *target));
    return fail(refused(failed));  // the temporary file goes with `temporary`
  }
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

}  // namespace qv::database
