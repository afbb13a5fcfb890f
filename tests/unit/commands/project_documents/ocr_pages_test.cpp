// Prepared pages of plan sources on a migrated in-memory profile: save within the budget, inventory, search
// and block proofs.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/project_documents/ocr_pages.hpp"
#include "domain/encoding.hpp"
#include "support/schema_db.hpp"

namespace unit_commands_project_documents_ocr_pages {
namespace pd = qv::commands::project_documents;
using nlohmann::json;
using qv::ErrorKind;

namespace {

const std::string kProject = "11111111-1111-4111-8111-111111111111";
// A second project, used to check that sources and cache sizes don't leak from one project into
// another.
const std::string kOther = "22222222-2222-4222-8222-222222222222";
const std::string kForbidden = "Chantier non autorisé ou habilitation locale à synchroniser. Les données et "
                               "modifications en attente sont conservées.";

// Stands in for the file's digest: a source's hash is derived from its id, so a test can name it
// without reading the row.
std::string sha_of(const std::string& s) { return qv::sha256_hex(s); }

// Each test starts with its own database, one user and two projects. Sources come with a plan that
// references them, because a source without a live plan isn't eligible.
class OcrPages : public ::testing::Test {
 protected:
  qv::database::Connection db = qv::database::testing::schema_db();

  void SetUp() override {
    exec("INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
         "VALUES('u1','Jean','Dupont','jdupont','x','technician','t')");
    for (const auto& id : {kProject, kOther})
      exec("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
           "VALUES(?1,'Chantier','N1','active','{}','u1','t','t')",
           id);
  }

  template <class... A>
  void exec(const std::string& sql, const A&... args) {
    // ASSERT_TRUE leaves this helper only; the calling test goes on with the failure recorded.
    auto r = db.execute(sql, args...);
    ASSERT_TRUE(r) << r.error().text() << "\n" << sql;
  }

  // A source row and, unless told otherwise, a live plan that references it under its hash.
  void add_source(const std::string& id, const std::string& kind = "pdf", const std::string& project = kProject,
                  const std::string& plan_flags = "") {
    // The name is the id and the kind joined by a dot, such as s1.pdf, and the content is 7 zero
    // bytes. Later tests expect that name and a size of 7.
    exec("INSERT INTO geo_sources(id,project_id,name,sha256,kind,bytes) VALUES(?1,?2,?1||'.'||?3,?4,?3,zeroblob(7))",
         id, project, kind, sha_of(id));
    // insert(1, ...) puts the flags right after the opening brace, so they must end with a comma:
    // the flag for an archived plan gives {"archived":true,"sources":[...]}. The plan's id is
    // "plan-" plus the source id, which lets a test delete one plan.
    exec("INSERT INTO geo_plans(id,project_id,revision,document_json,updated_at) VALUES(?1,?2,1,?3,'t')",
         "plan-" + id, project,
         json{{"sources", json::array({{{"id", id}, {"hash", sha_of(id)}}})}}.dump().insert(1, plan_flags));
  }

  // A page that follows the rules when number and total do; tests that need a refusal change one
  // value.
  static pd::Page page(const std::string& source, std::uint32_t number, std::uint32_t total,
                       std::vector<std::string> texts = {"Relais signal"}) {
    pd::Page p;
    p.source_id = source;
    p.source_sha = sha_of(source);
    p.page = number;
    p.total_pages = total;
    p.width = 595;
    p.height = 842;
    for (auto& t : texts) p.blocks.push_back({t, {10, 20, 30, 40}, "ocr", std::nullopt});
    return p;
  }

