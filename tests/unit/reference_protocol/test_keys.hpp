/*
 * Each object holds one private key for its lifetime and derives the rest from it on demand. The
 * public half leaves as PEM and comes back through parse_server_public_key; signatures are
 * computed over the raw payload bytes and Base64 is applied afterwards, so an envelope matches the
 * public key of the object that made it. The static helpers take their parts from the caller,
 * which lets a test pair a payload with another signature.
 */
#pragma once
// Ed25519 key pairs made when the tests run, and envelopes signed with them. Nothing here is linked into
// the product.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "domain/encoding.hpp"
#include "reference_protocol/signed_envelope.hpp"

namespace qv::reference_protocol::test {

class TestKey {
 public:
  TestKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free) {
    if (!key_) throw std::runtime_error("Ed25519 key generation failed");
  }

  std::string public_pem() const {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_PUBKEY(bio.get(), key_.get());
    char* data = nullptr;
    long n = BIO_get_mem_data(bio.get(), &data);
    // The memory BIO owns these bytes, adds no terminating NUL and is freed on return, hence a
    // copy by length.
    return std::string(data, static_cast<std::size_t>(n));
  }

  ServerPublicKey public_key() const { return parse_server_public_key(public_pem()).value(); }

  std::vector<std::uint8_t> sign(std::string_view message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::vector<std::uint8_t> sig(64);
    std::size_t len = sig.size();
    // Ed25519 hashes internally: the digest argument stays null and the whole message goes in one
    // call.
    if (EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(ctx.get(), sig.data(), &len, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1)
      throw std::runtime_error("Ed25519 signing failed");
    return sig;
  }

  // {"payloadBase64":…,"signatureBase64":…} signed over the payload bytes.
  std::string envelope(std::string_view payload) const {
    return envelope_of(base64(payload), qv::base64_encode(sign(payload)));
  }

  static std::string base64(std::string_view bytes) {
    return qv::base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  }
  // Inserts both texts unescaped; Base64 has no character that JSON needs escaped.
  static std::string envelope_of(std::string_view payload_b64, std::string_view signature_b64) {
    return R"({"payloadBase64":")" + std::string(payload_b64) + R"(","signatureBase64":")" + std::string(signature_b64) +
           R"("})";
  }

 private:
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
};

}  // namespace qv::reference_protocol::test
