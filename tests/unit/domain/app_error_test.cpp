// The application error: its JSON form, its display texts and the conversion of database failures.

#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <sqlite3.h>

#include "database/sql/sqlite_error.hpp"
#include "domain/app_error.hpp"
#include "domain/log.hpp"

namespace qv {
namespace unit_domain_app_error {

namespace {

// Compares exact text, which fixes the key order with the code first, accented letters written as
// plain UTF-8, and a slash left without an escape.
TEST(AppError, JsonFormOfEveryKind) {
  struct Case {
    AppError error;
    std::string_view json;
  };
  const Case cases[] = {
      {AppError::authentication("Identifiant ou mot de passe incorrect."),
       R"({"code":"Authentication","message":"Identifiant ou mot de passe incorrect."})"},
      {AppError::session("Session expirée"), R"({"code":"Session","message":"Session expirée"})"},
      {AppError::forbidden("Réservé à l’administrateur."),
       R"({"code":"Forbidden","message":"Réservé à l’administrateur."})"},
      {AppError::validation(""), R"({"code":"Validation","message":""})"},
      {AppError::update_paused("Mise à jour en préparation. Les écritures sont temporairement suspendues."),
       "{\"code\":\"UpdatePaused\","
       "\"message\":\"Mise à jour en préparation. Les écritures sont temporairement suspendues.\"}"},
      {AppError::storage("Impossible d’effectuer cette opération. Réessayez."),
       R"({"code":"Storage","message":"Impossible d’effectuer cette opération. Réessayez."})"},
      // Escapes: quote, backslash, the short escapes and other control characters as \u00XX.
      {AppError::validation("a\"b\\c\nd\te\r\b\f\x01\x1f/"),
       R"({"code":"Validation","message":"a\"b\\c\nd\te\r\b\f\u0001\u001f/"})"},
      // Bytes that are not UTF-8 are replaced, never a broken reply.
      {AppError::storage(std::string("x\xff" "y")), "{\"code\":\"Storage\",\"message\":\"x\xef\xbf\xbdy\"}"},
  };
  // The message is passed through unchanged apart from escaping, even when it is empty: no generic
  // text takes its place in the JSON form.
  for (const auto& c : cases) EXPECT_EQ(c.error.to_json_text(), c.json);
}

// Pins the number of each kind, so inserting or reordering kinds fails here before it can shift
// the values that other code reads.
TEST(AppError, KindsKeepTheirOrder) {
  EXPECT_EQ(AppError::authentication("").code_value(), 0);
  EXPECT_EQ(AppError::session("").code_value(), 1);
  EXPECT_EQ(AppError::forbidden("").code_value(), 2);
  EXPECT_EQ(AppError::validation("").code_value(), 3);
  EXPECT_EQ(AppError::update_paused("").code_value(), 4);
  EXPECT_EQ(AppError::storage("").code_value(), 5);
}

// Each kind is tried with an empty message and with an arbitrary one. The same sentence must come
// back for both, so no detail from the message can reach this text.
TEST(AppError, GenericTextDependsOnTheKindOnly) {
  for (std::string message : {"", "n’importe quoi"}) {
    EXPECT_EQ(AppError::authentication(message).generic_text(), "Identifiant ou mot de passe incorrect.");
    EXPECT_EQ(AppError::session(message).generic_text(), "Veuillez vous connecter à nouveau.");
    EXPECT_EQ(AppError::forbidden(message).generic_text(), "Accès non autorisé.");
    EXPECT_EQ(AppError::validation(message).generic_text(), "Saisie invalide.");
    EXPECT_EQ(AppError::update_paused(message).generic_text(), "Installation en cours.");
    EXPECT_EQ(AppError::storage(message).generic_text(), "Le service local est momentanément indisponible.");
  }
}

// The message is quoted and its inner quotes are escaped, so the end of the message stays
// recognisable in a log line, and an empty one shows as a pair of quotes.
TEST(AppError, DiagnosticQuotesTheMessage) {
  EXPECT_EQ(AppError::storage("disque \"plein\"").diagnostic(), R"(Storage("disque \"plein\""))");
  EXPECT_EQ(AppError::update_paused("").diagnostic(), R"(UpdatePaused(""))");
}

// Captures the records of every logger for the duration of a test.
class LogCapture {
 public:
  // The pattern gives logger name, level and text separated by bars, and spdlog ends each record
  // with a newline. Sinks are set for the whole process, so two captures must not overlap.
  LogCapture() {
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out_);
    sink->set_pattern("%n|%l|%v");
    log::set_sinks({sink});
  }
  // The sink writes into out_ by reference. The destructor body runs before members are destroyed,
  // so the sinks are removed while the stream still exists.
  ~LogCapture() { log::set_sinks({}); }
  std::string text() const { return out_.str(); }

 private:
  std::ostringstream out_;
};

