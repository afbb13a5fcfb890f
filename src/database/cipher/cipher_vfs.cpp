#include "database/cipher/cipher_vfs.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sqlite3.h>

#include "database/cipher/attach_key.hpp"
#include "database/cipher/page_codec.hpp"
#include "database/cipher/locked_bytes.hpp"
#include "database/sql/io_failure.hpp"
#include "domain/crypto.hpp"

namespace qv::database::cipher {

// Defined in cipher_export.cpp.
void sqlcipher_export_function(sqlite3_context* ctx, int argc, sqlite3_value** argv);

namespace {

constexpr std::int64_t kPage = static_cast<std::int64_t>(kPageSize);

// ---------------------------------------------------------------------------------------------
// Memory security: once "PRAGMA cipher_memory_security = ON" ran, every block SQLite frees is
// wiped first. The allocator is installed before SQLite initialises (static initialisation).

std::atomic<bool> g_wipe_freed{false};
std::atomic<std::uint64_t> g_blocks_given{0};  // moves on with every block this allocator hands to SQLite
constexpr std::size_t kBlockHeader = 16;  // keeps the 16-byte alignment of malloc

void* mem_malloc(int n) {
  if (n <= 0) return nullptr;
  auto* base = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(n) + kBlockHeader));
  if (base == nullptr) return nullptr;
  g_blocks_given.fetch_add(1, std::memory_order_relaxed);
  const std::int64_t size = n;
  std::memcpy(base, &size, sizeof size);
  return base + kBlockHeader;
}

int mem_size(void* p) {
  if (p == nullptr) return 0;
  std::int64_t size = 0;
  std::memcpy(&size, static_cast<std::uint8_t*>(p) - kBlockHeader, sizeof size);
  return static_cast<int>(size);
}

void mem_free(void* p) {
  if (p == nullptr) return;
  if (g_wipe_freed.load(std::memory_order_relaxed)) wipe(p, static_cast<std::size_t>(mem_size(p)));
  std::free(static_cast<std::uint8_t*>(p) - kBlockHeader);
}

void* mem_realloc(void* p, int n) {
  if (p == nullptr) return mem_malloc(n);
  if (!g_wipe_freed.load(std::memory_order_relaxed)) {
    auto* base = static_cast<std::uint8_t*>(std::realloc(static_cast<std::uint8_t*>(p) - kBlockHeader,
                                                         static_cast<std::size_t>(n) + kBlockHeader));
    if (base == nullptr) return nullptr;
    const std::int64_t size = n;
    std::memcpy(base, &size, sizeof size);
    return base + kBlockHeader;
  }
  // A moving realloc would leave the old bytes behind: copy, then wipe and free the old block.
  void* q = mem_malloc(n);
  if (q == nullptr) return nullptr;
  std::memcpy(q, p, static_cast<std::size_t>(std::min(mem_size(p), n)));
  mem_free(p);
  return q;
}

int mem_roundup(int n) { return (n + 7) & ~7; }
int mem_init(void*) { return SQLITE_OK; }
void mem_shutdown(void*) {}

bool install_allocator() {
  static const sqlite3_mem_methods methods = {mem_malloc, mem_free,     mem_realloc,   mem_size,
                                              mem_roundup, mem_init, mem_shutdown, nullptr};
  return sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) == SQLITE_OK;
}

[[maybe_unused]] const bool g_allocator_installed = install_allocator();

// Whether SQLite allocates through the wiping allocator now. Its installation fails when something initialised
// SQLite first, and another may replace it later: only a block asked for tells. No block is counted by another
// allocator, so the count moves on exactly when the block is ours.
bool wiping_allocator_in_use() {
  const std::uint64_t before = g_blocks_given.load();
  void* block = sqlite3_malloc(1);
  const bool ours = block != nullptr && g_blocks_given.load() != before;
  sqlite3_free(block);
  return ours;
}

// ---------------------------------------------------------------------------------------------
// Temporary files (sorter spills, statement journals, temporary databases) are not in the
// SQLCipher format: AES-256-CTR under a key made for the file and forgotten with it.

class StreamKey {
 public:
  static std::unique_ptr<StreamKey> create() {
    auto s = std::unique_ptr<StreamKey>(new StreamKey());
    s->ctx_ = ossl::EVP_CIPHER_CTX_new();
    if (s->ctx_ == nullptr || ossl::RAND_bytes(s->key_.data(), 40) != 1) return nullptr;
    if (ossl::EVP_EncryptInit_ex2(s->ctx_, ossl::EVP_aes_256_ctr(), s->key_.data(), nullptr, nullptr) != 1)
      return nullptr;
    return s;
  }
  ~StreamKey() { ossl::EVP_CIPHER_CTX_free(ctx_); }

  // XORs the key stream at file offset `offset` into `data`.
  bool apply(std::uint8_t* data, std::size_t n, std::int64_t offset) {
    if (n == 0) return true;
    std::uint8_t iv[16];
    std::memcpy(iv, key_.data() + 32, 8);
    auto block = static_cast<std::uint64_t>(offset) / 16;
    for (int i = 15; i >= 8; --i, block >>= 8) iv[i] = static_cast<std::uint8_t>(block);
    if (ossl::EVP_EncryptInit_ex2(ctx_, nullptr, nullptr, iv, nullptr) != 1) return false;
    int out = 0;
    std::uint8_t skip[16] = {};
    const int lead = static_cast<int>(static_cast<std::uint64_t>(offset) % 16);
    if (lead > 0 && ossl::EVP_EncryptUpdate(ctx_, skip, &out, skip, lead) != 1) return false;
    return ossl::EVP_EncryptUpdate(ctx_, data, &out, data, static_cast<int>(n)) == 1;
  }

 private:
  StreamKey() : key_(40) {}
  LockedBytes key_;  // 32-byte key, 8-byte nonce
  EVP_CIPHER_CTX* ctx_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Files

enum class FileKind : std::uint8_t { Plain, Main, Journal, Wal, Temp };

// A WAL checksum: two 32-bit sums carried from the WAL header through every frame.
struct WalSum {
  std::uint32_t s0 = 0;
  std::uint32_t s1 = 0;
  bool operator==(const WalSum&) const = default;
};

// One frame's checksum in both forms: over the encrypted page as it stands on disk, and over the
// clear page as SQLite computes and checks it.
struct FrameSums {
  WalSum disk;
  WalSum plain;
  bool known = false;
};

// The most WAL frames held back before they are encrypted and written together.
constexpr std::size_t kHeldFrames = 256;

// WAL frames held back, frame `first` onwards: SQLite's headers then, once encrypted, the pages in their
// stored form; and the clear pages. Buffers made on first use.
struct HeldFrames {
  std::int64_t first = -1;
  std::size_t count = 0;
  std::unique_ptr<std::uint8_t[]> frames;
  std::unique_ptr<std::uint8_t[]> plain;
  std::unique_ptr<PageToEncrypt[]> pages;
};

struct CipherFile {
  sqlite3_file base;  // must stay first: SQLite sees this
  FileKind kind = FileKind::Plain;
  sqlite3_file* real = nullptr;
  CipherFile* main = nullptr;  // journal and WAL: the database they belong to
  CipherFile* wal = nullptr;   // main database: its open WAL
  CipherFile* journal = nullptr;  // main database: its open rollback journal

  // WAL: the last page image read, in both forms. A checkpoint copies that very image into the
  // database file, which then takes the already encrypted bytes instead of encrypting them again.
  std::uint32_t last_read_pgno = 0;
  // WAL: the page last read for a checkpoint, handed over as stored (see wal_read).
  std::uint32_t raw_pgno = 0;
  // Main database: this connection holds the checkpoint lock.
  bool checkpointing = false;

  // WAL: the checksums of the frames met so far (an entry holds while the disk form in the file is
  // the one recorded), the word order of the checksums, and a frame header held back until its
  // page is written (see wal_write).
  std::vector<FrameSums> frame_sums;
  int wal_big_endian = -1;
  std::int64_t pending_frame = -1;
  std::uint8_t pending_header[24] = {};
  std::vector<std::uint8_t> walk;  // frames read back to rebuild checksums
  // WAL: frames written but held back to be encrypted together (see wal_write), in two batches: one
  // filled while the helper threads encrypt the other (`encrypting`).
  HeldFrames held[2];
  int filling = 0;
  bool encrypting = false;
  // WAL: the disk form of the checksum of the last frame header written, while this connection
  // holds the write lock (nobody else can change the WAL meanwhile); -1 when unknown.
  std::int64_t tail_frame = -1;
  WalSum tail_sum;

  // Journal: the record whose image was last written or read, with the checksum samples of both
  // forms of that image (see journal_checksum).
  std::int64_t last_image_off = -1;
  std::uint32_t plain_samples = 0;
  std::uint32_t cipher_samples = 0;

  // Main database: the key, its codec, and the state of a new file.
  std::shared_ptr<const KeySpec> key;
  std::unique_ptr<PageCodec> codec;
  bool salt_generated = false;
  bool reserve_pending = false;

  // Main database: pages read ahead and decrypted together once reads go one way through the file (a
  // scan, the integrity check, a long text's overflow pages), `ahead_first` onwards; they hold while the
  // connection's locks do not change and it writes nothing (see forget_ahead). `ahead_window` is the
  // size of the last window of the run that reads are following (0: none yet), which the next window
  // doubles. Buffers made on first use.
  std::uint32_t ahead_first = 0;
  std::size_t ahead_count = 0;
  std::size_t ahead_window = 0;
  std::uint32_t last_pgno = 0;
  int forward_reads = 0;  // reads in a row the same way: forward counts up, backward down
  std::unique_ptr<std::uint8_t[]> ahead_cipher;
  std::unique_ptr<std::uint8_t[]> ahead_plain;
  std::unique_ptr<PageToDecrypt[]> ahead_pages;

  // Page 1 is read at the start of every transaction: its last decrypted form is kept.
  bool page1_cached = false;
  std::unique_ptr<std::uint8_t[]> buffers;  // cipher scratch, plain scratch, page-1 cipher, page-1 plain
  std::vector<std::uint8_t> staging;

  std::unique_ptr<StreamKey> stream;

