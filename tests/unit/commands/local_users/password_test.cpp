/*
 * Checks the password rules, the hashing and the text form in which hashes are stored. A PhcHash
 * holds the parameters, salt and hash bytes; compute_hash fills in the hash, format_phc writes the
 * text, and parse_phc reads it back. verify_password takes such a text and a password and answers
 * true or false, also for texts that cannot be parsed. Several tests build cheap hashes with
 * little memory by hand, since hash_password uses the full default cost.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/local_users/password.hpp"

namespace unit_commands_local_users_password {
namespace lu = qv::commands::local_users;

namespace {

// Spelled out instead of built from the constants, so a change of the default parameters shows up
// here.
const std::string kPrefix = "$argon2id$v=19$m=19456,t=2,p=1$";

// The minimum counts characters and the maximum counts bytes. The cut accented password tells them
// apart: 22 bytes would pass a minimum of 12 bytes, but its 11 characters are too few. 1024 and
// 1025 bytes stand on either side of the upper limit.
TEST(PasswordPolicy, CharactersAndBytes) {
  std::string accented;
  for (int i = 0; i < 12; ++i) accented += "é";  // 12 characters, 24 bytes
  struct Case {
    std::string password;
    bool ok;
  } cases[] = {
      {std::string(12, 'a'), true},
      {std::string(11, 'a'), false},
      {accented, true},
      {accented.substr(0, 22), false},  // 11 characters
      {std::string(1024, 'a'), true},
      {std::string(1025, 'a'), false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(lu::password_meets_policy(c.password), c.ok) << c.password.size();
}

TEST(HashPassword, FormAndRoundTrip) {
  auto h = lu::hash_password("correct horse battery");
  ASSERT_TRUE(h) << h.error().diagnostic();
  // Without padding, a 16-byte salt takes 22 characters (128 bits at 6 each, rounded up) and a
  // 32-byte hash takes 43. With the prefix of 31 and one dollar sign that is 97.
  EXPECT_EQ(h->size(), 97u);
  EXPECT_TRUE(h->starts_with(kPrefix));
  EXPECT_TRUE(lu::verify_password("correct horse battery", *h));
  EXPECT_FALSE(lu::verify_password("correct horse batterz", *h));
  // A fresh salt each time.
  auto h2 = lu::hash_password("correct horse battery");
  ASSERT_TRUE(h2);
  // Equal passwords give different texts, so stored hashes cannot be compared as strings;
  // verify_password has to take the salt from the text.
  EXPECT_NE(*h, *h2);
  EXPECT_TRUE(lu::verify_password("correct horse battery", *h2));
}

TEST(HashPassword, PolicyRefusalIsValidation) {
  auto h = lu::hash_password("trop court");
  ASSERT_FALSE(h);
  // "trop court" has 10 characters. The whole error is compared, kind and message, because the
  // message reaches the user.
  EXPECT_EQ(h.error(), qv::AppError::validation(
                           "Le mot de passe doit contenir au moins 12 caractères (maximum 1 024 octets)."));
  EXPECT_FALSE(lu::hash_password(std::string(1025, 'x')));
}

// A hash computed with the library's own encoder for other parameters: ours must verify it.
TEST(VerifyPassword, OtherParametersAndVariants) {
  struct Case {
    lu::Argon2Variant variant;
    std::uint32_t version, m, t, p;
    std::size_t salt_len, hash_len;
  } cases[] = {
      {lu::Argon2Variant::Id, 0x13, 65536, 1, 1, 16, 32},
      {lu::Argon2Variant::Id, 0x13, 64, 3, 2, 8, 10},
      {lu::Argon2Variant::I, 0x13, 256, 2, 1, 16, 64},
      {lu::Argon2Variant::D, 0x10, 256, 2, 1, 32, 16},
  };
  for (const auto& c : cases) {
    lu::PhcHash h;
    h.variant = c.variant;
    h.version = c.version;
    h.memory_kib = c.m;
    h.iterations = c.t;
    h.parallelism = c.p;
    h.salt.assign(c.salt_len, 0x5a);
    // Only the length counts here: it tells compute_hash how many bytes to produce. The zeros are
    // replaced by the result before the text is written.
    h.hash.assign(c.hash_len, 0);
    auto out = lu::compute_hash(h, "mot de passe de test");
    ASSERT_TRUE(out);
    h.hash = *out;
    auto text = lu::format_phc(h);
    EXPECT_TRUE(lu::verify_password("mot de passe de test", text)) << text;
    EXPECT_FALSE(lu::verify_password("mot de passe de tesT", text)) << text;
  }
}

TEST(VerifyPassword, VersionRules) {
  lu::PhcHash h;
  h.memory_kib = 64;
  h.iterations = 1;
  h.parallelism = 1;
  h.salt.assign(16, 1);
  h.hash.assign(32, 0);
  h.hash = *lu::compute_hash(h, "un mot de passe");  // version 19
  auto v19 = lu::format_phc(h);
  ASSERT_TRUE(lu::verify_password("un mot de passe", v19));

  // No version field means 19.
  std::string no_version = v19;
  // Removes the five characters "v=19$", which turns "$argon2id$v=19$m=64" into "$argon2id$m=64"
  // with the separators still right.
  no_version.erase(no_version.find("v=19$"), 5);
  EXPECT_TRUE(lu::verify_password("un mot de passe", no_version)) << no_version;

  // The same bytes under version 16 are a different hash, so they do not verify...
  std::string as16 = v19;
  // Only the label changes. The version takes part in the Argon2 computation, so the recomputed
  // bytes no longer match the stored ones.
  as16.replace(as16.find("v=19"), 4, "v=16");
  EXPECT_FALSE(lu::verify_password("un mot de passe", as16));
  // ...but a genuine version-16 hash does.
  h.version = 0x10;
  h.hash = *lu::compute_hash(h, "un mot de passe");
  EXPECT_TRUE(lu::verify_password("un mot de passe", lu::format_phc(h)));

  // Versions other than 16 and 19 are refused while parsing, as are a leading zero, a sign,
  // trailing letters and an empty number. Each entry replaces the whole "v=19".
  for (const char* v : {"v=18", "v=20", "v=019", "v=", "v=1a", "v=-19", "version=19"}) {
    std::string other = v19;
    other.replace(other.find("v=19"), 4, v);
    EXPECT_FALSE(lu::parse_phc(other)) << other;
    EXPECT_FALSE(lu::verify_password("un mot de passe", other)) << other;
  }
}

TEST(ParsePhc, MalformedTexts) {
  const std::string good = lu::format_phc([] {
    lu::PhcHash h;
    h.memory_kib = 64;
    h.iterations = 1;
    h.parallelism = 1;
    h.salt.assign(16, 7);
    h.hash.assign(32, 9);
    return h;
  }());
  ASSERT_TRUE(lu::parse_phc(good));
  // The same salt and hash bytes as in the good text, so the long entries below differ from a
  // valid text by one change, and a refusal can be put down to that change.
  const std::string salt22 = lu::base64_encode_unpadded(std::vector<std::uint8_t>(16, 7));
  const std::string hash43 = lu::base64_encode_unpadded(std::vector<std::uint8_t>(32, 9));
  const std::string tail = "$" + salt22 + "$" + hash43;
  // The lengths follow from 6 bits per character: 10 characters give 7 bytes, 12 give 9 and 87
  // give 65, each just outside the accepted range. For stray bits, 43 characters carry 258 bits
  // for a hash of 256, so the last two must be zero; "B" stands for 000001 and sets one of them.
  const std::vector<std::string> bad = {
      "",
      "cloud-login-disabled",
      "$",
      "$argon2id",
      "$argon2$v=19$m=64,t=1,p=1" + tail,          // unknown algorithm
      "$scrypt$v=19$m=64,t=1,p=1" + tail,
      "$ARGON2ID$v=19$m=64,t=1,p=1" + tail,        // identifiers are lower case
      "$argon2id$v=19$m=64,t=1" + tail,            // parallelism missing
      "$argon2id$v=19$m=64,t=1,p=1,m=64" + tail,   // repeated
      "$argon2id$v=19$m=64,t=1,p=1,keyid=abc" + tail,
      "$argon2id$v=19$m=064,t=1,p=1" + tail,       // leading zero
      "$argon2id$v=19$m=4294967296,t=1,p=1" + tail,  // beyond 32 bits
      "$argon2id$v=19$m=64,t=1,p=1$" + salt22,     // no hash
      "$argon2id$v=19$m=64,t=1,p=1" + tail + "$",  // trailing field
      "$argon2id$v=19$m=64,t=1,p=1" + tail + "=",  // padding
      "$argon2id$v=19$m=64,t=1,p=1$" + salt22 + "=$" + hash43,
      "$argon2id$v=19$m=64,t=1,p=1$" + salt22 + "$" + hash43.substr(0, 42) + "B",  // stray bits
      "$argon2id$v=19$m=64,t=1,p=1$" + salt22 + "$" + hash43.substr(0, 42) + "!",
      "$argon2id$v=19$m=64,t=1,p=1$AAAAAAAAAA$" + hash43,                          // salt of 7 bytes
      "$argon2id$v=19$m=64,t=1,p=1$" + salt22 + "$AAAAAAAAAAAA",                    // hash of 9 bytes
      "$argon2id$v=19$m=64,t=1,p=1$" + salt22 + "$" + std::string(87, 'A'),        // hash of 65 bytes
      "argon2id$v=19$m=64,t=1,p=1" + tail,          // no leading '$'
  };
  for (const auto& text : bad) {
    EXPECT_FALSE(lu::parse_phc(text)) << text;
    EXPECT_FALSE(lu::verify_password("n’importe quel mot", text)) << text;
  }
  // Parameters in another order read the same.
  auto reordered = lu::parse_phc("$argon2id$v=19$p=1,t=1,m=64" + tail);
  // Parameters are matched by name. Read by position, the memory would come out as 1 here instead
  // of 64.
  ASSERT_TRUE(reordered);
  EXPECT_EQ(reordered->memory_kib, 64u);
}

TEST(VerifyPassword, LibraryRefusalsAndLongPasswords) {
  lu::PhcHash h;
  h.memory_kib = 64;
  h.iterations = 1;
  h.parallelism = 1;
  h.salt.assign(16, 3);
  std::string long_password(1025, 'x');
  // The lambda passes a copy with room for 32 bytes. compute_hash accepts the 1,025-byte password,
  // so the limit tested next is kept by verify_password itself.
  h.hash = *lu::compute_hash([&] { auto c = h; c.hash.assign(32, 0); return c; }(), long_password);
  // The hash really is the hash of that password, yet a password above 1,024 bytes never verifies.
  EXPECT_FALSE(lu::verify_password(long_password, lu::format_phc(h)));
  // Parameters the library refuses (no iterations, memory below 8 × lanes) give false, not a crash.
  EXPECT_FALSE(lu::verify_password("x", "$argon2id$v=19$m=64,t=0,p=1$" + lu::base64_encode_unpadded(h.salt) + "$" +
                                            lu::base64_encode_unpadded(h.hash)));
  // Four lanes need at least 32 KiB, and m=8 gives only 8.
  EXPECT_FALSE(lu::verify_password("x", "$argon2id$v=19$m=8,t=1,p=4$" + lu::base64_encode_unpadded(h.salt) + "$" +
                                            lu::base64_encode_unpadded(h.hash)));
}

TEST(ConstantTimeEqual, Results) {
  std::vector<std::uint8_t> a(32, 1), b(32, 1);
  EXPECT_TRUE(lu::constant_time_equal(a, b));
  // The difference is placed in the first byte and then in the last, so a comparison that skips
  // either end is caught. Spans of different length are unequal, and two empty ones are equal.
  b[0] = 2;
  EXPECT_FALSE(lu::constant_time_equal(a, b));
  b[0] = 1;
  b[31] = 2;
  EXPECT_FALSE(lu::constant_time_equal(a, b));
  EXPECT_FALSE(lu::constant_time_equal(a, std::span(b).first(31)));
  EXPECT_TRUE(lu::constant_time_equal({}, {}));
}

TEST(Base64, RoundTripsEveryLength) {
  std::vector<std::uint8_t> bytes;
  // Round n encodes n bytes, as one is added at the end of each round. Lengths 0 to 69 cover all
  // three remainders modulo 3, where unpadded endings differ. The cast wraps the value: for n = 7,
  // 270 becomes 14.
  for (int n = 0; n < 70; ++n) {
    auto text = lu::base64_encode_unpadded(bytes);
    EXPECT_EQ(text.find('='), std::string::npos);
    auto back = lu::base64_decode_unpadded(text);
    ASSERT_TRUE(back) << n;
    EXPECT_EQ(*back, bytes);
    bytes.push_back(static_cast<std::uint8_t>(n * 37 + 11));
  }
  EXPECT_FALSE(lu::base64_decode_unpadded("A"));  // impossible length
  // Four bytes are 32 bits and need six characters; padded Base64 would add two equals signs.
  EXPECT_EQ(lu::base64_encode_unpadded(std::vector<std::uint8_t>{'f', 'o', 'o', 'b'}), "Zm9vYg");
}

TEST(DummyVerification, UsesTheDefaultParameters) {
  // The dummy must cost what a real account costs: same parameters as every new hash.
  auto parsed = lu::parse_phc(lu::dummy_hash());
  // The checks below use the constants, so raising the default cost without renewing the dummy
  // hash fails this test.
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->variant, lu::Argon2Variant::Id);
  EXPECT_EQ(parsed->version, 0x13u);
  EXPECT_EQ(parsed->memory_kib, lu::kMemoryKib);
  EXPECT_EQ(parsed->iterations, lu::kIterations);
  EXPECT_EQ(parsed->parallelism, lu::kParallelism);
  EXPECT_EQ(parsed->salt.size(), lu::kSaltBytes);
  EXPECT_EQ(parsed->hash.size(), lu::kOutputBytes);
  EXPECT_EQ(lu::dummy_hash().size(), 97u);
  EXPECT_FALSE(lu::verify_password("quelconque mot de passe", lu::dummy_hash()));
}

}  // namespace

}  // namespace unit_commands_local_users_password
