// The act records: every form they arrive in (object in either key order, array, text and parsed value)
// and every refusal, by its message without position.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.hpp"
#include "protocol/cahier_vt/acts.hpp"

namespace unit_protocol_cahier_vt_acts {
namespace {

using namespace qv::protocol::cahier_vt;
using namespace qv::protocol::cahier_vt::testing;

// Written in lower case with hyphens, the form the writer gives back, so the same constants serve
// in inputs and in expected texts.
const std::string kId1 = "00000000-0000-0000-0000-000000000001";
const std::string kId2 = "00000000-0000-0000-0000-000000000002";
// Compact and with the keys in the writer's order. Expected texts are built from it by
// concatenation and compared character by character, so a space or a swapped key here would break
// many rows.
const std::string kTarget = R"({"fiche":"F1","installation":"","operation":"op1"})";
const std::string kRecord = R"({"value":"C","name":"N","date":"2024-01-02","visa":"V"})";

// One input and its expected outcome. The two readers may word a refusal differently, hence two
// messages; a row fills in the second only where they part.
struct Row {
  std::string name;
  std::string input;
  std::string error;        // "" accepted; else the message of the text reader without position
  std::string value_error;  // the parsed-value message when it differs ("" = same as text)
  // Left empty, the output is not compared, but the record still has to survive the round trip.
  std::string written = "";  // when accepted and set: the compact text written back
};

// Sends each row through both paths, straight from the text and from an already parsed value.
// Accepted input must give equal records on both and survive being written and read again; refused
// input must give the expected message on both.
template <class T>
void run(const Readers<T>& r, const std::vector<Row>& rows) {
  for (const auto& row : rows) {
    // The rows share the assertions below, so without this trace a failure would not tell which
    // row caused it.
    SCOPED_TRACE(row.name + ": " + row.input);
    auto from_text = r.text(row.input);
    // Parsing throws on malformed JSON, so a row can only hold well-formed text of the wrong shape
    // or content.
    auto parsed = nlohmann::json::parse(row.input);
    auto from_value = r.value_ref(parsed);
    if (row.error.empty()) {
      // ASSERT leaves this function, not the test: the remaining rows of the table are skipped,
      // while the calling test goes on with its next statement. It is needed because the records
      // are dereferenced right after.
      ASSERT_TRUE(from_text) << from_text.error().text();
      ASSERT_TRUE(from_value) << from_value.error().text();
      EXPECT_EQ(*from_text, *from_value);
      if (!row.written.empty()) {
        EXPECT_EQ(r.to_json(*from_text), row.written);
      }
      expect_round_trip(r, *from_text, "round trip");
      continue;
    }
    ASSERT_FALSE(from_text) << r.to_json(*from_text);
    ASSERT_FALSE(from_value) << r.to_json(*from_value);
    // Only the text reader knows where in the input it stopped. Its position is cut off before
    // comparing, while the message from the parsed value is compared whole.
    EXPECT_EQ(strip_position(from_text.error().text()), row.error);
    EXPECT_EQ(from_value.error().text(), row.value_error.empty() ? row.error : row.value_error);
  }
}

// The two records treat "installation" differently. In a target it is a required string, so null
// and absence are both refused; in a lot it may be null or absent, and is written as null either
// way.
TEST(CahierVtActRecords, TargetAndLot) {
  // With four elements the text reader has its three fields and then meets something more, hence
  // "trailing characters". The parsed array knows its size and reports length 4. A misspelt key is
  // reported at once, before the fields that are still missing.
  run(QV_READERS(vt_target, Target),
      {
          {"object", kTarget, ""},
          {"array", R"(["F1","","op1"])", "", "", kTarget},
          {"installation null", R"({"fiche":"F1","installation":null,"operation":"op1"})",
           "invalid type: null, expected a string"},
          {"installation missing", R"({"fiche":"F1","operation":"op1"})", "missing field `installation`"},
          {"four elements", R"(["F1","","op1","x"])", "trailing characters",
           "invalid length 4, expected fewer elements in array"},
          {"letter case", R"({"Fiche":"F1"})",
           "unknown field `Fiche`, expected one of `fiche`, `installation`, `operation`"},
          {"a string", R"("F1")", "invalid type: string \"F1\", expected struct Target"},
      });
  // An object may leave out the installation, but an array can't, since its elements are known by
  // position alone: with three elements the fourth field has no value.
  run(QV_READERS(lot, Lot),
      {
          {"no installation", R"({"fiche":"F","assignee":"a","assigneeName":"A"})", "", "",
           R"({"fiche":"F","installation":null,"assignee":"a","assigneeName":"A"})"},
          {"array with null", R"(["F",null,"a","A"])", "", "",
           R"({"fiche":"F","installation":null,"assignee":"a","assigneeName":"A"})"},
          {"array of three", R"(["F","a","A"])", "invalid length 3, expected struct Lot with 4 elements"},
      });
}

TEST(CahierVtActRecords, Statement) {
  // What the writer must produce from the shortest accepted statement: the optional fields appear
  // with their defaults, null, null and false, instead of being left out.
  const std::string full = R"({"target":)" + kTarget + R"(,"definition":"d","record":)" + kRecord +
                           R"(,"signature":null,"reserveId":null,"supersedes":[],"inheritedColumnSignature":false})";
  const std::string target_arr = R"(["F1","","op1"])";
  // Signature, reserveId and inheritedColumnSignature may be absent, but supersedes must be given,
  // even if empty. When several fields are missing, the first in field order is named. An array
  // may stop after six elements because the seventh has a default.
  run(QV_READERS(statement, Statement),
      {
          {"defaults", R"({"target":)" + kTarget + R"(,"definition":"d","record":)" + kRecord + R"(,"supersedes":[]})",
           "", "", full},
          {"keys reversed",
           R"({"supersedes":[],"record":)" + kRecord + R"(,"definition":"d","target":)" + kTarget + "}", "", "", full},
          {"no supersedes", R"({"target":)" + kTarget + R"(,"definition":"d","record":)" + kRecord + "}",
           "missing field `supersedes`"},
          {"supersedes null",
           R"({"target":)" + kTarget + R"(,"definition":"d","record":)" + kRecord + R"(,"supersedes":null})",
           "invalid type: null, expected a sequence"},
          {"supersedes number",
           R"({"target":)" + kTarget + R"(,"definition":"d","record":)" + kRecord + R"(,"supersedes":[1]})",
           "invalid type: integer `1`, expected a formatted UUID string"},
          {"inherited null",
           R"({"target":)" + kTarget + R"(,"definition":"d","record":)" + kRecord +
               R"(,"supersedes":[],"inheritedColumnSignature":null})",
           "invalid type: null, expected a boolean"},
          {"target and definition missing", R"({"record":)" + kRecord + "}", "missing field `target`"},
          {"record and supersedes missing", R"({"target":)" + kTarget + R"(,"definition":"d"})",
           "missing field `record`"},
          {"array of six", R"([)" + target_arr + R"(,"d",)" + kRecord + R"(,null,null,[")" + kId1 + R"("]])", ""},
          {"array of seven", R"([)" + target_arr + R"(,"d",)" + kRecord + R"(,"s","r",[],true])", ""},
          {"array of three", R"([)" + target_arr + R"(,"d",)" + kRecord + "]",
           "invalid length 4, expected struct Statement with 7 elements"},
      });
  // The array of three reports position 4 (the `reserveId` slot): `signature` has a default.
  auto three = statement_from_json(R"([)" + target_arr + R"(,"d",)" + kRecord + "]");
  ASSERT_FALSE(three);
  // Spelling out both nulls moves the gap to the next slot, supersedes, which has no default. The
  // reported length is therefore 5 where the array of three gave 4.
  auto five = statement_from_json(R"([)" + target_arr + R"(,"d",)" + kRecord + ",null,null]");
  ASSERT_FALSE(five);
  EXPECT_EQ(strip_position(five.error().text()), "invalid length 5, expected struct Statement with 7 elements");
  auto s = statement_from_json(full);
  ASSERT_TRUE(s);
  // The value form keeps its keys sorted, so "definition" leads here while the text writer starts
  // with "target". The cut at 40 characters is enough to see the first two keys.
  EXPECT_EQ(qv::json::to_text(statement_to_value(*s)).substr(0, 40), R"({"definition":"d","inheritedColumnSignat)");
}

// An action is a tag plus data whose shape depends on the tag. The tag may come second, so the
// reader has to cope with data it can't interpret yet, and the writer puts the tag first whatever
// the order read.
TEST(CahierVtActRecords, ActionInBothTagOrdersAndArrays) {
  const std::string withdraw = R"({"statement":")" + kId1 + R"(","reason":"doublon"})";
  // The full form of a decide, with the optional "retained" and "definition" as null. It is the
  // expected output for the row that omits them, and the input for the key order check at the end.
  const std::string decide_full = R"({"target":)" + kTarget + R"(,"candidates":[")" + kId1 +
                                  R"("],"retained":null,"definition":null,"replaces":[],"reason":"r"})";
  // Both rows with an unknown tag end in this list. It follows the order of the variants, not the
  // alphabet, so a new variant has to be added at its own place.
  const std::string tags = "expected one of `reserve_change`, `start`, `statement`, `withdraw`, `decide`, "
                           "`assign`, `transmit`, `take_over`";
  // Data without a tag is refused for the missing "type", not for its unknown key, so the content
  // is judged only once the tag is known. Withdraw and assign refuse their data as an array, while
  // a statement accepts it, being a record that also reads from arrays by itself.
  run(QV_READERS(vt_action, Action),
      {
          {"type first", R"({"type":"withdraw","data":)" + withdraw + "}", "", "",
           R"({"type":"withdraw","data":)" + withdraw + "}"},
          {"data first", R"({"data":)" + withdraw + R"(,"type":"withdraw"})", "", "",
           R"({"type":"withdraw","data":)" + withdraw + "}"},
          {"array", R"(["withdraw",)" + withdraw + "]", "", "", R"({"type":"withdraw","data":)" + withdraw + "}"},
          {"transmit array", R"(["transmit",{"assignment":")" + kId1 + R"(","statements":[]}])", ""},
          {"array of one", R"(["transmit"])", "invalid length 1, expected adjacently tagged enum Action"},
          {"array of three", R"(["transmit",{"assignment":")" + kId1 + R"(","statements":[]},1])",
           "trailing characters", "invalid length 3, expected fewer elements in array"},
          {"no data", R"({"type":"start"})", "missing field `data`"},
          {"empty", "{}", "missing field `type`"},
          {"only data with an unknown key", R"({"data":{"zzz":1}})", "missing field `type`"},
          {"third key", R"({"type":"withdraw","data":)" + withdraw + R"(,"x":1})",
           "invalid value: string \"x\", expected `type` or `data`"},
          {"camel case tag", R"({"type":"takeOver","data":{}})", "unknown variant `takeOver`, " + tags},
          {"capital tag", R"({"type":"Take_over","data":{}})", "unknown variant `Take_over`, " + tags},
          {"a number", "1", "invalid type: integer `1`, expected adjacently tagged enum Action"},
          {"withdraw only reason", R"({"type":"withdraw","data":{"reason":"x"}})", "missing field `statement`"},
          {"withdraw extra key", R"({"type":"withdraw","data":{"statement":")" + kId1 + R"(","reason":"","note":1}})",
           "unknown field `note`, expected `statement` or `reason`"},
          {"withdraw as array", R"({"type":"withdraw","data":[")" + kId1 + R"(","x"]})",
           "invalid type: sequence, expected struct variant Action::Withdraw"},
          {"assign as array", R"({"type":"assign","data":[]})",
           "invalid type: sequence, expected struct variant Action::Assign"},
          {"statement as array",
           R"({"type":"statement","data":[["F1","","op1"],"d",)" + kRecord + R"(,null,null,[]]})", ""},
          {"reserve_change without reason",
           R"({"type":"reserve_change","data":{"reserve":{"id":"r","number":1,"identification":"i","observations":"","lift":null},"parents":[],"deleted":false}})",
           "", "",
           R"({"type":"reserve_change","data":{"reserve":{"id":"r","number":1,"identification":"i","observations":"","lift":null},"parents":[],"deleted":false,"reason":""}})"},
          {"reserve_change reason null",
           R"({"type":"reserve_change","data":{"reserve":["r",1,"i","",null,null],"parents":[],"deleted":false,"reason":null}})",
           "invalid type: null, expected a string"},
          {"reserve_change deleted as text",
           R"({"type":"reserve_change","data":{"reserve":["r",1,"i","",null,null],"parents":[],"deleted":"true"}})",
           "invalid type: string \"true\", expected a boolean"},
          {"reserve_change without parents",
           R"({"type":"reserve_change","data":{"reserve":["r",1,"i","",null,null],"deleted":false}})",
           "missing field `parents`"},
          {"decide defaults",
           R"({"type":"decide","data":{"target":)" + kTarget + R"(,"candidates":[")" + kId1 +
               R"("],"replaces":[],"reason":"r"}})",
           "", "", R"({"type":"decide","data":)" + decide_full + "}"},
          {"decide without replaces",
           R"({"type":"decide","data":{"target":)" + kTarget + R"(,"candidates":[],"reason":"r"}})",
           "missing field `replaces`"},
          {"start with a bad book", R"({"type":"start","data":{"snapshot":{"zzz":1}}})",
           "unknown field `zzz`, expected one of `kind`, `template`, `state`, `trashedAt`, `creator`, "
           "`creatorName`, `responsible`, `createdAt`, `updatedAt`, `previousEdition`, `header`, `references`, "
           "`aideMemoire`, `generics`, `fiches`, `reserves`, `signatures`"},
      });
  // A decide written as a value prints its keys sorted; both forms read back alike.
  auto d = vt_action_from_json(R"({"type":"decide","data":)" + decide_full + "}");
  ASSERT_TRUE(d);
  const std::string printed = qv::json::to_text(vt_action_to_value(*d));
  EXPECT_EQ(printed.substr(0, 45), R"({"data":{"candidates":[")" + kId1.substr(0, 21));
  // The quotes are part of the search, so a key name is found and not the same word inside a
  // value. Together with the prefix above, these comparisons show that the keys inside the data
  // are sorted as well.
  EXPECT_LT(printed.find("\"definition\""), printed.find("\"reason\""));
  EXPECT_LT(printed.find("\"retained\""), printed.find("\"target\""));
  // Sorted keys put "data" before "type", so reading the printed text back also exercises the
  // order in which the tag arrives last.
  auto back = vt_action_from_json(printed);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, *d);
}

