#pragma once
// The signed-in user of the workstation, as the session, the guards and the page see it.

#include <optional>
#include <string>
#include <string_view>

#include "domain/clock.hpp"

namespace qv {

// Local account roles, in this order.
enum class Role { Admin, Technician, Reader };

// "admin", "technician", "reader": the text in the database and in JSON.
constexpr std::string_view role_text(Role r) {
  switch (r) {
    case Role::Admin:
      return "admin";
    case Role::Technician:
      return "technician";
    case Role::Reader:
      return "reader";
  }
  return "reader";
}

// A stored role text as a session role: anything unknown gives the least rights.
constexpr Role role_from_stored(std::string_view text) {
  if (text == "admin") return Role::Admin;
  if (text == "technician") return Role::Technician;
  return Role::Reader;
}

// The documentary rights of a central profile ("libraryRights"), in this order.
struct DocumentaryRights {
  bool procedures = false;
  bool ns1 = false;
  bool references = false;
  bool knowledge = false;

  bool operator==(const DocumentaryRights&) const = default;
};

struct SessionUser {
  std::string id;
  std::string first_name;
  std::string last_name;
  std::string username;
  Role role = Role::Reader;
  std::optional<DocumentaryRights> library_rights;  // absent after a local sign-in

  bool operator==(const SessionUser&) const = default;
};

// The signed-in user with the monotonic instant of its last activity (see require_session).
struct LocalSession {
  SessionUser user;
  Clock::Instant last_activity;
};

}  // namespace qv
