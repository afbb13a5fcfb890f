// Reading and writing the search records: descriptors, index documents with their blocks, and the page
// layout structures. The readers check shape and types only.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "reference_protocol/search/descriptor.hpp"
#include "reference_protocol/search/index.hpp"
#include "reference_protocol/search/layout.hpp"

namespace unit_reference_protocol_search_records {
namespace {

namespace rp = qv::reference_protocol;

// The two digests differ so that a reader swapping sourceSha and sha256 fails the comparison.
const std::string kSha(64, 'a');
const std::string kSrc(64, 'b');

// The tail is spliced in before the closing brace and has to bring its own leading comma; that is
// how the tests add an unknown or a repeated key.
std::string descriptor_object(const std::string& tail = "") {
  return R"({"fileId":"f1","sourceSha":")" + kSrc + R"(","sha256":")" + kSha +
         R"(","size":4096,"pipeline":"search-2","pages":[1,2],"totalPages":2)" + tail + "}";
}

// Holds the same values as descriptor_object(), so the pair must be edited together.
rp::SearchDescriptor sample_descriptor() { return {"f1", kSrc, kSha, 4096, "search-2", {1, 2}, 2}; }

std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(SearchDescriptorRecords, FormsThatReadAlike) {
  const auto expected = sample_descriptor();
  // An object with its keys in any order and blanks around it, and a positional array of seven
  // elements, all give the same record.
  const std::vector<std::string> texts = {
      descriptor_object(),
      R"( {"totalPages":2,"pages":[1,2],"pipeline":"search-2","size":4096,"sha256":")" + kSha +
          R"(","sourceSha":")" + kSrc + R"(","fileId":"f1"} )" + "\n\r\t",
      R"(["f1",")" + kSrc + R"(",")" + kSha + R"(",4096,"search-2",[1,2],2])",
  };
  for (const auto& t : texts) {
    SCOPED_TRACE(t);
    auto d = rp::search_descriptor_from_json(t);
    ASSERT_TRUE(d) << d.error().message;
    EXPECT_EQ(*d, expected);
  }
}

TEST(SearchDescriptorRecords, ShapeAndTypeFaultsAreRefused) {
  // Stops after the sixth element with the bracket still open, so each case below chooses its own
  // ending: "]" leaves six elements, ",2,3]" makes eight.
  const std::string array_head = R"(["f1",")" + kSrc + R"(",")" + kSha + R"(",4096,"search-2",[1,2])";
  // Each text departs from a readable one in a single way. Integers are strict: 4096.0, -1 and
  // "4096" are all refused as a size, and 4294967296 is 2^32, one more than a 32-bit page total
  // can hold. Anything but blanks after the value is refused too, even a second complete
  // descriptor.
  const std::vector<std::string> refused = {
      descriptor_object(R"(,"comment":"x")"),
      descriptor_object(R"(,"size":4096)"),
      R"({"fileId":"f1","sourceSha":")" + kSrc + R"(","sha256":")" + kSha +
          R"(","size":4096,"pipeline":"search-2","pages":[1,2]})",  // no totalPages
      array_head + "]",                                           // six elements
      array_head + ",2,3]",                                       // eight elements
      R"(["f1",")" + kSrc + R"(",")" + kSha + R"(",4096.0,"search-2",[1,2],2])",
      R"(["f1",")" + kSrc + R"(",")" + kSha + R"(",-1,"search-2",[1,2],2])",
      R"(["f1",")" + kSrc + R"(",")" + kSha + R"(","4096","search-2",[1,2],2])",
      array_head + ",4294967296]",
      R"(["f1",")" + kSrc + R"(",")" + kSha + R"(",4096,"search-2",null,2])",
      R"(["f1",")" + kSrc + R"(",")" + kSha + R"(",4096,"search-2",1,2])",
      R"(["f1",")" + kSrc + R"(",")" + kSha + R"(",4096,null,[1,2],2])",
      descriptor_object() + " x",
      descriptor_object() + descriptor_object(),
      descriptor_object().substr(0, 40),
      "null",
      "",
  };
  for (const auto& t : refused) {
    SCOPED_TRACE(t);
    EXPECT_FALSE(rp::search_descriptor_from_json(t));
  }
}

