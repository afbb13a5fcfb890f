#pragma once
// URL-safe Base64 without padding (RFC 4648 §5), as JSON Web Tokens, key sets and PKCE carry it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::identity_protocol {

std::string base64url_encode(std::span<const std::uint8_t> bytes);
std::string base64url_encode(std::string_view bytes);
// Refuses padding, white space, characters outside the alphabet, a length of 1 modulo 4 and stray bits.
std::optional<std::vector<std::uint8_t>> base64url_decode(std::string_view text);

}  // namespace qv::identity_protocol

// The account service's files still say `identity::`; the alias goes once they name the folder.
namespace qv {
namespace identity = identity_protocol;
}  // namespace qv
