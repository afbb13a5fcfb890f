/*
 * Looks up the OpenSSL table on demand, while hashing, comparison and wiping go straight to
 * libsodium and so work without it.
 */
#include "domain/crypto.hpp"

#include <sodium.h>

namespace qv {

const CryptoLibrary* crypto_library() { return lazy_table<CryptoLibrary>(QV_SONAME_CRYPTO, "OpenSSL"); }

namespace ossl {

unsigned char* SHA256(const unsigned char* d, std::size_t n, unsigned char* md) {
  crypto_hash_sha256(md, d, n);
  return md;
}

// Any difference gives 1, never an order.
int CRYPTO_memcmp(const void* a, const void* b, std::size_t n) { return sodium_memcmp(a, b, n) == 0 ? 0 : 1; }

void OPENSSL_cleanse(void* p, std::size_t n) { sodium_memzero(p, n); }

}  // namespace ossl
}  // namespace qv
