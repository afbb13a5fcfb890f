#pragma once
// The local-account commands: start-up status, first administrator, sign-in and sign-out, change of
// password, account creation and listing, audit history. Each body passes its guards, then works on
// the database inside the held Store lock (password hashing included).

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "commands/local_users/records.hpp"
#include "domain/app_error.hpp"
#include "domain/json/json.hpp"
#include "app/app_state.hpp"
#include "app/documentary_rights.hpp"

namespace qv::commands::local_users {

inline constexpr std::string_view kSignInRefusedMessage =
    "Connexion refusée. Vérifiez vos identifiants. Après cinq échecs, attendez cinq minutes avant de réessayer.";
inline constexpr std::string_view kAccountLockedMessage = "Compte temporairement bloqué. Réessayez après cinq minutes.";
inline constexpr std::string_view kWrongCurrentPasswordMessage =
    "Mot de passe actuel incorrect. Après cinq échecs, attendez cinq minutes.";
inline constexpr std::string_view kInitialAccountExistsMessage = "Le compte initial existe déjà.";
inline constexpr std::string_view kRegistrationInvalidMessage =
    "Renseignez votre nom, prénom et un identifiant de 3 à 64 caractères (lettres, chiffres, . _ -).";
inline constexpr std::string_view kAdminOnlyMessage = "Cette action est réservée aux administrateurs.";
inline constexpr std::string_view kNewUserInvalidMessage = "Vérifiez les nom, prénom, identifiant et coordonnées.";
inline constexpr std::string_view kUsernameTakenMessage = "Cet identifiant est déjà utilisé.";
inline constexpr std::string_view kAuditAdminOnlyMessage = "Réservé à l’administrateur.";
inline constexpr std::string_view kBootstrapStoreMessage = "Service local indisponible";
inline constexpr std::string_view kLockSessionStoreMessage = "Session indisponible";

// Consecutive failed password checks that lock an account, and for how long.
inline constexpr std::int64_t kFailuresBeforeLock = 5;
inline constexpr std::int64_t kLockSeconds = 300;

// A refused sign-in answers no sooner than this after it began. An unknown name and a locked account
// spend the same Argon2id work as a wrong password but write nothing, while a wrong password commits its
// failure counter and waits for the disk: without a common floor the time of the answer would still tell
// which names exist.
inline constexpr std::chrono::milliseconds kRefusedSignInFloor{250};

struct BootstrapStatus {
  std::string mode;  // "legacy-migration" or "cloud"
  bool needs_setup = false;
  std::string version;
  std::int64_t schema_version = 0;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("BootstrapStatus", field("mode", &BootstrapStatus::mode),
                  field("needsSetup", &BootstrapStatus::needs_setup), field("version", &BootstrapStatus::version),
                  field("schemaVersion", &BootstrapStatus::schema_version));
  }
};

struct UserSummary {
  std::string id, first_name, last_name, username, role, email, phone;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("UserSummary", field("id", &UserSummary::id), field("firstName", &UserSummary::first_name),
                  field("lastName", &UserSummary::last_name), field("username", &UserSummary::username),
                  field("role", &UserSummary::role), field("email", &UserSummary::email),
                  field("phone", &UserSummary::phone));
  }
};

struct AuditEntry {
  std::string id, action, created_at;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("AuditEntry", field("id", &AuditEntry::id), field("action", &AuditEntry::action),
                  field("createdAt", &AuditEntry::created_at));
  }
};

// The lock-out rule after a failed check: the new (failed_attempts, locked_until).
std::pair<std::int64_t, std::int64_t> after_failure(std::int64_t failed_attempts, std::int64_t locked_until,
                                                    std::int64_t now);

// Fails with Forbidden unless the signed-in user is an administrator.
Status require_admin(const SessionUser& user);

Result<BootstrapStatus> bootstrap(AppState& state);
Result<SessionUser> create_admin(AppState& state, const Registration& input);
Result<SessionUser> login(AppState& state, std::string_view username, std::string_view password);
Status change_password(AppState& state, std::string_view current_password, std::string_view new_password);
Status create_user(AppState& state, const NewUser& input);
Status lock_session(AppState& state);
Result<SessionUser> current_user(AppState& state);
Result<std::vector<UserSummary>> list_users(AppState& state);
Result<std::vector<AuditEntry>> audit_history(AppState& state);

// The signed-in account's reply, in declared key order (the other replies are records).
inline std::string to_json_text(const SessionUser& user) { return session_user_json_text(user); }

}  // namespace qv::commands::local_users
