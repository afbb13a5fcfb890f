/*
 * Seals byte strings and files into chunked AES-256-GCM blobs and opens them again, refusing
 * whatever does not verify. Whole blobs pass through seal_with and open_with; a file that grows
 * piece by piece passes through SealedFileWriter, which seals with the same ChunkCipher and
 * associated data, so open_with reads both. A writer starts in open_sealed_file, which leaves a
 * final chunk in place, and each append overwrites that chunk and writes a new one behind the
 * data. The path-based functions ask for a profile key first and handle plain bytes when there is
 * none.
 */
#include "database/sealed/sealed_blob.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "domain/helpers.hpp"
#include "domain/crypto.hpp"

namespace qv::database {
namespace fs = std::filesystem;

namespace {

// Names this blob format and its version in the associated data of every chunk; never changes.
constexpr std::string_view kFormatContext = "Quentrovia sealed blob 2";
// Both lengths are relied on as plain numbers: 24 is a term of kAssociatedDataSize, and 8 is the
// offset at which the header is written and read.
static_assert(kFormatContext.size() == 24);
static_assert(kSealedMagic.size() == 8);

constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
// Context, key identifier, header and chunk number, 96 bytes in all; associated_data fills them in
// this order without a bounds check, so a new field must be added here too.
constexpr std::size_t kAssociatedDataSize = 24 + 32 + 32 + 8;

using AssociatedData = std::array<std::uint8_t, kAssociatedDataSize>;

// The two halves of a key record: the AES-256 key and the key identifier bound into every chunk.
struct SealingKey {
  // Views, not copies: the key record or ProfileKey must outlive the SealingKey. The fixed extents
  // let the compiler reject a half of another length.
  std::span<const std::uint8_t, 32> key;
  std::span<const std::uint8_t, 32> id;
};

SealingKey halves(KeyRecord record) { return {record.first<32>(), record.last<32>()}; }
SealingKey halves(const ProfileKey& key) { return {key.key(), key.key_id()}; }
using Header = std::array<std::uint8_t, kSealedHeaderSize>;

// Sealing and opening must build the same bytes, or the tag does not verify. Each field has a
// fixed width, so two different sets of values cannot run together into the same 96 bytes. The
// chunk number goes in big-endian: index 258 ends in the bytes 1, 2.
AssociatedData associated_data(const SealingKey& key, std::span<const std::uint8_t, kSealedHeaderSize> header,
                               std::uint64_t index) {
  AssociatedData ad{};
  auto* out = ad.data();
  out = std::copy(kFormatContext.begin(), kFormatContext.end(), out);
  out = std::copy(key.id.begin(), key.id.end(), out);
  out = std::copy(header.begin(), header.end(), out);
  for (int shift = 56; shift >= 0; shift -= 8) *out++ = static_cast<std::uint8_t>(index >> shift);
  return ad;
}

// Big-endian, whatever the machine's byte order: a full chunk's 65,536 is stored as 00 01 00 00.
void put_u32(std::uint8_t* out, std::uint32_t v) {
  out[0] = static_cast<std::uint8_t>(v >> 24);
  out[1] = static_cast<std::uint8_t>(v >> 16);
  out[2] = static_cast<std::uint8_t>(v >> 8);
  out[3] = static_cast<std::uint8_t>(v);
}

std::uint32_t get_u32(const std::uint8_t* in) {
  return (std::uint32_t{in[0]} << 24) | (std::uint32_t{in[1]} << 16) | (std::uint32_t{in[2]} << 8) | in[3];
}

// One AES-256-GCM context keyed once and reused for every chunk of a blob; the context wipes its
// key schedule when it is freed.
class ChunkCipher {
 public:
  // Sets the cipher and key but no nonce; seal and open supply one per chunk. On failure the
  // object stays not ready, and both methods then answer false.
  ChunkCipher(const SealingKey& key, bool encrypt) : ctx_(ossl::EVP_CIPHER_CTX_new()), encrypt_(encrypt) {
    if (ctx_ == nullptr) return;
    int ok = encrypt ? ossl::EVP_EncryptInit_ex(ctx_, ossl::EVP_aes_256_gcm(), nullptr, key.key.data(), nullptr)
                     : ossl::EVP_DecryptInit_ex(ctx_, ossl::EVP_aes_256_gcm(), nullptr, key.key.data(), nullptr);
    ready_ = ok == 1 && ossl::EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1;
  }
  // The destructor frees the raw context, so a copy would free it twice.
  ChunkCipher(const ChunkCipher&) = delete;
  ChunkCipher& operator=(const ChunkCipher&) = delete;
  ~ChunkCipher() { ossl::EVP_CIPHER_CTX_free(ctx_); }

