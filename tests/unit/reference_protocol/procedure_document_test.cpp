/*
 * Checks that a procedure document survives each way in and out: text, a parsed JSON value lent or
 * given up, and buffered content. The usual path is to read, compare with a reference document,
 * then write back and compare bytes. Failures are checked by exact message, since the readers
 * report the same fault in different words in a few cases. The text form keeps the declared key
 * order while the value form sorts keys, so expected strings differ between the two.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "procedure_test_support.hpp"
#include "reference_protocol/procedure/document.hpp"

namespace unit_reference_protocol_procedure_document {
namespace {

using namespace qv::reference_protocol::procedure;
using procedure_test::fixture;
using procedure_test::text_error;

// The order matters twice: unknown-key messages list the keys this way, and the array form takes
// its elements in the same order, with `publicationMode` at position 0.
constexpr const char* kDocumentKeys =
    "`publicationMode`, `schemaVersion`, `procedureId`, `revisionId`, `reference`, `title`, `version`, `owner`, "
    "`rightsVerified`, `distribution`, `family`, `effectiveAt`, `source`, `sections`";

// The 11 required keys, in declared order.
std::string minimal(const std::string& sections = "[]") {
  // `sections` is pasted in as raw JSON, so a caller can pass a wrong type such as `null`. The
  // text starts with `{"schemaVersion":1,`, which is 19 characters, and other tests cut there or
  // after the opening brace to put in members of their own.
  return R"({"schemaVersion":1,"procedureId":"p","revisionId":"r","reference":"R","title":"T","version":"1",)"
         R"("owner":"o","rightsVerified":false,"distribution":"global","family":"f","sections":)" +
         sections + "}";
}

TEST(ProcedureDocument, FixtureWithEveryBlockKindRoundTripsOnEveryRoad) {
  const std::string text = fixture("every_block_kind.json");
  ASSERT_FALSE(text.empty());
  auto doc = procedure_document_from_json(text);
  ASSERT_TRUE(doc) << doc.error();
  // One flag per block kind, indexed by the enum's number. A count of 16 therefore means that
  // values 0 to 15 each occur at least once in the fixture.
  std::vector<bool> kinds(16);
  for (const auto& s : doc->sections)
    for (const auto& b : s.blocks) kinds[static_cast<std::size_t>(b.kind)] = true;
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), true), 16);
  // The comparison is on bytes, so key order, spacing and number spelling in the fixture count,
  // not just its content.
  EXPECT_EQ(procedure_document_to_json(*doc), text);

  // The text already in the string must survive, which shows that the writer appends instead of
  // replacing.
  std::string appended = "prefix:";
  append_procedure_document(appended, *doc);
  EXPECT_EQ(appended, "prefix:" + text);

  auto parsed = nlohmann::json::parse(text);
  auto borrowed = procedure_document_from_value(parsed);
  ASSERT_TRUE(borrowed) << borrowed.error();
  EXPECT_EQ(*borrowed, *doc);
  EXPECT_EQ(parsed, nlohmann::json::parse(text)) << "a borrowed value is left unchanged";
  // The value is given up here, so the check that borrowing left `parsed` unchanged has to come
  // first.
  auto owned = procedure_document_from_value(std::move(parsed));
  ASSERT_TRUE(owned) << owned.error();
  EXPECT_EQ(*owned, *doc);
  auto content = qv::json::buffer_text(text);
  ASSERT_TRUE(content);
  auto buffered = procedure_document_from_content(*content);
  ASSERT_TRUE(buffered) << buffered.error();
  EXPECT_EQ(*buffered, *doc);

  // The value form reads back to the same document, and prints its keys in byte order.
  auto value = procedure_document_to_value(*doc);
  auto again = procedure_document_from_value(value);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *doc);
  std::vector<std::string> keys;
  for (const auto& [k, v] : value.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"distribution", "effectiveAt", "family", "owner", "procedureId",
                                            "publicationMode", "reference", "revisionId", "rightsVerified",
                                            "schemaVersion", "sections", "source", "title", "version"}));
  std::string printed = qv::json::to_text(value);
  // The 16 characters are exactly `{"distribution":`, the smallest key in byte order, whereas the
  // text form puts `publicationMode` or `schemaVersion` first.
  EXPECT_EQ(printed.substr(0, 16), R"({"distribution":)");
  // Nested records are sorted too: `text` comes before `x` and `y` here, while the text form of an
  // annotation writes it last.
  EXPECT_NE(printed.find(R"({"annotations":[{"id":"a1","text":"Bobine","x":0.25,"y":0.75})"), std::string::npos);
}

TEST(ProcedureDocument, MinimalDocumentWritesThirteenKeys) {
  auto doc = procedure_document_from_json(minimal());
  ASSERT_TRUE(doc) << doc.error();
  // Of the 14 keys, an absent `publicationMode` is left out on writing, while absent `effectiveAt`
  // and `source` are written as `null`. That is how 11 keys read become 13 written.
  EXPECT_FALSE(doc->publication_mode);
  EXPECT_FALSE(doc->effective_at);
  EXPECT_FALSE(doc->source);
  EXPECT_TRUE(doc->sections.empty());
  EXPECT_EQ(procedure_document_to_json(*doc),
            R"({"schemaVersion":1,"procedureId":"p","revisionId":"r","reference":"R","title":"T","version":"1",)"
            R"("owner":"o","rightsVerified":false,"distribution":"global","family":"f","effectiveAt":null,)"
            R"("source":null,"sections":[]})");

  // A null mode is absent; the same values in reverse key order or as an array give the same document.
  auto with_null = procedure_document_from_json(R"({"publicationMode":null,)" + minimal().substr(1));
  ASSERT_TRUE(with_null) << with_null.error();
  EXPECT_EQ(*with_null, *doc);
  auto reversed = procedure_document_from_json(
      R"({"sections":[],"source":null,"family":"f","distribution":"global","rightsVerified":false,"owner":"o",)"
      R"("version":"1","title":"T","reference":"R","revisionId":"r","procedureId":"p","schemaVersion":1})");
  ASSERT_TRUE(reversed) << reversed.error();
  EXPECT_EQ(*reversed, *doc);
  // In an array a value is known by its position alone, so the absent mode, date and source must
  // each be held by a `null`.
  auto array = procedure_document_from_json(R"([null,1,"p","r","R","T","1","o",false,"global","f",null,null,[]])");
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ(*array, *doc);
}

TEST(ProcedureDocument, TextsAreKeptExactly) {
  auto doc = procedure_document_from_json(
      R"({"publicationMode":"","schemaVersion":4294967295,"procedureId":"","revisionId":"r","reference":"R",)"
      R"("title":"Mode opératoire « CdV » d’essai\n\u00e9","version":"1","owner":"o","rightsVerified":true,)"
      R"("distribution":"local_test","family":"f","effectiveAt":"","sections":[]})");
  ASSERT_TRUE(doc) << doc.error();
  // An empty string is a value of its own: it is stored and written back as `""`, unlike `null`,
  // which counts as absent.
  EXPECT_EQ(doc->publication_mode, "");
  EXPECT_EQ(doc->effective_at, "");
  EXPECT_EQ(doc->schema_version, 4294967295u);
  EXPECT_EQ(doc->title, "Mode opératoire « CdV » d’essai\né");
  auto written = procedure_document_to_json(*doc);
  // The first 40 characters end inside the number, so `42` is the start of 4294967295, the largest
  // value a u32 can hold.
  EXPECT_EQ(written.substr(0, 40), R"({"publicationMode":"","schemaVersion":42)");
  EXPECT_NE(written.find(R"("title":"Mode opératoire « CdV » d’essai\né")"), std::string::npos);
}

TEST(ProcedureDocument, RefusalsFromText) {
  // Without its opening brace the minimal text can follow an extra first member. `{"title":"A",`
  // plus this tail holds `title` twice, and the second one is refused.
  const std::string tail = minimal().substr(1);
  // The number in a length message is the position of the first needed element that is lacking. An
  // empty array may lack `publicationMode` at 0 and so reports 1, and thirteen elements lack
  // `sections` at 13. The `rightsVerified` row ends in a value of the wrong type, yet the
  // duplicate is reported, so the key is checked before its value.
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"{}", "missing field `schemaVersion`"},
      {"[]", "invalid length 1, expected struct Document with 14 elements"},
      {R"([null,1,"p","r","R","T","1","o",false,"global","f",null,null])",
       "invalid length 13, expected struct Document with 14 elements"},
      {R"([null,1,"p","r","R","T","1","o",false,"global","f",null,null,[],1])", "trailing characters"},
      {R"([null,1,"p","r","R","T","1","o",false,"global","f",null,null,[],])", "trailing comma"},
      {"42", "invalid type: integer `42`, expected struct Document"},
      {"null", "invalid type: null, expected struct Document"},
      {minimal("null"), "invalid type: null, expected a sequence"},
      {R"({"schemaVersion":1.0,)" + minimal().substr(19), "invalid type: floating point `1.0`, expected u32"},
      {R"({"schemaVersion":-1,)" + minimal().substr(19), "invalid value: integer `-1`, expected u32"},
      {R"({"schemaVersion":4294967296,)" + minimal().substr(19),
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"title":"A",)" + tail, "duplicate field `title`"},
      {R"({"Title":"A",)" + tail, std::string("unknown field `Title`, expected one of ") + kDocumentKeys},
      {R"({"owner":null,)" + tail, "invalid type: null, expected a string"},
      {minimal().substr(0, minimal().size() - 1) + R"(,"rightsVerified":1})", "duplicate field `rightsVerified`"},
      {minimal() + " x", "trailing characters"},
  };
  // These messages are compared without the line and column that the document reader adds to
  // errors from text.
  for (const auto& c : cases) EXPECT_EQ(text_error<Document>(c.text), c.message) << c.text;
  // A document missing only its sections names them after every other required key is found.
  std::string no_sections = minimal();
  no_sections = no_sections.substr(0, no_sections.find(R"(,"sections")")) + "}";
  EXPECT_EQ(text_error<Document>(no_sections), "missing field `sections`");
}

TEST(ProcedureDocument, ErrorsFromTextCarryThePosition) {
  auto r = procedure_document_from_json("{\n  \"Title\": 1}");
  ASSERT_FALSE(r);
  // Column 9 is the closing quote of `"Title"` on the second line: two spaces plus seven
  // characters. A parsed value has no positions, so the error further down ends with the message.
  EXPECT_EQ(r.error(), std::string("unknown field `Title`, expected one of ") + kDocumentKeys + " at line 2 column 9");
  auto v = procedure_document_from_value(nlohmann::json::object());
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error(), "missing field `schemaVersion`");
}

TEST(ProcedureDocument, RoadsDifferOnlyOnSurplusElementsAndRepeatedKeys) {
  const std::string text = R"([null,1,"p","r","R","T","1","o",false,"global","f",null,null,[],"extra"])";
  // The text reader stops after the fourteenth element and finds something other than the closing
  // bracket. The other two roads know the full length and report 15.
  EXPECT_EQ(text_error<Document>(text), "trailing characters");
  auto value = procedure_document_from_value(nlohmann::json::parse(text));
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error(), "invalid length 15, expected fewer elements in array");
  auto content = qv::json::buffer_text(text);
  ASSERT_TRUE(content);
  auto buffered = procedure_document_from_content(*content);
  ASSERT_FALSE(buffered);
  EXPECT_EQ(buffered.error(), "invalid length 15, expected 14 elements in sequence");

  // A repeated key is refused in text and in content buffered from text; a parsed value keeps the last.
  const std::string twice = R"({"title":"A",)" + minimal().substr(1);
  auto twice_content = qv::json::buffer_text(twice);
  ASSERT_TRUE(twice_content);
  auto from_content = procedure_document_from_content(std::move(*twice_content));
  ASSERT_FALSE(from_content);
  EXPECT_EQ(from_content.error(), "duplicate field `title`");
  auto from_value = procedure_document_from_value(nlohmann::json::parse(twice));
  ASSERT_TRUE(from_value) << from_value.error();
  // `A` came first and `T` last. The JSON parser had already dropped `A`, so this road has no
  // duplicate left to see.
  EXPECT_EQ(from_value->title, "T");
}

TEST(ProcedureDocument, ChildrenErrorsFailTheWholeDocument) {
  const std::string block = R"({"id":"b","kind":"Branch","text":"","review":"verifie","rows":[]})";
  auto r = procedure_document_from_json(minimal(R"([{"id":"s","title":"","blocks":[)" + block + "]}]"));
  ASSERT_FALSE(r);
  // Thirty characters reach just past the refused name, which leaves the list of accepted kinds
  // out of the comparison.
  EXPECT_EQ(r.error().substr(0, 30), "unknown variant `Branch`, expe");
  EXPECT_EQ(text_error<Document>(minimal(R"([{"id":"s","title":"","blocks":[],"Blocks":[]}])")),
            "unknown field `Blocks`, expected one of `id`, `title`, `blocks`");
}

}  // namespace

}  // namespace unit_reference_protocol_procedure_document
