// Signed envelopes, the server key and the duplicate-key scan.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reference_protocol/signed_envelope.hpp"
#include "support/temp_dir.hpp"
#include "unit/reference_protocol/test_keys.hpp"

namespace qv::reference_protocol {
namespace unit_reference_protocol_envelope {

namespace {

using test::TestKey;

// Binary mode keeps the bytes as openssl wrote them, which matters for the raw signature. A file
// that cannot be opened reads as an empty string, so the size checks at the callers are what catch
// it.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Folds both outcomes into one string so that a table can hold either: the payload as it is, or
// the message in angle brackets. The brackets keep an empty payload ("") apart from a refusal; a
// test payload should not itself look like "<...>".
std::string payload_text(const Verdict<std::vector<std::uint8_t>>& v) {
  return v ? std::string(v->begin(), v->end()) : "<" + std::string(v.error()) + ">";
}

// Builds the PEM text by hand, so that the tests can wrap malformed structures and wrong labels
// that a key writer would not produce. The DER bytes are not checked.
std::string pem_of_der(const std::vector<std::uint8_t>& der, std::string_view label = "PUBLIC KEY") {
  std::string b64 = qv::base64_encode(der);
  std::string pem = "-----BEGIN " + std::string(label) + "-----\n";
  // PEM lines hold 64 characters. A 44-byte structure encodes to 60 characters and so fills one
  // short line; an empty one leaves no line between the markers.
  for (std::size_t i = 0; i < b64.size(); i += 64) pem += b64.substr(i, 64) + "\n";
  return pem + "-----END " + std::string(label) + "-----\n";
}

// The prefix is taken by value, so the caller's copy stays as it was. Length bytes inside the
// prefix are not adjusted to key_bytes: the caller supplies a matching prefix, or a mismatch on
// purpose.
std::vector<std::uint8_t> spki(std::vector<std::uint8_t> prefix, std::size_t key_bytes, std::uint8_t fill = 0x42) {
  prefix.insert(prefix.end(), key_bytes, fill);
  return prefix;
}

// Key and signature come from the openssl command line instead of the test's own signer, so the
// verifier is held to an independent implementation. Needs a POSIX-like shell and openssl on the
// path.
TEST(SignedEnvelope, OpensslSignedEnvelopeVerifiesAndAFlippedByteDoesNot) {
  qv::test::TempDir dir("envelope");
  const std::string payload = R"({"schemaVersion":1,"libraryVersion":0,"documents":[]})";
  // The temporary stream is closed at the end of this statement, so the payload is fully on disk
  // before openssl reads it.
  std::ofstream(dir / "payload", std::ios::binary) << payload;
  const std::string d = dir.path().string();
  // The commands are chained with &&, so one exit status covers all three. -rawin hands over the
  // message itself rather than a digest, as Ed25519 does its own hashing. The directory is put
  // between single quotes and must not contain one.
  const std::string cmd = "openssl genpkey -algorithm ed25519 -out '" + d + "/key.pem' && openssl pkey -in '" + d +
                          "/key.pem' -pubout -out '" + d + "/pub.pem' && openssl pkeyutl -sign -rawin -inkey '" + d +
                          "/key.pem' -in '" + d + "/payload' -out '" + d + "/sig' 2>/dev/null";
  // Fatal on failure, since everything below reads the files that the command writes.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::string pem = read_file(dir / "pub.pem");
  // 113 = 27 for the BEGIN line, 61 for the 60 base64 characters and their line end, 25 for the
  // END line. EmbeddedKeys expects the same size.
  EXPECT_EQ(pem.size(), 113u);
  auto key = parse_server_public_key(pem);
  ASSERT_TRUE(key) << key.error();
  const std::string sig = read_file(dir / "sig");
  ASSERT_EQ(sig.size(), 64u);

  EXPECT_EQ(payload_text(verify_signed_payload(TestKey::envelope_of(TestKey::base64(payload), TestKey::base64(sig)), *key)),
            payload);

  std::string flipped = payload;
  // Turns the 'r' of schemaVersion into 's'. Length and base64 form stay valid, so the envelope
  // passes the earlier steps and it is the signature that fails.
  flipped[10] ^= 0x01;
  EXPECT_EQ(payload_text(verify_signed_payload(TestKey::envelope_of(TestKey::base64(flipped), TestKey::base64(sig)), *key)),
            "<Échec de vérification de la signature>");
  std::string bad_sig = sig;
  // Byte 40 lies in the second half of the signature, the scalar S; the payload is the genuine one
  // here.
  bad_sig[40] ^= 0x01;
  EXPECT_EQ(payload_text(verify_signed_payload(TestKey::envelope_of(TestKey::base64(payload), TestKey::base64(bad_sig)), *key)),
            "<Échec de vérification de la signature>");
}

// Each row is refused at one step, and the message tells which. Changing the order of the steps in
// the verifier can change the answers even if every check remains.
TEST(SignedEnvelope, StepsAnswerTheirMessagesInOrder) {
  const TestKey key;
  const std::string payload = R"({"a":1})";
  const std::string p64 = TestKey::base64(payload);
  const std::string s64 = qv::base64_encode(key.sign(payload));
  const std::string good = key.envelope(payload);
  // Base64 works in groups of three bytes, so 64, 65 and 66 bytes all take 22 groups, 88
  // characters. The check on the text length cannot tell them apart; the length after decoding has
  // to.
  const std::string sig65 = qv::base64_encode(std::vector<std::uint8_t>(65, 7));
  const std::string sig66 = qv::base64_encode(std::vector<std::uint8_t>(66, 7));
  ASSERT_EQ(sig65.size(), 88u);
  ASSERT_EQ(sig66.size(), 88u);
  std::string bad_sig_char = s64;
  // The length stays 88, so the size step passes and the letter outside the standard alphabet is
  // met when the signature is decoded.
  bad_sig_char[3] = '-';
  std::string over_signed = qv::base64_encode(key.sign(p64));  // signed over the text, not the bytes

  struct Case {
    const char* name;
    std::string text;
    std::string expected;  // the payload, or <message>
  };
  // The extra key holding a repeated key breaks two rules and gets the JSON message, so the
  // duplicate scan must come before the schema check. "QR==" would decode to the single byte 0x41,
  // but R (010001) leaves 0001 in the four unused bits, where a strict decoder wants zeros.
  const std::vector<Case> cases = {
      {"object form", good, payload},
      {"array form", "[\"" + p64 + "\",\"" + s64 + "\"]", payload},
      {"trailing white space", good + " \r\n\t ", payload},
      {"keys spelled with escapes", R"({"payload\u0042ase64":")" + p64 + R"(","signatureBase64":")" + s64 + "\"}", payload},
      {"empty text", "", "<JSON ambigu ou invalide>"},
      {"byte-order mark", "\xEF\xBB\xBF" + good, "<JSON ambigu ou invalide>"},
      {"trailing character", good + "x", "<JSON ambigu ou invalide>"},
      {"invalid UTF-8", "{\"x\":\"\xC3\x28\"}", "<JSON ambigu ou invalide>"},
      {"extra key", good.substr(0, good.size() - 1) + R"(,"x":1})", "<Schéma JSON invalide>"},
      {"extra key holding a repeated key", good.substr(0, good.size() - 1) + R"(,"x":{"k":1,"k":2}})",
       "<JSON ambigu ou invalide>"},
      {"repeated key written with an escape", R"({"payloadBase64":")" + p64 + R"(","payload\u0042ase64":")" + p64 +
                                                  R"(","signatureBase64":")" + s64 + "\"}",
       "<JSON ambigu ou invalide>"},
      {"missing signature", R"({"payloadBase64":")" + p64 + "\"}", "<Schéma JSON invalide>"},
      {"null payload", R"({"payloadBase64":null,"signatureBase64":")" + s64 + "\"}", "<Schéma JSON invalide>"},
      {"array of one", "[\"" + p64 + "\"]", "<Schéma JSON invalide>"},
      {"array of three", "[\"" + p64 + "\",\"" + s64 + "\",\"\"]", "<Schéma JSON invalide>"},
      {"signature of 87 characters", TestKey::envelope_of(p64, s64.substr(1)), "<Taille de signature/payload invalide>"},
      {"signature of 89 characters", TestKey::envelope_of(p64, "A" + s64), "<Taille de signature/payload invalide>"},
      {"payload with a line break", TestKey::envelope_of(p64.substr(0, 4) + "\\n" + p64.substr(4), s64),
       "<Base64 invalide>"},
      {"payload without its padding", TestKey::envelope_of("QQ", s64), "<Base64 invalide>"},
      {"payload with non-zero unused bits", TestKey::envelope_of("QR==", s64), "<Base64 invalide>"},
      {"payload in the URL-safe alphabet", TestKey::envelope_of("-_-_", s64), "<Base64 invalide>"},
      {"signature with a URL-safe letter", TestKey::envelope_of(p64, bad_sig_char), "<Signature Base64 invalide>"},
      {"signature of 65 bytes", TestKey::envelope_of(p64, sig65), "<Signature tronquée ou payload excessif>"},
      {"signature of 66 bytes", TestKey::envelope_of(p64, sig66), "<Signature tronquée ou payload excessif>"},
      {"signature over the base64 text", TestKey::envelope_of(p64, over_signed),
       "<Échec de vérification de la signature>"},
      {"empty payload", key.envelope(""), ""},
  };
  const auto server_key = key.public_key();
  for (const auto& c : cases) EXPECT_EQ(payload_text(verify_signed_payload(c.text, server_key)), c.expected) << c.name;
}