  std::uint8_t* cipher_buf() { return buffers.get(); }
  std::uint8_t* plain_buf() { return buffers.get() + kPageSize; }
  std::uint8_t* page1_cipher() { return buffers.get() + 2 * kPageSize; }
  std::uint8_t* page1_plain() { return buffers.get() + 3 * kPageSize; }

  PageCodec* page_codec() const {
    if (kind == FileKind::Main) return codec.get();
    if ((kind == FileKind::Journal || kind == FileKind::Wal) && main != nullptr) return main->codec.get();
    return nullptr;
  }
};

constexpr std::size_t kRealOffset = (sizeof(CipherFile) + 15) & ~std::size_t{15};

std::atomic<int> g_reserve_pending{0};
thread_local PendingAttach t_pending_attach;

extern const sqlite3_io_methods kMethods;

CipherFile* as_cipher(sqlite3_file* f) { return reinterpret_cast<CipherFile*>(f); }

// The system's errno after a failed operation of the real file, for the statement's failure to report it.
int noted(int rc) {
  if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) io_failure::note(errno);
  return rc;
}

// The errno of the first open(2) that failed within the xOpen running on this thread. A file that cannot be
// opened for writing is tried again read-only, and a journal that cannot be created is looked for: the errno left
// after them is that of the retry (ENOENT, the journal not being there), not that of the call that failed.
thread_local bool t_opening = false;
thread_local int t_first_open_errno = 0;
using OpenCall = int (*)(const char*, int, int);
OpenCall g_system_open = nullptr;

int open_noting_errno(const char* path, int flags, int mode) {
  const int fd = g_system_open(path, flags, mode);
  if (fd < 0 && t_opening && t_first_open_errno == 0) t_first_open_errno = errno;
  return fd;
}

int real_read(CipherFile* f, void* buf, int amt, std::int64_t off) {
  return noted(f->real->pMethods->xRead(f->real, buf, amt, off));
}
int real_write(CipherFile* f, const void* buf, int amt, std::int64_t off) {
  return noted(f->real->pMethods->xWrite(f->real, buf, amt, off));
}

bool all_zero(const std::uint8_t* p, std::size_t n) {
  return std::all_of(p, p + n, [](std::uint8_t b) { return b == 0; });
}

std::uint32_t be32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

int read_be32(CipherFile* f, std::int64_t off, std::uint32_t& out) {
  std::uint8_t b[4];
  int rc = real_read(f, b, 4, off);
  if (rc != SQLITE_OK) return rc;
  out = be32(b);
  return SQLITE_OK;
}

void set_reserve_pending(CipherFile* f, bool pending) {
  if (f->reserve_pending == pending) return;
  f->reserve_pending = pending;
  g_reserve_pending.fetch_add(pending ? 1 : -1, std::memory_order_relaxed);
}

// Keys a main database file. An existing file gives its salt; a new one gets a random salt.
int flush_wal(CipherFile* f);

void forget_ahead(CipherFile* f);

int apply_key(CipherFile* f, std::shared_ptr<const KeySpec> key, std::string& error) {
  forget_ahead(f);
  // WAL frames held back are encrypted with the codec they were written under, which goes now.
  if (f->wal != nullptr) {
    if (int rc = flush_wal(f->wal); rc != SQLITE_OK) {
      error = "cannot write the WAL";
      return rc;
    }
  }
  f->page1_cached = false;
  if (f->wal != nullptr) f->wal->last_read_pgno = f->wal->raw_pgno = 0;
  if (key == nullptr || key->kind() == KeySpec::Kind::None) {
    f->codec.reset();
    f->key.reset();
    set_reserve_pending(f, false);
    return SQLITE_OK;
  }
  sqlite3_int64 size = 0;
  int rc = f->real->pMethods->xFileSize(f->real, &size);
  if (rc != SQLITE_OK) {
    error = "cannot read the database size";
    return rc;
  }
  std::uint8_t salt[kSaltSize] = {};
  bool generated = false;
  if (size >= static_cast<sqlite3_int64>(kSaltSize)) {
    rc = real_read(f, salt, kSaltSize, 0);
    if (rc != SQLITE_OK) {
      error = "cannot read the database salt";
      return rc == SQLITE_IOERR_SHORT_READ ? SQLITE_IOERR_READ : rc;
    }
  } else {
    if (ossl::RAND_bytes(salt, kSaltSize) != 1) {
      error = "no random salt available";
      return SQLITE_ERROR;
    }
    generated = true;
  }
  auto codec = PageCodec::create(*key, std::span<const std::uint8_t, kSaltSize>(salt));
  if (codec == nullptr) {
    error = "cipher initialisation failed";
    return SQLITE_ERROR;
  }
  f->codec = std::move(codec);
  f->key = std::move(key);
  f->salt_generated = generated && f->key->kind() != KeySpec::Kind::RawWithSalt;
  set_reserve_pending(f, size == 0);
  return SQLITE_OK;
}

// Another connection may have created the file with its own salt after this one keyed it empty.
bool adopt_file_salt(CipherFile* f, const std::uint8_t* page1) {
  if (!f->salt_generated || std::memcmp(page1, f->codec->salt().data(), kSaltSize) == 0) return false;
  if (f->wal != nullptr && flush_wal(f->wal) != SQLITE_OK) return false;
  forget_ahead(f);
  auto codec = PageCodec::create(*f->key, std::span<const std::uint8_t, kSaltSize>(page1, kSaltSize));
  if (codec == nullptr) return false;
  f->codec = std::move(codec);
  f->salt_generated = false;
  return true;
}

// The largest window read ahead, and the first of a run: a run that goes on past a window gets one twice
// as large. What is read and never asked for is at most the run's last window: a long text (a VT book of
// 300 KB is 76 pages) costs about its own pages, a scan is decrypted 32 pages at a time.
constexpr std::size_t kAheadPages = 32;
constexpr std::size_t kFirstWindow = 16;

void forget_ahead(CipherFile* f) {
  f->ahead_count = 0;
  f->ahead_window = 0;
  f->forward_reads = 0;
}

// Pages `first` onwards, at most `wanted` and as many as the file has, read in a few large reads and
// decrypted together (on the helper threads). A page that does not authenticate is left out: its own
// read then reports it.
void read_ahead(CipherFile* f, std::uint32_t first, std::size_t wanted) {
  f->ahead_count = 0;
  sqlite3_int64 size = 0;
  if (f->real->pMethods->xFileSize(f->real, &size) != SQLITE_OK) return;
  const std::int64_t off = static_cast<std::int64_t>(first - 1) * kPage;
  const auto pages = static_cast<std::size_t>(
      std::clamp<std::int64_t>((size - off) / kPage, 0, static_cast<std::int64_t>(std::min(wanted, kAheadPages))));
  if (pages < 2) return;
  if (f->ahead_cipher == nullptr) {
    f->ahead_cipher = std::make_unique_for_overwrite<std::uint8_t[]>(kAheadPages * kPageSize);
    f->ahead_plain = std::make_unique_for_overwrite<std::uint8_t[]>(kAheadPages * kPageSize);
    f->ahead_pages = std::make_unique_for_overwrite<PageToDecrypt[]>(kAheadPages);
  }
  constexpr std::size_t kPagesARead = 16;
  for (std::size_t i = 0; i < pages; i += kPagesARead) {
    const std::size_t n = std::min(kPagesARead, pages - i);
    if (real_read(f, f->ahead_cipher.get() + i * kPageSize, static_cast<int>(n * kPageSize), off + static_cast<std::int64_t>(i) * kPage) !=
        SQLITE_OK) {
      return;
    }
  }
  for (std::size_t i = 0; i < pages; ++i) {
    f->ahead_pages[i] = {first + static_cast<std::uint32_t>(i), f->ahead_cipher.get() + i * kPageSize,
                         f->ahead_plain.get() + i * kPageSize, false};
  }
  f->codec->decrypt_pages({f->ahead_pages.get(), pages});
  f->ahead_first = first;
  f->ahead_count = pages;
}

// The page from the pages read ahead, when they hold it; reads going one way through the file start a
// window that way (a table written in one go is scanned from its last pages to its first), and a run
// that goes on just past its window gets the next one, twice as large.
bool read_page_ahead(CipherFile* f, std::uint32_t pgno, std::uint8_t* dest) {
  if (pgno == 1) return false;  // page 1 has its own cache
  // A few pages at a time the same way, four reads in a row: a scan or a check, not a lookup.
  constexpr std::uint32_t kNear = 8;
  constexpr int kReadsInARow = 4;
  const bool forward = pgno > f->last_pgno && pgno - f->last_pgno <= kNear;
  const bool backward = pgno < f->last_pgno && f->last_pgno - pgno <= kNear;
  if (forward) {
    f->forward_reads = f->forward_reads > 0 ? f->forward_reads + 1 : 1;
  } else if (backward) {
    f->forward_reads = f->forward_reads < 0 ? f->forward_reads - 1 : -1;
  } else {
    f->forward_reads = 0;
  }
  f->last_pgno = pgno;
  const bool held = f->ahead_count > 0 && pgno >= f->ahead_first && pgno - f->ahead_first < f->ahead_count;
  if (!held) {
    const std::uint32_t end = f->ahead_first + static_cast<std::uint32_t>(f->ahead_count);
    if (f->forward_reads >= kReadsInARow) {
      const bool goes_on = f->ahead_window > 0 && pgno >= end && pgno - end < kNear;
      f->ahead_window = goes_on ? std::min(2 * f->ahead_window, kAheadPages) : kFirstWindow;
      read_ahead(f, pgno, f->ahead_window);
    } else if (f->forward_reads <= -kReadsInARow) {
      const bool goes_on = f->ahead_window > 0 && pgno < f->ahead_first && f->ahead_first - pgno <= kNear;
      f->ahead_window = goes_on ? std::min(2 * f->ahead_window, kAheadPages) : kFirstWindow;
      const std::uint32_t first = pgno > f->ahead_window ? pgno - static_cast<std::uint32_t>(f->ahead_window) + 1 : 2;
      read_ahead(f, first, pgno - first + 1);
    }
    if (f->ahead_count == 0 || pgno < f->ahead_first || pgno - f->ahead_first >= f->ahead_count) return false;
  }
  const PageToDecrypt& page = f->ahead_pages[pgno - f->ahead_first];
  if (!page.ok) return false;
  std::memcpy(dest, page.out, kPageSize);
  return true;
}

