// The parts of a workbook handed to the page: which entries, and the bounds that hold whatever the archive
// declares about itself.

#include <zip.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "commands/geo/geo.hpp"

namespace unit_commands_geo_workbook {
namespace {

using qv::commands::geo::read_workbook_parts;

// Builds ZIP archives in memory and checks what `read_workbook_parts` returns for them: a JSON
// object from entry name to content, or a refusal with a French message. `archive` turns a list of
// `Entry` into real ZIP bytes, and `declare_size` can then falsify the size in the headers, so
// that a test can separate the declared size from the inflated one. `message` reduces success and
// refusal to one string, which lets a single table hold both.
struct Entry {
  std::string name;
  std::string content;
};

// A ZIP archive of the entries, deflated, built in memory.
std::vector<std::uint8_t> archive(const std::vector<Entry>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &error);
  // zip_close gives up the archive's reference to this source; the extra one taken here keeps the
  // written bytes readable until zip_source_free.
  zip_source_keep(out);
  zip_t* z = zip_open_from_source(out, ZIP_TRUNCATE, &error);
  EXPECT_NE(z, nullptr);
  for (const auto& e : entries) {
    // With 0 as last argument libzip does not take over the buffer, so the entries must stay alive
    // until zip_close, which reads and compresses them.
    zip_source_t* s = zip_source_buffer(z, e.content.data(), e.content.size(), 0);
    EXPECT_GE(zip_file_add(z, e.name.c_str(), s, ZIP_FL_ENC_RAW), 0);
  }
  EXPECT_EQ(zip_close(z), 0);
  zip_stat_t st;
  zip_source_stat(out, &st);
  std::vector<std::uint8_t> bytes(st.size);
  zip_source_open(out);
  zip_source_read(out, bytes.data(), bytes.size());
  zip_source_close(out);
  zip_source_free(out);
  zip_error_fini(&error);
  return bytes;
}

// Writes v little-endian, as ZIP headers store it: 0x01020304 becomes 04 03 02 01. The caller
// ensures that four bytes exist from `at`.
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Rewrites the uncompressed size that the archive declares for its only entry, in both headers.
void declare_size(std::vector<std::uint8_t>& bytes, std::uint32_t size) {
  // The first local header starts at byte 0 and holds the size at offset 22; the central directory
  // record, found by its PK 1 2 mark, holds it at 24.
  put32(bytes, 22, size);
  for (std::size_t i = 0; i + 4 <= bytes.size(); ++i) {
    if (bytes[i] == 'P' && bytes[i + 1] == 'K' && bytes[i + 2] == 1 && bytes[i + 3] == 2) put32(bytes, i + 24, size);
  }
}

std::string message(const qv::Result<nlohmann::json>& r) { return r ? std::string("ok") : r.error().message(); }

TEST(GeoWorkbook, HandsOverTheSelectedPartsOnly) {
  const auto bytes = archive({
      {"[Content_Types].xml", "<Types/>"},
      {"docProps/core.xml", "<core/>"},
      {"xl/worksheets/sheet1.xml", "<worksheet>é</worksheet>"},
      {"xl/_rels/workbook.xml.rels", "<Relationships/>"},
      {"xl/media/image1.png", std::string("\x89PNG\r\n\x1a\n", 8)},
      {"xl/printerSettings/p1.bin", "bin"},
      {"XL/other.xml", "<x/>"},
  });
  auto parts = read_workbook_parts(bytes);
  ASSERT_TRUE(parts) << parts.error().message();
  EXPECT_EQ(parts->dump(), R"({"xl/_rels/workbook.xml.rels":"<Relationships/>","xl/media/image1.png":"iVBORw0KGgo=",)"
                           R"("xl/worksheets/sheet1.xml":"<worksheet>é</worksheet>"})");
  EXPECT_EQ(read_workbook_parts(archive({}))->dump(), "{}");
}

TEST(GeoWorkbook, HostileWorkbooksAreRefused) {
  const std::string pdf = "%PDF-1.7";
  std::vector<Entry> many;
  // None of these names lies under xl/, so the limit also counts entries that would not be handed
  // over.
  for (int i = 0; i < 5'001; ++i) many.push_back({"e" + std::to_string(i), ""});
  std::vector<Entry> total;
  // Each part stays below the 20,000,000 bytes allowed for one; together they make exactly
  // 80,000,000, so an empty part still fits and one more byte does not.
  for (int i = 0; i < 5; ++i) total.push_back({"xl/p" + std::to_string(i) + ".xml", std::string(16'000'000, 'a')});
  std::vector<Entry> total_plus_empty = total;
  total_plus_empty.push_back({"xl/empty.xml", ""});
  std::vector<Entry> total_plus_one = total;
  total_plus_one.push_back({"xl/one.xml", "a"});

  // The bounds on size apply to selected parts only: the same oversized content passes as big.xml.
  // The entity check looks at the text, so a declaration inside a comment is refused too, while
  // lowercase doctype, which XML does not recognise, passes.
  const std::pair<std::vector<std::uint8_t>, std::string> cases[] = {
      {{pdf.begin(), pdf.end()}, "Classeur illisible."},
      {archive(many), "Trop d’entrées dans ce classeur."},
      {archive({{"xl/big.xml", std::string(20'000'001, 'a')}}), "Classeur décompressé trop volumineux."},
      {archive({{"big.xml", std::string(20'000'001, 'a')}}), "ok"},
      {archive({{"xl/limit.xml", std::string(20'000'000, 'a')}}), "ok"},
      {archive(total_plus_empty), "ok"},
      {archive(total_plus_one), "Classeur décompressé trop volumineux."},
      {archive({{"xl/s.xml", "<!DOCTYPE x><x/>"}}), "Entités XML non autorisées."},
      {archive({{"xl/s.xml", "<x><!-- <!ENTITY e 'e'> --></x>"}}), "Entités XML non autorisées."},
      {archive({{"xl/s.xml", "<!doctype x><x/>"}}), "ok"},
      {archive({{"xl/s.xml", std::string("\xff\xfe<\0x\0/\0>\0", 10)}}), "XML invalide."},
  };
  for (const auto& [bytes, expected] : cases) EXPECT_EQ(message(read_workbook_parts(bytes)), expected) << expected;
}

TEST(GeoWorkbook, ALyingDeclaredSizeDoesNotLetAPartGrowUnbounded) {
  // 60 MB of one byte deflate to a few dozen kilobytes; the archive then claims the part is empty.
  auto bomb = archive({{"xl/worksheets/sheet1.xml", std::string(60'000'000, 'a')}});
  ASSERT_LT(bomb.size(), 1'000'000u);
  declare_size(bomb, 0);
  auto r = read_workbook_parts(bomb);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Classeur décompressé trop volumineux.");
}

}  // namespace

}  // namespace unit_commands_geo_workbook
