// The identity protocol: URL-safe Base64, PKCE, identity tokens checked against a key set (signature, issuer,
// audience, expiry, nonce), and offline permits.

#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "domain/encoding.hpp"
#include "fakes/identity_server.hpp"
#include "identity_protocol/encoding.hpp"
#include "identity_protocol/jwt.hpp"
#include "identity_protocol/permit.hpp"
#include "identity_protocol/tokens.hpp"

namespace unit_identity_protocol_identity {
namespace {

using namespace qv::identity_protocol;
using nlohmann::json;

TEST(Base64Url, RoundTripsAndRefusesNonCanonicalText) {
  // Lengths 0 to 6 cover each remainder modulo 3, where the encoded tail differs; the last string
  // has bytes outside ASCII.
  for (std::string s : {"", "f", "fo", "foo", "foob", "fooba", "foobar", "\xff\xfe\xfd"}) {
    auto back = base64url_decode(base64url_encode(s));
    ASSERT_TRUE(back) << s;
    EXPECT_EQ(std::string(back->begin(), back->end()), s);
  }
  // The bits of FB FF split into 62, 63 and 60 (the last filled with two zero bits), which are
  // '-', '_' and '8'; no padding follows.
  EXPECT_EQ(base64url_encode(std::string("\xfb\xff")), "-_8");
  // In order: padding, a length no byte count produces, leftover bits that are not zero ("f" is
  // "Zg", so "Zh" would be a second spelling of it), a space, and the '+' of the standard
  // alphabet.
  for (const char* bad : {"Zg==", "Z", "Zh", "a b", "ab+c"}) EXPECT_FALSE(base64url_decode(bad)) << bad;
}

TEST(Pkce, ChallengeOfTheReferenceVerifier) {
  EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  // 43 characters is the unpadded Base64 length of 32 bytes.
  EXPECT_EQ(random_token().size(), 43u);
  EXPECT_NE(random_token(), random_token());
}

// A plus sign reads as a space and %2F as a slash. An escape cut short gives no value at all, and
// the name has to match whole, so "codex" does not answer for "code".
TEST(Query, ValuesAreDecoded) {
  EXPECT_EQ(query_value("code=a%2Fb&state=x+y", "state"), "x y");
  EXPECT_EQ(query_value("code=a%2Fb&state=x", "code"), "a/b");
  EXPECT_FALSE(query_value("code=a%2", "code"));
  EXPECT_FALSE(query_value("codex=1", "code"));
}

// A compact token signed by `signer` (EdDSA) with these claims.
std::string token(const qv::fakes::Ed25519Signer& signer, const json& claims, std::string alg = "EdDSA") {
  // alg changes only what the header says; the signature is Ed25519 whatever the name.
  const json header = {{"alg", alg}, {"kid", "k1"}};
  const std::string signed_part = base64url_encode(header.dump()) + "." + base64url_encode(claims.dump());
  return signed_part + "." + base64url_encode(signer.sign(signed_part));
}

TEST(IdToken, EveryClaimIsChecked) {
  // Only signer's public key enters the set. Tokens from other carry the same kid, k1, so they
  // fail on the signature and not on an unknown key.
  qv::fakes::Ed25519Signer signer, other;
  auto keys = read_key_set(json{{"keys", {{{"kty", "OKP"}, {"crv", "Ed25519"}, {"kid", "k1"},
                                          {"x", base64url_encode(signer.public_key())}}}}}
                               .dump());
  ASSERT_TRUE(keys);
  const std::int64_t now = 1'780'000'000;
  const json good = {{"iss", "https://id.exemple.fr"}, {"aud", kClientId}, {"sub", "s1"}, {"exp", now + 300},
                     {"nonce", "n1"}, {"name", "Léa"}};
  auto ok = verify_id_token(token(signer, good), *keys, "https://id.exemple.fr", kClientId, "n1", now);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->subject, "s1");
  EXPECT_EQ(ok->name, "Léa");