TEST(SearchDescriptorRecords, ValuesAreNotJudgedByTheReader) {
  // Both numbers are the largest their types hold, 2^64 - 1 for the size and 2^32 - 1 for the page
  // total. The upper-case digest, the source "x", the unknown pipeline and the empty page list
  // pass here because only form counts for the reader; the search validation is where such values
  // are turned down.
  auto d = rp::search_descriptor_from_json(R"(["f1","x",")" + std::string(64, 'A') +
                                           R"(",18446744073709551615,"other",[],4294967295])");
  ASSERT_TRUE(d) << d.error().message;
  EXPECT_EQ(d->size, 18'446'744'073'709'551'615u);
  EXPECT_EQ(d->total_pages, 4'294'967'295u);
  EXPECT_TRUE(d->pages.empty());
  EXPECT_EQ(d->sha256, std::string(64, 'A'));
}

TEST(SearchDescriptorRecords, WrittenCompactInDeclaredOrderAndReadBack) {
  const auto d = sample_descriptor();
  const auto text = rp::search_descriptor_to_json(d);
  // Comparing text, not parsed values, is what pins the key order and the absence of blanks.
  EXPECT_EQ(text, descriptor_object());
  EXPECT_EQ(rp::search_descriptor_from_json(text).value(), d);
  EXPECT_EQ(rp::search_descriptor_to_value(d), nlohmann::json::parse(text));
}

TEST(SearchDescriptorRecords, ListsReadWholeOrNotAtAll) {
  EXPECT_TRUE(rp::search_descriptors_from_json(" [] ").value().empty());
  // The second entry is in array form, so one list may mix both forms.
  auto two = rp::search_descriptors_from_json("[" + descriptor_object() + R"(,["f2",")" + kSrc + R"(",")" + kSha +
                                              R"(",1,"search-1",[1],1]])");
  ASSERT_TRUE(two);
  ASSERT_EQ(two->size(), 2u);
  EXPECT_EQ((*two)[1].file_id, "f2");
  // One unreadable entry, here "{}", fails the whole list although the first entry is good; no
  // partial result comes back.
  EXPECT_FALSE(rp::search_descriptors_from_json("[" + descriptor_object() + ",{}]"));
  // A lone descriptor is not taken as a list of one.
  EXPECT_FALSE(rp::search_descriptors_from_json(descriptor_object()));
}

// ---- Index documents ----

const std::string kBlock = R"({"page":1,"text":"Signal","bounds":[0,0,10,10],"width":595,"height":842,"method":"native","confidence":98.5})";

// The blocks are raw JSON already joined by commas, and an empty string gives an empty array. The
// tail works as in descriptor_object().
std::string index_text(const std::string& blocks, const std::string& tail = "") {
  return R"({"schema":2,"fileId":"f1","sourceSha":")" + kSrc +
         R"(","pipeline":"search-2","pages":[1],"totalPages":1,"blocks":[)" + blocks + "]" + tail + "}";
}

TEST(SearchIndexRecords, StructuresAreOptionalAndLeftOutWhenEmpty) {
  // Three ways to say "no structures": key absent, empty array, and an array form that ends after
  // its seventh element. All three write back to the same text.
  for (const auto& text : {index_text(kBlock), index_text(kBlock, R"(,"structures":[])"),
                           R"([2,"f1",")" + kSrc + R"(","search-2",[1],1,[)" + kBlock + "]]"}) {
    SCOPED_TRACE(text);
    auto index = rp::search_index_from_json(bytes(text));
    ASSERT_TRUE(index) << index.error().message;
    EXPECT_TRUE(index->structures.empty());
    ASSERT_EQ(index->blocks.size(), 1u);
    EXPECT_EQ(index->blocks[0].width, 595.0);
    EXPECT_EQ(index->blocks[0].confidence, 98.5);
    // Doubles keep a fraction when written, so they read back as doubles.
    EXPECT_EQ(rp::search_index_to_json(*index),
              index_text(R"({"page":1,"text":"Signal","bounds":[0.0,0.0,10.0,10.0],"width":595.0,"height":842.0,)"
                         R"("method":"native","confidence":98.5})"));
    EXPECT_FALSE(rp::search_index_to_value(*index).contains("structures"));
  }
}

