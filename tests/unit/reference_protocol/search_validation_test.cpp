// The search checks: descriptors of a catalogue against the files of their editions, and index documents
// against their descriptor, with the limits at their bounds.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "domain/encoding.hpp"
#include "reference_protocol/search/validation.hpp"

namespace unit_reference_protocol_search_validation {
namespace {

namespace rp = qv::reference_protocol;
using nlohmann::json;

// The members of a catalogue that the descriptor checks read.
struct File {
  std::string id;
  std::string sha256;
  // Compared with a descriptor's totalPages, just as sha256 is compared with its sourceSha.
  std::uint32_t pages = 0;
};
struct Edition {
  // The descriptor list sits under "searchIndexes" as a string holding JSON, not as nested JSON.
  std::map<std::string, json> metadata;
  std::vector<File> files;
};
struct Document {
  std::string id;
  std::vector<Edition> editions;
};
struct Withdrawal {
  std::string document_id;
};
struct Catalog {
  // Protocol 4 is the default because an edition carrying the entry is refused under protocol 3.
  std::uint32_t schema_version = 4;
  std::vector<Document> documents;
  std::vector<Withdrawal> withdrawals;
};

const std::string kSrcA(64, 'a');
const std::string kSrcB(64, 'b');
const std::string kIdx(64, 'c');

// The parameters follow the needs of the tests, not the order on the wire: the total comes third
// here but last in the array. The size is a JSON value, so a case can pass any number.
json descriptor(const std::string& file, const std::string& source, std::uint32_t total, json pages,
                json size = 4096, const std::string& sha = kIdx, const std::string& pipeline = "search-2") {
  return json::array({file, source, sha, size, pipeline, pages, total});
}

// dump() turns the list into the string the entry must hold. Unless a case says otherwise, f1 has
// 10 pages and digest kSrcA, f2 has 2,000 pages and digest kSrcB.
Edition edition(const json& descriptors, std::vector<File> files = {{"f1", kSrcA, 10}, {"f2", kSrcB, 2000}}) {
  return Edition{{{"searchIndexes", descriptors.dump()}}, std::move(files)};
}

Catalog catalog_of(std::vector<Edition> editions, std::uint32_t schema = 4) {
  return Catalog{schema, {Document{"d1", std::move(editions)}}, {}};
}

rp::Verdict<std::vector<rp::SearchDescriptor>> check(const Catalog& c) { return rp::validate_search_descriptors(c); }

TEST(SearchDescriptorValidation, MessagesOfTheFirstFailingRule) {
  // Valid against the default f1: right digest, total 10, and pages 1 and 10 at both ends of the
  // range.
  const json ok = descriptor("f1", kSrcA, 10, {1, 10});
  struct Case {
    const char* name;
    Catalog catalog;
    rp::Message expected;
  };
  // Several cases break more than one rule, and the expected message then fixes the order of the
  // checks. The third descriptor of the "zz" case is faulty in itself, yet the count is reported
  // first. A total of 2,001 also disagrees with the 2,000 pages of f2, but the limit answers
  // before the comparison with the file. 8'388'609 is 8 x 1024 x 1024 + 1, one byte too many. An
  // empty list under protocol 3 is refused as well: the presence of the entry counts, not its
  // content.
  std::vector<Case> cases = {
      {"protocol 3 with an empty list", catalog_of({edition(json::array())}, 3), "Index serveur exige le protocole 4"},
      {"a nested array, not a string", catalog_of({Edition{{{"searchIndexes", json::array()}}, {}}}),
       "Index invalide"},
      {"unreadable text", catalog_of({Edition{{{"searchIndexes", "[{}]"}}, {}}}), "Index invalide"},
      {"three descriptors for two files",
       catalog_of({edition(json::array({ok, descriptor("f2", kSrcB, 2000, {1}), descriptor("zz", "", 0, json::array())}))}),
       "Trop d’index"},
      {"a file id twice", catalog_of({edition(json::array({ok, ok}))}), "Descripteur d’index invalide"},
      {"upper-case digest", catalog_of({edition(json::array({descriptor("f1", kSrcA, 10, {1}, 1, std::string(64, 'C'))}))}),
       "Descripteur d’index invalide"},
      {"size 0", catalog_of({edition(json::array({descriptor("f1", kSrcA, 10, {1}, 0)}))}),
       "Descripteur d’index invalide"},
      {"size over 8 MiB", catalog_of({edition(json::array({descriptor("f1", kSrcA, 10, {1}, 8'388'609)}))}),
       "Descripteur d’index invalide"},
      {"other pipeline",
       catalog_of({edition(json::array({descriptor("f1", kSrcA, 10, {1}, 1, kIdx, "search-3")}))}),
       "Descripteur d’index invalide"},
      {"2,001 total pages", catalog_of({edition(json::array({descriptor("f2", kSrcB, 2001, {1})}))}),
       "Descripteur d’index invalide"},
      {"no page", catalog_of({edition(json::array({descriptor("f1", kSrcA, 10, json::array())}))}),
       "Descripteur d’index invalide"},
      {"page 0", catalog_of({edition(json::array({descriptor("f1", kSrcA, 10, {0})}))}),
       "Descripteur d’index invalide"},
      {"page above the total", catalog_of({edition(json::array({descriptor("f1", kSrcA, 10, {11})}))}),
       "Descripteur d’index invalide"},
      {"older digest of the file", catalog_of({edition(json::array({descriptor("f1", kSrcB, 10, {1})}))}),
       "Index d’une autre version PDF"},
      {"other page count", catalog_of({edition(json::array({descriptor("f1", kSrcA, 9, {1})}))}),
       "Index d’une autre version PDF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = check(c.catalog);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.expected);
  }
}

TEST(SearchDescriptorValidation, AcceptedListsInCatalogueOrder) {
  // Every page of the largest allowed document; with the size of 8'388'608 below, this descriptor
  // sits on three limits at once.
  std::vector<json> pages2000;
  for (std::uint32_t p = 1; p <= 2000; ++p) pages2000.push_back(p);
  Catalog c;
  // Pages may repeat, as in 3, 3, or descend, as in 2, 1; they only have to lie between 1 and the
  // total. Size 1 and pipeline "search-1" pass too, and array and object forms share one list.
  c.documents = {
      Document{"d1",
               {Edition{{{"other", 1}}, {}},  // no entry: nothing to check
                edition(json::array({descriptor("f2", kSrcB, 2000, pages2000, 8'388'608),
                                     json{{"fileId", "f1"}, {"sourceSha", kSrcA}, {"sha256", kIdx}, {"size", 1},
                                          {"pipeline", "search-1"}, {"pages", {3, 3}}, {"totalPages", 10}}})),
                edition(json::array({descriptor("f1", kSrcA, 10, {2, 1})}))}},
      Document{"d2", {edition(json::array())}},
  };
  auto all = check(c);
  ASSERT_TRUE(all) << all.error();
  ASSERT_EQ(all->size(), 3u);
  // The order of the list is kept: f2 was written before f1 and stays first, though the edition's
  // files have them the other way round. The empty list of d2 adds nothing, hence three results.
  EXPECT_EQ((*all)[0].file_id, "f2");
  EXPECT_EQ((*all)[1].pages, (std::vector<std::uint32_t>{3, 3}));
  EXPECT_EQ((*all)[2].pages, (std::vector<std::uint32_t>{2, 1}));  // the same file id in another edition

  // Protocol 3 passes while no edition carries the entry.
  EXPECT_TRUE(check(Catalog{3, {Document{"d1", {Edition{{}, {{"f1", kSrcA, 1}}}}}}, {}}));
}

TEST(SearchDescriptorValidation, ActiveDescriptorsLeaveWithdrawnDocumentsOut) {
  Catalog c;
  c.documents = {Document{"d1", {edition(json::array({descriptor("f1", kSrcA, 10, {1})}))}},
                 Document{"d2", {edition(json::array({descriptor("g1", kSrcA, 10, {1})}), {{"g1", kSrcA, 10}})}},
                 Document{"d3", {edition(json::array({descriptor("h1", kSrcA, 10, {1})}), {{"h1", kSrcA, 10}})}}};
  // Only the middle document is withdrawn, so the result shows both that d2 drops out and that its
  // neighbours keep their order.
  c.withdrawals = {Withdrawal{"d2"}};
  auto active = rp::active_search_descriptors(c);
  ASSERT_TRUE(active) << active.error();
  ASSERT_EQ(active->size(), 2u);
  EXPECT_EQ((*active)[0].file_id, "f1");
  EXPECT_EQ((*active)[1].file_id, "h1");

  // The digest now belongs to another file. The filtered call reports the same message as the full
  // check, so it does not hand out unchecked descriptors of active documents.
  c.documents[0].editions[0] = edition(json::array({descriptor("f1", kSrcB, 10, {1})}));
  EXPECT_EQ(rp::active_search_descriptors(c).error(), "Index d’une autre version PDF");
}

// ---- Index documents ----

struct Doc {
  std::string text;
  rp::SearchDescriptor descriptor;
};

// An index document and the descriptor that announces exactly its bytes.
Doc document(const json& index) {
  // The text is fixed first, since the digest and size below are computed from it. Whoever edits
  // the text afterwards must announce it again, or the digest check answers before the rule under
  // test.
  Doc d{index.dump(), {}};
  // Only the file id is taken from the index. Source, pipeline, pages and total are constants
  // matching the defaults of index_with(), so a test that changes them in the index sees a
  // disagreement unless it changes the descriptor too.
  d.descriptor = rp::SearchDescriptor{index.value("fileId", "f1"), kSrcA, qv::sha256_hex(d.text), d.text.size(),
                                      "search-2", {1, 2}, 2};
  return d;
}

// The page measures 595 by 842, which the edge cases below rely on. A null confidence means none
// was given.
json block(json page = 1, json bounds = {0, 0, 10, 10}, json method = "native", json confidence = nullptr) {
  return json::array({page, "Signal", bounds, 595, 842, method, confidence});
}

json index_with(json blocks, json structures = json::array(), int schema = 2, const char* pipeline = "search-2") {
  return json{{"schema", schema}, {"fileId", "f1"},       {"sourceSha", kSrcA}, {"pipeline", pipeline},
              {"pages", {1, 2}},  {"totalPages", 2},       {"blocks", blocks},   {"structures", structures}};
}

// The page here is 100 by 200, smaller than a block's, and "complete" is fixed to true.
json structure(json page, json lines = json::array(), json blocks = json::array(), json warnings = json::array()) {
  return json::array({page, 100, 200, "layout-1", blocks, lines, true, warnings});
}

// Works on its own copy, so the caller's value stays as it was; an existing key is replaced, a new
// one added.
json with(json j, const char* key, json value) {
  j[key] = std::move(value);
  return j;
}

rp::Verdict<rp::SearchIndex> validate(const Doc& d) {
  const std::vector<std::uint8_t> bytes(d.text.begin(), d.text.end());
  return rp::validate_search_index(bytes, d.descriptor);
}

// Folds success into the word "accepted", so one table can hold passing and failing cases side by
// side.
rp::Message message_of(const Doc& d) {
  auto r = validate(d);
  return r ? rp::Message("accepted") : r.error();
}

TEST(SearchIndexValidation, MessagesOfTheFirstFailingRule) {
  auto altered = document(index_with(json::array({block()})));
  // Swapping the last brace for a blank keeps the length, so the announced size still fits and
  // only the digest is off. The digest message shows that the hash is checked before the text is
  // parsed.
  altered.text.back() = ' ';  // one byte off the announced digest, and no longer JSON either
  auto too_large = document(index_with(json::array({block()})));
  // Blanks only, one byte above 8 MiB. Size and digest are announced truthfully, so neither can be
  // the cause, and the size message shows that the limit comes before parsing.
  too_large.text = std::string(8'388'609, ' ');
  too_large.descriptor.size = too_large.text.size();
  too_large.descriptor.sha256 = qv::sha256_hex(too_large.text);
  auto repeated = document(index_with(json::array({block()})));
  // Inserted as text right after the opening brace, because a json object cannot hold one key
  // twice. "zz" is also unknown, yet the expected message is the one for repetition, so that check
  // comes before the schema.
  repeated.text.insert(1, R"("zz":1,"zz":2,)");
  repeated.descriptor = document(index_with(json::array())).descriptor;
  repeated.descriptor.size = repeated.text.size();
  repeated.descriptor.sha256 = qv::sha256_hex(repeated.text);
  auto unknown = document(with(index_with(json::array({block()})), "zz", 1));
  auto other_file = document(with(index_with(json::array()), "fileId", "f9"));
  // document() copied "f9" from the index into the descriptor; putting "f1" back creates the
  // disagreement.
  other_file.descriptor.file_id = "f1";

  auto other_pages = document(index_with(json::array()));
  // The same pages as the index in another order: the lists must match element by element, not as
  // sets.
  other_pages.descriptor.pages = {2, 1};
  auto other_total = document(index_with(json::array()));
  other_total.descriptor.total_pages = 3;
  // Schema 1 and "search-1" in the index, while the descriptor from document() still announces
  // "search-2".
  auto other_pipeline = document(index_with(json::array(), json::array(), 1, "search-1"));

  const auto line = [](double x0, double y0, double x1, double y1) { return json::array({x0, y0, x1, y1}); };
  const auto layout = [](const char* kind) { return json::array({kind, "t", {0, 0, 1, 1}, false}); };

  struct Case {
    const char* name;
    Doc doc;
    rp::Message expected;
  };
  // Coordinates may pass the page edge by one unit. For a block on a 595 by 842 page, x1 = 596 and
  // y1 = 843 are accepted and 596.5 is refused; for a line on a 100 by 200 page, 101 and 201 are
  // accepted. Lines may run in any direction, so x0 = 101 with x1 = 0 passes, while a block with
  // y1 below y0 fails. Negative values are refused for both, but -0.0 counts as zero. A layout
  // kind may take 40 bytes, not 41.
  std::vector<Case> cases = {
      {"bytes off the digest", altered, "Hash d’index invalide"},
      {"larger than 8 MiB", too_large, "JSON trop volumineux"},
      {"a key repeated in one object", repeated, "JSON ambigu ou invalide"},
      {"an unknown key", unknown, "Schéma JSON invalide"},
      {"schema 1 with a structure",
       document(index_with(json::array(), json::array({structure(1)}), 1, "search-1")), "Index incompatible"},
      {"schema 2 with search-1", document(index_with(json::array(), json::array(), 2, "search-1")),
       "Index incompatible"},
      {"schema 3", document(index_with(json::array(), json::array(), 3)), "Index incompatible"},
      {"pages in another order", other_pages, "Index incompatible"},
      {"another page total", other_total, "Index incompatible"},
      {"another pipeline than announced", other_pipeline, "Index incompatible"},
      {"another file", other_file, "Index incompatible"},
      {"block on an uncovered page", document(index_with(json::array({block(3)}))), "Bloc d’index invalide"},
      {"method in upper case", document(index_with(json::array({block(1, {0, 0, 1, 1}, "OCR")}))),
       "Bloc d’index invalide"},
      {"x1 at width + 1.5", document(index_with(json::array({block(1, {0, 0, 596.5, 1})}))), "Bloc d’index invalide"},
      {"y1 below y0", document(index_with(json::array({block(1, {0, 5, 1, 4})}))), "Bloc d’index invalide"},
      {"negative x0", document(index_with(json::array({block(1, {-1, 0, 1, 1})}))), "Bloc d’index invalide"},
      {"confidence 100.5", document(index_with(json::array({block(1, {0, 0, 1, 1}, "ocr", 100.5)}))),
       "Bloc d’index invalide"},
      {"x1 at width + 1, confidence 0, negative zero",
       document(index_with(json::array({block(1, {-0.0, 0, 596, 843}, "ocr", 0)}))), "accepted"},
      {"two structures on one page", document(index_with(json::array(), json::array({structure(1), structure(1)}))),
       "Structure trop volumineuse ou invalide"},
      {"structure on an uncovered page", document(index_with(json::array(), json::array({structure(5)}))),
       "Structure trop volumineuse ou invalide"},
      {"eleven warnings",
       document(index_with(json::array(), json::array({structure(1, json::array(), json::array(),
                                                                 json(std::vector<std::string>(11, "w")))}))),
       "Structure trop volumineuse ou invalide"},
      {"a line corner to corner",
       document(index_with(json::array(), json::array({structure(1, json::array({line(101, 0, 0, 201)}))}))),
       "accepted"},
      {"a line with a negative end",
       document(index_with(json::array(), json::array({structure(1, json::array({line(0, 0, 1, -1)}))}))),
       "Segment hors page"},
      {"a 41-byte kind",
       document(index_with(json::array(),
                           json::array({structure(1, json::array(), json::array({layout(std::string(41, 'k').c_str())}))}))),
       "Structure textuelle invalide"},
      {"a 40-byte kind",
       document(index_with(json::array(),
                           json::array({structure(1, json::array(), json::array({layout(std::string(40, 'k').c_str())}))}))),
       "accepted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(message_of(c.doc), c.expected);
  }
}

TEST(SearchIndexValidation, BlockCountAtItsLimit) {
  // The array form keeps 100,001 blocks well under the 8 MiB bound.
  for (std::size_t count : {100'000u, 100'001u}) {
    std::string blocks;
    // One block is 31 characters plus a comma, so 100,001 of them take about 3.2 million bytes.
    // The size limit therefore cannot be what refuses the longer text.
    for (std::size_t i = 0; i < count; ++i) blocks += (i ? "," : "") + std::string(R"([1,"",[0,0,1,1],1,1,"ocr",null])");
    const std::string text = R"({"schema":2,"fileId":"f1","sourceSha":")" + kSrcA +
                             R"(","pipeline":"search-2","pages":[1,2],"totalPages":2,"blocks":[)" + blocks + "]}";
    Doc d{text, {"f1", kSrcA, qv::sha256_hex(text), text.size(), "search-2", {1, 2}, 2}};
    auto r = validate(d);
    if (count == 100'000u) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(r->blocks.size(), 100'000u);
    } else {
      // Too many blocks is reported as an incompatible index, not with the message for a faulty
      // block.
      EXPECT_EQ(r.error(), "Index incompatible");
    }
  }
}

