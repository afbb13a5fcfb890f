/*
 * Turns the text of a signed envelope into its payload bytes or a fixed refusal message. The text
 * is bounded, scanned for repeated keys, read into its two base64 fields and decoded; the
 * signature is verified last, so payload bytes leave only after every step has passed. The key is
 * parsed from PEM beforehand, and its point goes through the same curve and small-order tests as
 * the R half of a signature.
 */
#include "reference_protocol/signed_envelope.hpp"

#include <algorithm>
#include <cstring>
#include <deque>
#include <unordered_set>

#include <sodium.h>

#include "domain/encoding.hpp"

namespace qv::reference_protocol {
namespace {

constexpr Message kSizes = "Taille de signature/payload invalide";
constexpr Message kPayloadBase64 = "Base64 invalide";
constexpr Message kSignatureBase64 = "Signature Base64 invalide";
constexpr Message kTruncated = "Signature tronquée ou payload excessif";
constexpr Message kBadSignature = "Échec de vérification de la signature";
constexpr Message kBadKey = "Clé Ed25519/SPKI invalide";
constexpr Message kWeakKey = "Clé faible";

using Point = std::array<std::uint8_t, 32>;

constexpr Point kIdentity = {1};

// The group order L, little-endian.
constexpr Point kOrder = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
                          0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};

// sodium_init answers 0 the first time, 1 when already initialised and -1 on failure; the static
// keeps that first outcome for the whole process.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Compares from the most significant byte down, so the first difference decides; a value equal to
// the order is refused.
bool below_order(const std::uint8_t* s) {
  for (int i = 31; i >= 0; --i) {
    if (s[i] < kOrder[static_cast<std::size_t>(i)]) return true;
    if (s[i] > kOrder[static_cast<std::size_t>(i)]) return false;
  }
  return false;
}

// RFC 8032 decoding: y below p, and x = 0 only with a clear sign bit; then the curve equation.
bool decodes_to_point(const Point& a) {
  // p is 2^255 - 19, so y reaches p only when byte 0 is at least 0xed and every higher bit of y is
  // set. The mask leaves the sign bit out.
  bool y_high = (a[31] & 0x7f) == 0x7f && a[0] >= 0xed;
  for (std::size_t i = 1; y_high && i < 31; ++i) y_high = a[i] == 0xff;
  if (y_high) return false;
  if (a[31] & 0x80) {
    // y = 1 and y = p - 1 give x = 0, which has no negative form.
    bool y_one = a[0] == 1, y_minus_one = a[0] == 0xec && (a[31] & 0x7f) == 0x7f;
    for (std::size_t i = 1; i < 31; ++i) {
      y_one = y_one && a[i] == 0;
      y_minus_one = y_minus_one && a[i] == 0xff;
    }
    if (y_one && (a[31] & 0x7f) != 0) y_one = false;
    if (y_one || y_minus_one) return false;
  }
  // The sum is discarded: the addition fails when its operand is not on the curve, and that is the
  // answer wanted.
  Point sum{};
  return crypto_core_ed25519_add(sum.data(), a.data(), a.data()) == 0;
}

// A point whose eightfold multiple is the identity.
bool small_order(const Point& a) {
  Point p = a, q{};
  // Three doublings give 2a, 4a and 8a. A failed addition also answers true, so callers run
  // decodes_to_point first to tell the cases apart.
  for (int i = 0; i < 3; ++i) {
    if (crypto_core_ed25519_add(q.data(), p.data(), p.data()) != 0) return true;
    p = q;
  }
  return p == kIdentity;
}

// The strict form of RFC 7468: both boundaries with the same label, base64 lines of 64 characters and a
// shorter (or equal) last one, LF or CRLF line ends, the last one optional.
std::optional<std::string> pem_body(std::string_view pem, std::string_view label) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos < pem.size()) {
    std::size_t lf = pem.find('\n', pos);
    std::string_view line = pem.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // One final LF ends the loop without an empty line. A second one adds an empty last line,
    // which then fails the comparison with the closing boundary.
    if (lf == std::string_view::npos) break;
    pos = lf + 1;
  }
  if (lines.size() < 3) return std::nullopt;
  const std::string begin = "-----BEGIN " + std::string(label) + "-----";
  const std::string end = "-----END " + std::string(label) + "-----";
  if (lines.front() != begin || lines.back() != end) return std::nullopt;
  std::string body;
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    const bool last = i + 2 == lines.size();
    if (lines[i].empty() || lines[i].size() > 64 || (!last && lines[i].size() != 64)) return std::nullopt;
    body.append(lines[i]);
  }
  return body;
}

