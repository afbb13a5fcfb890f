#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding) and SHA-256 as lowercase hexadecimal text: the
// forms in which replicated files travel and are checked.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

std::string base64_encode(std::span<const std::uint8_t> bytes);

// Decodes canonical Base64 only: a length that is a multiple of 4, padding only at the end, the
// unused bits of the last character zero, no white space. Anything else is absent.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

// Unpadded Base64 in the standard or the URL alphabet (RFC 4648 §5); decoding refuses padding, foreign
// characters, impossible lengths and non-zero unused bits, so that one byte string has exactly one text.
enum class Base64Alphabet { kStandard, kUrl };
std::string base64_encode_unpadded(std::span<const std::uint8_t> bytes,
                                   Base64Alphabet alphabet = Base64Alphabet::kStandard);
std::optional<std::vector<std::uint8_t>> base64_decode_unpadded(std::string_view text,
                                                                Base64Alphabet alphabet = Base64Alphabet::kStandard);

// The length that `text` decodes to when its form is canonical by size and padding (not its content);
// absent otherwise. Lets a caller refuse a wrong length before decoding.
std::optional<std::size_t> base64_decoded_size(std::string_view text);

// The value of one hexadecimal digit, in either case; -1 for any other character.
constexpr int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// SHA-256 of the bytes as 64 lowercase hexadecimal digits.
std::string sha256_hex(std::span<const std::uint8_t> bytes);
std::string sha256_hex(std::string_view bytes);

}  // namespace qv