  // The claim is changed before signing, so the signature stays valid and the failure comes from
  // the claim itself.
  auto with = [&](const char* key, json value) {
    json c = good;
    c[key] = std::move(value);
    return token(signer, c);
  };
  struct Case {
    std::string token;
    std::string failure;
  };
  json array_audience = good;
  array_audience["aud"] = {"autre", kClientId};
  // Expiry has some slack for clock differences: now - 61 is refused here, while now - 59 passes
  // below. "none" is refused by name although the signature is genuine, and "RS256" fails because
  // k1 is an Ed25519 key.
  const Case cases[] = {
      {with("iss", "https://autre.exemple.fr"), "id_token: issuer differs"},
      {with("aud", "autre-client"), "id_token: audience differs"},
      {with("exp", now - 61), "id_token: expired"},
      {with("nonce", "n2"), "id_token: nonce differs"},
      {with("sub", ""), "id_token: sub missing"},
      {token(other, good), "id_token: signature refused"},
      {token(signer, good, "none"), "id_token: algorithm refused"},
      {token(signer, good, "RS256"), "id_token: signature refused"},
      {"a.b", "id_token: not a compact token"},
  };
  for (const Case& c : cases) {
    auto r = verify_id_token(c.token, *keys, "https://id.exemple.fr", kClientId, "n1", now);
    ASSERT_FALSE(r) << c.failure;
    EXPECT_EQ(r.error(), c.failure);
  }
  EXPECT_TRUE(verify_id_token(token(signer, array_audience), *keys, "https://id.exemple.fr", kClientId, "n1", now));
  EXPECT_TRUE(verify_id_token(with("exp", now - 59), *keys, "https://id.exemple.fr", kClientId, "n1", now));
}

TEST(IdToken, Rs256KeysVerify) {
  EVP_PKEY* rsa = EVP_RSA_gen(2048);
  ASSERT_NE(rsa, nullptr);
  BIGNUM *n = nullptr, *e = nullptr;
  // Given a null pointer, OpenSSL allocates the number and the caller must free it.
  EVP_PKEY_get_bn_param(rsa, "n", &n);
  EVP_PKEY_get_bn_param(rsa, "e", &e);
  std::vector<std::uint8_t> nb(BN_num_bytes(n)), eb(BN_num_bytes(e));
  BN_bn2bin(n, nb.data());
  BN_bn2bin(e, eb.data());
  BN_free(n);
  BN_free(e);
  auto keys = read_key_set(
      json{{"keys", {{{"kty", "RSA"}, {"kid", "r1"}, {"n", base64url_encode(nb)}, {"e", base64url_encode(eb)}}}}}.dump());
  ASSERT_TRUE(keys);
  const std::int64_t now = 1'780'000'000;
  const json header = {{"alg", "RS256"}, {"kid", "r1"}};
  const json claims = {{"iss", "https://id"}, {"aud", kClientId}, {"sub", "s"}, {"exp", now + 60}, {"nonce", "n"}};
  const std::string signed_part = base64url_encode(header.dump()) + "." + base64url_encode(claims.dump());
  // A 2048-bit key gives a signature of 256 bytes. len goes in as the room available and comes
  // back as the bytes written.
  std::vector<std::uint8_t> sig(256);
  std::size_t len = sig.size();
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, rsa);
  EVP_DigestSign(ctx, sig.data(), &len, reinterpret_cast<const unsigned char*>(signed_part.data()), signed_part.size());
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(rsa);
  sig.resize(len);
  EXPECT_TRUE(verify_id_token(signed_part + "." + base64url_encode(sig), *keys, "https://id", kClientId, "n", now));
  // "AQAB" decodes to three bytes, so the modulus is refused while the set is read, before a token
  // is involved.
  EXPECT_FALSE(read_key_set(R"({"keys":[{"kty":"RSA","n":"AQAB","e":"AQAB"}]})"));  // too short a key
}

TEST(Permit, OnlyTheSettingsKeyVerifiesIt) {
  qv::fakes::IdentityServer server;
  const json permit = server.signed_permit("org-1", "dev-1", 10, 20, 3);
  const std::string payload = permit["payload"], signature = permit["signature"];
  // verify_permit is given no time: the expiry of 20 is handed back, not compared with a clock, so
  // that check is left to the caller.
  auto content = verify_permit(payload, signature, server.permit_key());
  ASSERT_TRUE(content) << content.error();
  EXPECT_EQ(content->account_id, server.account_id);
  EXPECT_EQ(content->organization_id, "org-1");
  EXPECT_EQ(content->device_id, "dev-1");
  EXPECT_EQ(content->revision, 3);
  EXPECT_EQ(content->expires_at, 20);
  EXPECT_EQ(content->library_rights,
            json({{"procedures", true}, {"ns1", true}, {"references", false}, {"knowledge", false}}));

  qv::fakes::Ed25519Signer other;
  EXPECT_FALSE(verify_permit(payload, signature, qv::base64_encode(other.public_key())));
  EXPECT_FALSE(verify_permit(payload, signature, ""));
  std::string tampered = payload;
  // The swap always changes the character yet stays inside the Base64 alphabet, so the text still
  // decodes and the signature is what fails.
  tampered[4] = tampered[4] == 'A' ? 'B' : 'A';
  EXPECT_FALSE(verify_permit(tampered, signature, server.permit_key()));
}

}  // namespace

}  // namespace unit_identity_protocol_identity
