// One table of inputs, each read through every source: JSON text, bytes, a borrowed and an owned parsed
// value, content buffered from the text and content buffered from the parsed value. Each row gives the
// exact verdict of each source.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "sample_records.hpp"

namespace unit_domain_json_conformance {
namespace {

using namespace qv::json;
using namespace qv::json::sample;

// Sentinels of the expectation columns.
const std::string kAsText = "<as text>";     // the text message without its position
// Resolved against the `value` column after that column has itself been resolved, so with both
// left at their defaults the chain ends at the text message without its position.
const std::string kAsValue = "<as value>";   // the parsed-value message
// Used in the `value` column. The test then checks that parsing failed and leaves the three
// sources built on a parsed value unjudged, so `content_of_value` has no effect in such a row.
const std::string kNotJson = "<not json>";   // the parser of parsed values refuses the text itself

// A default-constructed Outcome is a refusal with an empty message. That state meets no
// expectation, since an empty expectation demands `ok` and any other demands its own text, so a
// source that was not run cannot pass by accident.
struct Outcome {
  bool ok = false;
  std::string message;  // error text (with position when the source has one)
  std::string written;  // compact text of the record read
};

// `value_ref`, `value` and `content_of_value` are filled only when `value_parsed` is true.
// Otherwise they keep the default refusal, so look at `value_parsed` before judging them.
struct Outcomes {
  Outcome text, bytes, value_ref, value, content, content_of_value;
  bool value_parsed = false;
};

// Writes an accepted record back with `to_json`, so that sources can be compared by what they read
// and not merely by having accepted. `r.error()` is reached only on the refusing branch.
template <class T>
Outcome outcome(const ReadResult<T>& r) {
  if (r) return {true, "", to_json(*r)};
  return {false, r.error().text(), ""};
}

// Runs one input through all the sources for a single record type. Nothing stops at the first
// refusal, because the table gives a verdict per source and these may differ for the same input.
template <class T>
Outcomes read_all(const std::string& input) {
  Outcomes o;
  o.text = outcome(from_json<T>(input));
  // The span covers the string's own storage and carries its length, so a zero byte would not end
  // the input early. Viewing `char` data through `std::uint8_t` is allowed because that is the
  // unsigned character type.
  o.bytes = outcome(from_bytes<T>(std::span(reinterpret_cast<const std::uint8_t*>(input.data()), input.size())));
  // Buffering can fail before `T` plays any part, and that failure is then recorded as the verdict
  // of this source. With 200 nested arrays under a key that Receipt ignores, the text source skips
  // them and accepts, while the buffered source answers "recursion limit exceeded".
  auto buffered = buffer_text(input);
  o.content = buffered ? outcome(from_content<T>(std::move(*buffered))) : Outcome{false, buffered.error().text(), ""};
  // With no callback and exceptions turned off, nlohmann returns a discarded value for malformed
  // text instead of throwing, so a bad input becomes a checkable state and the loop over the table
  // goes on.
  auto parsed = nlohmann::json::parse(input, nullptr, false);
  if (!parsed.is_discarded()) {
    o.value_parsed = true;
    // The copy serves twice: first as the witness that the borrowed read changed nothing, then as
    // the value handed over to `from_value`. The comparison has to come before the move, since a
    // moved-from value proves nothing.
    nlohmann::json copy = parsed;
    o.value_ref = outcome(from_value_ref<T>(parsed));
    EXPECT_EQ(parsed, copy) << "a borrowed value is left unchanged";
    o.value = outcome(from_value<T>(std::move(copy)));
    // Buffers from `parsed`, which has only been borrowed so far. `copy` can no longer be used
    // here because it was moved from just above.
    auto held = buffer_value(parsed);
    o.content_of_value = held ? outcome(from_content<T>(std::move(*held))) : Outcome{false, held.error().text(), ""};
  }
  return o;
}

// Names a record type at run time, so that rows of different types can sit in one vector. A new
// enumerator also needs its case in `read_target`.
enum class Target { kOperation, kState, kCursor, kReceipt, kDecision, kCompany, kProject, kSheet, kPayload, kBook,
                    kBlock, kUuids, kAny };

// Turns the run-time name into the template argument of `read_all`. `kUuids` and `kAny` read a
// bare list and a free JSON value, which puts UUID parsing and the nesting limit to the test
// without a record around them.
Outcomes read_target(Target t, const std::string& input) {
  switch (t) {
    case Target::kOperation: return read_all<Operation>(input);
    case Target::kState: return read_all<State>(input);
    case Target::kCursor: return read_all<Cursor>(input);
    case Target::kReceipt: return read_all<Receipt>(input);
    case Target::kDecision: return read_all<Decision>(input);
    case Target::kCompany: return read_all<Company>(input);
    case Target::kProject: return read_all<Project>(input);
    case Target::kSheet: return read_all<Sheet>(input);
    case Target::kPayload: return read_all<Payload>(input);
    case Target::kBook: return read_all<Book>(input);
    case Target::kBlock: return read_all<Block>(input);
    case Target::kUuids: return read_all<std::vector<Uuid>>(input);
    case Target::kAny: return read_all<nlohmann::json>(input);
  }
  // Reached when no case matches. The empty result holds refusals without a message, so the row
  // fails in the test, whether it expects acceptance or an error.
  return {};
}

// Rows are filled by position, and members left out at the end take the initialisers below. A row
// may therefore stop after `text`; inserting a member in the middle would shift the values of the
// existing rows.
struct Case {
  std::string name;
  Target target;
  std::string input;
  // Applies to both the text and the bytes source, which must agree down to the column.
  std::string text;                // "" accepted, else the message with its position
  // Needs its own verdict where parsing into a value loses information. An object there holds one
  // value per key, so the Cursor row with `sequence` 7 and then 8 is a duplicate for the text
  // source but is accepted here and written back with 8.
  std::string value = kAsText;     // borrowed and owned parsed value
  // Content buffered from text keeps repeated keys, so a duplicate is still refused by this source
  // and the default usually fits. Any position given here is removed before comparing.
  std::string content = kAsText;   // content buffered from the text
  std::string content_of_value = kAsValue;
  // Left empty, the written text is not compared with the table, but the text and borrowed-value
  // results are still compared with each other.
  std::string written = "";        // when accepted and not empty: the compact text written back
};

std::string strip_position(const std::string& m) {
  auto at = m.rfind(" at line ");
  return at == std::string::npos ? m : m.substr(0, at);
}

// Its 36 characters are built into the expected columns. `{"id":"` is 7 characters, the UUID
// brings that to 43 and its closing quote to 44, which is the column of the unfinished object row.
// A value of another length would move many positions.
const std::string U1 = "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b";
const std::string U2 = "00000000-0000-0000-0000-000000000000";

// Adds the quotes and escapes nothing, so the argument must not contain quotes, backslashes or
// control characters.
std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// The required members of a Cursor without braces, so a row can put keys before or after them; the
// defaulted `prefixDigest` is left out on purpose. The text is 192 characters long. After `{` that
// makes 193, and `,"sequence"` ends at 204, the column of the duplicate key error: a key is judged
// once its closing quote has been read.
std::string cursor_body() {
  return R"("epoch":)" + quoted(U1) + R"(,"sequence":7,"authorizationRevision":2,"organizationId":)" + quoted(U1) +
         R"(,"accountId":)" + quoted(U2);
}

const std::string kProjectData = R"({"name":"a","number":"1","status":"active","details":{}})";
// Reading and writing are not mirror images: `company` and `records` may be absent from the input
// but are written as `null` and `[]`. Rows that read `kProjectData` must therefore expect this
// text and not their own input.
const std::string kProjectWritten = R"({"name":"a","number":"1","status":"active","details":{},"company":null,"records":[]})";

// Gives `depth` levels in 2 * `depth` characters. 127 levels are read, and 128 are refused at the
// 128th opening bracket. An enclosing record uses up a level: in a Sheet, 126 are read and 127
// refused, at column 34 + 127 = 161, where 34 is the length of the text before the first bracket.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The expected columns tell how much input was consumed when the error was noticed. A scalar is
// read to its end before its type is refused, so `{"name":5` gives column 9, whereas an opening
// bracket is merely looked at, so `{"name":[` gives column 8. A missing field is noticed at the
// closing brace of its object: `{}` gives column 2. Keep this in mind when working out the column
// for a new row.
std::vector<Case> cases() {
  // Lists the keys in declared order, including the defaulted `prefixDigest` that the input does
  // not contain. The wording depends on the count: with two keys, as in Company, the message reads
  // "expected `id` or `name`" without "one of".
  const std::string kCursorKeys =
      "expected one of `prefixDigest`, `epoch`, `sequence`, `authorizationRevision`, `organizationId`, `accountId`";
  // The optional `dependency` and `resolves` are named too, since they are known keys even when
  // absent. The row that uses this text appends the position itself.
  const std::string kOperationKeys =
      "expected one of `schema`, `operationId`, `organizationId`, `projectId`, `entityId`, `baseRevision`, "
      "`dependency`, `resolves`, `payload`";
  // Left open, with no closing brace or trailing comma, and without the required `baseRevision`,
  // so that rows can vary that field. It is 221 characters long: adding `,"baseRevision":` makes
  // 237, and a `null` after it ends at 241, the column of the null error.
  std::string op_head = R"({"schema":1,"operationId":")" + U1 + R"(","organizationId":")" + U1 + R"(","projectId":")" +
                        U1 + R"(","entityId":")" + U1 + R"(")";
  // One member of 92 characters, without a comma or the closing brace. Joined straight to the head
  // it gives 221 + 1 + 92 + 1 = 315, the column at which the missing `baseRevision` is reported.
  std::string op_payload = R"("payload":{"kind":"project","data":)" + kProjectData + "}";
  // In array form a missing element is excused only when its field has a default; being optional
  // is not enough. A Project of four elements is refused with "invalid length 4" because `company`
  // must be present, while a fifth element of `null` is enough, as `records` is defaulted. The
  // length in the message is the index of the first element that is needed: `[]` for a Book
  // reports 2, since two defaulted fields come before `state`.
  std::vector<Case> c = {
      // Keys: duplicate, unknown, missing.
      {"duplicate key", Target::kCursor, "{" + cursor_body() + R"(,"sequence":8})",
       "duplicate field `sequence` at line 1 column 204", "", kAsText, "",
       R"({"prefixDigest":"","epoch":")" + U1 + R"(","sequence":8,"authorizationRevision":2,"organizationId":")" + U1 +
           R"(","accountId":")" + U2 + R"("})"},
      {"duplicate key with equal values", Target::kCompany,
       R"({"id":")" + U1 + R"(","name":"n","name":"n"})", "duplicate field `name` at line 1 column 62", ""},
      {"unknown key lists the keys in declared order", Target::kCursor, "{" + cursor_body() + R"(,"extra":1})",
       "unknown field `extra`, " + kCursorKeys + " at line 1 column 201"},
      {"unknown key of a two-field record", Target::kCompany, R"({"ID":")" + U1 + R"("})",
       "unknown field `ID`, expected `id` or `name` at line 1 column 5"},
      {"unknown key after unescaping", Target::kCompany, R"({"i\u0064":")" + U1 + R"(","name":"n"})", ""},
      {"ignored unknown keys, repeated", Target::kReceipt,
       R"({"x":[1,{"y":null}],"operationId":")" + U1 + R"(","x":2,"status":"accepted"})", "", kAsText, kAsText,
       kAsValue, R"({"operationId":")" + U1 + R"(","status":"accepted","code":null,"state":null})"},
      {"missing field", Target::kOperation, op_head + "," + op_payload + "}",
       "missing field `baseRevision` at line 1 column 315"},
      {"required field given null", Target::kOperation, op_head + R"(,"baseRevision":null,)" + op_payload + "}",
       "invalid type: null, expected i64 at line 1 column 241"},
      {"optional fields absent or null", Target::kOperation,
       op_head + R"(,"baseRevision":0,"dependency":null,)" + op_payload + "}", "", kAsText, kAsText, kAsValue,
       op_head + R"(,"baseRevision":0,"dependency":null,"resolves":null,)" + R"("payload":{"kind":"project","data":)" +
           kProjectWritten + "}}"},
      {"unknown key of an operation", Target::kOperation,
       op_head + R"(,"baseRevision":0,"extra":1,)" + op_payload + "}", "unknown field `extra`, " + kOperationKeys +
       " at line 1 column 246"},
      {"first missing in declared order", Target::kProject, R"({"status":"x"})",
       "missing field `name` at line 1 column 14"},
      {"defaulted field absent", Target::kCursor, "{" + cursor_body() + "}", ""},
      {"defaulted field given null", Target::kCursor, R"({"prefixDigest":null,)" + cursor_body() + "}",
       "invalid type: null, expected a string at line 1 column 20"},
      {"empty object", Target::kBook, "{}", "missing field `state` at line 1 column 2"},
      {"null then the same optional key", Target::kBook, R"({"state":"s","trashedAt":null,"trashedAt":"t","number":1})",
       "duplicate field `trashedAt` at line 1 column 41", ""},

      // Array form.
      {"array form", Target::kCompany, R"([")" + U1 + R"(","n"])", "", kAsText, kAsText, kAsValue,
       R"({"id":")" + U1 + R"(","name":"n"})"},
      {"short array", Target::kProject, R"(["a","1","active",{}])",
       "invalid length 4, expected struct Project with 6 elements at line 1 column 21"},
      {"short array ending in a defaulted field", Target::kProject, R"(["a","1","active",{},null])", "", kAsText,
       kAsText, kAsValue, kProjectWritten},
      {"empty array skips leading defaults", Target::kBook, "[]", "invalid length 2, expected struct Book with 7 elements at line 1 column 2"},
      {"array cut inside a default", Target::kBook, R"(["vt","ig","s",null,3])", "", kAsText, kAsText, kAsValue,
       R"({"state":"s","trashedAt":null,"number":3,"previousEdition":null})"},
      {"optional element is still needed", Target::kReceipt, R"([")" + U1 + R"(","accepted"])",
       "invalid length 2, expected struct Receipt with 4 elements at line 1 column 51"},
      {"array may stop before a defaulted optional", Target::kDecision, R"([")" + U1 + R"(",true])", ""},
      {"one element too many", Target::kCompany, R"([")" + U1 + R"(","n",1])",
       "trailing characters at line 1 column 45", "invalid length 3, expected fewer elements in array",
       "invalid length 3, expected 2 elements in sequence", "invalid length 3, expected 2 elements in sequence"},
      {"trailing comma", Target::kCompany, R"([")" + U1 + R"(","n",])", "trailing comma at line 1 column 45",
       kNotJson, "trailing comma at line 1 column 45"},

      // Types.
      {"record given a scalar", Target::kCursor, R"("x")", "invalid type: string \"x\", expected struct Cursor at line 1 column 3"},
      {"record given null", Target::kBook, "null", "invalid type: null, expected struct Book at line 1 column 4"},
      {"text given a number", Target::kProject, R"({"name":5,"number":"1","status":"a","details":{}})",
       "invalid type: integer `5`, expected a string at line 1 column 9"},
      {"text given an array", Target::kProject, R"({"name":[],"number":"1","status":"a","details":{}})",
       "invalid type: sequence, expected a string at line 1 column 8"},
      {"list given null", Target::kProject, R"({"name":"a","number":"1","status":"a","details":{},"records":null})",
       "invalid type: null, expected a sequence at line 1 column 65"},
      {"text map given null", Target::kProject, R"({"name":"a","number":"1","status":"a","details":null})",
       "invalid type: null, expected a map at line 1 column 52"},
      {"text map value not a string", Target::kProject, R"({"name":"a","number":"1","status":"a","details":{"k":1}})",
       "invalid type: integer `1`, expected a string at line 1 column 54"},
      {"text map keeps the last of a repeated key", Target::kProject,
       R"({"name":"a","number":"1","status":"a","details":{"b":"2","a":"1","b":"3","B":"0"}})", "", kAsText, kAsText,
       kAsValue, R"({"name":"a","number":"1","status":"a","details":{"B":"0","a":"1","b":"3"},"company":null,"records":[]})"},
      {"boolean given a string", Target::kDecision, R"({"projectId":")" + U1 + R"(","allowed":"true"})",
       "invalid type: string \"true\", expected a boolean at line 1 column 68"},
      {"nested record given a number", Target::kProject, R"({"name":"a","number":"1","status":"a","details":{},"company":5})",
       "invalid type: integer `5`, expected struct Company at line 1 column 62"},
      {"string escapes in messages", Target::kBook, R"({"state":"s","number":"a\"b\\c\n"})",
       R"(invalid type: string "a\"b\\c\n", expected u32 at line 1 column 33)"},

      // Integers.
      {"1.0 for an integer", Target::kCursor, R"({"sequence":1.0,)" + cursor_body().substr(cursor_body().find(",\"auth") + 1) + R"(,"epoch":")" + U1 + "\"}",
       "invalid type: floating point `1.0`, expected i64 at line 1 column 15"},
      {"1e3 for an integer", Target::kBook, R"({"state":"s","number":1e3})",
       "invalid type: floating point `1000.0`, expected u32 at line 1 column 25"},
      {"largest i64", Target::kOperation, op_head + R"(,"baseRevision":9223372036854775807,)" + op_payload + "}", ""},
      {"smallest i64", Target::kOperation, op_head + R"(,"baseRevision":-9223372036854775808,)" + op_payload + "}", ""},
      {"i64 overflow", Target::kOperation, op_head + R"(,"baseRevision":9223372036854775808,)" + op_payload + "}",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 256"},
      {"u32 overflow", Target::kBook, R"({"state":"s","number":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 32"},
      {"largest u32", Target::kBook, R"({"state":"s","number":4294967295})", ""},
      {"negative u32", Target::kBook, R"({"state":"s","number":-1})",
       "invalid value: integer `-1`, expected u32 at line 1 column 24"},
      {"beyond u64 is a float", Target::kBook, R"({"state":"s","number":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e19`, expected u32 at line 1 column 42"},
      {"u8 range", Target::kBlock, R"({"review":"draft","level":256})",
       "invalid value: integer `256`, expected u8 at line 1 column 29"},
      {"floats accept integers", Target::kBlock, R"({"review":"draft","level":1,"widths":[120,80.5,1e2],"bounds":[0,1,2,3]})",
       "", kAsText, kAsText, kAsValue,
       R"({"review":"draft","level":1,"widths":[120.0,80.5,100.0],"bounds":[0.0,1.0,2.0,3.0]})"},
      {"fixed array too short", Target::kBlock, R"({"review":"draft","level":1,"bounds":[0,1,2]})",
       "invalid length 3, expected an array of length 4 at line 1 column 44"},
      {"number out of range", Target::kBlock, R"({"review":"draft","level":1,"widths":[1e400]})",
       "number out of range at line 1 column 43", kNotJson},

      // Enumerations.
      {"unknown enumeration word", Target::kBlock, R"({"review":"Draft","level":1})",
       "unknown variant `Draft`, expected one of `draft`, `to_review`, `published` at line 1 column 17"},
      {"enumeration word as a one-key object", Target::kBlock, R"({"review":{"to_review":null},"level":1})", "",
       kAsText, kAsText, kAsValue, R"({"review":"to_review","level":1})"},

      // UUIDs.
      {"UUID in its four forms, either case", Target::kUuids,
       R"(["6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B","6f1c2a3b4d5e4f608a7b9c0d1e2f3a4b","{6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b}","urn:uuid:6f1c2a3b-4d5e-4f60-8A7B-9c0d1e2f3a4b"])",
       "", kAsText, kAsText, kAsValue,
       "[\"" + U1 + "\",\"" + U1 + "\",\"" + U1 + "\",\"" + U1 + "\"]"},
      {"nil UUID", Target::kUuids, R"(["00000000-0000-0000-0000-000000000000","00000000000000000000000000000000"])", ""},
      {"UUID one digit short", Target::kUuids, R"(["6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4"])",
       "UUID parsing failed: invalid group length in group 4: expected 12, found 11 at line 1 column 38"},
      {"UUID with a bad character", Target::kUuids, R"(["6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4g"])",
       "UUID parsing failed: invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], found `g` at 36 at line 1 column 39"},
      {"UUID given a number", Target::kUuids, "[5]", "invalid type: integer `5`, expected a formatted UUID string at line 1 column 2"},

      // Nesting and text grammar.
      {"127 levels read", Target::kAny, nested(127), ""},
      {"128 levels refused", Target::kAny, nested(128), "recursion limit exceeded at line 1 column 128"},
      {"levels count from the outermost record", Target::kSheet,
       R"({"title":"t","inputs":{},"result":)" + nested(126) + "}", ""},
      {"levels count from the outermost record, one more", Target::kSheet,
       R"({"title":"t","inputs":{},"result":)" + nested(127) + "}", "recursion limit exceeded at line 1 column 161"},
      {"skipped values are not counted", Target::kReceipt,
       R"({"x":)" + nested(200) + R"(,"operationId":")" + U1 + R"(","status":"s"})", "", kAsText,
       // Content is held whole, before the type that would skip part of it is known.
       "recursion limit exceeded", "recursion limit exceeded"},
      {"lone leading surrogate", Target::kCompany, R"({"id":")" + U1 + R"(","name":"\ud800"})",
       "lone leading surrogate in hex escape at line 1 column 59", kNotJson},
      {"lone trailing surrogate", Target::kCompany, R"({"id":")" + U1 + R"(","name":"\udc00x"})",
       "lone trailing surrogate in hex escape at line 1 column 59", kNotJson},
      {"surrogate pair", Target::kCompany, R"({"id":")" + U1 + R"(","name":"\ud83d\ude00 \u00e9’"})", "", kAsText,
       kAsText, kAsValue, R"({"id":")" + U1 + R"(","name":"😀 é’"})"},
      {"invalid UTF-8", Target::kCompany, "{\"id\":\"" + U1 + "\",\"name\":\"\xc3\x28\"}",
       "invalid unicode code point at line 1 column 54", kNotJson},
      {"control character in a string", Target::kCompany, "{\"id\":\"" + U1 + "\",\"name\":\"a\tb\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 55", kNotJson},
      {"trailing characters", Target::kCompany, R"({"id":")" + U1 + R"(","name":"n"} {})",
       "trailing characters at line 1 column 58", kNotJson},
      {"white space around the value", Target::kCompany, " \r\n\t{\"id\":\"" + U1 + "\",\"name\":\"n\"}\n ", ""},
      {"position on a later line", Target::kCompany, "{\n  \"id\": \"" + U1 + "\",\n  \"name\": 5\n}",
       "invalid type: integer `5`, expected a string at line 3 column 11"},
      {"empty input", Target::kCompany, "", "EOF while parsing a value at line 1 column 0", kNotJson},
      {"unfinished object", Target::kCompany, R"({"id":")" + U1 + R"(")", "EOF while parsing an object at line 1 column 44",
       kNotJson},

      // Tagged payloads: data before kind.
      {"kind before data", Target::kPayload, R"({"kind":"project","data":)" + kProjectData + "}", "", kAsText, kAsText,
       kAsValue, R"({"kind":"project","data":)" + kProjectWritten + "}"},
      {"data before kind", Target::kPayload, R"({"data":)" + kProjectData + R"(,"kind":"project"})", "", kAsText,
       kAsText, kAsValue, R"({"kind":"project","data":)" + kProjectWritten + "}"},
      {"bad data after kind", Target::kPayload, R"({"kind":"project","data":{"name":"a"}})",
       "missing field `number` at line 1 column 37"},
      {"bad data before kind", Target::kPayload, R"({"data":{"name":"a"},"kind":"project"})",
       "missing field `number` at line 1 column 38"},
      {"data before kind keeps repeated keys", Target::kPayload,
       R"({"data":{"name":"a","name":"b"},"kind":"project"})", "duplicate field `name` at line 1 column 49",
       "missing field `number`", "duplicate field `name`"},
      {"second kind", Target::kPayload, R"({"kind":"project","data":)" + kProjectData + R"(,"kind":"project"})",
       "duplicate field `kind` at line 1 column 88", ""},
      {"second data", Target::kPayload, R"({"data":{"title":"t","inputs":{},"result":1},"kind":"sheet","data":{}})",
       "duplicate field `data` at line 1 column 66", "missing field `title`", "duplicate field `data`"},
      {"other keys skipped", Target::kPayload, R"({"note":[1],"kind":"project","data":)" + kProjectData + R"(,"v":{}})",
       "", kAsText, kAsText, kAsValue, R"({"kind":"project","data":)" + kProjectWritten + "}"},
      {"only data", Target::kPayload, R"({"data":)" + kProjectData + "}", "missing field `kind` at line 1 column 65"},
      {"only kind", Target::kPayload, R"({"kind":"project"})", "missing field `data` at line 1 column 18"},
      {"unknown kind", Target::kPayload, R"({"kind":"Project","data":{}})",
       "unknown variant `Project`, expected `project` or `sheet` at line 1 column 17"},
      {"kind as a one-key object", Target::kPayload,
       R"({"kind":{"sheet":null},"data":{"title":"t","inputs":{},"result":null}})", "", kAsText, kAsText, kAsValue,
       R"({"kind":"sheet","data":{"title":"t","inputs":{},"result":null,"completedAt":null,"version":null}})"},
      {"kind object with a value", Target::kPayload, R"({"kind":{"sheet":1},"data":{}})",
       "invalid type: integer `1`, expected unit at line 1 column 18"},
      {"kind object with two keys", Target::kPayload, R"({"kind":{"sheet":null,"project":null},"data":{}})",
       "invalid value: map, expected map with a single key at line 1 column 31"},
      {"kind as a number", Target::kPayload, R"({"kind":0,"data":{}})",
       "invalid type: integer `0`, expected string or map at line 1 column 9"},
      {"payload array form", Target::kPayload, R"(["project",)" + kProjectData + "]", "", kAsText, kAsText, kAsValue,
       R"({"kind":"project","data":)" + kProjectWritten + "}"},
      {"payload array of one", Target::kPayload, R"(["sheet"])",
       "invalid length 1, expected adjacently tagged enum Payload at line 1 column 9"},
      {"payload array with an object tag", Target::kPayload, R"([{"sheet":null},{}])",
       "invalid type: map, expected variant identifier at line 1 column 1"},
      {"payload given null", Target::kPayload, "null",
       "invalid type: null, expected adjacently tagged enum Payload at line 1 column 4"},
  };
  return c;
}

