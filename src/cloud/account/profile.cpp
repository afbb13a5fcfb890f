/*
 * Turns a vault and its permit into an open, signed-in profile. The folder and its key come first,
 * then the database with its binding and account row, and last the shared store, the guard, the
 * central rights and the entry naming the active account. The database and the sealed marker are
 * opened by path alone, so the folder's key has to be registered before either. The same
 * row-writing step serves the opening and the later refresh of a signed-in account, and refuses a
 * profile bound to another identity.
 */
#include "cloud/account/profile.hpp"

#include <openssl/sha.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "app/documentary_rights.hpp"
#include "cloud/account/account.hpp"
#include "cloud/account/session_steps.hpp"
#include "cloud/cloud_state.hpp"
#include "cloud/errors.hpp"
#include "cloud/local_accounts.hpp"
#include "cloud/platform_call.hpp"
#include "cloud/sealed_object.hpp"
#include "database/cipher/profile_key.hpp"
#include "database/schema/database.hpp"
#include "database/sealed/sealed_blob.hpp"
#include "database/sql/connection.hpp"
#include "domain/encoding.hpp"
#include "domain/helpers.hpp"
#include "domain/time.hpp"
#include "guards/guards.hpp"
#include "platform/files.hpp"
#include "domain/crypto.hpp"

