#pragma once
// UUIDs as records hold them: 16 bytes, read from the four standard text forms (32 digits, 8-4-4-4-12,
// braced, "urn:uuid:"), digits of either case, and written as 36-character lowercase hyphenated text.

#include <array>
#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace qv::json {

struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  // The parse failure's reason is the text after "UUID parsing failed: ".
  static std::expected<Uuid, std::string> parse(std::string_view text);
  // 8-4-4-4-12, lowercase.
  std::string to_string() const;
  void append_to(std::string& out) const;
  bool is_nil() const;

  auto operator<=>(const Uuid&) const = default;
  bool operator==(const Uuid&) const = default;
};

}  // namespace qv::json
