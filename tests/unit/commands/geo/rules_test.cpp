// What an imported file is taken for: its kind, its first bytes and its stored name.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/geo/geo.hpp"

namespace unit_commands_geo_rules {
namespace {

using qv::commands::geo::content_matches_kind;
using qv::commands::geo::import_kind;
using qv::commands::geo::import_source_name;

// Checks three separate rules for a file to import: the kind read from its path, the leading bytes
// that kind needs, and the name kept for it. The rules share no state; each test calls one
// function directly and needs no file on disk. `bytes` turns a list of ints into the byte vector
// that the content check takes, so characters and values such as 0x89 can stand side by side.
std::vector<std::uint8_t> bytes(std::initializer_list<int> v) { return {v.begin(), v.end()}; }

TEST(GeoImportRules, KindComesFromTheLastExtensionOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"/tmp/Plan.PDF", "pdf"}, {"/a/b/scan.JpEg", "jpeg"}, {"x.jpg", "jpg"}, {"book.xlsx", "xlsx"},
      {"/tmp/archive.pdf.png", "png"}, {"/tmp/.pdf", "pdf"}, {"/tmp/plan", ""}, {"/tmp/plan.txt", ""},
      {"/tmp/plan.pdf.txt", ""}, {"/dir.pdf/plan", ""}, {"/tmp/plan.", ""}, {"/tmp/plan.p\xff", ""},
  };
  for (const auto& [path, kind] : cases) {
    auto got = import_kind(path);
    // No kind and an empty kind compare equal here, so the rows with "" do not tell them apart.
    EXPECT_EQ(got.value_or(""), kind) << path;
  }
}

TEST(GeoImportRules, ContentMustStartAsItsKindAnnounces) {
  EXPECT_TRUE(content_matches_kind("pdf", bytes({'%', 'P', 'D', 'F', '-'})));
  EXPECT_FALSE(content_matches_kind("pdf", bytes({'%', 'P', 'D', 'F'})));
  EXPECT_TRUE(content_matches_kind("png", bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0})));
  EXPECT_FALSE(content_matches_kind("jpeg", bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})));
  EXPECT_TRUE(content_matches_kind("jpg", bytes({0xFF, 0xD8, 0xFF})));
  EXPECT_TRUE(content_matches_kind("jpeg", bytes({0xFF, 0xD8, 0xFF, 0xE0})));
  EXPECT_FALSE(content_matches_kind("jpg", bytes({0xFF, 0xD8})));
  EXPECT_TRUE(content_matches_kind("xlsx", bytes({'P', 'K'})));
  for (const char* kind : {"pdf", "png", "jpg", "jpeg", "xlsx"}) EXPECT_FALSE(content_matches_kind(kind, {})) << kind;
  EXPECT_FALSE(content_matches_kind("md", bytes({'#'})));
}

TEST(GeoImportRules, StoredNameCanAlwaysReplicate) {
  EXPECT_EQ(import_source_name("/tmp/Plan de voies.pdf"), "Plan de voies.pdf");
  EXPECT_EQ(import_source_name("/tmp/"), "Source");
  EXPECT_EQ(import_source_name("/tmp/pl\xff.pdf"), "Source");
  // The explicit length 14 keeps the text after the NUL, where a plain literal would end at b; the
  // backslash and the NUL each become an underscore.
  EXPECT_EQ(import_source_name(std::string("/tmp/a\\b\0c.pdf", 14)), "a_b_c.pdf");
  // Cut at 255 bytes, never inside a character: 127 "é" are 254 bytes, the 128th does not fit.
  std::string long_name;
  for (int i = 0; i < 200; ++i) long_name += "é";
  // The name has 400 bytes of é plus 4 of extension, so the cut also drops .pdf.
  const std::string cut = import_source_name("/tmp/" + long_name + ".pdf");
  EXPECT_EQ(cut.size(), 254u);
  EXPECT_EQ(cut, long_name.substr(0, 254));
  EXPECT_EQ(import_source_name("/tmp/" + std::string(300, 'a')), std::string(255, 'a'));
}

}  // namespace

}  // namespace unit_commands_geo_rules
