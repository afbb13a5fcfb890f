// Identifiers, hexadecimal text and safe file names.

#include <array>
#include <cstdint>
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "domain/file_name.hpp"
#include "domain/helpers.hpp"

namespace qv {
namespace unit_domain_helpers {

namespace {

TEST(NewId, IsAFreshVersion4Uuid) {
  const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string id = new_id();
    ASSERT_EQ(id.size(), 36u);
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    EXPECT_EQ(id[14], '4');  // position 15 counting from 1
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;  // position 20
    EXPECT_TRUE(seen.insert(id).second) << "repeated " << id;
  }
}

TEST(HexLower, WritesTwoLowercaseDigitsPerByte) {
  const std::array<std::uint8_t, 3> bytes = {0x00, 0xff, 0x10};
  EXPECT_EQ(hex_lower(bytes), "00ff10");
  EXPECT_EQ(hex_lower(std::span<const std::uint8_t>{}), "");
  EXPECT_EQ(hex_lower(std::string_view("\x0a\xAB", 2)), "0aab");

  std::array<std::uint8_t, 32> key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 8);
  std::string text = hex_lower(key);
  EXPECT_EQ(text.size(), 64u);
  EXPECT_EQ(text.substr(0, 8), "00081018");
  EXPECT_EQ(text.substr(56), "e0e8f0f8");
}

TEST(FileNameSanitise, ReplacesReservedAndControlCharacters) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"a/b:c*?.pdf", "a_b_c__.pdf"},
      {"\"<>\\|", "_____"},
      {"a\tb", "a_b"},
      {std::string("nul\0x", 5), "nul_x"},
      {"\x1f\x7f", "__"},
      {"ligne\xc2\x85suite", "ligne_suite"},        // U+0085 next line
      {"\xc2\x80\xc2\x9f", "__"},                    // U+0080 and U+009F
      {"Fiche n° 12 – relevé.pdf", "Fiche n° 12 – relevé.pdf"},
      {"a\xc2\xa0" "b", "a\xc2\xa0" "b"},            // no-break space passes
      {"\xc2\xa9 \xe2\x82\xac \xf0\x9f\x9a\x86", "\xc2\xa9 \xe2\x82\xac \xf0\x9f\x9a\x86"},
      {"  .rapport. ", "  .rapport. "},              // no trimming
      {"CON", "CON"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(file_name_sanitise(c.in), c.out) << c.in;
}

// A name over the limit keeps its extension when it has one of 1 to 16 characters after the dot; a final
// dot alone, or a longer tail, is cut with the rest.
TEST(FitFileName, KeepsAnExtensionOfOneToSixteenCharacters) {
  const std::string x(300, 'x');
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {x + ".a", std::string(253, 'x') + ".a"},
      {x + ".", std::string(255, 'x')},
      {x + "." + std::string(16, 'e'), std::string(238, 'x') + "." + std::string(16, 'e')},
      {x + "." + std::string(17, 'e'), (x + ".").substr(0, 255)},
      {std::string(255, 'x'), std::string(255, 'x')},
      {std::string(251, 'x') + ".pdf", std::string(251, 'x') + ".pdf"},
  };
  for (const auto& c : cases) EXPECT_EQ(fit_file_name(c.in), c.out) << c.in.size();
}

}  // namespace
}  // namespace unit_domain_helpers
}  // namespace qv
