// The pieces of a VT sheet: checklist operations and sections, pointages and installation rows.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.hpp"
#include "protocol/cahier_vt/sheet.hpp"

namespace unit_protocol_cahier_vt_sheet {
namespace {

using namespace qv::protocol::cahier_vt;
using namespace qv::protocol::cahier_vt::testing;

// All four fields after the label have defaults, used in the object and the array form alike. An
// absent field takes its default, while null or a value of another type is an error.
TEST(CahierVtOperation, EverySourceGivesTheVerdictOfTheTable) {
  const std::string keys = "expected one of `id`, `label`, `value`, `applicable`, `tolerance`, `added`";
  // Defaults are written out in full: value false, applicable true, tolerance empty, added false.
  // Note that `applicable` is the one that starts as true.
  const std::string serrage = R"({"id":"op-1","label":"Serrage","value":false,"applicable":true,"tolerance":"","added":false})";
  // The required keys are present in these inputs, so the failure can come from the field under
  // test alone.
  std::string tolerance_null = R"({"id":"a","label":"b","tolerance":null})";
  std::string applicable_null = R"({"id":"a","label":"b","applicable":null})";
  // Numbers and text are not turned into booleans: 1, 0 and "true" are all refused.
  std::string value_one = R"({"id":"a","label":"b","value":1})";
  std::string applicable_zero = R"({"id":"a","label":"b","applicable":0})";
  std::string applicable_text = R"({"id":"a","label":"b","applicable":"true"})";
  // The unknown key is reported as soon as it is met, ahead of the `label` that is therefore
  // missing.
  std::string capital = R"({"id":"a","Label":"b"})";
  std::string seven = R"(["a","b",false,true,"",false,1])";
  // Two elements are the minimum: one element fails at index 1 and an empty array at index 0. In
  // the object with a value alone, column 14 is the closing brace, where missing fields are looked
  // for.
  std::vector<Case> cases = {
      {"id and label only", R"({"label":"Serrage","id":"op-1"})", "", kAsText, kAsText, kAsValue, serrage},
      {"every field", R"({"id":"a","label":"b","value":true,"applicable":false,"tolerance":"± 2 mm","added":true})", "",
       kAsText, kAsText, kAsValue, R"({"id":"a","label":"b","value":true,"applicable":false,"tolerance":"± 2 mm","added":true})"},
      {"tolerance null", tolerance_null, at("invalid type: null, expected a string", tolerance_null, "null")},
      {"applicable null", applicable_null, at("invalid type: null, expected a boolean", applicable_null, "null")},
      {"value a number", value_one, at("invalid type: integer `1`, expected a boolean", value_one, "1")},
      {"applicable zero", applicable_zero, at("invalid type: integer `0`, expected a boolean", applicable_zero, "0")},
      {"applicable a string", applicable_text,
       at("invalid type: string \"true\", expected a boolean", applicable_text, "\"true\"")},
      {"Label with a capital", capital, at("unknown field `Label`, " + keys, capital, "\"Label\"")},
      {"id and label missing", R"({"value":true})", "missing field `id` at line 1 column 14"},
      {"array of two", R"(["op-1","Serrage"])", "", kAsText, kAsText, kAsValue, serrage},
      {"array of three", R"(["a","b",true])", "", kAsText, kAsText, kAsValue,
       R"({"id":"a","label":"b","value":true,"applicable":true,"tolerance":"","added":false})"},
      {"array of one", R"(["a"])", "invalid length 1, expected struct Operation with 6 elements at line 1 column 5"},
      {"empty array", "[]", "invalid length 0, expected struct Operation with 6 elements at line 1 column 2"},
      {"array of seven", seven, at("trailing characters", seven, "1"), "invalid length 7, expected fewer elements in array",
       "invalid length 7, expected 6 elements in sequence", "invalid length 7, expected 6 elements in sequence"},
      {"a number", "3", "invalid type: integer `3`, expected struct Operation at line 1 column 1"},
  };
  run_table(QV_READERS(vt_operation, Operation), cases);
}

TEST(CahierVtOperation, CompactTextIsExact) {
  // Only the first two members are set; the others come from the defaults of the type, which must
  // agree with those the reader applies.
  Operation op{"op-1", "Serrage"};
  EXPECT_EQ(vt_operation_to_json(op),
            R"({"id":"op-1","label":"Serrage","value":false,"applicable":true,"tolerance":"","added":false})");
  std::string canonical;
  // The canonical forms must equal the plain ones, in text and as a value. A change to one writer
  // alone breaks these two checks.
  vt_operation_to_canonical_json(canonical, op);
  EXPECT_EQ(canonical, vt_operation_to_json(op));
  EXPECT_EQ(vt_operation_to_canonical_value(op), vt_operation_to_value(op));
  // Escapes: quotation mark, backslash, the five short forms, other controls as \u00xx; "/", DEL and
  // non-ASCII as they stand.
  op.label = std::string("a\"b\\c\b\t\n\f\r\x01\x1f/\x7f") + "é’";
  // 0x01 and 0x1f have no short escape, so they take four lower-case hex digits. 0x1f is the last
  // code before the space.
  EXPECT_EQ(vt_operation_to_json(op),
            "{\"id\":\"op-1\",\"label\":\"a\\\"b\\\\c\\b\\t\\n\\f\\r\\u0001\\u001f/\x7f" "é’"
            "\",\"value\":false,\"applicable\":true,\"tolerance\":\"\",\"added\":false}");
  // Any field change changes the text.
  Operation flipped{"op-1", "Serrage"};
  // One boolean that differs from its default must be visible in the text, which holds because
  // defaults are not left out.
  flipped.added = true;
  EXPECT_NE(vt_operation_to_json(flipped), vt_operation_to_json(Operation{"op-1", "Serrage"}));
}

// Both fields are required, though the title may be empty and the list may hold nothing. One list
// may mix operations written as arrays with operations written as objects, and each gets its
// defaults.
TEST(CahierVtSection, EverySourceGivesTheVerdictOfTheTable) {
  // The second "}" closes operation "b", the one without a label. The error is placed there and
  // not at the end of the section.
  std::string second_without_label = R"({"title":"S","operations":[{"id":"a","label":"A"},{"id":"b"}]})";
  std::string ops_null = R"({"title":"S","operations":null})";
  std::string capital = R"({"Title":""})";
  // The lone 1 is the third element, where the text reader expected the closing bracket.
  std::string three = R"(["S",[],1])";
  std::vector<Case> cases = {
      {"empty title, no operation", R"({"operations":[],"title":""})", "", kAsText, kAsText, kAsValue,
       R"({"title":"","operations":[]})"},
      {"operations in both forms", R"(["S",[["a","A"],{"label":"B","id":"b","added":true}]])", "", kAsText, kAsText,
       kAsValue,
       R"({"title":"S","operations":[{"id":"a","label":"A","value":false,"applicable":true,"tolerance":"","added":false},)"
       R"({"id":"b","label":"B","value":false,"applicable":true,"tolerance":"","added":true}]})"},
      {"an operation without a label fails the section", second_without_label,
       at("missing field `label`", second_without_label, "}", 2)},
      {"operations null", ops_null, at("invalid type: null, expected a sequence", ops_null, "null")},
      {"a key in another case", capital, at("unknown field `Title`, expected `title` or `operations`", capital, "\"Title\"")},
      {"array of one", R"(["S"])", "invalid length 1, expected struct Section with 2 elements at line 1 column 5"},
      {"array of three", three, at("trailing characters", three, "1"), "invalid length 3, expected fewer elements in array",
       "invalid length 3, expected 2 elements in sequence", "invalid length 3, expected 2 elements in sequence"},
  };
  run_table(QV_READERS(vt_section, Section), cases);
}

TEST(CahierVtSection, ListsCompareInOrder) {
  Section s1{"S", {Operation{"a", "A"}, Operation{"b", "B"}}};
  // The same two operations as in s1, in the other order, to show that position counts.
  Section s2{"S", {Operation{"b", "B"}, Operation{"a", "A"}}};
  EXPECT_TRUE(vt_sections_equal({s1}, {s1}));
  EXPECT_FALSE(vt_sections_equal({s1}, {s2}));
  // A list that is a prefix of the other is not equal to it, so the lengths are compared too.
  EXPECT_FALSE(vt_sections_equal({s1}, {s1, s1}));
  Section flipped = s1;
  // The change sits two levels down, in one flag of the second operation, and must still reach the
  // comparison of the lists.
  flipped.operations[1].added = true;
  EXPECT_FALSE(vt_sections_equal({s1}, {flipped}));
  std::string a, b;
  vt_section_to_canonical_json(a, s1);
  vt_section_to_canonical_json(b, flipped);
  // Sections that compare as different must also differ in canonical text.
  EXPECT_NE(a, b);
  EXPECT_EQ(a, vt_section_to_json(s1));
}

// The first four texts are required and written even when empty. The measure and the stamps are
// left out when empty, and liftedReserve when absent.
TEST(CahierVtRecord, EverySourceGivesTheVerdictOfTheTable) {
  const std::string keys = "expected one of `value`, `name`, `date`, `visa`, `measure`, `signedBy`, `signedName`, "
                           "`signedAt`, `liftedReserve`";
  const std::string four = R"({"value":"C","name":"DUPONT","date":"2024-01-31","visa":"JDU"})";
  // `name` and `visa` are both absent; `name` comes first in field order and is the one reported.
  std::string no_name_visa = R"({"value":"C","date":""})";
  std::string no_value = R"({"name":"n"})";
  // One above the largest u32, 4294967295, which another row accepts. The four required texts are
  // present, so the number is the only fault.
  std::string lifted_big = R"({"value":"C","name":"","date":"","visa":"","liftedReserve":4294967296})";
  std::string lifted_negative = R"({"value":"C","name":"","date":"","visa":"","liftedReserve":-1})";
  // A fraction is a wrong type, while -1 and 4294967296 are integers of the right type with a
  // value out of range.
  std::string lifted_fraction = R"({"value":"C","name":"","date":"","visa":"","liftedReserve":3.5})";
  std::string lifted_text = R"({"value":"C","name":"","date":"","visa":"","liftedReserve":"3"})";
  // Null is refused for a text but accepted for liftedReserve, where it means the same as an
  // absent key.
  std::string measure_null = R"({"value":"C","measure":null})";
  std::string capital = R"({"Value":"C"})";
  // Keys match letter for letter; the underscore spelling is an unknown field, not another name
  // for liftedReserve.
  std::string snake = R"({"lifted_reserve":1})";
  std::string ten = R"(["C","","","","","","","",null,1])";
  // Zero and absence are different for liftedReserve: 0 is written back, null is not. An array may
  // stop after the visa; with three elements the fault is index 3, placed at column 11, the
  // closing bracket.
  std::vector<Case> cases = {
      {"the four required texts", four, "", kAsText, kAsText, kAsValue, four},
      {"the same as an array", R"(["C","DUPONT","2024-01-31","JDU"])", "", kAsText, kAsText, kAsValue, four},
      {"empty stamps are not written", R"({"visa":"","value":"","name":"","date":"","measure":"","signedBy":""})", "",
       kAsText, kAsText, kAsValue, R"({"value":"","name":"","date":"","visa":""})"},
      {"a measure before any code",
       R"({"value":"","name":"N","date":"2024-01-31","visa":"V","measure":"12.5","signedBy":"acc","signedName":"Jean DUPONT","signedAt":"2024-01-31T10:00:00.000Z"})",
       "", kAsText, kAsText, kAsValue,
       R"({"value":"","name":"N","date":"2024-01-31","visa":"V","measure":"12.5","signedBy":"acc","signedName":"Jean DUPONT","signedAt":"2024-01-31T10:00:00.000Z"})"},
      {"liftedReserve null is absent", R"({"value":"C","name":"","date":"","visa":"","liftedReserve":null})", "",
       kAsText, kAsText, kAsValue, R"({"value":"C","name":"","date":"","visa":""})"},
      {"liftedReserve 0", R"({"value":"C","name":"","date":"","visa":"","liftedReserve":0})", "", kAsText, kAsText,
       kAsValue, R"({"value":"C","name":"","date":"","visa":"","liftedReserve":0})"},
      {"liftedReserve at the top of u32", R"(["C","","","","","","","",4294967295])", "", kAsText, kAsText, kAsValue,
       R"({"value":"C","name":"","date":"","visa":"","liftedReserve":4294967295})"},
      {"nine elements, the last null", R"(["C","","","","","","","",null])", "", kAsText, kAsText, kAsValue,
       R"({"value":"C","name":"","date":"","visa":""})"},
      {"name and visa missing", no_name_visa, at_end("missing field `name`", no_name_visa)},
      {"value missing", no_value, at_end("missing field `value`", no_value)},
      {"liftedReserve above u32", lifted_big,
       at("invalid value: integer `4294967296`, expected u32", lifted_big, "4294967296")},
      {"liftedReserve negative", lifted_negative, at("invalid value: integer `-1`, expected u32", lifted_negative, "-1")},
      {"liftedReserve with a fraction", lifted_fraction,
       at("invalid type: floating point `3.5`, expected u32", lifted_fraction, "3.5")},
      {"liftedReserve a string", lifted_text, at("invalid type: string \"3\", expected u32", lifted_text, "\"3\"")},
      {"measure null", measure_null, at("invalid type: null, expected a string", measure_null, "null")},
      {"Value with a capital", capital, at("unknown field `Value`, " + keys, capital, "\"Value\"")},
      {"lifted_reserve", snake, at("unknown field `lifted_reserve`, " + keys, snake, "\"lifted_reserve\"")},
      {"array of three", R"(["C","",""])", "invalid length 3, expected struct Record with 9 elements at line 1 column 11"},
      {"array of ten", ten, at("trailing characters", ten, "1"), "invalid length 10, expected fewer elements in array",
       "invalid length 10, expected 9 elements in sequence", "invalid length 10, expected 9 elements in sequence"},
      {"a string", R"("C")", "invalid type: string \"C\", expected struct Record at line 1 column 3"},
  };
  run_table(QV_READERS(vt_record, Record), cases);

  // Nine distinct values fix the meaning of each array position. The text expected below has its
  // keys sorted by name, as the value form does not keep field order.
  auto r = vt_record_from_json(R"(["C","N","D","V","M","B","S","A",7])");
  ASSERT_TRUE(r);
  EXPECT_EQ(qv::json::to_text(vt_record_to_value(*r)),
            R"({"date":"D","liftedReserve":7,"measure":"M","name":"N","signedAt":"A","signedBy":"B","signedName":"S","value":"C","visa":"V"})");
  std::string canonical;
  vt_record_to_canonical_json(canonical, *r);
  EXPECT_EQ(canonical, vt_record_to_json(*r));
  // Both canonical writers must agree with the plain ones for a record with every field set,
  // stamps and lifted reserve included.
  EXPECT_EQ(vt_record_to_canonical_value(*r), vt_record_to_value(*r));
}

// A map key may repeat where a record's own field may not: the later entry replaces the earlier
// one without an error.
TEST(CahierVtRecord, MapOfASheetKeepsTheLaterOfARepeatedKey) {
  using Map = RecordMap;
  auto m = qv::json::from_json<Map>(R"({"op-b":["C","","",""],"op-a":["NC","","",""],"op-b":["NA","","",""]})");
  ASSERT_TRUE(m) << m.error().text();
  // Three entries go in and two remain. ASSERT is used because the lines below read the first
  // entry and look up "op-b".
  ASSERT_EQ(m->size(), 2u);
  // Entries are ordered by key, not by input: "op-a" stands second in the text and comes first
  // here.
  EXPECT_EQ(m->begin()->first, "op-a");
  EXPECT_EQ(m->at("op-b").value, "NA");
  auto v = vt_records_from_value(nlohmann::json::parse(R"({"x":{"value":"C","name":"","date":""}})"));
  ASSERT_FALSE(v);
  // One incomplete record fails the whole map, and the message names the missing field but not the
  // key "x" it was found under.
  EXPECT_EQ(v.error().message, "missing field `visa`");
  // An empty array is not taken for an empty map.
  auto not_map = vt_records_from_value(nlohmann::json::array());
  ASSERT_FALSE(not_map);
  EXPECT_EQ(not_map.error().message, "invalid type: sequence, expected a map");
}

// The row holds two maps with different rules: `cells` is required and written even when empty,
// `lifted` may be absent and is left out when empty.
TEST(CahierVtInstallation, EverySourceGivesTheVerdictOfTheTable) {
  const std::string keys = "expected one of `id`, `label`, `cells`, `name`, `date`, `visa`, `signedBy`, `signedName`, "
                           "`signedAt`, `lifted`";
  const std::string six = R"({"id":"i1","label":"CdV 12","cells":{},"name":"","date":"","visa":""})";
  // An empty map would do, but the key must be there. When the visa is absent too, `cells` is
  // still the one named, as it comes earlier in field order.
  std::string no_cells = R"({"id":"i1","label":"","name":"","date":"","visa":""})";
  std::string no_visa = R"({"id":"i1","label":"","cells":{},"name":"","date":""})";
  std::string no_cells_visa = R"({"id":"i1","label":"","name":"","date":""})";
  std::string cells_null = R"({"cells":null})";
  // The needle ends on the colon before the bracket: the array is refused at its opening, before
  // it is read, and emptiness does not make it a map.
  std::string cells_array = R"({"cells":[]})";
  // Cell values are texts; a number or a null under a cell key fails the row, with the position of
  // that value.
  std::string cell_number = R"({"cells":{"op1":3}})";
  std::string cell_null = R"({"cells":{"op1":null}})";
  std::string signed_null = R"({"signedBy":null})";
  // The lifted numbers follow the u32 rules of a single number: -1 and 4294967296 are invalid
  // values, 3.0 and "3" invalid types.
  std::string lifted_negative = R"({"lifted":{"op1":-1}})";
  std::string lifted_big = R"({"lifted":{"op1":4294967296}})";
  std::string lifted_float = R"({"lifted":{"op1":3.0}})";
  std::string lifted_text = R"({"lifted":{"op1":"3"}})";
  std::string capital = R"({"Label":""})";
  std::string snake = R"({"signed_by":""})";
  // `lift` is a key of a reserve, not of an installation row, and it is not taken for `lifted`.
  std::string lift = R"({"lift":{}})";
  // The second `label` stops the text reader. A parsed value has one label left, and the first
  // thing it lacks is `cells`.
  std::string label_twice = R"({"id":"i1","label":"L","label":"L"})";
  // Six elements are needed; index 5, the visa, is the first one absent.
  std::string five = R"(["i1","L",{},"",""])";
  // The needle "},1" matches the second empty map, the tenth element, and ends on the surplus
  // eleventh.
  std::string eleven = R"(["i1","L",{},"","","","","","",{},1])";
  std::vector<Case> cases = {
      {"the six required keys", six, "", kAsText, kAsText, kAsValue, six},
      {"escaped key and white space", " { \"i\\u0064\" : \"i1\" ,\n\t\"label\":\"CdV 12\",\"cells\" :{ } ,\"name\":\"\",\"date\":\"\",\"visa\":\"\"\r} ",
       "", kAsText, kAsText, kAsValue, six},
      {"signedBy alone among the stamps, lifted empty",
       R"({"id":"i1","label":"L","cells":{"op2":"R3","op1":"NA"},"name":"N","date":"2024-01-31","visa":"V","signedBy":"acc","signedName":"","lifted":{}})",
       "", kAsText, kAsText, kAsValue,
       R"({"id":"i1","label":"L","cells":{"op1":"NA","op2":"R3"},"name":"N","date":"2024-01-31","visa":"V","signedBy":"acc"})"},
      {"maps in byte order, the later of a repeated key kept",
       R"({"id":"i","label":"","cells":{"op2":"a","op10":"b","a1":"c","A1":"d","op2":"e"},"name":"","date":"","visa":"","lifted":{"op2":4294967295,"op10":0}})",
       "", kAsText, kAsText, kAsValue,
       R"({"id":"i","label":"","cells":{"A1":"d","a1":"c","op10":"b","op2":"e"},"name":"","date":"","visa":"","lifted":{"op10":0,"op2":4294967295}})"},
      {"empty object", "{}", "missing field `id` at line 1 column 2"},
      {"cells missing", no_cells, at_end("missing field `cells`", no_cells)},
      {"visa missing", no_visa, at_end("missing field `visa`", no_visa)},
      {"cells and visa missing", no_cells_visa, at_end("missing field `cells`", no_cells_visa)},
      {"cells null", cells_null, at("invalid type: null, expected a map", cells_null, "null")},
      {"cells an array", cells_array, at("invalid type: sequence, expected a map", cells_array, "\"cells\":")},
      {"a cell a number", cell_number, at("invalid type: integer `3`, expected a string", cell_number, "3")},
      {"a cell null", cell_null, at("invalid type: null, expected a string", cell_null, "null")},
      {"signedBy null", signed_null, at("invalid type: null, expected a string", signed_null, "null")},
      {"lifted -1", lifted_negative, at("invalid value: integer `-1`, expected u32", lifted_negative, "-1")},
      {"lifted above u32", lifted_big, at("invalid value: integer `4294967296`, expected u32", lifted_big, "4294967296")},
      {"lifted 3.0", lifted_float, at("invalid type: floating point `3.0`, expected u32", lifted_float, "3.0")},
      {"lifted a string", lifted_text, at("invalid type: string \"3\", expected u32", lifted_text, "\"3\"")},
      {"Label with a capital", capital, at("unknown field `Label`, " + keys, capital, "\"Label\"")},
      {"signed_by", snake, at("unknown field `signed_by`, " + keys, snake, "\"signed_by\"")},
      {"lift", lift, at("unknown field `lift`, " + keys, lift, "\"lift\"")},
      {"label twice", label_twice, at("duplicate field `label`", label_twice, "\"label\"", 2), "missing field `cells`"},
      {"array of six", R"(["i1","CdV 12",{},"","",""])", "", kAsText, kAsText, kAsValue, six},
      {"array of five", five, at_end("invalid length 5, expected struct Installation with 10 elements", five)},
      {"empty array", "[]", "invalid length 0, expected struct Installation with 10 elements at line 1 column 2"},
      {"array of eleven", eleven, at("trailing characters", eleven, "},1"),
       "invalid length 11, expected fewer elements in array", "invalid length 11, expected 10 elements in sequence",
       "invalid length 11, expected 10 elements in sequence"},
      {"a string", R"("i1")", "invalid type: string \"i1\", expected struct Installation at line 1 column 4"},
  };
  run_table(QV_READERS(installation_row, Installation), cases);

  // The literal is raw, so \" and \n reach the reader as JSON escapes; they are decoded in the
  // label and escaped again on writing, while "/" and "é" pass as they are. The cells go in as b,
  // a and must come out as a, b.
  auto row = installation_row_from_json(
      R"(["i","L\"\n/é",{"b":"1","a":"2"},"N","D","V","B","S","A",{"a":3}])");
  ASSERT_TRUE(row);
  EXPECT_EQ(installation_row_to_json(*row),
            R"({"id":"i","label":"L\"\n/é","cells":{"a":"2","b":"1"},"name":"N","date":"D","visa":"V","signedBy":"B","signedName":"S","signedAt":"A","lifted":{"a":3}})");
  // Sorting by name moves `cells` and `date` ahead of `id`. The nested maps read the same in both
  // forms, since their keys are sorted in either case.
  EXPECT_EQ(qv::json::to_text(installation_row_to_value(*row)),
            R"({"cells":{"a":"2","b":"1"},"date":"D","id":"i","label":"L\"\n/é","lifted":{"a":3},"name":"N","signedAt":"A","signedBy":"B","signedName":"S","visa":"V"})");
}

}  // namespace

}  // namespace unit_protocol_cahier_vt_sheet