  // Returns the answer for further checks. On failure it records the error and returns a null
  // value, so the test isn't stopped here.
  json save(const pd::Page& p) {
    auto r = pd::save_ocr_page(db, kProject, p);
    EXPECT_TRUE(r) << r.error().message();
    return r ? *r : json();
  }
  // Counts the rows of both projects, including entries that aren't pages.
  std::int64_t rows() { return *db.query_row<std::int64_t>("SELECT count(*) FROM geo_analysis_cache"); }
};

TEST_F(OcrPages, SaveStoresTheCompactTextAndReplacesTheSamePage) {
  add_source("s1");
  auto first = save(page("s1", 7, 40));
  EXPECT_EQ(first["saved"], true);
  const auto stored = *db.query_row<std::string>("SELECT result_json FROM geo_analysis_cache WHERE cache_key=?1",
                                                  "private-document-pages-1:s1:" + sha_of("s1") + ":7");
  // The returned digest is taken over the stored text itself, so it can be checked against the row
  // at any time.
  EXPECT_EQ(first["extractionSha"], sha_of(stored));
  EXPECT_EQ(stored, pd::ocr_page_to_json(page("s1", 7, 40)));
  auto second = save(page("s1", 7, 40, {"Autre texte"}));
  EXPECT_NE(second["extractionSha"], first["extractionSha"]);
  // The key doesn't include the page's text, so saving page 7 again replaces its row instead of
  // adding one.
  EXPECT_EQ(rows(), 1);
}

TEST_F(OcrPages, SaveRefusals) {
  add_source("s1");
  add_source("img", "png");
  add_source("jpg1", "jpg");
  add_source("txt1", "txt");
  // These two sources exist and have the right kind, but their only plan is archived or deleted.
  add_source("arch", "pdf", kProject, R"("archived":true,)");
  add_source("del", "pdf", kProject, R"("deleted":1,)");
  add_source("far", "pdf", kOther);
  struct Case {
    const char* name;
    pd::Page p;
    bool saved;
  };
  // The source exists, but the page quotes another hash, as if it had been prepared from an
  // earlier file.
  auto wrong_sha = page("s1", 1, 1);
  wrong_sha.source_sha = sha_of("old");
  // An image is accepted as page 1 of 1, while one given as page 2 of 2 is refused. The other
  // refusals concern the kind, the state of the plan, the project, the hash and the page number,
  // and all of them give the same message.
  const Case cases[] = {
      {"png 1 of 1", page("img", 1, 1), true},
      {"jpg 2 of 2", page("jpg1", 2, 2), false},
      {"pdf 7 of 40", page("s1", 7, 40), true},
      {"txt source", page("txt1", 1, 1), false},
      {"archived plan only", page("arch", 1, 1), false},
      {"deleted plan only", page("del", 1, 1), false},
      {"other project's source", page("far", 1, 1), false},
      {"unknown source", page("nope", 1, 1), false},
      {"not the current hash", wrong_sha, false},
      {"page 0", page("s1", 0, 1), false},
  };
  for (const auto& c : cases) {
    auto r = pd::save_ocr_page(db, kProject, c.p);
    EXPECT_EQ(r.has_value(), c.saved) << c.name;
    if (!r) {
      EXPECT_EQ(r.error().kind(), ErrorKind::Validation) << c.name;
      EXPECT_EQ(r.error().message(), pd::kPageRefusedMessage) << c.name;
    }
  }
  // One row each for the accepted png and pdf pages: a refused page writes nothing.
  EXPECT_EQ(rows(), 2);
}

TEST_F(OcrPages, SaveAfterAHashChangeIsRefusedEvenWhenAPlanOnceCarriedIt) {
  add_source("s1");
  auto old = page("s1", 1, 1);
  save(old);
  // Source and plan both move to the new hash, so the old page fails on its hash and not because
  // the source lost its plan.
  exec("UPDATE geo_sources SET sha256=?1 WHERE id='s1'", sha_of("new"));
  exec("UPDATE geo_plans SET document_json=?1 WHERE id='plan-s1'",
       json{{"sources", json::array({{{"id", "s1"}, {"hash", sha_of("new")}}})}}.dump());
  EXPECT_FALSE(pd::save_ocr_page(db, kProject, old));
  // The entry of the old hash stays but is no longer listed.
  EXPECT_EQ(rows(), 1);
  auto inv = pd::ocr_source_inventory(db, kProject);
  ASSERT_TRUE(inv);
  // The source is still listed, but without pages: its entries are looked up under the current
  // hash, and the old row's key contains the former one.
  EXPECT_EQ((*inv)["sources"][0]["preparedPages"], json::array());
}

// The page made exactly `n` bytes long as stored, its block texts filling the difference.
pd::Page sized(pd::Page p, std::size_t n, const std::string& unit = "a") {
  // The text is built in blocks of up to 1800 bytes, and the running size is kept by arithmetic
  // because writing a page of a megabyte after each step would be slow.
  p.blocks.clear();
  std::size_t size = pd::ocr_page_to_json(p).size();
  const pd::Block empty{"", {0, 0, 1, 1}, "ocr", std::nullopt};
  // What an empty block adds to the stored text. The first block has no comma before it, so one
  // byte is taken off for it below.
  const std::size_t cost = pd::ocr_block_to_json(empty).size() + 1;  // with its comma
  while (size < n) {
    const std::size_t add = std::min<std::size_t>(1800 / unit.size(), (n - size) / unit.size());
    // When the whole rest fits into the last block without passing 2000 bytes, it goes there.
    // Blocks filled to 1800 keep 200 bytes free for this, because a rest smaller than an empty
    // block could not be reached by adding another one.
    if (!p.blocks.empty() && add * unit.size() == n - size && p.blocks.back().text.size() + add * unit.size() <= 2000) {
      for (std::size_t i = 0; i < add; ++i) p.blocks.back().text += unit;
      size += add * unit.size();
      break;
    }
    p.blocks.push_back(empty);
    size += cost - (p.blocks.size() == 1 ? 1 : 0);
    // The size is tested first because the subtraction is unsigned: if the new block had passed n,
    // it would wrap to a huge number.
    const std::size_t fill = std::min<std::size_t>(1800 / unit.size(), size < n ? (n - size) / unit.size() : 0);
    for (std::size_t i = 0; i < fill; ++i) p.blocks.back().text += unit;
    size += fill * unit.size();
  }
  // Checks the arithmetic against the real text, since the tests below depend on single bytes.
  EXPECT_EQ(pd::ocr_page_to_json(p).size(), n);
  return p;
}

TEST_F(OcrPages, PageSizeAndProjectBudgetAreCountedInBytes) {
  add_source("s1");
  // 1,048,576 bytes is 1024 times 1024, the largest page accepted; the next one is a single byte
  // longer and is refused.
  auto exact = sized(page("s1", 1, 3), 1'048'576);
  EXPECT_TRUE(pd::save_ocr_page(db, kProject, exact));
  auto over = sized(page("s1", 2, 3), 1'048'577);
  auto refused = pd::save_ocr_page(db, kProject, over);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), pd::kPageRefusedMessage);

