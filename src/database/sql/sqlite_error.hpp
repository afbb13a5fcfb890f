#pragma once
// SQLite failures as the rest of the program sees them: one conversion to AppError, which logs what happened
// and answers the neutral retry sentence, or, where the cause is known and a retry cannot help, the cause.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "domain/app_error.hpp"

namespace qv::database {

// A failure of the database access layer: an SQLite result code, or a failure of our own layer
// (no row, unexpected type, parameter count, invalid UTF-8) that carries no code.
struct SqliteFailure {
  int extended_code = 0;  // 0 means "not reported by SQLite"
  // The errno of the system call that failed under it (0 when none is known), and the database file it
  // concerns ("" for an in-memory database or when unknown).
  int system_errno = 0;
  std::string file;
  static SqliteFailure from_code(int code) { return {code}; }
  static SqliteFailure other() { return {0}; }
};

// The class name logged for a failure: "ConstraintViolation", "DatabaseBusy", … or "other".
std::string_view sqlite_failure_class(const SqliteFailure& f);

// What a failure means for the user. `Transient` is every failure a retry may mend (a busy database, a
// constraint, a failure of our own layer); the others name a state of the disk or of the file that stays
// until someone acts.
enum class FailureCause : std::uint8_t { Transient, DiskFull, ReadOnly, Damaged, Unreadable };

// The cause of a failure, from its codes and, for the ambiguous ones (a journal that cannot be created), from
// what the file system says of the database's folder now.
FailureCause failure_cause(const SqliteFailure& f);

// The error the user reads for a known cause; `file` is the database file it concerns (its folder for a
// read-only folder).
AppError cause_error(FailureCause cause, const std::filesystem::path& file);

// A database file that is not ours (another application's tables or mark), refused as it stands.
AppError foreign_file_error(const std::filesystem::path& file);

// A plain database of ours found where a profile's encrypted one should be, refused as it stands.
AppError plain_profile_error(const std::filesystem::path& file);

// A migration that could not be applied: the database is kept as it was, beside `backup`, written before it.
AppError migration_failed_error(const std::filesystem::path& backup);

// A file-system failure (an errno) of the database's own files, as a cause; `Transient` when it names none.
FailureCause errno_cause(int system_errno);

// The refusal of a write in `folder`, whose disk no longer confirms what it writes there (a flush failed): nothing
// was written. The words of a save the failing disk refuses (io_failure::kWriteRefused).
AppError disk_refusal_error(const std::filesystem::path& folder);

// A file or folder the program could not make durable in `folder` (`system_errno` of the creation, the rename or
// the flush): a flush the disk failed (EIO) is the failing disk's refusal, a full disk or a read-only folder its
// own cause, anything else `otherwise`.
AppError folder_failure_error(int system_errno, const std::filesystem::path& folder, const AppError& otherwise);

// True when `e` says that nothing can be written now, whatever is retried, while what is stored can still be read:
// the failing disk's refusal, a full disk, a read-only data folder.
bool writes_impossible(const AppError& e);

// The only conversion from database failures to AppError: logs the class (with the extended code and the
// errno when there is one), answers the cause's own sentence or the neutral Storage text.
AppError from_sqlite_error(SqliteFailure f);

// True when the error is one of the messages above that name a cause or a failed migration, or the refusal of a
// database of a newer version (the start shows it as it stands).
bool names_cause(const AppError& e);

}  // namespace qv::database
