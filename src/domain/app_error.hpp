#pragma once
// The single error type that IPC commands answer with, and Result/TRY for failures as values.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>


namespace qv {

enum class ErrorKind : std::uint8_t {
  Authentication = 0,
  Session = 1,
  Forbidden = 2,
  Validation = 3,
  UpdatePaused = 4,
  Storage = 5,
};

class AppError {
 public:
  AppError(ErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  static AppError authentication(std::string_view m) { return {ErrorKind::Authentication, std::string(m)}; }
  static AppError session(std::string_view m) { return {ErrorKind::Session, std::string(m)}; }
  static AppError forbidden(std::string_view m) { return {ErrorKind::Forbidden, std::string(m)}; }
  static AppError validation(std::string_view m) { return {ErrorKind::Validation, std::string(m)}; }
  static AppError update_paused(std::string_view m) { return {ErrorKind::UpdatePaused, std::string(m)}; }
  static AppError storage(std::string_view m) { return {ErrorKind::Storage, std::string(m)}; }

  ErrorKind kind() const { return kind_; }
  const std::string& message() const { return message_; }
  int code_value() const { return static_cast<int>(kind_); }

  // The kind's name: "Authentication", "Session", …
  std::string_view code() const;
  // The display text: depends on the kind only.
  std::string_view generic_text() const;
  // Kind(\"message\"), for logs and test output.
  std::string diagnostic() const;
  // {"code":…,"message":…}, in that order.
  std::string to_json_text() const;

  bool operator==(const AppError&) const = default;

 private:
  ErrorKind kind_;
  std::string message_;
};

std::string_view kind_name(ErrorKind kind);

// A validation refusal with its message (the short form the command families write).
inline AppError invalid(std::string_view message) { return AppError::validation(message); }

template <class T>
using Result = std::expected<T, AppError>;
using Status = std::expected<void, AppError>;

inline std::unexpected<AppError> fail(AppError e) { return std::unexpected<AppError>(std::move(e)); }

// The message of every encrypted or sealed storage refusal and every failure of the profile file primitives.
inline constexpr std::string_view kEncryptedStorageMessage =
    "Stockage chiffré inaccessible ou altéré. Données conservées ; récupération requise.";
// The message shown when the subsystem that owns a command is not part of this build yet.
inline constexpr std::string_view kUnavailableMessage =
    "Fonction indisponible dans cette version de Quentrovia Studio.";

}  // namespace qv

// Early return of the error of a Result; the value otherwise (GCC statement expression).
#define QV_CONCAT_INNER(a, b) a##b
#define QV_CONCAT(a, b) QV_CONCAT_INNER(a, b)
#define TRY(expr)                                                        \
  ({                                                                     \
    auto&& QV_CONCAT(qv_try_, __LINE__) = (expr);                        \
    if (!QV_CONCAT(qv_try_, __LINE__)) [[unlikely]]                      \
      return std::unexpected(std::move(QV_CONCAT(qv_try_, __LINE__)).error()); \
    std::move(QV_CONCAT(qv_try_, __LINE__)).value();                     \
  })