  bool ready() const { return ready_; }

  // Writes the whole chunk (length, fresh nonce, ciphertext, tag) to out, which holds 32 + plain.size() bytes.
  bool seal(const AssociatedData& ad, std::span<const std::uint8_t> plain, std::uint8_t* out) {
    // The size limit also keeps the casts to 32-bit length and to int below exact.
    if (!ready_ || !encrypt_ || plain.size() > kSealedChunkMax) return false;
    put_u32(out, static_cast<std::uint32_t>(plain.size()));
    std::uint8_t* nonce = out + 4;
    std::uint8_t* cipher = nonce + kNonceSize;
    std::uint8_t* tag = cipher + plain.size();
    // A GCM nonce must not repeat under one key. It is drawn anew even when a chunk number is
    // sealed again, as happens to the final chunk and to a short tail.
    if (!random_bytes(std::span(nonce, kNonceSize))) return false;
    int len = 0;
    // Null cipher and key keep those set by the constructor; only the nonce changes, which also
    // starts a new message.
    if (ossl::EVP_EncryptInit_ex(ctx_, nullptr, nullptr, nullptr, nonce) != 1) return false;
    // A null output marks the input as associated data: authenticated, not encrypted. It has to
    // come before the plaintext.
    if (ossl::EVP_EncryptUpdate(ctx_, nullptr, &len, ad.data(), static_cast<int>(ad.size())) != 1) return false;
    if (!plain.empty() &&
        ossl::EVP_EncryptUpdate(ctx_, cipher, &len, plain.data(), static_cast<int>(plain.size())) != 1) {
      return false;
    }
    // GCM writes no bytes here, but the tag can be fetched only after this call.
    if (ossl::EVP_EncryptFinal_ex(ctx_, cipher + plain.size(), &len) != 1) return false;
    return ossl::EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_GET_TAG, kTagSize, tag) == 1;
  }

  // Decrypts one chunk whose length field says plain_out.size(); false unless the tag verifies.
  bool open(const AssociatedData& ad, const std::uint8_t* chunk, std::span<std::uint8_t> plain_out) {
    if (!ready_ || encrypt_) return false;
    const std::uint8_t* nonce = chunk + 4;
    const std::uint8_t* cipher = nonce + kNonceSize;
    std::array<std::uint8_t, kTagSize> tag{};
    // Copied out because the control call takes a non-const pointer and the chunk is const.
    std::memcpy(tag.data(), cipher + plain_out.size(), kTagSize);
    int len = 0;
    if (ossl::EVP_DecryptInit_ex(ctx_, nullptr, nullptr, nullptr, nonce) != 1) return false;
    if (ossl::EVP_DecryptUpdate(ctx_, nullptr, &len, ad.data(), static_cast<int>(ad.size())) != 1) return false;
    if (!plain_out.empty() && ossl::EVP_DecryptUpdate(ctx_, plain_out.data(), &len, cipher,
                                                static_cast<int>(plain_out.size())) != 1) {
      return false;
    }
    // The expected tag must be set before the final call, which is the one that compares it.
    if (ossl::EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1) return false;
    std::uint8_t scratch[16];
    return ossl::EVP_DecryptFinal_ex(ctx_, scratch, &len) == 1;
  }

