#pragma once
// An independent reader of the SQLCipher 4 default format, written for the tests with direct
// OpenSSL calls (none of the program's cipher code): it checks every page's HMAC-SHA512 and
// decrypts it, giving the plain SQLite image of the file. Our writer is checked against it, and it
// is itself checked against the file written by the reference SQLCipher build.

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace qv::test {

inline std::optional<std::vector<std::uint8_t>> reference_decrypt(const std::vector<std::uint8_t>& file,
                                                                  std::span<const std::uint8_t, 32> key) {
  constexpr std::size_t page = 4096, reserve = 80, mac_size = 64;
  if (file.empty() || file.size() % page != 0) return std::nullopt;
  std::uint8_t mac_salt[16];
  for (int i = 0; i < 16; ++i) mac_salt[i] = file[i] ^ 0x3a;
  std::uint8_t mac_key[32];
  if (PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(key.data()), 32, mac_salt, 16, 2, EVP_sha512(), 32, mac_key) != 1) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> out(file.size());
  for (std::size_t index = 0; index < file.size() / page; ++index) {
    const std::uint32_t pgno = static_cast<std::uint32_t>(index + 1);
    const std::uint8_t* p = file.data() + index * page;
    std::uint8_t* o = out.data() + index * page;
    const std::size_t skip = pgno == 1 ? 16 : 0;
    std::vector<std::uint8_t> signed_part(p + skip, p + page - mac_size);
    for (int i = 0; i < 4; ++i) signed_part.push_back(static_cast<std::uint8_t>(pgno >> (8 * i)));
    std::uint8_t mac[64];
    unsigned int mac_len = 0;
    HMAC(EVP_sha512(), mac_key, 32, signed_part.data(), signed_part.size(), mac, &mac_len);
    if (mac_len != mac_size || std::memcmp(mac, p + page - mac_size, mac_size) != 0) return std::nullopt;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n1 = 0, n2 = 0;
    bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), p + page - reserve) == 1 &&
              EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
              EVP_DecryptUpdate(ctx, o + skip, &n1, p + skip, static_cast<int>(page - reserve - skip)) == 1 &&
              EVP_DecryptFinal_ex(ctx, o + skip + n1, &n2) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) return std::nullopt;
    if (pgno == 1) std::memcpy(o, "SQLite format 3", 16);
    std::memcpy(o + page - reserve, p + page - reserve, reserve);
  }
  return out;
}

}  // namespace qv::test
