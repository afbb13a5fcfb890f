#include "database/cipher/page_codec.hpp"
#include "domain/crypto.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <pthread.h>

#include "domain/encoding.hpp"

namespace qv::database::cipher {
namespace {

constexpr char kMagic[] = "SQLite format 3";  // 15 characters and the terminating zero: 16 bytes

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
  static EVP_CIPHER* cipher = ossl::EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
  return cipher;
}

EVP_MAC* hmac_algorithm() {
  static EVP_MAC* mac = ossl::EVP_MAC_fetch(nullptr, "HMAC", nullptr);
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
      if (ossl::PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), own_salt,
                            kSaltSize, kPassphraseIterations, ossl::EVP_sha512(), kKeySize, enc_key) != 1) {
        return nullptr;
      }
      break;
    case KeySpec::Kind::None:
      return nullptr;
  }
  std::uint8_t hmac_salt[kSaltSize];
  for (std::size_t i = 0; i < kSaltSize; ++i) hmac_salt[i] = own_salt[i] ^ kHmacSaltMask;
  int derived = ossl::PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(enc_key), kKeySize, hmac_salt, kSaltSize,
                                  kHmacKeyIterations, ossl::EVP_sha512(), kKeySize, hmac_key);
  if (derived != 1 || !codec->init_contexts()) return nullptr;
  return codec;
}

bool PageCodec::init_contexts() {
  if (aes_256_cbc() == nullptr || hmac_algorithm() == nullptr) return false;
  const std::uint8_t* enc_key = keys_.data();
  const std::uint8_t* hmac_key = enc_key + kKeySize;
  enc_ = ossl::EVP_CIPHER_CTX_new();
  dec_ = ossl::EVP_CIPHER_CTX_new();
  mac_ = ossl::EVP_MAC_CTX_new(hmac_algorithm());
  if (enc_ == nullptr || dec_ == nullptr || mac_ == nullptr) return false;
  std::uint8_t zero_iv[kIvSize] = {};
  if (ossl::EVP_EncryptInit_ex2(enc_, aes_256_cbc(), enc_key, zero_iv, nullptr) != 1 ||
      ossl::EVP_DecryptInit_ex2(dec_, aes_256_cbc(), enc_key, zero_iv, nullptr) != 1) {
    return false;
  }
  ossl::EVP_CIPHER_CTX_set_padding(enc_, 0);
  ossl::EVP_CIPHER_CTX_set_padding(dec_, 0);
  char digest[] = "SHA512";
  OSSL_PARAM params[] = {ossl::OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                         ossl::OSSL_PARAM_construct_end()};
  return ossl::EVP_MAC_init(mac_, hmac_key, kKeySize, params) == 1;
}

bool PageCodec::mac(std::uint32_t pgno, const std::uint8_t* page, std::uint8_t* out) {
  const std::size_t start = pgno == 1 ? kSaltSize : 0;
  const std::uint8_t le[4] = {static_cast<std::uint8_t>(pgno), static_cast<std::uint8_t>(pgno >> 8),
                              static_cast<std::uint8_t>(pgno >> 16), static_cast<std::uint8_t>(pgno >> 24)};
  std::size_t written = 0;
  // Re-initialising without a key keeps the key set at creation.
  return ossl::EVP_MAC_init(mac_, nullptr, 0, nullptr) == 1 &&
         ossl::EVP_MAC_update(mac_, page + start, kUsable + kIvSize - start) == 1 &&
         ossl::EVP_MAC_update(mac_, le, 4) == 1 && ossl::EVP_MAC_final(mac_, out, &written, kHmacSize) == 1 &&
         written == kHmacSize;
}

namespace {

// Counts the forks of the process as they happen in the child, without a system call per page.
std::atomic<unsigned> g_fork_generation{0};

// The helper threads of encrypt_pages, shared by every codec of the process; made on first use. A forked
// child has none of its parent's threads (and may have inherited the lock held): it forgets both.
CryptoWorkers* g_workers = nullptr;
std::mutex* g_workers_lock = new std::mutex;
// What a child left behind, kept reachable: it is never used again.
CryptoWorkers* g_parent_workers = nullptr;
std::mutex* g_parent_workers_lock = nullptr;

void register_fork_handler() {
  static const bool registered = [] {
    ::pthread_atfork(nullptr, nullptr, [] {
      g_fork_generation.fetch_add(1, std::memory_order_relaxed);
      g_parent_workers = g_workers;
      g_parent_workers_lock = g_workers_lock;
      g_workers = nullptr;
      g_workers_lock = new std::mutex;
    });
    return true;
  }();
  (void)registered;
}

unsigned fork_generation() {
  register_fork_handler();
  return g_fork_generation.load(std::memory_order_relaxed);
}

// More helpers than this gain little: the commit that feeds them has its own work between batches.
constexpr unsigned kMostHelpers = 7;

}  // namespace

