#pragma once
// The argument records of the account commands, read from a parsed JSON value in object form
// (keys beyond the record's own are ignored) or array form (fields in declared order).
// A failure answers the JSON reader's detail text, which the command wraps in its argument error.

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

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

}  // namespace qv::local_users
