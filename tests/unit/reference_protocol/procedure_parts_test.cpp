/*
 * Checks the smaller records a procedure document is built from, and the metadata object derived
 * from a whole document. Each part is written both as text in declared order and as a value with
 * sorted keys, and the two are compared with fixed strings. Reading is then checked from text and
 * from parsed values, where lending a value and giving it up must lead to the same record or the
 * same message. The metadata tests settle which members count when a stored object is matched
 * against a document.
 */
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "domain/json/json.hpp"
#include "reference_protocol/procedure/metadata.hpp"
#include "reference_protocol/procedure/parts.hpp"
#include "support/procedure_documents.hpp"

namespace unit_reference_protocol_procedure_parts {
namespace {

using namespace qv::reference_protocol::procedure;

TEST(ProcedureMetadata, NineMembersInByteOrder) {
  Document d = procedure_docs::valid_document();
  d.schema_version = 2;
  auto m = procedure_metadata_json(d);
  // The document says version 2, yet the metadata says 1, and `sections` is an empty list: neither
  // is copied from the document.
  EXPECT_EQ(qv::json::to_text(m),
            R"({"effectiveAt":"2024-03-01T00:00:00+01:00","family":"Circuits de voie","procedureId":"proc-1",)"
            R"("reference":"MO-CDV-012","revisionId":"rev-1","schemaVersion":1,"sections":[],)"
            R"("title":"Réglage d’un circuit de voie","version":"3.1"})");
  d.effective_at.reset();
  // An absent date keeps its key with `null`, so the object has nine members either way.
  EXPECT_TRUE(procedure_metadata_json(d).at("effectiveAt").is_null());
}

TEST(ProcedureMetadata, OnlyTheNineMembersCount) {
  const Document d = procedure_docs::valid_document();
  // The six members changed below are outside the metadata or, like `sections`, have a fixed value
  // there, so both objects must come out equal.
  Document other = d;
  other.owner = "Autre";
  other.distribution = "local_test";
  other.rights_verified = false;
  other.publication_mode = "editorial";
  other.source.reset();
  other.sections.clear();
  EXPECT_TRUE(qv::json::values_equal(procedure_metadata_json(d), procedure_metadata_json(other)));

  const std::string item = qv::json::to_text(procedure_metadata_json(d));
  // A match needs the same nine members with the same values and number types, in whichever order.
  // A missing `sections` fails although its value would be fixed, and so does one extra member
  // such as `owner`.
  struct Case {
    std::string document;
    bool matches;
  } cases[] = {
      {item, true},
      // Members in another order.
      {R"({"version":"3.1","title":"Réglage d’un circuit de voie","sections":[],"schemaVersion":1,)"
       R"("revisionId":"rev-1","reference":"MO-CDV-012","procedureId":"proc-1","family":"Circuits de voie",)"
       R"("effectiveAt":"2024-03-01T00:00:00+01:00"})",
       true},
      {R"({"version":"3.1","title":"Réglage d’un circuit de voie","sections":[],"schemaVersion":1.0,)"
       R"("revisionId":"rev-1","reference":"MO-CDV-012","procedureId":"proc-1","family":"Circuits de voie",)"
       R"("effectiveAt":"2024-03-01T00:00:00+01:00"})",
       false},
      {R"({"version":"3.1","title":"Réglage d’un circuit de voie","schemaVersion":1,)"
       R"("revisionId":"rev-1","reference":"MO-CDV-012","procedureId":"proc-1","family":"Circuits de voie",)"
       R"("effectiveAt":"2024-03-01T00:00:00+01:00"})",
       false},
      {item.substr(0, item.size() - 1) + R"(,"owner":"x"})", false},
      {"null", false},
  };
  for (const auto& c : cases) {
    auto value = qv::json::parse(c.document);
    ASSERT_TRUE(value) << c.document;
    EXPECT_EQ(procedure_metadata_matches(d, *value), c.matches) << c.document;
    // The plain library equality would take 1.0 for 1: the check must not.
    if (c.document.find("1.0") != std::string::npos) {
      // This is the counterpart of the refusal above it: it proves that the row differs by number
      // type alone, and so that the stricter comparison is what rejects it.
      EXPECT_TRUE(procedure_metadata_json(d) == *value);
    }
  }
}

TEST(ProcedureParts, WrittenFormsOfEachPart) {
  std::string out;
  cell_span_to_json(out, CellSpan{.row = 2, .column = 0, .rows = 1, .columns = 3});
  EXPECT_EQ(out, R"({"row":2,"column":0,"rows":1,"columns":3})");
  EXPECT_EQ(qv::json::to_text(cell_span_to_value(CellSpan{.row = 2, .column = 0, .rows = 1, .columns = 3})),
            R"({"column":0,"columns":3,"row":2,"rows":1})");

  // The string is emptied before each part because the expected text covers the whole of it.
  out.clear();
  ImageAsset image{.sha256 = "", .mime = "", .data = "", .name = "", .provenance = ""};
  image_asset_to_json(out, image);
  // Empty `data` is left out, while the other empty strings are written. Optional members that are
  // not set, such as the page position, don't appear either.
  EXPECT_EQ(out, R"({"sha256":"","mime":"","name":"","provenance":""})");
  EXPECT_EQ(qv::json::to_text(image_asset_to_value(image)), R"({"mime":"","name":"","provenance":"","sha256":""})");

  out.clear();
  // Unlike the image, a criterion writes its unset bounds as `null`, so all nine keys are present
  // and the text reads back to an equal record.
  Criterion c{.unit = "V", .precision = 1};
  criterion_to_json(out, c);
  EXPECT_EQ(out,
            R"({"unit":"V","precision":1,"lower":null,"upper":null,"lowerInclusive":false,"upperInclusive":false,)"
            R"("approved":false,"provenance":"","ruleVersion":""})");
  auto back = criterion_from_json(out);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, c);
  EXPECT_EQ(criterion_to_value(c).at("lower"), nullptr);