// A task run by the caller (participant 0) and by the helper threads (1 to size()) that wake in time to share it.
struct CryptoTask {
  void (*run)(void* arg, unsigned participant) = nullptr;
  void* arg = nullptr;
};

class CryptoWorkers {
 public:
  // As many helpers as threads could be had, up to `helpers`.
  explicit CryptoWorkers(unsigned helpers) {
    try {
      for (unsigned i = 1; i <= helpers; ++i) {
        std::thread([this, i] { loop(i); }).detach();
        helpers_ = i;
      }
    } catch (const std::system_error&) {
    }
  }

  unsigned size() const { return helpers_; }

  // Hands the task to the helpers and returns at once; false, with nothing started, when another task
  // holds them. finish() must follow, on any thread.
  bool try_start(CryptoTask task) {
    bool expected = false;
    if (!busy_.compare_exchange_strong(expected, true)) return false;
    {
      std::lock_guard lock(mutex_);
      task_ = task;
      open_ = true;
      ++round_;
    }
    wake_.notify_all();
    return true;
  }

  // Takes the calling thread's share of the task started (participant 0), which goes on until no work is left,
  // then waits for the helpers that took part. A helper not awake by then is not waited for: on a loaded
  // machine it may wait milliseconds for a processor, and the caller has done its share meanwhile.
  void finish(CryptoTask task) {
    task.run(task.arg, 0);
    {
      std::unique_lock lock(mutex_);
      open_ = false;
      done_.wait(lock, [&] { return running_ == 0; });
    }
    busy_.store(false);
  }

 private:
  void loop(unsigned participant) {
    std::uint64_t seen = 0;
    for (;;) {
      CryptoTask task;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return round_ != seen; });
        seen = round_;
        // Closed: the caller finished the task without this helper, and its pages may be gone.
        if (!open_) continue;
        ++running_;
        task = task_;
      }
      task.run(task.arg, participant);
      std::lock_guard lock(mutex_);
      if (--running_ == 0 && !open_) done_.notify_one();
    }
  }

  unsigned helpers_ = 0;
  std::atomic<bool> busy_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  CryptoTask task_;
  bool open_ = false;     // helpers may still join the current task
  unsigned running_ = 0;  // helpers inside the current task
  std::uint64_t round_ = 0;
};

namespace {

// Null on a machine of one core, or when no thread could be had: the caller then encrypts alone. The
// threads live as long as the process (they hold no key: each task brings its codecs).
CryptoWorkers* shared_workers() {
  register_fork_handler();
  std::lock_guard lock(*g_workers_lock);
  if (g_workers == nullptr) {
    // Half the cores, so that a commit leaves the rest of the machine its share.
    const unsigned cores = std::thread::hardware_concurrency();
    if (cores < 2) return nullptr;
    g_workers = new CryptoWorkers(std::min(cores / 2, kMostHelpers));
  }
  return g_workers->size() > 0 ? g_workers : nullptr;
}

}  // namespace

