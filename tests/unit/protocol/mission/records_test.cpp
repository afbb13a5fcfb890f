/*
 * Feeds JSON texts to the mission and saisie readers and checks the parsed values, the text
 * written back, or the refusal. Two builders, mission_text and saisie_text, give a complete record
 * to which a test can append members, so one added member is tried against an otherwise accepted
 * text. The id and digest tests parse such a text first, then change copies of the result to see
 * which fields matter. Results are asserted before they are dereferenced, so a failed read ends
 * the test there.
 */
#include <gtest/gtest.h>

#include <string>

#include "protocol/mission/records.hpp"

namespace qv::protocol::mission {
namespace unit_protocol_mission_records {

namespace {

// Already lower-case and hyphenated, so a UUID written back can be compared with it directly.
constexpr std::string_view kCahier = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr std::string_view kMission = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

// The members stand in the order the writer uses and the optional ones are absent, so tests can
// compare output with this text byte for byte. Text in extra lands before the closing brace and
// must bring its own leading comma.
std::string mission_text(std::string_view extra = "") {
  return std::string(R"({"number":3,"assignee":"a","assigneeName":"Agent","targets":[{"cahierId":")") +
         std::string(kCahier) +
         R"(","fiche":"F1"}],"state":"attribuee","createdBy":"m","createdByName":"Resp","createdAt":"t1","updatedAt":"t2")" +
         std::string(extra) + "}";
}

TEST(MissionRecord, ReadsAndWritesBackTheWrittenForm) {
  const std::string text = mission_text();
  auto m = mission_from_json(text);
  ASSERT_TRUE(m) << m.error().message;
  EXPECT_EQ(m->number, 3u);
  EXPECT_TRUE(m->instructions.empty());
  EXPECT_FALSE(m->transmission);
  EXPECT_EQ(mission_to_json(*m), text);
}

TEST(MissionRecord, NullTransmissionAndEmptyInstructionsAreLeftOut) {
  // Both members are accepted on reading, yet the rewritten text equals the one that never had
  // them: the difference does not survive a round trip.
  auto m = mission_from_json(mission_text(R"(,"instructions":"","transmission":null)"));
  ASSERT_TRUE(m);
  EXPECT_EQ(mission_to_json(*m), mission_text());
}

TEST(MissionRecord, RefusalsNameWhatIsWrong) {
  struct Case {
    std::string text;
    std::string named;
  };
  // In order: a repeated member, an unknown one, null where text is expected, an empty object, and
  // an object lacking both state and createdBy, where state is the one named.
  const Case cases[] = {
      {mission_text(R"(,"transmission":null,"transmission":null)"), "transmission"},
      {mission_text(R"(,"id":"x")"), "id"},
      {mission_text(R"(,"instructions":null)"), "null"},
      {"{}", "number"},
      {R"({"number":1,"assignee":"a","assigneeName":"A","targets":[],"createdAt":"t","updatedAt":"t","createdByName":"R"})",
       "state"},
  };
  for (const Case& c : cases) {
    auto m = mission_from_json(c.text);
    ASSERT_FALSE(m) << c.text;
    EXPECT_NE(m.error().message.find(c.named), std::string::npos) << m.error().message;
  }
}

TEST(MissionRecord, NumberRange) {
  // The bounds are those of an unsigned 32-bit integer: 4294967295 is the largest and passes, one
  // more does not. Zero can be read here although validate_mission refuses it later.
  const std::pair<std::string, bool> cases[] = {
      {"4294967295", true}, {"0", true}, {"4294967296", false}, {"-1", false},
      {"1.5", false},       {"1e2", false}, {"\"1\"", false},
  };
  for (const auto& [number, ok] : cases) {
    std::string text = mission_text();
    // The first 3 in the text is the value of number, ahead of the digits in the UUID, so nothing
    // else is replaced.
    text.replace(text.find("3"), 1, number);
    EXPECT_EQ(mission_from_json(text).has_value(), ok) << number;
  }
}

TEST(MissionRecord, ArrayForms) {
  const std::string target = R"([")" + std::string(kCahier) + R"(","F1"])";
  // Eleven positions in member order: empty instructions and a null transmission must still hold
  // their places, since an array has no names.
  const std::string eleven = R"([1,"a","A","",[)" + target + R"(],"attribuee",null,"m","M","t","t"])";
  EXPECT_TRUE(mission_from_json(eleven));
  EXPECT_FALSE(mission_from_json(R"([1,"a","A"])"));
  // Cutting the final bracket and adding ,1] makes twelve elements, one too many.
  EXPECT_FALSE(mission_from_json(eleven.substr(0, eleven.size() - 1) + ",1]"));
  auto t = transmission_from_json(R"(["t",[]])");
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->motif.empty());
  EXPECT_FALSE(transmission_from_json(R"(["t"])"));
  EXPECT_FALSE(mission_target_from_json(R"([")" + std::string(kCahier) + R"("])"));
  auto review = mission_review_from_json(R"(["b","B","t","validee"])");
  ASSERT_TRUE(review);
  EXPECT_TRUE(review->reason.empty());
  // An array that stops before kept is refused, whereas the object below may leave out its reason.
  EXPECT_FALSE(mission_withdrawal_from_json(R"(["b","B","t",""])"));
  auto w = mission_withdrawal_from_json(R"({"by":"b","byName":"B","at":"t","kept":false})");
  ASSERT_TRUE(w);
  EXPECT_EQ(mission_withdrawal_to_json(*w), R"({"by":"b","byName":"B","at":"t","kept":false})");
}