TEST(SearchIndexRecords, ConfidenceNoneAndZeroStayApart) {
  // In object form the confidence key may be missing; the array form needs its seventh element, so
  // "none" is spelled null there. The six-element block is among the refused texts below.
  const std::string without = R"({"page":1,"text":"","bounds":[0,0,1,1],"width":1,"height":1,"method":"ocr"})";
  const std::string with_null = R"([1,"",[0,0,1,1],1,1,"ocr",null])";
  const std::string zero = R"([1,"",[0,0,1,1],1,1,"ocr",0])";
  auto index = rp::search_index_from_json(bytes(index_text(without + "," + with_null + "," + zero)));
  ASSERT_TRUE(index) << index.error().message;
  EXPECT_EQ(index->blocks[0].confidence, std::nullopt);
  EXPECT_EQ(index->blocks[1].confidence, std::nullopt);
  EXPECT_EQ(index->blocks[2].confidence, 0.0);
  EXPECT_TRUE(rp::search_block_to_value(index->blocks[0])["confidence"].is_null());
  EXPECT_EQ(rp::search_block_to_value(index->blocks[2])["confidence"], 0.0);
  // The size settles what the null check above cannot: operator[] on a non-const nlohmann object
  // inserts null for a missing key, so is_null() would also hold if the key had been left out.
  // Seven members mean that a block without confidence is still written with the key, unlike empty
  // structures.
  EXPECT_EQ(rp::search_block_to_value(index->blocks[0]).size(), 7u);
}

TEST(SearchIndexRecords, ShapeAndTypeFaultsAreRefused) {
  // The replace() cases edit the text by position. Offset 10 is the schema digit, right after
  // {"schema": which is ten characters long, and 13 is the length of "totalPages": with its quotes
  // and colon. Changing the start of index_text() or that key shifts them. Null is refused for
  // structures and width, though a block's confidence may be null, and a key repeated inside a
  // block is refused like one at the top level.
  const std::vector<std::string> refused = {
      index_text(kBlock, R"(,"structures":null)"),
      index_text(kBlock, R"(,"structures":[],"structures":[])"),
      R"([2,"f1",")" + kSrc + R"(","search-2",[1],1])",  // six elements
      R"([2,"f1",")" + kSrc + R"(","search-2",[1],1,[],[],3])",
      index_text("").replace(10, 1, "1.0"),
      index_text("").replace(10, 1, "-1"),
      index_text("").replace(index_text("").find(R"("totalPages":1)") + 13, 1, "4294967296"),
      index_text(R"({"page":1,"text":"","bounds":[0,0,1],"width":1,"height":1,"method":"ocr"})"),
      index_text(R"({"page":1,"text":"","bounds":[0,0,1,1,1],"width":1,"height":1,"method":"ocr"})"),
      index_text(R"({"page":1,"text":"","bounds":{"x0":0},"width":1,"height":1,"method":"ocr"})"),
      index_text(R"({"page":1,"text":"","bounds":[0,0,1,1],"width":1,"height":1,"method":"ocr","x":1})"),
      index_text(R"({"page":1,"page":1,"text":"","bounds":[0,0,1,1],"width":1,"height":1,"method":"ocr"})"),
      index_text(R"({"page":1,"text":"","bounds":[0,0,1,1],"width":1,"height":1,"method":"ocr","confidence":null,"confidence":1})"),
      index_text(R"({"page":1,"text":"","bounds":[0,0,1,1],"width":null,"height":1,"method":"ocr"})"),
      index_text(R"([1,"",[0,0,1,1],1,1,"ocr"])"),
      index_text(R"([1,"",[0,0,1,1],1,1,"ocr",null,1])"),
      index_text(kBlock) + "x",
      index_text(R"({"page":1,"text":"\xff","bounds":[0,0,1,1],"width":1,"height":1,"method":"ocr"})"),
  };
  for (const auto& t : refused) {
    SCOPED_TRACE(t);
    EXPECT_FALSE(rp::search_index_from_json(bytes(t)));
  }
  // Negative coordinates and any method are read; the index check refuses them.
  EXPECT_TRUE(rp::search_index_from_json(
      bytes(index_text(R"({"page":1,"text":"","bounds":[-1,0,1,1],"width":1,"height":1,"method":"OCR"})"))));
}

