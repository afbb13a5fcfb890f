#include "domain/app_error.hpp"

#include <array>

#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <spdlog/spdlog.h>

#include "domain/log.hpp"

namespace qv {

std::string_view kind_name(ErrorKind kind) {
  static constexpr std::array<std::string_view, 6> names = {
      "Authentication", "Session", "Forbidden", "Validation", "UpdatePaused", "Storage"};
  return names[static_cast<std::size_t>(kind)];
}

std::string_view AppError::code() const { return kind_name(kind_); }

std::string_view AppError::generic_text() const {
  switch (kind_) {
    case ErrorKind::Authentication: return "Identifiant ou mot de passe incorrect.";
    case ErrorKind::Session: return "Veuillez vous connecter à nouveau.";
    case ErrorKind::Forbidden: return "Accès non autorisé.";
    case ErrorKind::Validation: return "Saisie invalide.";
    case ErrorKind::UpdatePaused: return "Installation en cours.";
    case ErrorKind::Storage: return "Le service local est momentanément indisponible.";
  }
  return "";
}

std::string AppError::diagnostic() const {
  return std::string(code()) + "(" + nlohmann::json(message_).dump() + ")";
}

std::string AppError::to_json_text() const {
  std::string out = R"({"code":")";
  out += code();
  out += R"(","message":)";
  out += nlohmann::json(message_).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  out += '}';
  return out;
}

namespace domain {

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
  return AppError::storage("Impossible d’effectuer cette opération. Réessayez.");
}

}  // namespace domain
}  // namespace qv