TEST(FromSqliteError, AnswersTheNeutralStorageSentenceAndLogsTheClass) {
  LogCapture capture;
  // The code 2067 is 8 * 256 + 19: the low byte 19 is the general constraint failure, and the
  // upper part says that it was a unique one.
  AppError e = database::from_sqlite_error(database::SqliteFailure::from_code(SQLITE_CONSTRAINT_UNIQUE));
  EXPECT_EQ(e.to_json_text(),
            R"({"code":"Storage","message":"Impossible d’effectuer cette opération. Réessayez."})");
  // The class, then the extended code that tells which constraint.
  EXPECT_EQ(capture.text(),
            "quentrovia_studio_lib::domain|error|SQLite operation failed: ConstraintViolation (extended code 2067)\n");
}

// Without a code there is no class to look up and no extended code to add, so the log holds only
// the word `other`. The caller receives the same sentence as for any other failure.
TEST(FromSqliteError, AFailureWithoutCodeLogsOther) {
  LogCapture capture;
  AppError e = database::from_sqlite_error(database::SqliteFailure::other());
  EXPECT_EQ(e, AppError::storage("Impossible d’effectuer cette opération. Réessayez."));
  EXPECT_EQ(capture.text(), "quentrovia_studio_lib::domain|error|SQLite operation failed: other\n");
}

TEST(FromSqliteError, ClassOfEveryPrimaryCode) {
  struct Case {
    int code;
    std::string_view name;
  };
  const Case cases[] = {
      {SQLITE_INTERNAL, "InternalMalfunction"},
      {SQLITE_PERM, "PermissionDenied"},
      {SQLITE_ABORT, "OperationAborted"},
      {SQLITE_BUSY, "DatabaseBusy"},
      {SQLITE_LOCKED, "DatabaseLocked"},
      {SQLITE_NOMEM, "OutOfMemory"},
      {SQLITE_READONLY, "ReadOnly"},
      {SQLITE_INTERRUPT, "OperationInterrupted"},
      {SQLITE_IOERR, "SystemIoFailure"},
      {SQLITE_CORRUPT, "DatabaseCorrupt"},
      {SQLITE_NOTFOUND, "NotFound"},
      {SQLITE_FULL, "DiskFull"},
      {SQLITE_CANTOPEN, "CannotOpen"},
      {SQLITE_PROTOCOL, "FileLockingProtocolFailed"},
      {SQLITE_SCHEMA, "SchemaChanged"},
      {SQLITE_TOOBIG, "TooBig"},
      {SQLITE_CONSTRAINT, "ConstraintViolation"},
      {SQLITE_MISMATCH, "TypeMismatch"},
      {SQLITE_MISUSE, "ApiMisuse"},
      {SQLITE_NOLFS, "NoLargeFileSupport"},
      {SQLITE_AUTH, "AuthorizationForStatementDenied"},
      {SQLITE_RANGE, "ParameterOutOfRange"},
      {SQLITE_NOTADB, "NotADatabase"},
      // The class comes from the extended code's low byte.
      {SQLITE_BUSY_SNAPSHOT, "DatabaseBusy"},
      {SQLITE_IOERR_FSYNC, "SystemIoFailure"},
      {SQLITE_CONSTRAINT_FOREIGNKEY, "ConstraintViolation"},
      {SQLITE_READONLY_DBMOVED, "ReadOnly"},
      {SQLITE_CORRUPT_INDEX, "DatabaseCorrupt"},
      // Codes outside the table.
      {SQLITE_ERROR, "Unknown"},
      {SQLITE_EMPTY, "Unknown"},
      {SQLITE_FORMAT, "Unknown"},
      {SQLITE_NOTICE, "Unknown"},
      {SQLITE_WARNING, "Unknown"},
      {SQLITE_ROW, "Unknown"},
      {SQLITE_DONE, "Unknown"},
  };
  // One capture spans the whole table, and the expected text grows with it. This also checks that
  // each conversion logs exactly one record, in order.
  LogCapture capture;
  std::string expected_log;
  for (const auto& c : cases) {
    // Only the conversion on the next line may log. A record written by the class lookup would
    // break the comparison after the loop.
    EXPECT_EQ(database::sqlite_failure_class(database::SqliteFailure::from_code(c.code)), c.name) << c.code;
    EXPECT_EQ(database::from_sqlite_error(database::SqliteFailure::from_code(c.code)).kind(), ErrorKind::Storage);
    expected_log += "quentrovia_studio_lib::domain|error|SQLite operation failed: " + std::string(c.name);
    // The suffix appears only when the code has bits above its low byte. SQLITE_BUSY_SNAPSHOT is
    // 517, its low byte is 5, so the code is added; SQLITE_BUSY is 5 itself and gets none.
    if (c.code != (c.code & 0xff)) expected_log += " (extended code " + std::to_string(c.code) + ")";
    expected_log += "\n";
  }
  EXPECT_EQ(capture.text(), expected_log);
}

}  // namespace
}  // namespace unit_domain_app_error
}  // namespace qv