 private:
  EVP_CIPHER_CTX* ctx_;
  bool encrypt_;
  bool ready_ = false;
};

// A refused blob: the plaintext gathered so far was never verified as a whole and is wiped.
AppError refuse(Bytes& partial) {
  if (!partial.empty()) ossl::OPENSSL_cleanse(partial.data(), partial.size());
  partial.clear();
  return encrypted_storage_error();
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // Compares before adding, since the unsigned sum would wrap round to a small, wrong bound.
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

std::uint64_t sealed_size_bound(std::uint64_t limit) {
  // 104 is the 40-byte prefix, the 32-byte final chunk and 32 more for a partly filled data chunk.
  // For a limit of 65,537: 65,537 + 32 + 104 = 65,673, exactly the size of a blob with chunks of
  // 65,536 and 1 bytes. At a multiple of 65,536 the bound is 32 bytes larger than needed.
  return saturating_add(saturating_add(limit, (limit / kSealedChunkMax) * kSealedChunkOverhead), 104);
}

namespace {

Result<Bytes> seal_with(const SealingKey& key, std::span<const std::uint8_t> plaintext) {
  // Rounded up: 65,537 bytes make 2 pieces, and empty plaintext makes 0, leaving only the final
  // chunk and a 72-byte blob.
  const std::size_t pieces = (plaintext.size() + kSealedChunkMax - 1) / kSealedChunkMax;
  Bytes out;
  try {
    // The exact size, final chunk included, because seal writes through raw pointers. For 65,537
    // bytes the chunks start at 40, 65,608 and 65,641, and the blob ends at 65,673.
    out.resize(kSealedPrefixSize + plaintext.size() + (pieces + 1) * kSealedChunkOverhead);
  } catch (const std::bad_alloc&) {
    return fail(encrypted_storage_error());
  }
  std::memcpy(out.data(), kSealedMagic.data(), kSealedMagic.size());
  auto header = std::span<std::uint8_t, kSealedHeaderSize>(out.data() + 8, kSealedHeaderSize);
  if (!random_bytes(header)) return fail(encrypted_storage_error());

  ChunkCipher cipher(key, true);
  if (!cipher.ready()) return fail(encrypted_storage_error());
  std::size_t offset = kSealedPrefixSize;
  for (std::size_t i = 0; i <= pieces; ++i) {
    // The last round writes the final chunk: no bytes, the number that follows the last data chunk.
    auto piece = i < pieces ? plaintext.subspan(i * kSealedChunkMax,
                                                std::min(kSealedChunkMax, plaintext.size() - i * kSealedChunkMax))
                            : std::span<const std::uint8_t>();
    if (!cipher.seal(associated_data(key, header, i), piece, out.data() + offset)) {
      return fail(encrypted_storage_error());
    }
    offset += kSealedChunkOverhead + piece.size();
  }
  return out;
}

}  // namespace

Result<Bytes> seal_blob(KeyRecord key, std::span<const std::uint8_t> plaintext) {
  return seal_with(halves(key), plaintext);
}

Result<Bytes> seal_blob(const ProfileKey& key, std::span<const std::uint8_t> plaintext) {
  return seal_with(halves(key), plaintext);
}

namespace {

Result<Bytes> open_with(const SealingKey& key, std::span<const std::uint8_t> blob, std::uint64_t max_plaintext) {
  Bytes plain;
  if (blob.size() < kSealedPrefixSize ||
      std::memcmp(blob.data(), kSealedMagic.data(), kSealedMagic.size()) != 0) {
    return fail(refuse(plain));
  }
  // Taken as stored: a changed header alters the associated data, so the first chunk already fails
  // to verify.
  auto header = blob.subspan<8, kSealedHeaderSize>();
  ChunkCipher cipher(key, false);
  if (!cipher.ready()) return fail(refuse(plain));
  try {
    // The plaintext is shorter than the blob and never passes max_plaintext, so the resizes below
    // do not reallocate and leave no plaintext behind in a freed buffer.
    plain.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(blob.size(), max_plaintext)));
  } catch (const std::bad_alloc&) {
    return fail(refuse(plain));
  }

  std::uint64_t offset = kSealedPrefixSize;
  std::uint64_t index = 0;
  for (;;) {
    // Cannot go below zero: offset moves past a chunk only after that chunk was found to fit. A
    // blob cut off after a data chunk leaves 0 here and is refused for want of a final chunk.
    const std::uint64_t remaining = blob.size() - offset;
    if (remaining < kSealedChunkOverhead) return fail(refuse(plain));
    const std::uint32_t length = get_u32(blob.data() + offset);
    // The length is not verified yet, so it is checked against all three limits before anything is
    // resized or read by it.
    if (length > kSealedChunkMax || plain.size() + length > max_plaintext ||
        remaining < kSealedChunkOverhead + std::uint64_t{length}) {
      return fail(refuse(plain));
    }
    const std::size_t start = plain.size();
    plain.resize(start + length);
    if (!cipher.open(associated_data(key, header, index), blob.data() + offset,
                     std::span(plain.data() + start, length))) {
      return fail(refuse(plain));
    }
    offset += kSealedChunkOverhead + length;
    // Tested only after the tag verified, so a forged zero length cannot end the blob early.
    if (length == 0) {
      if (offset != blob.size()) return fail(refuse(plain));  // bytes after the final chunk
      return plain;
    }
    ++index;
  }
}

}  // namespace

