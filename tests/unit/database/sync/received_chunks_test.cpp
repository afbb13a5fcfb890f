/*
 * Tests how pieces of a source file, received as Base64 text, are encoded, checked against the
 * stored file and finally deleted. Sample pieces come from chunk_of, which cuts a file into ranges
 * of 262,144 bytes, and chunk_text turns them into the JSON payload kept in geo_source_chunks. The
 * plain tests cover Base64, the chunk count and the rules on a single chunk without a database.
 * The Chunks fixture gives each of its tests a fresh connection, where geo_sources holds whole
 * files and geo_source_chunks the received rows; those tests compare the byte counts returned with
 * the rows left behind.
 */
#include "database/sync/kinds/received_chunks.hpp"

#include <cctype>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "domain/encoding.hpp"
#include "support/schema_db.hpp"

namespace qv::database {
namespace unit_database_sync_received_chunks {

namespace {

using testing::file_bytes;
using testing::LogCapture;
using testing::schema_db;

constexpr std::string_view kProject = "0b9f4c3e-6d0a-4c1b-9a51-2f3e4d5c6b7a";
constexpr std::string_view kSource = "7d4c2b1a-0f9e-4d8c-b7a6-5f4e3d2c1b0a";
// Serves for a payload that names the wrong source and for a stored file whose recorded hash does
// not fit its bytes.
constexpr std::string_view kOtherSource = "1a2b3c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d";

// The fields of chunk `index` of `file`, as a sender writes them.
GeoSourceChunk chunk_of(const Blob& file, std::int64_t index, std::string_view kind = "pdf",
                        std::string_view source = kSource) {
  GeoSourceChunk c;
  // The parse result is dereferenced unchecked, so `source` has to be a well-formed UUID.
  c.source_id = *json::Uuid::parse(source);
  c.name = "plan.pdf";
  // Hash and size describe the whole file, not the slice, so they are the same in all chunks of
  // one file.
  c.hash = sha256_hex(file);
  c.kind = std::string(kind);
  c.size = static_cast<std::int64_t>(file.size());
  c.index = index;
  // For a file of 262,145 bytes, index 1 gives start 262,144 and end 262,145: one byte. An index
  // past the end puts start at or beyond the end and yields empty data instead of an out-of-range
  // subspan. The index must not be negative, since the cast would wrap.
  const std::size_t start = static_cast<std::size_t>(index) * 262'144;
  const std::size_t end = std::min(file.size(), start + 262'144);
  c.data = start < end ? base64_encode(std::span(file).subspan(start, end - start)) : "";
  return c;
}

std::string chunk_text(const GeoSourceChunk& c) {
  // The JSON object sorts its keys on dump, so equal chunks give equal text, and the length of
  // that text can serve as the expected byte count of a removal.
  nlohmann::json v = {{"sourceId", c.source_id.to_string()}, {"name", c.name}, {"hash", c.hash}, {"kind", c.kind},
                      {"size", c.size},   {"index", c.index},  {"data", c.data}};
  return v.dump();
}

struct Chunks : ::testing::Test {
  Connection conn = schema_db();
  // Lets the tests insert files and chunk rows without first creating the rows they refer to.
  void SetUp() override { ASSERT_TRUE(conn.execute_batch("PRAGMA foreign_keys=OFF;")); }

  // Passing `sha` records a hash that disagrees with the bytes; without it the row is consistent.
  void store_file(const Blob& file, std::string_view kind = "pdf", std::string_view source = kSource,
                  std::optional<std::string> sha = std::nullopt) {
    ASSERT_TRUE(conn.execute("INSERT INTO geo_sources VALUES(?1,?2,'plan.pdf',?3,?4,?5)", source, kProject,
                             sha.value_or(sha256_hex(file)), kind, file));
  }
  void store_chunk_row(std::string_view source, std::int64_t index, const std::string& payload) {
    ASSERT_TRUE(conn.execute("INSERT INTO geo_source_chunks VALUES(?1,?2,?3,?4)", kProject, source, index, payload));
  }
  // Counts the rows of all sources, so a deletion that reached another source's rows would show
  // too.
  std::int64_t chunk_rows() { return *conn.query_row<std::int64_t>("SELECT count(*) FROM geo_source_chunks"); }
};

TEST(Base64, CanonicalPaddingOnly) {
  // Seven bytes in UTF-8, as the accented letter takes two: two full groups and one byte over,
  // hence twelve characters ending in "==".
  const std::string text = "Relevé";
  std::span<const std::uint8_t> raw(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  EXPECT_EQ(base64_encode(raw), "UmVsZXbDqQ==");
  auto back = base64_decode("UmVsZXbDqQ==");
  ASSERT_TRUE(back);
  EXPECT_EQ(std::string(back->begin(), back->end()), text);
  EXPECT_EQ(base64_encode({}), "");
  EXPECT_TRUE(base64_decode("") && base64_decode("")->empty());
  // Besides wrong lengths, misplaced padding, whitespace and the URL alphabet, this covers
  // leftover bits: "QR==" and "QUJ=" have nonzero bits after their last whole byte, where the
  // canonical forms are "QQ==" and "QUI=". Accepting them would give one byte string several
  // encodings.
  for (const char* bad : {"QQ", "QQ=", "QR==", "QUJ=", "QQ==QQ==", "Q===", "QUJD\n", "QU JD", "QU-D", "QUJ_"}) {
    EXPECT_FALSE(base64_decode(bad)) << bad;
  }
  EXPECT_TRUE(base64_decode("QUI="));
  EXPECT_EQ(base64_decoded_size("QUI="), 2u);
  // Every length of remainder, padded and not, and the encoded text of every byte value back.
  const std::pair<const char*, const char*> vectors[] = {
      {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (const auto& [plain, encoded] : vectors) {
    const std::string_view p(plain);
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(p.data()), p.size());
    EXPECT_EQ(base64_encode(bytes), encoded) << plain;
    // "Zm9v" has no '=', so find gives npos and substr keeps the whole text.
    EXPECT_EQ(base64_encode_unpadded(bytes), std::string_view(encoded).substr(0, std::string_view(encoded).find('=')));
  }
  std::vector<std::uint8_t> every(256);
  for (int i = 0; i < 256; ++i) every[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  // 254, 255 and 256 leave remainders of 2, 0 and 1 when divided by 3, so long inputs meet each
  // padding form.
  for (std::size_t n = 254; n <= 256; ++n) {
    const auto back = base64_decode(base64_encode(std::span(every).first(n)));
    ASSERT_TRUE(back) << n;
    EXPECT_TRUE(std::equal(back->begin(), back->end(), every.begin(), every.begin() + static_cast<std::ptrdiff_t>(n)) &&
                back->size() == n);
  }
}

TEST(ChunkGeometry, ExactChunkBoundaries) {
  EXPECT_EQ(chunk_count(262'144), 1);
  EXPECT_EQ(chunk_count(262'145), 2);
  const Blob file = file_bytes(262'145);
  auto last = chunk_of(file, 1);
  EXPECT_EQ(base64_decode(last.data)->size(), 1u);
  EXPECT_TRUE(validate_geo_source_chunk(chunk_of(file, 0)));
  EXPECT_TRUE(validate_geo_source_chunk(last));
  // Keeps the valid one-byte data of chunk 1 and moves only the index, past the last valid one:
  // two chunks allow 0 and 1.
  auto beyond = chunk_of(file, 1);
  beyond.index = 2;
  EXPECT_FALSE(validate_geo_source_chunk(beyond));
  EXPECT_TRUE(validate_geo_source_chunk(chunk_of(file_bytes(262'144), 0)));
}

TEST(ChunkValidation, EachRuleRefuses) {
  const Blob file = file_bytes(1000);
  const GeoSourceChunk good = chunk_of(file, 0);
  ASSERT_TRUE(validate_geo_source_chunk(good));
  struct Case {
    const char* name;
    void (*change)(GeoSourceChunk&);
  };
  const Case cases[] = {
      {"size 0", [](GeoSourceChunk& c) { c.size = 0; }},
      {"size above 100 MiB", [](GeoSourceChunk& c) { c.size = 104'857'601; }},
      {"negative index", [](GeoSourceChunk& c) { c.index = -1; }},
      {"slash in name", [](GeoSourceChunk& c) { c.name = "a/b.pdf"; }},
      {"backslash in name", [](GeoSourceChunk& c) { c.name = "a\\b.pdf"; }},
      {"NUL in name", [](GeoSourceChunk& c) { c.name = std::string("a\0b", 3); }},
      {"name of 256 bytes", [](GeoSourceChunk& c) { c.name = std::string(256, 'n'); }},
      {"unknown kind", [](GeoSourceChunk& c) { c.kind = "gif"; }},
      {"kind in capitals", [](GeoSourceChunk& c) { c.kind = "PDF"; }},
      {"hash in capitals", [](GeoSourceChunk& c) {
         // toupper needs a value in the unsigned char range, hence the inner cast.
         for (auto& ch : c.hash) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
       }},
      {"short hash", [](GeoSourceChunk& c) { c.hash.pop_back(); }},
      {"data one byte short", [](GeoSourceChunk& c) { c.size = 1001; }},
      {"data not Base64", [](GeoSourceChunk& c) { c.data[0] = '*'; }},
      {"data empty", [](GeoSourceChunk& c) { c.data.clear(); }},
  };
  for (const Case& c : cases) {
    // Starts from the accepted chunk again, so one case's change can't cause the refusal of the
    // next.
    GeoSourceChunk chunk = good;
    c.change(chunk);
    EXPECT_FALSE(validate_geo_source_chunk(chunk)) << c.name;
  }
  // The longest name accepted; the 256-byte case above is the first one refused.
  GeoSourceChunk long_name = good;
  long_name.name = std::string(255, 'n');
  EXPECT_TRUE(validate_geo_source_chunk(long_name));
}

TEST_F(Chunks, CheckBeforeTheFileIsStored) {
  const Blob file = file_bytes(300'000);
  // A file not stored yet is a success holding false, not an error: the outer test is for failure,
  // the inner value says whether the file is there.
  auto absent = check_received_chunk(conn, kProject, chunk_of(file, 1));
  ASSERT_TRUE(absent) << absent.error().diagnostic();
  EXPECT_FALSE(*absent);

  store_file(file);
  auto same = check_received_chunk(conn, kProject, chunk_of(file, 1));
  ASSERT_TRUE(same);
  EXPECT_TRUE(*same);

  Blob other = file;
  // Offset 262,150 is byte 6 of chunk 1, so the change falls inside the chunk being checked.
  other[262'150] ^= 1;
  auto differing = chunk_of(other, 1);
  // Puts the stored file's hash back, so that the metadata agrees and the bytes alone can reveal
  // the difference.
  differing.hash = sha256_hex(file);
  auto refused = check_received_chunk(conn, kProject, differing);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), AppError::validation(std::string(kReceivedChunkMismatchMessage)));
}

TEST_F(Chunks, JpegMatchesOnlyJpeg) {
  const Blob file = file_bytes(500);
  store_file(file, "jpeg");
  auto source = read_geo_source(conn, kProject, kSource);
  ASSERT_TRUE(source && *source);
  EXPECT_TRUE(chunk_matches_source(**source, chunk_of(file, 0, "jpeg")));
  // Same bytes, hash and size: the kind alone decides, and "jpg" is not treated as another
  // spelling of "jpeg".
  EXPECT_FALSE(chunk_matches_source(**source, chunk_of(file, 0, "jpg")));
}

TEST_F(Chunks, StoredBytesNotAsBlobAreAStorageFailure) {
  // The last value is SQL text where the file's bytes belong.
  ASSERT_TRUE(conn.execute("INSERT INTO geo_sources VALUES(?1,?2,'plan.pdf','h','pdf','texte')", kSource, kProject));
  auto r = read_geo_source(conn, kProject, kSource);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::Storage);
}

TEST_F(Chunks, ProvenRowsGoAllAtOnce) {
  const Blob file = file_bytes(262'145);
  store_file(file);
  const std::string first = chunk_text(chunk_of(file, 0));
  const std::string second = chunk_text(chunk_of(file, 1));
  store_chunk_row(kSource, 0, first);
  store_chunk_row(kSource, 1, second);
  auto removed = assemble_received_geo_source(conn, kProject, kSource);
  ASSERT_TRUE(removed) << removed.error().diagnostic();
  // The result counts the characters of the deleted payloads, not rows or file bytes.
  EXPECT_EQ(*removed, static_cast<std::int64_t>(first.size() + second.size()));
  EXPECT_EQ(chunk_rows(), 0);
  // With no rows left, a repeated call succeeds and reports 0.
  auto again = assemble_received_geo_source(conn, kProject, kSource);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, 0);
}

TEST_F(Chunks, AnyDoubtKeepsEveryRowOfTheFile) {
  const Blob file = file_bytes(262'145);
  struct Case {
    const char* name;
    std::string second_row;
    std::int64_t second_index;
  };
  // Index and data are right for the file; the sourceId alone disagrees with the row that will
  // hold it.
  GeoSourceChunk foreign = chunk_of(file, 1, "pdf", kOtherSource);
  const Case cases[] = {
      {"unreadable payload", "{\"sourceId\":", 1},
      {"another sourceId", chunk_text(foreign), 1},
      {"row index differs from its index", chunk_text(chunk_of(file, 0)), 1},
      {"not a copy of the file", chunk_text(chunk_of(file_bytes(262'145, 9), 1)), 1},
  };
  store_file(file);
  for (const Case& c : cases) {
    ASSERT_TRUE(conn.execute("DELETE FROM geo_source_chunks"));
    // The first row is a good copy in each case, so its survival shows that the deletion is
    // decided for the file as a whole.
    store_chunk_row(kSource, 0, chunk_text(chunk_of(file, 0)));
    store_chunk_row(kSource, c.second_index, c.second_row);
    auto removed = assemble_received_geo_source(conn, kProject, kSource);
    ASSERT_TRUE(removed) << c.name;
    // Doubt is not reported as an error: the call succeeds, removes 0 bytes and leaves both rows.
    EXPECT_EQ(*removed, 0) << c.name;
    EXPECT_EQ(chunk_rows(), 2) << c.name;
  }
}

TEST_F(Chunks, SweepVisitsOnlyStoredFilesAndLogsItsCount) {
  const Blob stored = file_bytes(1000);
  const Blob altered = file_bytes(2000, 3);
  store_file(stored);
  // The stored bytes of the other source no longer hash to its sha256.
  store_file(altered, "pdf", kOtherSource, sha256_hex(file_bytes(2000, 4)));
  const std::string row = chunk_text(chunk_of(stored, 0));
  store_chunk_row(kSource, 0, row);
  // This chunk agrees with the stored bytes, but not with the sha256 recorded beside them, so it
  // must stay.
  auto other = chunk_of(altered, 0, "pdf", kOtherSource);
  store_chunk_row(kOtherSource, 0, chunk_text(other));
  // Chunks of a file not stored yet.
  store_chunk_row("99999999-9999-4999-8999-999999999999", 0, row);

  LogCapture log;
  auto removed = collect_received_chunks(conn);
  ASSERT_TRUE(removed) << removed.error().diagnostic();
  // Just the first source's row goes; the altered file's row and the one without a file make up
  // the two that remain.
  EXPECT_EQ(*removed, static_cast<std::int64_t>(row.size()));
  EXPECT_EQ(chunk_rows(), 2);
  auto events = log.messages(kReceivedChunksLogTarget);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], "info|{\"bytes\":" + std::to_string(row.size()) + ",\"event\":\"geo_received_chunks_cleaned\"}");

  // A sweep that removes nothing writes no event.
  LogCapture quiet;
  auto none = collect_received_chunks(conn);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, 0);
  EXPECT_TRUE(quiet.messages(kReceivedChunksLogTarget).empty());
}

}  // namespace
}  // namespace unit_database_sync_received_chunks
}  // namespace qv::database