TEST(MissionRecord, UuidFormsAreWrittenLowerCaseHyphenated) {
  for (std::string_view form : {"{0F8FAD5B-D9CB-469F-A165-70867728950E}", "0f8fad5bd9cb469fa16570867728950e",
                                "urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e"}) {
    auto ref = saisie_ref_from_json(R"({"entityId":")" + std::string(form) + R"(","digest":"d"})");
    ASSERT_TRUE(ref) << form;
    EXPECT_EQ(ref->entity_id.to_string(), kCahier);
  }
}

TEST(MissionRecord, WrongTypesAndTrailingTextAreRefused) {
  for (std::string_view text : {"null", "true", "1", "\"m\""}) EXPECT_FALSE(mission_from_json(text)) << text;
  EXPECT_FALSE(mission_from_json(mission_text() + " x"));
  EXPECT_TRUE(mission_from_json(mission_text() + " \n"));
}

std::string saisie_text(std::string_view extra = "") {
  return R"({"missionId":")" + std::string(kMission) + R"(","cahierId":")" + std::string(kCahier) +
         R"(","author":"a","authorName":"Agent","fiche":{"id":"F1","kind":"vt","template":1,"templateTitle":"T","identification":"I"},"updatedAt":"t")" +
         std::string(extra) + "}";
}

TEST(MissionSaisieRecord, DefaultsAndArrayForm) {
  auto s = mission_saisie_from_json(saisie_text());
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_FALSE(s->installation);
  EXPECT_EQ(s->claim, 0u);
  EXPECT_FALSE(s->late);
  const std::string written = mission_saisie_to_json(*s);
  // Default values are not written: claim 0 and late false leave no trace in the text.
  EXPECT_EQ(written.find("\"late\""), std::string::npos);
  EXPECT_EQ(written.find("\"claim\""), std::string::npos);
  EXPECT_FALSE(mission_saisie_from_json("{}"));
  EXPECT_FALSE(mission_saisie_from_json(saisie_text(R"(,"late":true,"late":true)")));
  EXPECT_FALSE(mission_saisie_from_json(saisie_text(R"(,"claim":null)")));
  EXPECT_FALSE(mission_saisie_from_json(saisie_text(R"(,"MissionId":"x")")));
  EXPECT_TRUE(mission_saisie_from_json(saisie_text(R"(,"installation":null)")));
}

TEST(MissionSaisieDigest, IdsAreStableAndFollowTheSlot) {
  auto s = mission_saisie_from_json(saisie_text());
  ASSERT_TRUE(s);
  const Target target = saisie_target(*s);
  const auto id = saisie_id(s->mission_id, target);
  // Identifiers travel between workstations: the derivation is pinned byte for byte.
  EXPECT_EQ(id.to_string(), "14a79f4a-e8cf-5770-d00c-be4fafe7cdd7");
  EXPECT_EQ(id, saisie_id(s->mission_id, target));
  // The author's name and the claim take no part in the id, but the installation does, being part
  // of the slot.
  MissionSaisie other = *s;
  other.author_name = "Autre";
  other.claim = 4;
  EXPECT_EQ(saisie_id(other.mission_id, saisie_target(other)), id);
  other.installation = "I1";
  EXPECT_EQ(saisie_id(other.mission_id, saisie_target(other)).to_string(), "c52f8a4b-89fe-7f0f-8ac4-214ab9e545ac");
  other.installation = "I2";
  const auto i2 = saisie_id(other.mission_id, saisie_target(other));
  other.installation = "I1";
  EXPECT_NE(saisie_id(other.mission_id, saisie_target(other)), i2);
}

TEST(MissionSaisieDigest, ContentDigestIgnoresOnlyLate) {
  auto s = mission_saisie_from_json(saisie_text());
  ASSERT_TRUE(s);
  const std::string base = saisie_content_digest(*s);
  EXPECT_EQ(base.size(), 64u);
  MissionSaisie copy = *s;
  copy.late = true;
  EXPECT_EQ(saisie_content_digest(copy), base);
  copy.claim = 1;
  EXPECT_NE(saisie_content_digest(copy), base);
  // Starting again from the parsed entry makes device the sole difference, so the earlier claim
  // cannot explain the new digest.
  copy = *s;
  copy.device = "d";
  EXPECT_NE(saisie_content_digest(copy), base);
}

}  // namespace
}  // namespace unit_protocol_mission_records
}  // namespace qv::protocol::mission