TEST(SearchIndexValidation, LineTotalOverAllStructures) {
  json lines = json::array();
  for (int i = 0; i < 5'000; ++i) lines.push_back({0, 0, 1, 1});
  json structures = json::array();
  // Each structure gets its own page, because two on one page would be refused for that reason
  // alone.
  for (int page = 1; page <= 5; ++page) structures.push_back(structure(page, lines));
  auto make = [&](std::size_t n) {
    json index = index_with(json::array(), json(std::vector<json>(structures.begin(), structures.begin() + n)));
    // Index and descriptor are both widened to five pages. Otherwise the page comparison would
    // fail first and the line total would never be reached.
    index["pages"] = {1, 2, 3, 4, 5};
    index["totalPages"] = 5;
    Doc d = document(index);
    d.descriptor.pages = {1, 2, 3, 4, 5};
    d.descriptor.total_pages = 5;
    return d;
  };
  // Four structures give 4 x 5,000 = 20,000 lines and pass; the fifth brings 25,000 and fails,
  // although each one alone is within its own limit.
  EXPECT_EQ(message_of(make(4)), "accepted");
  EXPECT_EQ(message_of(make(5)), "Structure trop volumineuse ou invalide");

  // 5,001 lines in a single structure fail on their own.
  lines.push_back({0, 0, 1, 1});
  // The extra line reaches only this document: the structures built earlier hold copies of the
  // list.
  json one = index_with(json::array(), json::array({structure(1, lines)}));
  EXPECT_EQ(message_of(document(one)), "Structure trop volumineuse ou invalide");
}

}  // namespace

}  // namespace unit_reference_protocol_search_validation
