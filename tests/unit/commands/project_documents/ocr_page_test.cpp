// The page, block and proof-request records: strict reading in object and array form, and the exact
// compact text the store hashes.

#include <string>

#include <gtest/gtest.h>

#include "commands/project_documents/ocr_page.hpp"

namespace unit_commands_project_documents_ocr_page {
namespace pd = qv::commands::project_documents;
using nlohmann::json;

namespace {

const std::string kSha(64, 'a');

// extra is placed after the last key, just before the closing brace, so it must start with a
// comma. It can add an unknown key or repeat one already written.
std::string page_text(const std::string& blocks = "[]", const std::string& extra = "") {
  return R"({"sourceId":"src-1","sourceSha":")" + kSha +
         R"(","page":1,"totalPages":2,"width":595,"height":842.5,"blocks":)" + blocks + R"(,"partial":false)" + extra +
         "}";
}

// Covers reading alone: the shape, the types and the set of keys. Range rules come later, in
// validate_ocr_page, which is why page 0 reads here and is refused there.
TEST(OcrPageRecords, ReadsAndRefusesPageTexts) {
  struct Case {
    const char* name;
    std::string text;
    bool reads;
  };
  const std::string block = R"({"text":"Relais","bounds":[1,2,3,4],"method":"ocr"})";
  // In array form a page needs exactly 8 entries and a block exactly 4, in the declared order. In
  // object form a block may leave confidence out. Page numbers must be written as integers, so 1.0
  // and 1e0 are refused, and 4294967296 is one more than 32 unsigned bits can hold.
  const Case cases[] = {
      {"plain", page_text(), true},
      {"extra key", page_text("[]", R"(,"lang":"fr")"), false},
      {"repeated key", page_text("[]", R"(,"partial":true)"), false},
      {"missing key", R"({"sourceId":"a","sourceSha":"b","page":1,"totalPages":1,"width":1,"height":1,"blocks":[]})",
       false},
      {"array of 8", R"(["a",")" + kSha + R"(",1,1,1,1,[],true])", true},
      {"array of 7", R"(["a",")" + kSha + R"(",1,1,1,1,[]])", false},
      {"array of 9", R"(["a",")" + kSha + R"(",1,1,1,1,[],true,1])", false},
      {"block without confidence", page_text("[" + block + "]"), true},
      {"block with null confidence", page_text(R"([{"text":"a","bounds":[0,0,1,1],"method":"ocr","confidence":null}])"),
       true},
      {"block as array of 4", page_text(R"([["a",[0,0,1,1],"native",50]])"), true},
      {"block as array of 3", page_text(R"([["a",[0,0,1,1],"native"]])"), false},
      {"block text twice", page_text(R"([{"text":"a","text":"b","bounds":[0,0,1,1],"method":"ocr"}])"), false},
      {"bounds of 3", page_text(R"([{"text":"a","bounds":[0,0,1],"method":"ocr"}])"), false},
      {"bounds of 5", page_text(R"([{"text":"a","bounds":[0,0,1,1,1],"method":"ocr"}])"), false},
      {"bounds as object", page_text(R"([{"text":"a","bounds":{"x0":0},"method":"ocr"}])"), false},
      {"page 1.0", R"(["a",")" + kSha + R"(",1.0,1,1,1,[],true])", false},
      {"page -1", R"(["a",")" + kSha + R"(",-1,1,1,1,[],true])", false},
      {"page 2^32", R"(["a",")" + kSha + R"(",4294967296,1,1,1,[],true])", false},
      {"page 0 reads", R"(["a",")" + kSha + R"(",0,1,1,1,[],true])", true},
      {"page 1e0", R"(["a",")" + kSha + R"(",1e0,1,1,1,[],true])", false},
      {"trailing line feed", page_text() + "\n", true},
      {"trailing character", page_text() + "x", false},
      {"partial as number", R"(["a",")" + kSha + R"(",1,1,1,1,[],0])", false},
      {"too deep", std::string(129, '[') + std::string(129, ']'), false},
  };
  for (const auto& c : cases) EXPECT_EQ(pd::ocr_page_from_json(c.text).has_value(), c.reads) << c.name;
}

