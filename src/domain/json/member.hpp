#pragma once
// A member of a free JSON value by its key: null when the value is not an object or has no such member.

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

}  // namespace qv::json
