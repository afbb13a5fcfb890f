/*
 * Converts failures of many kinds into one and the same storage error, so the caller learns
 * nothing of the cause and the detail goes to the log. The conversions differ only in the kind and
 * detail they hand to logged, which writes the line and makes the answer. Each passes on the
 * source location it received, so the line names the place that called the conversion and not this
 * code.
 */
#include "cloud/errors.hpp"

#include <mutex>
#include <string>
#include <unordered_set>

#include "domain/json/error.hpp"
#include "domain/log.hpp"
#include "domain/text.hpp"
#include "guards/guards.hpp"

namespace qv::cloud {
namespace {

// "Stockage local refusé (src/cloud/vault/vault.cpp:120) [kind] detail"; `once`: only the first time this
// process meets that line.
AppError logged(std::string_view kind, std::string_view detail, const std::source_location& where, bool once = false) {
  std::string place = where.file_name();
  // Keeps the path from its last "src/": "/build/src/app/src/cloud/a.cpp" becomes
  // "src/cloud/a.cpp". A name without it stays whole.
  if (auto at = place.rfind("src/"); at != std::string::npos) place.erase(0, at);
  std::string line = "Stockage local refusé (" + place + ":" + std::to_string(where.line()) + ") [" + std::string(kind) +
                     "] " + std::string(text::first_chars(detail, kLoggedDetailChars));
  if (once) {
    static std::mutex mutex;
    static std::unordered_set<std::string> seen;
    std::lock_guard lock(mutex);
    // The key is the whole line, so the same place with another detail is logged again. The set is
    // shared by all threads, hence the mutex, and a repeat still answers the same error.
    if (!seen.insert(line).second) return vault_storage_error();
  }
  // The line is passed as an argument, not as the format, so braces in a detail are printed as
  // they are.
  log::get(kCloudLogTarget)->error("{}", line);
  return vault_storage_error();
}

std::string_view failure_name(platform::VaultFailure f) {
  return f == platform::VaultFailure::Unavailable ? "service indisponible" : "opération refusée";
}

}  // namespace

AppError vault_storage_error() { return AppError::storage(guards::kVaultMessage); }

AppError cloud_error_from_credential_store(platform::VaultFailure failure, std::string_view detail,
                                           std::source_location where) {
  std::string text(failure_name(failure));
  if (!detail.empty()) {
    text += " : ";
    text += detail;
  }
  // A credential service that is not running, or refuses this program, refuses every call the same way
  // (no Secret Service on this desktop): said once, not at every call of the page.
  return logged("credential_store", text, where, true);
}

// Unlike the overload taking a VaultFailure, this one logs at every call.
AppError cloud_error_from_credential_store(std::string_view refusal, std::source_location where) {
  return logged("credential_store", refusal, where);
}

// Cuts at the first colon, backtick or quote, then drops trailing spaces: "missing field `abc`
// here" gives "missing field". A message that opens with a quote gives an empty kind.
std::string json_failure_kind(std::string_view message) {
  std::size_t end = message.find_first_of(":`\"'");
  std::string_view kind = message.substr(0, end == std::string_view::npos ? message.size() : end);
  while (!kind.empty() && kind.back() == ' ') kind.remove_suffix(1);
  return std::string(text::first_chars(kind, 60));
}

AppError cloud_error_from_json(const json::ReadError& error, std::source_location where) {
  std::string detail = json_failure_kind(error.message);
  // The position is added only when the reader knows it, as in "missing field (ligne 3, octet
  // 14)".
  if (error.has_position()) {
    detail += " (ligne " + std::to_string(error.line) + ", octet " + std::to_string(error.column) + ")";
  }
  return logged("json", detail, where);
}

AppError cloud_error_from_json(std::string_view kind, std::source_location where) { return logged("json", kind, where); }

AppError cloud_error_from_io(const std::error_code& error, std::source_location where) {
  return logged("io", error.message(), where);
}

AppError cloud_error_from_uuid(std::string_view reason, std::source_location where) {
  return logged("uuid", reason, where);
}

AppError cloud_error_from_lock(std::string_view detail, std::source_location where) {
  return logged("lock", detail, where);
}

AppError cloud_error_from_poison(std::source_location where) { return logged("poison", "verrou inutilisable", where); }

AppError cloud_error_from_shell(std::string_view detail, std::source_location where) {
  return logged("shell", detail, where);
}

AppError cloud_error_from_fs(const std::error_code& error, std::source_location where) {
  return logged("fs", error.message(), where);
}

// For a failure with nothing to tell: "()" stands as both kind and detail, so only the place in
// the line is informative.
AppError cloud_error_plain(std::source_location where) { return logged("()", "()", where); }

}  // namespace qv::cloud
