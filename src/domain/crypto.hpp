#pragma once
// libcrypto (OpenSSL), opened on the first work that needs it (domain/lazy_library.hpp): encrypting or
// decrypting a profile's pages, sealing a copy, checking a signature or a token, deriving a key. A start that
// opens no encrypted profile does not load it (loading it cost about a millisecond of every start). Callers
// name its functions through `ossl::`, which answers as the function does when it fails (0, null, nothing done)
// when the library cannot be had (logged): every caller already treats that answer as a failure of the work.
// The one-shot SHA-256, the constant-time comparison and the wiping of secrets are libsodium's, which every start
// loads: they never fail.

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cstddef>
#include <type_traits>
#include <utility>

#include "domain/lazy_library.hpp"

namespace qv {

#define QV_CRYPTO_FUNCTIONS(X)                                                                                      \
  X(BN_bin2bn) X(BN_free) X(EVP_CIPHER_CTX_ctrl) X(EVP_CIPHER_CTX_free) X(EVP_CIPHER_CTX_new)                      \
  X(EVP_CIPHER_CTX_set_padding) X(EVP_CIPHER_fetch) X(EVP_DecryptFinal_ex) X(EVP_DecryptInit_ex)                    \
  X(EVP_DecryptInit_ex2) X(EVP_DecryptUpdate) X(EVP_Digest) X(EVP_DigestFinal_ex) X(EVP_DigestInit_ex)             \
  X(EVP_DigestUpdate) X(EVP_DigestVerify) X(EVP_DigestVerifyInit) X(EVP_EncryptFinal_ex) X(EVP_EncryptInit_ex)     \
  X(EVP_EncryptInit_ex2) X(EVP_EncryptUpdate) X(EVP_MAC_CTX_free) X(EVP_MAC_CTX_new) X(EVP_MAC_fetch)              \
  X(EVP_MAC_final) X(EVP_MAC_init) X(EVP_MAC_update) X(EVP_MD_CTX_free) X(EVP_MD_CTX_new) X(EVP_PKEY_CTX_free)     \
  X(EVP_PKEY_CTX_new_from_name) X(EVP_PKEY_free) X(EVP_PKEY_fromdata) X(EVP_PKEY_fromdata_init)                    \
  X(EVP_PKEY_get_bits) X(EVP_PKEY_new_raw_public_key) X(EVP_aes_256_ctr) X(EVP_aes_256_gcm) X(EVP_sha256)          \
  X(EVP_sha512) X(EVP_EncodeBlock) X(OSSL_PARAM_BLD_free) X(OSSL_PARAM_BLD_new) X(OSSL_PARAM_BLD_push_BN)          \
  X(OSSL_PARAM_BLD_to_param) X(OSSL_PARAM_construct_end) X(OSSL_PARAM_construct_utf8_string) X(OSSL_PARAM_free)    \
  X(PKCS5_PBKDF2_HMAC) X(RAND_bytes)
struct CryptoLibrary { QV_LAZY_TABLE(QV_CRYPTO_FUNCTIONS) };
const CryptoLibrary* crypto_library();

namespace ossl {

// Each function of the table under its own name: the library's answer, or its failure answer without it.
#define QV_CRYPTO_FORWARD(name)                                                 \
  template <class... A>                                                         \
  auto name(A&&... a) -> decltype(::name(std::forward<A>(a)...)) {              \
    using R = decltype(::name(std::forward<A>(a)...));                          \
    const CryptoLibrary* lib = crypto_library();                                \
    if (lib == nullptr) {                                                       \
      if constexpr (std::is_void_v<R>) {                                        \
        return;                                                                 \
      } else {                                                                  \
        return R{};                                                             \
      }                                                                         \
    }                                                                           \
    return lib->name(std::forward<A>(a)...);                                    \
  }
QV_CRYPTO_FUNCTIONS(QV_CRYPTO_FORWARD)
#undef QV_CRYPTO_FORWARD

// SHA-256 of `n` bytes into `md` (32 bytes); answers `md`.
unsigned char* SHA256(const unsigned char* d, std::size_t n, unsigned char* md);
// 0 when the `n` bytes are the same, in a time that does not depend on where they differ.
int CRYPTO_memcmp(const void* a, const void* b, std::size_t n);
// Zeroes `n` bytes in a way the compiler cannot leave out.
void OPENSSL_cleanse(void* p, std::size_t n);

}  // namespace ossl
}  // namespace qv
