/*
 * Checks the packed form of history data from two sides: the C++ functions directly, and the SQL
 * functions registered on an in-memory connection. A packed blob starts with a 49-byte header,
 * made of 8 bytes of magic, a method byte at offset 8, the unpacked length in bytes 9 to 16 with
 * the lowest byte first, and a SHA-256 digest; the payload follows. Good blobs are pinned down by
 * their bytes and by round trips, then broken ones must give the same French message from both
 * entry points.
 */
#include "database/sync/history.hpp"

#include <gtest/gtest.h>

#include "domain/helpers.hpp"

namespace qv::database {
namespace unit_database_sync_history {

namespace {

// The 256 MiB bound of unpacked history and its message, stated here rather than borrowed from the code.
constexpr std::uint64_t kUnpackedBytes = 268'435'456;
constexpr std::string_view kInvalid = "Historique compressé invalide : données conservées, lecture interrompue.";

// The span borrows the characters without copying, so the string behind it must outlive the call
// that reads it.
std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// EXPECT is used here because ASSERT can only leave a function that returns void, and this one
// hands the connection over by move.
Connection memory_with_functions() {
  auto c = Connection::open(":memory:");
  EXPECT_TRUE(c);
  EXPECT_TRUE(register_history_functions(*c));
  return std::move(*c);
}

TEST(History, EmptyInputIsTheFortyNineByteStoredBlob) {
  auto c = memory_with_functions();
  auto hex = c.query_row<std::string>("SELECT hex(history_pack(x''))");
  ASSERT_TRUE(hex) << hex.error().text();
  EXPECT_EQ(*hex,
            "51565348495354310000000000000000"  // "QVSHIST1", method 0, length 0 (first 7 bytes)
            "00"                                // length (last byte)
            "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855");  // SHA-256 of nothing
  auto len = c.query_row<std::int64_t>("SELECT length(history_pack(x''))");
  EXPECT_EQ(*len, 49);
  // The result "blob0" separates an empty blob from NULL: length(NULL) is NULL and would turn the
  // whole concatenation into NULL.
  auto back = c.query_row<std::string>("SELECT typeof(history_unpack(history_pack(x''))) || length(history_unpack(history_pack(x'')))");
  EXPECT_EQ(*back, "blob0");
}

// Three bytes are kept as they are under method 0, giving 49 + 3 = 52 bytes, while 500
// near-identical features shrink and take method 1.
TEST(History, MethodDependsOnWhetherCompressionHelps) {
  auto small = history_pack(bytes("abc"));
  ASSERT_TRUE(small);
  EXPECT_EQ((*small)[8], 0);
  EXPECT_EQ(small->size(), 49u + 3u);

  std::string doc = "{\"features\":[";
  for (int i = 0; i < 500; ++i) doc += "{\"type\":\"Feature\",\"id\":" + std::to_string(i) + "},";
  doc += "{}]}";
  auto big = history_pack(bytes(doc));
  ASSERT_TRUE(big);
  EXPECT_EQ((*big)[8], 1);
  EXPECT_LT(big->size(), doc.size());
  auto back = history_unpack(*big);
  ASSERT_TRUE(back);
  EXPECT_EQ(std::string(back->begin(), back->end()), doc);
}

TEST(History, DamagedBlobsAreRefusedWithTheOneMessage) {
  std::string doc(4000, 'x');
  for (std::size_t i = 0; i < doc.size(); i += 7) doc[i] = static_cast<char>('a' + i % 13);
  Blob zlib = *history_pack(bytes(doc));
  ASSERT_EQ(zlib[8], 1);
  Blob stored = *history_pack(bytes("abc"));

  auto mutate = [](Blob b, auto&& f) {
    f(b);
    return b;
  };
  struct Case {
    const char* name;
    Blob blob;
  };
  // Offsets follow the header. Byte 20 is inside the digest (17 to 48) and byte 60 inside the
  // payload. 4000 is 0x0FA0, so lowering byte 9 from 0xA0 declares 3999 bytes for a stream of
  // 4000. The 48-byte blob stops one byte short of a full header.
  std::vector<Case> cases = {
      {"plain JSON", Blob{'{', '}'}},
      {"48 bytes", Blob(zlib.begin(), zlib.begin() + 48)},
      {"last payload byte removed", mutate(zlib, [](Blob& b) { b.pop_back(); })},
      {"byte appended after the stream", mutate(zlib, [](Blob& b) { b.push_back(0); })},
      {"stored payload too long", mutate(stored, [](Blob& b) { b.push_back('d'); })},
      {"digest mismatch", mutate(zlib, [](Blob& b) { b[20] ^= 1; })},
      {"method 2", mutate(stored, [](Blob& b) { b[8] = 2; })},
      {"declared length above 256 MiB", mutate(stored, [](Blob& b) {
         std::uint64_t n = kUnpackedBytes + 1;
         for (int i = 0; i < 8; ++i) b[9 + i] = static_cast<std::uint8_t>(n >> (8 * i));
       })},
      {"declared length shorter than the stream", mutate(zlib, [](Blob& b) { b[9] -= 1; })},
      {"damaged deflate data", mutate(zlib, [](Blob& b) { b[60] ^= 0xff; })},
  };
  auto c = memory_with_functions();
  for (const auto& cs : cases) {
    auto r = history_unpack(cs.blob);
    ASSERT_FALSE(r) << cs.name;
    EXPECT_EQ(r.error(), AppError::storage(std::string(kInvalid))) << cs.name;
    auto sql = c.query_row<Blob>("SELECT history_unpack(?1)", cs.blob);
    ASSERT_FALSE(sql) << cs.name;
    EXPECT_EQ(sql.error().text(), kInvalid) << cs.name;
  }
}

TEST(History, SqlArgumentHandling) {
  auto c = memory_with_functions();
  auto nulls = c.query_row<std::optional<Blob>, std::optional<Blob>>("SELECT history_pack(NULL), history_unpack(NULL)");
  ASSERT_TRUE(nulls);
  EXPECT_FALSE(std::get<0>(*nulls).has_value());
  EXPECT_FALSE(std::get<1>(*nulls).has_value());
  // Numbers are refused with the same message instead of being converted to text first; only NULL
  // passes through as NULL.
  for (const char* sql : {"SELECT history_pack(42)", "SELECT history_pack(1.5)", "SELECT history_unpack(7)"}) {
    auto r = c.query_row<Blob>(sql);
    ASSERT_FALSE(r) << sql;
    EXPECT_EQ(r.error().text(), kInvalid) << sql;
  }
  // Text goes in as its UTF-8 bytes and comes back through CAST as the same text.
  auto text = c.query_row<std::string>("SELECT CAST(history_unpack(history_pack('été')) AS TEXT)");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "été");
}

TEST(History, InputAboveTheLimitIsRefused) {
  // One byte over the bound. A run of zeros compresses very well, so the refusal depends on the
  // input size and not on the packed size.
  std::vector<std::uint8_t> huge(kUnpackedBytes + 1, 0);
  auto r = history_pack(huge);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), kInvalid);
}

}  // namespace
}  // namespace unit_database_sync_history
}  // namespace qv::database