// Reads, authenticates and decrypts one page of the main database into `dest`. Past the end of
// the file the page reads as zeros (SQLITE_IOERR_SHORT_READ).
int read_page(CipherFile* f, std::uint32_t pgno, std::uint8_t* dest) {
  if (read_page_ahead(f, pgno, dest)) return SQLITE_OK;
  const std::int64_t off = static_cast<std::int64_t>(pgno - 1) * kPage;
  std::uint8_t* cipher = f->cipher_buf();
  int rc = real_read(f, cipher, kPageSize, off);
  if (rc == SQLITE_IOERR_SHORT_READ) {
    if (all_zero(cipher, kPageSize)) {
      std::memset(dest, 0, kPageSize);
      return SQLITE_IOERR_SHORT_READ;
    }
    return pgno == 1 ? SQLITE_NOTADB : SQLITE_CORRUPT;  // a page cut short
  }
  if (rc != SQLITE_OK) return rc;
  if (pgno == 1 && f->page1_cached && std::memcmp(cipher, f->page1_cipher(), kPageSize) == 0) {
    std::memcpy(dest, f->page1_plain(), kPageSize);
    return SQLITE_OK;
  }
  if (!f->codec->decrypt(pgno, cipher, dest)) {
    if (!(pgno == 1 && adopt_file_salt(f, cipher) && f->codec->decrypt(pgno, cipher, dest))) {
      return pgno == 1 ? SQLITE_NOTADB : SQLITE_CORRUPT;
    }
  }
  if (pgno == 1) {
    std::memcpy(f->page1_cipher(), cipher, kPageSize);
    std::memcpy(f->page1_plain(), dest, kPageSize);
    f->page1_cached = true;
  }
  return SQLITE_OK;
}

// True when the key is known to be right: a page already authenticated, or page 1 of the
// database file does now. Decides whether a page that fails to authenticate in a journal or WAL
// was torn by a crash (skipped, as SQLite skips a frame with a bad checksum) or was read with a
// wrong key (an error: nothing may then be rolled back, checkpointed or discarded).
bool key_is_right(CipherFile* f) {
  PageCodec* codec = f->page_codec();
  if (codec == nullptr) return false;
  if (codec->proven()) return true;
  CipherFile* m = f->kind == FileKind::Main ? f : f->main;
  if (m == nullptr) return false;
  std::vector<std::uint8_t> page(2 * kPageSize);
  if (real_read(m, page.data(), kPageSize, 0) != SQLITE_OK) return false;
  return codec->decrypt(1, page.data(), page.data() + kPageSize);
}

bool valid_page1_header(const std::uint8_t* page) {
  return page[16] == (kPageSize >> 8) && page[17] == (kPageSize & 0xff) && page[20] == kReserve;
}

int main_read(CipherFile* f, std::uint8_t* out, int amt, std::int64_t off) {
  bool short_read = false;
  const std::int64_t end = off + amt;
  for (std::int64_t pg_off = off - off % kPage; pg_off < end; pg_off += kPage) {
    const auto pgno = static_cast<std::uint32_t>(pg_off / kPage + 1);
    const std::int64_t lo = std::max(off, pg_off);
    const std::int64_t hi = std::min(end, pg_off + kPage);
    const bool whole = lo == pg_off && hi == pg_off + kPage;
    std::uint8_t* dest = whole ? out + (pg_off - off) : f->plain_buf();
    int rc = read_page(f, pgno, dest);
    if (rc == SQLITE_IOERR_SHORT_READ) {
      short_read = true;
    } else if (rc != SQLITE_OK) {
      return rc;
    }
    if (!whole) std::memcpy(out + (lo - off), dest + (lo - pg_off), static_cast<std::size_t>(hi - lo));
  }
  return short_read ? SQLITE_IOERR_SHORT_READ : SQLITE_OK;
}

// Whether page 1 of the file is still unwritten (zeros, or beyond the end): SQLite writes it last when a new
// file's first transaction outgrows the cache (cache_spill) and the pages after it reach the file first.
// Such a file holds nothing committed, under any key; a database ever committed has its salt there.
bool page1_unwritten(CipherFile* f) {
  std::uint8_t* page = f->cipher_buf();
  const int rc = real_read(f, page, kPageSize, 0);
  return (rc == SQLITE_OK || rc == SQLITE_IOERR_SHORT_READ) && all_zero(page, kPageSize);
}

// The records of a journal's first segment looked at, at most, for one that authenticates: a hot journal's
// records are flushed before any page of the file changes, so its first one holds; a few more do without
// reading a whole large segment for a wrong key.
constexpr std::uint32_t kJournalRecordsTried = 8;

// Whether the open rollback journal of the database holds a page image that authenticates with the key
// under its page number. A cut that tears page 1 of the file while a transaction grows it leaves the file
// unproven, but the journal that rolls it back, page 1's former image included, proves the key.
bool journal_proves_key(CipherFile* f) {
  CipherFile* j = f->journal;
  if (j == nullptr) return false;
  // The header: SQLite's magic, the segment's record count (0 while not yet counted), the nonce, the former
  // size, the sector size (the header's length: the first record follows it), the page size.
  static constexpr std::uint8_t kMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
  std::uint8_t header[28];
  if (real_read(j, header, sizeof header, 0) != SQLITE_OK || std::memcmp(header, kMagic, sizeof kMagic) != 0) {
    return false;
  }
  const std::uint32_t sector = be32(header + 20);
  if (be32(header + 24) != kPageSize || sector < 32 || sector > 65536 || (sector & (sector - 1)) != 0) return false;
  std::uint8_t* image = j->cipher_buf();
  std::uint8_t* plain = j->plain_buf();
  const std::uint32_t records = std::clamp<std::uint32_t>(be32(header + 8), 1, kJournalRecordsTried);
  std::int64_t off = sector;
  for (std::uint32_t i = 0; i < records; ++i, off += kPage + 8) {
    std::uint32_t pgno = 0;
    if (read_be32(j, off, pgno) != SQLITE_OK || real_read(j, image, kPageSize, off + 4) != SQLITE_OK) return false;
    if (pgno != 0 && f->codec->decrypt(pgno, image, plain)) return true;
  }
  return false;
}

// A file that holds pages changes only once the key is known to be right: with a wrong key, the
// rollback of a hot journal would otherwise cut the file to its former size (and could write
// pages) before the first record fails to authenticate. A new file is written in whatever order
// SQLite takes: until its page 1 is written, there is nothing for a wrong key to damage (a hot
// journal of its first transaction only cuts it back to empty). A page 1 torn by a cut is proven
// by the journal that mends it.
bool may_change(CipherFile* f) {
  if (f->codec->proven()) return true;
  sqlite3_int64 size = 0;
  if (f->real->pMethods->xFileSize(f->real, &size) != SQLITE_OK) return false;
  return size == 0 || page1_unwritten(f) || key_is_right(f) || journal_proves_key(f);
}

int main_write(CipherFile* f, const std::uint8_t* in, int amt, std::int64_t off) {
  if (!may_change(f)) return SQLITE_NOTADB;
  forget_ahead(f);
  const std::int64_t end = off + amt;
  for (std::int64_t pg_off = off - off % kPage; pg_off < end; pg_off += kPage) {
    const auto pgno = static_cast<std::uint32_t>(pg_off / kPage + 1);
    const std::int64_t lo = std::max(off, pg_off);
    const std::int64_t hi = std::min(end, pg_off + kPage);
    const std::uint8_t* src = in + (pg_off - off);
    if (lo != pg_off || hi != pg_off + kPage) {
      // SQLite writes whole pages; a partial write is merged into the page as it stands.
      std::uint8_t* plain = f->plain_buf();
      int rc = read_page(f, pgno, plain);
      if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) return rc;
      std::memcpy(plain + (lo - pg_off), in + (lo - off), static_cast<std::size_t>(hi - lo));
      src = plain;
    }
    CipherFile* wal = f->wal;
    if (wal != nullptr && wal->raw_pgno == pgno && std::memcmp(src, wal->page1_cipher(), kPageSize) == 0) {
      // A checkpoint's copy of a WAL page: already in its stored form.
      wal->raw_pgno = 0;
      if (int rc = real_write(f, src, kPageSize, pg_off); rc != SQLITE_OK) return rc;
      if (pgno == 1) f->page1_cached = false;
      continue;
    }
    // Page 1 must keep the layout of the format (4096-byte pages, 80 reserved bytes); writing
    // anything else would destroy the file.
    if (pgno == 1 && !valid_page1_header(src)) return SQLITE_IOERR_WRITE;
    const std::uint8_t* encrypted = f->cipher_buf();
    if (wal != nullptr && wal->last_read_pgno == pgno && std::memcmp(src, wal->page1_plain(), kPageSize) == 0) {
      encrypted = wal->page1_cipher();
    } else if (!f->codec->encrypt(pgno, src, f->cipher_buf())) {
      return SQLITE_IOERR_WRITE;
    }
    int rc = real_write(f, encrypted, kPageSize, pg_off);
    if (rc != SQLITE_OK) return rc;
    if (pgno == 1) f->page1_cached = false;
  }
  return SQLITE_OK;
}

// Rollback journal: a page record is the page number (4 bytes), the page image, a checksum; the
// image is written and read on its own, at an offset that is 4 past a multiple of 8 (the header
// is a sector long and records are page size + 8 bytes).
bool journal_image(int amt, std::int64_t off) { return amt == kPage && off >= 4 && off % 8 == 4; }

// A record's checksum is the header's nonce plus every 200th byte of the image, from the end. As
// SQLCipher has it, the file holds the checksum of the encrypted image; SQLite computes and checks
// the one of the clear image. The field is translated between the two as it is written and read,
// right after its image.
std::uint32_t checksum_samples(const std::uint8_t* image) {
  std::uint32_t sum = 0;
  for (std::int64_t i = kPage - 200; i > 0; i -= 200) sum += image[i];
  return sum;
}

