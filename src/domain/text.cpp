/*
 * Decodes, checks, encodes and trims UTF-8 held in byte strings, with a few helpers that change or
 * compare ASCII letters only. decode_utf8_at is the one strict decoder: validation, white-space
 * trimming and prefix cutting step through text by the length it returns, and each decides for
 * itself what a malformed byte means. The trimming and prefix functions return views into their
 * argument, so its storage must outlive the result.
 */
#include "domain/text.hpp"

#include <chrono>
#include <cstdint>
#include <cstring>

namespace qv::text {

std::optional<Decoded> decode_utf8_at(std::string_view s, std::size_t pos) {
  if (pos >= s.size()) return std::nullopt;
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = byte(pos);
  if (c < 0x80) return Decoded{c, 1};
  std::size_t len = 0;
  char32_t code = 0;
  char32_t least = 0;
  // Lead bytes 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    code = c & 0x1F;
    least = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3;
    code = c & 0x0F;
    least = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    code = c & 0x07;
    least = 0x10000;
  } else {
    return std::nullopt;
  }
  if (pos + len > s.size()) return std::nullopt;
  for (std::size_t i = 1; i < len; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits: C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
    code = (code << 6) | (byte(pos + i) & 0x3F);
  }
  // Rejects what the lead byte alone cannot: overlong forms (E0 80 80 gives 0, below 0x800),
  // surrogates, and values past the last code point, such as F4 90 80 80.
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
  return Decoded{code, len};
}

bool is_valid_utf8(std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    // Plain ASCII eight bytes at a time: stored records are mostly that, and some are whole books.
    std::uint64_t word;
    while (pos + sizeof word <= s.size()) {
      std::memcpy(&word, s.data() + pos, sizeof word);
      // A set high bit in any of the eight bytes means non-ASCII, whatever the byte order. The
      // decoder then takes one character before the fast loop is tried again.
      if (word & 0x8080808080808080ULL) break;
      pos += sizeof word;
    }
    // The fast loop can end exactly at the end of the text, where the decoder returns nothing and
    // valid input would be refused.
    if (pos >= s.size()) break;
    auto d = decode_utf8_at(s, pos);
    if (!d) return false;
    pos += d->length;
  }
  return true;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_space_character(char32_t c) {
  // Differs from is_white_space by leaving out 0x0B and 0x85.
  return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string encode_utf8(char32_t c) {
  // Surrogates and values out of range become U+FFFD, so the result is always valid UTF-8.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

std::string_view trim_spaces_and_tabs(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string lower_ascii(std::string_view s) {
  // Bytes of multi-byte characters are outside A to Z, so they pass unchanged.
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

bool ends_with_ignoring_ascii_case(std::string_view s, std::string_view suffix) {
  // The size test must come first, or the unsigned subtraction would wrap. An empty suffix always
  // matches.
  return s.size() >= suffix.size() && equals_ignoring_ascii_case(s.substr(s.size() - suffix.size()), suffix);
}

std::string_view trim_white_space(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    auto d = decode_utf8_at(s, begin);
    if (!d || !is_white_space(d->code)) break;
    begin += d->length;
  }
  std::size_t end = s.size();
  while (end > begin) {
    // Step back to the start of the last character.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    auto d = decode_utf8_at(s, start);
    // The character must end exactly at end. For a space followed by a stray 0x80, the step back
    // finds the space, whose length of 1 falls short, so both bytes stay.
    if (!d || start + d->length != end || !is_white_space(d->code)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

std::string_view first_chars(std::string_view s, std::size_t n) {
  std::size_t pos = 0;
  for (std::size_t count = 0; count < n && pos < s.size(); ++count) {
    auto d = decode_utf8_at(s, pos);
    // A malformed byte counts as one character, so the loop always advances.
    pos += d ? d->length : 1;
  }
  return s.substr(0, pos);
}

}  // namespace qv::text
