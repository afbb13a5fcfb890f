/*
 * Checks the OCR page cache by comparing what a load returns with the rows the table still holds.
 * Loading is not read-only: within its own document, file hash and step it deletes the rows that
 * the plan no longer uses, so the second load of a test starts from what the first one left. The
 * engine id is part of the match, which is how a change of tiling makes a stored page stale.
 * Saving replaces matching rows one by one and keeps those written before a failure.
 */
#include "commands/collection/page_cache.hpp"

#include <gtest/gtest.h>

#include "support/signed_in_store.hpp"

namespace qv::commands::collection {
namespace unit_commands_collection_page_cache {

namespace {

class PageCache : public maps_test::SignedIn {
 protected:
  void put(std::uint32_t page, std::string_view step, std::string engine, std::string payload,
           std::string hash = "h1") {
    // The payload is stored as given, so a test can put in text that is not JSON and see how
    // loading treats it.
    auto r = db->execute(
        "INSERT INTO document_ocr_pages(project_id,document_id,source_hash,page,step,engine,payload,created_at) "
        "VALUES('p1','d1',?1,?2,?3,?4,?5,'2026-01-01T00:00:00+00:00')",
        hash, static_cast<std::int64_t>(page), step, engine, payload);
    // A failed ASSERT leaves only put(), not the test that called it.
    ASSERT_TRUE(r) << r.error().text();
  }
  std::int64_t rows(std::string_view where = "1") {
    return count("SELECT count(*) FROM document_ocr_pages WHERE " + std::string(where));
  }
};

TEST(PageCacheEngines, IdsByStepAndTiles) {
  // The id tells cut from uncut, not the number of tiles: 0 and 1 give the plain id, while 2 and 8
  // both add the same tile suffix.
  EXPECT_EQ(ocr_engine_id(kPageStep, 0), "mistral-ocr-4-1");
  EXPECT_EQ(ocr_engine_id(kPageStep, 1), "mistral-ocr-4-1");
  EXPECT_EQ(ocr_engine_id(kPageStep, 2), "mistral-ocr-4-1/tuiles-1");
  EXPECT_EQ(ocr_engine_id(kCoverStep, 1), "mistral-ocr-4-1/garde-2");
  EXPECT_EQ(ocr_engine_id(kCoverStep, 8), "mistral-ocr-4-1/tuiles-1/garde-2");
}

TEST_F(PageCache, LoadKeepsWhatThePlanStillReadsAndDeletesTheRest) {
  put(1, "page", "mistral-ocr-4-1", R"({"markdown":"a"})");
  put(2, "page", "mistral-ocr-4-1", R"({"markdown":"b"})");   // now 2 tiles: read another way
  put(3, "page", "mistral-ocr-4-1", "{} \n");                  // white space after the value is fine
  put(4, "page", "mistral-ocr-4-1", "{} x");
  put(5, "page", "mistral-ocr-4-1", "");
  put(40, "page", "mistral-ocr-4-1", "{}");                    // beyond the file's pages now
  put(1, "garde", "mistral-ocr-4-1/garde-2", "{}");            // another step: untouched
  put(1, "page", "mistral-ocr-4-1", "{}", "old");               // an older file: untouched
  // Page number to tile count. Page 2 now asks for the id with the tile suffix, so its row under
  // the plain id no longer matches.
  const std::map<std::uint32_t, std::uint32_t> plan = {{1, 1}, {2, 2}, {3, 1}, {4, 1}, {5, 1}};
  auto loaded = load_ocr_page_cache(*db, "d1", "h1", kPageStep, plan);
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(loaded->size(), 2U);
  EXPECT_EQ(loaded->at(1)["markdown"], "a");
  EXPECT_EQ(loaded->at(3), nlohmann::json::object());
  EXPECT_EQ(rows("step='page' AND source_hash='h1'"), 2);
  // Eight rows less pages 2, 4, 5 and 40: pages 1 and 3, the cover row and the older file's row
  // remain.
  EXPECT_EQ(rows(), 4);

  // A cover page no longer in the plan of its step is deleted; the page step keeps its rows.
  auto covers = load_ocr_page_cache(*db, "d1", "h1", kCoverStep, {{2, 1}});
  ASSERT_TRUE(covers);
  EXPECT_TRUE(covers->empty());
  EXPECT_EQ(rows("step='garde'"), 0);
  EXPECT_EQ(rows("step='page' AND source_hash='h1'"), 2);
}

TEST_F(PageCache, SaveReplacesRowsOfTheSamePageStepAndEngine) {
  clock.set_wall_seconds(1772582400);
  ASSERT_TRUE(save_ocr_page_cache(*state, "p1", "d1", "h1", kPageStep,
                                  {{"mistral-ocr-4-1", 1, "{\"v\":1}"}, {"mistral-ocr-4-1/tuiles-1", 2, "{}"}}));
  // One day later, so created_at shows that the replaced row takes the time of the new save.
  clock.set_wall_seconds(1772668800);
  ASSERT_TRUE(save_ocr_page_cache(*state, "p1", "d1", "h1", kPageStep, {{"mistral-ocr-4-1", 1, "{\"v\":2}"}}));
  EXPECT_EQ(rows(), 2);
  EXPECT_EQ(*db->query_row<std::string>("SELECT payload FROM document_ocr_pages WHERE page=1"), "{\"v\":2}");
  EXPECT_EQ(*db->query_row<std::string>("SELECT created_at FROM document_ocr_pages WHERE page=1"),
            "2026-03-05T00:00:00+00:00");

  // A failing insert (page 0 breaks the table's check) reports a storage error; earlier rows stay.
  auto failed = save_ocr_page_cache(*state, "p1", "d1", "h2", kPageStep,
                                    {{"mistral-ocr-4-1", 7, "{}"}, {"mistral-ocr-4-1", 0, "{}"}, {"x", 8, "{}"}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), ErrorKind::Storage);
  // Page 7 was written before the failure and stays; page 8, after it, is not stored.
  EXPECT_EQ(rows("source_hash='h2'"), 1);
}

}  // namespace
}  // namespace unit_commands_collection_page_cache
}  // namespace qv::commands::collection
