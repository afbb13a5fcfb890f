/*
 * Pins how procedure records are read from JSON text and written back, down to the wording of the
 * refusals. Most tables go through rewrite, which reads a record and writes it again, so one
 * expected string fixes field order, omitted fields and number style together. When reading fails,
 * rewrite gives the message with its line and column, while the messages expected from text_error
 * carry no position. A record may come as an object with its fields in another order or as an
 * array in field order; it is written as an object in field order. Range rules are not applied
 * here: a heading level of 4 passes the reader.
 */
#include <gtest/gtest.h>

#include <string>

#include "procedure_test_support.hpp"
#include "reference_protocol/procedure/document.hpp"

namespace unit_reference_protocol_procedure_block {
namespace {

using namespace qv::reference_protocol::procedure;
using procedure_test::text_error;

// Leaves out the block fields that may be absent. Refusals depends on this spelling: it strips the
// opening brace to put another field in front, and cuts the text at the comma before rows, so rows
// has to stay the last field.
constexpr const char* kMinimalBlock = R"({"id":"b","kind":"check","text":"t","review":"verifie","rows":[]})";
// source, issue and measurement are written as null even when the input lacks them; the other
// absent fields are left out altogether.
constexpr const char* kMinimalWritten =
    R"({"id":"b","kind":"check","text":"t","review":"verifie","source":null,"issue":null,"rows":[],"measurement":null})";

// Reading then writing with the family's float style; "ERROR: message" when reading fails.
template <class T>
std::string rewrite(const std::string& text) {
  auto r = read_text<T>(text);
  // A failure becomes an ordinary string, so accepted and refused inputs can share one table and
  // one comparison.
  if (!r) return "ERROR: " + r.error();
  return write_text(*r);
}

// A null option and an empty list both vanish on writing, which is why the second case ends as the
// minimal block. rich differs: null drops it but [] is written back, so its absence and its
// emptiness must stay distinct in the record. issue keeps the same distinction, with null and the
// empty string written differently.
TEST(ProcedureBlock, WritingFollowsTheOmissionRules) {
  // In the array form the position alone names the field. Sixteen elements run from layout to
  // measurement, leaving choices, annotations and rich to their defaults. With nineteen, the last
  // [] is an explicit empty rich and is therefore written, while the [] given for choices and
  // annotations are dropped.
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {kMinimalBlock, kMinimalWritten},
      {R"({"layout":null,"format":null,"image":null,"condition":null,"rich":null,"id":"b","kind":"check","text":"t",)"
       R"("review":"verifie","rows":[],"rowHeights":[],"columnWidths":[],"tableRich":[],"spans":[],"choices":[],)"
       R"("annotations":[]})",
       kMinimalWritten},
      // Present but empty rich text is kept as [].
      {R"({"id":"b","kind":"rich_text","text":"","review":"ambigu","rows":[],"rich":[]})",
       R"({"id":"b","kind":"rich_text","text":"","review":"ambigu","source":null,"issue":null,"rows":[],)"
       R"("measurement":null,"rich":[]})"},
      // Whole floats keep one decimal zero; large and small ones take a signed exponent.
      {R"({"rowHeights":[12,0.5,1e16,1.5e-7,0.00001,-0.0],"id":"b","kind":"structured_table","text":"t",)"
       R"("review":"verifie","rows":[["a"]],"issue":"","source":{"page":1,"text":"x"}})",
       R"({"rowHeights":[12.0,0.5,1e+16,1.5e-7,0.00001,-0.0],"id":"b","kind":"structured_table","text":"t",)"
       R"("review":"verifie","source":{"page":1,"text":"x"},"issue":"","rows":[["a"]],"measurement":null})"},
      // Enumeration words may come as one-key objects.
      {R"({"id":"b","kind":{"branch":null},"text":"t","review":{"non_verifie":null},"rows":[],"choices":["A","B"]})",
       R"({"id":"b","kind":"branch","text":"t","review":"non_verifie","source":null,"issue":null,"rows":[],)"
       R"("measurement":null,"choices":["A","B"]})"},
      // The array form: 16 elements give the defaults of the last three.
      {R"([null,[],[],[],null,null,null,"b","check","t","verifie",null,null,[],[],null])", kMinimalWritten},
      {R"([null,[],[],[],null,null,null,"b","check","t","verifie",null,null,[],[],null,[],[],[]])",
       R"({"id":"b","kind":"check","text":"t","review":"verifie","source":null,"issue":null,"rows":[],)"
       R"("measurement":null,"rich":[]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(rewrite<Block>(c.in), c.out) << c.in;
}

// Fixes both the wording and which fault is reported when a text has several. An object with only
// kind also lacks text, review and rows, yet the message names id, the first required field in
// field order. Words of an enumeration are matched with their case, so Branch is refused where
// branch is accepted.
TEST(ProcedureBlock, Refusals) {
  // The minimal block without its opening brace, so that a case can put one more field in front.
  // With an id in front, the block's own id becomes the duplicate; with a null text in front, the
  // reader stops at the null before it meets the second text.
  const std::string tail = std::string(kMinimalBlock).substr(1);
  // The length in an array refusal is the position of the first missing element that has no
  // default, not always the number given. An empty array reports 7 because layout to image default
  // and id, at index 7, does not. Twelve elements stop at issue and fifteen at measurement: both
  // may be absent from an object but must be present in an array. A twentieth element is refused
  // as trailing characters instead.
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {R"({"rowHeights":null,)" + tail, "invalid type: null, expected a sequence"},
      {R"({"id":"b","kind":"Branch","text":"t","review":"verifie","rows":[]})",
       "unknown variant `Branch`, expected one of `rich_text`, `technical_step`, `safety_notice`, `prerequisite`, "
       "`image`, `annotated_figure`, `diagram`, `structured_table`, `measurement`, `check`, `branch`, "
       "`calculation`, `document_reference`, `observation`, `evidence_requirement`, `final_review`"},
      {R"({"id":"b","kind":"check","text":"t","review":"verified","rows":[]})",
       "unknown variant `verified`, expected one of `non_verifie`, `verifie`, `ambigu`"},
      {R"({"note":"x",)" + tail,
       "unknown field `note`, expected one of `layout`, `rowHeights`, `columnWidths`, `tableRich`, `format`, "
       "`condition`, `image`, `id`, `kind`, `text`, `review`, `source`, `issue`, `rows`, `spans`, `measurement`, "
       "`choices`, `annotations`, `rich`"},
      {R"({"id":"c",)" + tail, "duplicate field `id`"},
      {R"({"id":"b","kind":"check","text":"t","review":"verifie"})", "missing field `rows`"},
      {R"({"kind":"check"})", "missing field `id`"},
      {"[]", "invalid length 7, expected struct Block with 19 elements"},
      {R"([null,[],[],[],null,null,null,"b","check","t","verifie",null])",
       "invalid length 12, expected struct Block with 19 elements"},
      {R"([null,[],[],[],null,null,null,"b","check","t","verifie",null,null,[],[]])",
       "invalid length 15, expected struct Block with 19 elements"},
      {R"([null,[],[],[],null,null,null,"b","check","t","verifie",null,null,[],[],null,[],[],[],1])",
       "trailing characters"},
      {R"({"rows":[["a",1]],)" + tail.substr(0, tail.find(R"(,"rows")")) + "}",
       "invalid type: integer `1`, expected a string"},
      {R"({"text":null,)" + tail, "invalid type: null, expected a string"},
  };
  // The case that puts rows in front cuts the block's own rows off the tail, so its only fault is
  // the integer inside a row.
  for (const auto& c : cases) EXPECT_EQ(text_error<Block>(c.text), c.message) << c.text;
}

// Shows what the reader enforces for layouts and text formats: presence, type and integer width. A
// width of 2400 written without a decimal point is accepted as a float and comes back as 2400.0.
TEST(ProcedureBlock, LayoutAndFormat) {
  // The column is where the reader stood when it gave up. For a wrong string it is the closing
  // quote, for a missing field the closing brace, and for a sixth array element that element
  // itself. Three elements fill topPt, leftPt and widthPt, so spaceBeforePt at index 3 is the one
  // reported; lineHeightPt, the fifth, may be left out.
  struct Case {
    std::string in;
    std::string out;  // or "ERROR: …" with the reader's message
  } layouts[] = {
      {R"({"leftPt":0,"widthPt":72,"spaceBeforePt":6.5})", R"({"leftPt":0.0,"widthPt":72.0,"spaceBeforePt":6.5})"},
      {R"({"topPt":null,"spaceBeforePt":1,"widthPt":2,"leftPt":3})", R"({"leftPt":3.0,"widthPt":2.0,"spaceBeforePt":1.0})"},
      {R"({"topPt":-0.0,"leftPt":1e3,"widthPt":2400,"spaceBeforePt":0,"lineHeightPt":14.4})",
       R"({"topPt":-0.0,"leftPt":1000.0,"widthPt":2400.0,"spaceBeforePt":0.0,"lineHeightPt":14.4})"},
      {"[null,1,2,3]", R"({"leftPt":1.0,"widthPt":2.0,"spaceBeforePt":3.0})"},
      {"[5,1,2,3,null]", R"({"topPt":5.0,"leftPt":1.0,"widthPt":2.0,"spaceBeforePt":3.0})"},
      {"[1,2,3]", "ERROR: invalid length 3, expected struct BlockLayout with 5 elements at line 1 column 7"},
      {"[1,2,3,4,5,6]", "ERROR: trailing characters at line 1 column 12"},
      {R"({"leftPt":1,"widthPt":2})", "ERROR: missing field `spaceBeforePt` at line 1 column 24"},
      {R"({"leftPt":"1","widthPt":2,"spaceBeforePt":3})",
       "ERROR: invalid type: string \"1\", expected f64 at line 1 column 13"},
  };
  for (const auto& c : layouts) EXPECT_EQ(rewrite<BlockLayout>(c.in), c.out) << c.in;

  // Level 4, the word Left and the starts 0 and 1000001 all survive the round trip here, although
  // check_text_format refuses them. The reader stops only at what the integer type cannot hold:
  // 256 or -1 for the 8-bit level, and 4294967296, one past the 32-bit maximum, for start. A
  // fraction is a type fault rather than a value fault.
  Case formats[] = {
      {R"({"level":4,"align":"Left","list":"none"})", R"({"level":4,"align":"Left","list":"none"})"},
      {R"({"list":"ordered","align":"left","level":0,"start":0})", R"({"level":0,"align":"left","list":"ordered","start":0})"},
      {R"({"level":1,"align":"right","list":"ordered","start":1000001})",
       R"({"level":1,"align":"right","list":"ordered","start":1000001})"},
      {R"([3,"center","bullet"])", R"({"level":3,"align":"center","list":"bullet"})"},
      {R"([3,"center","bullet",null])", R"({"level":3,"align":"center","list":"bullet"})"},
      {R"([3,"center"])", "ERROR: invalid length 2, expected struct TextFormat with 4 elements at line 1 column 12"},
      {R"({"level":256,"align":"left","list":"none"})",
       "ERROR: invalid value: integer `256`, expected u8 at line 1 column 12"},
      {R"({"level":-1,"align":"left","list":"none"})",
       "ERROR: invalid value: integer `-1`, expected u8 at line 1 column 11"},
      {R"({"level":1.5,"align":"left","list":"none"})",
       "ERROR: invalid type: floating point `1.5`, expected u8 at line 1 column 12"},
      {R"({"level":1,"align":"left","list":"none","start":4294967296})",
       "ERROR: invalid value: integer `4294967296`, expected u32 at line 1 column 58"},
  };
  for (const auto& c : formats) EXPECT_EQ(rewrite<TextFormat>(c.in), c.out) << c.in;
}

// The five style attributes are omitted when null, while text and the three flags are written even
// when empty or false.
TEST(ProcedureBlock, RichTextRuns) {
  // The optional attributes come first in the array form, so text is at index 5 and an empty array
  // reports length 5. For the same reason the short array starting with "a" fails on its second
  // element: "a" is taken as href and false lands on fontFamily, which wants a string. A size of
  // 4.9 is kept here even though check_rich_text refuses it.
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {R"({"underline":false,"italic":true,"bold":false,"text":"a"})",
       R"({"text":"a","bold":false,"italic":true,"underline":false})"},
      {R"({"href":"mailto:a@b.fr","fontFamily":"Courier New","fontSize":72,"color":"#AbCdEf","highlight":"#000000",)"
       R"("text":"é","bold":true,"italic":false,"underline":true})",
       R"({"href":"mailto:a@b.fr","fontFamily":"Courier New","fontSize":72.0,"color":"#AbCdEf","highlight":"#000000",)"
       R"("text":"é","bold":true,"italic":false,"underline":true})"},
      {R"({"href":null,"fontFamily":null,"fontSize":null,"color":null,"highlight":null,"text":"","bold":false,)"
       R"("italic":false,"underline":false})",
       R"({"text":"","bold":false,"italic":false,"underline":false})"},
      {R"([null,null,null,null,null,"a",false,true,false])", R"({"text":"a","bold":false,"italic":true,"underline":false})"},
      {R"([null,null,4.9,null,null,"a",false,true,false])",
       R"({"fontSize":4.9,"text":"a","bold":false,"italic":true,"underline":false})"},
      {R"({"text":"a","italic":true,"underline":false})", "ERROR: missing field `bold` at line 1 column 44"},
      {R"({"text":"a","bold":1,"italic":true,"underline":false})",
       "ERROR: invalid type: integer `1`, expected a boolean at line 1 column 20"},
      {R"({"text":"a","bold":"true","italic":true,"underline":false})",
       "ERROR: invalid type: string \"true\", expected a boolean at line 1 column 25"},
      {"[]", "ERROR: invalid length 5, expected struct Run with 9 elements at line 1 column 2"},
      {R"(["a",false,true,false])", "ERROR: invalid type: boolean `false`, expected a string at line 1 column 10"},
      {R"([null,null,null,null,null,"a",false,true,false,1])", "ERROR: trailing characters at line 1 column 48"},
      {R"({"Href":"x","text":"a","bold":false,"italic":false,"underline":false})",
       "ERROR: unknown field `Href`, expected one of `href`, `fontFamily`, `fontSize`, `color`, `highlight`, "
       "`text`, `bold`, `italic`, `underline` at line 1 column 7"},
  };
  // Run is spelled in full because a TEST body is a member of a class derived from testing::Test,
  // where the bare name would find that class's own Run function before the record type.
  for (const auto& c : cases) EXPECT_EQ(rewrite<qv::reference_protocol::procedure::Run>(c.in), c.out) << c.in;
  // A paragraph without runs keeps its place.
  EXPECT_EQ(rewrite<RichText>(R"([[],[{"text":"a","bold":false,"italic":false,"underline":false}],[]])"),
            R"([[],[{"text":"a","bold":false,"italic":false,"underline":false}],[]])");
}

// Covers the small records around a block. The three fields of a source and of a section are all
// required, in object and array form alike.
TEST(ProcedureBlock, SourceSectionAndProvenance) {
  // An empty sha256 and a page count of 0 pass, since the reader looks at type and not at meaning.
  // A negative count is refused as a value because pages is an unsigned 32-bit integer.
  struct Case {
    std::string in;
    std::string out;
  } sources[] = {
      {R"({"name":"a.pdf","pages":0,"sha256":""})", R"({"sha256":"","pages":0,"name":"a.pdf"})"},
      {R"(["x",2,"n"])", R"({"sha256":"x","pages":2,"name":"n"})"},
      {R"({"sha256":"x","pages":2})", "ERROR: missing field `name` at line 1 column 24"},
      {"{}", "ERROR: missing field `sha256` at line 1 column 2"},
      {R"({"sha256":"x","pages":-1,"name":"n"})", "ERROR: invalid value: integer `-1`, expected u32 at line 1 column 24"},
      {R"(["x",2])", "ERROR: invalid length 2, expected struct Source with 3 elements at line 1 column 7"},
      {R"({"SHA256":"x"})",
       "ERROR: unknown field `SHA256`, expected one of `sha256`, `pages`, `name` at line 1 column 9"},
  };
  for (const auto& c : sources) EXPECT_EQ(rewrite<Source>(c.in), c.out) << c.in;

  // An empty blocks list is written as [], unlike the optional lists of a block, and null does not
  // stand for an empty list.
  Case sections[] = {
      {R"({"blocks":[],"title":"Préparation","id":"s1"})", R"({"id":"s1","title":"Préparation","blocks":[]})"},
      {R"(["s1","t"])", "ERROR: invalid length 2, expected struct Section with 3 elements at line 1 column 10"},
      {R"({"id":"s1","title":"t","blocks":null})", "ERROR: invalid type: null, expected a sequence at line 1 column 36"},
  };
  for (const auto& c : sections) EXPECT_EQ(rewrite<Section>(c.in), c.out) << c.in;

  // bounds and method are left out when null, so the two-element array and the object with
  // explicit nulls are written alike. bounds takes exactly four numbers; with three, the message
  // speaks of an array of length 4 because the fault lies in the inner list and not in the record.
  Case provenances[] = {
      {R"({"text":"","page":2})", R"({"page":2,"text":""})"},
      {R"({"page":2,"text":"","bounds":null,"method":null})", R"({"page":2,"text":""})"},
      {R"({"page":2,"text":"t","bounds":[0,0,1,1],"method":"ocr"})",
       R"({"page":2,"text":"t","bounds":[0.0,0.0,1.0,1.0],"method":"ocr"})"},
      {R"([2,"t"])", R"({"page":2,"text":"t"})"},
      {R"([2,"t",[0.1,0.2,0.3,0.4]])", R"({"page":2,"text":"t","bounds":[0.1,0.2,0.3,0.4]})"},
      {R"({"page":2,"text":"t","bounds":[0,0,1]})",
       "ERROR: invalid length 3, expected an array of length 4 at line 1 column 37"},
      {R"([2])", "ERROR: invalid length 1, expected struct Provenance with 4 elements at line 1 column 3"},
      {R"({"Page":2,"text":""})",
       "ERROR: unknown field `Page`, expected one of `page`, `text`, `bounds`, `method` at line 1 column 7"},
  };
  for (const auto& c : provenances) EXPECT_EQ(rewrite<Provenance>(c.in), c.out) << c.in;
}

// Goes through the records a block carries. Refusals use text_error, so the expected messages
// leave out the position.
TEST(ProcedureBlock, CarriedRecords) {
  EXPECT_EQ(rewrite<Condition>(R"({"choice":"Oui","blockId":"b3"})"), R"({"blockId":"b3","choice":"Oui"})");
  EXPECT_EQ(rewrite<Condition>(R"(["b3","Oui"])"), R"({"blockId":"b3","choice":"Oui"})");
  EXPECT_EQ(text_error<Condition>(R"(["b3"])"), "invalid length 1, expected struct Condition with 2 elements");
  EXPECT_EQ(text_error<Condition>(R"({"blockId":"b3"})"), "missing field `choice`");

  // Absent bounds are written as null, not omitted, so a missing limit stays visible in the
  // output.
  EXPECT_EQ(rewrite<Criterion>(R"({"unit":"V","precision":1,"lowerInclusive":true,"upperInclusive":false,)"
                               R"("approved":false,"provenance":"","ruleVersion":""})"),
            R"({"unit":"V","precision":1,"lower":null,"upper":null,"lowerInclusive":true,"upperInclusive":false,)"
            R"("approved":false,"provenance":"","ruleVersion":""})");
  // Bounds are carried as text and not parsed: the comma in 10,5 is kept, and even abc passes.
  // They are turned into numbers only when a criterion is checked.
  EXPECT_EQ(rewrite<Criterion>(R"(["V",1,"10,5","abc",true,true,true,"p","r"])"),
            R"({"unit":"V","precision":1,"lower":"10,5","upper":"abc","lowerInclusive":true,"upperInclusive":true,)"
            R"("approved":true,"provenance":"p","ruleVersion":"r"})");
  EXPECT_EQ(text_error<Criterion>(R"(["V",1,null,null,true,true,true,"p"])"),
            "invalid length 8, expected struct Criterion with 9 elements");
  // The first null already counts as the field being seen, so duplicates cannot be detected by
  // testing whether the value is still empty.
  EXPECT_EQ(text_error<Criterion>(R"({"lower":null,"lower":"1"})"), "duplicate field `lower`");
  // A JSON number is refused as a bound, which keeps the decimal digits from passing through a
  // binary float.
  EXPECT_EQ(text_error<Criterion>(R"({"lower":10.5})"), "invalid type: floating point `10.5`, expected a string");

  // Empty data is read but not written back, so this output does not list every field of the
  // input.
  EXPECT_EQ(rewrite<ImageAsset>(R"({"provenance":"p","name":"n","mime":"image/png","sha256":"s","data":""})"),
            R"({"sha256":"s","mime":"image/png","name":"n","provenance":"p"})");
  EXPECT_EQ(rewrite<ImageAsset>(R"([false,[10,20],12,null,"s","image/png","","n","p"])"),
            R"({"behindText":false,"pagePosition":[10.0,20.0],"widthPt":12.0,"sha256":"s","mime":"image/png",)"
            R"("name":"n","provenance":"p"})");
  // Six elements are given but 7 is reported: data, at index 6, has a default, and name at index 7
  // is the first one that has none.
  EXPECT_EQ(text_error<ImageAsset>(R"([null,null,null,null,"s","m"])"),
            "invalid length 7, expected struct ImageAsset with 9 elements");
  // data may be absent but not null. The null is met while reading the fields, before the missing
  // mime, name and provenance are noticed.
  EXPECT_EQ(text_error<ImageAsset>(R"({"sha256":"s","data":null})"), "invalid type: null, expected a string");
  EXPECT_EQ(text_error<ImageAsset>(R"({"pagePosition":[10]})"), "invalid length 1, expected an array of length 2");

  EXPECT_EQ(rewrite<Annotation>(R"(["a1",0.25,1,"t"])"), R"({"id":"a1","x":0.25,"y":1.0,"text":"t"})");
  EXPECT_EQ(text_error<Annotation>(R"(["a1",0.25])"), "invalid length 2, expected struct Annotation with 4 elements");

  EXPECT_EQ(rewrite<CellSpan>("[1,2,3,4]"), R"({"row":1,"column":2,"rows":3,"columns":4})");
  EXPECT_EQ(text_error<CellSpan>("[1,2,3]"), "invalid length 3, expected struct CellSpan with 4 elements");

  // Unlike in a block, rich is required here, so the empty list is written back.
  EXPECT_EQ(rewrite<TableRich>(R"({"row":0,"column":0,"rich":[]})"), R"({"row":0,"column":0,"rich":[]})");
  // Six elements are enough for a record of seven because the last has a default. With five, rich
  // at index 5 is missing, hence the length 5 in the refusal below.
  EXPECT_EQ(rewrite<TableRich>(R"([null,null,null,2,1,[]])"), R"({"row":2,"column":1,"rich":[]})");
  // The row is the largest unsigned 64-bit value and must come back digit for digit, which a
  // double could not do. A false header and an empty align are still written, because omission
  // depends on presence and not on the value.
  EXPECT_EQ(rewrite<TableRich>(R"({"header":false,"align":"","row":18446744073709551615,"column":0,"rich":[[]]})"),
            R"({"header":false,"align":"","row":18446744073709551615,"column":0,"rich":[[]]})");
  EXPECT_EQ(text_error<TableRich>(R"([null,null,null,2,1])"),
            "invalid length 5, expected struct TableRich with 7 elements");
  EXPECT_EQ(text_error<TableRich>(R"({"row":0,"column":0,"rich":["a"]})"),
            "invalid type: string \"a\", expected a sequence");
  // A whole-valued float is still refused for an index, whereas integers are accepted where floats
  // are expected.
  EXPECT_EQ(text_error<TableRich>(R"({"row":1.0,"column":0,"rich":[]})"),
            "invalid type: floating point `1.0`, expected usize");
}

}  // namespace

}  // namespace unit_reference_protocol_procedure_block
