// Enclosures whose "data" comes before their "kind", read from JSON text: what is accepted reads equal to the
// same enclosure with its kind first, and what is refused is refused with its exact text and position.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "sample_records.hpp"

namespace unit_domain_json_data_first {
namespace {

using namespace qv::json;
using namespace qv::json::sample;

// A record that skips the keys it does not know, so that part of its data is only skipped.
struct Loose {
  // Has no default, so data without `name` is refused, whereas a missing `level` reads as 0.
  std::string name;
  std::uint8_t level = 0;
  static constexpr auto json_record() {
    // Ignoring a key does not excuse its value from being well formed when the data comes first. A
    // skipped `1e-999` is accepted, but a skipped `[1e999]` is refused as out of range at column
    // 30, the last digit of the number.
    return record("Loose", UnknownKeys::kIgnore, field("name", &Loose::name), field("level", &Loose::level, kDefault));
  }
};

// An enclosure that may hold another enclosure.
struct Outer {
  // The order of the alternatives must match the names in `json_tagged`: the name at index 0
  // selects Loose, index 1 Payload and index 2 Sheet. Changing one list without the other would
  // read data as the wrong type.
  std::variant<Loose, Payload, Sheet> value;
  static constexpr auto json_tagged() {
    // Payload is itself tagged with `kind` and `data`, so the same two key names occur at both
    // levels and the reader has to keep the inner pair apart from the outer one.
    return tagged("Outer", "kind", "data", &Outer::value, std::array<std::string_view, 3>{"loose", "payload", "sheet"});
  }
};

// An enclosure met inside a record, with a field after it.
struct Holder {
  Outer outer;
  // Comes after the enclosure in the text, so reading 3 here shows that the reader went on from
  // the end of the enclosure and not from the end of its data, to which it had to return.
  std::uint32_t n = 0;
  static constexpr auto json_record() {
    return record("Holder", field("outer", &Holder::outer), field("n", &Holder::n, kDefault));
  }
};

enum class Target { kPayload, kOperation, kOuter, kHolder };

// Folds a result into a single string so that both tests can compare with plain equality. The "ok
// " prefix tells an accepted record from an error message, and writing the record back removes
// differences of key order, white space and escapes between two inputs.
template <class T>
std::string outcome(std::string_view text) {
  auto r = from_json<T>(text);
  if (r) return "ok " + to_json(*r);
  return r.error().text();
}

std::string read_as(Target t, std::string_view text) {
  switch (t) {
    case Target::kPayload: return outcome<Payload>(text);
    case Target::kOperation: return outcome<Operation>(text);
    case Target::kOuter: return outcome<Outer>(text);
    case Target::kHolder: return outcome<Holder>(text);
  }
  // Reached when no case matches. The empty string neither starts with "ok " nor equals an
  // expected error, so both tests would fail on it.
  return {};
}

// Must stay above `kProject`, which is built from it: constants of one source file are initialised
// in the order of their definitions.
const std::string U1 = "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b";
// 63 characters long, which the expected columns rely on. After `{"data":` (8 characters) the data
// ends at column 71, and a closing brace straight after it is column 72, where the missing `kind`
// is reported. The `result` mixes integers, a fraction and a null so that a free value is tested
// with several types.
const std::string kSheet = R"({"title":"t","inputs":{"a":"b"},"result":[1,-2,2.5,{"x":null}]})";
// Goes through a text map whose keys are not in sorted order, a null record and a list holding a
// record with its own UUID and map, so that the data read late covers nested structures and not
// just flat fields.
const std::string kProject =
    R"({"name":"n","number":"1","status":"active","details":{"b":"2","a":"1"},"company":null,)"
    R"("records":[{"id":")" + U1 + R"(","kind":"site","parentId":null,"equipmentId":null,"fields":{"k":"v"}}]})";
// The limit is 127 levels in total, and whatever encloses the arrays counts. In a Payload the
// enclosure and the Sheet take two, so 125 are read and 126 refused. Inside an Operation one more
// is taken, so 124 are read and 125 refused.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }
// Inserts `result` as it stands, without checking or escaping, which lets rows plant malformed
// values such as `01` or `[-]`. The text before it is 34 characters long, so within `{"data":` it
// starts at column 43; `01` is refused at 44, on the digit after the zero.
std::string sheet_with_result(const std::string& result) {
  return R"({"title":"t","inputs":{},"result":)" + result + "}";
}
// Puts 283 characters before the payload, so a column inside the payload becomes that column plus
// 283. The unknown field row has a payload of 69 characters and is reported at 283 + 69 = 352.
std::string operation(const std::string& payload) {
  return R"({"schema":1,"operationId":")" + U1 + R"(","organizationId":")" + U1 + R"(","projectId":")" + U1 +
         R"(","entityId":")" + U1 + R"(","baseRevision":4,"dependency":null,"resolves":null,"payload":)" + payload +
         "}";
}

