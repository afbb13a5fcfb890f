#pragma once
// The argument records of the account commands, read from a parsed JSON value in object form
// (keys beyond the record's own are ignored) or array form (fields in declared order).
// A failure answers the JSON reader's detail text, which the command wraps in its argument error.

#include <array>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "domain/json/json.hpp"

namespace qv::commands::local_users {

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

// The records as the argument reader reads them, and their conversion to the commands' inputs.
// The role as the reader sees it: a word, kept as text by the command.
enum class RoleWord { kAdmin, kTechnician, kReader };
constexpr std::array<std::string_view, 3> json_words(RoleWord) { return {"admin", "technician", "reader"}; }

struct RegistrationRecord {
  std::string first_name;
  std::string last_name;
  std::string username;
  std::string password;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Registration", UnknownKeys::kIgnore, field("firstName", &RegistrationRecord::first_name),
                  field("lastName", &RegistrationRecord::last_name),
                  field("username", &RegistrationRecord::username),
                  field("password", &RegistrationRecord::password));
  }
};

struct NewUserRecord {
  std::string first_name;
  std::string last_name;
  std::string username;
  std::string password;
  RoleWord role = RoleWord::kReader;
  std::string email;
  std::string phone;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("NewUser", UnknownKeys::kIgnore, field("firstName", &NewUserRecord::first_name),
                  field("lastName", &NewUserRecord::last_name), field("username", &NewUserRecord::username),
                  field("password", &NewUserRecord::password), field("role", &NewUserRecord::role),
                  field("email", &NewUserRecord::email), field("phone", &NewUserRecord::phone));
  }
};

Registration registration(RegistrationRecord&& r);
NewUser new_user(NewUserRecord&& r);

}  // namespace qv::commands::local_users
