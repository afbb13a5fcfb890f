// The account commands as the router calls them.

#include "commands/local_users/handlers.hpp"

#include "commands/local_users/local_users.hpp"
#include "commands/local_users/records.hpp"
#include "router/bind.hpp"

namespace qv::commands::local_users {
namespace {

// Shared by the commands that answer with the signed-in account: a failure passes through
// unchanged, a success becomes its JSON text.
Result<router::RawJson> user_reply(Result<SessionUser> r) {
  if (!r) return fail(std::move(r).error());
  return router::RawJson{to_json_text(*r)};
}

Result<router::RawJson> create_admin_reply(AppState& state, RegistrationRecord input) {
  return user_reply(create_admin(state, registration(std::move(input))));
}
Result<router::RawJson> login_reply(AppState& state, std::string_view username, std::string_view password) {
  return user_reply(login(state, username, password));
}
Result<router::RawJson> current_user_reply(AppState& state) { return user_reply(current_user(state)); }
Status create_user_command(AppState& state, NewUserRecord input) { return create_user(state, new_user(std::move(input))); }

// Each row ties a command name to its function; the strings after a function name its arguments in
// order, the AppState not counted. The four asynchronous rows are the commands that run Argon2,
// and a refused login also sleeps, so moving one to sync_command would hold the calling thread for
// that time.
const router::HandlerRow kHandlers[] = {
    router::sync_command<&audit_history>("audit_history"),
    router::sync_command<&bootstrap>("bootstrap"),
    router::sync_command<&current_user_reply>("current_user"),
    router::sync_command<&list_users>("list_users"),
    router::sync_command<&lock_session>("lock_session"),
    router::async_command<&change_password, "currentPassword", "newPassword">("change_password"),
    router::async_command<&create_admin_reply, "input">("create_admin"),
    router::async_command<&create_user_command, "input">("create_user"),
    router::async_command<&login_reply, "username", "password">("login"),
};

}  // namespace

// The span points into the static table, so it stays valid while the program runs.
std::span<const router::HandlerRow> handlers() { return kHandlers; }

}  // namespace qv::commands::local_users