struct Accepted {
  std::string name;
  Target target;
  // May differ from `data_last` by more than key order: some rows add unknown keys, line breaks or
  // escaped key names, none of which may change the record that is read.
  std::string data_first;
  // The reference form, with `kind` first. Its own result is not spelled out in the table, only
  // required to be the same record.
  std::string data_last;
};

// The expected record is not written down anywhere. It is whatever the kind-first form gives, so
// this test relies on that form being checked elsewhere, as the payload rows of the conformance
// table do.
TEST(JsonDataFirst, ReadsEqualToTheKindFirstForm) {
  const std::vector<Accepted> cases = {
      {"sheet", Target::kPayload, R"({"data":)" + kSheet + R"(,"kind":"sheet"})",
       R"({"kind":"sheet","data":)" + kSheet + "}"},
      {"project among other keys", Target::kPayload,
       R"({"x":[1,{"y":"\u00e9"}],"data":)" + kProject + R"(,"v":{},"kind":"project","z":null})",
       R"({"kind":"project","data":)" + kProject + "}"},
      {"kind as a one-key object", Target::kPayload, R"({"data":)" + kSheet + R"(,"kind":{"sheet":null}})",
       R"({"kind":"sheet","data":)" + kSheet + "}"},
      {"escaped and non-ASCII texts", Target::kPayload,
       R"({"data":{"title":"a\"b\\c\u00e9\n’ é","inputs":{"\u006b":"\ud83d\ude00"},"result":"\/"},"kind":"sheet"})",
       R"({"kind":"sheet","data":{"title":"a\"b\\c\u00e9\n’ é","inputs":{"\u006b":"\ud83d\ude00"},"result":"\/"}})"},
      {"white space and lines", Target::kPayload, "{\n  \"data\" : " + kSheet + " ,\n  \"kind\" : \"sheet\"\n}",
       R"({"kind":"sheet","data":)" + kSheet + "}"},
      {"escaped key names", Target::kPayload, R"({"d\u0061ta":)" + kSheet + R"(,"\u006bind":"sheet"})",
       R"({"kind":"sheet","data":)" + kSheet + "}"},
      {"repeated key of a free value keeps the last", Target::kPayload,
       R"({"data":)" + sheet_with_result(R"({"a":1,"a":2})") + R"(,"kind":"sheet"})",
       R"({"kind":"sheet","data":)" + sheet_with_result(R"({"a":1,"a":2})") + "}"},
      {"record in array form", Target::kPayload, R"({"data":[false,"t",{},null,null,null],"kind":"sheet"})",
       R"({"kind":"sheet","data":[false,"t",{},null,null,null]})"},
      {"deepest free value", Target::kPayload, R"({"data":)" + sheet_with_result(nested(125)) + R"(,"kind":"sheet"})",
       R"({"kind":"sheet","data":)" + sheet_with_result(nested(125)) + "}"},
      {"inside a record, fields after it", Target::kOperation,
       operation(R"({"data":)" + kProject + R"(,"kind":"project"})"),
       operation(R"({"kind":"project","data":)" + kProject + "}")},
      {"deepest free value inside a record", Target::kOperation,
       operation(R"({"data":)" + sheet_with_result(nested(124)) + R"(,"kind":"sheet"})"),
       operation(R"({"kind":"sheet","data":)" + sheet_with_result(nested(124)) + "}")},
      {"enclosure in an enclosure, both data first", Target::kOuter,
       R"({"data":{"data":)" + kSheet + R"(,"kind":"sheet"},"kind":"payload"})",
       R"({"kind":"payload","data":{"kind":"sheet","data":)" + kSheet + "}}"},
      {"skipped keys of the data", Target::kOuter,
       R"({"data":{"x":[[1,{"a":"\u00e9"}]],"name":"n","y":1e-999,"level":255},"kind":"loose"})",
       R"({"kind":"loose","data":{"name":"n","level":255}})"},
      {"enclosure inside a record", Target::kHolder, R"({"outer":{"data":{"name":"n"},"kind":"loose"},"n":3})",
       R"({"outer":{"kind":"loose","data":{"name":"n"}},"n":3})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both forms go through the same type and the same reader, so a difference between the two
    // strings can come only from the order and spelling of the input.
    std::string first = read_as(c.target, c.data_first);
    std::string last = read_as(c.target, c.data_last);
    // Needed beside the equality below, because two refusals with the same message would otherwise
    // count as equal readings.
    EXPECT_EQ(first.substr(0, 3), "ok ") << first;
    EXPECT_EQ(first, last);
  }
}

