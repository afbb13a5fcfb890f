#pragma once
// The SQLCipher 4 page format with its default settings: 4096-byte pages whose last 80 bytes hold a
// random 16-byte IV and an HMAC-SHA512 over (encrypted bytes, IV, page number little-endian); the
// page is AES-256-CBC encrypted without padding; page 1 keeps the 16-byte salt in clear where
// SQLite's "SQLite format 3" magic would be. A raw key is used as it stands; a passphrase goes
// through PBKDF2-HMAC-SHA512 (256,000 iterations) over the salt; the HMAC key is PBKDF2-HMAC-SHA512
// (2 iterations) of the encryption key over the salt with every byte XORed with 0x3a.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "database/cipher/locked_bytes.hpp"

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;
typedef struct evp_mac_ctx_st EVP_MAC_CTX;

namespace qv::database::cipher {

inline constexpr std::size_t kPageSize = 4096;
inline constexpr std::size_t kReserve = 80;
inline constexpr std::size_t kSaltSize = 16;
inline constexpr std::size_t kIvSize = 16;
inline constexpr std::size_t kHmacSize = 64;
inline constexpr std::size_t kKeySize = 32;
inline constexpr std::size_t kUsable = kPageSize - kReserve;  // 4016: encrypted bytes end here
inline constexpr int kPassphraseIterations = 256'000;
inline constexpr int kHmacKeyIterations = 2;
inline constexpr std::uint8_t kHmacSaltMask = 0x3a;

// The key a database is opened with, as SQLCipher reads a key text: "x'<64 hex digits>'" is a raw
// key, "x'<96 hex digits>'" a raw key followed by the salt, the empty text means no encryption,
// anything else is a passphrase. Held in locked memory.
class KeySpec {
 public:
  enum class Kind : std::uint8_t { None, Raw, RawWithSalt, Passphrase };

  static KeySpec parse(std::span<const char> text);

  Kind kind() const { return kind_; }
  std::span<const std::uint8_t> bytes() const { return {bytes_.data(), length_}; }

 private:
  KeySpec(Kind kind, std::size_t capacity) : kind_(kind), bytes_(capacity == 0 ? 1 : capacity) {}
  Kind kind_;
  LockedBytes bytes_;
  std::size_t length_ = 0;
};

class CryptoWorkers;

// One page to encrypt: its number, its clear image (kPageSize bytes) and where its stored form goes.
struct PageToEncrypt {
  std::uint32_t pgno;
  const std::uint8_t* plain;
  std::uint8_t* out;
};

// One page to verify and decrypt: its number, its stored form, where its clear image goes, and whether
// it authenticated.
struct PageToDecrypt {
  std::uint32_t pgno;
  const std::uint8_t* in;
  std::uint8_t* out;
  bool ok;
};

// Encrypts and verifies pages of one database (one key, one salt). Not thread-safe: it belongs to
// the files of one pager.
class PageCodec {
 public:
  // Null when the crypto library fails. `salt` is ignored for a key that carries its own.
  static std::unique_ptr<PageCodec> create(const KeySpec& key, std::span<const std::uint8_t, kSaltSize> salt);
  ~PageCodec();
  PageCodec(const PageCodec&) = delete;
  PageCodec& operator=(const PageCodec&) = delete;

  std::span<const std::uint8_t, kSaltSize> salt() const {
    return std::span<const std::uint8_t, kSaltSize>(keys_.data() + 2 * kKeySize, kSaltSize);
  }

  // One plaintext page (kPageSize bytes) into its on-disk form; false when the crypto library fails.
  bool encrypt(std::uint32_t pgno, const std::uint8_t* plain, std::uint8_t* out);
  // The same for many pages at once, shared with a few helper threads when there are enough of them:
  // a large commit spends most of its time encrypting otherwise. False when any page fails.
  bool encrypt_pages(std::span<const PageToEncrypt> pages);
  // encrypt_pages in two steps: the helpers start on the pages (which must stay in place, and this codec
  // unused, until finish_pages), the caller goes on with other work; finish_pages takes the pages left
  // and waits for the rest. One start at a time.
  void start_pages(std::span<const PageToEncrypt> pages);
  bool finish_pages();

  // decrypt for many pages at once, shared with the helper threads like encrypt_pages; each page says
  // whether it authenticated.
  void decrypt_pages(std::span<PageToDecrypt> pages);

  struct Run;
  // Verifies the HMAC, then decrypts; false when the page does not authenticate. `in` and `out`
  // must not overlap. Page 1 comes out with the "SQLite format 3" magic in place of the salt; the
  // reserved bytes come out as zeros.
  bool decrypt(std::uint32_t pgno, const std::uint8_t* in, std::uint8_t* out);

  // True once a page has authenticated with this key: the key is then known to be right.
  bool proven() const { return proven_; }

 private:
  PageCodec();
  bool init_contexts();
  // The shared helper threads, with a copy of this codec for each; null when there are none.
  CryptoWorkers* workers_for_helpers();
  bool mac(std::uint32_t pgno, const std::uint8_t* page, std::uint8_t* out);
  bool next_iv(std::uint8_t* iv);

  LockedBytes keys_;  // encryption key, HMAC key, salt
  EVP_CIPHER_CTX* enc_ = nullptr;
  EVP_CIPHER_CTX* dec_ = nullptr;
  EVP_MAC_CTX* mac_ = nullptr;
  bool proven_ = false;
  // Copies of this codec for the helper threads of encrypt_pages (a context serves one thread), made on
  // first use.
  std::vector<std::unique_ptr<PageCodec>> helpers_;
  std::unique_ptr<Run> run_;
  // IVs are drawn from the random generator in batches: one draw per page cost as much as the
  // page's HMAC. A batch belongs to the process that drew it (a forked child draws its own).
  std::uint8_t iv_pool_[256 * kIvSize] = {};
  std::size_t iv_used_ = sizeof iv_pool_;
  unsigned iv_generation_ = 0;
};

}  // namespace qv::database::cipher
