/*
 * Each function runs its SQL on the connection it is given and commits nothing itself, so a
 * transaction the caller holds decides what is kept. account_names feeds display_names.
 * ensure_remote_author and write_bound_account are the two that write: the first leaves an
 * existing row alone, the second refreshes part of it.
 */
#include "commands/local_users/store.hpp"

#include <nlohmann/json.hpp>

namespace qv::commands::local_users {

using database::Connection;

// The text is not trimmed: an author added by ensure_remote_author has an empty last name, so the
// first name "Atelier" comes back with a trailing space.
database::DbResult<std::string> display_name(Connection& conn, std::string_view user_id) {
  return conn.query_row<std::string>("SELECT first_name||' '||last_name FROM users WHERE id=?1", user_id);
}

Result<std::optional<std::string>> account_email(Connection& conn, std::string_view user_id) {
  return TRY(conn.query_optional<std::string>("SELECT email FROM users WHERE id=?1", user_id));
}

Result<std::vector<std::pair<std::string, std::string>>> writing_accounts(Connection& conn) {
  auto rows = TRY((conn.query_all<std::string, std::string>(
      "SELECT id,trim(first_name||' '||last_name) FROM users WHERE archived_at IS NULL AND role<>'reader' "
      "ORDER BY first_name,last_name")));
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(rows.size());
  for (auto& [id, name] : rows) out.emplace_back(std::move(id), std::move(name));
  return out;
}

Result<std::map<std::string, std::string>> usernames_of(Connection& conn, std::span<const std::string> user_ids) {
  std::map<std::string, std::string> out;
  if (user_ids.empty()) return out;
  // The ids travel as one JSON array in a single parameter, which json_each unpacks, so the
  // statement is the same for any number of ids. The replace handler keeps dump from throwing on
  // invalid UTF-8.
  const std::string ids = nlohmann::json(std::vector<std::string>(user_ids.begin(), user_ids.end()))
                              .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  auto rows = TRY((conn.query_all<std::string, std::string>(
      "SELECT id,username FROM users WHERE id IN (SELECT value FROM json_each(?1))", ids)));
  for (auto& [id, username] : rows) out.emplace(std::move(id), std::move(username));
  return out;
}

Result<std::vector<AccountNames>> account_names(Connection& conn) {
  auto rows = TRY((conn.query_all<std::string, std::string, std::string, std::string>(
      "SELECT id,first_name,last_name,first_name||' '||last_name FROM users ORDER BY last_name")));
  std::vector<AccountNames> out;
  out.reserve(rows.size());
  for (auto& [id, first, last, shown] : rows)
    out.push_back({std::move(id), std::move(first), std::move(last), std::move(shown)});
  return out;
}

Result<std::map<std::string, std::string>> display_names(Connection& conn) {
  std::map<std::string, std::string> out;
  auto accounts = TRY(account_names(conn));
  for (auto& account : accounts) out.emplace(std::move(account.id), std::move(account.display_name));
  return out;
}

Status ensure_remote_author(Connection& tx, std::string_view id, std::string_view first_name,
                            std::string_view created_at) {
  // The id doubles as the user name, and the stored hash is not a PHC text, so verify_password
  // gives false for this row whatever the password.
  TRY(tx.execute("INSERT OR IGNORE INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
                 "VALUES(?1,?2,'',?1,'cloud-login-disabled','technician',?3)",
                 id, first_name, created_at));
  return {};
}

database::DbResult<std::string> first_name(Connection& conn, std::string_view user_id) {
  return conn.query_row<std::string>("SELECT first_name FROM users WHERE id=?1", user_id);
}

Result<std::string> write_bound_account(Connection& conn, const cloud::BoundAccount& account) {
  std::string username = account.username;
  auto taken = TRY(conn.query_optional<std::string>("SELECT id FROM users WHERE username=?1", username));
  // A user name held by another account is not taken over: this account uses its own id as user
  // name instead.
  if (taken && *taken != account.id) username = account.id;
  // For an id already stored, only the names and the role change; the user name, password hash and
  // creation date keep their old values. That is why the user name is read back rather than
  // answered from the local variable.
  TRY(conn.execute(
      "INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) VALUES(?1,?2,?3,?4,?5,?6,?7) "
      "ON CONFLICT(id) DO UPDATE SET first_name=excluded.first_name,last_name=excluded.last_name,role=excluded.role",
      account.id, account.first_name, account.last_name, username, account.password_hash, account.role,
      account.created_at));
  return TRY(conn.query_row<std::string>("SELECT username FROM users WHERE id=?1", account.id));
}

}  // namespace qv::commands::local_users