void remember_image(CipherFile* f, std::int64_t off, const std::uint8_t* plain, const std::uint8_t* cipher) {
  f->last_image_off = off;
  f->plain_samples = checksum_samples(plain);
  f->cipher_samples = checksum_samples(cipher);
}

bool journal_checksum(CipherFile* f, int amt, std::int64_t off) {
  return amt == 4 && f->last_image_off >= 0 && off == f->last_image_off + kPage;
}

void put_be32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

int journal_read(CipherFile* f, PageCodec* codec, std::uint8_t* out, int amt, std::int64_t off) {
  if (journal_checksum(f, amt, off)) {
    int rc = real_read(f, out, amt, off);
    if (rc != SQLITE_OK) return rc;
    put_be32(out, be32(out) - f->cipher_samples + f->plain_samples);
    return SQLITE_OK;
  }
  if (!journal_image(amt, off)) return real_read(f, out, amt, off);
  f->last_image_off = -1;
  std::uint32_t pgno = 0;
  int rc = read_be32(f, off - 4, pgno);
  if (rc != SQLITE_OK) return rc;
  rc = real_read(f, f->cipher_buf(), amt, off);
  if (rc == SQLITE_IOERR_SHORT_READ) {
    std::memset(out, 0, kPageSize);
    return rc;
  }
  if (rc != SQLITE_OK) return rc;
  if (codec->decrypt(pgno, f->cipher_buf(), out)) {
    remember_image(f, off, out, f->cipher_buf());
    return SQLITE_OK;
  }
  if (key_is_right(f)) {
    // A torn record: the rollback stops there, as it does at a checksum mismatch.
    std::memset(out, 0, kPageSize);
    return SQLITE_IOERR_SHORT_READ;
  }
  return SQLITE_NOTADB;
}

int journal_write(CipherFile* f, PageCodec* codec, const std::uint8_t* in, int amt, std::int64_t off) {
  if (journal_checksum(f, amt, off)) {
    std::uint8_t field[4];
    put_be32(field, be32(in) - f->plain_samples + f->cipher_samples);
    return real_write(f, field, 4, off);
  }
  if (!journal_image(amt, off)) return real_write(f, in, amt, off);
  f->last_image_off = -1;
  std::uint32_t pgno = 0;
  int rc = read_be32(f, off - 4, pgno);
  if (rc != SQLITE_OK) return rc;
  if (!codec->encrypt(pgno, in, f->cipher_buf())) return SQLITE_IOERR_WRITE;
  rc = real_write(f, f->cipher_buf(), amt, off);
  if (rc == SQLITE_OK) remember_image(f, off, in, f->cipher_buf());
  return rc;
}

// WAL: a 32-byte header (its checksum at 24), then frames of a 24-byte header (page number,
// database size after a commit, the header's salts, a checksum at 16) and a page image.
constexpr std::int64_t kWalHeader = 32;
constexpr std::int64_t kFrameHeader = 24;
constexpr std::int64_t kFrame = kFrameHeader + kPage;
constexpr std::int64_t kWalHeaderChecksum = 24;
constexpr std::int64_t kFrameChecksum = 16;

std::int64_t first_frame(std::int64_t off) { return off <= kWalHeader ? 0 : (off - kWalHeader) / kFrame; }
std::int64_t frame_header(std::int64_t k) { return kWalHeader + k * kFrame; }
std::int64_t frame_data(std::int64_t k) { return frame_header(k) + kFrameHeader; }
// Where the checksum that frame k continues is stored: the previous frame's, or the header's.
std::int64_t checksum_before(std::int64_t k) {
  return k == 0 ? kWalHeaderChecksum : frame_header(k - 1) + kFrameChecksum;
}

// Frame checksums are cumulative: each continues the previous one over the first 8 bytes of its
// header and its page. As SQLCipher has it, the file holds the checksums over the encrypted pages;
// SQLite computes and checks them over the clear pages. Each frame's field is translated as it is
// written and read, so that either program recovers the other's WAL after a crash.
WalSum load_sum(const std::uint8_t* p) { return {be32(p), be32(p + 4)}; }

void store_sum(std::uint8_t* p, WalSum s) {
  put_be32(p, s.s0);
  put_be32(p + 4, s.s1);
}

// Words are loaded whole and byte-swapped only when the file's order is not the machine's: every frame
// of a commit passes through here on the committing thread.
WalSum continue_sum(WalSum s, bool big_endian, const std::uint8_t* p, std::size_t n) {
  const bool swap = big_endian != (std::endian::native == std::endian::big);
  std::uint32_t s0 = s.s0, s1 = s.s1;
  for (std::size_t i = 0; i < n; i += 8) {
    std::uint32_t w[2];
    std::memcpy(w, p + i, 8);
    if (swap) {
      w[0] = __builtin_bswap32(w[0]);
      w[1] = __builtin_bswap32(w[1]);
    }
    s0 += w[0] + s1;
    s1 += w[1] + s0;
  }
  return {s0, s1};
}

WalSum frame_sum(WalSum previous, bool big_endian, const std::uint8_t* header, const std::uint8_t* page) {
  return continue_sum(continue_sum(previous, big_endian, header, 8), big_endian, page, kPageSize);
}

// The header's magic number gives the word order of every checksum in the file.
int wal_word_order(CipherFile* f, bool& big_endian) {
  if (f->wal_big_endian < 0) {
    std::uint32_t magic = 0;
    if (int rc = read_be32(f, 0, magic); rc != SQLITE_OK) return rc;
    f->wal_big_endian = static_cast<int>(magic & 1);
  }
  big_endian = f->wal_big_endian == 1;
  return SQLITE_OK;
}

void remember_sums(CipherFile* f, std::int64_t k, WalSum disk, WalSum plain) {
  const auto index = static_cast<std::size_t>(k);
  if (f->frame_sums.size() <= index) f->frame_sums.resize(index + 1);
  f->frame_sums[index] = {disk, plain, true};
}

void forget_sums(CipherFile* f, std::int64_t k) {
  if (static_cast<std::size_t>(k) < f->frame_sums.size()) f->frame_sums[static_cast<std::size_t>(k)].known = false;
}

const FrameSums* known_sums(CipherFile* f, std::int64_t k, WalSum disk) {
  const auto index = static_cast<std::size_t>(k);
  if (index >= f->frame_sums.size() || !f->frame_sums[index].known || !(f->frame_sums[index].disk == disk)) {
    return nullptr;
  }
  return &f->frame_sums[index];
}

// The disk form of the checksum frame k continues.
int disk_sum_before(CipherFile* f, std::int64_t k, WalSum& sum) {
  if (k > 0 && f->tail_frame == k - 1) {
    sum = f->tail_sum;
    return SQLITE_OK;
  }
  std::uint8_t previous[8];
  if (int rc = real_read(f, previous, 8, checksum_before(k)); rc != SQLITE_OK) return rc;
  sum = load_sum(previous);
  return SQLITE_OK;
}

void written_header(CipherFile* f, std::int64_t k, WalSum disk, WalSum plain) {
  remember_sums(f, k, disk, plain);
  f->tail_frame = k;
  f->tail_sum = disk;
}

// Writes the header of frame k with its checksum in the disk form, over `page` (encrypted) or, when
// null, over the page the file holds. `header` carries the clear form, as SQLite wrote it.
int write_frame_header(CipherFile* f, std::int64_t k, const std::uint8_t* header, const std::uint8_t* page) {
  bool big_endian = false;
  if (int rc = wal_word_order(f, big_endian); rc != SQLITE_OK) return rc;
  WalSum previous;
  if (int rc = disk_sum_before(f, k, previous); rc != SQLITE_OK) return rc;
  if (page == nullptr) {
    // A page missing from the file reads as zeros: the frame then fails its check, as it should.
    int rc = real_read(f, f->cipher_buf(), kPageSize, frame_data(k));
    if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) return rc;
    page = f->cipher_buf();
  }
  const WalSum disk = frame_sum(previous, big_endian, header, page);
  std::uint8_t out[kFrameHeader];
  std::memcpy(out, header, kFrameHeader);
  store_sum(out + kFrameChecksum, disk);
  if (int rc = real_write(f, out, kFrameHeader, frame_header(k)); rc != SQLITE_OK) return rc;
  written_header(f, k, disk, load_sum(header + kFrameChecksum));
  return SQLITE_OK;
}

// SQLite writes a frame's header, then its page. The header waits for the page, whose encrypted
// form its checksum covers; anything else done to the file first writes it over the page there
// (SQLite rewrites the headers of frames whose pages it overwrote, without their pages).
int flush_pending_header(CipherFile* f) {
  if (f->pending_frame < 0) return SQLITE_OK;
  const std::int64_t k = f->pending_frame;
  f->pending_frame = -1;
  return write_frame_header(f, k, f->pending_header, nullptr);
}

// The frame after the ones held back, or -1.
std::int64_t next_held_frame(CipherFile* f) {
  const HeldFrames& filling = f->held[f->filling];
  if (filling.count > 0) return filling.first + static_cast<std::int64_t>(filling.count);
  const HeldFrames& other = f->held[1 - f->filling];
  return f->encrypting ? other.first + static_cast<std::int64_t>(other.count) : -1;
}

// The pages of a batch, as the codec takes them.
std::span<const PageToEncrypt> batch_pages(HeldFrames& b) {
  for (std::size_t i = 0; i < b.count; ++i) {
    b.pages[i] = {be32(b.frames.get() + i * kFrame), b.plain.get() + i * kPageSize,
                  b.frames.get() + i * kFrame + kFrameHeader};
  }
  return {b.pages.get(), b.count};
}

