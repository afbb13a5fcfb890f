#include "domain/encoding.hpp"

#include <array>

#include <openssl/sha.h>

#include "domain/helpers.hpp"

namespace qv {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> kDecode = [] {
  std::array<std::int8_t, 256> t{};
  t.fill(-1);
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return t;
}();

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t v = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) v |= std::uint32_t{bytes[i + 1]} << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::size_t> base64_decoded_size(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  if (text.empty()) return 0;
  std::size_t pad = 0;
  if (text.back() == '=') ++pad;
  if (text.size() >= 2 && text[text.size() - 2] == '=') ++pad;
  if (pad == 1 && text[text.size() - 2] == '=') return std::nullopt;
  return text.size() / 4 * 3 - pad;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  auto size = base64_decoded_size(text);
  if (!size) return std::nullopt;
  std::vector<std::uint8_t> out(*size);
  const std::size_t full = *size / 3;  // groups without padding
  std::size_t o = 0;
  for (std::size_t g = 0; g < text.size() / 4; ++g) {
    const char* p = text.data() + g * 4;
    const bool last = g == text.size() / 4 - 1;
    std::int32_t a = kDecode[static_cast<unsigned char>(p[0])];
    std::int32_t b = kDecode[static_cast<unsigned char>(p[1])];
    if (a < 0 || b < 0) return std::nullopt;
    if (g < full) {
      std::int32_t c = kDecode[static_cast<unsigned char>(p[2])];
      std::int32_t d = kDecode[static_cast<unsigned char>(p[3])];
      if (c < 0 || d < 0) return std::nullopt;
      std::uint32_t v = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) | (std::uint32_t(c) << 6) | std::uint32_t(d);
      out[o++] = static_cast<std::uint8_t>(v >> 16);
      out[o++] = static_cast<std::uint8_t>(v >> 8);
      out[o++] = static_cast<std::uint8_t>(v);
      continue;
    }
    // The padded last group: "xx==" holds one byte, "xxx=" two; unused bits must be zero.
    if (!last) return std::nullopt;
    std::uint32_t v = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12);
    if (p[2] == '=') {
      if ((v & 0xFFFF) != 0 || (b & 0x0F) != 0) return std::nullopt;
      out[o++] = static_cast<std::uint8_t>(v >> 16);
    } else {
      std::int32_t c = kDecode[static_cast<unsigned char>(p[2])];
      if (c < 0 || (c & 0x03) != 0) return std::nullopt;
      v |= std::uint32_t(c) << 6;
      out[o++] = static_cast<std::uint8_t>(v >> 16);
      out[o++] = static_cast<std::uint8_t>(v >> 8);
    }
  }
  return out;
}

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
  std::array<std::uint8_t, SHA256_DIGEST_LENGTH> digest{};
  SHA256(bytes.data(), bytes.size(), digest.data());
  return hex_lower(digest);
}

std::string sha256_hex(std::string_view bytes) {
  return sha256_hex(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace qv