// Per open object, the keys met so far; the sets of closed objects are reused.
class KeyScan {
 public:
  explicit KeyScan(std::string_view text) : text_(text), s_(text) {}

  bool run() { return value(0) && s_.finish(); }
  qv::json::ReadError error() const { return s_.error(); }

 private:
  // Up to 16 keys are compared one by one; the 17th distinct key moves them into the hash set,
  // which alone answers until clear().
  struct Keys {
    std::vector<std::string_view> small;
    std::unordered_set<std::string_view> large;
    bool is_large = false;
    void clear() {
      small.clear();
      if (is_large) large.clear();
      is_large = false;
    }
    // False when the key was already there.
    bool insert(std::string_view key) {
      if (!is_large) {
        for (const auto& k : small)
          if (k == key) return false;
        if (small.size() < 16) {
          small.push_back(key);
          return true;
        }
        large.insert(small.begin(), small.end());
        is_large = true;
      }
      return large.insert(key).second;
    }
  };

  // A key as it stands in the text, or a kept copy when its escapes had to be decoded.
  std::string_view stable(std::string_view key) {
    // A view into the text lasts as long as the caller's text. Other keys are copied into a deque,
    // whose growth leaves earlier strings in place; a vector could move short ones and invalidate
    // the stored views.
    if (key.data() >= text_.data() && key.data() + key.size() <= text_.data() + text_.size()) return key;
    return decoded_.emplace_back(key);
  }

  bool value(std::size_t level) {
    using qv::json::Kind;
    switch (s_.peek()) {
      case Kind::kNull: return s_.read_null();
      case Kind::kBool: {
        bool b = false;
        return s_.read_bool(b);
      }
      case Kind::kNumber: {
        qv::json::Number n;
        return s_.read_number(n);
      }
      case Kind::kString: {
        std::string_view v;
        return s_.read_string_view(v);
      }
      case Kind::kArray: {
        if (!s_.begin_array()) return false;
        bool first = true;
        int r;
        while ((r = s_.next_element(first)) == 1)
          if (!value(level + 1)) return s_.end_container(false, false);
        return s_.end_container(r == 0, false);
      }
      case Kind::kObject: {
        if (!s_.begin_object()) return false;
        // Keys are indexed anew at each use because a deeper object may resize keys_ and move its
        // elements. The clear forgets an earlier object of the same level, so [{"a":1},{"a":2}]
        // passes.
        if (keys_.size() <= level) keys_.resize(level + 1);
        keys_[level].clear();
        bool first = true;
        std::string_view key;
        int r;
        while ((r = s_.next_key(key, first)) == 1) {
          if (!keys_[level].insert(stable(key))) {
            s_.fail_here("Clé dupliquée");
            return s_.end_container(false, true);
          }
          if (!s_.colon() || !value(level + 1)) return s_.end_container(false, true);
        }
        return s_.end_container(r == 0, true);
      }
      case Kind::kInvalid: break;
    }
    return s_.fail_type("any valid JSON value");
  }

  std::string_view text_;
  qv::json::TextSource s_;
  std::vector<Keys> keys_;
  std::deque<std::string> decoded_;
};

}  // namespace

std::expected<void, qv::json::ReadError> reject_duplicate_keys(std::string_view text) {
  KeyScan scan(text);
  if (scan.run()) return {};
  return std::unexpected(scan.error());
}