TEST(JsonConformance, EverySourceGivesTheVerdictOfTheTable) {
  // The vector returned by `cases()` lives until the loop ends, so the reference to a row stays
  // valid throughout its pass.
  for (const Case& c : cases()) {
    // All rows share one test, so the trace is what names the row in a failure. The input is cut
    // at 200 characters because the nesting rows are long; `substr` accepts shorter and empty
    // inputs.
    SCOPED_TRACE(c.name + ": " + c.input.substr(0, 200));
    Outcomes o = read_target(c.target, c.input);
    // An empty `want` demands acceptance and anything else demands a refusal with exactly that
    // text. The checks do not abort, so one source failing still lets the others be reported.
    auto expect = [&](const Outcome& got, const std::string& want, const char* source) {
      if (want.empty()) {
        EXPECT_TRUE(got.ok) << source << ": " << got.message;
        // Skipped for a refused read, whose `written` is empty and would merely add a second
        // failure for the same cause.
        if (got.ok && !c.written.empty()) {
          EXPECT_EQ(got.written, c.written) << source;
        }
      } else {
        EXPECT_FALSE(got.ok) << source << " accepted: " << got.written;
        EXPECT_EQ(got.message, want) << source;
      }
    };
    expect(o.text, c.text, "text");
    expect(o.bytes, c.text, "bytes");
    // The text verdict loses its position here. An empty text verdict stays empty, so acceptance
    // carries over as well.
    std::string content = c.content == kAsText ? strip_position(c.text) : c.content;
    // Content buffered from text is held before it is read: its failures are compared without positions.
    o.content.message = strip_position(o.content.message);
    // Stripped on the expected side too, because some rows spell out a content message together
    // with its position, such as the trailing comma row.
    expect(o.content, strip_position(content), "content of text");
    // Text, bytes and buffered content have been judged by now, so leaving the row here drops just
    // the sources that need a parsed value. Moving this check further up would lose the others.
    if (c.value == kNotJson) {
      EXPECT_FALSE(o.value_parsed) << "the parsed-value parser accepted it";
      continue;
    }
    // A failed ASSERT returns from the whole test, so a row that lacks `kNotJson` although its
    // input does not parse also keeps the rows after it from running.
    ASSERT_TRUE(o.value_parsed);
    std::string value = c.value == kAsText ? strip_position(c.text) : c.value;
    expect(o.value_ref, value, "borrowed value");
    expect(o.value, value, "owned value");
    // Receives the resolved `value`, not `c.value`, which may still hold a sentinel that would be
    // compared as if it were a message.
    expect(o.content_of_value, c.content_of_value == kAsValue ? value : c.content_of_value, "content of value");
    // Covers the rows without a `written` text as well. It applies only when both sources accept,
    // since a duplicate key can be refused by one and accepted by the other.
    if (o.text.ok && o.value_ref.ok) {
      EXPECT_EQ(o.text.written, o.value_ref.written);
    }
  }
}

}  // namespace

}  // namespace unit_domain_json_conformance