Result<Bytes> open_sealed_blob(KeyRecord key, std::span<const std::uint8_t> blob, std::uint64_t max_plaintext) {
  return open_with(halves(key), blob, max_plaintext);
}

Result<Bytes> open_sealed_blob(const ProfileKey& key, std::span<const std::uint8_t> blob,
                               std::uint64_t max_plaintext) {
  return open_with(halves(key), blob, max_plaintext);
}

Result<Bytes> seal_for_path(const fs::path& path, std::span<const std::uint8_t> bytes) {
  auto key = profile_key_for_path(path);
  if (!key) return Bytes(bytes.begin(), bytes.end());
  return seal_blob(*key, bytes);
}

// ---------------------------------------------------------------------------------------------------------
// The streaming writer.

namespace {

bool seek_to(int fd, std::uint64_t offset) {
  // A failed seek answers -1, which differs from the offset asked for.
  return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

// The layout of a complete blob already on disk, found by walking its chunk lengths.
struct ExistingBlob {
  Header header{};
  std::uint64_t count = 0;
  std::uint64_t final_offset = 0;
  Bytes tail;
  std::uint64_t tail_offset = 0;
};

// Call it only on a blob that open_sealed_blob accepted, with the plaintext it gave: the walk
// checks no bounds and relies on the zero length to stop. For 70,000 bytes the chunks start at 40
// and 65,608, so count is 2, final_offset 70,104, and the tail is the last 4,464 bytes at 65,608.
// A full last chunk leaves no tail.
ExistingBlob layout_of(std::span<const std::uint8_t> blob, std::span<const std::uint8_t> plain) {
  ExistingBlob found;
  std::copy_n(blob.begin() + 8, kSealedHeaderSize, found.header.begin());
  std::uint64_t offset = kSealedPrefixSize;
  std::uint64_t last_offset = 0;
  std::uint32_t last_length = 0;
  for (;;) {
    const std::uint32_t length = get_u32(blob.data() + offset);
    if (length == 0) break;
    last_offset = offset;
    last_length = length;
    ++found.count;
    offset += kSealedChunkOverhead + length;
  }
  found.final_offset = offset;
  if (last_length > 0 && last_length < kSealedChunkMax) {
    found.tail.assign(plain.end() - last_length, plain.end());
    found.tail_offset = last_offset;
  }
  return found;
}

}  // namespace

// Writes at the current file position, so the caller seeks first and then writes chunks in order.
// The chunk is sealed whole in memory, so a sealing failure writes nothing.
Status SealedFileWriter::write_chunk(std::uint64_t index, std::span<const std::uint8_t> bytes) {
  if (!key_ || bytes.size() > kSealedChunkMax) return fail(encrypted_storage_error());
  const SealingKey key = halves(*key_);
  ChunkCipher cipher(key, true);
  Bytes chunk(kSealedChunkOverhead + bytes.size());
  if (!cipher.seal(associated_data(key, header_, index), bytes, chunk.data())) {
    return fail(encrypted_storage_error());
  }
  if (!write_all(file_.get(), chunk)) return fail(encrypted_storage_error());
  return {};
}

Result<SealedFileWriter> open_sealed_file(const fs::path& path, bool resume) {
  SealedFileWriter writer;
  writer.key_ = profile_key_for_path(path);

  std::optional<ExistingBlob> existing;
  struct stat st {};
  // The stored blob is verified before the file is opened for writing, so one that is refused
  // stays as it was.
  if (resume && ::lstat(path.c_str(), &st) == 0 && writer.key_) {
    // An existing file must be a complete blob (an empty one is refused too).
    auto stored = TRY(read_file_bounded(path, kSealedResumeReadLimit));
    auto plain = TRY(open_sealed_blob(*writer.key_, stored, kSealedResumePlainLimit));
    existing = layout_of(stored, plain);
    // layout_of has copied the tail it needs, so the full plaintext can be wiped at once.
    ossl::OPENSSL_cleanse(plain.data(), plain.size());
  }

  // Never through a final link, and never a FIFO or device; truncation waits until the file is known regular.
  writer.file_ = FileHandle(::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                                   0666));
  if (!writer.file_.valid()) return fail(encrypted_storage_error());
  // Checks the open descriptor, not the path, so the file tested is the one written to.
  if (::fstat(writer.file_.get(), &st) != 0 || !S_ISREG(st.st_mode)) return fail(encrypted_storage_error());
  if (!resume && ::ftruncate(writer.file_.get(), 0) != 0) return fail(encrypted_storage_error());
  const int fd = writer.file_.get();

