#pragma once
// Byte arrays in command arguments. The page sends a file as a JSON array of numbers 0 to 255; the fronts
// read a request with parse_request_text, which keeps every long array of such numbers as one binary
// value (a byte each) instead of a tree of numbers. A command whose parameters read bytes (ByteString,
// lists of PdfFile or XlsxFile) takes them from there without a copy; for every other command the router
// turns them back into arrays before the body sees its arguments, so nothing else changes.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/byte_string.hpp"
#include "domain/json/json.hpp"
#include "router/router.hpp"

namespace qv::router {

// Arrays shorter than this stay arrays of numbers: small ones cost nothing to keep as they are.
inline constexpr std::size_t kByteArrayMinLength = 256;

// A request text as a generic value, long byte arrays kept as binary values.
json::ReadResult<nlohmann::json> parse_request_text(std::string_view text);

// The readers, answering the value or the reason of the refusal (placed after the argument error's prefix).
// Bytes: a binary value or a JSON array of integers 0 to 255 (text, hexadecimal or base64, is refused).
std::expected<ByteString, std::string> read_byte_string(const nlohmann::json& value);
// A named file: an object with `name` (a string) and `bytes`, other keys ignored, or the array
// [name, bytes] of exactly two elements.
template <class Tag>
std::expected<NamedFile<Tag>, std::string> read_named_file(const nlohmann::json& value);
template <class Tag>
std::expected<std::vector<NamedFile<Tag>>, std::string> read_named_files(const nlohmann::json& value);

// The argument readers of these types, for the handler binder.
template <class T>
struct ByteArgument : std::false_type {};
template <>
struct ByteArgument<ByteString> : std::true_type {
  static std::expected<ByteString, std::string> read(const nlohmann::json& v) { return read_byte_string(v); }
};
// A list of byte strings: an array, each element read as one.
std::expected<std::vector<ByteString>, std::string> read_byte_strings(const nlohmann::json& value);
template <>
struct ByteArgument<std::vector<ByteString>> : std::true_type {
  static std::expected<std::vector<ByteString>, std::string> read(const nlohmann::json& v) { return read_byte_strings(v); }
};
template <class Tag>
struct ByteArgument<std::vector<NamedFile<Tag>>> : std::true_type {
  static std::expected<std::vector<NamedFile<Tag>>, std::string> read(const nlohmann::json& v) {
    return read_named_files<Tag>(v);
  }
};

namespace bytes_detail {
std::expected<std::string, std::string> name_of(const nlohmann::json& v);
}  // namespace bytes_detail

template <class Tag>
std::expected<NamedFile<Tag>, std::string> read_named_file(const nlohmann::json& value) {
  const nlohmann::json* name = nullptr;
  const nlohmann::json* bytes = nullptr;
  if (value.is_object()) {
    // The parsed object has kept the last of a repeated key.
    if (auto it = value.find("name"); it != value.end()) name = &*it;
    if (auto it = value.find("bytes"); it != value.end()) bytes = &*it;
    if (!name) return std::unexpected(json::msg::missing_field("name"));
    if (!bytes) return std::unexpected(json::msg::missing_field("bytes"));
  } else if (value.is_array()) {
    if (value.size() != 2) {
      return std::unexpected(json::msg::invalid_length(value.size(), json::msg::struct_length_expecting(Tag::kName, 2)));
    }
    name = &value[0];
    bytes = &value[1];
  } else {
    return std::unexpected(
        json::msg::invalid_type(found_description(value), json::msg::struct_expecting(Tag::kName)));
  }
  auto n = bytes_detail::name_of(*name);
  if (!n) return std::unexpected(std::move(n).error());
  auto b = read_byte_string(*bytes);
  if (!b) return std::unexpected(std::move(b).error());
  return NamedFile<Tag>{std::move(*n), std::move(*b)};
}

template <class Tag>
std::expected<std::vector<NamedFile<Tag>>, std::string> read_named_files(const nlohmann::json& value) {
  if (!value.is_array()) return std::unexpected(json::msg::invalid_type(found_description(value), "a sequence"));
  std::vector<NamedFile<Tag>> files;
  files.reserve(value.size());
  for (const auto& item : value) {
    auto f = read_named_file<Tag>(item);
    if (!f) return std::unexpected(std::move(f).error());
    files.push_back(std::move(*f));
  }
  return files;
}

}  // namespace qv::router
