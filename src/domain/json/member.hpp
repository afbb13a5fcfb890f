#pragma once
// A member of a free JSON value by its key: null when the value is not an object or has no such member.

#include <initializer_list>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qv::json {

inline const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

inline nlohmann::json* member(nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The member at a path of object keys, or null when a step is missing.
inline const nlohmann::json* member_at(const nlohmann::json& value, std::initializer_list<std::string_view> path) {
  const nlohmann::json* at = &value;
  for (std::string_view key : path) {
    at = member(*at, key);
    if (at == nullptr) return nullptr;
  }
  return at;
}

}  // namespace qv::json