  out.clear();
  table_rich_to_json(out, TableRich{.row = 1, .column = 2});
  // `rich` is required and is written even when empty, while the unset optional members are
  // dropped.
  EXPECT_EQ(out, R"({"row":1,"column":2,"rich":[]})");
  EXPECT_EQ(qv::json::to_text(table_rich_to_value(TableRich{.row = 1, .column = 2})),
            R"({"column":2,"rich":[],"row":1})");

  out.clear();
  annotation_to_json(out, Annotation{.id = "a", .x = 12, .y = 7.5, .text = "t"});
  // The coordinate 12 is written as `12.0`, which keeps it a floating point number for whoever
  // parses the text.
  EXPECT_EQ(out, R"({"id":"a","x":12.0,"y":7.5,"text":"t"})");
  EXPECT_EQ(qv::json::to_text(annotation_to_value(Annotation{.id = "a", .x = 12, .y = 7.5, .text = "t"})),
            R"({"id":"a","text":"t","x":12.0,"y":7.5})");
}

TEST(ProcedureParts, CriterionAndReviewFromText) {
  // The array form needs all nine elements, with `null` holding the place of an unset bound.
  // 4294967296 is one more than a u32 can hold. A `lower` given first as `null` and then as `"1"`
  // is still a duplicate.
  struct Case {
    std::string text;
    std::string out;  // "ok" or the start of the message
  } criteria[] = {
      {R"(["V",1,null,null,true,false,false,"",""])", "ok"},
      {R"(["V",1,null,null,true,false,false,""])", "invalid length 8, expected struct Criterion with 9 elements"},
      {R"({"unit":"V","precision":4294967296})", "invalid value"},
      {R"({"lower":null,"lower":"1"})", "duplicate field `lower`"},
      {R"("V")", "invalid type: string \"V\", expected struct Criterion"},
  };
  for (const auto& c : criteria) {
    auto r = criterion_from_json(c.text);
    std::string got = r ? "ok" : r.error();
    // Only the start is compared, since a message from text may go on with its position.
    EXPECT_TRUE(got.starts_with(c.out)) << c.text << " → " << got;
  }

  // A review can be a bare name or an object with that name as its single key and `null` as its
  // value. A second key, another value or a different case is refused.
  struct ReviewCase {
    std::string text;
    bool ok;
  } reviews[] = {
      {R"("verifie")", true},         {R"( {"verifie":null} )", true}, {R"("Verifie")", false},
      {R"({"verifie":null,"ambigu":null})", false},                    {R"({"verifie":0})", false},
      {"null", false},                {"1", false},                    {"", false},
  };
  for (const auto& c : reviews) {
    auto r = review_from_json(c.text);
    EXPECT_EQ(r.has_value(), c.ok) << c.text;
    if (r) {
      EXPECT_EQ(*r, Review::kVerifie);
    }
  }
}

// Reading from a value the reader takes over and from one it only borrows gives the same record, or the
// same message, for every input.
template <class T>
void same_on_both_value_roads(std::initializer_list<const char*> inputs) {
  for (const char* text : inputs) {
    auto value = nlohmann::json::parse(text);
    // Borrowing has to come first: the next read takes the value over, and its contents can't be
    // relied on afterwards.
    auto borrowed = qv::json::from_value_ref<T>(value);
    auto owned = qv::json::from_value<T>(std::move(value));
    // A failed ASSERT leaves this helper alone, so the remaining inputs for this type are skipped
    // while the calling test goes on to the next type.
    ASSERT_EQ(borrowed.has_value(), owned.has_value()) << text;
    if (borrowed)
      EXPECT_TRUE(*borrowed == *owned) << text;
    else
      EXPECT_EQ(borrowed.error().text(), owned.error().text()) << text;
  }
}

TEST(ProcedureParts, ConsumingAndBorrowingReadersAgree) {
  // The inputs mix good and bad ones without saying which is which, because only agreement between
  // the two readers is checked here. What each input should give is left to the other tests.
  same_on_both_value_roads<ImageAsset>({
      R"({"sha256":"s","mime":"m","name":"n","provenance":"p"})",
      R"({"sha256":"s","mime":"m","name":"n","provenance":"p","data":null})",
      R"({"behindText":null,"pagePosition":null,"widthPt":null,"heightPt":null,"sha256":"s","mime":"m","name":"n","provenance":"p"})",
      R"({"pagePosition":[1],"sha256":"s","mime":"m","name":"n","provenance":"p"})",
      R"({"pagePosition":[1,2,3],"sha256":"s","mime":"m","name":"n","provenance":"p"})",
      R"({"mime":"m","provenance":"p"})",
      R"([null,null,null,null,"s","m","","n"])",
  });
  // 18446744073709551615 is the largest unsigned 64-bit value. The rows after it try a negative
  // number, a whole floating point number and an array one element short.
  same_on_both_value_roads<CellSpan>({R"({"row":18446744073709551615,"column":0,"rows":1,"columns":1})",
                                      R"({"row":-1,"column":0,"rows":1,"columns":1})",
                                      R"({"row":2.0,"column":0,"rows":1,"columns":1})", "[1,2,3,4]", "[1,2,3]"});
  same_on_both_value_roads<TableRich>({
      R"({"row":0,"column":0,"rich":[]})",
      R"({"row":0,"column":0,"rich":null})",
      R"({"row":0,"column":0,"rich":[{}]})",
      R"({"row":0,"column":0,"rich":[["x"]]})",
      R"({"row":0,"column":0,"rich":[],"image":5})",
      R"({"align":5,"zz":1,"row":0,"column":0,"rich":[]})",
      R"([null,null,null,2,1,[]])",
  });
  same_on_both_value_roads<Annotation>({R"({"id":"a","x":3,"y":1,"text":""})", R"({"id":"a","x":"3","y":1,"text":""})",
                                        R"({"other":1})"});
  same_on_both_value_roads<Criterion>({R"({"unit":"V","precision":4294967295,"lowerInclusive":true,)"
                                       R"("upperInclusive":true,"approved":true,"provenance":"","ruleVersion":""})",
                                       R"({"unit":"V","precision":1,"lower":10.5})"});
  same_on_both_value_roads<Condition>({R"({"blockId":"b3","choice":"Oui"})", R"(["b3"])", R"({"blockId":3})"});

  // And the whole document: equal records on success, equal messages on failure.
  const std::string doc = procedure_document_to_json(procedure_docs::valid_document());
  // The second text drops the closing `]}` and puts back `],"x":1}`, which adds an unknown key at
  // the very end. The failure therefore comes after the other members have been given.
  for (const std::string& text : {doc, doc.substr(0, doc.size() - 2) + R"(],"x":1})"}) {
    auto value = nlohmann::json::parse(text);
    auto borrowed = procedure_document_from_value(value);
    auto owned = procedure_document_from_value(std::move(value));
    ASSERT_EQ(borrowed.has_value(), owned.has_value());
    if (borrowed)
      EXPECT_EQ(*borrowed, *owned);
    else
      EXPECT_EQ(borrowed.error(), owned.error());
  }
}

}  // namespace

}  // namespace unit_reference_protocol_procedure_parts
