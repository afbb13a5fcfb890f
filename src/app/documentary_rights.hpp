#pragma once
// The account's documentary rights as the central platform sends them ("libraryRights"): an object of the
// four booleans, all required, or the array of them in this order; and the signed-in user as the page and
// the account service's views receive it.

#include <expected>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app/session.hpp"

namespace qv {

// Takes the value over. On failure the JSON reader's message; the caller then keeps no rights.
std::expected<DocumentaryRights, std::string> documentary_rights_from_value(nlohmann::json&& value);

// The signed-in user's reply, in declared key order: id, names, username, role and "libraryRights" (null
// after a local sign-in).
std::string session_user_json_text(const SessionUser& user);

}  // namespace qv
