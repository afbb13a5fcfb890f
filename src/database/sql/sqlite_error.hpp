#pragma once
// SQLite failures as the rest of the program sees them: one conversion to AppError, which logs the class.

#include <string_view>

#include "domain/app_error.hpp"

namespace qv::database {

// A failure of the database access layer: an SQLite result code, or a failure of our own layer
// (no row, unexpected type, parameter count, invalid UTF-8) that carries no code.
struct SqliteFailure {
  int extended_code = 0;  // 0 means "not reported by SQLite"
  static SqliteFailure from_code(int code) { return {code}; }
  static SqliteFailure other() { return {0}; }
};

// The class name logged for a failure: "ConstraintViolation", "DatabaseBusy", … or "other".
std::string_view sqlite_failure_class(const SqliteFailure& f);

// The only conversion from database failures to AppError: logs the class, answers the neutral Storage text.
AppError from_sqlite_error(SqliteFailure f);

}  // namespace qv::database