// Writes an encrypted batch: the checksums in their disk form, continued from the frame before, in
// writes of less than 128 KiB (SQLite's own file methods write no more at a time).
int write_batch(CipherFile* f, HeldFrames& b) {
  const std::size_t n = b.count;
  b.count = 0;
  bool big_endian = false;
  WalSum previous;
  if (int rc = wal_word_order(f, big_endian); rc != SQLITE_OK) return rc;
  if (int rc = disk_sum_before(f, b.first, previous); rc != SQLITE_OK) return rc;
  std::uint8_t* frames = b.frames.get();
  WalSum plain[kHeldFrames];
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t* frame = frames + i * kFrame;
    plain[i] = load_sum(frame + kFrameChecksum);
    previous = frame_sum(previous, big_endian, frame, frame + kFrameHeader);
    store_sum(frame + kFrameChecksum, previous);
  }
  constexpr std::size_t kFramesAWrite = 131'071 / kFrame;
  for (std::size_t i = 0; i < n; i += kFramesAWrite) {
    const std::size_t count = std::min(kFramesAWrite, n - i);
    const auto k = b.first + static_cast<std::int64_t>(i);
    if (int rc = real_write(f, frames + i * kFrame, static_cast<int>(count * kFrame), frame_header(k)); rc != SQLITE_OK) {
      return rc;
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    written_header(f, b.first + static_cast<std::int64_t>(i), load_sum(frames + i * kFrame + kFrameChecksum), plain[i]);
  }
  return SQLITE_OK;
}

// Waits for the batch the helpers encrypt, then writes it.
int finish_encrypting(CipherFile* f) {
  if (!f->encrypting) return SQLITE_OK;
  f->encrypting = false;
  HeldFrames& b = f->held[1 - f->filling];
  PageCodec* codec = f->page_codec();
  if (codec == nullptr || !codec->finish_pages()) {
    b.count = 0;
    return SQLITE_IOERR_WRITE;
  }
  return write_batch(f, b);
}

// Writes every frame held back, in order.
int flush_held(CipherFile* f) {
  HeldFrames& b = f->held[f->filling];
  if (int rc = finish_encrypting(f); rc != SQLITE_OK) {
    b.count = 0;
    return rc;
  }
  if (b.count == 0) return SQLITE_OK;
  PageCodec* codec = f->page_codec();
  if (codec == nullptr || !codec->encrypt_pages(batch_pages(b))) {
    b.count = 0;
    return SQLITE_IOERR_WRITE;
  }
  return write_batch(f, b);
}

// A full batch goes to the helpers, once the one before is written; the other batch fills meanwhile.
int hand_over_batch(CipherFile* f) {
  HeldFrames& b = f->held[f->filling];
  if (int rc = finish_encrypting(f); rc != SQLITE_OK) {
    b.count = 0;
    return rc;
  }
  PageCodec* codec = f->page_codec();
  if (codec == nullptr) {
    b.count = 0;
    return SQLITE_IOERR_WRITE;
  }
  codec->start_pages(batch_pages(b));
  f->encrypting = true;
  f->filling = 1 - f->filling;
  return SQLITE_OK;
}

// Frames that belong to no commit: forgotten, once the helpers no longer use them.
void drop_held(CipherFile* f) {
  if (f->encrypting) {
    f->encrypting = false;
    if (PageCodec* codec = f->page_codec()) codec->finish_pages();
  }
  f->held[0].count = 0;
  f->held[1].count = 0;
}

int flush_wal(CipherFile* f) {
  if (int rc = flush_held(f); rc != SQLITE_OK) return rc;
  return flush_pending_header(f);
}

int wal_write(CipherFile* f, PageCodec* codec, const std::uint8_t* in, int amt, std::int64_t off) {
  // The frame image SQLite wrote keeps the reserved bytes at zero, as a read gives them back: an
  // image with anything else there could never be recovered.
  if (f->pending_frame >= 0 && amt == kPage && off == frame_data(f->pending_frame)) {
    const std::int64_t k = f->pending_frame;
    f->pending_frame = -1;
    if (!all_zero(in + kUsable, kReserve)) return SQLITE_IOERR_WRITE;
    if (be32(f->pending_header) == 1 && !valid_page1_header(in)) return SQLITE_IOERR_WRITE;
    // A transaction's frames are held back and encrypted together, up to its commit frame (the one
    // that gives the database size), which writes them all before SQLite makes them visible to any
    // reader: its errors are the commit's. Frames held when the transaction ends without a commit
    // are dropped (see x_shm_lock); anything else done to the file first writes them.
    const bool commit = be32(f->pending_header + 4) != 0;
    const std::int64_t expected = next_held_frame(f);
    if (expected >= 0 && k != expected) {
      if (int rc = flush_held(f); rc != SQLITE_OK) return rc;
    }
    if (next_held_frame(f) >= 0 || !commit) {
      HeldFrames& b = f->held[f->filling];
      if (b.frames == nullptr) {
        b.frames = std::make_unique_for_overwrite<std::uint8_t[]>(kHeldFrames * kFrame);
        b.plain = std::make_unique_for_overwrite<std::uint8_t[]>(kHeldFrames * kPageSize);
        b.pages = std::make_unique_for_overwrite<PageToEncrypt[]>(kHeldFrames);
      }
      if (b.count == 0) b.first = k;
      std::memcpy(b.frames.get() + b.count * kFrame, f->pending_header, kFrameHeader);
      std::memcpy(b.plain.get() + b.count * kPageSize, in, kPageSize);
      ++b.count;
      if (commit) return flush_held(f);
      if (b.count == kHeldFrames) return hand_over_batch(f);
      return SQLITE_OK;
    }
    f->staging.resize(kFrame);
    std::uint8_t* frame = f->staging.data();
    std::memcpy(frame, f->pending_header, kFrameHeader);
    if (!codec->encrypt(be32(frame), in, frame + kFrameHeader)) return SQLITE_IOERR_WRITE;
    bool big_endian = false;
    WalSum previous;
    if (int rc = wal_word_order(f, big_endian); rc != SQLITE_OK) return rc;
    if (int rc = disk_sum_before(f, k, previous); rc != SQLITE_OK) return rc;
    const WalSum disk = frame_sum(previous, big_endian, frame, frame + kFrameHeader);
    store_sum(frame + kFrameChecksum, disk);
    if (int rc = real_write(f, frame, kFrame, frame_header(k)); rc != SQLITE_OK) return rc;
    written_header(f, k, disk, load_sum(f->pending_header + kFrameChecksum));
    return SQLITE_OK;
  }
  // The header of the frame after the ones held back leaves them held.
  const std::int64_t next = next_held_frame(f);
  const bool next_held = amt == kFrameHeader && next >= 0 && f->pending_frame < 0 && off == frame_header(next);
  if (!next_held) {
    if (int rc = flush_wal(f); rc != SQLITE_OK) return rc;
  }
  if (amt == kFrameHeader && off >= kWalHeader && (off - kWalHeader) % kFrame == 0) {
    f->pending_frame = (off - kWalHeader) / kFrame;
    std::memcpy(f->pending_header, in, kFrameHeader);
    return SQLITE_OK;
  }
  if (off == 0) {
    // A new header: a new chain of checksums, with new salts.
    f->frame_sums.clear();
    f->tail_frame = -1;
    if (amt >= 4) f->wal_big_endian = in[3] & 1;
  }
  const std::int64_t end = off + amt;
  const std::uint8_t* out = in;
  for (std::int64_t k = first_frame(off); frame_data(k) < end; ++k) {
    const std::int64_t d = frame_data(k);
    if (d + kPage <= off) continue;
    if (d < off || d + kPage > end) return SQLITE_IOERR_WRITE;  // SQLite writes page images whole
    std::uint32_t pgno = 0;
    if (d - kFrameHeader >= off) {
      pgno = be32(in + (d - kFrameHeader - off));
    } else if (int rc = read_be32(f, d - kFrameHeader, pgno); rc != SQLITE_OK) {
      return rc;
    }
    std::uint8_t* target;
    if (amt == kPage) {
      target = f->cipher_buf();
    } else {
      if (out == in) {
        f->staging.assign(in, in + amt);
        out = f->staging.data();
      }
      target = f->staging.data() + (d - off);
    }
    if (!all_zero(in + (d - off) + kUsable, kReserve)) return SQLITE_IOERR_WRITE;
    if (pgno == 1 && !valid_page1_header(in + (d - off))) return SQLITE_IOERR_WRITE;
    if (!codec->encrypt(pgno, in + (d - off), target)) return SQLITE_IOERR_WRITE;
    if (amt == kPage) out = target;
  }
  if (int rc = real_write(f, out, amt, off); rc != SQLITE_OK) return rc;
  // A header written here takes its disk form now; a page overwritten alone leaves its frame's
  // checksum to the header SQLite rewrites before the commit.
  for (std::int64_t k = first_frame(off); frame_header(k) < end; ++k) {
    const std::int64_t h = frame_header(k);
    if (h + kFrame <= off) continue;
    if (h >= off && h + kFrameHeader <= end) {
      if (int rc = write_frame_header(f, k, in + (h - off), nullptr); rc != SQLITE_OK) return rc;
    } else {
      forget_sums(f, k);
    }
  }
  return SQLITE_OK;
}

// The bytes of a read as they stand in the file, before any translation.
struct WalView {
  const std::uint8_t* bytes;
  std::int64_t off;
  std::int64_t end;  // the end of what the file held
};

// `n` bytes at `at`, from the read when it holds them, else from the file.
int fetch(CipherFile* f, const WalView& view, std::int64_t at, std::uint8_t* dest, int n) {
  if (at >= view.off && at + n <= view.end) {
    std::memcpy(dest, view.bytes + (at - view.off), static_cast<std::size_t>(n));
    return SQLITE_OK;
  }
  return real_read(f, dest, n, at);
}

// Checks frame k (`header`, encrypted `page`) against the disk form of the checksum before it and
// answers the clear form of its own, continued from `previous_plain`. `valid` is false for a frame
// recovery must stop at (torn, or left from an earlier use of the file); a page that does not
// authenticate with a wrong key is an error.
int check_frame(CipherFile* f, PageCodec* codec, std::int64_t k, const std::uint8_t* header, const std::uint8_t* page,
                WalSum previous_disk, WalSum previous_plain, bool& valid, WalSum& plain) {
  valid = false;
  bool big_endian = false;
  if (int rc = wal_word_order(f, big_endian); rc != SQLITE_OK) return rc;
  const WalSum disk = load_sum(header + kFrameChecksum);
  const std::uint32_t pgno = be32(header);
  if (pgno == 0 || !(frame_sum(previous_disk, big_endian, header, page) == disk)) return SQLITE_OK;
  std::uint8_t* clear = f->walk.data() + kFrame;
  if (!codec->decrypt(pgno, page, clear)) return key_is_right(f) ? SQLITE_OK : SQLITE_NOTADB;
  plain = frame_sum(previous_plain, big_endian, header, clear);
  remember_sums(f, k, disk, plain);
  valid = true;
  return SQLITE_OK;
}

