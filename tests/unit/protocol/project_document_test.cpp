/*
 * Reads project documents from JSON through three readers and checks that they agree, that the
 * written text is exact, and that bad input is refused with the expected reason. version_text
 * builds one version object, the first table splices it into whole documents, and read_three hands
 * the same text to each reader. Rows with a written text go on to the writers and a second read;
 * the others stop at the refusal message. The later tests vary one member of a version at a time
 * and carry the record inside a replicated payload.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/payload.hpp"
#include "protocol/project_document.hpp"
#include "database/sync/outbox.hpp"
#include "protocol/validity.hpp"

namespace unit_protocol_project_document {
namespace {

using namespace qv::protocol;
using nlohmann::json;
using qv::json::ReadResult;

const std::string kHash(64, 'a');
// This is the form the writer gives: lower case with hyphens. Rows that feed the same UUID in
// braces, as a URN or without hyphens expect this text back.
const std::string kSource = "6f1c2a4e-8b3d-4c5e-9f7a-1b2c3d4e5f60";

// Leaves out indice and date so that their defaults are exercised. The extra text lands just
// before the closing brace, so it has to begin with a comma; naming a member already present, such
// as sourceId, produces a repeated key on purpose.
std::string version_text(const std::string& extra = "") {
  return R"({"id":"v1","sourceId":")" + kSource + R"(","hash":")" + kHash +
         R"(","name":"plan.pdf","kind":"pdf","size":10,"uploadedBy":"u1","uploadedByName":"Ana","uploadedAt":"t")" +
         extra + "}";
}

// The same text read from text, from bytes and from a parsed value: all three agree (message included,
// except the value reader cannot see a repeated key).
template <class T>
struct Three {
  ReadResult<T> text, bytes, value;
};
// json::parse throws on malformed text, so even an input meant to be refused has to be well-formed
// JSON. A repeated key leaves only its last value in the parsed object.
template <class T>
Three<T> read_three(const std::string& s) {
  Three<T> r{qv::json::from_json<T>(s),
             qv::json::from_bytes<T>({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}),
             qv::json::from_value_ref<T>(json::parse(s))};
  return r;
}

struct WriteRow {
  std::string input;
  std::string written;  // "" when the input is refused
  // Its first word also steers the loop: duplicate skips the check of the parsed value, and
  // trailing skips the comparison of that reader's message.
  std::string reason;   // part of the refusal
};

TEST(ProjectDocumentRecord, ConformanceFromTextBytesAndValue) {
  const std::string v = version_text();
  // The written form of version_text() with its defaults filled in: indice and date come out as
  // empty strings, while a null textSourceId or extract is not written at all. It ends with the
  // closing brace, which some rows cut off with substr to append further members.
  const std::string v_written = R"({"id":"v1","sourceId":")" + kSource + R"(","hash":")" + kHash +
                                R"(","name":"plan.pdf","kind":"pdf","size":10,"indice":"","date":"",)"
                                R"("uploadedBy":"u1","uploadedByName":"Ana","uploadedAt":"t"})";
  // In the written text a missing person is still shown as null, whereas null group and centre are
  // dropped and deleted appears only when true, at the end. An array may stop early only if the
  // elements left off have defaults. For ["101","T"] positions 2 to 5 take theirs, but position 6
  // is createdBy, which is required, so the reported length is 6 and not 2.
  const std::vector<WriteRow> rows = {
      // Minimal document: every default, written back in declared order.
      {R"({"section":"101","title":"T","createdBy":"u1","createdAt":"c","versions":[]})",
       R"({"section":"101","title":"T","person":null,"archived":false,"createdBy":"u1","createdAt":"c","versions":[]})"},
      {R"({"deleted":true,"section":"101","title":"T","createdBy":"u1","createdAt":"c","versions":[]})",
       R"({"section":"101","title":"T","person":null,"archived":false,"createdBy":"u1","createdAt":"c","versions":[],"deleted":true})"},
      {R"({"deleted":false,"person":null,"group":null,"centre":null,"section":"101","title":"T","createdBy":"u1","createdAt":"c","versions":[]})",
       R"({"section":"101","title":"T","person":null,"archived":false,"createdBy":"u1","createdAt":"c","versions":[]})"},
      {R"({"section":"200.DEX","title":"T","group":"G","centre":"C","person":{"name":"Léo"},"createdBy":"u","createdAt":"c","versions":[]})",
       R"({"section":"200.DEX","title":"T","person":{"accountId":null,"name":"Léo"},"archived":false,"group":"G","centre":"C","createdBy":"u","createdAt":"c","versions":[]})"},
      // Array forms: 9 elements (deleted left off), person as an array.
      {R"(["101","T",[null,"P"],true,null,null,"u","c",[]])",
       R"({"section":"101","title":"T","person":{"accountId":null,"name":"P"},"archived":true,"createdBy":"u","createdAt":"c","versions":[]})"},
      // Versions: defaults, UUID forms, extract sorted, text source kept without its hash.
      {R"({"section":"101","title":"T","createdBy":"u","createdAt":"c","versions":[)" + v + "]}",
       R"({"section":"101","title":"T","person":null,"archived":false,"createdBy":"u","createdAt":"c","versions":[)" +
           v_written + "]}"},
      {R"({"section":"101","title":"T","createdBy":"u","createdAt":"c","versions":[)" +
           version_text(R"(,"extract":null,"textSourceId":null)") + "]}",
       R"({"section":"101","title":"T","person":null,"archived":false,"createdBy":"u","createdAt":"c","versions":[)" +
           v_written + "]}"},
      {R"({"section":"101","title":"T","createdBy":"u","createdAt":"c","versions":[)" +
           version_text(R"(,"extract":{"b":1,"a":{"d":2.5,"c":[]}},"textSourceId":"{6F1C2A4E-8B3D-4C5E-9F7A-1B2C3D4E5F60}")") +
           "]}",
       R"({"section":"101","title":"T","person":null,"archived":false,"createdBy":"u","createdAt":"c","versions":[)" +
           v_written.substr(0, v_written.size() - 1) + R"(,"textSourceId":")" + kSource +
           R"(","extract":{"a":{"c":[],"d":2.5},"b":1}}]})"},
      {R"({"section":"101","title":"T","createdBy":"u","createdAt":"c","versions":[["v1","urn:uuid:6f1c2a4e-8b3d-4c5e-9f7a-1b2c3d4e5f60",")" +
           kHash + R"(","plan.pdf","pdf",10,"","","u1","Ana","t"]]})",
       R"({"section":"101","title":"T","person":null,"archived":false,"createdBy":"u","createdAt":"c","versions":[)" +
           v_written + "]}"},
      {R"({"section":"101","title":"T","createdBy":"u","createdAt":"c","versions":[["v1","6f1c2a4e8b3d4c5e9f7a1b2c3d4e5f60",")" +
           kHash + R"(","plan.pdf","pdf",10,"","","u1","Ana","t",null,null,{}]]})",
       R"({"section":"101","title":"T","person":null,"archived":false,"createdBy":"u","createdAt":"c","versions":[)" +
           v_written.substr(0, v_written.size() - 1) + R"(,"extract":{}}]})"},
      // Refusals.
      {R"({"id":"d","section":"101","title":"T","createdBy":"u","createdAt":"c","versions":[]})", "",
       "unknown field `id`, expected one of `section`, `title`, `person`, `archived`, `group`, `centre`, "
       "`createdBy`, `createdAt`, `versions`, `deleted`"},
      {R"({"title":"T","createdAt":"c"})", "", "missing field `section`"},
      {R"({"section":"101","title":"T","createdAt":"c","versions":[]})", "", "missing field `createdBy`"},
      {R"(["101","T",null,false,null,null,"u","c"])", "",
       "invalid length 8, expected struct ProjectDocument with 10 elements"},
      {R"(["101","T",null,false,null,null,"u","c",[],false,1])", "", "trailing characters"},
      // A short array names the first required field it lacks: the person, the flag and the place before it
      // take their defaults.
      {R"(["101","T"])", "", "invalid length 6, expected struct ProjectDocument with 10 elements"},
      {R"(["101","T",null,false])", "", "invalid length 6, expected struct ProjectDocument with 10 elements"},
      {R"({"section":"101","title":"T","createdBy":"u","createdAt":"c","versions":[],"person":[]})", "",
       "invalid length 1, expected struct Person with 2 elements"},
      {R"({"section":"101","title":"T","createdBy":"u","createdAt":"c","versions":[],"archived":null})", "",
       "expected a boolean"},
      {R"({"section":"101","title":"T","createdBy":"u","createdAt":"c","versions":{}})", "", "expected a sequence"},
      {R"("doc")", "", "expected struct ProjectDocument"},
      {R"({"section":"101","title":"T","createdBy":"u","createdAt":"c","versions":[],"person":["P"]})", "",
       "invalid length 1, expected struct Person with 2 elements"},
      {R"({"section":"101","title":"T","createdBy":"u","createdAt":"c","versions":[["v1",")" + kSource +
           R"(",")" + kHash + R"(","n","pdf",1,"",""]]})",
       "", "invalid length 8, expected struct DocumentVersion with 14 elements"},
      {R"({"section":"101","title":"T","createdBy":"u","createdAt":"c","versions":[["v1",")" + kSource +
           R"(",")" + kHash + R"(","n","pdf",1,"","","u","n","t",null,null,null,0]]})",
       "", "trailing characters"},
      {R"({"section":"101","title":"T","createdBy":"u","createdAt":"c","versions":[)" +
           version_text(R"(,"indice":null)") + "]}",
       "", "invalid type: null, expected a string"},
      {R"({"section":"101","title":"T","createdBy":"u","createdAt":"c","versions":[)" +
           version_text(R"(,"sourceId":"6f1c2a4e-8b3d")") + "]}",
       "", "duplicate field `sourceId`"},
  };
  for (const auto& row : rows) {
    auto r = read_three<ProjectDocument>(row.input);
    if (row.written.empty()) {
      ASSERT_FALSE(r.text) << row.input;
      EXPECT_NE(r.text.error().message.find(row.reason), std::string::npos) << r.text.error().message;
      ASSERT_FALSE(r.bytes) << row.input;
      EXPECT_EQ(r.bytes.error().message, r.text.error().message);
      // A parsed value has lost the repeated key; an array too long is told by its length there.
      if (row.reason.starts_with("duplicate")) continue;
      ASSERT_FALSE(r.value) << row.input;
      if (row.reason.starts_with("trailing")) continue;
      EXPECT_EQ(r.value.error().message, r.text.error().message);
      continue;
    }
    // ASSERT leaves the test at the first failure, which keeps the lines below from dereferencing
    // a result that holds an error; later rows are then not run.
    ASSERT_TRUE(r.text) << row.input << "\n" << r.text.error().text();
    ASSERT_TRUE(r.bytes) << row.input;
    ASSERT_TRUE(r.value) << row.input << "\n" << r.value.error().text();
    // Member order is checked here only, because the text is compared character by character; the
    // json comparison further down ignores the order of members.
    EXPECT_EQ(qv::json::to_json(*r.text), row.written) << row.input;
    EXPECT_EQ(*r.bytes, *r.text);
    EXPECT_EQ(*r.value, *r.text);
    // Both writers give the same members; reading what was written gives the record back.
    EXPECT_EQ(qv::json::to_value(*r.text), json::parse(row.written));
    EXPECT_EQ(*qv::json::from_json<ProjectDocument>(row.written), *r.text);
  }
}

// Values are kept as JSON text because their spelling is under test: 1e3 is refused for size
// although it is a whole number. The largest accepted size is 18446744073709551615, that is 2^64 -
// 1, and one more is refused. id and uploadedBy take free text, while sourceId needs a UUID, so 31
// hex digits are refused.
TEST(ProjectDocumentRecord, NumbersAndUuidsOfAVersion) {
  struct Row {
    std::string key;
    std::string value;   // JSON text
    std::string reason;  // "" when read
  };
  const std::vector<Row> rows = {
      {"size", "0", ""},
      {"size", "18446744073709551615", ""},
      {"size", "-1", "expected u64"},
      {"size", "1.5", "expected u64"},
      {"size", "1e3", "expected u64"},
      {"size", "18446744073709551616", "u64"},
      {"id", R"("pas-un-uuid")", ""},
      {"uploadedBy", R"("ni-lui")", ""},
      {"sourceId", R"("6f1c2a4e-8b3d-4c5e-9f7a-1b2c3d4e5f6")", "UUID"},
      {"sourceId", "7", "expected a formatted UUID string"},
      {"textSourceId", R"("6F1C2A4E8B3D4C5E9F7A1B2C3D4E5F60")", ""},
  };
  for (const auto& row : rows) {
    // The version's members with the one under test replaced, written by hand to keep the number's text.
    std::string v = "{";
    const json base = json::parse(version_text());
    for (const auto& [key, value] : base.items()) {
      // Keeping the old member would give a repeated key, and the read could be refused for that
      // and hide the reason under test.
      if (key == row.key) continue;
      v += json(key).dump() + ":" + value.dump() + ",";
    }
    v += json(row.key).dump() + ":" + row.value + "}";
    auto text = qv::json::from_json<DocumentVersion>(v);
    if (row.reason.empty()) {
      ASSERT_TRUE(text) << v << "\n" << text.error().text();
      // Only accepted values are read this way too: a number above the 64-bit range such as
      // 18446744073709551616 becomes a floating-point value in json::parse and loses its spelling.
      auto value = qv::json::from_value_ref<DocumentVersion>(json::parse(v));
      ASSERT_TRUE(value) << v;
      EXPECT_EQ(*value, *text);
    } else {
      ASSERT_FALSE(text) << v;
      EXPECT_NE(text.error().message.find(row.reason), std::string::npos) << v << " " << text.error().message;
    }
  }
}

// Reading and validity are two separate steps. A title of one space can be read but is not valid,
// while data without a title is refused during reading and never reaches the check.
TEST(ProjectDocumentRecord, ReplicatedPayloadUsesTheRecordAndItsCheck) {
  const std::string doc = R"({"section":"101","title":"Offre","createdBy":"u1","createdAt":"c","versions":[)" +
                          version_text() + "]}";
  auto payload = payload_from_json(R"({"kind":"project_document","data":)" + doc + "}");
  ASSERT_TRUE(payload) << payload.error().text();
  ASSERT_TRUE(payload->get_if<ProjectDocument>());
  EXPECT_TRUE(qv::database::payload_is_valid(*payload));
  // get_if gives access to the record held in the payload, so this edit is what the next check
  // sees.
  payload->get_if<ProjectDocument>()->title = " ";
  EXPECT_FALSE(qv::database::payload_is_valid(*payload));
  EXPECT_FALSE(payload_from_json(R"({"kind":"project_document","data":{"section":"101"}})"));
}

}  // namespace

}  // namespace unit_protocol_project_document