  if (!writer.key_) {
    // A plain file needs no layout: writing goes on at its end, which is 0 after truncation.
    if (::lseek(fd, 0, SEEK_END) < 0) return fail(encrypted_storage_error());
    return writer;
  }

  if (resume && st.st_size > 0) {
    // A file that appeared after the check cannot be continued safely.
    if (!existing) return fail(encrypted_storage_error());
    writer.header_ = existing->header;
    writer.count_ = existing->count;
    writer.final_offset_ = existing->final_offset;
    writer.tail_ = std::move(existing->tail);
    writer.tail_offset_ = existing->tail_offset;
  } else {
    if (!random_bytes(writer.header_)) return fail(encrypted_storage_error());
    Bytes prefix(kSealedMagic.begin(), kSealedMagic.end());
    prefix.insert(prefix.end(), writer.header_.begin(), writer.header_.end());
    if (!seek_to(fd, 0) || !write_all(fd, prefix)) return fail(encrypted_storage_error());
    writer.count_ = 0;
    writer.final_offset_ = kSealedPrefixSize;
  }
  // On resume this seals the old final chunk again under the same number; it is 32 bytes like the
  // one it replaces, so the file keeps its length.
  if (!seek_to(fd, writer.final_offset_)) return fail(encrypted_storage_error());
  TRY(writer.write_chunk(writer.count_, {}));
  return writer;
}

Status write_sealed_chunk(SealedFileWriter& writer, std::span<const std::uint8_t> bytes) {
  return writer.write_chunk(writer.count_, bytes);
}

