#include "commands/local_users/local_users.hpp"

#include <chrono>
#include <optional>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "cloud/platform_call.hpp"
#include "commands/local_users/account_fields.hpp"
#include "commands/local_users/password.hpp"
#include "commands/local_users/session_services.hpp"
#include "database/sql/audit.hpp"
#include "database/sql/connection.hpp"
#include "database/sql/sqlite_error.hpp"
#include "domain/disk_notice.hpp"
#include "domain/helpers.hpp"
#include "domain/time.hpp"
#include "guards/guards.hpp"
#include "guards/scope.hpp"
#include "app/version.hpp"

namespace qv::commands::local_users {
namespace {

using database::Connection;

constexpr std::string_view kEntityUser = "user";

AppError authentication(std::string_view m) { return AppError::authentication(std::string(m)); }

// The open database inside the held Store; a store without one answers the neutral storage error.
const Clock& clock_of(const Store& store) { return store.clock ? *store.clock : system_clock(); }

// Verifies a password so that the work spent does not depend on what is stored: a stored text that is
// not a hash (the central marker) costs a dummy verification, like an unknown user name.
bool verify_at_equal_cost(std::string_view password, std::string_view stored) {
  if (!parse_phc(stored)) {
    spend_dummy_verification(password);
    return false;
  }
  return verify_password(password, stored);
}

// Writes the failure counters and the audit row of a failed password check in one transaction.
Status record_failure(Connection& conn, const std::string& user_id, std::int64_t failed_attempts,
                      std::int64_t locked_until, const Clock& clock, std::string_view action) {
  const std::int64_t now = clock.unix_seconds();
  auto [count, until] = after_failure(failed_attempts, locked_until, now);
  auto tx = TRY(conn.transaction());
  TRY(conn.execute("UPDATE users SET failed_attempts=?1,locked_until=?2 WHERE id=?3", count, until, user_id));
  TRY(database::insert_audit_event(conn, user_id, action, kEntityUser, user_id, clock));
  TRY(tx.commit());
  return {};
}

Status reset_failed_attempts(Connection& conn, const std::string& user_id) {
  TRY(conn.execute("UPDATE users SET failed_attempts=0,locked_until=0 WHERE id=?1", user_id));
  return {};
}

}  // namespace

std::pair<std::int64_t, std::int64_t> after_failure(std::int64_t failed_attempts, std::int64_t locked_until,
                                                    std::int64_t now) {
  // A lock that was set has expired by now (a running lock refuses before any check): a new series starts.
  std::int64_t count = locked_until > 0 ? 1 : failed_attempts + 1;
  std::int64_t until = count >= kFailuresBeforeLock ? now + kLockSeconds : 0;
  return {count, until};
}

Status require_admin(const SessionUser& user) {
  if (user.role != Role::Admin) return fail(AppError::forbidden(kAdminOnlyMessage));
  return {};
}

// While an update installation is prepared the backup holds the store for the whole copy: a call that waited for
// it would hold its thread (the page's main one for the synchronous commands) until the copy ends, so the status
// and the session lock only try the store then (guards::hold_store_for_status).
Result<BootstrapStatus> bootstrap(AppState& state) {
  auto lock = TRY(guards::hold_store_for_status(state, kBootstrapStoreMessage));
  Connection* conn = TRY(connection_of(*lock));
  BootstrapStatus status;
  status.mode = guards::central_mode(state.process) ? "cloud" : "legacy-migration";
  status.needs_setup = TRY(conn->query_row<bool>("SELECT COUNT(*)=0 FROM users"));
  status.version = running_version();  // "1.0.3" until start-up records it
  status.schema_version = TRY(conn->query_row<std::int64_t>("SELECT COALESCE(MAX(version),0) FROM schema_migrations"));
  return status;
}

Result<SessionUser> create_admin(AppState& state, const Registration& input) {
  TRY(guards::read_central_guard(state.process));
  auto lock = TRY(guards::hold_store_without_session(state));
  Store& store = *lock;
  Connection* conn = TRY(connection_of(store));

  // Once any account exists the answer is the same whatever the input.
  const auto no_account_yet = [&]() -> Status {
    if (TRY(conn->query_row<std::int64_t>("SELECT COUNT(*) FROM users")) != 0)
      return fail(AppError::forbidden(kInitialAccountExistsMessage));
    return {};
  };
  TRY(no_account_yet());

  const std::string username = normalise_username(input.username);
  if (!person_name_acceptable(input.first_name) || !person_name_acceptable(input.last_name) ||
      !username_acceptable(username))
    return fail(AppError::validation(kRegistrationInvalidMessage));

  // The hash takes a while: it is made before the write lock, and the check is made again under that lock,
  // so that of several processes creating the first account on one folder exactly one succeeds.
  const std::string hash = TRY(hash_password(input.password));
  SessionUser user;
  user.id = new_id();
  user.first_name = std::string(trim_white_space(input.first_name));
  user.last_name = std::string(trim_white_space(input.last_name));
  user.username = username;
  user.role = Role::Admin;

  auto tx = TRY(conn->transaction());
  TRY(no_account_yet());
  TRY(conn->execute(
      "INSERT INTO users (id,first_name,last_name,username,password_hash,role,created_at) "
      "VALUES (?1,?2,?3,?4,?5,'admin',?6)",
      user.id, user.first_name, user.last_name, user.username, hash, time::format_rfc3339(clock_of(store).wall())));
  TRY(database::insert_audit_event(*conn, user.id, "admin_created", kEntityUser, user.id, clock_of(store)));
  TRY(tx.commit());

  store.start_session(user);
  return user;
}

namespace {

Result<SessionUser> sign_in(AppState& state, std::string_view username, std::string_view password) {
  TRY(guards::read_central_guard(state.process));
  auto lock = TRY(guards::hold_store_without_session(state));
  Store& store = *lock;
  Connection* conn = TRY(connection_of(store));

  const std::string name(trim_white_space(username));
  auto row = TRY((conn->query_optional<std::string, std::string, std::string, std::string, std::string, std::string,
                                       std::int64_t, std::int64_t>(
      "SELECT id,first_name,last_name,username,role,password_hash,failed_attempts,locked_until "
      "FROM users WHERE username=?1 AND archived_at IS NULL",
      name)));
  // Unknown names and locked accounts spend the same Argon2 work as a real check, so that the time of
  // the answer does not tell which names exist.
  if (!row) {
    spend_dummy_verification(password);
    return fail(authentication(kSignInRefusedMessage));
  }
  auto& [id, first_name, last_name, stored_name, role, password_hash, failed_attempts, locked_until] = *row;
  const std::int64_t now = clock_of(store).unix_seconds();
  if (locked_until > now) {
    spend_dummy_verification(password);
    return fail(authentication(kSignInRefusedMessage));
  }

  if (!verify_at_equal_cost(password, password_hash)) {
    TRY(record_failure(*conn, id, failed_attempts, locked_until, clock_of(store), "login_failed"));
    return fail(authentication(kSignInRefusedMessage));
  }

  const Status recorded = [&]() -> Status {
    auto tx = TRY(conn->transaction());
    TRY(reset_failed_attempts(*conn, id));
    TRY(database::insert_audit_event(*conn, id, "login", kEntityUser, id, clock_of(store)));
    TRY(tx.commit());
    return {};
  }();
  if (!recorded) {
    // A disk that takes no write (failing, full, read-only) still lets what it holds be read: the session opens to
    // read, every save then refused with the disk's words, which the page is told now. The sign-in's row waits for
    // the disk; the failure counters are reset at the next sign-in it takes.
    if (!database::writes_impossible(recorded.error())) return fail(recorded.error());
    database::owe_audit_event(*conn, id, "login", kEntityUser, id, clock_of(store));
    disk_notice::note_read_only_session(recorded.error().message());
  }
  SessionUser user{id, first_name, last_name, stored_name, role_from_stored(role), std::nullopt};
  store.start_session(user);
  return user;
}

}  // namespace

Result<SessionUser> login(AppState& state, std::string_view username, std::string_view password) {
  const auto started = std::chrono::steady_clock::now();
  auto answer = sign_in(state, username, password);
  // The wait of a refusal (kRefusedSignInFloor) runs after the store lock is released.
  if (!answer && answer.error().kind() == ErrorKind::Authentication)
    std::this_thread::sleep_until(started + kRefusedSignInFloor);
  return answer;
}

Status change_password(AppState& state, std::string_view current_password, std::string_view new_password) {
  TRY(guards::read_central_guard(state.process));
  auto scope = TRY(guards::enter(state));
  Store& store = scope.store();
  const SessionUser user = scope.user();
  Connection* conn = &scope.conn();

  auto row = TRY((conn->query_optional<std::string, std::int64_t, std::int64_t>(
      "SELECT password_hash,failed_attempts,locked_until FROM users WHERE id=?1 AND archived_at IS NULL", user.id)));
  if (!row) return fail(database::from_sqlite_error(database::SqliteFailure::other()));
  auto& [password_hash, failed_attempts, locked_until] = *row;
  const std::int64_t now = clock_of(store).unix_seconds();
  if (locked_until > now) return fail(authentication(kAccountLockedMessage));

  if (!verify_password(current_password, password_hash)) {
    TRY(record_failure(*conn, user.id, failed_attempts, locked_until, clock_of(store), "password_change_failed"));
    return fail(authentication(kWrongCurrentPasswordMessage));
  }

  const std::string hash = TRY(hash_password(new_password));
  auto tx = TRY(conn->transaction());
  TRY(conn->execute("UPDATE users SET password_hash=?1,failed_attempts=0,locked_until=0 WHERE id=?2", hash, user.id));
  TRY(database::insert_audit_event(*conn, user.id, "password_changed", kEntityUser, user.id, clock_of(store)));
  TRY(tx.commit());
  return {};
}

Status create_user(AppState& state, const NewUser& input) {
  TRY(guards::read_central_guard(state.process));
  auto scope = TRY(guards::enter(state));
  Store& store = scope.store();
  const SessionUser admin = scope.user();
  TRY(require_admin(admin));
  Connection* conn = &scope.conn();

  const std::string username = normalise_username(input.username);
  if (!person_name_acceptable(input.first_name) || !person_name_acceptable(input.last_name) ||
      !username_acceptable(username) || !email_acceptable(input.email) || !phone_acceptable(input.phone))
    return fail(AppError::validation(kNewUserInvalidMessage));

  // Archived accounts keep their names; the column ignores ASCII case.
  if (TRY(conn->query_row<bool>("SELECT EXISTS(SELECT 1 FROM users WHERE username=?1)", username)))
    return fail(AppError::validation(kUsernameTakenMessage));

  const std::string hash = TRY(hash_password(input.password));
  const std::string id = new_id();
  auto tx = TRY(conn->transaction());
  TRY(conn->execute(
      "INSERT INTO users(id,first_name,last_name,username,password_hash,role,email,phone,created_at) "
      "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9)",
      id, trim_white_space(input.first_name), trim_white_space(input.last_name), username, hash, input.role,
      trim_white_space(input.email), trim_white_space(input.phone), time::format_rfc3339(clock_of(store).wall())));
  TRY(database::insert_audit_event(*conn, admin.id, "user_created", kEntityUser, id, clock_of(store)));
  TRY(tx.commit());
  return {};
}

Status lock_session(AppState& state) {
  // Before the Store, which an installation's backup may hold: nothing rendered for the session stays in memory,
  // work running for it drops its answers, and an armed central guard refuses until the profile is opened again.
  session_services().forget_rendered_work();
  ::qv::cloud::bump_session_generation();
  auto lock = TRY(guards::hold_store_for_status(state, kLockSessionStoreMessage));
  Store& store = *lock;
  auto session = std::exchange(store.session, std::nullopt);
  if (!session) return {};
  // The session is gone whatever happens to its trace, and the lock says so: a trace the disk does not take now is
  // written once it does.
  Connection* conn = TRY(connection_of(store));
  const std::string& id = session->user.id;
  if (!database::insert_audit_event(*conn, id, "session_locked", kEntityUser, id, clock_of(store)))
    database::owe_audit_event(*conn, id, "session_locked", kEntityUser, id, clock_of(store));
  return {};
}

Result<SessionUser> current_user(AppState& state) {
  auto scope = TRY(guards::enter(state, {.connection = false}));
  return scope.user();
}

Result<std::vector<UserSummary>> list_users(AppState& state) {
  auto scope = TRY(guards::enter(state));
  TRY(require_admin(scope.user()));
  Connection* conn = &scope.conn();
  auto rows = TRY((conn->query_all<std::string, std::string, std::string, std::string, std::string, std::string,
                                   std::string>(
      "SELECT id,first_name,last_name,username,role,email,phone FROM users WHERE archived_at IS NULL "
      "ORDER BY last_name,first_name")));
  std::vector<UserSummary> out;
  out.reserve(rows.size());
  for (auto& [id, first, last, username, role, email, phone] : rows)
    out.push_back({std::move(id), std::move(first), std::move(last), std::move(username), std::move(role),
                   std::move(email), std::move(phone)});
  return out;
}

Result<std::vector<AuditEntry>> audit_history(AppState& state) {
  auto scope = TRY(guards::enter(state));
  const SessionUser& user = scope.user();
  if (user.role != Role::Admin) return fail(AppError::forbidden(kAuditAdminOnlyMessage));
  Connection* conn = &scope.conn();
  auto rows = TRY((conn->query_all<std::string, std::string, std::string>(
      "SELECT id,action,created_at FROM audit_events ORDER BY created_at DESC LIMIT 100")));
  std::vector<AuditEntry> out;
  out.reserve(rows.size());
  for (auto& [id, action, created_at] : rows) out.push_back({std::move(id), std::move(action), std::move(created_at)});
  return out;
}

}  // namespace qv::commands::local_users