namespace qv::cloud {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kStorageComplete = "complete";
// Passed as the account's password_hash in place of a real hash: no password is handled here for a
// central account.
constexpr std::string_view kDisabledPassword = "cloud-login-disabled";

// An absent key, a value of another type and a `v` that is not an object all give an empty string,
// so callers test for emptiness alone.
std::string text_of(const nlohmann::json& v, const char* key) {
  auto it = v.find(key);
  return it != v.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::pair<std::string, std::string> names_of(const nlohmann::json& principal) {
  std::string first = text_of(principal, "firstName"), last = text_of(principal, "lastName");
  // The display name serves only when both names are missing, and is cut at its first space:
  // "Marie Claire Exemple" gives "Marie" and "Claire Exemple", while "Exemple" alone leaves the
  // last name empty. A principal with only a last name keeps it and takes the fallback first name
  // below.
  if (first.empty() && last.empty()) {
    const std::string display = text_of(principal, "displayName");
    const auto space = display.find(' ');
    first = display.substr(0, space);
    last = space == std::string::npos ? std::string() : display.substr(space + 1);
  }
  if (first.empty()) first = "Compte";
  return {first, last};
}

// The profile's key: read from the vault, or made the first time (and read back) for a folder that holds no
// encrypted storage yet.
Result<std::string> profile_key_bytes(Cloud& cloud, const std::string& identifier, const fs::path& folder) {
  const std::string entry = "profile-key:" + identifier;
  auto stored = TRY(vault_entry_get(*cloud.credentials, entry));
  if (stored) {
    // An entry of another length is refused, not replaced: open_cloud_profile views the result as
    // exactly 32 bytes, and overwriting the entry would lose what it held.
    if (stored->size() != database::ProfileKey::kKeySize) {
      wipe(*stored);
      return fail(cloud_error_plain());
    }
    return std::move(*stored);
  }
  std::error_code ec;
  // Reached only when the vault has no entry. A marker here means data may already be sealed with
  // an earlier key, which a new one could not open.
  if (fs::exists(folder / kStorageMarkerFile, ec) || fs::exists(folder / kRecoveryMarkerFile, ec) ||
      fs::exists(cloud.data_dir / kRecoveryMarkerFile, ec)) {
    return fail(AppError::session(kProfileKeyMissingMessage));
  }
  std::string key(database::ProfileKey::kKeySize, '\0');
  if (!random_bytes(std::span(reinterpret_cast<std::uint8_t*>(key.data()), key.size()))) return fail(cloud_error_plain());
  TRY(vault_entry_set(*cloud.credentials, entry, key));
  auto back = TRY(vault_entry_get(*cloud.credentials, entry));
  // The key is handed out only once the vault gives back the same bytes: a database encrypted with
  // a key that was not kept could not be opened again.
  if (!back || *back != key) {
    wipe(key);
    if (back) wipe(*back);
    return fail(cloud_error_plain());
  }
  // Only the copy read back goes here; the caller wipes the one it receives.
  wipe(*back);
  return key;
}

// ".storage-v1" holds "complete" sealed with the profile key: written once, and from then on the proof that the
// key in the vault is this profile's.
Status check_storage_marker(const fs::path& folder, ProcessState& process) {
  const fs::path marker = folder / kStorageMarkerFile;
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link under this name counts as present and
  // goes to the read below instead of being taken for a first opening.
  if (!fs::exists(fs::symlink_status(marker, ec))) {
    return write_sealed_object(
        marker, std::span(reinterpret_cast<const std::uint8_t*>(kStorageComplete.data()), kStorageComplete.size()),
        process);
  }
  auto content = TRY(database::read_sealed_object(marker, 64));
  if (std::string_view(reinterpret_cast<const char*>(content.data()), content.size()) != kStorageComplete) {
    return fail(AppError::storage(kEncryptedStorageMessage));
  }
  return {};
}

// The permit's "libraryRights" read strictly: every flag required, a boolean each, no other key; anything else
// (null or absent included) leaves the account without any right.
DocumentaryRights rights_of(const nlohmann::json& value) {
  auto rights = documentary_rights_from_value(nlohmann::json(value));
  if (rights) return *rights;
  detail::logger()->warn("Droits documentaires illisibles, aucun n’est accordé : {}", rights.error());
  return {};
}

// The central rights of the principal: its permissions when it is a platform administrator.
std::vector<std::string> central_role_permissions(const nlohmann::json& principal) {
  std::vector<std::string> out;
  if (text_of(principal, "role") != "PLATFORM_ADMIN") return out;
  auto it = principal.find("permissions");
  if (it == principal.end() || !it->is_array()) return out;
  // Entries that are not strings are skipped without failing the rest: ["a", 3, "b"] gives "a" and
  // "b".
  for (const auto& p : *it)
    if (p.is_string()) out.push_back(p.get<std::string>());
  return out;
}

// Writes the binding (checked against an existing one) and the account's users row; answers the session user.
Result<SessionUser> write_account_rows(database::Connection& conn, const Cloud& cloud, const Vault& vault,
                                       const identity_protocol::PermitContent& permit) {
  const std::string account = text_of(vault.principal, "id");
  const auto [first, last] = names_of(vault.principal);
  // The same local role goes into the row and, through role_from_stored, into the session, so the
  // two agree.
  const std::string role(local_role_of(text_of(vault.principal, "role")));
  // The binding and the account row share one transaction: an error between them returns before
  // the commit, so neither is kept alone.
  auto tx = TRY(conn.transaction());
  auto bound = TRY((conn.query_optional<std::string, std::string, std::string, std::string, std::string>(
      "SELECT environment,issuer,subject,account_id,organization_id FROM cloud_profile_binding WHERE id=1")));
  if (bound) {
    const auto& [environment, issuer, subject, account_id, organization_id] = *bound;
    // The five values must all match. The account id comes from the principal and the organisation
    // from the permit, so a vault and permit that disagree with the first binding are refused
    // before anything is written.
    if (environment != cloud.settings.api_base || issuer != cloud.settings.issuer || subject != vault.subject ||
        account_id != account || organization_id != permit.organization_id) {
      // Work begun for the bound identity drops its answer; the guard is left as the caller's refusal leaves it.
      advance_session_generation();
      return fail(AppError::session(kIdentityChangedMessage));
    }
    // The device is not part of the comparison: the same identity coming back with a new device id
    // takes over the existing binding.
    TRY(conn.execute("UPDATE cloud_profile_binding SET device_id=?1 WHERE id=1", vault.device));
  } else {
    // No columns are named, so the values follow the table's column order; adding a column to the
    // table means changing this statement too.
    TRY(conn.execute("INSERT INTO cloud_profile_binding VALUES(1,?1,?2,?3,?4,?5,?6)", cloud.settings.api_base,
                     cloud.settings.issuer, vault.subject, account, permit.organization_id, vault.device));
  }
  std::string username = text_of(vault.principal, "email");
  if (username.empty()) username = account;
  // The answer is the name actually stored, and the session uses it rather than the one submitted.
  const std::string stored_name = TRY(local_account_services().write_bound_account(
      conn, {.id = account,
             .first_name = first,
             .last_name = last,
             .username = username,
             .password_hash = std::string(kDisabledPassword),
             .role = role,
             .created_at = time::now_rfc3339()}));
  TRY(tx.commit());
  SessionUser user;
  user.id = account;
  user.first_name = first;
  user.last_name = last;
  user.username = stored_name;
  user.role = role_from_stored(role);
  // The documentary rights come from the permit, while names and role come from the principal.
  user.library_rights = rights_of(permit.library_rights);
  return user;
}

}  // namespace

Result<SessionUser> open_cloud_profile(App& app, Cloud& cloud, const Vault& vault,
                                       const identity_protocol::PermitContent& permit, bool lift_revocation) {
  if (!app.state) return fail(vault_storage_error());
  AppState& state = *app.state;
  const std::string identifier = profile_identifier(cloud.settings, vault.subject, permit.organization_id);
  const fs::path folder = cloud.profiles_dir / identifier;
  if (auto ec = platform::make_private_dir(folder)) return fail(cloud_error_from_io(ec));
  std::error_code ec;
  // Looked up before the key is read. The marker stays until write_account_rows has accepted the
  // identity, so a failure on the way leaves the profile revoked.
  const bool revoked = fs::exists(folder / kRevokedFile, ec);
  if (revoked && !lift_revocation) return fail(AppError::session(kRevokedMessage));

  std::string key = TRY(profile_key_bytes(cloud, identifier, folder));
  // The key's id is the SHA-256 of the profile identifier: the same at each opening, and not
  // derived from the key itself.
  std::array<std::uint8_t, 32> key_id{};
  ossl::SHA256(reinterpret_cast<const unsigned char*>(identifier.data()), identifier.size(), key_id.data());
  auto profile_key = std::make_shared<const database::ProfileKey>(
      std::span<const std::uint8_t, 32>(reinterpret_cast<const std::uint8_t*>(key.data()), 32),
      std::span<const std::uint8_t, 32>(key_id));
  // Wiped before the next step that can fail, so that no early return below leaves the string's
  // bytes behind.
  wipe(key);
  // open_database and the marker check receive only a path, so the key must be known for this
  // folder before they run.
  TRY(database::register_profile_key(folder, profile_key));
  // SQLite creates a database, and its journals after it, with the umask's mode: created first, 0600.
  if (auto made = platform::make_private_file(folder / kProfileDatabaseFile)) return fail(cloud_error_from_io(made));
  auto conn = TRY(database::open_database(folder / kProfileDatabaseFile));
  // Ahead of the account rows: when the marker does not confirm the key, the binding is left
  // untouched.
  TRY(check_storage_marker(folder, state.process));
  SessionUser user = TRY(write_account_rows(conn, cloud, vault, permit));
  if (revoked) {
    // The binding names this very account: the platform's new acceptance lifts its earlier refusal.
    std::error_code removed;
    // A marker already gone is no error. One that cannot be removed stops the sign-in, since the
    // next ordinary opening would find it and refuse.
    fs::remove(folder / kRevokedFile, removed);
    if (removed) return fail(cloud_error_from_io(removed));
  }
  // The profile's reference object store, as the local mode has its own from start-up.
  for (const char* sub : {"reference-objects", "reference-staging"}) {
    if (auto made = platform::make_private_dir(folder / sub)) return fail(cloud_error_from_io(made));
  }
  if (!user.library_rights->references) {
    // Never open a profile with a library its user may not read.
    if (!cloud.purge_restricted_references) return fail(AppError::storage(guards::kStoreUnavailableMessage));
    // Runs while `conn` still belongs to this function alone, before the store shares it.
    TRY(cloud.purge_restricted_references(conn, folder));
  }

  auto shared = std::make_shared<database::Connection>(std::move(conn));
  {
    // The connection and the session change under one lock, so no holder of the store sees the new
    // database with the previous account's session. The lock ends with the block, before the guard
    // and the rights are locked.
    auto store = state.store.lock();
    if (!store) return fail(AppError::storage(guards::kStoreUnavailableMessage));
    (*store)->connection = shared;
    (*store)->start_session(user);
  }
  // A process without a guard skips this step; a guard whose lock fails is an error.
  if (auto* cell = state.process.guard()) {
    auto guard = cell->write();
    if (!guard) return fail(cloud_error_from_poison());
    (*guard)->profile_dir = folder;
    (*guard)->offline_expiry = permit.expires_at;
    (*guard)->revoked = false;
  }
  {
    // The list is replaced whole, so nothing remains of the permissions of an account signed in
    // earlier.
    auto rights = state.process.rights.write();
    if (!rights) return fail(cloud_error_from_poison());
    **rights = central_role_permissions(vault.principal);
  }
  // The account this workstation opens next.
  TRY(vault_entry_set(*cloud.credentials,
                      "active:" + identity_fingerprint(cloud.settings.api_base, cloud.settings.issuer),
                      credential_entry_name(cloud.settings.api_base, cloud.settings.issuer, vault.subject)));
  return user;
}

Result<SessionUser> update_cloud_user(App& app, Cloud& cloud, const Vault& vault,
                                      const identity_protocol::PermitContent& permit) {
  if (!app.state) return fail(vault_storage_error());
  AppState& state = *app.state;
  SessionUser user;
  {
    auto store = TRY(guards::lock_store_for_write(state));
    database::Connection* conn = TRY(connection_of(*store));
    user = TRY(write_account_rows(*conn, cloud, vault, permit));
    // The session is refreshed only when it belongs to this account; with no session, or another
    // user's, only the rows change.
    if (store->session && store->session->user.id == user.id) store->session->user = user;
  }
  // Called after the block, once the store's lock has been released.
  TRY(replace_central_rights(app, vault));
  return user;
}

Status replace_central_rights(App& app, const Vault& vault) {
  if (!app.state) return fail(vault_storage_error());
  auto rights = app.state->process.rights.write();
  if (!rights) return fail(cloud_error_from_poison());
  **rights = central_role_permissions(vault.principal);
  return {};
}

}  // namespace qv::cloud
