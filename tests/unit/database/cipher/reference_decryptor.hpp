#pragma once
// An independent reader of the SQLCipher 4 default format, written for the tests with direct
// OpenSSL calls (none of the program's cipher code): it checks every page's HMAC-SHA512 and
// decrypts it, giving the plain SQLite image of the file. Our writer is checked against it, and it
// is itself checked against the file written by the reference SQLCipher build. It also reads a WAL
// as the reference build recovers it: frame checksums over the bytes on disk (encrypted pages).

#include <algorithm>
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

// The frames a WAL recovery keeps, in order: each frame's salts equal the header's, its cumulative
// checksum (over the first 8 bytes of its header and its page as stored on disk) matches, and it is
// followed by a commit frame that matches too. Empty when the header itself does not check.
struct WalFrame {
  std::uint32_t pgno = 0;
  std::uint32_t commit_size = 0;  // the database size in pages after a commit frame, else 0
  std::vector<std::uint8_t> page;  // as stored (encrypted)
};

inline std::vector<WalFrame> reference_wal_frames(const std::vector<std::uint8_t>& wal) {
  constexpr std::size_t page = 4096, header = 32, frame_header = 24;
  auto be32 = [&](std::size_t at) {
    return std::uint32_t{wal[at]} << 24 | std::uint32_t{wal[at + 1]} << 16 | std::uint32_t{wal[at + 2]} << 8 |
           std::uint32_t{wal[at + 3]};
  };
  std::vector<WalFrame> kept;
  if (wal.size() < header) return kept;
  const std::uint32_t magic = be32(0);
  if ((magic & ~1u) != 0x377f0682u || be32(4) != 3007000u || be32(8) != page) return kept;
  const bool big_endian_words = (magic & 1u) != 0;
  auto sum = [&](std::size_t at, std::size_t n, std::uint32_t& s0, std::uint32_t& s1) {
    for (std::size_t i = at; i < at + n; i += 8) {
      std::uint32_t w0, w1;
      if (big_endian_words) {
        w0 = be32(i);
        w1 = be32(i + 4);
      } else {
        w0 = std::uint32_t{wal[i]} | std::uint32_t{wal[i + 1]} << 8 | std::uint32_t{wal[i + 2]} << 16 |
             std::uint32_t{wal[i + 3]} << 24;
        w1 = std::uint32_t{wal[i + 4]} | std::uint32_t{wal[i + 5]} << 8 | std::uint32_t{wal[i + 6]} << 16 |
             std::uint32_t{wal[i + 7]} << 24;
      }
      s0 += w0 + s1;
      s1 += w1 + s0;
    }
  };
  std::uint32_t s0 = 0, s1 = 0;
  sum(0, 24, s0, s1);
  if (s0 != be32(24) || s1 != be32(28)) return kept;
  std::vector<WalFrame> pending;
  for (std::size_t at = header; at + frame_header + page <= wal.size(); at += frame_header + page) {
    if (!std::equal(wal.begin() + at + 8, wal.begin() + at + 16, wal.begin() + 16) || be32(at) == 0) break;
    sum(at, 8, s0, s1);
    sum(at + frame_header, page, s0, s1);
    if (s0 != be32(at + 16) || s1 != be32(at + 20)) break;
    WalFrame f;
    f.pgno = be32(at);
    f.commit_size = be32(at + 4);
    f.page.assign(wal.begin() + at + frame_header, wal.begin() + at + frame_header + page);
    pending.push_back(std::move(f));
    if (pending.back().commit_size != 0) {
      for (auto& p : pending) kept.push_back(std::move(p));
      pending.clear();
    }
  }
  return kept;
}

// The database as a reader sees it after recovering the WAL: the committed frames applied to the
// file, in order, then the size of the last commit; then decrypted as above.
inline std::optional<std::vector<std::uint8_t>> reference_decrypt_with_wal(std::vector<std::uint8_t> file,
                                                                           const std::vector<std::uint8_t>& wal,
                                                                           std::span<const std::uint8_t, 32> key) {
  constexpr std::size_t page = 4096;
  std::uint32_t size = static_cast<std::uint32_t>(file.size() / page);
  for (const auto& f : reference_wal_frames(wal)) {
    if (file.size() < std::size_t{f.pgno} * page) file.resize(std::size_t{f.pgno} * page);
    std::copy(f.page.begin(), f.page.end(), file.begin() + static_cast<std::ptrdiff_t>((f.pgno - 1) * page));
    if (f.commit_size != 0) size = f.commit_size;
  }
  file.resize(std::size_t{size} * page);
  return reference_decrypt(file, key);
}

}  // namespace qv::test
