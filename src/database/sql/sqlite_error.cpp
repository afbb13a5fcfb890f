#include "database/sql/sqlite_error.hpp"

#include <sqlite3.h>

#include "domain/log.hpp"
#include "domain/messages.hpp"

namespace qv::database {


std::string_view sqlite_failure_class(const SqliteFailure& f) {
  if (f.extended_code == 0) return "other";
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

AppError from_sqlite_error(SqliteFailure f) {
  try {
    log::get("quentrovia_studio_lib::domain")->error("SQLite operation failed: {}", sqlite_failure_class(f));
  } catch (...) {
    // Logging is best effort; the conversion itself never fails.
  }
  return AppError::storage(kStorageFailureMessage);
}

}  // namespace qv::database
