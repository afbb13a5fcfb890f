/*
 * Reads an identity server's JWK set into OpenSSL public keys and checks signed tokens against
 * them. read_key_set turns usable entries into VerificationKey values; verify_id_token splits the
 * token, finds a key whose signature check passes in verify_with, and only then judges the claims.
 * ed25519_verify takes the same path for a single raw key. Failures come back as an empty key,
 * nullopt or a short text, and the helpers free their OpenSSL objects on the way out.
 */
#include "identity_protocol/jwt.hpp"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <span>

#include "domain/json/json.hpp"
#include "identity_protocol/encoding.hpp"
#include "domain/crypto.hpp"

namespace qv::identity_protocol {
namespace {

using Key = std::shared_ptr<void>;

// Takes ownership of k. The deleter is stored in the shared_ptr<void>, so copies of a
// VerificationKey share the key, and the last one frees it without the header knowing OpenSSL's
// types.
Key wrap(EVP_PKEY* k) {
  return Key(k, [](void* p) { ossl::EVP_PKEY_free(static_cast<EVP_PKEY*>(p)); });
}

// A member of another JSON type counts as absent, so callers have one case to handle.
std::optional<std::string> text(const nlohmann::json& v, const char* key) {
  auto it = v.find(key);
  if (it == v.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Builds a public key from modulus n and exponent e, both big-endian bytes as a JWK carries them.
// The outcome is read from key alone, which stays null unless the last OpenSSL step fills it.
Key rsa_key(const std::vector<std::uint8_t>& n, const std::vector<std::uint8_t>& e) {
  BIGNUM* bn_n = ossl::BN_bin2bn(n.data(), static_cast<int>(n.size()), nullptr);
  BIGNUM* bn_e = ossl::BN_bin2bn(e.data(), static_cast<int>(e.size()), nullptr);
  OSSL_PARAM_BLD* bld = ossl::OSSL_PARAM_BLD_new();
  EVP_PKEY* key = nullptr;
  if (bn_n && bn_e && bld && ossl::OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, bn_n) &&
      ossl::OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, bn_e)) {
    OSSL_PARAM* params = ossl::OSSL_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX* ctx = ossl::EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    if (params && ctx && ossl::EVP_PKEY_fromdata_init(ctx) == 1)
      ossl::EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params);
    ossl::EVP_PKEY_CTX_free(ctx);
    ossl::OSSL_PARAM_free(params);
  }
  // Freed after OSSL_PARAM_BLD_to_param has run, because the builder refers to both numbers until
  // then. OpenSSL's free functions accept null, so a partly failed set-up ends here too.
  ossl::OSSL_PARAM_BLD_free(bld);
  ossl::BN_free(bn_n);
  ossl::BN_free(bn_e);
  if (!key) return nullptr;
  // Keys under 2,048 bits are not trusted.
  if (ossl::EVP_PKEY_get_bits(key) < 2048) {
    ossl::EVP_PKEY_free(key);
    return nullptr;
  }
  return wrap(key);
}

Key ed25519_key(std::span<const std::uint8_t> x) {
  if (x.size() != 32) return nullptr;
  EVP_PKEY* key = ossl::EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, x.data(), x.size());
  return key ? wrap(key) : nullptr;
}

// Uses the one-shot EVP_DigestVerify, since Ed25519 has no incremental form in OpenSSL. It also
// takes no separate digest, so md is null for it and SHA-256 for RS256.
bool verify_with(const VerificationKey& k, std::string_view message, std::span<const std::uint8_t> signature) {
  EVP_MD_CTX* ctx = ossl::EVP_MD_CTX_new();
  if (!ctx) return false;
  auto* pkey = static_cast<EVP_PKEY*>(k.key.get());
  const EVP_MD* md = k.algorithm == VerificationKey::Algorithm::RS256 ? ossl::EVP_sha256() : nullptr;
  // Compared with 1 because OpenSSL reports errors with other values, negative ones included,
  // which a plain truth test would accept.
  bool ok = ossl::EVP_DigestVerifyInit(ctx, nullptr, md, nullptr, pkey) == 1 &&
            ossl::EVP_DigestVerify(ctx, signature.data(), signature.size(),
                                   reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  ossl::EVP_MD_CTX_free(ctx);
  return ok;
}

std::optional<nlohmann::json> decode_part(std::string_view part) {
  auto bytes = base64url_decode(part);
  if (!bytes) return std::nullopt;
  auto v = json::parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!v || !v->is_object()) return std::nullopt;
  return std::move(*v);
}

std::optional<std::int64_t> integer(const nlohmann::json& v, const char* key) {
  auto it = v.find(key);
  if (it == v.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<std::int64_t>();
}

}  // namespace