Status append_sealed_file(SealedFileWriter& writer, std::span<const std::uint8_t> bytes) {
  const int fd = writer.file_.get();
  if (!writer.key_) {
    if (!write_all(fd, bytes)) return fail(encrypted_storage_error());
    return {};
  }
  if (bytes.empty()) return {};

  // A short last data chunk is sealed again, under its own number, together with the new bytes.
  std::uint64_t count = writer.count_;
  // Without a tail, writing starts over the old final chunk. With one, it starts at the tail's
  // chunk, and count steps back so that the chunk keeps its number.
  std::uint64_t offset = writer.final_offset_;
  Bytes pending;
  std::span<const std::uint8_t> data = bytes;
  if (!writer.tail_.empty()) {
    count -= 1;
    offset = writer.tail_offset_;
    pending.reserve(writer.tail_.size() + bytes.size());
    pending.insert(pending.end(), writer.tail_.begin(), writer.tail_.end());
    pending.insert(pending.end(), bytes.begin(), bytes.end());
    data = pending;
  }
  if (!seek_to(fd, offset)) return fail(encrypted_storage_error());

  std::uint64_t last_offset = offset;
  std::size_t last_length = 0;
  // Continuing the 70,000-byte example with 100,000 more: tail and new bytes make 104,464, sealed
  // from offset 65,608 as chunk 1 with 65,536 bytes and chunk 2 with 38,928. Then count is 3, the
  // final chunk starts at 170,136 and the file ends at 170,168. The data is not empty here, so at
  // least one chunk is written.
  for (std::size_t at = 0; at < data.size(); at += kSealedChunkMax) {
    auto piece = data.subspan(at, std::min(kSealedChunkMax, data.size() - at));
    TRY(writer.write_chunk(count, piece));
    last_offset = offset;
    last_length = piece.size();
    count += 1;
    offset += kSealedChunkOverhead + piece.size();
  }
  TRY(writer.write_chunk(count, {}));
  // Whatever an earlier, failed append left beyond the new end goes, so the file is a complete blob again.
  if (::ftruncate(fd, static_cast<off_t>(offset + kSealedChunkOverhead)) != 0) return fail(encrypted_storage_error());

  // The writer's state changes only once the file is complete. After a failure it still describes
  // the old end, so another append starts again from the same offset and number.
  writer.count_ = count;
  writer.final_offset_ = offset;
  if (last_length < kSealedChunkMax) {
    writer.tail_.assign(data.end() - static_cast<std::ptrdiff_t>(last_length), data.end());
    writer.tail_offset_ = last_offset;
  } else {
    writer.tail_.clear();
  }
  // Last, because data may be a view of pending and the new tail is copied from it.
  if (!pending.empty()) ossl::OPENSSL_cleanse(pending.data(), pending.size());
  return {};
}

// append_sealed_file makes no fsync call, so a caller that needs the bytes to survive a power cut
// calls this afterwards. A call interrupted by a signal is tried again.
Status sync_sealed_file(SealedFileWriter& writer) {
  int rc;
  do {
    rc = ::fsync(writer.file_.get());
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return fail(encrypted_storage_error());
  return {};
}

// Writes nothing: a successful append has already put the final chunk in place. Only the plaintext
// tail still held needs wiping.
SealedFileWriter::~SealedFileWriter() {
  if (!tail_.empty()) ossl::OPENSSL_cleanse(tail_.data(), tail_.size());
}

Result<Bytes> read_sealed_object(const fs::path& path, std::uint64_t limit) {
  auto key = profile_key_for_path(path);
  if (!key) return read_file_bounded(path, limit);
  // The stored size is bounded first, then the exact limit is applied to the plaintext. The bound
  // assumes full chunks: ten 1-byte chunks take 402 bytes, but a limit of 10 admits only 114, so
  // such a blob is refused.
  auto stored = TRY(read_file_bounded(path, sealed_size_bound(limit)));
  return open_sealed_blob(*key, stored, limit);
}

}  // namespace qv::database
