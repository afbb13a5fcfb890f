/*
 * Checks the steps around reading a dossier page by page. A cache of page results decides which
 * pages are still to be read and supplies their markdown, and the extract built later tells which
 * pages hold schemas. Missing or wrongly typed values count as empty instead of stopping the work.
 */
#include "protocol/collection/reading.hpp"

#include <gtest/gtest.h>

#include "protocol/collection/extract_format.hpp"

namespace qv::protocol::collection {
namespace unit_protocol_collection_reading {

namespace {

using nlohmann::json;
using Pairs = std::vector<std::pair<std::uint32_t, std::string>>;

TEST(ReadingPages, WhatIsLeftToRead) {
  // A page weighs as many units as it has tiles: page 1 weighs 1 and page 3 weighs 0 but is still
  // to be read. Page 2 is in the cache and drops out.
  const std::map<std::uint32_t, std::vector<int>> tiles = {{1, {1}}, {2, {1, 2}}, {3, {}}};
  const auto weights = page_weights(tiles);
  const PageCache cache = {{2, json::object()}};
  EXPECT_EQ(pages_to_read(1, 3, cache, weights), (std::vector<std::pair<std::uint32_t, std::uint64_t>>{{1, 1}, {3, 0}}));
  EXPECT_TRUE(pages_to_read(3, 2, cache, weights).empty());
  // Order and duplicates of the request are kept, so 3 comes back twice.
  EXPECT_EQ(pages_not_cached({3, 2, 1, 3}, cache), (std::vector<std::uint32_t>{3, 1, 3}));
}

TEST(ReadingPages, MarkdownOfTheDossier) {
  const PageCache cache = {{1, {{"markdown", "Texte 1"}}}, {3, {{"markdown", 5}}}};
  const Pairs pairs = page_markdowns(1, 3, cache);
  EXPECT_EQ(pairs, (Pairs{{1, "Texte 1"}, {2, ""}, {3, ""}}));
  EXPECT_EQ(collection_markdown(page_markdowns(1, 2, cache)), "<!-- page 1 -->\nTexte 1\n\n<!-- page 2 -->\n");
  EXPECT_EQ(register_pages({{1, ""}, {7, "folios insérés"}, {8, "plan"}}), (std::vector<std::uint32_t>{1, 7}));
  // A tile without markdown gives an empty text, which keeps positions in step with the tiles.
  EXPECT_EQ(tile_markdowns(json{{"tiles", {{{"markdown", "A"}}, json::object(), {{"markdown", "C"}}}}}),
            (std::vector<std::string>{"A", "", "C"}));
  EXPECT_TRUE(tile_markdowns(json::object()).empty());
}

TEST(ReadingPages, SchemaPagesAndBlocks) {
  const json extract = {{"collection",
                         {{"familles",
                           {{"releves", {{{"page", 12}}, {{"page", 3}}, {{"page", 12}}, {{"page", "5"}}, {{"page", -1}}}},
                            {"chassis", {{"baies", {{{"page", 3}}, {{"page", 40}}}}}}}}}}};
  // Pages from both lists are merged, sorted and made unique; the text "5" and the negative number
  // are passed over.
  EXPECT_EQ(schema_pages(extract), (std::vector<std::uint32_t>{3, 12, 40}));
  EXPECT_TRUE(schema_pages(json{{"collection", {{"familles", {{"chassis", nullptr}}}}}}).empty());

  EXPECT_FALSE(collection_has_blocks({{1, {{"blocks", json::array()}}}}));
  EXPECT_TRUE(collection_has_blocks({{1, {{"tiles", {json::object(), {{"blocks", {1}}}}}}}}));
}

TEST(ReadingPages, OversizeExtractIsNotKept) {
  json big = {{"collection", {{"anomalies", json::array()}, {"gardes", json::array()}}}};
  for (int i = 0; i < 200; ++i) big["collection"]["anomalies"].push_back(std::string(400, 'a'));
  const KeptExtract kept = keep_collection_extract(big);
  // The extract is withheld whole, with a message in its place, because its 80,000 letters of
  // warnings cannot be shortened.
  EXPECT_FALSE(kept.extract);
  EXPECT_EQ(kept.warning, std::string(kExtractTooLargeMessage));

  const KeptExtract small = keep_collection_extract(json{{"collection", {{"gardes", json::array()}}}});
  ASSERT_TRUE(small.extract);
  EXPECT_FALSE(small.warning);
}

}  // namespace
}  // namespace unit_protocol_collection_reading
}  // namespace qv::protocol::collection
