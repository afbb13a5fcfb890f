#pragma once
// The identity server's documents as the sign-in reads them: the OpenID discovery document, the token
// grant's answer, and the PKCE and form encodings of the authorisation code flow. Refusals are short fixed
// texts for the log; the account service answers its own messages.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::identity_protocol {

inline constexpr std::string_view kClientId = "xnkkxlsgzg-cmndebx";

struct Discovery {
  std::string issuer;
  std::string authorization_endpoint;
  std::string token_endpoint;
  std::string jwks_uri;
};

// The discovery document of `issuer`: its "issuer" must be `issuer` exactly, and each endpoint an absolute
// address.
std::expected<Discovery, std::string> read_discovery(std::string_view json, std::string_view issuer);

// The token grant's answer (authorisation code or refresh token). A refresh may leave out the refresh token
// and the identity token.
struct TokenReply {
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::optional<std::string> id_token;
  std::uint64_t expires_in = 0;
};
std::expected<TokenReply, std::string> read_token_reply(std::string_view json);

// PKCE S256: base64url(SHA-256(verifier)).
std::string pkce_challenge(std::string_view verifier);
// 32 random bytes as base64url (43 characters): verifiers, states and nonces.
std::string random_token();

// Percent-encoding of a form value or query value (unreserved characters kept).
std::string url_encode(std::string_view text);
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& fields);
// The value of a query parameter, decoded; none when absent or badly encoded. Only the first occurrence.
std::optional<std::string> query_value(std::string_view query, std::string_view name);

}  // namespace qv::identity_protocol

// The account service's files still say `identity::`; the alias goes once they name the folder.
namespace qv {
namespace identity = identity_protocol;
}  // namespace qv