// One unusable entry does not spoil the set: it is skipped, and the call fails only when the
// document is no key set or nothing usable remains.
std::expected<KeySet, std::string> read_key_set(std::string_view document) {
  auto v = json::parse(document);
  if (!v || !v->is_object() || !v->contains("keys") || !(*v)["keys"].is_array()) {
    return std::unexpected("keys: not a key set");
  }
  KeySet set;
  for (const auto& jwk : (*v)["keys"]) {
    if (!jwk.is_object()) continue;
    // An entry without "use" counts as a signing key.
    if (text(jwk, "use").value_or("sig") != "sig") continue;
    const std::string kid = text(jwk, "kid").value_or("");
    const std::string kty = text(jwk, "kty").value_or("");
    if (kty == "RSA") {
      auto n = text(jwk, "n"), e = text(jwk, "e");
      if (!n || !e) continue;
      auto nb = base64url_decode(*n), eb = base64url_decode(*e);
      if (!nb || !eb) continue;
      if (auto k = rsa_key(*nb, *eb)) set.keys.push_back({kid, VerificationKey::Algorithm::RS256, std::move(k)});
    } else if (kty == "OKP" && text(jwk, "crv") == "Ed25519") {
      auto x = text(jwk, "x");
      if (!x) continue;
      auto xb = base64url_decode(*x);
      if (!xb) continue;
      if (auto k = ed25519_key(*xb)) set.keys.push_back({kid, VerificationKey::Algorithm::EdDSA, std::move(k)});
    }
  }
  if (set.keys.empty()) return std::unexpected("keys: no usable key");
  return set;
}

// Checks run in a fixed order, and the first failure gives the text: shape, decoding, algorithm,
// signature, then issuer, audience, expiry, nonce and subject. No claim is compared before the
// signature has passed.
std::expected<IdTokenClaims, std::string> verify_id_token(std::string_view token, const KeySet& keys,
                                                          std::string_view issuer, std::string_view client_id,
                                                          std::string_view nonce, std::int64_t now) {
  const auto first = token.find('.');
  // Without a first dot the second search is skipped, since npos + 1 would wrap to 0. In
  // "aa.bb.cc", first is 2 and second is 5; a third dot is refused.
  const auto second = first == std::string_view::npos ? first : token.find('.', first + 1);
  if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) {
    return std::unexpected("id_token: not a compact token");
  }
  auto header = decode_part(token.substr(0, first));
  auto claims = decode_part(token.substr(first + 1, second - first - 1));
  auto signature = base64url_decode(token.substr(second + 1));
  if (!header || !claims || !signature) return std::unexpected("id_token: unreadable");

  const std::string alg = text(*header, "alg").value_or("");
  // The header's algorithm selects among keys and never changes how a key is used: a key is tried
  // only under the algorithm stored with it. Names such as "none" or "HS256" are refused.
  VerificationKey::Algorithm wanted;
  if (alg == "RS256") wanted = VerificationKey::Algorithm::RS256;
  else if (alg == "EdDSA") wanted = VerificationKey::Algorithm::EdDSA;
  else return std::unexpected("id_token: algorithm refused");
  const auto kid = text(*header, "kid");
  // The signature covers the encoded text with its dot, "aa.bb" in the example above, and not the
  // decoded JSON.
  const std::string_view signed_part = token.substr(0, second);
  bool verified = false;
  for (const auto& k : keys.keys) {
    if (k.algorithm != wanted) continue;
    // The key id narrows the search only when both sides have one; otherwise the key is still
    // tried.
    if (kid && !k.kid.empty() && k.kid != *kid) continue;
    if (verify_with(k, signed_part, *signature)) {
      verified = true;
      break;
    }
  }
  if (!verified) return std::unexpected("id_token: signature refused");

  // An absent "iss" is an empty optional, which differs from any issuer, so it is refused as well;
  // "nonce" works the same way below.
  if (text(*claims, "iss") != issuer) return std::unexpected("id_token: issuer differs");
  bool audience = false;
  // "aud" may be one string or an array; one matching element is enough, and elements that are not
  // strings are passed over.
  if (auto aud = claims->find("aud"); aud != claims->end()) {
    if (aud->is_string()) audience = aud->get<std::string>() == client_id;
    if (aud->is_array())
      for (const auto& a : *aud) audience = audience || (a.is_string() && a.get<std::string>() == client_id);
  }
  if (!audience) return std::unexpected("id_token: audience differs");
  auto exp = integer(*claims, "exp");
  if (!exp) return std::unexpected("id_token: exp missing");
  // With exp 1000 and a skew of 60, the token is accepted at 1059 and refused from 1060 on.
  if (*exp + kClockSkewSeconds <= now) return std::unexpected(std::string(kIdTokenExpired));
  if (text(*claims, "nonce") != nonce) return std::unexpected("id_token: nonce differs");
  auto sub = text(*claims, "sub");
  if (!sub || sub->empty()) return std::unexpected("id_token: sub missing");
  return IdTokenClaims{std::move(*sub), *exp, text(*claims, "name"), text(*claims, "email")};
}

bool ed25519_verify(std::span<const std::uint8_t> public_key, std::string_view message,
                    std::span<const std::uint8_t> signature) {
  auto key = ed25519_key(public_key);
  // An Ed25519 signature is 64 bytes long. verify_with does not read the key id, so it is left
  // empty here.
  if (!key || signature.size() != 64) return false;
  return verify_with(VerificationKey{"", VerificationKey::Algorithm::EdDSA, key}, message, signature);
}

}  // namespace qv::identity_protocol
