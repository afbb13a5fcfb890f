// The anomaly sheet in JSON: the failure texts of every road, the order in which faults are found, and
// the two written forms.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/json/json.hpp"
#include "protocol/fiche_anomalie/fiche.hpp"
#include "protocol/payload.hpp"

namespace unit_protocol_fiche_anomalie_records {
namespace {

using namespace qv::protocol::fiche_anomalie;
using nlohmann::json;

// The eight members the reader insists on. Later tests splice text in at position 1, just after
// the opening brace, so this must stay an object that starts with `{` and has at least one member.
const char* kMinimal =
    R"({"number":7,"status":"a_envoyer","origin":"VT","poste":"PRS 12","subject":"Relais","blocking":false,)"
    R"("createdBy":"u1","createdAt":"2024-03-01T10:00:00+00:00"})";

// The minimal sheet with one member replaced (or added), as JSON text; `key` empty leaves it as it is.
std::string with(const std::string& key, const std::string& value_text) {
  // Going through a parsed object means the result has its keys sorted and no repeats. A test
  // about source order or duplicate keys has to build its text by hand.
  json v = json::parse(kMinimal);
  // `value_text` is itself JSON, so a string needs its own quotes: `"12"` with quotes gives a
  // text, and 12 without them gives a number.
  if (!key.empty()) v[key] = json::parse(value_text);
  return v.dump();
}

// Two replacements in one sheet, for the rows that ask which of two faults is reported.
std::string with(const std::string& k1, const std::string& v1, const std::string& k2, const std::string& v2) {
  json v = json::parse(with(k1, v1));
  v[k2] = json::parse(v2);
  return v.dump();
}

// Erasing a key that is not there does nothing, so a misspelt name would leave the sheet complete
// and the row would fail on its reason.
std::string without(std::initializer_list<const char*> keys) {
  json v = json::parse(kMinimal);
  for (const char* k : keys) v.erase(k);
  return v.dump();
}

// The reason each road gives for a text ("" when it reads): the parsed-value road, then buffered content.
std::string by_value(const std::string& text) {
  // The prefix keeps a text that is not JSON at all from passing for a refusal by the sheet
  // reader.
  auto value = qv::json::parse(text);
  if (!value) return "unparsable: " + value.error().message;
  auto r = fiche_anomalie_from_value_ref(*value);
  return r ? "" : r.error().message;
}

std::string by_content(const std::string& text) {
  auto content = qv::json::buffer_text(text);
  if (!content) return "unbuffered: " + content.error().message;
  // The reader takes the buffered content as an rvalue, so the buffer is spent after this call and
  // the text is buffered again for each check.
  auto r = fiche_anomalie_from_content(std::move(*content));
  return r ? "" : r.error().message;
}

// The tail of the unknown-field message, naming all 24 members in declared order. The same order
// gives the positions of the array form: `number` is element 0, `photos` element 16 and
// `cancelReason` element 23.
const std::string kSheetKeys =
    "one of `number`, `status`, `origin`, `orderNumber`, `poste`, `centre`, `installation`, `installationName`, "
    "`referenceDocs`, `indice`, `subject`, `description`, `proposals`, `blocking`, `reprise`, `reserve`, `photos`, "
    "`createdBy`, `createdAt`, `sent`, `acknowledged`, `decision`, `closure`, `cancelReason`";

TEST(FicheAnomalieReading, ParsedValueRoadGivesTheExactReasons) {
  struct Case {
    const char* what;
    std::string text;
    std::string reason;
  };
  // For a short array the length in the message is the index of the first required element that is
  // missing, not the size. `[1,"a_envoyer","VT"]` has three elements, but index 3 (`orderNumber`)
  // may be left out, so the fault is met at index 4 (`poste`) and the text says 4. For a surplus,
  // as in the decision of six, it is the real size. An optional text may be absent but not null,
  // while `reserve` accepts null. Ranges are not a matter for reading: number 0 reads here and is
  // refused by validation.
  const std::vector<Case> cases = {
      {"the eight required keys", kMinimal, ""},
      {"number 4294967295", with("number", "4294967295"), ""},
      {"number 0 and an unknown status read", with("number", "0"), ""},
      {"empty object", "{}", "missing field `number`"},
      {"no status, no subject", without({"status", "subject"}), "missing field `status`"},
      {"null", "null", "invalid type: null, expected struct FicheAnomalie"},
      {"a string", R"("fa")", "invalid type: string \"fa\", expected struct FicheAnomalie"},
      {"number above u32", with("number", "4294967296"), "invalid value: integer `4294967296`, expected u32"},
      {"number -1", with("number", "-1"), "invalid value: integer `-1`, expected u32"},
      {"number 12.5", with("number", "12.5"), "invalid type: floating point `12.5`, expected u32"},
      {"number 7.0", with("number", "7.0"), "invalid type: floating point `7.0`, expected u32"},
      {"number true", with("number", "true"), "invalid type: boolean `true`, expected u32"},
      {"number as text", with("number", R"("12")"), "invalid type: string \"12\", expected u32"},
      {"orderNumber null", with("orderNumber", "null"), "invalid type: null, expected a string"},
      {"subject an object", with("subject", "{}"), "invalid type: map, expected a string"},
      {"blocking a list", with("blocking", "[]"), "invalid type: sequence, expected a boolean"},
      {"photos null", with("photos", "null"), "invalid type: null, expected a sequence"},
      {"photo not a string", with("photos", R"(["a",3])"), "invalid type: integer `3`, expected a string"},
      {"photos empty", with("photos", "[]"), ""},
      {"key Number", with("Number", "1"), "unknown field `Number`, expected " + kSheetKeys},
      {"key id", with("id", R"("x")"), "unknown field `id`, expected " + kSheetKeys},
      {"reserve null", with("reserve", "null"), ""},
      {"reserve without title", with("reserve", R"({"cahierId":"c","reserveId":"r","reserveNumber":0})"), ""},
      {"reserve of two texts", with("reserve", R"(["c","r"])"),
       "invalid length 2, expected struct ReserveLink with 4 elements"},
      {"reserve a text", with("reserve", R"("c")"), "invalid type: string \"c\", expected struct ReserveLink"},
      {"reserve number as text", with("reserve", R"({"cahierId":"c","reserveId":"r","reserveNumber":"1"})"),
       "invalid type: string \"1\", expected u32"},
      {"sent empty", with("sent", "{}"), "missing field `name`"},
      {"sent without account", with("sent", R"({"name":"A","function":"","date":"2024-01-01"})"), ""},
      {"sent account null", with("sent", R"({"name":"A","function":"","date":"d","account":null})"),
       "invalid type: null, expected a string"},
      {"sent a text", with("sent", R"("A")"), "invalid type: string \"A\", expected struct Signature"},
      {"sent of two texts", with("sent", R"(["A","B"])"),
       "invalid length 2, expected struct Signature with 4 elements"},
      {"closure signature null", with("closure", R"({"observation":"o","signature":null})"),
       "invalid type: null, expected struct Signature"},
      {"closure without signature", with("closure", R"({"observation":"o"})"), "missing field `signature`"},
      {"closure with a note", with("closure", R"({"observation":"o","note":"n","signature":["a","b","c"]})"),
       "unknown field `note`, expected `observation` or `signature`"},
      {"closure of one text", with("closure", R"(["o"])"), "invalid length 1, expected struct Closure with 2 elements"},
      {"decision empty object", with("decision", "{}"), ""},
      {"decision empty array", with("decision", "[]"), ""},
      {"decision flag as text", with("decision", R"({"studyRequired":"true"})"),
       "invalid type: string \"true\", expected a boolean"},
      {"decision of six", with("decision", R"([true,"","","","",""])"),
       "invalid length 6, expected fewer elements in array"},
      // Faults are met in ascending byte order of the keys, missing keys last.
      {"cancelReason before status", with("status", "2", "cancelReason", "1"),
       "invalid type: integer `1`, expected a string"},
      {"unknown key before missing number", R"({"zzz":1})", "unknown field `zzz`, expected " + kSheetKeys},
      {"empty array", "[]", "invalid length 0, expected struct FicheAnomalie with 24 elements"},
      {"array of three", R"([1,"a_envoyer","VT"])", "invalid length 4, expected struct FicheAnomalie with 24 elements"},
  };
  // EXPECT rather than ASSERT, so one wrong reason does not hide the rows after it; the trace
  // names the failing row.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(by_value(c.text), c.reason);
  }
}

TEST(FicheAnomalieReading, ArrayFormFillsTheOptionalTail) {
  // Nineteen elements, indexes 0 to 18, ending with `createdAt`, the last required member. The
  // five members after it are left to their defaults.
  json a = json::array({7, "a_envoyer", "VT", "", "PRS 12", "", "", "", "", "", "Relais", "", "", false, true,
                        nullptr, json::array(), "u1", "2024-03-01"});
  auto r = fiche_anomalie_from_value_ref(a);
  ASSERT_TRUE(r) << r.error().message;
  // `blocking` at index 13 is false and `reprise` at index 14 is true, so reading the two in
  // swapped positions would show here.
  EXPECT_TRUE(r->reprise);
  EXPECT_FALSE(r->sent || r->acknowledged || r->decision || r->closure || r->reserve);
  EXPECT_EQ(r->cancel_reason, "");

  // With `createdAt` gone the array has 18 elements and the first missing required index is also
  // 18.
  json short_one = a;
  short_one.erase(short_one.size() - 1);
  EXPECT_EQ(fiche_anomalie_from_value_ref(short_one).error().message,
            "invalid length 18, expected struct FicheAnomalie with 24 elements");

  json long_one = a;
  // Five nulls fill indexes 19 to 23 and bring the array to 24 elements, the full length.
  for (int i = 0; i < 5; ++i) long_one.push_back(nullptr);
  // Index 23 is `cancelReason`, a plain text that does not take null. Left as null it would be
  // refused for its type before the length is looked at.
  long_one[23] = "";
  // The 25th element is the only fault left.
  long_one.push_back("");
  EXPECT_EQ(fiche_anomalie_from_value_ref(long_one).error().message,
            "invalid length 25, expected fewer elements in array");
  // The same surplus is worded differently on the buffered road, so the two messages cannot be
  // shared.
  EXPECT_EQ(by_content(long_one.dump()), "invalid length 25, expected 24 elements in sequence");
}

// Buffered content (the data held back before its kind) keeps source order and repeated keys.
TEST(FicheAnomalieReading, HeldBackRoadReportsTheFirstFaultInSourceOrder) {
  // Two faults whose source order and key order differ. Buffered content meets `subject` first; a
  // parsed value sorts `blocking` before `subject` and so reports the boolean.
  const std::string both = R"({"subject":5,"blocking":"yes","number":1})";
  EXPECT_EQ(by_content(both), "invalid type: integer `5`, expected a string");
  EXPECT_EQ(by_value(both), "invalid type: string \"yes\", expected a boolean");

  std::string twice = kMinimal;
  // The inserted member brings its own trailing comma, which keeps the text valid JSON in front of
  // the original members.
  twice.insert(1, R"("subject":"a",)");
  EXPECT_EQ(by_content(twice), "duplicate field `subject`");
  EXPECT_EQ(by_value(twice), "");  // a parsed value keeps one of them

  std::string null_then_value = kMinimal;
  // A null still counts as a sighting of the key. A reader that recognised repeats by asking
  // whether `sent` already holds a signature would let this one through.
  null_then_value.insert(1, R"("sent":null,"sent":null,)");
  EXPECT_EQ(by_content(null_then_value), "duplicate field `sent`");
  // Reading straight from text refuses the repeated key too, unlike the parsed-value road.
  EXPECT_FALSE(fiche_anomalie_from_json(null_then_value));
  // Anything but whitespace after the closing brace makes the whole text fail.
  EXPECT_FALSE(fiche_anomalie_from_json(std::string(kMinimal) + " x"));
  EXPECT_TRUE(fiche_anomalie_from_json(std::string(kMinimal) + " \n"));
}

TEST(FicheAnomalieReading, ReplicatedPayloadReadsTheSheetOnEveryRoad) {
  // `data` comes before `kind`, so the sheet has to be held back until the kind says how to read
  // it.
  const std::string data_first = std::string(R"({"data":)") + kMinimal + R"(,"kind":"fiche_anomalie"})";
  auto p = qv::protocol::payload_from_json(data_first);
  ASSERT_TRUE(p) << p.error().message;
  // The pointer refers to the sheet inside `p`, so `p` has to stay alive while it is used.
  const auto* fa = p->get_if<qv::protocol::FicheAnomalie>();
  ASSERT_NE(fa, nullptr);
  EXPECT_EQ(fa->subject, "Relais");

  // The held-back sheet keeps its source order here as well: `subject` is reported although
  // `blocking` sorts first.
  const std::string bad = R"({"data":{"subject":5,"blocking":"x"},"kind":"fiche_anomalie"})";
  auto refused = qv::protocol::payload_from_json(bad);
  ASSERT_FALSE(refused);
  // A search rather than an equality, which leaves the payload reader free to add words around the
  // reason.
  EXPECT_NE(refused.error().message.find("invalid type: integer `5`, expected a string"), std::string::npos);
}

TEST(FicheAnomalieWriting, TextKeepsDeclaredOrderAndValueSortsKeys) {
  auto r = fiche_anomalie_from_json(kMinimal);
  ASSERT_TRUE(r);
  // Empty texts and false flags are written out. Only `reserve`, `photos`, `sent`, `acknowledged`,
  // `decision` and `closure` disappear when empty, which leaves 18 of the 24 members.
  EXPECT_EQ(fiche_anomalie_to_json(*r),
            R"({"number":7,"status":"a_envoyer","origin":"VT","orderNumber":"","poste":"PRS 12","centre":"",)"
            R"("installation":"","installationName":"","referenceDocs":"","indice":"","subject":"Relais",)"
            R"("description":"","proposals":"","blocking":false,"reprise":false,"createdBy":"u1",)"
            R"("createdAt":"2024-03-01T10:00:00+00:00","cancelReason":""})");
  std::vector<std::string> keys;
  // `items()` refers into the object it is called on, so the value needs a name that outlives the
  // loop.
  const json value = fiche_anomalie_to_value(*r);
  for (const auto& [k, v] : value.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"blocking", "cancelReason", "centre", "createdAt", "createdBy",
                                            "description", "indice", "installation", "installationName", "number",
                                            "orderNumber", "origin", "poste", "proposals", "referenceDocs", "reprise",
                                            "status", "subject"}));

  // Every optional member is filled, so the round trips at the end cover the parts the minimal
  // sheet leaves out.
  FicheAnomalie full = *r;
  // 4294967295 is the largest unsigned 32-bit number; a writer passing through a signed 32-bit
  // type would not give it back.
  full.reserve = ReserveLink{"c", "r", 4294967295u, ""};
  full.photos = {"p1"};
  full.sent = Signature{"A", "", "2024-01-01", ""};
  full.acknowledged = Signature{"B", "MOE", "2024-01-02", "acc"};
  // Present but empty. It must come back as a decision that exists, not as no decision.
  full.decision = Decision{};
  full.closure = Closure{"fin", Signature{"C", "F", "2024-01-03", ""}};
  const std::string text = fiche_anomalie_to_json(full);
  // In a signature an empty `account` is dropped while an empty `function` is still written.
  EXPECT_NE(text.find(R"("sent":{"name":"A","function":"","date":"2024-01-01"})"), std::string::npos);
  // A decision keeps all five members, with null standing for a study flag that was never set.
  EXPECT_NE(text.find(R"("decision":{"studyRequired":null,"studyDate":"","studyBy":"","observations":"","decision":""})"),
            std::string::npos);
  EXPECT_TRUE(text.ends_with(R"("cancelReason":""})"));
  // The value form sorts its keys, so `account` leads although it is declared last.
  EXPECT_EQ(qv::json::to_text(signature_to_value(*full.acknowledged)),
            R"({"account":"acc","date":"2024-01-02","function":"MOE","name":"B"})");
  // Every written form reads back to the same sheet.
  EXPECT_EQ(*fiche_anomalie_from_json(text), full);
  // The value road has to restore the sheet as well, including the members left out when empty.
  EXPECT_EQ(*fiche_anomalie_from_value(fiche_anomalie_to_value(full)), full);
}

}  // namespace

}  // namespace unit_protocol_fiche_anomalie_records