// An event wraps an action and a received act wraps an event, so these rows also show that a
// refusal deep inside comes out with its message unchanged, as with the unknown key "x" in the
// data of a transmit.
TEST(CahierVtActRecords, EventAndReceived) {
  const std::string action = R"({"type":"withdraw","data":{"statement":")" + kId1 + R"(","reason":"x"}})";
  // Serves as input and as expected output, so its keys must stay in the writer's order.
  const std::string event = R"({"id":")" + kId2 + R"(","cahierId":")" + kId1 +
                            R"(","actor":"a","actorName":"A","at":"t","action":)" + action + "}";
  // Ids are also accepted in capitals within braces and with the urn:uuid: prefix. With both
  // "actor" and "at" missing, the earlier field is the one named.
  run(QV_READERS(vt_event, Event),
      {
          {"object", event, "", "", event},
          {"uppercase braced ids", R"({"id":"{00000000-0000-0000-0000-00000000000A}","cahierId":"urn:uuid:)" + kId1 +
                                       R"(","actor":"a","actorName":"A","at":"t","action":)" + action + "}",
           ""},
          {"actor and at missing", R"({"id":")" + kId2 + R"(","cahierId":")" + kId1 + R"(","actorName":"A"})",
           "missing field `actor`"},
          {"array of five", R"([")" + kId2 + R"(",")" + kId1 + R"(","a","A","t"])",
           "invalid length 5, expected struct Event with 6 elements"},
          {"a boolean", "true", "invalid type: boolean `true`, expected struct Event"},
      });
  // A missing reserve number is left out when written, whether it was absent or null, unlike the
  // null installation of a lot. The number must fit 32 bits unsigned: 4294967295 is the last one
  // accepted, and 4294967296 and -1 are refused as values, not as types. Being optional and last,
  // it may also be missing from an array.
  run(QV_READERS(received_act, Received),
      {
          {"no number", R"({"event":)" + event + R"(,"receivedAt":"","late":false})", "", "",
           R"({"event":)" + event + R"(,"receivedAt":"","late":false})"},
          {"number null", R"({"event":)" + event + R"(,"receivedAt":"","late":false,"reserveNumber":null})", "", "",
           R"({"event":)" + event + R"(,"receivedAt":"","late":false})"},
          {"largest number", R"({"event":)" + event + R"(,"receivedAt":"x","late":true,"reserveNumber":4294967295})",
           ""},
          {"too large", R"({"event":)" + event + R"(,"receivedAt":"","late":false,"reserveNumber":4294967296})",
           "invalid value: integer `4294967296`, expected u32"},
          {"negative", R"({"event":)" + event + R"(,"receivedAt":"","late":false,"reserveNumber":-1})",
           "invalid value: integer `-1`, expected u32"},
          {"array of three", R"([)" + event + R"(,"",false])", ""},
          {"array of two", R"([)" + event + R"(,""])", "invalid length 2, expected struct Received with 4 elements"},
          {"unknown key in data",
           R"({"event":{"id":")" + kId2 + R"(","cahierId":")" + kId1 +
               R"(","actor":"a","actorName":"A","at":"t","action":{"type":"transmit","data":{"assignment":")" +
               kId1 + R"(","statements":[],"x":1}}},"receivedAt":"","late":false})",
           "unknown field `x`, expected `assignment` or `statements`"},
      });
  // The key order of a received act written as a value.
  auto r = received_act_from_json(R"({"event":)" + event + R"(,"receivedAt":"","late":false,"reserveNumber":3})");
  ASSERT_TRUE(r);
  // "action" leads the event because the value form sorts its keys and "acti" comes before "acto";
  // the text form starts with "id".
  EXPECT_EQ(qv::json::to_text(received_act_to_value(*r)).substr(0, 20), R"({"event":{"action":{)");
}

}  // namespace

}  // namespace unit_protocol_cahier_vt_acts
