#include "database/cipher/page_codec.hpp"

#include <atomic>
#include <cstring>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <pthread.h>

namespace qv::database::cipher {
namespace {

constexpr char kMagic[] = "SQLite format 3";  // 15 characters and the terminating zero: 16 bytes

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The digits of "x'…'" when the text has that form with only hexadecimal digits inside.
std::span<const char> raw_key_digits(std::span<const char> text) {
  if (text.size() < 3 || (text[0] != 'x' && text[0] != 'X') || text[1] != '\'' || text.back() != '\'') return {};
  auto digits = text.subspan(2, text.size() - 3);
  for (char c : digits) {
    if (hex_value(c) < 0) return {};
  }
  return digits;
}

const EVP_CIPHER* aes_256_cbc() {
  static EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
  return cipher;
}

EVP_MAC* hmac_algorithm() {
  static EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  return mac;
}

}  // namespace

KeySpec KeySpec::parse(std::span<const char> text) {
  if (text.empty()) return KeySpec(Kind::None, 0);
  auto digits = raw_key_digits(text);
  if (digits.size() == 2 * kKeySize || digits.size() == 2 * (kKeySize + kSaltSize)) {
    KeySpec spec(digits.size() == 2 * kKeySize ? Kind::Raw : Kind::RawWithSalt, digits.size() / 2);
    for (std::size_t i = 0; i < digits.size() / 2; ++i) {
      spec.bytes_.data()[i] = static_cast<std::uint8_t>(hex_value(digits[2 * i]) << 4 | hex_value(digits[2 * i + 1]));
    }
    spec.length_ = digits.size() / 2;
    return spec;
  }
  KeySpec spec(Kind::Passphrase, text.size());
  std::memcpy(spec.bytes_.data(), text.data(), text.size());
  spec.length_ = text.size();
  return spec;
}

PageCodec::PageCodec() : keys_(2 * kKeySize + kSaltSize) {}

PageCodec::~PageCodec() {
  EVP_CIPHER_CTX_free(enc_);
  EVP_CIPHER_CTX_free(dec_);
  EVP_MAC_CTX_free(mac_);
}

std::unique_ptr<PageCodec> PageCodec::create(const KeySpec& key, std::span<const std::uint8_t, kSaltSize> salt) {
  if (key.kind() == KeySpec::Kind::None) return nullptr;
  std::unique_ptr<PageCodec> codec(new PageCodec());
  std::uint8_t* enc_key = codec->keys_.data();
  std::uint8_t* hmac_key = enc_key + kKeySize;
  std::uint8_t* own_salt = hmac_key + kKeySize;
  auto bytes = key.bytes();
  switch (key.kind()) {
    case KeySpec::Kind::Raw:
      std::memcpy(enc_key, bytes.data(), kKeySize);
      std::memcpy(own_salt, salt.data(), kSaltSize);
      break;
    case KeySpec::Kind::RawWithSalt:
      std::memcpy(enc_key, bytes.data(), kKeySize);
      std::memcpy(own_salt, bytes.data() + kKeySize, kSaltSize);
      break;
    case KeySpec::Kind::Passphrase:
      std::memcpy(own_salt, salt.data(), kSaltSize);
      if (PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), own_salt,
                            kSaltSize, kPassphraseIterations, EVP_sha512(), kKeySize, enc_key) != 1) {
        return nullptr;
      }
      break;
    case KeySpec::Kind::None:
      return nullptr;
  }
  std::uint8_t hmac_salt[kSaltSize];
  for (std::size_t i = 0; i < kSaltSize; ++i) hmac_salt[i] = own_salt[i] ^ kHmacSaltMask;
  int derived = PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(enc_key), kKeySize, hmac_salt, kSaltSize,
                                  kHmacKeyIterations, EVP_sha512(), kKeySize, hmac_key);
  if (derived != 1 || aes_256_cbc() == nullptr || hmac_algorithm() == nullptr) return nullptr;

  codec->enc_ = EVP_CIPHER_CTX_new();
  codec->dec_ = EVP_CIPHER_CTX_new();
  codec->mac_ = EVP_MAC_CTX_new(hmac_algorithm());
  if (codec->enc_ == nullptr || codec->dec_ == nullptr || codec->mac_ == nullptr) return nullptr;
  std::uint8_t zero_iv[kIvSize] = {};
  if (EVP_EncryptInit_ex2(codec->enc_, aes_256_cbc(), enc_key, zero_iv, nullptr) != 1 ||
      EVP_DecryptInit_ex2(codec->dec_, aes_256_cbc(), enc_key, zero_iv, nullptr) != 1) {
    return nullptr;
  }
  EVP_CIPHER_CTX_set_padding(codec->enc_, 0);
  EVP_CIPHER_CTX_set_padding(codec->dec_, 0);
  char digest[] = "SHA512";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_construct_end()};
  if (EVP_MAC_init(codec->mac_, hmac_key, kKeySize, params) != 1) return nullptr;
  return codec;
}