struct Refused {
  std::string name;
  Target target;
  // Often stops short on purpose. The expected message then names what was open at that point, so
  // `{"data":[` ends in a list and `{"data":{` in an object, both at column 9.
  std::string input;
  // Compared whole, including the line and column, so a change in when the reader notices an error
  // shows up here even if the wording stays the same.
  std::string error;  // message and position
};

// Two kinds of error are told apart by their position. Bad syntax, numbers out of range and
// excessive nesting are found while the data is passed over, and are reported where they stand,
// even if the kind turns out to be unknown: `1e999` as the result gives column 8 + 34 + 5 = 47.
// Errors that depend on the record type have to wait for the kind and are reported where the
// reader stands by then.
TEST(JsonDataFirst, RefusesWithTheSameTextAndPosition) {
  const std::string sheet = kSheet;
  // A wrong `title` in data of 37 characters is reported at column 61, the closing brace after
  // `"kind":"sheet"`, and not at the value itself. Spaces after the kind are passed first. If a
  // comma follows, it is not counted: the row with `"z"` gives 34, just before the comma, while
  // the row ending in two spaces and a brace gives 36, the brace itself. With one enclosure in
  // another the outer kind decides, so the inner error moves to column 87, the end of the whole
  // text.
  const std::vector<Refused> cases = {
      // The record's own errors, once its kind is known.
      {"field of the wrong type", Target::kPayload, R"({"data":{"title":5,"inputs":{},"result":null},"kind":"sheet"})",
       "invalid type: integer `5`, expected a string at line 1 column 61"},
      {"text map value of the wrong type", Target::kPayload,
       R"({"data":{"title":"t","inputs":{"a":"\u00e9\"","b":7},"result":null},"kind":"sheet"})",
       "invalid type: integer `7`, expected a string at line 1 column 83"},
      {"data given a string", Target::kPayload, R"({"data":"s\"x","kind":"sheet"})",
       R"(invalid type: string "s\"x", expected struct Sheet at line 1 column 30)"},
      {"data given null", Target::kPayload, R"({"data":null,"kind":"sheet"})",
       "invalid type: null, expected struct Sheet at line 1 column 28"},
      {"array form too long", Target::kPayload, R"({"data":[false,"t",{},null,null,null,1],"kind":"sheet"})",
       "invalid length 7, expected 6 elements in sequence at line 1 column 55"},
      {"array form too short", Target::kPayload, R"({"data":["t"],"kind":"project"})",
       "invalid length 1, expected struct Project with 6 elements at line 1 column 31"},
      {"unknown field", Target::kPayload,
       R"({"data":{"title":"t","inputs":{},"result":null,"extra":1},"kind":"sheet"})",
       "unknown field `extra`, expected one of `deleted`, `title`, `inputs`, `result`, `completedAt`, `version` at "
       "line 1 column 73"},
      {"field given twice", Target::kPayload,
       R"({"data":{"title":"t","title":"u","inputs":{},"result":null},"kind":"sheet"})",
       "duplicate field `title` at line 1 column 75"},
      {"missing field", Target::kPayload, R"({"data":{"title":"t","result":null},"kind":"sheet"})",
       "missing field `inputs` at line 1 column 51"},
      {"integer out of its range", Target::kOuter, R"({"data":{"name":"n","level":300},"kind":"loose"})",
       "invalid value: integer `300`, expected u8 at line 1 column 48"},
      {"integer given a fraction", Target::kOuter, R"({"data":{"name":"n","level":1.5},"kind":"loose"})",
       "invalid type: floating point `1.5`, expected u8 at line 1 column 48"},
      {"UUID of the data", Target::kPayload,
       R"({"data":{"name":"n","number":"1","status":"a","details":{},"company":{"id":"x","name":"c"}},)"
       R"("kind":"project"})",
       "UUID parsing failed: invalid character: expected an optional prefix of `urn:uuid:` followed by "
       "[0-9a-fA-F-], found `x` at 1 at line 1 column 109"},
      {"error after the kind, then more keys", Target::kOuter, R"({"data":{"name":5},"kind":"loose" , "z":1})",
       "invalid type: integer `5`, expected a string at line 1 column 34"},
      {"error at the end of the object", Target::kOuter, R"({"data":{"name":5},"kind":"loose"  })",
       "invalid type: integer `5`, expected a string at line 1 column 36"},
      {"inside a record", Target::kOperation,
       operation(R"({"data":{"title":"t","inputs":{},"result":null,"x":1},"kind":"sheet"})"),
       "unknown field `x`, expected one of `deleted`, `title`, `inputs`, `result`, `completedAt`, `version` at "
       "line 1 column 352"},
      {"inside a record, field after it", Target::kHolder, R"({"outer":{"data":{"name":5},"kind":"loose"},"n":3})",
       "invalid type: integer `5`, expected a string at line 1 column 43"},
      {"inner enclosure's data", Target::kOuter,
       R"({"data":{"data":{"title":5,"inputs":{},"result":null},"kind":"sheet"},"kind":"payload"})",
       "invalid type: integer `5`, expected a string at line 1 column 87"},
      {"inner enclosure's kind", Target::kOuter, R"({"data":{"data":{},"kind":"Sheet"},"kind":"payload"})",
       "unknown variant `Sheet`, expected `project` or `sheet` at line 1 column 52"},
      {"inner enclosure without kind", Target::kOuter, R"({"data":{"data":{}},"kind":"payload"})",
       "missing field `kind` at line 1 column 37"},

      // The kind.
      {"unknown kind", Target::kPayload, R"({"data":)" + sheet + R"(,"kind":"Sheet"})",
       "unknown variant `Sheet`, expected `project` or `sheet` at line 1 column 87"},
      {"kind given a number", Target::kPayload, R"({"data":)" + sheet + R"(,"kind":1})",
       "invalid type: integer `1`, expected string or map at line 1 column 80"},
      {"kind object with a value", Target::kPayload, R"({"data":)" + sheet + R"(,"kind":{"sheet":1}})",
       "invalid type: integer `1`, expected unit at line 1 column 89"},
      {"kind with a bad escape", Target::kPayload, R"({"data":)" + sheet + R"(,"kind":"sh\eet"})",
       "invalid escape at line 1 column 84"},

      // Numbers and strings of the data, refused before its kind is read.
      {"number with a leading zero", Target::kPayload, R"({"data":)" + sheet_with_result("01") + R"(,"kind":"sheet"})",
       "invalid number at line 1 column 44"},
      {"minus alone", Target::kPayload, R"({"data":)" + sheet_with_result("[-]") + R"(,"kind":"sheet"})",
       "invalid number at line 1 column 45"},
      {"fraction without digits", Target::kPayload, R"({"data":)" + sheet_with_result("1.e3") + R"(,"kind":"sheet"})",
       "invalid number at line 1 column 45"},
      {"number out of range", Target::kPayload, R"({"data":)" + sheet_with_result("[1e999]") + R"(,"kind":"sheet"})",
       "number out of range at line 1 column 48"},
      {"number out of range in a skipped key", Target::kOuter,
       R"({"data":{"name":"n","x":[1e999]},"kind":"loose"})", "number out of range at line 1 column 30"},
      {"number out of range, unknown kind", Target::kPayload,
       R"({"data":)" + sheet_with_result("1e999") + R"(,"kind":"Sheet"})", "number out of range at line 1 column 47"},
      {"bad escape", Target::kPayload, R"({"data":{"title":"\q","inputs":{},"result":null},"kind":"sheet"})",
       "invalid escape at line 1 column 20"},
      {"bad escape in a key", Target::kPayload, R"({"data":{"ti\xle":"t"},"kind":"sheet"})",
       "invalid escape at line 1 column 14"},
      {"bad escape in a skipped key", Target::kOuter, R"({"data":{"name":"n","x":"\q"},"kind":"loose"})",
       "invalid escape at line 1 column 27"},
      {"short unicode escape", Target::kPayload, R"({"data":{"title":"\u00g1"},"kind":"sheet"})",
       "invalid escape at line 1 column 23"},
      {"lone surrogate", Target::kPayload, R"({"data":{"title":"\ud800"},"kind":"sheet"})",
       "lone leading surrogate in hex escape at line 1 column 24"},
      {"invalid UTF-8", Target::kPayload, "{\"data\":{\"title\":\"\xc3\x28\"},\"kind\":\"sheet\"}",
       "invalid unicode code point at line 1 column 19"},
      {"control character", Target::kPayload, "{\"data\":{\"title\":\"a\tb\"},\"kind\":\"sheet\"}",
       R"(control character (\u0000-\u001F) found while parsing a string at line 1 column 20)"},
      {"missing comma in the data", Target::kPayload, R"({"data":{"title":"t" "inputs":{}},"kind":"sheet"})",
       "expected `,` or `}` at line 1 column 22"},
      {"trailing comma in the data", Target::kPayload, R"({"data":[1,],"kind":"sheet"})",
       "trailing comma at line 1 column 12"},
      {"missing comma after the data", Target::kPayload, R"({"data":)" + sheet + R"( "kind":"sheet"})",
       "expected `,` or `}` at line 1 column 73"},

      // The keys of the enclosure.
      {"no kind", Target::kPayload, R"({"data":)" + sheet + "}", "missing field `kind` at line 1 column 72"},
      {"no kind, other keys", Target::kPayload, R"({"data":)" + sheet + R"(,"x":1})",
       "missing field `kind` at line 1 column 78"},
      {"no data", Target::kPayload, R"({"x":1,"kind":"sheet"})", "missing field `data` at line 1 column 22"},
      {"data twice before the kind", Target::kPayload,
       R"({"data":)" + sheet + R"(,"data":)" + sheet + R"(,"kind":"sheet"})",
       "duplicate field `data` at line 1 column 78"},
      {"data again after the kind", Target::kPayload,
       R"({"data":)" + sheet + R"(,"kind":"sheet","data":)" + sheet + "}",
       "duplicate field `data` at line 1 column 93"},
      {"kind twice", Target::kPayload, R"({"data":)" + sheet + R"(,"kind":"sheet","kind":"sheet"})",
       "duplicate field `kind` at line 1 column 93"},
      {"data twice, unknown kind", Target::kPayload,
       R"({"data":)" + sheet + R"(,"kind":"Sheet","data":)" + sheet + "}",
       "unknown variant `Sheet`, expected `project` or `sheet` at line 1 column 86"},

      // The nesting budget.
      {"too deep", Target::kPayload, R"({"data":)" + sheet_with_result(nested(126)) + R"(,"kind":"sheet"})",
       "recursion limit exceeded at line 1 column 168"},
      {"too deep inside a record", Target::kOperation,
       operation(R"({"data":)" + sheet_with_result(nested(125)) + R"(,"kind":"sheet"})"),
       "recursion limit exceeded at line 1 column 450"},
      {"too deep in a skipped key", Target::kOuter,
       R"({"data":{"name":"n","x":)" + nested(200) + R"(},"kind":"loose"})",
       "recursion limit exceeded at line 1 column 150"},
      {"too deep, unknown kind", Target::kPayload, R"({"data":)" + nested(200) + R"(,"kind":"Sheet"})",
       "recursion limit exceeded at line 1 column 135"},

      // Truncated texts.
      {"truncated after an open array", Target::kPayload, R"({"data":[)",
       "EOF while parsing a list at line 1 column 9"},
      {"truncated after an open object", Target::kPayload, R"({"data":{)",
       "EOF while parsing an object at line 1 column 9"},
      {"truncated inside the data", Target::kPayload, R"({"data":{"title":"t")",
       "EOF while parsing an object at line 1 column 20"},
      {"truncated in a string of the data", Target::kPayload, R"({"data":{"title":"t)",
       "EOF while parsing a string at line 1 column 19"},
      {"truncated in a list of the data", Target::kPayload, R"({"data":{"title":"t","inputs":{},"result":[1,)",
       "EOF while parsing a value at line 1 column 45"},
      {"truncated in a number of the data", Target::kPayload, R"({"data":{"title":"t","inputs":{},"result":1.)",
       "EOF while parsing a value at line 1 column 44"},
      {"truncated after the data", Target::kPayload, R"({"data":)" + sheet,
       "EOF while parsing an object at line 1 column 71"},
      {"truncated after its comma", Target::kPayload, R"({"data":)" + sheet + ",",
       "EOF while parsing a value at line 1 column 72"},
      {"truncated in the kind", Target::kPayload, R"({"data":)" + sheet + R"(,"kind":"sh)",
       "EOF while parsing a string at line 1 column 82"},
      {"truncated after the kind", Target::kPayload, R"({"data":)" + sheet + R"(,"kind":"sheet")",
       "EOF while parsing an object at line 1 column 86"},
      {"truncated after the data, inside a record", Target::kHolder, R"({"outer":{"data":{"name":"n"})",
       "EOF while parsing an object at line 1 column 29"},
  };
  // The checks do not abort, so a change that shifts many columns shows all affected rows in one
  // run.
  for (const auto& c : cases) {
    // An input accepted by mistake yields a string starting with "ok ", which equals no expected
    // error, so acceptance needs no check of its own and the failure shows the record that was
    // read.
    EXPECT_EQ(read_as(c.target, c.input), c.error) << c.name;
  }
}

}  // namespace
}  // namespace unit_domain_json_data_first
