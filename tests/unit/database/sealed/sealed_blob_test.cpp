// Sealed blobs: layout and sizes, an independent AES-GCM opening our chunks, every refusal, and the
// streaming writer's resumable files.

#include <cstring>

#include <openssl/evp.h>
#include <sodium.h>

#include "database/sealed/protected_files.hpp"
#include "database/sealed/sealed_blob.hpp"
#include "test_support.hpp"

namespace qv::database::testing {
namespace unit_database_sealed_sealed_blob {

namespace {

// Sealing key shared by the tests: bytes 0–31 (values 3 to 34) serve as the AES-256 key, and bytes
// 32–63 (35 to 66) go into the associated data of the chunks.
const auto kKey = key_record(3, 5);

// Reads a big-endian length. The casts matter: a uint8_t would be promoted to int, and a high byte
// of 0x80 or more shifted by 24 would not fit it. The caller must ensure that at + 3 lies inside
// b.
std::uint32_t be32(const Bytes& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
         b[at + 3];
}

// The associated data as the format defines it, built here without the product's code.
Bytes chunk_ad(const std::array<std::uint8_t, 64>& key, const Bytes& blob, std::uint64_t index) {
  // The text is exactly 24 characters. The array also holds a terminating NUL, which the copy
  // leaves out.
  static constexpr char context[] = "Quentrovia sealed blob 2";
  // 24 bytes of context, 32 from the second half of the key record, 32 of blob header and 8 of
  // chunk number make 96.
  Bytes ad(96);
  std::memcpy(ad.data(), context, 24);
  std::memcpy(ad.data() + 24, key.data() + 32, 32);
  std::memcpy(ad.data() + 56, blob.data() + 8, 32);
  // Writes the chunk number with its highest byte first: number 2 gives seven zero bytes and then
  // 2 at ad[95].
  for (int i = 0; i < 8; ++i) ad[88 + i] = static_cast<std::uint8_t>(index >> (56 - 8 * i));
  return ad;
}

// Opens one chunk with libsodium's AES-256-GCM, or with a separate OpenSSL call on a CPU without AES-NI.
std::optional<Bytes> independent_open(const std::array<std::uint8_t, 64>& key, const Bytes& blob,
                                      std::size_t offset, std::uint64_t index) {
  // A chunk is a 4-byte length, a 12-byte nonce, the ciphertext and a 16-byte tag, so 32 bytes
  // beyond its data. Nothing here checks bounds: offset must be the start of a whole chunk.
  const std::uint32_t length = be32(blob, offset);
  const std::uint8_t* nonce = blob.data() + offset + 4;
  const std::uint8_t* cipher = nonce + 12;
  const std::uint8_t* tag = cipher + length;
  const Bytes ad = chunk_ad(key, blob, index);
  Bytes plain(length);
  // sodium_init returns 1 when the library is already initialised, so only a negative result means
  // failure. It has to run before the availability query, which relies on the CPU detection done
  // at initialisation.
  if (sodium_init() >= 0 && crypto_aead_aes256gcm_is_available()) {
    if (crypto_aead_aes256gcm_decrypt_detached(plain.data(), nullptr, cipher, length, tag, ad.data(), ad.size(),
                                               nonce, key.data()) != 0) {
      return std::nullopt;
    }
    return plain;
  }
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int len = 0;
  // The calls must keep this order: key and nonce, associated data (null output), ciphertext,
  // expected tag, then the final call that checks the tag. An empty chunk skips the ciphertext
  // step because plain.data() may be null there, and OpenSSL takes a null output to mean
  // associated data.
  bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1 &&
            EVP_DecryptUpdate(ctx, nullptr, &len, ad.data(), static_cast<int>(ad.size())) == 1 &&
            (length == 0 || EVP_DecryptUpdate(ctx, plain.data(), &len, cipher, static_cast<int>(length)) == 1) &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, const_cast<std::uint8_t*>(tag)) == 1 &&
            EVP_DecryptFinal_ex(ctx, plain.data() + length, &len) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) return std::nullopt;
  return plain;
}

TEST(SealedBlob, SizesFollowTheChunking) {
  struct Case {
    std::size_t plain;
    std::size_t sealed;
  };
  // Sizes are 40 bytes of prefix, 32 per chunk and the data, with an empty final chunk always
  // present. One byte gives 40 + 33 + 32 = 105; 65,537 bytes need two data chunks, so 40 + 65,537
  // + 3 × 32 = 65,673. An exact multiple of 65,536 adds no extra data chunk.
  for (auto c : {Case{0, 72}, Case{1, 105}, Case{65'536, 65'640}, Case{65'537, 65'673}, Case{131'072, 131'208}}) {
    auto plain = pattern(c.plain);
    auto blob = seal_blob(kKey, plain);
    ASSERT_TRUE(blob) << c.plain;
    EXPECT_EQ(blob->size(), c.sealed) << c.plain;
    EXPECT_EQ(std::memcmp(blob->data(), "QVSAEAD2", 8), 0);
    EXPECT_LE(blob->size(), sealed_size_bound(c.plain));
    auto opened = open_sealed_blob(kKey, *blob, c.plain);
    ASSERT_TRUE(opened) << c.plain;
    EXPECT_EQ(*opened, plain);
  }
}

TEST(SealedBlob, ChunkLayoutOpensWithAnIndependentAesGcm) {
  // One byte more than a full chunk is the shortest input that yields two data chunks.
  auto plain = pattern(65'537, 9);
  auto blob = seal_blob(kKey, plain).value();
  // Data chunk 0 (65,536 bytes), data chunk 1 (1 byte), final chunk numbered 2.
  ASSERT_EQ(be32(blob, 40), 65'536u);
  // 40 + 32 + 65,536 = 65,608. The next chunk takes 33 bytes, so the final one starts at 65,641
  // and ends at 65,673, the blob's size.
  const std::size_t second = 40 + 32 + 65'536;
  ASSERT_EQ(be32(blob, second), 1u);
  const std::size_t final_chunk = second + 33;
  ASSERT_EQ(be32(blob, final_chunk), 0u);
  ASSERT_EQ(final_chunk + 32, blob.size());

  auto first = independent_open(kKey, blob, 40, 0);
  ASSERT_TRUE(first);
  EXPECT_TRUE(std::equal(first->begin(), first->end(), plain.begin()));
  auto last = independent_open(kKey, blob, second, 1);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->at(0), plain.back());
  // An empty chunk that verifies returns an engaged optional holding no bytes, so this checks the
  // tag and not the content.
  EXPECT_TRUE(independent_open(kKey, blob, final_chunk, 2));
  // The number is bound: the same chunk under another number does not verify.
  EXPECT_FALSE(independent_open(kKey, blob, second, 0));
}

TEST(SealedBlob, SealingTwiceGivesDifferentBlobs) {
  auto plain = pattern(100);
  auto a = seal_blob(kKey, plain).value();
  auto b = seal_blob(kKey, plain).value();
  EXPECT_NE(a, b);
  // Bytes 8 to 39 are the header. Comparing them alone shows that it changes with each seal, and
  // not only the chunk nonces.
  EXPECT_FALSE(std::equal(a.begin() + 8, a.begin() + 40, b.begin() + 8));
}

TEST(SealedBlob, AlteredBlobsAreRefusedWithTheEncryptedStorageMessage) {
  const auto plain = pattern(65'537, 4);
  const auto blob = seal_blob(kKey, plain).value();
  const std::size_t second = 40 + 32 + 65'536;
  const std::size_t final_chunk = second + 33;

  struct Case {
    const char* name;
    std::function<Bytes(Bytes)> alter;
  };
  // The position is captured by value because the inner lambda outlives this call. The blob is
  // also taken by value, so each case starts from the same unaltered original.
  auto flip = [](std::size_t at) {
    return [at](Bytes b) {
      b[at] ^= 0x01;
      return b;
    };
  };
  // Offsets for the cases: magic 0–7, header 8–39, then for chunk 0 the length at 40–43, nonce at
  // 44–55, ciphertext from 56, and a tag whose last byte is second - 1. Without the final chunk
  // the remaining chunks are all intact, yet the blob must be refused as incomplete.
  const std::vector<Case> cases = {
      {"magic byte", flip(3)},
      {"header byte", flip(20)},
      {"length byte", flip(43)},
      {"length above 65,536", [](Bytes b) { b[41] = 0x01; b[42] = 0x00; b[43] = 0x01; return b; }},
      {"nonce byte", flip(48)},
      {"ciphertext byte", flip(1000)},
      {"tag byte of a data chunk", flip(second - 1)},
      {"tag byte of the final chunk", flip(blob.size() - 1)},
      {"final chunk removed", [&](Bytes b) { b.resize(final_chunk); return b; }},
      {"one byte appended", [](Bytes b) { b.push_back(0); return b; }},
      {"a whole chunk appended", [&](Bytes b) { b.insert(b.end(), b.begin() + final_chunk, b.end()); return b; }},
      {"truncated inside a chunk", [](Bytes b) { b.resize(5'000); return b; }},
      {"prefix only", [](Bytes b) { b.resize(40); return b; }},
      {"shorter than the prefix", [](Bytes b) { b.resize(39); return b; }},
      {"empty", [](Bytes) { return Bytes{}; }},
      {"last data chunk dropped",
       [&](Bytes b) {
         // Removes the 33 bytes of data chunk 1. The final chunk is untouched but was sealed as
         // number 2, and it now stands where number 1 belongs.
         b.erase(b.begin() + static_cast<std::ptrdiff_t>(second), b.begin() + static_cast<std::ptrdiff_t>(final_chunk));
         return b;
       }},
  };
  for (const auto& c : cases) {
    // The limit equals the true plaintext size, so a refusal comes from the alteration and not
    // from the limit.
    auto opened = open_sealed_blob(kKey, c.alter(blob), plain.size());
    ASSERT_FALSE(opened) << c.name;
    EXPECT_TRUE(is_encrypted_storage_error(opened.error())) << c.name;
    // Pins the whole serialized error, so each alteration gives the same text and none reveals
    // which check failed.
    EXPECT_EQ(opened.error().to_json_text(),
              R"({"code":"Storage","message":"Stockage chiffré inaccessible ou altéré. Données conservées ; récupération requise."})");
  }
}

TEST(SealedBlob, SwappedChunksAndOtherKeysAreRefused) {
  // Two full data chunks of different content, swapped.
  auto plain = pattern(2 * 65'536, 6);
  auto blob = seal_blob(kKey, plain).value();
  // Both data chunks are full and take 65,568 bytes, so swapping them leaves lengths and offsets
  // valid. Only the chunk number in the associated data tells them apart.
  const std::size_t chunk = 32 + 65'536;
  Bytes swapped(blob.begin(), blob.begin() + 40);
  swapped.insert(swapped.end(), blob.begin() + 40 + chunk, blob.begin() + 40 + 2 * chunk);
  swapped.insert(swapped.end(), blob.begin() + 40, blob.begin() + 40 + chunk);
  swapped.insert(swapped.end(), blob.begin() + 40 + 2 * chunk, blob.end());
  ASSERT_EQ(swapped.size(), blob.size());
  EXPECT_FALSE(open_sealed_blob(kKey, swapped, plain.size()));

  // The first 32 bytes match kKey, so decryption uses the right AES key and only the associated
  // data differs. The next record is the reverse: same second half, different AES key.
  auto same_key_other_id = key_record(3, 6);
  auto other_key_same_id = key_record(4, 5);
  EXPECT_FALSE(open_sealed_blob(same_key_other_id, blob, plain.size()));
  EXPECT_FALSE(open_sealed_blob(other_key_same_id, blob, plain.size()));

  // A chunk carried into another blob of the same key does not verify under the other header.
  auto other = seal_blob(kKey, plain).value();
  // The plaintext, key and chunk position are the same in both blobs, which leaves the header as
  // the bound value that differs.
  Bytes spliced = other;
  std::copy(blob.begin() + 40, blob.begin() + 40 + chunk, spliced.begin() + 40);
  EXPECT_FALSE(open_sealed_blob(kKey, spliced, plain.size()));
}

TEST(SealedBlob, MaximumPlaintextIsExact) {
  auto plain = pattern(70'000);
  auto blob = seal_blob(kKey, plain).value();
  EXPECT_TRUE(open_sealed_blob(kKey, blob, 70'000));
  auto refused = open_sealed_blob(kKey, blob, 69'999);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(is_encrypted_storage_error(refused.error()));
  // A limit of zero still accepts the sealed form of empty data, which is 72 bytes and not an
  // empty blob.
  EXPECT_TRUE(open_sealed_blob(kKey, seal_blob(kKey, {}).value(), 0));
}

TEST(SealedBlob, SizeBoundSaturates) {
  EXPECT_EQ(sealed_size_bound(0), 104u);
  // The expected value is n + 40 + 32 × (n / 65,536 + 2). Here that is 1,600 + 2 chunks, so 51,304
  // bytes above the plaintext. For an exact multiple of the chunk size the bound is 32 bytes above
  // the real size.
  EXPECT_EQ(sealed_size_bound(104'857'600), 104'908'904u);
  EXPECT_EQ(sealed_size_bound(std::numeric_limits<std::uint64_t>::max()), std::numeric_limits<std::uint64_t>::max());
  // Even the smallest overhead, 104 bytes, does not fit in the 50 left, so the sum must stop at
  // the maximum instead of wrapping to a small number.
  EXPECT_EQ(sealed_size_bound(std::numeric_limits<std::uint64_t>::max() - 50),
            std::numeric_limits<std::uint64_t>::max());
}

// Registers a key for one folder of the scratch directory. Files opened under profile_ are then
// sealed, while paths elsewhere in dir_ stay plain, and the tests use both sides.
class SealedFileTest : public ScratchTest {
 protected:
  void SetUp() override {
    // Must come first: dir_ is used right after it. A fatal assertion in SetUp also keeps the test
    // body from running without a registered key.
    ScratchTest::SetUp();
    profile_ = dir_ / "profile";
    fs::create_directories(profile_);
    key_ = make_profile_key(kKey);
    ASSERT_TRUE(register_profile_key(profile_, key_));
  }
  fs::path profile_;
  std::shared_ptr<const ProfileKey> key_;
};

TEST_F(SealedFileTest, ResumeOnAMissingPathCreatesAnEmptyBlob) {
  auto path = profile_ / "download.part";
  auto writer = open_sealed_file(path, true);
  ASSERT_TRUE(writer);
  EXPECT_TRUE(writer->sealed());
  // Read while the writer is still open and before any append: the 40-byte prefix and the 32-byte
  // final chunk are already in the file.
  auto stored = get_file(path);
  EXPECT_EQ(stored.size(), 72u);
  auto opened = open_sealed_blob(*key_, stored, 0);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->empty());
}

TEST_F(SealedFileTest, SmallAppendsKeepFullChunksAndACompleteBlob) {
  auto path = profile_ / "object.part";
  auto writer = open_sealed_file(path, false).value();
  const auto plain = pattern(200'000, 8);
  Bytes written;
  // Pieces of uneven sizes, some crossing chunk boundaries.
  const std::size_t sizes[] = {1, 7'000, 65'536, 1, 30'000, 50'000, 12, 47'450};
  std::size_t at = 0;
  for (std::size_t n : sizes) {
    auto piece = std::span(plain).subspan(at, n);
    ASSERT_TRUE(append_sealed_file(writer, piece));
    written.insert(written.end(), piece.begin(), piece.end());
    at += n;
    auto stored = get_file(path);
    auto opened = open_sealed_blob(*key_, stored, written.size());
    ASSERT_TRUE(opened) << "after " << at << " bytes";
    EXPECT_EQ(*opened, written);
    // Full chunks only, as a whole-blob seal would write them.
    EXPECT_EQ(stored.size(), seal_blob(*key_, written).value().size());
    // final_offset() is where the empty final chunk begins. After the first piece that is 40 + 33
    // = 73, in a file of 105 bytes.
    EXPECT_EQ(writer.final_offset() + 32, stored.size());
  }
  ASSERT_EQ(at, plain.size());
  // Three full chunks hold 196,608 bytes and a fourth the remaining 3,392. The final chunk is not
  // counted.
  EXPECT_EQ(writer.chunk_count(), 4u);
  ASSERT_TRUE(sync_sealed_file(writer));
  // The bounded stored-object read accepts it at exactly its size.
  auto read = read_sealed_object(path, plain.size());
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, plain);
}

TEST_F(SealedFileTest, ResumeContinuesAnInterruptedDownload) {
  auto path = profile_ / "resume.part";
  const auto plain = pattern(150'000, 2);
  {
    auto writer = open_sealed_file(path, false).value();
    ASSERT_TRUE(append_sealed_file(writer, std::span(plain).first(70'000)));
  }
  {
    auto writer = open_sealed_file(path, true).value();
    // 70,000 bytes are one full chunk and one of 4,464, both found again in the file by the new
    // writer.
    EXPECT_EQ(writer.chunk_count(), 2u);
    ASSERT_TRUE(append_sealed_file(writer, std::span(plain).subspan(70'000)));
  }
  auto stored = get_file(path);
  // Equal sizes show that the partial chunk was filled up: 150,000 bytes in three data chunks take
  // 150,168. Leaving it short would need a fourth chunk and 32 bytes more.
  EXPECT_EQ(stored.size(), seal_blob(*key_, plain).value().size());
  EXPECT_EQ(read_sealed_object(path, plain.size()).value(), plain);

  // Without resume the file starts again.
  auto fresh = open_sealed_file(path, false).value();
  EXPECT_EQ(get_file(path).size(), 72u);
}

TEST_F(SealedFileTest, ResumeRefusesADamagedOrEmptyFile) {
  auto damaged = profile_ / "damaged.part";
  auto blob = seal_blob(*key_, pattern(1'000)).value();
  // Drops the last tag byte of the final chunk, so the data chunk itself is still intact.
  blob.pop_back();
  put_file(damaged, blob);
  auto a = open_sealed_file(damaged, true);
  ASSERT_FALSE(a);
  EXPECT_TRUE(is_encrypted_storage_error(a.error()));
  EXPECT_EQ(get_file(damaged), blob);  // left as it was

  auto empty = profile_ / "empty.part";
  put_file(empty, {});
  // A file of zero bytes is not treated like a missing path: it lacks even the prefix, so resuming
  // is refused instead of starting a new blob.
  EXPECT_FALSE(open_sealed_file(empty, true));
}

TEST_F(SealedFileTest, WriterRefusesLinksAndFifos) {
  auto real = profile_ / "real";
  put_file(real, {1, 2, 3});
  fs::create_symlink(real, profile_ / "link.part");
  auto viaLink = open_sealed_file(profile_ / "link.part", false);
  ASSERT_FALSE(viaLink);
  EXPECT_TRUE(is_encrypted_storage_error(viaLink.error()));
  // Opening without resume starts the file again, so following the link would have replaced these
  // three bytes.
  EXPECT_EQ(get_file(real), (Bytes{1, 2, 3}));

  auto fifo = profile_ / "fifo.part";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A blocking write-only open of a FIFO waits for a reader. None exists here, so such an open
  // would hang the test instead of failing it.
  EXPECT_FALSE(open_sealed_file(fifo, false));
  EXPECT_FALSE(open_sealed_file(fifo, true));
}

TEST_F(SealedFileTest, PlainWriterOutsideProfileFolders) {
  auto path = dir_ / "plain.part";
  auto writer = open_sealed_file(path, false).value();
  EXPECT_FALSE(writer.sealed());
  ASSERT_TRUE(append_sealed_file(writer, Bytes{1, 2}));
  ASSERT_TRUE(append_sealed_file(writer, Bytes{3}));
  // Writing a sealed chunk needs a sealed writer. The refusal must also leave the file alone,
  // which the missing 4 below confirms.
  auto chunk = write_sealed_chunk(writer, Bytes{4});
  ASSERT_FALSE(chunk);
  EXPECT_TRUE(is_encrypted_storage_error(chunk.error()));
  EXPECT_EQ(get_file(path), (Bytes{1, 2, 3}));
  auto resumed = open_sealed_file(path, true).value();
  ASSERT_TRUE(append_sealed_file(resumed, Bytes{9}));
  EXPECT_EQ(get_file(path), (Bytes{1, 2, 3, 9}));
}

TEST_F(SealedFileTest, SealForPathFollowsTheRegistry) {
  const Bytes plain = {'c', 'o', 'm', 'p', 'l', 'e', 't', 'e'};
  // The folder sub is never created: the choice depends on the path alone. The 8 bytes form one
  // data chunk, so 40 + 40 + 32 = 112.
  auto sealed = seal_for_path(profile_ / "sub" / "marker", plain).value();
  EXPECT_EQ(sealed.size(), 72u + 8 + 32);
  EXPECT_EQ(open_sealed_blob(*key_, sealed, 64).value(), plain);
  // The name profile2 begins with the registered folder's name but is a sibling. A match on the
  // bare string prefix would wrongly seal it.
  EXPECT_EQ(seal_for_path(dir_ / "profile2" / "marker", plain).value(), plain);
  EXPECT_EQ(seal_for_path(dir_ / "marker", plain).value(), plain);
}

}  // namespace
}  // namespace unit_database_sealed_sealed_blob
}  // namespace qv::database::testing
