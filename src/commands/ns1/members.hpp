#pragma once
// The members of an NS1 command's `data`, looked up by key: a member that is absent, or of another JSON type
// than the one asked for, counts as empty (and `data` that is no object has no member at all).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qv::commands::ns1 {

// The text, or the empty text.
std::string text_member(const nlohmann::json& data, std::string_view key);
// A JSON integer within the signed 64-bit range; none otherwise (a fraction, a text, too large).
std::optional<std::int64_t> integer_member(const nlohmann::json& data, std::string_view key);
// The member as it is, or null.
const nlohmann::json& member(const nlohmann::json& data, std::string_view key);

}  // namespace qv::commands::ns1
