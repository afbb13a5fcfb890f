#pragma once
// Program-wide helpers: identifiers, hexadecimal text, safe file names.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qv {

// A fresh UUID version 4 as 36-character lowercase hyphenated text.
std::string new_id();

// Lowercase hexadecimal text of bytes, high half-byte first.
std::string hex_lower(std::span<const std::uint8_t> bytes);
std::string hex_lower(std::string_view bytes);

// Replaces control characters (U+0000–U+001F, U+007F–U+009F) and "*/:<>?\| with '_'.
// Everything else, non-ASCII included, passes unchanged; as many characters out as in.
std::string file_name_sanitise(std::string_view name);

// Fills the buffer from the operating system's cryptographic generator; false when it fails.
bool random_bytes(std::span<std::uint8_t> out);

}  // namespace qv
