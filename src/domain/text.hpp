#pragma once
// Small text rules shared by records and commands: UTF-8 decoding, the Unicode White_Space set,
// trimming, character counts and the RFC 3339 date-time form.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qv::text {

// One UTF-8 character at `pos`: its code point and byte length; none when the bytes there are not a
// well-formed character (overlong forms and surrogates included).
struct Decoded {
  char32_t code;
  std::size_t length;
};
std::optional<Decoded> decode_utf8_at(std::string_view s, std::size_t pos);

bool is_valid_utf8(std::string_view s);
// One character, written in UTF-8 (a value beyond U+10FFFF or a surrogate as U+FFFD).
std::string encode_utf8(char32_t c);

// The characters of a UTF-8 text: its bytes that do not continue a character.
inline std::size_t code_points(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// The Unicode White_Space property.
bool is_white_space(char32_t c);
// A tab, a line feed, a carriage return, a form feed, or a character of the categories Zs, Zl and Zp: what
// separates the words of a search text and what a blank name holds.
bool is_space_character(char32_t c);

// `s` without White_Space characters at both ends. Invalid bytes are not white space.
std::string_view trim_white_space(std::string_view s);

// `s` without spaces and tabs at both ends: the optional white space around HTTP header values.
std::string_view trim_spaces_and_tabs(std::string_view s);

// True when some character other than white space remains after trimming; `blank` when none does.
inline bool is_non_blank(std::string_view s) { return !trim_white_space(s).empty(); }
inline bool blank(std::string_view s) { return trim_white_space(s).empty(); }
// The bytes read as text in place (no copy, no check of the encoding).
inline std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}
// True when the text holds a U+0000, which no stored text may.
inline bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }
// Valid UTF-8 holding no U+0000: the texts a name or a search text may be.
inline bool is_valid_utf8_text(std::string_view s) { return !has_nul(s) && is_valid_utf8(s); }

// ASCII letters lowered, every other byte kept: file extensions, URL schemes and hosts, protocol tokens.
std::string lower_ascii(std::string_view s);
// Equal once ASCII letters are lowered.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);
// `s` ends with `suffix`, ASCII case ignored.
bool ends_with_ignoring_ascii_case(std::string_view s, std::string_view suffix);

// The first `n` characters (Unicode scalar values) of valid UTF-8 text.
std::string_view first_chars(std::string_view s, std::size_t n);

}  // namespace qv::text
