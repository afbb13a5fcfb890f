#include "knowledge/digest.hpp"

#include <array>
#include <cstdint>
#include <cstdlib>

#include <openssl/evp.h>

#include "domain/helpers.hpp"

namespace qv::knowledge {

std::string sha256_hex(std::string_view bytes) {
  std::array<std::uint8_t, 32> digest{};
  unsigned int length = 0;
  // Fails only when the library cannot run SHA-256 at all; an identifier must never be made up then.
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest.size())
    std::abort();
  return hex_lower(std::span<const std::uint8_t>(digest));
}

}  // namespace qv::knowledge
