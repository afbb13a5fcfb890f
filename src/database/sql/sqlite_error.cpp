/*
 * Turns a failure's code, errno and file into a cause, and the cause into the French sentence the
 * user reads. from_sqlite_error logs first, sets apart the write the VFS refused, then goes
 * through failure_cause and cause_error; folder_failure_error starts from a bare errno instead.
 * The two predicates at the end recognise an error by its sentence, so the message constants are
 * also what identifies a cause.
 */
#include "database/sql/sqlite_error.hpp"

#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "database/sql/io_failure.hpp"
#include "domain/disk_notice.hpp"
#include "domain/log.hpp"
#include "domain/messages.hpp"

namespace qv::database {
namespace fs = std::filesystem;
namespace {

// « path », or `otherwise` ("ce fichier") when the failure names no file.
std::string quoted(const fs::path& file, std::string_view otherwise) {
  if (file.empty()) return std::string(otherwise);
  return "« " + file.string() + " »";
}

// An empty path, or a bare file name without a folder, counts as writable, so that neither is
// reported as a read-only folder. The answer is the file system's at the time of the call, after
// the failure.
bool folder_writable(const std::string& file) {
  if (file.empty()) return true;
  const fs::path folder = fs::path(file).parent_path();
  return folder.empty() || ::access(folder.c_str(), W_OK) == 0;
}

// A missing file is not unreadable, hence the F_OK test first. Both rights are asked together: a
// file that can be read but not written counts here too.
bool file_unreadable(const std::string& file) {
  return !file.empty() && ::access(file.c_str(), F_OK) == 0 && ::access(file.c_str(), R_OK | W_OK) != 0;
}

// A file, or its journal, that the system refused to open or create: the folder (or the file) says why.
FailureCause refused_open(const SqliteFailure& f) {
  // The folder is asked before the file: when both refuse, the answer is ReadOnly.
  if (!folder_writable(f.file)) return FailureCause::ReadOnly;
  if (file_unreadable(f.file)) return FailureCause::Unreadable;
  return FailureCause::Transient;
}

std::string failure_detail(const SqliteFailure& f) {
  std::string out;
  // The code is given only when it adds to the class name: it has bits above the low byte, or an
  // errno comes with it. A plain SQLITE_BUSY (5) gives an empty detail; SQLITE_IOERR_READ (266,
  // that is 10 | 1 << 8) with EIO gives "extended code 266, errno 5: " and the system's text.
  if (f.extended_code != 0 && (f.extended_code != (f.extended_code & 0xff) || f.system_errno != 0))
    out = "extended code " + std::to_string(f.extended_code);
  if (f.system_errno != 0) {
    if (!out.empty()) out += ", ";
    // Null for a number glibc does not know, hence the "unknown" below.
    const char* text = ::strerrordesc_np(f.system_errno);
    out += "errno " + std::to_string(f.system_errno) + ": " + (text != nullptr ? text : "unknown");
  }
  return out;
}

}  // namespace

std::string_view sqlite_failure_class(const SqliteFailure& f) {
  // Tested apart because 0 would otherwise fall to "Unknown".
  if (f.extended_code == 0) return "other";
  // The low byte is the primary code: SQLITE_CONSTRAINT_UNIQUE, 2067, gives 19, SQLITE_CONSTRAINT.
  switch (f.extended_code & 0xff) {
    case SQLITE_INTERNAL: return "InternalMalfunction";
    case SQLITE_PERM: return "PermissionDenied";
    case SQLITE_ABORT: return "OperationAborted";
    case SQLITE_BUSY: return "DatabaseBusy";
    case SQLITE_LOCKED: return "DatabaseLocked";
    case SQLITE_NOMEM: return "OutOfMemory";
    case SQLITE_READONLY: return "ReadOnly";
    case SQLITE_INTERRUPT: return "OperationInterrupted";
    case SQLITE_IOERR: return "SystemIoFailure";
    case SQLITE_CORRUPT: return "DatabaseCorrupt";
    case SQLITE_NOTFOUND: return "NotFound";
    case SQLITE_FULL: return "DiskFull";
    case SQLITE_CANTOPEN: return "CannotOpen";
    case SQLITE_PROTOCOL: return "FileLockingProtocolFailed";
    case SQLITE_SCHEMA: return "SchemaChanged";
    case SQLITE_TOOBIG: return "TooBig";
    case SQLITE_CONSTRAINT: return "ConstraintViolation";
    case SQLITE_MISMATCH: return "TypeMismatch";
    case SQLITE_MISUSE: return "ApiMisuse";
    case SQLITE_NOLFS: return "NoLargeFileSupport";
    case SQLITE_AUTH: return "AuthorizationForStatementDenied";
    case SQLITE_RANGE: return "ParameterOutOfRange";
    case SQLITE_NOTADB: return "NotADatabase";
    default: return "Unknown";
  }
}

// With no file to probe, EACCES and EPERM are taken as read-only here, where failure_cause looks
// at the folder and the file.
FailureCause errno_cause(int system_errno) {
  switch (system_errno) {
    case ENOSPC:
    case EDQUOT: return FailureCause::DiskFull;
    case EROFS:
    case EACCES:
    case EPERM: return FailureCause::ReadOnly;
    case EIO:
    case ENXIO: return FailureCause::Unreadable;
    default: return FailureCause::Transient;
  }
}

FailureCause failure_cause(const SqliteFailure& f) {
  const int code = f.extended_code;
  switch (code & 0xff) {
    case SQLITE_FULL: return FailureCause::DiskFull;
    case SQLITE_READONLY:
      // A file moved or removed under the open connection is not a read-only folder.
      return code == SQLITE_READONLY_DBMOVED ? FailureCause::Transient : FailureCause::ReadOnly;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      // SQLite reports a page the disk failed to read (EIO) as a corrupt one.
      return f.system_errno == EIO || f.system_errno == ENXIO ? FailureCause::Unreadable : FailureCause::Damaged;
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN: {
      // The errno goes first, being more precise than the code. EACCES and EPERM are left to
      // refused_open, since either the folder or the file may be what refuses.
      switch (f.system_errno) {
        case ENOSPC:
        case EDQUOT: return FailureCause::DiskFull;
        case EROFS: return FailureCause::ReadOnly;
        case EIO:
        case ENXIO: return FailureCause::Unreadable;
        default: break;
      }
      if (code == SQLITE_IOERR_READ || code == SQLITE_IOERR_SHORT_READ) return FailureCause::Unreadable;
      if ((code & 0xff) == SQLITE_CANTOPEN || f.system_errno == EACCES || f.system_errno == EPERM)
        return refused_open(f);
      return FailureCause::Transient;
    }
    default: return FailureCause::Transient;
  }
}

AppError cause_error(FailureCause cause, const fs::path& file) {
  switch (cause) {
    case FailureCause::DiskFull: return AppError::storage(kDiskFullMessage);
    case FailureCause::ReadOnly: {
      // A path without a parent stands for the folder itself; an empty one ends as "ce dossier".
      const fs::path folder = file.has_parent_path() ? file.parent_path() : file;
      return AppError::storage(std::string(kReadOnlyHead) + quoted(folder, "ce dossier") +
                               std::string(kReadOnlyTail));
    }
    case FailureCause::Damaged:
      return AppError::storage(std::string(kDamagedHead) + quoted(file, "ce fichier") + std::string(kDamagedTail));
    case FailureCause::Unreadable:
      return AppError::storage(std::string(kUnreadableHead) + quoted(file, "ce fichier") + std::string(kUnreadableTail));
    case FailureCause::Transient: break;
  }
  return AppError::storage(kStorageFailureMessage);
}

AppError foreign_file_error(const fs::path& file) {
  return AppError::storage(std::string(kForeignHead) + quoted(file, "ce fichier") + std::string(kForeignTail));
}

AppError plain_profile_error(const fs::path& file) {
  return AppError::storage(std::string(kPlainProfileHead) + quoted(file, "ce fichier") + std::string(kPlainProfileTail));
}

// The fallback brings its own quotation marks, since quoted() adds them only to a path.
AppError migration_failed_error(const fs::path& backup) {
  return AppError::storage(std::string(kMigrationFailedHead) + std::string(kMigrationFailedBody) +
                           quoted(backup, "« migration-backups »") + std::string(kMigrationFailedTail));
}

AppError from_sqlite_error(SqliteFailure f) {
  try {
    const std::string more = failure_detail(f);
    if (more.empty()) {
      log::get("quentrovia_studio_lib::domain")->error("SQLite operation failed: {}", sqlite_failure_class(f));
    } else {
      log::get("quentrovia_studio_lib::domain")->error("SQLite operation failed: {} ({})", sqlite_failure_class(f), more);
    }
  } catch (...) {
    // Logging is best effort; the conversion itself never fails.
  }
  // The whole code is compared, ahead of failure_cause: its low byte is SQLITE_CANTOPEN (25614 &
  // 0xff is 14), so it would otherwise be taken for an ordinary failed open and lose its own
  // sentence.
  if (f.extended_code == io_failure::kWriteRefused) {
    // Refused before anything was written: the disk no longer confirms the writes of the database's folder.
    const fs::path file(f.file);
    return disk_refusal_error(file.has_parent_path() ? file.parent_path() : file);
  }
  return cause_error(failure_cause(f), f.file);
}

AppError disk_refusal_error(const fs::path& folder) {
  return AppError::storage(std::string(disk_notice::kRefusedHead) + quoted(folder, "ce dossier") +
                           std::string(disk_notice::kRefusedTail));
}

// EIO is taken before errno_cause, which would call it Unreadable and so answer `otherwise`, as
// happens to ENXIO. For a read-only folder, the added empty name makes "/data" into "/data/",
// whose parent is "/data"; without it the sentence would name "/".
AppError folder_failure_error(int system_errno, const fs::path& folder, const AppError& otherwise) {
  if (system_errno == EIO) return disk_refusal_error(folder);
  switch (const FailureCause cause = errno_cause(system_errno)) {
    case FailureCause::DiskFull: return cause_error(cause, folder);
    // A read-only folder names itself (cause_error names the folder of the file it is given).
    case FailureCause::ReadOnly: return cause_error(cause, folder / "");
    default: return otherwise;
  }
}

bool writes_impossible(const AppError& e) {
  if (e.kind() != ErrorKind::Storage) return false;
  const std::string& m = e.message();
  // Sentences that hold a path are matched by their head, the fixed one by equality.
  return m.starts_with(disk_notice::kRefusedHead) || m == kDiskFullMessage || m.starts_with(kReadOnlyHead);
}

// Accepts whatever writes_impossible accepts, and more. The neutral retry sentence is not among
// them, and a new cause's sentence goes unrecognised until it is added to this list.
bool names_cause(const AppError& e) {
  if (e.kind() != ErrorKind::Storage) return false;
  const std::string& m = e.message();
  return m == kDiskFullMessage || m == kNewerDatabaseMessage || m.starts_with(kReadOnlyHead) || m.starts_with(kDamagedHead) ||
         m.starts_with(kUnreadableHead) || m.starts_with(kForeignHead) || m.starts_with(kPlainProfileHead) ||
         m.starts_with(kMigrationFailedHead) || m.starts_with(disk_notice::kRefusedHead);
}

}  // namespace qv::database
