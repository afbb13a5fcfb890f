/*
 * Turns bytes into Base64 or hexadecimal text, and Base64 text back into bytes. Both encoders
 * share one routine that differs only by alphabet and padding; the decoders look characters up in
 * tables derived from the same alphabets. The padded decoder first gets its exact output size from
 * the length and the trailing "=" signs, then checks the characters group by group, while the
 * unpadded one collects bits as it reads. A refused text yields no partial bytes.
 */
#include "domain/encoding.hpp"

#include <array>

#include <openssl/sha.h>

#include "domain/helpers.hpp"
#include "domain/crypto.hpp"

namespace qv {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Inverts an alphabet: each byte maps to its 6-bit value, or to -1 when foreign, "=" included. The
// index goes through unsigned char because a plain char above 127 may be negative.
constexpr std::array<std::int8_t, 256> decode_table(const char* alphabet) {
  std::array<std::int8_t, 256> t{};
  t.fill(-1);
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  return t;
}
constexpr std::array<std::int8_t, 256> kDecode = decode_table(kAlphabet);
constexpr std::array<std::int8_t, 256> kUrlDecode = decode_table(kUrlAlphabet);

}  // namespace

namespace {

// Both encodings write into a text sized once: a file's chunks are encoded at every push list, and appending a
// character at a time cost more than the encoding itself.
std::string base64_of(std::span<const std::uint8_t> bytes, const char* a, bool padded) {
  const std::size_t whole = bytes.size() / 3;
  const std::size_t rest = bytes.size() - whole * 3;
  // One leftover byte needs 2 characters and two need 3; padding brings either to 4. Five bytes
  // thus give 8 characters padded, 7 unpadded.
  const std::size_t tail = rest == 0 ? 0 : padded ? 4 : rest + 1;
  std::string out(whole * 4 + tail, '\0');
  char* o = out.data();
  const std::uint8_t* in = bytes.data();
  for (std::size_t k = 0; k < whole; ++k, in += 3, o += 4) {
    // Three bytes make 24 bits, cut into four 6-bit indexes: "Man" is 0x4D616E, giving 19, 22, 5,
    // 46, hence "TWFu".
    const std::uint32_t v = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
    o[0] = a[(v >> 18) & 63];
    o[1] = a[(v >> 12) & 63];
    o[2] = a[(v >> 6) & 63];
    o[3] = a[v & 63];
  }
  if (rest > 0) {
    // The absent bytes count as zero, which leaves the unused bits zero as both decoders demand:
    // "M" gives 19 and 16, so "TQ==" or "TQ".
    std::uint32_t v = std::uint32_t{in[0]} << 16;
    if (rest == 2) v |= std::uint32_t{in[1]} << 8;
    o[0] = a[(v >> 18) & 63];
    o[1] = a[(v >> 12) & 63];
    if (rest == 2) o[2] = a[(v >> 6) & 63];
    if (padded) {
      if (rest == 1) o[2] = '=';
      o[3] = '=';
    }
  }
  return out;
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) { return base64_of(bytes, kAlphabet, true); }

std::string base64_encode_unpadded(std::span<const std::uint8_t> bytes, Base64Alphabet alphabet) {
  return base64_of(bytes, alphabet == Base64Alphabet::kUrl ? kUrlAlphabet : kAlphabet, false);
}

std::optional<std::vector<std::uint8_t>> base64_decode_unpadded(std::string_view text, Base64Alphabet alphabet) {
  const auto& table = alphabet == Base64Alphabet::kUrl ? kUrlDecode : kDecode;
  // A lone last character carries 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    const int v = table[static_cast<unsigned char>(c)];
    if (v < 0) return std::nullopt;
    // Bits already written out stay in the accumulator and fall off its top; the shift is on an
    // unsigned value, so this is harmless, and only the low `bits` bits still count.
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
    }
  }
  // The bits left over must be zero, or two texts would decode to the same bytes.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

std::optional<std::size_t> base64_decoded_size(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  // Empty text is valid and decodes to no bytes, not to an absent result.
  if (text.empty()) return 0;
  std::size_t pad = 0;
  if (text.back() == '=') ++pad;
  if (text.size() >= 2 && text[text.size() - 2] == '=') ++pad;
  // Refuses an "=" followed by another character, as in "TQ=x"; "TWE=" passes, its only "=" being
  // last.
  if (pad == 1 && text[text.size() - 2] == '=') return std::nullopt;
  return text.size() / 4 * 3 - pad;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  auto size = base64_decoded_size(text);
  if (!size) return std::nullopt;
  std::vector<std::uint8_t> out(*size);
  // "TWFuTQ==" has size 4, so one full group, and its second group takes the padded path below.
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
      // The fourth character needs no check here: a size that is not a multiple of 3 means the
      // text ends in "=".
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
  ossl::SHA256(bytes.data(), bytes.size(), digest.data());
  return hex_lower(digest);
}

std::string sha256_hex(std::string_view bytes) {
  return sha256_hex(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace qv
