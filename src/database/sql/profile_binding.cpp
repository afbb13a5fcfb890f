/*
 * Reads the binding row with one query, on which the other two functions build. They differ in
 * what an absent row becomes: a storage error for one, the caller's local user id for the other.
 */
#include "database/sql/profile_binding.hpp"

#include "database/sql/sqlite_error.hpp"

namespace qv::database {

Result<std::optional<ProfileBinding>> profile_binding(Connection& conn) {
  auto row = TRY((conn.query_optional<std::string, std::string, std::string>(
      "SELECT account_id,organization_id,device_id FROM cloud_profile_binding WHERE id=1")));
  if (!row) return std::optional<ProfileBinding>();
  auto& [account, organization, device] = *row;
  return ProfileBinding{std::move(account), std::move(organization), std::move(device)};
}

Result<ProfileBinding> bound_profile(Connection& conn) {
  auto binding = TRY(profile_binding(conn));
  // No SQLite code exists for an absent row, so `other()` carries 0, which ends as the neutral
  // storage sentence.
  if (!binding) return fail(from_sqlite_error(SqliteFailure::other()));
  return std::move(*binding);
}

Result<std::string> bound_account_id(Connection& conn, std::string_view local_user_id) {
  auto binding = TRY(profile_binding(conn));
  return binding ? std::move(binding->account_id) : std::string(local_user_id);
}

}  // namespace qv::database
