#pragma once
// Identity tokens (JSON Web Tokens in compact form) checked against the identity server's key set: the
// signature (RS256 or EdDSA with Ed25519, by the key the header names), then the issuer, the audience (this
// client), the expiry and the nonce of the sign-in. Refusals are short fixed texts for the log.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::identity_protocol {

// A verification key of the set.
struct VerificationKey {
  enum class Algorithm { RS256, EdDSA };
  std::string kid;  // may be empty
  Algorithm algorithm = Algorithm::RS256;
  std::shared_ptr<void> key;  // the library's key object
};

struct KeySet {
  std::vector<VerificationKey> keys;
};

// A JWK set {"keys":[…]}: RSA keys ("kty":"RSA", "n", "e") and Ed25519 keys ("kty":"OKP", "crv":"Ed25519",
// "x"); keys of other kinds or for encryption ("use":"enc") are left out. An empty set is refused.
std::expected<KeySet, std::string> read_key_set(std::string_view json);

struct IdTokenClaims {
  std::string subject;
  std::int64_t expires_at = 0;
  std::optional<std::string> name;
  std::optional<std::string> email;
};

// Accepted clock difference between the identity server and this workstation, in seconds.
inline constexpr std::int64_t kClockSkewSeconds = 60;
// The refusal of a token that has ended by the clock given.
inline constexpr std::string_view kIdTokenExpired = "id_token: expired";

std::expected<IdTokenClaims, std::string> verify_id_token(std::string_view token, const KeySet& keys,
                                                          std::string_view issuer, std::string_view client_id,
                                                          std::string_view nonce, std::int64_t now);

// Ed25519 verification of `message` with a raw 32-byte public key.
bool ed25519_verify(std::span<const std::uint8_t> public_key, std::string_view message,
                    std::span<const std::uint8_t> signature);

}  // namespace qv::identity_protocol