// The store hashes this text, so one page must give one text whatever form it was read from.
TEST(OcrPageRecords, WritesTheCompactDeclaredFormAndRoundTrips) {
  // The first block has its keys in reverse order and whole-number bounds, the second is an array.
  // Both must come out in the same declared order.
  auto page = pd::ocr_page_from_json(page_text(
      R"([{"confidence":null,"method":"ocr","bounds":[0,1.5,2,3],"text":"a\"\u0001/é"},["b",[1,1,1,1],"native",87.25]])"));
  ASSERT_TRUE(page) << page.error().message;
  // Written as the integer 595 and read as a real, which is why the output shows 595.0.
  EXPECT_EQ(page->width, 595.0);
  const std::string text = pd::ocr_page_to_json(*page);
  // A missing confidence is written as null and not left out. The control character stays escaped,
  // while the slash and the accented letter are written as they are.
  EXPECT_EQ(text, R"({"sourceId":"src-1","sourceSha":")" + kSha +
                      R"(","page":1,"totalPages":2,"width":595.0,"height":842.5,"blocks":[{"text":"a\"\u0001/é",)"
                      R"("bounds":[0.0,1.5,2.0,3.0],"method":"ocr","confidence":null},{"text":"b","bounds":[1.0,1.0,)"
                      R"(1.0,1.0],"method":"native","confidence":87.25}],"partial":false})");
  // Reading the written text back gives an equal page and then the same text, so a stored page can
  // be rewritten without changing its digest.
  auto again = pd::ocr_page_from_json(text);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *page);
  EXPECT_EQ(pd::ocr_page_to_json(*again), text);
  EXPECT_EQ(pd::ocr_page_to_json(*pd::ocr_page_from_json(page_text())).find(R"("blocks":[])") != std::string::npos,
            true);
}

// The same strict rules hold when the input is an already parsed JSON value, as it is when it
// arrives with a request.
TEST(OcrPageRecords, ReadsValuesAndProofRequests) {
  EXPECT_TRUE(pd::ocr_page_from_value(json::parse(page_text())));
  EXPECT_FALSE(pd::ocr_page_from_value(json::parse(page_text("[]", R"(,"lang":"fr")"))));
  EXPECT_FALSE(pd::ocr_page_from_value(json(nullptr)));
  auto proof = pd::proof_request_from_value(
      json{{"sourceId", "s"}, {"sourceSha", kSha}, {"page", 4}, {"blockIndex", 17}, {"extractionSha", kSha}});
  ASSERT_TRUE(proof);
  EXPECT_EQ(proof->block_index, 17u);
  // 18446744073709551615 is the largest unsigned 64-bit number: the block index reads over its
  // full range, and comparing it with the number of blocks is left to the proof itself.
  EXPECT_TRUE(pd::proof_request_from_value(json::array({"s", kSha, 4, 18446744073709551615ull, kSha})));
  EXPECT_FALSE(pd::proof_request_from_value(json::array({"s", kSha, 4, 1})));
  // 1.0 is a real number and is refused for an index, even though its value is whole.
  EXPECT_FALSE(pd::proof_request_from_value(json::array({"s", kSha, 4, 1.0, kSha})));
  // Three entries are too few in array form, where confidence can't be left out.
  EXPECT_FALSE(pd::ocr_block_from_value(json::array({"a", {0, 0, 1, 1}, "ocr"})));
}

// A page that passes all the rules; each case then changes what it needs, so a refusal comes from
// that change.
pd::Page valid_page() {
  pd::Page p;
  p.source_id = "src_1-A";
  p.source_sha = kSha;
  p.page = 1;
  p.total_pages = 1;
  p.width = 100;
  p.height = 200;
  // On a page of 100 by 200 the far corner lies at 101 and 201, the furthest the one-unit margin
  // allows.
  p.blocks.push_back({"texte", {0, 0, 101, 201}, "ocr", std::nullopt});
  return p;
}