// Covers three limits: the whole envelope text, the base64 text of the payload, and the decoded
// payload. The last one is needed because the cap and the cap plus one byte have base64 texts of
// equal length.
TEST(SignedEnvelope, SizeBoundaries) {
  const TestKey key;
  const auto server_key = key.public_key();
  const std::string good = key.envelope(R"({"a":1})");
  // The text limit of the 8 MiB cap: 11,185,834 bytes pass the size step, one more does not.
  std::string at_limit = good + std::string(11'185'834 - good.size(), ' ');
  // White space after the JSON is accepted, so the padding changes the size and nothing else, and
  // the payload still comes back.
  EXPECT_EQ(payload_text(verify_signed_payload(at_limit, server_key)), R"({"a":1})");
  at_limit.push_back(' ');
  EXPECT_EQ(payload_text(verify_signed_payload(at_limit, server_key)), "<JSON trop volumineux>");

  // A payload text within 11,184,812 characters that decodes to cap + 1 bytes.
  const std::string big(8'388'609, 'x');
  // 8,388,609 bytes are exactly 2,796,203 groups of three, giving 11,184,812 characters. 8,388,608
  // bytes need the same number of groups, the last one padded, so the text length alone lets this
  // payload through.
  const std::string big64 = TestKey::base64(big);
  ASSERT_EQ(big64.size(), 11'184'812u);
  // Signed for real, so that the size is the reason for the refusal and not the signature.
  const std::string s64 = qv::base64_encode(key.sign(big));
  EXPECT_EQ(payload_text(verify_signed_payload(TestKey::envelope_of(big64, s64), server_key)),
            "<Signature tronquée ou payload excessif>");
  // One more group makes 11,184,816 characters, above the text limit. The message is that of the
  // size step, which differs from the one given after decoding.
  EXPECT_EQ(payload_text(verify_signed_payload(TestKey::envelope_of(big64 + "AAAA", s64), server_key)),
            "<Taille de signature/payload invalide>");
  // Exactly the cap verifies.
  const std::string full(8'388'608, 'y');
  // Compares the size and not the content, so a failure does not print megabytes of text.
  EXPECT_EQ(verify_signed_payload(key.envelope(full), server_key).value().size(), 8'388'608u);
  // A smaller cap.
  EXPECT_EQ(payload_text(verify_signed_envelope(key.envelope("abcde"), server_key, 4)),
            "<Signature tronquée ou payload excessif>");
}

