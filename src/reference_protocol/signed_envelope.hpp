#pragma once
// Signed envelopes of the documentary server: {"payloadBase64","signatureBase64"} with an Ed25519
// signature over the payload bytes; the server's public key; the strict duplicate-key scan that every
// server-supplied JSON document passes before it is read.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain/json/json.hpp"
#include "reference_protocol/verdict.hpp"

namespace qv::reference_protocol {

// The refusals of a server-supplied JSON document, shared by every reader of one.
inline constexpr Message kJsonTooLarge = "JSON trop volumineux";
inline constexpr Message kJsonAmbiguous = "JSON ambigu ou invalide";
inline constexpr Message kJsonSchema = "Schéma JSON invalide";

// Caps of the payload in bytes.
inline constexpr std::uint64_t kSignedPayloadCap = 8'388'608;      // catalogues, manifests, releases
inline constexpr std::uint64_t kProcedurePackageCap = 33'619'968;  // 32 MiB + 64 KiB

struct Envelope {
  std::string payload_base64;
  std::string signature_base64;
  bool operator==(const Envelope&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Envelope", field("payloadBase64", &Envelope::payload_base64),
                  field("signatureBase64", &Envelope::signature_base64));
  }
};

// The server's Ed25519 public key: the 32-byte encoded point exactly as its SubjectPublicKeyInfo carries
// it, checked to be a curve point of more than small order. Immutable, cheap to copy, shareable.
class ServerPublicKey {
 public:
  const std::array<std::uint8_t, 32>& encoded() const { return point_; }

 private:
  friend Verdict<ServerPublicKey> parse_server_public_key(std::string_view pem);
  std::array<std::uint8_t, 32> point_{};
};

// PEM "PUBLIC KEY" holding a DER Ed25519 SubjectPublicKeyInfo (44 bytes). "Clé Ed25519/SPKI invalide",
// or "Clé faible" for a point of small order.
Verdict<ServerPublicKey> parse_server_public_key(std::string_view pem);

// The verified payload bytes (at most cap bytes), or the message of the first failing step.
Verdict<std::vector<std::uint8_t>> verify_signed_envelope(std::string_view envelope_text, const ServerPublicKey& key,
                                                         std::uint64_t cap);
// The same with the 8 MiB cap.
Verdict<std::vector<std::uint8_t>> verify_signed_payload(std::string_view envelope_text, const ServerPublicKey& key);

// One full strict parse of a JSON text: well-formed, at most 127 nested containers, numbers within the
// doubles, no key repeated inside one object (keys compared after their escapes are decoded). The
// failure's text ("Clé dupliquée" or the reader's own) is for diagnosis only: callers answer
// "JSON ambigu ou invalide".
std::expected<void, qv::json::ReadError> reject_duplicate_keys(std::string_view text);

// 64 bytes, each 0-9 or a-f.
bool is_sha256_hex(std::string_view text);

// Strict Ed25519 verification of `signature` over `message` (S below the group order, R a curve point,
// neither R nor the key of small order, cofactorless equation).
bool ed25519_verify_strict(const ServerPublicKey& key, std::span<const std::uint8_t> message,
                           std::span<const std::uint8_t> signature);

// The public keys this build carries (PEM text, set when the product is built; empty in a build made
// without them, which then refuses every envelope with "Clé Ed25519/SPKI invalide").
std::string_view embedded_catalog_key_pem();
std::string_view embedded_permit_key_pem();

}  // namespace qv::reference_protocol
