/*
 * Binds the domain's unpadded Base64 routines to the URL alphabet, so callers here cannot pick
 * another; the text overload views its characters as bytes and copies nothing before encoding.
 */
#include "identity_protocol/encoding.hpp"

#include "domain/encoding.hpp"

namespace qv::identity_protocol {

std::string base64url_encode(std::span<const std::uint8_t> bytes) {
  return base64_encode_unpadded(bytes, Base64Alphabet::kUrl);
}

std::string base64url_encode(std::string_view bytes) {
  return base64url_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<std::vector<std::uint8_t>> base64url_decode(std::string_view text) {
  return base64_decode_unpadded(text, Base64Alphabet::kUrl);
}

}  // namespace qv::identity_protocol