// Both forms of the checksum frame k continues: from the nearest earlier frame whose checksums are
// known (or the header), through every frame after it. `valid` is false when one of them fails.
int sums_before(CipherFile* f, PageCodec* codec, std::int64_t k, const WalView& view, WalSum& disk, WalSum& plain,
                bool& valid) {
  valid = false;
  std::int64_t j = k - 1;
  std::uint8_t field[8];
  for (;; --j) {
    int rc = fetch(f, view, checksum_before(j + 1), field, 8);
    if (rc == SQLITE_IOERR_SHORT_READ) return SQLITE_OK;
    if (rc != SQLITE_OK) return rc;
    disk = load_sum(field);
    if (j < 0) {
      plain = disk;  // the header's checksum covers no page: one form
      break;
    }
    if (const FrameSums* known = known_sums(f, j, disk)) {
      plain = known->plain;
      break;
    }
  }
  for (std::int64_t i = j + 1; i < k; ++i) {
    std::uint8_t* frame = f->walk.data();
    int rc = fetch(f, view, frame_header(i), frame, static_cast<int>(kFrame));
    if (rc == SQLITE_IOERR_SHORT_READ) return SQLITE_OK;
    if (rc != SQLITE_OK) return rc;
    bool ok = false;
    if (rc = check_frame(f, codec, i, frame, frame + kFrameHeader, disk, plain, ok, plain); rc != SQLITE_OK) return rc;
    if (!ok) return SQLITE_OK;
    disk = load_sum(frame + kFrameChecksum);
  }
  valid = true;
  return SQLITE_OK;
}

// The clear form of frame k's checksum. A frame whose disk form does not hold gets one that cannot
// hold either.
int plain_frame_sum(CipherFile* f, PageCodec* codec, std::int64_t k, const WalView& view, WalSum& result) {
  f->walk.resize(2 * kFrame + kPage);
  std::uint8_t header[kFrameHeader];
  if (int rc = fetch(f, view, frame_header(k), header, kFrameHeader); rc != SQLITE_OK) return rc;
  const WalSum disk = load_sum(header + kFrameChecksum);
  if (const FrameSums* known = known_sums(f, k, disk)) {
    result = known->plain;
    return SQLITE_OK;
  }
  result = {~disk.s0, ~disk.s1};
  WalSum previous_disk, previous_plain;
  bool valid = false;
  if (int rc = sums_before(f, codec, k, view, previous_disk, previous_plain, valid); rc != SQLITE_OK || !valid) {
    return rc;
  }
  std::uint8_t* page = f->walk.data() + kFrame + kPage;
  int rc = fetch(f, view, frame_data(k), page, static_cast<int>(kPage));
  if (rc == SQLITE_IOERR_SHORT_READ) return SQLITE_OK;
  if (rc != SQLITE_OK) return rc;
  WalSum plain;
  if (rc = check_frame(f, codec, k, header, page, previous_disk, previous_plain, valid, plain); rc != SQLITE_OK) {
    return rc;
  }
  if (valid) result = plain;
  return SQLITE_OK;
}

bool wal_frame_salt_matches(CipherFile* f, const std::uint8_t* frame_header) {
  std::uint8_t header_salt[8];
  if (real_read(f, header_salt, 8, 16) != SQLITE_OK) return false;
  return std::memcmp(header_salt, frame_header + 8, 8) == 0;
}

int wal_read(CipherFile* f, PageCodec* codec, std::uint8_t* out, int amt, std::int64_t off) {
  if (int rc = flush_wal(f); rc != SQLITE_OK) return rc;
  int rc = real_read(f, out, amt, off);
  if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) return rc;
  const std::int64_t end = off + amt;
  std::int64_t valid_end = end;
  if (rc == SQLITE_IOERR_SHORT_READ) {
    sqlite3_int64 size = 0;
    if (f->real->pMethods->xFileSize(f->real, &size) != SQLITE_OK) return SQLITE_IOERR_READ;
    valid_end = std::min<std::int64_t>(end, size);
  }
  // Frame checksums first, while the read holds the bytes as stored (recovery reads whole frames;
  // page reads hold none).
  std::vector<std::pair<std::int64_t, WalSum>> sums;
  const WalView view{out, off, valid_end};
  for (std::int64_t k = first_frame(off); frame_header(k) + kFrameChecksum < end; ++k) {
    const std::int64_t at = frame_header(k) + kFrameChecksum;
    if (at + 8 <= off || at + 8 > valid_end) continue;
    WalSum plain;
    if (int r = plain_frame_sum(f, codec, k, view, plain); r != SQLITE_OK) return r;
    sums.emplace_back(at, plain);
  }
  for (const auto& [at, sum] : sums) {
    std::uint8_t field[8];
    store_sum(field, sum);
    const std::int64_t lo = std::max(off, at);
    const std::int64_t hi = std::min(end, at + 8);
    std::memcpy(out + (lo - off), field + (lo - at), static_cast<std::size_t>(hi - lo));
  }
  for (std::int64_t k = first_frame(off); frame_data(k) < end; ++k) {
    const std::int64_t d = frame_data(k);
    if (d + kPage <= off) continue;
    const std::int64_t lo = std::max(off, d);
    const std::int64_t hi = std::min(end, d + kPage);
    if (d + kPage > valid_end) {
      // A page image cut short by the end of the file: it never committed.
      if (lo < hi) std::memset(out + (lo - off), 0, static_cast<std::size_t>(hi - lo));
      continue;
    }
    const bool whole = lo == d && hi == d + kPage;
    const bool with_header = d - kFrameHeader >= off;
    std::uint32_t pgno = 0;
    if (with_header) {
      pgno = be32(out + (d - kFrameHeader - off));
    } else if (int r = read_be32(f, d - kFrameHeader, pgno); r != SQLITE_OK) {
      return r;
    }
    if (whole && !with_header && f->main != nullptr && f->main->checkpointing && codec->proven()) {
      // A checkpoint copies the page into the database file as it stands, as SQLCipher does: it is
      // authenticated when read from there. Page images are written through the WAL whole and
      // checked, so the copy changes nothing but where the page lives.
      std::memcpy(f->page1_cipher(), out + (d - off), kPageSize);
      f->raw_pgno = pgno;
      f->last_read_pgno = 0;
      continue;
    }
    std::uint8_t* cipher = f->cipher_buf();
    if (whole) {
      std::memcpy(cipher, out + (d - off), kPageSize);
    } else if (int r = real_read(f, cipher, kPageSize, d); r != SQLITE_OK) {
      return r == SQLITE_IOERR_SHORT_READ ? SQLITE_CORRUPT : r;
    }
    std::uint8_t* plain = whole ? out + (d - off) : f->plain_buf();
    if (!codec->decrypt(pgno, cipher, plain)) {
      if (!with_header) return SQLITE_CORRUPT;
      // Recovery reads whole frames: an image that does not authenticate is left as zeros, so that
      // SQLite's checksum rejects the frame, unless the key itself is wrong.
      if (wal_frame_salt_matches(f, out + (d - kFrameHeader - off)) && !key_is_right(f)) return SQLITE_NOTADB;
      std::memset(out + (lo - off), 0, static_cast<std::size_t>(hi - lo));
      continue;
    }
    if (!whole) std::memcpy(out + (lo - off), plain + (lo - d), static_cast<std::size_t>(hi - lo));
    std::memcpy(f->page1_cipher(), cipher, kPageSize);
    std::memcpy(f->page1_plain(), plain, kPageSize);
    f->last_read_pgno = pgno;
    f->raw_pgno = 0;
  }
  return rc;
}

// ---------------------------------------------------------------------------------------------
// Pragmas

bool is_true_text(const char* v) {
  return sqlite3_stricmp(v, "on") == 0 || sqlite3_stricmp(v, "1") == 0 || sqlite3_stricmp(v, "true") == 0 ||
         sqlite3_stricmp(v, "yes") == 0;
}

int answer(char** args, const char* text, int rc) {
  args[0] = sqlite3_mprintf("%s", text);
  return rc;
}

int handle_pragma(CipherFile* f, char** args) {
  const char* name = args[1];
  char* value = args[2];
  if (sqlite3_stricmp(name, "key") == 0) {
    if (value == nullptr) return SQLITE_OK;
    const std::size_t n = std::strlen(value);
    auto key = std::make_shared<const KeySpec>(KeySpec::parse({value, n}));
    wipe(value, n);  // SQLite's own copy of the key text
    std::string error;
    if (apply_key(f, std::move(key), error) != SQLITE_OK) return answer(args, error.c_str(), SQLITE_ERROR);
    return answer(args, "ok", SQLITE_OK);
  }
  if (sqlite3_stricmp(name, "rekey") == 0) {
    if (value != nullptr) wipe(value, std::strlen(value));
    return answer(args, "PRAGMA rekey is not supported", SQLITE_ERROR);
  }
  if (sqlite3_stricmp(name, "cipher_version") == 0) {
    return answer(args, std::string(kCipherVersion).c_str(), SQLITE_OK);
  }
  if (sqlite3_stricmp(name, "cipher_memory_security") == 0) {
    if (value == nullptr) return answer(args, memory_security_enabled() ? "1" : "0", SQLITE_OK);
    // Once on, it stays on for the life of the process. Without the wiping allocator it cannot be on: the
    // setting is refused rather than taken and ignored.
    if (is_true_text(value) && !enable_memory_security())
      return answer(args, "cipher_memory_security needs the wiping allocator, which this process does not use",
                    SQLITE_ERROR);
    return SQLITE_OK;
  }
  if (sqlite3_strnicmp(name, "cipher_", 7) == 0 || sqlite3_stricmp(name, "kdf_iter") == 0 ||
      sqlite3_stricmp(name, "fast_kdf_iter") == 0) {
    // Only SQLCipher 4's default settings exist here; a setting silently ignored would write
    // files that no other reader expects.
    return answer(args, "this cipher setting is not supported", SQLITE_ERROR);
  }
  return SQLITE_NOTFOUND;
}

