/*
 * Turns request text into a JSON value, then reads byte arguments out of it. Parsing decides the
 * form of each array, and read_byte_string accepts both forms, so callers need not know which one
 * they got. Failures come back as message text without the argument's key, which the binder adds.
 */
#include "router/bytes.hpp"

namespace qv::router {

namespace bytes_detail {

std::expected<std::string, std::string> name_of(const nlohmann::json& v) {
  if (!v.is_string()) return std::unexpected(json::msg::invalid_type(found_description(v), "a string"));
  return v.get<std::string>();
}

}  // namespace bytes_detail

json::ReadResult<nlohmann::json> parse_request_text(std::string_view text) {
  return json::parse_keeping_byte_arrays(text, kByteArrayMinLength);
}

// The first bad element refuses the whole list; an empty array gives an empty list.
std::expected<std::vector<ByteString>, std::string> read_byte_strings(const nlohmann::json& value) {
  if (!value.is_array()) return std::unexpected(json::msg::invalid_type(found_description(value), "a sequence"));
  std::vector<ByteString> out;
  out.reserve(value.size());
  for (const auto& item : value) {
    auto bytes = read_byte_string(item);
    if (!bytes) return std::unexpected(std::move(bytes).error());
    out.push_back(std::move(*bytes));
  }
  return out;
}

std::expected<ByteString, std::string> read_byte_string(const nlohmann::json& value) {
  if (value.is_binary()) {
    const auto& bytes = value.get_binary();
    // The result points into `value`, so that JSON value must outlive it and stay unchanged.
    return ByteString::borrowed(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
  }
  if (!value.is_array()) return std::unexpected(json::msg::invalid_type(found_description(value), "a sequence"));
  std::vector<std::uint8_t> bytes;
  bytes.reserve(value.size());
  for (const auto& item : value) {
    if (item.is_number_unsigned()) {
      const auto u = item.get<std::uint64_t>();
      if (u > 255) return std::unexpected(json::msg::invalid_value(found_description(item), "u8"));
      bytes.push_back(static_cast<std::uint8_t>(u));
    } else if (item.is_number_integer()) {
      // Signed storage holds negatives: -1 gets the range message, while 1.0 or "1" falls through
      // to the type message.
      const auto i = item.get<std::int64_t>();
      if (i < 0 || i > 255) return std::unexpected(json::msg::invalid_value(found_description(item), "u8"));
      bytes.push_back(static_cast<std::uint8_t>(i));
    } else {
      return std::unexpected(json::msg::invalid_type(found_description(item), "u8"));
    }
  }
  // These bytes were built here, so the result must own them.
  return ByteString::owned(std::move(bytes));
}

}  // namespace qv::router
