#pragma once
// Sealed blobs "QVSAEAD2": profile files outside the database, encrypted and authenticated with the
// profile key (AES-256-GCM) in chunks of at most 65,536 bytes.
//
//   "QVSAEAD2" | header (32 random bytes) | chunk ... | final chunk
//   chunk = L (u32 BE, 0..65,536) | nonce (12) | ciphertext (L) | tag (16)
//
// Data chunks have L >= 1 and are numbered from 0; the final chunk has L = 0 and the next number. The
// associated data of every chunk binds the format context, the key identifier, the header and the chunk
// number, so chunks cannot be moved, dropped, duplicated or carried into another blob or profile.
// Every refusal is the encrypted-storage error and says nothing more.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "database/cipher/profile_key.hpp"
#include "database/sealed/protected_files.hpp"
#include "domain/app_error.hpp"

namespace qv::database {

inline constexpr std::string_view kSealedMagic = "QVSAEAD2";
inline constexpr std::size_t kSealedHeaderSize = 32;
inline constexpr std::size_t kSealedPrefixSize = 8 + kSealedHeaderSize;  // magic + header
inline constexpr std::size_t kSealedChunkOverhead = 32;                 // length + nonce + tag
inline constexpr std::size_t kSealedChunkMax = 65'536;
// A resumed download: the stored file read with this bound, its plaintext opened with the next one.
inline constexpr std::uint64_t kSealedResumeReadLimit = 115'343'360;
inline constexpr std::uint64_t kSealedResumePlainLimit = 104'857'600;

// The 64-byte key record: the 32-byte AES key, then the 32-byte key identifier.
using KeyRecord = std::span<const std::uint8_t, 64>;

// Size of the largest blob that holds at most limit plaintext bytes written in full chunks:
// limit + 32 x floor(limit / 65,536) + 104, saturated at the largest 64-bit value.
std::uint64_t sealed_size_bound(std::uint64_t limit);

// Seals plaintext into a new blob (fresh header and nonces): 72 + n + 32 x ceil(n / 65,536) bytes.
Result<Bytes> seal_blob(KeyRecord key, std::span<const std::uint8_t> plaintext);
Result<Bytes> seal_blob(const ProfileKey& key, std::span<const std::uint8_t> plaintext);

// Opens a whole blob; refuses it unless every chunk verifies, the final chunk ends the data, and the
// plaintext is at most max_plaintext bytes. A partial plaintext is never returned.
Result<Bytes> open_sealed_blob(KeyRecord key, std::span<const std::uint8_t> blob, std::uint64_t max_plaintext);
Result<Bytes> open_sealed_blob(const ProfileKey& key, std::span<const std::uint8_t> blob,
                               std::uint64_t max_plaintext);

// Seals the bytes when a profile key covers the path, answers them unchanged otherwise. The counterpart
// of read_sealed_object for writers that then store the result with write_file_atomic.
Result<Bytes> seal_for_path(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// A file being written chunk by chunk (resumable downloads). With a key, the file on disk is a complete
// blob after every completed call; without one it is a plain file written as the bytes come.
class SealedFileWriter {
 public:
  SealedFileWriter(SealedFileWriter&&) noexcept = default;
  SealedFileWriter& operator=(SealedFileWriter&&) noexcept = default;
  ~SealedFileWriter();

  bool sealed() const { return key_ != nullptr; }
  std::uint64_t chunk_count() const { return count_; }
  std::uint64_t final_offset() const { return final_offset_; }

 private:
  SealedFileWriter() = default;
  friend Result<SealedFileWriter> open_sealed_file(const std::filesystem::path&, bool);
  friend Status write_sealed_chunk(SealedFileWriter&, std::span<const std::uint8_t>);
  friend Status append_sealed_file(SealedFileWriter&, std::span<const std::uint8_t>);
  friend Status sync_sealed_file(SealedFileWriter&);
  Status write_chunk(std::uint64_t index, std::span<const std::uint8_t> bytes);

  std::array<std::uint8_t, kSealedHeaderSize> header_{};
  FileHandle file_;
  SharedProfileKey key_;
  std::uint64_t count_ = 0;         // data chunks written so far
  std::uint64_t final_offset_ = 0;  // where the final chunk starts
  // The plaintext of the last data chunk while it is shorter than a full chunk, and where that chunk
  // starts: the next append seals it again together with the new bytes, so that the file keeps full
  // chunks however small the appended pieces are (and stays within sealed_size_bound of its content).
  Bytes tail_;
  std::uint64_t tail_offset_ = 0;
};

// Opens path for writing, created when missing; truncated unless resume is set. With resume, an existing
// sealed file must open completely (at most 104,857,600 plaintext bytes) and is continued.
Result<SealedFileWriter> open_sealed_file(const std::filesystem::path& path, bool resume);
// Seals bytes (at most 65,536) as one chunk numbered with the writer's count, at the file's current position.
// Changes neither the count nor the final offset.
Status write_sealed_chunk(SealedFileWriter& writer, std::span<const std::uint8_t> bytes);
// Appends bytes; with a key the file ends with a fresh final chunk afterwards.
Status append_sealed_file(SealedFileWriter& writer, std::span<const std::uint8_t> bytes);
// Flushes the file to the disk.
Status sync_sealed_file(SealedFileWriter& writer);

// Reads a stored object of at most limit plaintext bytes; unseals it when a profile key covers the path,
// answers the bytes as stored otherwise. Every refusal, sealed or plain (a missing or unreadable file, a link,
// a folder, a special file, a file over the limit), is the encrypted-storage error: the data is kept.
Result<Bytes> read_sealed_object(const std::filesystem::path& path, std::uint64_t limit);

}  // namespace qv::database