// Bytes 0 to 31 of a signature are the point R, bytes 32 to 63 the scalar S, both little-endian.
// The cases alter one half and leave the other as signed.
TEST(SignedEnvelope, StrictSignatureRefusals) {
  const TestKey key;
  const auto server_key = key.public_key();
  const std::string payload = "payload";
  const auto sig = key.sign(payload);
  // Copies the genuine signature on each call, so the changes do not add up from case to case. The
  // change must take its argument by reference, or it would alter a copy and the payload would
  // verify.
  auto with = [&](auto change) {
    auto s = sig;
    change(s);
    return payload_text(verify_signed_payload(TestKey::envelope_of(TestKey::base64(payload), qv::base64_encode(s)),
                                              server_key));
  };
  // 64 bytes that are no signature's form (S not reduced, R no point) fail the verification like a signature
  // that does not verify: one message for every refusal of the strict check.
  const std::string refused = "<Échec de vérification de la signature>";
  // The control: with no change the payload comes back, so the refusals below are due to the
  // changes and not to the helper.
  EXPECT_EQ(with([](auto&) {}), payload);
  // S + L: the same point equation, but S is not reduced.
  static constexpr std::uint8_t kOrder[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                              0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                              0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
  // Adds the order to S byte by byte, lowest first. S is below L and L is below 2^253, so the sum
  // fits in 32 bytes and no carry is left at the end.
  EXPECT_EQ(with([](auto& s) {
              unsigned carry = 0;
              for (int i = 0; i < 32; ++i) {
                // The sum is held in an unsigned to keep the ninth bit. For example 0xff + 0xed +
                // 0 = 0x1ec: 0xec is stored and 1 is carried.
                unsigned v = s[32 + i] + kOrder[i] + carry;
                s[32 + i] = static_cast<std::uint8_t>(v);
                carry = v >> 8;
              }
            }),
            refused);
  // S = L - 1, the largest scalar: of a signature's form, and not the signature.
  EXPECT_EQ(with([](auto& s) {
              std::copy(std::begin(kOrder), std::end(kOrder), s.begin() + 32);
              // The lowest byte of the order is 0xed, so taking one away gives 0xec without a
              // borrow.
              s[32] -= 1;
            }),
            refused);
  // S = L exactly.
  EXPECT_EQ(with([](auto& s) { std::copy(std::begin(kOrder), std::end(kOrder), s.begin() + 32); }), refused);
  // R not a point: a y above the field prime; a y whose x is not on the curve (y = 2); the negative zero x.
  EXPECT_EQ(with([](auto& s) { std::fill(s.begin(), s.begin() + 32, 0xff); }), refused);
  EXPECT_EQ(with([](auto& s) {
              std::fill(s.begin(), s.begin() + 32, 0);
              s[0] = 2;
            }),
            refused);
  // y = 1 gives x = 0. The top bit of the last byte is the sign of x, and zero has no negative, so
  // this encoding is refused although y itself is fine.
  EXPECT_EQ(with([](auto& s) {
              std::fill(s.begin(), s.begin() + 32, 0);
              s[0] = 1;
              s[31] = 0x80;
            }),
            refused);
  // R the identity: a point, of small order: the verification refuses it.
  EXPECT_EQ(with([](auto& s) {
              std::fill(s.begin(), s.begin() + 32, 0);
              s[0] = 1;
            }),
            refused);
  // A low bit of S flipped: still below the order, the verification refuses it.
  EXPECT_EQ(with([](auto& s) { s[40] ^= 1; }), refused);
}

// Two messages are kept apart: one for text that is not an acceptable Ed25519 key, the other for a
// well-formed key whose point is of small order.
TEST(ServerPublicKey, Forms) {
  const TestKey key;
  // The cases append the key to these 12 bytes; with 32 key bytes the structure is 44 bytes long.
  const std::vector<std::uint8_t> ed_prefix = {0x30, 0x2a, 0x30, 0x05, 0x06, 0x03, 0x2b, 0x65, 0x70, 0x03, 0x21, 0x00};
  std::vector<std::uint8_t> identity = ed_prefix;
  identity.push_back(1);
  identity.insert(identity.end(), 31, 0);
  // Little-endian, p = 2^255 - 19 begins with 0xed and ends with 0x7f, so p - 1 begins with 0xec.
  std::vector<std::uint8_t> order_two = ed_prefix;  // (0, -1): y = p - 1
  order_two.push_back(0xec);
  order_two.insert(order_two.end(), 30, 0xff);
  order_two.push_back(0x7f);
  // This is 2^255 - 1, which is p + 18: the sign bit is clear, and the value is refused because y
  // is not below the prime.
  std::vector<std::uint8_t> not_canonical = ed_prefix;
  not_canonical.insert(not_canonical.end(), 31, 0xff);
  not_canonical.push_back(0x7f);
  std::string crlf = key.public_pem();
  // The insertion moves the line feed to i + 1, so the search must go on from i + 2; from i + 1 it
  // would find the same line feed again without end. "a\nb" is found at 1, becomes "a\r\nb", and
  // the search resumes at 3.
  for (std::size_t i = 0; (i = crlf.find('\n', i)) != std::string::npos; i += 2) crlf.insert(i, "\r");

  // A genuine key of another algorithm, written by OpenSSL, so it is the algorithm that is refused
  // and not a badly built structure. The smart pointers free the key and the BIO with OpenSSL's
  // own functions.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> x25519(EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519"),
                                                            EVP_PKEY_free);
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  PEM_write_bio_PUBKEY(bio.get(), x25519.get());
  char* data = nullptr;
  // The pointer leads into the BIO's own buffer, which has no terminating zero and ends with the
  // BIO; hence the copy by explicit length on the next line.
  const long x25519_size = BIO_get_mem_data(bio.get(), &data);
  const std::string x25519_pem(data, static_cast<std::size_t>(x25519_size));

  const std::string ok = "ok";
  struct Case {
    const char* name;
    std::string pem;
    std::string expected;
  };
  // The row for a byte after the structure keeps the normal prefix and appends 33 bytes, while the
  // 33-byte key has a prefix of its own. The last two rows are correct encodings, refused for the
  // point they hold.
  const std::vector<Case> cases = {
      {"test key", key.public_pem(), ok},
      {"CRLF line ends", crlf, ok},
      {"X25519", x25519_pem, "Clé Ed25519/SPKI invalide"},
      {"explicit NULL parameters",
       pem_of_der(spki({0x30, 0x2c, 0x30, 0x07, 0x06, 0x03, 0x2b, 0x65, 0x70, 0x05, 0x00, 0x03, 0x21, 0x00}, 32)),
       "Clé Ed25519/SPKI invalide"},
      {"31-byte key", pem_of_der(spki({0x30, 0x29, 0x30, 0x05, 0x06, 0x03, 0x2b, 0x65, 0x70, 0x03, 0x20, 0x00}, 31)),
       "Clé Ed25519/SPKI invalide"},
      {"33-byte key", pem_of_der(spki({0x30, 0x2b, 0x30, 0x05, 0x06, 0x03, 0x2b, 0x65, 0x70, 0x03, 0x22, 0x00}, 33)),
       "Clé Ed25519/SPKI invalide"},
      {"byte after the structure", pem_of_der(spki(ed_prefix, 33)), "Clé Ed25519/SPKI invalide"},
      {"private key label", pem_of_der(spki(ed_prefix, 32), "PRIVATE KEY"), "Clé Ed25519/SPKI invalide"},
      {"RSA public key label", pem_of_der(spki(ed_prefix, 32), "RSA PUBLIC KEY"), "Clé Ed25519/SPKI invalide"},
      {"y above the prime", pem_of_der(not_canonical), "Clé Ed25519/SPKI invalide"},
      {"text around the block", "x\n" + key.public_pem(), "Clé Ed25519/SPKI invalide"},
      {"empty", "", "Clé Ed25519/SPKI invalide"},
      {"identity point", pem_of_der(identity), "Clé faible"},
      {"point of order two", pem_of_der(order_two), "Clé faible"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_server_public_key(c.pem);
    EXPECT_EQ(parsed ? ok : std::string(parsed.error()), c.expected) << c.name;
  }
  // Acceptance alone would not show that the right 32 bytes were read, so the encoded key is
  // compared too.
  EXPECT_EQ(parse_server_public_key(key.public_pem())->encoded(), key.public_key().encoded());
}

// The scan refuses repeated keys and malformed JSON alike. Keys are compared after their escapes
// are decoded, and within one object: the same key in a nested or neighbouring object is no
// duplicate.
TEST(DuplicateKeys, Scan) {
  // nested(2) is "[[]]". The text is well formed at any depth, so a refusal comes from the depth
  // limit, which lies between 127 and 128.
  auto nested = [](int n) { return std::string(static_cast<std::size_t>(n), '[') + std::string(static_cast<std::size_t>(n), ']'); };
  struct Case {
    std::string text;
    bool ok;
  };
  const std::vector<Case> cases = {
      {R"({"a":1,"b":{"a":2},"c":[{"a":3},{"a":4}]})", true},
      {R"({"a":1,"\u0061":2})", false},
      {R"({"x":{"k":null,"k":null}})", false},
      {R"({"é":1,"e\u0301":2})", true},  // no normalisation
      {nested(127), true},
      {nested(128), false},
      {"[1e400]", false},
      {"[1e-400, -0, 1.5E+3]", true},
      {" {} \n", true},
      {"{} x", false},
      {"[tru]", false},
      {"", false},
      {"\"a\x01\"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(reject_duplicate_keys(c.text).has_value(), c.ok) << c.text;
  // Many keys in one object, past the small-set threshold.
  std::string many = "{";
  // The text is left open with a trailing comma, so that each check below can append its own last
  // member and the closing brace.
  for (int i = 0; i < 100; ++i) many += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  EXPECT_TRUE(reject_duplicate_keys(many + "\"end\":0}"));
  // k57 sits in the middle of the hundred keys, so finding it takes more than a comparison with
  // the first or the previous key.
  EXPECT_FALSE(reject_duplicate_keys(many + "\"k57\":0}"));
  auto err = reject_duplicate_keys(R"({"a":1,"a":2})");
  ASSERT_FALSE(err);
  EXPECT_NE(err.error().message.find("Clé dupliquée"), std::string::npos);
}

// The form is 64 characters from 0-9 and a-f. One fewer, one more, capitals, and 'g', the first
// letter past the range, are all refused.
TEST(Sha256Hex, Form) {
  const std::string d(64, 'a');
  EXPECT_TRUE(is_sha256_hex(d));
  EXPECT_TRUE(is_sha256_hex("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"));
  EXPECT_FALSE(is_sha256_hex(d.substr(1)));
  EXPECT_FALSE(is_sha256_hex(d + "a"));
  EXPECT_FALSE(is_sha256_hex(std::string(64, 'A')));
  EXPECT_FALSE(is_sha256_hex(std::string(63, 'a') + "g"));
}

}  // namespace
}  // namespace unit_reference_protocol_envelope
}  // namespace qv::reference_protocol

namespace qv::reference_protocol {
namespace unit_reference_protocol_envelope {

namespace {

// The keys embedded at build time are public keys of the PEM form, or absent; an absent key refuses every
// envelope rather than trusting one.
TEST(EmbeddedKeys, ParseOrRefuse) {
  // Which branch runs depends on the keys given to the build, so the test holds for a build with
  // both keys, one or none.
  for (std::string_view pem : {embedded_catalog_key_pem(), embedded_permit_key_pem()}) {
    auto key = parse_server_public_key(pem);
    if (pem.empty()) {
      ASSERT_FALSE(key);
      EXPECT_EQ(key.error(), "Clé Ed25519/SPKI invalide");
    } else {
      EXPECT_EQ(pem.size(), 113u);
      EXPECT_TRUE(key) << key.error();
    }
  }
}

}  // namespace
}  // namespace unit_reference_protocol_envelope
}  // namespace qv::reference_protocol
