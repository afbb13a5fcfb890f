/*
 * Draws random bytes from the kernel and turns bytes into text: identifiers, hexadecimal and
 * cleaned file names. new_id ends the process when random_bytes fails; direct callers of
 * random_bytes get false instead.
 */
#include "domain/helpers.hpp"
#include "domain/crypto.hpp"

#include <array>
#include <cstdlib>

#include <openssl/rand.h>
#include <sys/random.h>

namespace qv {

bool random_bytes(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      // Interrupted before any byte arrived, so the same remainder is asked for again.
      if (errno == EINTR) continue;
      // OpenSSL fills only the part still missing; bytes already drawn stay.
      return ossl::RAND_bytes(out.data() + done, static_cast<int>(out.size() - done)) == 1;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string new_id() {
  std::array<std::uint8_t, 16> b{};
  // There is no error path for callers: a failing system generator is unrecoverable.
  if (!random_bytes(b)) std::abort();
  // Sets the version and variant bits: 0xff becomes 0x4f here and 0xbf in byte 8, so the third
  // group starts with 4 and the fourth with 8, 9, a or b.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(digits[b[i] >> 4]);
    out.push_back(digits[b[i] & 0x0f]);
  }
  return out;
}

std::string hex_lower(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (auto byte : bytes) {
    out.push_back(digits[byte >> 4]);
    out.push_back(digits[byte & 0x0f]);
  }
  return out;
}

std::string hex_lower(std::string_view bytes) {
  return hex_lower(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string file_name_sanitise(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Where char is signed, bytes from 0x80 up would otherwise compare below 0x20 and be replaced.
    auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7f) {
      out.push_back('_');
    } else if (c == 0xc2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(name[i + 1]) <= 0x9f) {
      // U+0080–U+009F are encoded as C2 80 – C2 9F.
      out.push_back('_');
      // Takes the second byte too, so C2 85 gives one '_' and leaves no stray continuation byte.
      ++i;
    } else {
      switch (c) {
        case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
          out.push_back('_');
          break;
        default:
          out.push_back(static_cast<char>(c));
      }
    }
  }
  return out;
}

}  // namespace qv
