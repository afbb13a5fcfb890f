/*
 * Drives the text and value sources to build generic values and buffered content, with no record
 * type involved. For text, finish() runs only after a successful read, and either failure is
 * reported through the source's error. Two recursive helpers find binary values in a tree and
 * expand them in place.
 */
#include "domain/json/json.hpp"

namespace qv::json {

ReadResult<nlohmann::json> parse(std::string_view text) {
  TextSource s(text);
  nlohmann::json v;
  if (s.read_any(v) && s.finish()) return v;
  return std::unexpected(s.error());
}

ReadResult<nlohmann::json> parse_keeping_byte_arrays(std::string_view text, std::size_t min_length) {
  TextSource s(text);
  // Must be set before read_any, which builds the tree.
  s.keep_byte_arrays(min_length);
  nlohmann::json v;
  if (s.read_any(v) && s.finish()) return v;
  return std::unexpected(s.error());
}

bool holds_byte_arrays(const nlohmann::json& value) {
  if (value.is_binary()) return true;
  if (value.is_array() || value.is_object()) {
    for (const auto& item : value)
      if (holds_byte_arrays(item)) return true;
  }
  return false;
}

void expand_byte_arrays(nlohmann::json& value) {
  if (value.is_binary()) {
    nlohmann::json array = nlohmann::json::array();
    auto& items = array.get_ref<nlohmann::json::array_t&>();
    // A reference into value, so the array is completed before value is overwritten: bytes 01 ff
    // become [1,255].
    const auto& bytes = value.get_binary();
    items.reserve(bytes.size());
    for (std::uint8_t b : bytes) items.emplace_back(static_cast<std::uint64_t>(b));
    value = std::move(array);
    return;
  }
  if (value.is_array() || value.is_object()) {
    for (auto& item : value) expand_byte_arrays(item);
  }
}

ReadResult<Content> buffer_text(std::string_view text) {
  TextSource s(text);
  Content c;
  if (s.buffer(c) && s.finish()) return c;
  return std::unexpected(s.error());
}

ReadResult<Content> buffer_value(const nlohmann::json& value) {
  ValueSource<false> s(value);
  Content c;
  // A parsed value has no text after it, so there is no finish() step.
  if (s.buffer(c)) return c;
  return std::unexpected(s.error());
}

}  // namespace qv::json
