#include "commands/local_users/records.hpp"

#include <array>
#include <span>
#include <string_view>

namespace qv::local_users {
namespace {

std::string describe(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return "boolean `" + v.dump() + "`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case nlohmann::json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case nlohmann::json::value_t::string:
      return "string " + v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    default: return "value";
  }
}

std::string invalid_type(const nlohmann::json& v, std::string_view expected) {
  return "invalid type: " + describe(v) + ", expected " + std::string(expected);
}

constexpr std::array<std::string_view, 3> kRoles = {"admin", "technician", "reader"};

enum class FieldKind { Text, Role };

struct Field {
  std::string_view key;
  FieldKind kind;
};

std::expected<std::string, std::string> read_field(const Field& f, const nlohmann::json& v) {
  if (f.kind == FieldKind::Role) {
    if (!v.is_string()) return std::unexpected(invalid_type(v, "enum Role"));
    auto text = v.get<std::string>();
    for (auto r : kRoles)
      if (text == r) return text;
    return std::unexpected("unknown variant `" + text + "`, expected one of `admin`, `technician`, `reader`");
  }
  if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
  return v.get<std::string>();
}

// Reads the fields of a record in declared order into `out` (one text per field).
std::expected<void, std::string> read_record(const nlohmann::json& v, std::string_view name,
                                             std::span<const Field> fields, std::span<std::string> out) {
  const std::string struct_name = "struct " + std::string(name);
  if (v.is_array()) {
    const std::string expected = struct_name + " with " + std::to_string(fields.size()) + " elements";
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i >= v.size()) return std::unexpected("invalid length " + std::to_string(i) + ", expected " + expected);
      auto value = read_field(fields[i], v[i]);
      if (!value) return std::unexpected(value.error());
      out[i] = std::move(*value);
    }
    if (v.size() > fields.size())
      return std::unexpected("invalid length " + std::to_string(v.size()) + ", expected fewer elements in array");
    return {};
  }
  if (!v.is_object()) return std::unexpected(invalid_type(v, struct_name));
  // A parsed object holds each key once; keys that are not fields are ignored.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    auto it = v.find(fields[i].key);
    if (it == v.end()) continue;
    auto value = read_field(fields[i], *it);
    if (!value) return std::unexpected(value.error());
    out[i] = std::move(*value);
  }
  for (const auto& f : fields)
    if (!v.contains(f.key)) return std::unexpected("missing field `" + std::string(f.key) + "`");
  return {};
}

}  // namespace

std::expected<Registration, std::string> read_registration(const nlohmann::json& v) {
  static constexpr Field kFields[] = {
      {"firstName", FieldKind::Text}, {"lastName", FieldKind::Text},
      {"username", FieldKind::Text},  {"password", FieldKind::Text}};
  std::array<std::string, 4> out;
  auto r = read_record(v, "Registration", kFields, out);
  if (!r) return std::unexpected(r.error());
  return Registration{std::move(out[0]), std::move(out[1]), std::move(out[2]), std::move(out[3])};
}

std::expected<NewUser, std::string> read_new_user(const nlohmann::json& v) {
  static constexpr Field kFields[] = {
      {"firstName", FieldKind::Text}, {"lastName", FieldKind::Text}, {"username", FieldKind::Text},
      {"password", FieldKind::Text},  {"role", FieldKind::Role},     {"email", FieldKind::Text},
      {"phone", FieldKind::Text}};
  std::array<std::string, 7> out;
  auto r = read_record(v, "NewUser", kFields, out);
  if (!r) return std::unexpected(r.error());
  return NewUser{std::move(out[0]), std::move(out[1]), std::move(out[2]), std::move(out[3]),
                 std::move(out[4]), std::move(out[5]), std::move(out[6])};
}

}  // namespace qv::local_users