// ---------------------------------------------------------------------------------------------
// I/O methods

// WAL frames and a frame header still held back are written before anything else is done to the file.
int settle(CipherFile* f) { return f->kind == FileKind::Wal ? flush_wal(f) : SQLITE_OK; }

int x_close(sqlite3_file* file) {
  CipherFile* f = as_cipher(file);
  int rc = SQLITE_OK;
  if (f->real->pMethods != nullptr) {
    rc = settle(f);
    const int closed = f->real->pMethods->xClose(f->real);
    if (rc == SQLITE_OK) rc = closed;
  }
  if (f->kind == FileKind::Wal && f->main != nullptr && f->main->wal == f) f->main->wal = nullptr;
  if (f->kind == FileKind::Journal && f->main != nullptr && f->main->journal == f) f->main->journal = nullptr;
  if (f->kind == FileKind::Main && f->wal != nullptr) f->wal->main = nullptr;
  if (f->kind == FileKind::Main && f->journal != nullptr) f->journal->main = nullptr;
  set_reserve_pending(f, false);
  // These buffers held clear pages: wiped like every block SQLite frees.
  if (f->buffers != nullptr) wipe(f->buffers.get(), 4 * kPageSize);
  if (f->ahead_plain != nullptr) wipe(f->ahead_plain.get(), kAheadPages * kPageSize);
  for (HeldFrames& b : f->held) {
    if (b.plain != nullptr) wipe(b.plain.get(), kHeldFrames * kPageSize);
  }
  f->~CipherFile();
  return rc;
}

int x_read(sqlite3_file* file, void* buf, int amt, sqlite3_int64 off) {
  CipherFile* f = as_cipher(file);
  auto* out = static_cast<std::uint8_t*>(buf);
  switch (f->kind) {
    case FileKind::Main:
      if (f->codec != nullptr) return main_read(f, out, amt, off);
      break;
    case FileKind::Journal:
      if (PageCodec* c = f->page_codec()) return journal_read(f, c, out, amt, off);
      break;
    case FileKind::Wal:
      if (PageCodec* c = f->page_codec()) return wal_read(f, c, out, amt, off);
      break;
    case FileKind::Temp: {
      int rc = real_read(f, out, amt, off);
      std::int64_t n = amt;
      if (rc == SQLITE_IOERR_SHORT_READ) {
        sqlite3_int64 size = 0;
        if (f->real->pMethods->xFileSize(f->real, &size) != SQLITE_OK) return SQLITE_IOERR_READ;
        n = std::clamp<std::int64_t>(size - off, 0, amt);
      } else if (rc != SQLITE_OK) {
        return rc;
      }
      if (!f->stream->apply(out, static_cast<std::size_t>(n), off)) return SQLITE_IOERR_READ;
      return rc;
    }
    case FileKind::Plain:
      break;
  }
  return real_read(f, buf, amt, off);
}

int x_write(sqlite3_file* file, const void* buf, int amt, sqlite3_int64 off) {
  CipherFile* f = as_cipher(file);
  const auto* in = static_cast<const std::uint8_t*>(buf);
  switch (f->kind) {
    case FileKind::Main:
      if (f->codec != nullptr) return main_write(f, in, amt, off);
      break;
    case FileKind::Journal:
      if (PageCodec* c = f->page_codec()) return journal_write(f, c, in, amt, off);
      break;
    case FileKind::Wal:
      if (PageCodec* c = f->page_codec()) return wal_write(f, c, in, amt, off);
      break;
    case FileKind::Temp:
      f->staging.assign(in, in + amt);
      if (!f->stream->apply(f->staging.data(), f->staging.size(), off)) return SQLITE_IOERR_WRITE;
      return real_write(f, f->staging.data(), amt, off);
    case FileKind::Plain:
      break;
  }
  return real_write(f, buf, amt, off);
}

int x_truncate(sqlite3_file* file, sqlite3_int64 size) {
  CipherFile* f = as_cipher(file);
  if (f->kind == FileKind::Main && f->codec != nullptr && !may_change(f)) return SQLITE_NOTADB;
  if (int rc = settle(f); rc != SQLITE_OK) return rc;
  if (f->kind == FileKind::Wal) {
    f->tail_frame = -1;
    const std::int64_t frames = size <= kWalHeader ? 0 : (size - kWalHeader) / kFrame;
    if (static_cast<std::size_t>(frames) < f->frame_sums.size()) f->frame_sums.resize(static_cast<std::size_t>(frames));
  }
  f->page1_cached = false;
  forget_ahead(f);
  return noted(f->real->pMethods->xTruncate(f->real, size));
}
int x_sync(sqlite3_file* file, int flags) {
  if (int rc = settle(as_cipher(file)); rc != SQLITE_OK) return rc;
  return noted(as_cipher(file)->real->pMethods->xSync(as_cipher(file)->real, flags));
}
int x_file_size(sqlite3_file* file, sqlite3_int64* size) {
  if (int rc = settle(as_cipher(file)); rc != SQLITE_OK) return rc;
  return as_cipher(file)->real->pMethods->xFileSize(as_cipher(file)->real, size);
}
// Pages read ahead hold only while the locks that keep the file as it is do not change.
int x_lock(sqlite3_file* file, int level) {
  forget_ahead(as_cipher(file));
  return as_cipher(file)->real->pMethods->xLock(as_cipher(file)->real, level);
}
int x_unlock(sqlite3_file* file, int level) {
  forget_ahead(as_cipher(file));
  return as_cipher(file)->real->pMethods->xUnlock(as_cipher(file)->real, level);
}
int x_check_reserved(sqlite3_file* file, int* out) {
  return as_cipher(file)->real->pMethods->xCheckReservedLock(as_cipher(file)->real, out);
}

int x_file_control(sqlite3_file* file, int op, void* arg) {
  CipherFile* f = as_cipher(file);
  if (int rc = settle(f); rc != SQLITE_OK) return rc;
  if (op == SQLITE_FCNTL_PRAGMA && f->kind == FileKind::Main) {
    int rc = handle_pragma(f, static_cast<char**>(arg));
    if (rc != SQLITE_NOTFOUND) return rc;
  }
  return f->real->pMethods->xFileControl(f->real, op, arg);
}

int x_sector_size(sqlite3_file* file) { return as_cipher(file)->real->pMethods->xSectorSize(as_cipher(file)->real); }

int x_device_characteristics(sqlite3_file* file) {
  // Pages are rewritten whole with a fresh IV: no atomic-write promise of the disk carries over,
  // and the journal must stay a real file written record by record.
  constexpr int kAtomic = SQLITE_IOCAP_ATOMIC | SQLITE_IOCAP_ATOMIC512 | SQLITE_IOCAP_ATOMIC1K | SQLITE_IOCAP_ATOMIC2K |
                          SQLITE_IOCAP_ATOMIC4K | SQLITE_IOCAP_ATOMIC8K | SQLITE_IOCAP_ATOMIC16K |
                          SQLITE_IOCAP_ATOMIC32K | SQLITE_IOCAP_ATOMIC64K | SQLITE_IOCAP_BATCH_ATOMIC;
  return as_cipher(file)->real->pMethods->xDeviceCharacteristics(as_cipher(file)->real) & ~kAtomic;
}

int x_shm_map(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
  return as_cipher(file)->real->pMethods->xShmMap(as_cipher(file)->real, region, size, extend, out);
}
int x_shm_lock(sqlite3_file* file, int offset, int n, int flags) {
  CipherFile* f = as_cipher(file);
  forget_ahead(f);
  // Slot 0 of the WAL locks is the writer's: whoever takes it next may change the WAL.
  constexpr int kWriteSlot = 0;
  const bool write_slot = offset <= kWriteSlot && kWriteSlot < offset + n && f->wal != nullptr;
  int settled = SQLITE_OK;
  if (write_slot && (flags & SQLITE_SHM_UNLOCK)) {
    // The writer lets go. Frames still held back belong to no commit (a commit frame writes them): they
    // are dropped, never written over what the next writer writes. A header still held back is written
    // while the lock is held: recovery checks the commit it may be part of.
    drop_held(f->wal);
    settled = flush_pending_header(f->wal);
  }
  int rc = f->real->pMethods->xShmLock(f->real, offset, n, flags);
  if (rc == SQLITE_OK) rc = settled;
  if (write_slot) f->wal->tail_frame = -1;
  // Slot 1 is the checkpoint's: held exclusively while frames are copied over.
  constexpr int kCheckpointSlot = 1;
  if (rc == SQLITE_OK && offset <= kCheckpointSlot && kCheckpointSlot < offset + n) {
    if (flags & SQLITE_SHM_UNLOCK) {
      f->checkpointing = false;
    } else if (flags & SQLITE_SHM_EXCLUSIVE) {
      f->checkpointing = true;
    }
  }
  return rc;
}
void x_shm_barrier(sqlite3_file* file) { as_cipher(file)->real->pMethods->xShmBarrier(as_cipher(file)->real); }
int x_shm_unmap(sqlite3_file* file, int del) {
  return as_cipher(file)->real->pMethods->xShmUnmap(as_cipher(file)->real, del);
}

// Version 2: shared memory for WAL, no memory-mapped reads (pages must pass through xRead).
const sqlite3_io_methods kMethods = {
    2,           x_close,      x_read,    x_write,     x_truncate,    x_sync,
    x_file_size, x_lock,       x_unlock,  x_check_reserved, x_file_control, x_sector_size,
    x_device_characteristics, x_shm_map, x_shm_lock, x_shm_barrier, x_shm_unmap, nullptr, nullptr};

// ---------------------------------------------------------------------------------------------
// VFS

sqlite3_vfs* real_vfs(sqlite3_vfs* vfs) { return static_cast<sqlite3_vfs*>(vfs->pAppData); }

