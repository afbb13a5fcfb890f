/*
 * Parses the identity server's JSON answers into plain structures and produces or decodes the
 * texts exchanged during a sign-in. The readers check members one after another and return the
 * first refusal. random_token supplies a verifier whose digest pkce_challenge encodes, form_encode
 * joins request fields through url_encode, and query_value undoes that encoding for one parameter.
 */
#include "identity_protocol/tokens.hpp"

#include <openssl/sha.h>

#include "domain/helpers.hpp"
#include "domain/json/json.hpp"
#include "identity_protocol/encoding.hpp"
#include "domain/crypto.hpp"
#include "domain/encoding.hpp"

namespace qv::identity_protocol {
namespace {

// Looks at the start of the address alone; a relative path such as "/token" does not pass.
bool absolute_http(std::string_view url) { return url.starts_with("https://") || url.starts_with("http://"); }

std::optional<std::string> text_member(const nlohmann::json& v, const char* key) {
  auto it = v.find(key);
  if (it == v.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::expected<Discovery, std::string> read_discovery(std::string_view text, std::string_view issuer) {
  auto v = json::parse(text);
  if (!v || !v->is_object()) return std::unexpected("discovery: not a JSON object");
  Discovery d;
  auto iss = text_member(*v, "issuer");
  auto auth = text_member(*v, "authorization_endpoint");
  auto token = text_member(*v, "token_endpoint");
  auto jwks = text_member(*v, "jwks_uri");
  if (!iss || !auth || !token || !jwks) return std::unexpected("discovery: member missing");
  // Compared character for character: a trailing slash on one side is a difference.
  if (*iss != issuer) return std::unexpected("discovery: issuer differs");
  if (!absolute_http(*auth) || !absolute_http(*token) || !absolute_http(*jwks)) {
    return std::unexpected("discovery: endpoint not absolute");
  }
  return Discovery{std::move(*iss), std::move(*auth), std::move(*token), std::move(*jwks)};
}

std::expected<TokenReply, std::string> read_token_reply(std::string_view text) {
  auto v = json::parse(text);
  if (!v || !v->is_object()) return std::unexpected("token: not a JSON object");
  TokenReply r;
  auto access = text_member(*v, "access_token");
  if (!access || access->empty()) return std::unexpected("token: access_token missing");
  r.access_token = std::move(*access);
  r.refresh_token = text_member(*v, "refresh_token");
  r.id_token = text_member(*v, "id_token");
  auto expires = v->find("expires_in");
  // Only a non-negative JSON integer passes: -1, 3600.5 and "3600" are refused like an absent
  // member.
  if (expires == v->end() || !expires->is_number_unsigned()) return std::unexpected("token: expires_in missing");
  r.expires_in = expires->get<std::uint64_t>();
  if (auto type = text_member(*v, "token_type"); type) {
    std::string t = *type;
    // The type is compared without regard to case, so "Bearer" passes; an absent type passes too.
    // The cast to unsigned char is needed because std::tolower is undefined for negative values.
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (t != "bearer") return std::unexpected("token: not a bearer token");
  }
  return r;
}

std::string pkce_challenge(std::string_view verifier) {
  std::uint8_t digest[SHA256_DIGEST_LENGTH];
  ossl::SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  // The raw 32 digest bytes are encoded, not their hexadecimal text.
  return base64url_encode(std::span<const std::uint8_t>(digest, sizeof digest));
}

std::string random_token() {
  std::array<std::uint8_t, 32> bytes{};
  // Ends the process rather than return a token made from the zeroed buffer.
  if (!random_bytes(bytes)) std::abort();
  return base64url_encode(bytes);
}

std::string url_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Works byte by byte, so "é" in UTF-8 becomes "%C3%A9". The unsigned type keeps c >> 4 between 0
  // and 15, within kHex.
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string form_encode(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out;
  for (const auto& [k, v] : fields) {
    // Every written field leaves at least "=", so out is empty only before the first one. Fields
    // a=1 and b="x y" give "a=1&b=x%20y".
    if (!out.empty()) out += '&';
    out += url_encode(k);
    out += '=';
    out += url_encode(v);
  }
  return out;
}

// Expects the query without its "?", which would otherwise count as part of the first name. Names
// are compared undecoded; values are decoded.
std::optional<std::string> query_value(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    const auto eq = pair.find('=');
    if (pair.substr(0, eq) != name) continue;
    // Both "code" and "code=" give an empty value, which differs from an absent parameter.
    const std::string_view raw = eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '+') {
        out += ' ';
      } else if (raw[i] == '%') {
        // An escape needs two more characters: "%41" passes with i + 2 = 2 below size 3, while
        // "%4" refuses the whole value.
        if (i + 2 >= raw.size()) return std::nullopt;
        const int hi = hex_value(raw[i + 1]), lo = hex_value(raw[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
      } else {
        out += raw[i];
      }
    }
    return out;
  }
  return std::nullopt;
}

}  // namespace qv::identity_protocol
