#include "commands/local_users/records.hpp"

#include <array>
#include <string_view>

#include "domain/json/json.hpp"

namespace qv::local_users {
namespace {

// The role as the reader sees it: a word, kept as text by the command.
enum class Role { kAdmin, kTechnician, kReader };
constexpr std::array<std::string_view, 3> json_words(Role) { return {"admin", "technician", "reader"}; }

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
  Role role = Role::kReader;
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

Registration registration(RegistrationRecord&& r) {
  return Registration{std::move(r.first_name), std::move(r.last_name), std::move(r.username), std::move(r.password)};
}

NewUser new_user(NewUserRecord&& r) {
  return NewUser{std::move(r.first_name), std::move(r.last_name), std::move(r.username), std::move(r.password),
                 std::string(json_words(Role{})[static_cast<std::size_t>(r.role)]), std::move(r.email),
                 std::move(r.phone)};
}

}  // namespace

std::expected<Registration, std::string> read_registration(const nlohmann::json& v) {
  auto r = json::from_value_ref<RegistrationRecord>(v);
  if (!r) return std::unexpected(r.error().message);
  return registration(std::move(*r));
}

std::expected<NewUser, std::string> read_new_user(const nlohmann::json& v) {
  auto r = json::from_value_ref<NewUserRecord>(v);
  if (!r) return std::unexpected(r.error().message);
  return new_user(std::move(*r));
}

std::expected<Registration, std::string> read_registration(const router::Call& call, std::string_view key) {
  auto r = call.record<RegistrationRecord>(key);
  if (!r) return std::unexpected(std::move(r).error());
  return registration(std::move(*r));
}

std::expected<NewUser, std::string> read_new_user(const router::Call& call, std::string_view key) {
  auto r = call.record<NewUserRecord>(key);
  if (!r) return std::unexpected(std::move(r).error());
  return new_user(std::move(*r));
}

}  // namespace qv::local_users