TEST(OcrPageRecords, AcceptanceRules) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, because the lambdas capture nothing.
    void (*change)(pd::Page&);
    bool accepted;
  };
  // Most limits are tested on both sides: 2000 pages pass and 2001 don't, 5000 blocks pass and
  // 5001 don't, a width of 100000 passes and 100000.5 doesn't. Infinite and NaN values are refused
  // too.
  const Case cases[] = {
      {"valid, bounds at width + 1", [](pd::Page&) {}, true},
      {"source id with a dot", [](pd::Page& p) { p.source_id = "a.b"; }, false},
      {"empty source id", [](pd::Page& p) { p.source_id = ""; }, false},
      {"source id of 129", [](pd::Page& p) { p.source_id = std::string(129, 'a'); }, false},
      {"upper-case sha", [](pd::Page& p) { p.source_sha = std::string(64, 'A'); }, false},
      {"page 0", [](pd::Page& p) { p.page = 0; }, false},
      {"page 3 of 2", [](pd::Page& p) { p.page = 3, p.total_pages = 2; }, false},
      {"2000 pages", [](pd::Page& p) { p.total_pages = 2000; }, true},
      {"2001 pages", [](pd::Page& p) { p.total_pages = 2001; }, false},
      {"width 100000", [](pd::Page& p) { p.width = 100000; }, true},
      {"width 100000.5", [](pd::Page& p) { p.width = 100000.5; }, false},
      {"width 0", [](pd::Page& p) { p.width = 0; }, false},
      {"height infinite", [](pd::Page& p) { p.height = INFINITY; }, false},
      {"5000 blocks", [](pd::Page& p) { p.blocks.assign(5000, p.blocks[0]); }, true},
      {"5001 blocks", [](pd::Page& p) { p.blocks.assign(5001, p.blocks[0]); }, false},
      {"2000-byte text", [](pd::Page& p) { p.blocks[0].text = std::string(2000, 'a'); }, true},
      {"1001 é", [](pd::Page& p) {
         // The limit counts bytes: 1001 letters of two bytes each make 2002, over the 2000 that
         // pass in the case above, although there are far fewer than 2000 characters.
         p.blocks[0].text.clear();
         for (int i = 0; i < 1001; ++i) p.blocks[0].text += "é";
       }, false},
      {"method OCR", [](pd::Page& p) { p.blocks[0].method = "OCR"; }, false},
      {"x1 < x0", [](pd::Page& p) { p.blocks[0].bounds = {5, 0, 4, 1}; }, false},
      {"negative", [](pd::Page& p) { p.blocks[0].bounds = {-0.5, 0, 4, 1}; }, false},
      {"x1 over width + 1", [](pd::Page& p) { p.blocks[0].bounds = {0, 0, 101.01, 1}; }, false},
      {"y1 over height + 1", [](pd::Page& p) { p.blocks[0].bounds = {0, 0, 1, 201.5}; }, false},
      {"nan bound", [](pd::Page& p) { p.blocks[0].bounds = {0, NAN, 1, 1}; }, false},
      {"confidence 0", [](pd::Page& p) { p.blocks[0].confidence = 0; }, true},
      {"confidence 100", [](pd::Page& p) { p.blocks[0].confidence = 100; }, true},
      {"confidence 100.01", [](pd::Page& p) { p.blocks[0].confidence = 100.01; }, false},
  };
  for (const auto& c : cases) {
    // A fresh page for each case, so one change can't carry over into the next.
    pd::Page p = valid_page();
    c.change(p);
    auto st = pd::validate_ocr_page(p);
    EXPECT_EQ(st.has_value(), c.accepted) << c.name;
    // The message exists only on refusal, and it is the same one for each rule.
    if (!st) {
      EXPECT_EQ(st.error().message(), pd::kPageRefusedMessage) << c.name;
    }
  }
}

TEST(OcrPageRecords, CacheKeysAndLiteralGlobPatterns) {
  // The key joins the pipeline name, source id, source hash and page number, so a changed source
  // file gives other keys and its old pages are no longer found.
  EXPECT_EQ(pd::ocr_page_cache_key("s", "h", 12), "private-document-pages-1:s:h:12");
  EXPECT_EQ(pd::ocr_page_glob("s", "h"), "private-document-pages-1:s:h:*");
  // The characters *, ? and [ are each wrapped in brackets so that GLOB reads them literally:
  // "a*b?[" becomes "a[*]b[?][[]". The last star stays a wildcard and stands for the page number.
  EXPECT_EQ(pd::ocr_page_glob("a*b?[", "h"), "private-document-pages-1:a[*]b[?][[]:h:*");
}

}  // namespace

}  // namespace unit_commands_project_documents_ocr_page