// ---- Page layout ----

TEST(SearchLayoutRecords, ArrayAndObjectFormsReadAlike) {
  // The array order is kind, text, bounds, ambiguous; the object lists the same members in another
  // order.
  auto a = rp::layout_block_from_json(R"(["title","Signal",[0,0,10,10],true])");
  auto o = rp::layout_block_from_json(R"({"ambiguous":true,"text":"Signal","kind":"title","bounds":[0,0,10,10]})");
  ASSERT_TRUE(a);
  ASSERT_TRUE(o);
  EXPECT_EQ(*a, *o);
  EXPECT_EQ(a->bounds[2], 10.0);

  // Eight positions: page, width, height, pipeline, blocks, lines, complete, warnings. The whole
  // numbers 595 and 842 are accepted for doubles.
  auto s = rp::search_structure_from_json(R"([1,595,842,"layout-1",[],[],false,[]])");
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(s->width, 595.0);
}

TEST(SearchLayoutRecords, FaultsAreRefused) {
  // Bounds need exactly four numbers, and the flag must be a real boolean: 1 does not stand for
  // true.
  for (const std::string t : {R"(["title","Signal",[0,0,10],true])", R"(["title","Signal",[0,0,10,10,1],true])",
                              R"(["title","Signal",[0,null,10,10],true])", R"(["title","Signal",[0,0,10,10],1])",
                              R"(["title","Signal",[0,0,10,10],true,1])",
                              R"({"kind":"t","text":"","bounds":[0,0,1,1],"ambiguous":false,"x":1})"}) {
    SCOPED_TRACE(t);
    EXPECT_FALSE(rp::layout_block_from_json(t));
  }
  // All eight members are required, so leaving out warnings fails in both forms, while an index
  // document may leave out its structures. The page has to be a non-negative integer: 2.0 and -1
  // are refused, although width and height take whole numbers or fractions.
  for (const std::string t :
       {R"({"page":1,"width":1,"height":1,"pipeline":"p","blocks":[],"lines":[],"complete":true})",
        R"([1,1,1,"p",[],[],1,[]])", R"([2.0,1,1,"p",[],[],true,[]])", R"([-1,1,1,"p",[],[],true,[]])",
        R"([1,1,1,"p",[],[[0,0,1]],true,[]])", R"([1,1,1,"p",[],[],true])"}) {
    SCOPED_TRACE(t);
    EXPECT_FALSE(rp::search_structure_from_json(t));
  }
}

TEST(SearchLayoutRecords, ValuesListTheirMembersInKeyOrder) {
  rp::LayoutBlock block{"title", "Signal", {0, 0, 10.5, 10}, false};
  // nlohmann's default object sorts its keys, so "ambiguous" comes first although the struct
  // starts with the kind. The descriptor's own text writer keeps the declared order instead. Whole
  // doubles are dumped with ".0".
  EXPECT_EQ(rp::layout_block_to_value(block).dump(),
            R"({"ambiguous":false,"bounds":[0.0,0.0,10.5,10.0],"kind":"title","text":"Signal"})");
  rp::SearchStructure s{3, 595, 842, "layout-1", {block}, {{0, 0, 595, 842}}, true, {"w"}};
  auto keys = nlohmann::json::array();
  // Kept in a named variable because items() only refers to the object; called on a temporary
  // inside the range-for, it could outlive the value it walks over.
  const auto value = rp::search_structure_to_value(s);
  for (const auto& [k, v] : value.items()) keys.push_back(k);
  EXPECT_EQ(keys.dump(), R"(["blocks","complete","height","lines","page","pipeline","warnings","width"])");
}

}  // namespace

}  // namespace unit_reference_protocol_search_records
