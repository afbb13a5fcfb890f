/*
 * Reads each argument record through the JSON reader, then moves its fields into the plain struct
 * the command takes. A failed read passes on only the reader's message text.
 */
#include "commands/local_users/records.hpp"

#include <array>
#include <string_view>

#include "domain/json/json.hpp"

namespace qv::commands::local_users {

Registration registration(RegistrationRecord&& r) {
  return Registration{std::move(r.first_name), std::move(r.last_name), std::move(r.username), std::move(r.password)};
}

NewUser new_user(NewUserRecord&& r) {
  // The role's enum value indexes the word table, so the enumerators and the words must keep the
  // same order: kReader is 2 and gives "reader".
  return NewUser{std::move(r.first_name), std::move(r.last_name), std::move(r.username), std::move(r.password),
                 std::string(json_words(RoleWord{})[static_cast<std::size_t>(r.role)]), std::move(r.email),
                 std::move(r.phone)};
}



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

}  // namespace qv::commands::local_users
