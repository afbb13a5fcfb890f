/*
 * Turns UUID text into 16 bytes and back. Parsing picks the form by the length of the text, then
 * reads it in one strict pass; only when that fails is the text scanned again to word the error,
 * so valid input never pays for it. Writing copies digit pairs from a table built at compile time,
 * and to_string is append_to on a fresh string.
 */
#include "domain/json/uuid.hpp"

#include <cstring>
#include <string>

#include "domain/encoding.hpp"

namespace qv::json {
namespace {

// 32 hexadecimal digits, hyphens at the given offsets skipped.
bool parse_digits(std::string_view s, bool hyphenated, Uuid& out) {
  // The caller guarantees the length, 36 with hyphens and 32 without, as nothing here checks for
  // the end. j is the offset in the text and i the byte: bytes 0 to 3 use offsets 0 to 7, so j is
  // 8 at the first hyphen, and two bytes later 13 at the second.
  std::size_t j = 0;
  for (std::size_t i = 0; i < 16; ++i) {
    if (hyphenated && (j == 8 || j == 13 || j == 18 || j == 23)) {
      if (s[j] != '-') return false;
      ++j;
    }
    int hi = hex_value(s[j]);
    int lo = hex_value(s[j + 1]);
    if (hi < 0 || lo < 0) return false;
    out.bytes[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    j += 2;
  }
  return true;
}

std::string invalid_character(std::string_view c, std::size_t at) {
  return "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], found `" +
         std::string(c) + "` at " + std::to_string(at);
}

std::string group_length(std::size_t group, std::size_t expected, std::size_t found) {
  return "invalid group length in group " + std::to_string(group) + ": expected " + std::to_string(expected) +
         ", found " + std::to_string(found);
}

// Why a text is not a UUID, in the terms of the form it most looks like.
std::string reason(std::string_view input) {
  std::string_view s = input;
  // Length of the prefix taken off, so that reported positions count from 1 in the whole input:
  // for a bad digit right after the opening brace, i is 0 and 0 + 1 + 1 gives 2.
  std::size_t offset = 0;
  bool simple = true;
  if (s.size() >= 2 && s.front() == '{' && s.back() == '}') {
    s = s.substr(1, s.size() - 2);
    offset = 1;
    simple = false;
  } else if (s.starts_with("urn:uuid:")) {
    s.remove_prefix(9);
    offset = 9;
    simple = false;
  }
  std::size_t hyphens = 0;
  std::size_t bounds[4] = {0, 0, 0, 0};
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      // Show the whole UTF-8 character.
      std::size_t len = (c >= 0xf0) ? 4 : (c >= 0xe0) ? 3 : (c >= 0xc0) ? 2 : 1;
      return invalid_character(s.substr(i, len), i + offset + 1);
    }
    if (c == '-') {
      // Only four hyphens have a slot; further ones are still counted, so the group count below
      // comes out right.
      if (hyphens < 4) bounds[hyphens] = i;
      ++hyphens;
    } else if (hex_value(static_cast<char>(c)) < 0) {
      return invalid_character(s.substr(i, 1), i + offset + 1);
    }
  }
  if (hyphens == 0 && simple) return "invalid length: expected length 32 for simple format, found " + std::to_string(s.size());
  if (hyphens != 4) return "invalid group count: expected 5, found " + std::to_string(hyphens + 1);
  static constexpr std::size_t kStarts[5] = {0, 9, 14, 19, 24};
  static constexpr std::size_t kLengths[5] = {8, 4, 4, 4, 12};
  for (std::size_t g = 0; g < 4; ++g) {
    // The first misplaced hyphen decides: with one at 7 instead of 8, group 0 is reported as
    // expected 8, found 7.
    if (bounds[g] != kStarts[g + 1] - 1) {
      std::size_t len = bounds[g] >= kStarts[g] ? bounds[g] - kStarts[g] : 0;
      return group_length(g, kLengths[g], len);
    }
  }
  std::size_t len = s.size() >= kStarts[4] ? s.size() - kStarts[4] : 0;
  return group_length(4, 12, len);
}

}  // namespace

std::expected<Uuid, std::string> Uuid::parse(std::string_view text) {
  Uuid out;
  bool ok = false;
  switch (text.size()) {
    case 32: ok = parse_digits(text, false, out); break;
    case 36: ok = parse_digits(text, true, out); break;
    case 38: ok = text.front() == '{' && text.back() == '}' && parse_digits(text.substr(1, 36), true, out); break;
    case 45: ok = text.starts_with("urn:uuid:") && parse_digits(text.substr(9), true, out); break;
    default: break;
  }
  if (ok) return out;
  return std::unexpected(reason(text));
}

namespace {
constexpr std::array<char, 512> make_hex_pairs() {
  constexpr char kDigits[] = "0123456789abcdef";
  std::array<char, 512> t{};
  for (std::size_t b = 0; b < 256; ++b) {
    // Byte 0xa3 is 163, so its digits "a" and "3" stand at 326 and 327.
    t[2 * b] = kDigits[b >> 4];
    t[2 * b + 1] = kDigits[b & 0x0f];
  }
  return t;
}
constexpr auto kHexPairs = make_hex_pairs();
}  // namespace

void Uuid::append_to(std::string& out) const {
  // 32 digits and 4 hyphens, with no terminator.
  char buf[36];
  char* p = buf;
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) *p++ = '-';
    std::memcpy(p, &kHexPairs[2 * std::size_t{bytes[i]}], 2);
    p += 2;
  }
  out.append(buf, 36);
}

std::string Uuid::to_string() const {
  std::string s;
  s.reserve(36);
  append_to(s);
  return s;
}

bool Uuid::is_nil() const {
  for (auto b : bytes)
    if (b != 0) return false;
  return true;
}

}  // namespace qv::json