bool is_sha256_hex(std::string_view text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

Verdict<ServerPublicKey> parse_server_public_key(std::string_view pem) {
  static constexpr std::uint8_t kPrefix[12] = {0x30, 0x2a, 0x30, 0x05, 0x06, 0x03, 0x2b, 0x65, 0x70, 0x03, 0x21, 0x00};
  if (!sodium_ready()) return refuse(kBadKey);
  auto body = pem_body(pem, "PUBLIC KEY");
  if (!body) return refuse(kBadKey);
  auto der = qv::base64_decode(*body);
  // DER is canonical: an Ed25519 SubjectPublicKeyInfo without parameters has exactly this form.
  if (!der || der->size() != 44 || std::memcmp(der->data(), kPrefix, sizeof kPrefix) != 0) return refuse(kBadKey);
  ServerPublicKey key;
  std::copy(der->begin() + 12, der->end(), key.point_.begin());
  // Must precede small_order, which also answers true for a point off the curve and would turn an
  // invalid key into the weak-key message.
  if (!decodes_to_point(key.point_)) return refuse(kBadKey);
  if (small_order(key.point_)) return refuse(kWeakKey);
  return key;
}

bool ed25519_verify_strict(const ServerPublicKey& key, std::span<const std::uint8_t> message,
                           std::span<const std::uint8_t> signature) {
  if (signature.size() != 64 || !sodium_ready()) return false;
  // S is the second half of the signature. Without this bound, S plus the group order would
  // satisfy the same equation and give one message a second valid signature.
  if (!below_order(signature.data() + 32)) return false;
  Point r{};
  std::copy(signature.begin(), signature.begin() + 32, r.begin());
  if (!decodes_to_point(r) || small_order(r)) return false;
  // libsodium's verification is cofactorless and compares the encoding of [S]B - [k]A with R.
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key.encoded().data()) == 0;
}

Verdict<std::vector<std::uint8_t>> verify_signed_envelope(std::string_view envelope_text, const ServerPublicKey& key,
                                                         std::uint64_t cap) {
  using Wide = unsigned __int128;
  // l1 bounds the whole text, with 1024 bytes for what surrounds the payload; l2 is the exact
  // padded base64 length of cap bytes. For a cap of 8,388,608 they are 11,185,834 and 11,184,812.
  // The 128-bit type keeps the product from overflowing for large caps.
  const Wide l1 = Wide{4} * cap / 3 + 1024;
  const Wide l2 = Wide{4} * ((Wide{cap} + 2) / 3);
  if (envelope_text.size() > l1) return refuse(kJsonTooLarge);
  if (!reject_duplicate_keys(envelope_text)) return refuse(kJsonAmbiguous);
  auto envelope = qv::json::from_json<Envelope>(envelope_text);
  if (!envelope) return refuse(kJsonSchema);
  // 64 bytes take 22 groups of four characters, hence 88.
  if (envelope->payload_base64.size() > l2 || envelope->signature_base64.size() != 88) return refuse(kSizes);
  auto payload = qv::base64_decode(envelope->payload_base64);
  if (!payload) return refuse(kPayloadBase64);
  auto signature = qv::base64_decode(envelope->signature_base64);
  if (!signature) return refuse(kSignatureBase64);
  // Encoded lengths do not settle decoded ones: 88 characters can hold 64 to 66 bytes depending on
  // padding, and 11,184,812 can hold 8,388,609, one more than the cap.
  if (payload->size() > cap || signature->size() != 64) return refuse(kTruncated);
  if (!ed25519_verify_strict(key, *payload, *signature)) return refuse(kBadSignature);
  return std::move(*payload);
}

Verdict<std::vector<std::uint8_t>> verify_signed_payload(std::string_view envelope_text, const ServerPublicKey& key) {
  return verify_signed_envelope(envelope_text, key, kSignedPayloadCap);
}

}  // namespace qv::reference_protocol