bool PageCodec::next_iv(std::uint8_t* iv) {
  const unsigned generation = fork_generation();
  if (iv_used_ == sizeof iv_pool_ || generation != iv_generation_) {
    if (ossl::RAND_bytes(iv_pool_, sizeof iv_pool_) != 1) return false;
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
  if (ossl::EVP_EncryptInit_ex2(enc_, nullptr, nullptr, iv, nullptr) != 1 ||
      ossl::EVP_EncryptUpdate(enc_, out + start, &n, plain + start, static_cast<int>(kUsable - start)) != 1 ||
      n != static_cast<int>(kUsable - start)) {
    return false;
  }
  if (pgno == 1) std::memcpy(out, salt().data(), kSaltSize);
  return mac(pgno, out, out + kUsable + kIvSize);
}

// The pages of one start_pages, shared between the threads that encrypt them.
struct PageCodec::Run {
  std::span<const PageToEncrypt> pages;
  std::span<PageToDecrypt> to_decrypt;  // decrypt_pages: these instead
  PageCodec* codecs[kMostHelpers + 1] = {};
  std::atomic<std::size_t> next{0};
  std::atomic<bool> ok{true};
  CryptoWorkers* workers = nullptr;  // null: the pages are done
};

namespace {

void encrypt_share(void* arg, unsigned participant) {
  auto* run = static_cast<PageCodec::Run*>(arg);
  PageCodec* codec = run->codecs[participant];
  constexpr std::size_t kChunk = 4;
  const std::size_t n = run->pages.size();
  bool ok = true;
  for (std::size_t i = run->next.fetch_add(kChunk); i < n; i = run->next.fetch_add(kChunk)) {
    for (std::size_t j = i; j < std::min(i + kChunk, n); ++j) {
      ok &= codec->encrypt(run->pages[j].pgno, run->pages[j].plain, run->pages[j].out);
    }
  }
  if (!ok) run->ok.store(false);
}

void decrypt_share(void* arg, unsigned participant) {
  auto* run = static_cast<PageCodec::Run*>(arg);
  PageCodec* codec = run->codecs[participant];
  constexpr std::size_t kChunk = 2;
  const std::size_t n = run->to_decrypt.size();
  for (std::size_t i = run->next.fetch_add(kChunk); i < n; i = run->next.fetch_add(kChunk)) {
    for (std::size_t j = i; j < std::min(i + kChunk, n); ++j) {
      PageToDecrypt& page = run->to_decrypt[j];
      page.ok = codec->decrypt(page.pgno, page.in, page.out);
    }
  }
}

}  // namespace

void PageCodec::decrypt_pages(std::span<PageToDecrypt> pages) {
  // Never while an encryption runs: both use the helpers and this codec.
  finish_pages();
  Run run;
  run.to_decrypt = pages;
  CryptoWorkers* workers = pages.size() >= 8 ? workers_for_helpers() : nullptr;
  run.codecs[0] = this;
  for (std::size_t i = 0; workers != nullptr && i < workers->size(); ++i) run.codecs[i + 1] = helpers_[i].get();
  if (workers != nullptr && workers->try_start({decrypt_share, &run})) {
    workers->finish({decrypt_share, &run});
  } else {
    decrypt_share(&run, 0);
  }
  for (const PageToDecrypt& page : pages) {
    if (page.ok) proven_ = true;
  }
}

CryptoWorkers* PageCodec::workers_for_helpers() {
  CryptoWorkers* workers = shared_workers();
  if (workers == nullptr) return nullptr;
  while (helpers_.size() < workers->size()) {
    std::unique_ptr<PageCodec> helper(new PageCodec());
    std::memcpy(helper->keys_.data(), keys_.data(), keys_.size());
    if (!helper->init_contexts()) break;
    helpers_.push_back(std::move(helper));
  }
  return helpers_.size() < workers->size() ? nullptr : workers;
}

void PageCodec::start_pages(std::span<const PageToEncrypt> pages) {
  if (run_ == nullptr) run_ = std::make_unique<Run>();
  Run& run = *run_;
  run.pages = pages;
  run.next.store(0);
  run.ok.store(true);
  run.workers = nullptr;
  // Below this, waking the helpers costs about what they would save.
  constexpr std::size_t kWorthSharing = 16;
  CryptoWorkers* workers = pages.size() >= kWorthSharing ? workers_for_helpers() : nullptr;
  run.codecs[0] = this;
  for (std::size_t i = 0; workers != nullptr && i < workers->size(); ++i) run.codecs[i + 1] = helpers_[i].get();
  if (workers != nullptr && workers->try_start({encrypt_share, &run})) {
    run.workers = workers;
    return;
  }
  encrypt_share(&run, 0);
}

bool PageCodec::finish_pages() {
  if (run_ == nullptr) return true;
  Run& run = *run_;
  if (run.workers != nullptr) {
    run.workers->finish({encrypt_share, &run});
    run.workers = nullptr;
  }
  return run.ok.load();
}

PageCodec::~PageCodec() {
  finish_pages();  // no helper may still use the contexts
  ossl::EVP_CIPHER_CTX_free(enc_);
  ossl::EVP_CIPHER_CTX_free(dec_);
  ossl::EVP_MAC_CTX_free(mac_);
}

bool PageCodec::encrypt_pages(std::span<const PageToEncrypt> pages) {
  start_pages(pages);
  return finish_pages();
}

bool PageCodec::decrypt(std::uint32_t pgno, const std::uint8_t* in, std::uint8_t* out) {
  std::uint8_t expected[kHmacSize];
  if (!mac(pgno, in, expected) || ossl::CRYPTO_memcmp(expected, in + kUsable + kIvSize, kHmacSize) != 0) return false;
  const std::size_t start = pgno == 1 ? kSaltSize : 0;
  int n = 0;
  if (ossl::EVP_DecryptInit_ex2(dec_, nullptr, nullptr, in + kUsable, nullptr) != 1 ||
      ossl::EVP_DecryptUpdate(dec_, out + start, &n, in + start, static_cast<int>(kUsable - start)) != 1 ||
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