int x_open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  sqlite3_vfs* real = real_vfs(vfs);
  auto* f = new (file) CipherFile();
  f->base.pMethods = nullptr;
  f->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kRealOffset);
  f->real->pMethods = nullptr;
  auto fail = [&](int rc) {
    if (f->real->pMethods != nullptr) f->real->pMethods->xClose(f->real);
    f->~CipherFile();
    file->pMethods = nullptr;
    return rc;
  };
  // A journal made for a write, not one found to be played back: made here, and no write begins until its name is
  // on the disk, which also settles the flush that an earlier commit's end may still owe the folder. Refused, SQLite
  // ends the statement with nothing written.
  if ((flags & SQLITE_OPEN_MAIN_JOURNAL) != 0 && (flags & SQLITE_OPEN_CREATE) != 0 && name != nullptr) {
    const std::filesystem::path journal(name);
    switch (owed_flush::make_journal_durable(journal)) {
      case owed_flush::JournalName::Durable:
        // Opened as it stands: SQLite's own flush of the folder, whose failure it ignores, is not needed.
        flags &= ~SQLITE_OPEN_CREATE;
        break;
      case owed_flush::JournalName::Refused: return fail(io_failure::kWriteRefused);
      case owed_flush::JournalName::NotMade:
        if (!owed_flush::journal_may_be_created(journal.parent_path())) return fail(io_failure::kWriteRefused);
        break;
    }
  }
  t_opening = true;
  t_first_open_errno = 0;
  int rc = real->xOpen(real, name, f->real, flags, out_flags);
  t_opening = false;
  if (rc != SQLITE_OK) {
    io_failure::note(t_first_open_errno != 0 ? t_first_open_errno : errno);
    return fail(rc);
  }

  if (flags & SQLITE_OPEN_MAIN_DB) {
    f->kind = FileKind::Main;
  } else if (flags & (SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL)) {
    f->kind = (flags & SQLITE_OPEN_WAL) ? FileKind::Wal : FileKind::Journal;
    sqlite3_file* db_file = name != nullptr ? sqlite3_database_file_object(name) : nullptr;
    if (db_file != nullptr && db_file->pMethods == &kMethods) {
      f->main = as_cipher(db_file);
      if (f->kind == FileKind::Wal) f->main->wal = f;
      if (f->kind == FileKind::Journal) f->main->journal = f;
    }
  } else if (name == nullptr || (flags & (SQLITE_OPEN_DELETEONCLOSE | SQLITE_OPEN_TEMP_DB | SQLITE_OPEN_TEMP_JOURNAL |
                                          SQLITE_OPEN_SUBJOURNAL | SQLITE_OPEN_TRANSIENT_DB))) {
    f->kind = FileKind::Temp;
    f->stream = StreamKey::create();
    if (f->stream == nullptr) return fail(SQLITE_CANTOPEN);
  }
  if (f->kind == FileKind::Main || f->kind == FileKind::Journal || f->kind == FileKind::Wal) {
    f->buffers = std::make_unique<std::uint8_t[]>(4 * kPageSize);
  }
  if (f->kind == FileKind::Main && t_pending_attach.active) {
    // The file of an ATTACH statement: keyed now, before SQLite reads its schema.
    PendingAttach pending = std::move(t_pending_attach);
    t_pending_attach = PendingAttach{};
    if (pending.invalid) return fail(SQLITE_CANTOPEN);
    std::string error;
    if (pending.key != nullptr && apply_key(f, std::move(pending.key), error) != SQLITE_OK) return fail(SQLITE_CANTOPEN);
  }
  file->pMethods = &kMethods;
  return SQLITE_OK;
}

// A failed removal, or the failed flush of its folder, keeps the system's errno for the statement's failure.
int x_delete(sqlite3_vfs* vfs, const char* name, int sync) {
  const int rc = real_vfs(vfs)->xDelete(real_vfs(vfs), name, sync);
  // A file that was not there is no failure SQLite reports.
  return rc == SQLITE_IOERR_DELETE_NOENT ? rc : noted(rc);
}
int x_access(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
  return real_vfs(vfs)->xAccess(real_vfs(vfs), name, flags, out);
}
int x_full_pathname(sqlite3_vfs* vfs, const char* name, int n, char* out) {
  return real_vfs(vfs)->xFullPathname(real_vfs(vfs), name, n, out);
}
void* x_dl_open(sqlite3_vfs* vfs, const char* name) { return real_vfs(vfs)->xDlOpen(real_vfs(vfs), name); }
void x_dl_error(sqlite3_vfs* vfs, int n, char* out) { real_vfs(vfs)->xDlError(real_vfs(vfs), n, out); }
void (*x_dl_sym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void) {
  return real_vfs(vfs)->xDlSym(real_vfs(vfs), handle, symbol);
}
void x_dl_close(sqlite3_vfs* vfs, void* handle) { real_vfs(vfs)->xDlClose(real_vfs(vfs), handle); }
int x_randomness(sqlite3_vfs* vfs, int n, char* out) { return real_vfs(vfs)->xRandomness(real_vfs(vfs), n, out); }
int x_sleep(sqlite3_vfs* vfs, int micros) { return real_vfs(vfs)->xSleep(real_vfs(vfs), micros); }
int x_current_time(sqlite3_vfs* vfs, double* out) { return real_vfs(vfs)->xCurrentTime(real_vfs(vfs), out); }
int x_get_last_error(sqlite3_vfs* vfs, int n, char* out) {
  return real_vfs(vfs)->xGetLastError(real_vfs(vfs), n, out);
}
int x_current_time_int64(sqlite3_vfs* vfs, sqlite3_int64* out) {
  return real_vfs(vfs)->xCurrentTimeInt64(real_vfs(vfs), out);
}

// ---------------------------------------------------------------------------------------------
// Per-connection hooks

CipherFile* schema_file(sqlite3* db, const char* schema) {
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db, schema, SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || file == nullptr ||
      file->pMethods != &kMethods) {
    return nullptr;
  }
  return as_cipher(file);
}

int trace_hook(unsigned type, void*, void* p, void* x) {
  auto* stmt = static_cast<sqlite3_stmt*>(p);
  if (type == SQLITE_TRACE_PROFILE) {
    if (t_pending_attach.active && t_pending_attach.stmt == stmt) t_pending_attach = PendingAttach{};
    return 0;
  }
  if (type != SQLITE_TRACE_STMT) return 0;
  sqlite3* db = sqlite3_db_handle(stmt);
  if (g_reserve_pending.load(std::memory_order_relaxed) > 0) apply_pending_reserve(db);
  const char* sql = static_cast<const char*>(x);
  if (sql == nullptr || sql != sqlite3_sql(stmt)) return 0;  // a trigger program, not a statement
  t_pending_attach = PendingAttach{};
  const bool attach = starts_with_attach(sql);
  if (!attach && !is_vacuum_into(sql)) return 0;
  std::shared_ptr<const KeySpec> main_key;
  if (CipherFile* m = schema_file(db, "main")) main_key = m->key;
  if (attach) {
    t_pending_attach = pending_attach_for(stmt, std::move(main_key));
  } else if (main_key) {
    // The copy that VACUUM INTO opens is keyed like the database it copies.
    t_pending_attach = PendingAttach{true, false, stmt, std::move(main_key)};
  }
  return 0;
}

int connection_init(sqlite3* db, char**, const sqlite3_api_routines*) {
  sqlite3_trace_v2(db, SQLITE_TRACE_STMT | SQLITE_TRACE_PROFILE, trace_hook, nullptr);
  sqlite3_create_function_v2(db, "sqlcipher_export", -1, SQLITE_UTF8, nullptr, sqlcipher_export_function, nullptr,
                             nullptr, nullptr);
  return SQLITE_OK;
}

}  // namespace

void install_connection_hooks(sqlite3* db) { connection_init(db, nullptr, nullptr); }

const char* ensure_registered() {
  static const bool registered = [] {
    sqlite3_initialize();
    static sqlite3_vfs vfs{};
    sqlite3_vfs* real = sqlite3_vfs_find(nullptr);
    // The real VFS's open(2), taken over to keep the errno of the call that failed (open_noting_errno).
    if (real->iVersion >= 3 && real->xGetSystemCall != nullptr && real->xSetSystemCall != nullptr) {
      g_system_open = reinterpret_cast<OpenCall>(real->xGetSystemCall(real, "open"));
      if (g_system_open != nullptr &&
          real->xSetSystemCall(real, "open", reinterpret_cast<sqlite3_syscall_ptr>(open_noting_errno)) != SQLITE_OK)
        g_system_open = nullptr;
    }
    vfs.iVersion = 2;
    vfs.szOsFile = static_cast<int>(kRealOffset) + real->szOsFile;
    vfs.mxPathname = real->mxPathname;
    vfs.zName = kVfsName;
    vfs.pAppData = real;
    vfs.xOpen = x_open;
    vfs.xDelete = x_delete;
    vfs.xAccess = x_access;
    vfs.xFullPathname = x_full_pathname;
    vfs.xDlOpen = x_dl_open;
    vfs.xDlError = x_dl_error;
    vfs.xDlSym = x_dl_sym;
    vfs.xDlClose = x_dl_close;
    vfs.xRandomness = x_randomness;
    vfs.xSleep = x_sleep;
    vfs.xCurrentTime = x_current_time;
    vfs.xGetLastError = x_get_last_error;
    vfs.xCurrentTimeInt64 = x_current_time_int64;
    sqlite3_vfs_register(&vfs, 0);
    sqlite3_auto_extension(reinterpret_cast<void (*)(void)>(connection_init));
    return true;
  }();
  (void)registered;
  return kVfsName;
}

bool is_keyed(sqlite3* db, const char* schema) {
  CipherFile* f = schema_file(db, schema);
  return f != nullptr && f->codec != nullptr;
}

void apply_pending_reserve(sqlite3* db) {
  for (int i = 0;; ++i) {
    const char* name = sqlite3_db_name(db, i);
    if (name == nullptr) break;
    CipherFile* f = schema_file(db, name);
    if (f == nullptr || !f->reserve_pending) continue;
    int reserve = static_cast<int>(kReserve);
    sqlite3_file_control(db, name, SQLITE_FCNTL_RESERVE_BYTES, &reserve);
    set_reserve_pending(f, false);
  }
}

bool memory_security_enabled() { return g_wipe_freed.load(); }

bool enable_memory_security() {
  if (!wiping_allocator_in_use()) return false;
  g_wipe_freed.store(true);
  return true;
}

}  // namespace qv::database::cipher