  // The rest of the project's cache, with other analysis results, leaves room for exactly one more page.
  const std::int64_t other = pd::kProjectCacheBudget - 1'048'576 - 1'000;
  // printf with a precision on %c repeats the character, which gives a text of exactly that many
  // bytes. Together with the first page it leaves 1,000 bytes of the project's budget.
  exec("INSERT INTO geo_analysis_cache VALUES(?1,'geo-analysis',printf('%.*c',?2,'x'))", kProject, other);
  // The same amount in the other project must not count here, or the next save would fail.
  exec("INSERT INTO geo_analysis_cache VALUES(?1,'geo-analysis',printf('%.*c',?2,'x'))", kOther, other);
  EXPECT_TRUE(pd::save_ocr_page(db, kProject, sized(page("s1", 2, 3), 1'000)));
  // Re-saving the same page does not count its previous version.
  EXPECT_TRUE(pd::save_ocr_page(db, kProject, sized(page("s1", 2, 3), 1'000)));
  // One byte more than the space left. The old version of page 2 is taken off first, so the new
  // one is measured against 1,000 free bytes.
  auto full = pd::save_ocr_page(db, kProject, sized(page("s1", 2, 3), 1'001));
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().kind(), ErrorKind::Validation);
  // A full cache has its own message, unlike a page that breaks the rules, though both are
  // validation errors.
  EXPECT_EQ(full.error().message(), pd::kPagesCacheFullMessage);
  // The refused save left the earlier version of page 2 in place, still 1,000 bytes long.
  EXPECT_EQ(*db.query_row<std::int64_t>("SELECT length(result_json) FROM geo_analysis_cache WHERE cache_key LIKE "
                                        "'%:2'"),
            1'000);
}

TEST_F(OcrPages, AccentedTextInTheCacheCountsItsBytes) {
  add_source("s1");
  // 67,108,864 "é" are as many characters but twice as many bytes: the budget is already full.
  exec("INSERT INTO geo_analysis_cache VALUES(?1,'geo-analysis',replace(printf('%.*c',?2,'x'),'x','é'))", kProject,
       std::int64_t{67'108'864});
  // Two bytes for each letter make 134,217,728 bytes, so even a small page no longer fits. A count
  // in characters would see half of that and let it in.
  auto r = pd::save_ocr_page(db, kProject, page("s1", 1, 1));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), pd::kPagesCacheFullMessage);
}

TEST_F(OcrPages, InventoryListsPreparedPagesOfEligibleSources) {
  auto empty = pd::ocr_source_inventory(db, kProject);
  ASSERT_TRUE(empty);
  // A project without sources is a normal answer with an empty list, not an error.
  EXPECT_EQ(*empty, (json{{"sources", json::array()}, {"partial", false}, {"pipeline", "private-document-pages-1"}}));

  // Added out of order, to show that the list is sorted by id.
  add_source("b-src");
  add_source("a-src");
  // A text file can't have prepared pages, so it is left out although a live plan references it.
  add_source("c-txt", "txt");
  // Saved as 3, 1, 2 and expected back as 1, 2, 3.
  for (std::uint32_t n : {3u, 1u, 2u}) save(page("b-src", n, 12));
  auto inv = pd::ocr_source_inventory(db, kProject);
  ASSERT_TRUE(inv) << inv.error().message();
  EXPECT_EQ((*inv)["partial"], false);
  ASSERT_EQ((*inv)["sources"].size(), 2u);
  // A source with no prepared page is still listed. Its page count is null, because that number is
  // known from stored pages and not from the file.
  EXPECT_EQ((*inv)["sources"][0],
            (json{{"id", "a-src"}, {"name", "a-src.pdf"}, {"hash", sha_of("a-src")}, {"kind", "pdf"}, {"size", 7},
                  {"preparedPages", json::array()}, {"totalPages", nullptr}}));
  EXPECT_EQ((*inv)["sources"][1]["preparedPages"], json::array({1, 2, 3}));
  EXPECT_EQ((*inv)["sources"][1]["totalPages"], 12);

  // An entry that disagrees on the page count fails the whole inventory.
  auto odd = page("b-src", 4, 13);
  // Written straight into the cache: the entry is a valid page under its own key, but it says 13
  // pages where the others say 12.
  exec("INSERT INTO geo_analysis_cache VALUES(?1,?2,?3)", kProject,
       pd::ocr_page_cache_key("b-src", sha_of("b-src"), 4), pd::ocr_page_to_json(odd));
  auto failed = pd::ocr_source_inventory(db, kProject);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), pd::kPageRefusedMessage);
}

TEST_F(OcrPages, InventoryStopsAtAHundredSources) {
  // The ids run from s1000 to s1100 with the same number of digits, so text order equals number
  // order and s1099 is the hundredth.
  for (int i = 0; i < 101; ++i) add_source("s" + std::to_string(1000 + i));
  auto inv = pd::ocr_source_inventory(db, kProject);
  ASSERT_TRUE(inv);
  EXPECT_EQ((*inv)["partial"], true);
  ASSERT_EQ((*inv)["sources"].size(), 100u);
  EXPECT_EQ((*inv)["sources"][99]["id"], "s1099");
  // Without its plan the last source isn't eligible, which leaves exactly 100. The list is then
  // complete, so reaching the limit alone doesn't make it partial.
  exec("DELETE FROM geo_plans WHERE id='plan-s1100'");
  inv = pd::ocr_source_inventory(db, kProject);
  EXPECT_EQ((*inv)["partial"], false);
  EXPECT_EQ((*inv)["sources"].size(), 100u);
}

// The budget counts the stored page text that is read. The source that crosses it is dropped as a
// whole, and those before it are kept.
TEST_F(OcrPages, InventoryReadBudgetLeavesOutTheSourceThatCrossesIt) {
  add_source("s1");
  add_source("s2");
  add_source("s3");
  // 16 pages of 1 MiB fill the 16 MiB budget exactly; the first page of s3 crosses it.
  for (std::uint32_t n = 1; n <= 8; ++n) save(sized(page("s1", n, 8), 1'048'576));
  for (std::uint32_t n = 1; n <= 8; ++n) save(sized(page("s2", n, 8), 1'048'576));
  save(page("s3", 1, 1));
  auto inv = pd::ocr_source_inventory(db, kProject);
  ASSERT_TRUE(inv);
  EXPECT_EQ((*inv)["partial"], true);
  // s3 is missing from the list altogether; showing it without pages would wrongly suggest that
  // none were prepared.
  ASSERT_EQ((*inv)["sources"].size(), 2u);
  EXPECT_EQ((*inv)["sources"][1]["preparedPages"].size(), 8u);
}

TEST_F(OcrPages, TombstonedProjectIsForbidden) {
  add_source("s1");
  const auto p = page("s1", 1, 1);
  // Saved before the tombstone exists, so the project holds data that each of the four calls could
  // otherwise work with.
  auto hit = save(p);
  exec("INSERT INTO project_tombstones VALUES(?1)", kProject);
  pd::ProofRequest req{"s1", sha_of("s1"), 1, 0, hit["extractionSha"]};
  // Collects the four answers to check them with one loop: reading and writing must refuse a
  // deleted project with the same kind and message.
  std::vector<qv::Result<json>> answers;
  answers.push_back(pd::ocr_source_inventory(db, kProject));
  answers.push_back(pd::search_ocr_pages(db, kProject, "Relais"));
  answers.push_back(pd::ocr_block_proof(db, kProject, req));
  answers.push_back(pd::save_ocr_page(db, kProject, p));
  for (const auto& a : answers) {
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error().kind(), ErrorKind::Forbidden);
    EXPECT_EQ(a.error().message(), kForbidden);
  }
  // A page the rules refuse answers the validation message first.
  EXPECT_EQ(pd::save_ocr_page(db, kProject, page("s1", 0, 1)).error().kind(), ErrorKind::Validation);
}

TEST_F(OcrPages, SearchMatchesWordsAndTechnicalTokensExactly) {
  add_source("s1");
  // Block indexes run from 0 to 5 in this order. The texts differ by a capital letter, a plus sign
  // or a number, so that a loose match would return too many blocks.
  save(page("s1", 1, 1, {"Signal", "signal sans tension", "48V seul", "relais V+", "relais V seul", "V-12+ alimentation"}));
  struct Case {
    const char* query;
    std::vector<std::uint64_t> blocks;
  };
  // "Signal" in block 0 is no hit for "signal", so case counts. "V+" finds block 3 but neither "V"
  // in block 4 nor "V-12+" in block 5, so a technical token must match whole.
  const Case cases[] = {
      {"signal", {1}},
      {"signal 48V", {2}},  // one word is enough, but the technical token must be there
      {"V+", {3}},
      {"V-12+", {5}},
      {"alimentation V−12+", {5}},  // the minus sign reads as "-"
  };
  for (const auto& c : cases) {
    auto r = pd::search_ocr_pages(db, kProject, c.query);
    ASSERT_TRUE(r) << c.query << ": " << r.error().message();
    // The indexes are collected in the order returned, so the comparison covers order as well as
    // content.
    std::vector<std::uint64_t> got;
    for (const auto& hit : (*r)["items"]) got.push_back(hit["blockIndex"]);
    EXPECT_EQ(got, c.blocks) << c.query;
  }
}

TEST_F(OcrPages, SearchRefusesQueriesWithTheSingleMessage) {
  add_source("s1");
  std::string thirteen;
  // Thirteen short words come to 68 characters, so this query is refused for its number of words
  // and not for its length.
  for (int i = 0; i < 13; ++i) thirteen += "mot" + std::to_string(i) + " ";
  // The others are too long at 201 characters, blank, or made of signs without a word.
  for (const std::string& q : {thirteen, std::string(201, 'a'), std::string("   "), std::string("-- ++ ,;")}) {
    auto r = pd::search_ocr_pages(db, kProject, q);
    ASSERT_FALSE(r) << q;
    EXPECT_EQ(r.error().message(), pd::kPageRefusedMessage);
  }
}

TEST_F(OcrPages, SearchAnswersHitsCountersAndPartial) {
  add_source("s1");
  add_source("s2");
  // Page 2 of 2, with page 1 not yet prepared and 20 blocks that all match.
  const auto stored = save(page("s1", 2, 2, std::vector<std::string>(20, "relais")));
  auto r = pd::search_ocr_pages(db, kProject, "relais");
  ASSERT_TRUE(r);
  // s1 has one page of two prepared and s2 none: partial, whatever the hits.
  EXPECT_EQ((*r)["items"].size(), 20u);
  // The two pages come from the total that s1's stored page declares. s2 has no stored page, so it
  // adds nothing here and is counted as unprepared instead.
  EXPECT_EQ((*r)["knownPages"], 2);
  EXPECT_EQ((*r)["unpreparedSources"], 1);
  // One stored page was read, however many of its blocks matched.
  EXPECT_EQ((*r)["examined"], 1);
  EXPECT_EQ((*r)["partial"], true);
  EXPECT_EQ((*r)["limitations"].size(), 2u);
  const auto& hit = (*r)["items"][17];
  const std::string locator = "/pages/2/blocks/17";
  // The id is a hash of the project, source, page digest and locator, so the same block keeps its
  // id between searches and gets a new one when the page is saved with other text.
  EXPECT_EQ(hit, (json{{"id", sha_of(kProject + ":s1:" + stored["extractionSha"].get<std::string>() + ":" + locator)},
                       {"privateSourceId", "s1"},
                       {"sourceKind", "privateDocument"},
                       {"text", "relais"},
                       {"documentNumber", "s1.pdf"},
                       {"sourceSha", sha_of("s1")},
                       {"extractionSha", stored["extractionSha"]},
                       {"locator", locator},
                       {"page", 2},
                       {"blockIndex", 17}}));

  // Complete: exactly 20 hits are not partial; 25 are, and only 20 are kept.
  exec("DELETE FROM geo_plans WHERE id='plan-s2'");
  // Page 1 is now prepared but holds no match: the source is complete and the hits stay at 20.
  save(page("s1", 1, 2, {"autre"}));
  EXPECT_EQ((*pd::search_ocr_pages(db, kProject, "relais"))["partial"], false);
  // Five matches on page 1 and twenty on page 2 make 25, so the answer is cut to 20 and marked
  // partial.
  save(page("s1", 1, 2, std::vector<std::string>(5, "relais")));
  auto many = *pd::search_ocr_pages(db, kProject, "relais");
  EXPECT_EQ(many["partial"], true);
  EXPECT_EQ(many["items"].size(), 20u);
  EXPECT_EQ(many["items"][0]["page"], 1);  // keys in text order: page 1 first

  // One stored page under the wrong key fails the whole search.
  exec("INSERT INTO geo_analysis_cache VALUES(?1,?2,?3)", kProject, pd::ocr_page_cache_key("s1", sha_of("s1"), 9),
       pd::ocr_page_to_json(page("s1", 1, 2)));
  // The key says page 9 while the stored text says page 1. The mismatch is an error, even though
  // other pages have valid hits.
  auto bad = pd::search_ocr_pages(db, kProject, "relais");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), pd::kPageRefusedMessage);
}

TEST_F(OcrPages, ProofAnswersTheBlockOfTheSameExtraction) {
  add_source("s1");
  auto p = page("s1", 4, 9, {"premier", "second"});
  // Only the first block gets a confidence, so the proof can be checked with and without one.
  p.blocks[0].confidence = 92.5;
  // A page's own partial mark must reach the proof, so a reader knows that the extraction was
  // incomplete.
  p.partial = true;
  // The proof request must repeat this digest, which ties it to one exact version of the page.
  const std::string sha = save(p)["extractionSha"];
  auto proof = pd::ocr_block_proof(db, kProject, {"s1", sha_of("s1"), 4, 0, sha});
  ASSERT_TRUE(proof) << proof.error().message();
  EXPECT_EQ(*proof, (json{{"source", {{"id", "s1"}, {"name", "s1.pdf"}, {"hash", sha_of("s1")}, {"kind", "pdf"},
                                      {"size", 7}}},
                          {"evidence", {{"sourceId", "s1"}, {"page", 4}, {"box", {10.0, 20.0, 30.0, 40.0}},
                                        {"raw", "premier"}, {"method", "ocr"}, {"confidence", 92.5},
                                        {"pipeline", "private-document-pages-1"}}},
                          {"partial", true}}));
  EXPECT_EQ((*pd::ocr_block_proof(db, kProject, {"s1", sha_of("s1"), 4, 1, sha}))["evidence"]["confidence"], nullptr);

  struct Case {
    const char* name;
    pd::ProofRequest req;
    ErrorKind kind;
  };
  // Two blocks have indexes 0 and 1, so index 2 is just past the end. A page that was never saved
  // is a storage error, while the other mismatches are validation errors.
  const Case cases[] = {
      {"block index = count", {"s1", sha_of("s1"), 4, 2, sha}, ErrorKind::Validation},
      {"another digest", {"s1", sha_of("s1"), 4, 0, sha_of("x")}, ErrorKind::Validation},
      {"another hash", {"s1", sha_of("x"), 4, 0, sha}, ErrorKind::Validation},
      {"page never saved", {"s1", sha_of("s1"), 5, 0, sha}, ErrorKind::Storage},
      {"unknown source", {"zz", sha_of("zz"), 4, 0, sha}, ErrorKind::Validation},
  };
  for (const auto& c : cases) {
    auto r = pd::ocr_block_proof(db, kProject, c.req);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind(), c.kind) << c.name;
  }
  // Saved again: the earlier digest no longer proves anything.
  p.blocks[1].text = "changé";
  // Only block 1 changed, but the digest covers the whole page, so the old one no longer proves
  // block 0 either.
  save(p);
  EXPECT_FALSE(pd::ocr_block_proof(db, kProject, {"s1", sha_of("s1"), 4, 0, sha}));
}

}  // namespace

}  // namespace unit_commands_project_documents_ocr_pages
