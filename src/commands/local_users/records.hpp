#pragma once
// The argument records of the account commands, read from a parsed JSON value in object form
// (keys beyond the record's own are ignored) or array form (fields in declared order).
// A failure answers the JSON reader's detail text, which the command wraps in its argument error.

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "router/router.hpp"

namespace qv::local_users {

// `create_admin`'s input.
struct Registration {
  std::string first_name;
  std::string last_name;
  std::string username;
  std::string password;
};

// `create_user`'s input. The role is one of "admin", "technician", "reader" once read.
struct NewUser {
  std::string first_name;
  std::string last_name;
  std::string username;
  std::string password;
  std::string role;
  std::string email;
  std::string phone;
};

std::expected<Registration, std::string> read_registration(const nlohmann::json& v);
std::expected<NewUser, std::string> read_new_user(const nlohmann::json& v);

// The same read from a command's argument `key` (buffered arguments when the front handed them: a repeated
// field is refused); the failure is the whole argument error.
std::expected<Registration, std::string> read_registration(const router::Call& call, std::string_view key);
std::expected<NewUser, std::string> read_new_user(const router::Call& call, std::string_view key);

}  // namespace qv::local_users