bool PageCodec::mac(std::uint32_t pgno, const std::uint8_t* page, std::uint8_t* out) {
  const std::size_t start = pgno == 1 ? kSaltSize : 0;
  const std::uint8_t le[4] = {static_cast<std::uint8_t>(pgno), static_cast<std::uint8_t>(pgno >> 8),
                              static_cast<std::uint8_t>(pgno >> 16), static_cast<std::uint8_t>(pgno >> 24)};
  std::size_t written = 0;
  // Re-initialising without a key keeps the key set at creation.
  return EVP_MAC_init(mac_, nullptr, 0, nullptr) == 1 &&
         EVP_MAC_update(mac_, page + start, kUsable + kIvSize - start) == 1 && EVP_MAC_update(mac_, le, 4) == 1 &&
         EVP_MAC_final(mac_, out, &written, kHmacSize) == 1 && written == kHmacSize;
}

namespace {

// Counts the forks of the process as they happen in the child, without a system call per page.
std::atomic<unsigned> g_fork_generation{0};

unsigned fork_generation() {
  static const bool registered = [] {
    ::pthread_atfork(nullptr, nullptr, [] { g_fork_generation.fetch_add(1, std::memory_order_relaxed); });
    return true;
  }();
  (void)registered;
  return g_fork_generation.load(std::memory_order_relaxed);
}

}  // namespace

bool PageCodec::next_iv(std::uint8_t* iv) {
  const unsigned generation = fork_generation();
  if (iv_used_ == sizeof iv_pool_ || generation != iv_generation_) {
    if (RAND_bytes(iv_pool_, sizeof iv_pool_) != 1) return false;
    iv_used_ = 0;
    iv_generation_ = generation;
  }
  std::memcpy(iv, iv_pool_ + iv_used_, kIvSize);
  iv_used_ += kIvSize;
  return true;
}

bool PageCodec::encrypt(std::uint32_t pgno, const std::uint8_t* plain, std::uint8_t* out) {
  const std::size_t start = pgno == 1 ? kSaltSize : 0;
  std::uint8_t* iv = out + kUsable;
  if (!next_iv(iv)) return false;
  int n = 0;
  if (EVP_EncryptInit_ex2(enc_, nullptr, nullptr, iv, nullptr) != 1 ||
      EVP_EncryptUpdate(enc_, out + start, &n, plain + start, static_cast<int>(kUsable - start)) != 1 ||
      n != static_cast<int>(kUsable - start)) {
    return false;
  }
  if (pgno == 1) std::memcpy(out, salt().data(), kSaltSize);
  return mac(pgno, out, out + kUsable + kIvSize);
}

bool PageCodec::decrypt(std::uint32_t pgno, const std::uint8_t* in, std::uint8_t* out) {
  std::uint8_t expected[kHmacSize];
  if (!mac(pgno, in, expected) || CRYPTO_memcmp(expected, in + kUsable + kIvSize, kHmacSize) != 0) return false;
  const std::size_t start = pgno == 1 ? kSaltSize : 0;
  int n = 0;
  if (EVP_DecryptInit_ex2(dec_, nullptr, nullptr, in + kUsable, nullptr) != 1 ||
      EVP_DecryptUpdate(dec_, out + start, &n, in + start, static_cast<int>(kUsable - start)) != 1 ||
      n != static_cast<int>(kUsable - start)) {
    return false;
  }
  if (pgno == 1) std::memcpy(out, kMagic, kSaltSize);
  // SQLite never writes the reserved bytes: presenting them as zeros keeps every page image the same
  // from write to read, which the WAL's checksums over whole images rely on.
  std::memset(out + kUsable, 0, kReserve);
  proven_ = true;
  return true;
}

}  // namespace qv::database::cipher
