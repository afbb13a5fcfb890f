#include "router/bytes.hpp"

namespace qv::router {

namespace bytes_detail {

std::string found(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return "boolean `" + v.dump() + "`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case nlohmann::json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case nlohmann::json::value_t::string: return json::msg::describe_string(v.get_ref<const std::string&>());
    case nlohmann::json::value_t::array:
    case nlohmann::json::value_t::binary: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    default: return "value";
  }
}

std::expected<std::string, std::string> name_of(const nlohmann::json& v) {
  if (!v.is_string()) return std::unexpected(json::msg::invalid_type(found(v), "a string"));
  return v.get<std::string>();
}

}  // namespace bytes_detail

json::ReadResult<nlohmann::json> parse_request_text(std::string_view text) {
  return json::parse_keeping_byte_arrays(text, kByteArrayMinLength);
}

std::expected<ByteString, std::string> read_byte_string(const nlohmann::json& value) {
  if (value.is_binary()) {
    const auto& bytes = value.get_binary();
    return ByteString::borrowed(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
  }
  if (!value.is_array()) return std::unexpected(json::msg::invalid_type(bytes_detail::found(value), "a sequence"));
  std::vector<std::uint8_t> bytes;
  bytes.reserve(value.size());
  for (const auto& item : value) {
    if (item.is_number_unsigned()) {
      const auto u = item.get<std::uint64_t>();
      if (u > 255) return std::unexpected(json::msg::invalid_value(bytes_detail::found(item), "u8"));
      bytes.push_back(static_cast<std::uint8_t>(u));
    } else if (item.is_number_integer()) {
      const auto i = item.get<std::int64_t>();
      if (i < 0 || i > 255) return std::unexpected(json::msg::invalid_value(bytes_detail::found(item), "u8"));
      bytes.push_back(static_cast<std::uint8_t>(i));
    } else {
      return std::unexpected(json::msg::invalid_type(bytes_detail::found(item), "u8"));
    }
  }
  return ByteString::owned(std::move(bytes));
}

}  // namespace qv::router
