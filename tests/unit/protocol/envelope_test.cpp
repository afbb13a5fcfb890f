/*
 * Pins the JSON form of the protocol records: exact output text, accepted input forms and exact
 * refusal messages. The sample builders supply texts in the writers' own key order, and most tests
 * edit those texts by searching for a literal piece of them, so a change to a sample can reach
 * tests far below it. Round trips go from text to record to text, and again through an already
 * parsed value. Two later tests run a partial reader and the whole reader over the same list of
 * good and broken texts and demand the same verdict from both. The tests share no mutable state,
 * so they can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/envelope.hpp"

namespace unit_protocol_envelope {
namespace {

using namespace qv::protocol;

// These ids are also spelled out inside the JSON literals below, so changing one here breaks the
// expected texts unless they change with it.
constexpr const char* kA = "11111111-1111-4111-8111-111111111111";
constexpr const char* kB = "22222222-2222-4222-8222-222222222222";
constexpr const char* kC = "33333333-3333-4333-8333-333333333333";

// The parse result is dereferenced unchecked, so this is only for literals known to be valid
// UUIDs.
Uuid id(const char* text) { return *Uuid::parse(text); }

std::string project_payload() {
  return R"({"kind":"project","data":{"name":"Poste 12","number":"P-12","status":"active",)"
         R"("details":{"endDate":"2024-03-01","startDate":"2024-02-01"},)"
         R"("company":{"id":"33333333-3333-4333-8333-333333333333","name":"Régie “Est”"},)"
         R"("records":[{"id":"11111111-1111-4111-8111-111111111111","kind":"site","parentId":null,)"
         R"("equipmentId":null,"fields":{"name":"Site \"A\"\n\t\\"}}]}})";
}

// Other tests cut pieces out of this text: they rely on "revision":7 being followed by a comma and
// on acceptedAt being the last member, with a comma before it. Moving either key makes those edits
// miss or leaves broken JSON.
std::string state_text() {
  return std::string(R"({"entityId":"11111111-1111-4111-8111-111111111111",)") +
         R"("projectId":"11111111-1111-4111-8111-111111111111","revision":7,"payload":)" + project_payload() +
         R"(,"authorId":"22222222-2222-4222-8222-222222222222","authorName":"Zoé L’Hôte",)"
         R"("deviceId":"33333333-3333-4333-8333-333333333333",)"
         R"("operationId":"22222222-2222-4222-8222-222222222222","acceptedAt":"2024-05-01T10:00:00.123Z"})";
}

// prefixDigest must stay the first member, since a later test erases it starting from index 1. The
// negative authorizationRevision shows that the field is read as a signed number.
std::string cursor_text() {
  return R"({"prefixDigest":"ab12","epoch":"11111111-1111-4111-8111-111111111111","sequence":42,)"
         R"("authorizationRevision":-3,"organizationId":"22222222-2222-4222-8222-222222222222",)"
         R"("accountId":"33333333-3333-4333-8333-333333333333"})";
}

// The golden text must already be in the writer's exact form, with its key order, no spaces and
// explicit nulls, because the output is compared as a string. T also needs operator== for the last
// check.
template <class T>
void expect_round_trip(const std::string& golden) {
  auto read = qv::json::from_json<T>(golden);
  // A failed ASSERT returns from this helper only, so the calls after it in the test still run.
  // The golden text is printed because nothing else in the message tells which call failed.
  ASSERT_TRUE(read) << read.error().text() << "\n" << golden;
  EXPECT_EQ(qv::json::to_json(*read), golden);
  // The parsed-value path reads the same record.
  auto value = qv::json::parse(golden);
  ASSERT_TRUE(value);
  // The parsed value is moved into the reader, so it must not be used after this line.
  auto from_value = qv::json::from_value<T>(std::move(*value));
  ASSERT_TRUE(from_value) << from_value.error().text();
  EXPECT_TRUE(*from_value == *read);
}

// The samples vary optional members between null and set, so that both spellings are written back:
// the first operation has a null dependency and a set resolves, the second the reverse.
TEST(Envelope, GoldenTextsRoundTripByteForByte) {
  std::string operation = R"({"schema":1,"operationId":"11111111-1111-4111-8111-111111111111",)"
                          R"("organizationId":"22222222-2222-4222-8222-222222222222",)"
                          R"("projectId":"33333333-3333-4333-8333-333333333333",)"
                          R"("entityId":"33333333-3333-4333-8333-333333333333","baseRevision":-1,)"
                          R"("dependency":null,"resolves":"22222222-2222-4222-8222-222222222222","payload":)" +
                          project_payload() + "}";
  expect_round_trip<Operation>(operation);
  // A file chunk's size reads up to the top of its unsigned range.
  expect_round_trip<Operation>(
      R"({"schema":1,"operationId":"11111111-1111-4111-8111-111111111111",)"
      R"("organizationId":"22222222-2222-4222-8222-222222222222","projectId":"33333333-3333-4333-8333-333333333333",)"
      R"("entityId":"11111111-1111-4111-8111-111111111111","baseRevision":3,)"
      R"("dependency":"22222222-2222-4222-8222-222222222222","resolves":null,"payload":{"kind":"geo_source","data":)"
      R"({"sourceId":"11111111-1111-4111-8111-111111111111","name":"plan.pdf","hash":"ab","kind":"pdf",)"
      R"("size":18446744073709551615,"index":0,"data":""}}})");
  expect_round_trip<State>(state_text());
  // An accepted receipt may carry a code as well as a state; the reader does not tie the code to a
  // refusal.
  expect_round_trip<Receipt>(R"({"operationId":"11111111-1111-4111-8111-111111111111","status":"accepted",)"
                             R"("code":"source_purged","state":)" +
                             state_text() + "}");
  expect_round_trip<Receipt>(
      R"({"operationId":"11111111-1111-4111-8111-111111111111","status":"rejected","code":null,"state":null})");
  expect_round_trip<Cursor>(cursor_text());
  expect_round_trip<Page>(R"({"cursor":)" + cursor_text() + R"(,"events":[)" + state_text() + "," + state_text() +
                          R"(],"more":true,"resetReason":"history_reset"})");
  expect_round_trip<Page>(R"({"cursor":)" + cursor_text() + R"(,"events":[],"more":false,"resetReason":null})");
  expect_round_trip<ProjectAccessDecision>(
      R"({"projectId":"11111111-1111-4111-8111-111111111111","allowed":true,"role":"responsable"})");
  expect_round_trip<ProjectAccessPage>(
      R"({"organizationId":"11111111-1111-4111-8111-111111111111","accountId":"22222222-2222-4222-8222-222222222222",)"
      R"("authorizationRevision":9,"issuedAt":1700000000,"expiresAt":1700086400,"canCreateProjects":false,)"
      R"("decisions":[{"projectId":"33333333-3333-4333-8333-333333333333","allowed":false,"role":null}]})");
  // An empty list has to come back as [] and not as null.
  expect_round_trip<std::vector<Receipt>>("[]");
  expect_round_trip<Payload>(project_payload());
}

// Only the ids and the base revision are set here, so the expected text also pins the defaults:
// schema 1, empty dependency and resolves, and a project payload with empty strings, an empty
// details object, a null company and no records.
TEST(Envelope, OperationWriterKeepsNullsAndReadsBack) {
  Operation op;
  op.operation_id = id(kA);
  op.organization_id = id(kB);
  op.project_id = id(kC);
  op.entity_id = id(kC);
  op.base_revision = 0;
  std::string text = operation_to_json(op);
  EXPECT_EQ(text,
            R"({"schema":1,"operationId":"11111111-1111-4111-8111-111111111111",)"
            R"("organizationId":"22222222-2222-4222-8222-222222222222",)"
            R"("projectId":"33333333-3333-4333-8333-333333333333","entityId":"33333333-3333-4333-8333-333333333333",)"
            R"("baseRevision":0,"dependency":null,"resolves":null,"payload":{"kind":"project","data":)"
            R"({"name":"","number":"","status":"","details":{},"company":null,"records":[]}}})");
  auto back = operation_from_json(text);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, op);
  // The same text without the two null keys reads to the same record.
  std::string shorter = text;
  const std::string nulls = R"("dependency":null,"resolves":null,)";
  // The searched text includes its trailing comma, so what is left is still valid JSON. If the
  // writer's order changed and the text were not found, erase would get npos and throw
  // std::out_of_range.
  shorter.erase(shorter.find(nulls), nulls.size());
  auto without = operation_from_json(shorter);
  ASSERT_TRUE(without) << without.error().text();
  EXPECT_EQ(*without, op);
  // Appending writes into the caller's buffer.
  std::string buffer = "[";
  // The buffer already holds a bracket, which must survive: this overload adds to the end and does
  // not clear first.
  operation_to_json(buffer, op);
  EXPECT_EQ(buffer, "[" + text);
}

TEST(Envelope, ReadRefusals) {
  // Left open on purpose, without a closing brace or trailing comma, so that each case can add its
  // own baseRevision part, the payload and the brace.
  const std::string head = R"({"schema":1,"operationId":"11111111-1111-4111-8111-111111111111",)"
                           R"("organizationId":"22222222-2222-4222-8222-222222222222",)"
                           R"("projectId":"33333333-3333-4333-8333-333333333333",)"
                           R"("entityId":"33333333-3333-4333-8333-333333333333")";
  const std::string payload = R"("payload":{"kind":"sheet","data":{"title":"t","inputs":{},"result":null}})";
  struct Case {
    std::string text;
    std::string message;
  };
  // Each text has a single fault, so the message can be compared whole. 1.0 is refused although
  // its value is integral: a number written with a fraction does not count as an integer. The
  // unknown key message lists the accepted keys in order, so adding a field to the operation
  // changes this text too.
  const std::vector<Case> cases = {
      {head + "," + payload + "}", "missing field `baseRevision`"},
      {head + R"(,"baseRevision":null,)" + payload + "}", "invalid type: null, expected i64"},
      {head + R"(,"baseRevision":1.0,)" + payload + "}", "invalid type: floating point `1.0`, expected i64"},
      {head + R"(,"baseRevision":1,"extra":1,)" + payload + "}",
       "unknown field `extra`, expected one of `schema`, `operationId`, `organizationId`, `projectId`, `entityId`, "
       "`baseRevision`, `dependency`, `resolves`, `payload`"},
  };
  for (const auto& c : cases) {
    auto r = operation_from_json(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_TRUE(r.error().has_position());
  }
  // Cutting head at its first comma drops {"schema":1 and keeps the rest, so schema("0") builds
  // {"schema":0,"operationId":... and goes on with an otherwise valid operation.
  auto schema = [&](const std::string& v) {
    return operation_from_json(R"({"schema":)" + v + head.substr(head.find(',')) + R"(,"baseRevision":0,)" + payload +
                               "}");
  };
  // The schema is an unsigned 32-bit number: 4294967295 is the largest that reads, and 4294967296
  // is one too many. Zero reads as well, so this reader checks the range and not whether the
  // schema number is a supported one.
  EXPECT_FALSE(schema("4294967296"));
  EXPECT_FALSE(schema("-1"));
  EXPECT_FALSE(schema("1.5"));
  ASSERT_TRUE(schema("0"));
  EXPECT_EQ(schema("4294967295")->schema, 4294967295u);
}

TEST(Envelope, IgnoringTypesDropUnknownKeysOnRewrite) {
  std::string text = state_text();
  // Index 1 is just after the opening brace, so the new member and its trailing comma come before
  // the first real one.
  text.insert(1, R"("extra":{"deep":[1,2]},)");
  auto state = state_from_json(text);
  ASSERT_TRUE(state) << state.error().text();
  EXPECT_EQ(state_to_json(*state), state_text());
  // The leading comma goes with the member, which keeps the object well formed, so the refusal
  // comes from the missing field and not from a syntax error. The extra key is still in the text
  // and does not get in the way.
  text.erase(text.find(R"(,"acceptedAt")"), std::string(R"(,"acceptedAt":"2024-05-01T10:00:00.123Z")").size());
  EXPECT_EQ(state_from_json(text).error().message, "missing field `acceptedAt`");

  // Keys left out of an object read as empty optionals and are written back as nulls, so the
  // rewritten text is longer in members than the one read. The status "done" passes as plain text.
  auto receipt = receipt_from_json(R"({"operationId":"11111111-1111-4111-8111-111111111111","status":"done","x":1})");
  ASSERT_TRUE(receipt);
  EXPECT_FALSE(receipt->code);
  EXPECT_FALSE(receipt->state);
  EXPECT_EQ(receipt_to_json(*receipt),
            R"({"operationId":"11111111-1111-4111-8111-111111111111","status":"done","code":null,"state":null})");
  // In the array form members are known by place, so the optional ones cannot be left out here:
  // two elements are refused, while the same record with two trailing nulls reads.
  auto short_array = receipt_from_json(R"(["11111111-1111-4111-8111-111111111111","done"])");
  ASSERT_FALSE(short_array);
  EXPECT_EQ(short_array.error().message, "invalid length 2, expected struct Receipt with 4 elements");
  EXPECT_TRUE(receipt_from_json(R"(["11111111-1111-4111-8111-111111111111","done",null,null])"));

  auto page = page_from_json(R"({"cursor":)" + cursor_text() + R"(,"events":[],"more":false,"later":true})");
  ASSERT_TRUE(page) << page.error().text();
  EXPECT_FALSE(page->reset_reason);
  auto events_object = page_from_json(R"({"cursor":)" + cursor_text() + R"(,"events":{},"more":false})");
  ASSERT_FALSE(events_object);
  EXPECT_EQ(events_object.error().message, "invalid type: map, expected a sequence");
  EXPECT_EQ(page_from_json(R"({"cursor":)" + cursor_text() + R"(,"events":[]})").error().message,
            "missing field `more`");
}

// A cursor is stricter than a state or a page: unknown keys are refused. Only a missing
// prefixDigest is forgiven and becomes an empty string; an explicit null is not the same as
// missing and is refused.
TEST(Envelope, CursorDefaultAndRefusals) {
  std::string text = cursor_text();
  std::string without = text;
  without.erase(1, std::string(R"("prefixDigest":"ab12",)").size());
  auto cursor = cursor_from_json(without);
  ASSERT_TRUE(cursor) << cursor.error().text();
  EXPECT_EQ(cursor->prefix_digest, "");
  // 18 is the length of {"prefixDigest":"" and covers just the first member, showing that the
  // defaulted digest is written out and not dropped.
  EXPECT_EQ(cursor_to_json(*cursor).substr(0, 18), R"({"prefixDigest":"")");
  std::string null_digest = text;
  // 6 is the length of "ab12" with its two quotes, so the null replaces the whole string token.
  null_digest.replace(null_digest.find(R"("ab12")"), 6, "null");
  EXPECT_FALSE(cursor_from_json(null_digest));
  std::string extra = text;
  extra.insert(1, R"("x":1,)");
  EXPECT_EQ(cursor_from_json(extra).error().message,
            "unknown field `x`, expected one of `prefixDigest`, `epoch`, `sequence`, `authorizationRevision`, "
            "`organizationId`, `accountId`");
}

TEST(Envelope, ProjectAccessRecords) {
  auto decision = project_access_decision_from_value(
      nlohmann::json::parse(R"({"projectId":"11111111-1111-4111-8111-111111111111","allowed":true,"role":null})"));
  ASSERT_TRUE(decision);
  EXPECT_FALSE(decision->role);
  // The array form may stop after "allowed".
  auto short_form =
      project_access_decision_from_value(nlohmann::json::parse(R"(["11111111-1111-4111-8111-111111111111",true])"));
  ASSERT_TRUE(short_form) << short_form.error().text();
  EXPECT_TRUE(short_form->allowed);
  EXPECT_FALSE(short_form->role);
  // Two elements are enough because the role is optional, but allowed is not, so one element
  // fails. The message still names the full count of 3.
  auto one = project_access_decision_from_value(nlohmann::json::parse(R"(["11111111-1111-4111-8111-111111111111"])"));
  ASSERT_FALSE(one);
  EXPECT_EQ(one.error().message, "invalid length 1, expected struct ProjectAccessDecision with 3 elements");

  auto page = nlohmann::json::parse(
      R"({"organizationId":"11111111-1111-4111-8111-111111111111","accountId":"22222222-2222-4222-8222-222222222222",)"
      R"("authorizationRevision":9,"issuedAt":1,"expiresAt":2,"canCreateProjects":true,"decisions":[],"x":0})");
  auto refused = project_access_page_from_value(std::move(page));
  ASSERT_FALSE(refused);
  // Only the first 20 characters are compared, up to the e of "expected", so the list of known
  // keys can grow without touching this check.
  EXPECT_EQ(refused.error().message.substr(0, 20), "unknown field `x`, e");
  // A value that is already parsed has no text offsets to report, unlike the refusals read from
  // text, which carry a position.
  EXPECT_FALSE(refused.error().has_position());
}

TEST(Envelope, RequestBodies) {
  PullRequest pull;
  pull.organization_id = id(kA);
  // The largest unsigned 64-bit value has to come out digit for digit; passing through a double or
  // a signed integer would change it.
  pull.limit = 18446744073709551615ull;
  EXPECT_EQ(pull_request_to_json(pull),
            R"({"organizationId":"11111111-1111-4111-8111-111111111111","cursor":null,"limit":18446744073709551615})");
  // The with flags are written only when true, ahead of organizationId and in a fixed order that
  // does not depend on the order they are set in. The cursor, by contrast, is always written, as
  // null when empty.
  pull.with_missions = true;
  pull.limit = 500;
  EXPECT_EQ(pull_request_to_json(pull), R"({"withMissions":true,"organizationId":)"
                                        R"("11111111-1111-4111-8111-111111111111","cursor":null,"limit":500})");
  pull.with_cables = pull.with_battery_tests = pull.with_fiches_travail = true;
  pull.cursor = *cursor_from_json(cursor_text());
  EXPECT_EQ(pull_request_to_json(pull),
            R"({"withCables":true,"withBatteryTests":true,"withFichesTravail":true,"withMissions":true,)"
            R"("organizationId":"11111111-1111-4111-8111-111111111111","cursor":)" +
                cursor_text() + R"(,"limit":500})");

  EXPECT_EQ(push_request_to_json(PushRequest{}), R"({"operations":[]})");
  PushRequest push;
  push.operations.resize(2);
  push.operations[1].base_revision = 5;
  std::string texts[] = {operation_to_json(push.operations[0]), operation_to_json(push.operations[1])};
  // The views point into texts, which therefore has to outlive them. The span overload takes
  // operations already written as JSON and must give the same bytes as the overload that writes
  // them itself.
  std::string_view views[] = {texts[0], texts[1]};
  EXPECT_EQ(push_request_to_json(push), R"({"operations":[)" + texts[0] + "," + texts[1] + "]}");
  EXPECT_EQ(push_request_to_json(std::span<const std::string_view>(views)), push_request_to_json(push));

  ProjectAccessRequest access;
  access.organization_id = id(kA);
  EXPECT_EQ(project_access_request_to_json(access),
            R"({"organizationId":"11111111-1111-4111-8111-111111111111","projects":[]})");
  // The second id is given in braces with a capital F and is expected back without braces and in
  // lower case. withRoles comes last and is left out while false.
  access.projects = {id(kB), *Uuid::parse("{33333333-3333-4333-8333-33333333333F}")};
  access.with_roles = true;
  EXPECT_EQ(project_access_request_to_json(access),
            R"({"organizationId":"11111111-1111-4111-8111-111111111111","projects":)"
            R"(["22222222-2222-4222-8222-222222222222","33333333-3333-4333-8333-33333333333f"],"withRoles":true})");
}

TEST(Envelope, UuidFormsReadAsOneIdentifier) {
  for (const char* form : {"11111111-1111-4111-8111-11111111111A", "1111111111114111811111111111111a",
                           "{11111111-1111-4111-8111-11111111111a}", "urn:uuid:11111111-1111-4111-8111-11111111111a"}) {
    auto c = company_from_value(nlohmann::json{{"id", form}, {"name", "x"}});
    ASSERT_TRUE(c) << form << ": " << c.error().text();
    EXPECT_EQ(c->id.to_string(), "11111111-1111-4111-8111-11111111111a");
  }
  // The last group has 11 digits instead of 12. Only the start of the message is checked, since
  // rfind with position 0 matches at the beginning or not at all.
  auto bad = company_from_value(nlohmann::json{{"id", "11111111-1111-4111-8111-11111111111"}, {"name", "x"}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message.rfind("UUID parsing failed: ", 0), 0u);
  auto not_string = company_from_value(nlohmann::json{{"id", 5}, {"name", "x"}});
  EXPECT_EQ(not_string.error().message, "invalid type: integer `5`, expected a formatted UUID string");
}

// A text with `from` replaced by `to` (once; `from` must be there).
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  // ASSERT needs a function returning void, so this uses EXPECT: the test is marked failed, the
  // text comes back unchanged, and the guard below keeps npos out of replace.
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The faults of a state's or an operation's text outside its payload's data, and of the payload's own keys: the
// readers that leave the data unread refuse each as the whole readers do, with the same message, and read the
// same members from the texts the whole readers take (both forms, keys in any order, unknown keys).
std::vector<std::pair<std::string, std::string>> envelope_variants(const std::string& whole, const std::string& payload) {
  // Takes the value after "data": and leaves off the payload's closing brace. The key with its
  // colon is 7 characters, and the 8 adds that brace: for {"kind":"a","data":{}} the key is at 12
  // and the size is 22, so 2 characters from 19 give {}. It relies on data being the payload's
  // last member and on the first match being the outer key.
  const std::string data = payload.substr(payload.find(R"("data":)") + 7, payload.size() - payload.find(R"("data":)") - 8);
  // The first half of each pair is a label for failure messages. Some faults appear both after and
  // before the kind, because when data comes first the reader does not yet know which kind it
  // belongs to.
  return {
      {"as written", whole},
      {"data before kind", replaced(whole, payload, R"({"data":)" + data + R"(,"kind":"project"})")},
      {"payload as an array", replaced(whole, payload, R"(["project",)" + data + "]")},
      {"payload with an unknown key", replaced(whole, payload, R"({"kind":"project","x":[1,{"y":2}],"data":)" + data + "}")},
      {"kind as a unit map", replaced(whole, payload, R"({"kind":{"project":null},"data":)" + data + "}")},
      {"unknown kind", replaced(whole, payload, R"({"kind":"projet","data":)" + data + "}")},
      {"kind twice", replaced(whole, payload, R"({"kind":"project","kind":"project","data":)" + data + "}")},
      {"data twice", replaced(whole, payload, R"({"kind":"project","data":)" + data + R"(,"data":{}})")},
      {"no kind", replaced(whole, payload, R"({"data":)" + data + "}")},
      {"no data", replaced(whole, payload, R"({"kind":"project"})")},
      {"data a number", replaced(whole, payload, R"({"kind":"project","data":5})")},
      {"data a number before kind", replaced(whole, payload, R"({"data":5,"kind":"project"})")},
      {"data null", replaced(whole, payload, R"({"kind":"project","data":null})")},
      {"payload null", replaced(whole, payload, "null")},
      {"payload a text", replaced(whole, payload, R"("project")")},
      {"payload array of one", replaced(whole, payload, R"(["project"])")},
      {"payload array of three", replaced(whole, payload, R"(["project",)" + data + ",1]")},
      {"data cut short", replaced(whole, payload, R"({"kind":"project","data":{"name":"Poste})")},
      {"data with a bad escape", replaced(whole, payload, R"({"kind":"project","data":{"name":"\q"}})")},
      {"data before kind cut short", replaced(whole, payload, R"({"data":{"name":[}],"kind":"project"})")},
      {"trailing characters", whole + " x"},
      {"trailing white space", whole + " \n"},
      {"cut short", whole.substr(0, whole.size() - 1)},
  };
}

TEST(Envelope, AStatesRevisionReadsAsTheWholeStateReadsIt) {
  const std::string whole = state_text();
  auto cases = envelope_variants(whole, project_payload());
  // The trailing comma is part of the piece, so replacing it with nothing removes the member
  // cleanly, and every replacement has to bring its own comma.
  const std::string revision = R"("revision":7,)";
  // The range cases sit on the signed 64-bit limits: 9223372036854775808 is one above the largest
  // value, while -9223372036854775808 is the smallest and must read. The array forms use revision
  // 9 instead of 7, so a reader taking a value from the wrong place would show.
  const std::vector<std::pair<std::string, std::string>> own = {
      {"revision missing", replaced(whole, revision, "")},
      {"revision null", replaced(whole, revision, R"("revision":null,)")},
      {"revision a float", replaced(whole, revision, R"("revision":7.0,)")},
      {"revision a text", replaced(whole, revision, R"("revision":"7",)")},
      {"revision out of range", replaced(whole, revision, R"("revision":9223372036854775808,)")},
      {"revision negative", replaced(whole, revision, R"("revision":-9223372036854775808,)")},
      {"revision twice", replaced(whole, revision, R"("revision":7,"revision":8,)")},
      {"an unknown key", replaced(whole, revision, R"("revision":7,"later":{"a":[1,2]},)")},
      {"payload missing", replaced(whole, R"("payload":)" + project_payload() + ",", "")},
      {"author name a number", replaced(whole, R"("Zoé L’Hôte")", "5")},
      {"entity id not a UUID", replaced(whole, R"("entityId":"11111111-1111-4111-8111-111111111111")",
                                        R"("entityId":"11111111")")},
      {"accepted at missing", replaced(whole, R"(,"acceptedAt":"2024-05-01T10:00:00.123Z")", "")},
      {"array form",
       R"(["11111111-1111-4111-8111-111111111111","11111111-1111-4111-8111-111111111111",9,)" + project_payload() +
           R"(,"22222222-2222-4222-8222-222222222222","Zoé","33333333-3333-4333-8333-333333333333",)"
           R"("22222222-2222-4222-8222-222222222222","2024-05-01T10:00:00Z"])"},
      {"array form short",
       R"(["11111111-1111-4111-8111-111111111111","11111111-1111-4111-8111-111111111111",9,)" + project_payload() +
           R"(,"22222222-2222-4222-8222-222222222222","Zoé","33333333-3333-4333-8333-333333333333",)"
           R"("22222222-2222-4222-8222-222222222222"])"},
      {"array form long",
       R"(["11111111-1111-4111-8111-111111111111","11111111-1111-4111-8111-111111111111",9,)" + project_payload() +
           R"(,"22222222-2222-4222-8222-222222222222","Zoé","33333333-3333-4333-8333-333333333333",)"
           R"("22222222-2222-4222-8222-222222222222","2024-05-01T10:00:00Z",1])"},
      {"not an object", "7"},
      {"empty", ""},
  };
  cases.insert(cases.end(), own.begin(), own.end());
  std::size_t read = 0;
  for (const auto& [name, text] : cases) {
    const auto state = state_from_json(text);
    // Inside the loop this name hides the key text of the same name above; here it is the partial
    // reader's result.
    const auto revision = state_revision_from_json(text);
    // This must be an ASSERT, because both branches below use the matching value or error of the
    // two results without checking again.
    ASSERT_EQ(revision.has_value(), state.has_value()) << name << ": " << (state ? "" : state.error().text());
    if (state) {
      ++read;
      EXPECT_EQ(*revision, state->revision) << name;
    } else {
      EXPECT_EQ(revision.error().message, state.error().message) << name;
      EXPECT_TRUE(revision.error().has_position()) << name;
    }
  }
  // Six shared variants read: as written, data before kind, the payload as an array, an unknown
  // payload key, the kind as a unit map, and trailing white space. The negative revision, the
  // unknown key and the full array form add three. Update the count when adding a case that reads.
  EXPECT_EQ(read, 9u);  // the forms taken, and not only refusals
  // The data itself is only checked as JSON text: a record its kind would refuse still gives its revision.
  const std::string odd = replaced(whole, R"("name":"Poste 12")", R"("name":5)");
  // Here the two readers part on purpose: a project's name must be a string, so the whole reader
  // refuses, while the partial one does not look at the data's members. Broken JSON inside the
  // data, such as the bad escape above, is still refused by both.
  EXPECT_FALSE(state_from_json(odd));
  ASSERT_TRUE(state_revision_from_json(odd));
  EXPECT_EQ(*state_revision_from_json(odd), 7);
}

TEST(Envelope, AnOperationsEnvelopeReadsAsTheWholeOperationReadsIt) {
  const std::string whole = R"({"schema":1,"operationId":"11111111-1111-4111-8111-111111111111",)"
                            R"("organizationId":"22222222-2222-4222-8222-222222222222",)"
                            R"("projectId":"33333333-3333-4333-8333-333333333333",)"
                            R"("entityId":"33333333-3333-4333-8333-333333333333","baseRevision":-1,)"
                            R"("dependency":null,"resolves":"22222222-2222-4222-8222-222222222222","payload":)" +
                            project_payload() + "}";
  auto cases = envelope_variants(whole, project_payload());
  // An unknown key is a refusal for an operation, although the same edit is accepted for a state.
  // The array form gives the entity an id different from the project's, so swapping the two fields
  // would be noticed; in the object text they are equal.
  const std::vector<std::pair<std::string, std::string>> own = {
      {"a dependency", replaced(whole, R"("dependency":null)", R"("dependency":"11111111-1111-4111-8111-111111111111")")},
      {"no dependency key", replaced(whole, R"("dependency":null,)", "")},
      {"an unknown key", replaced(whole, R"("dependency":null,)", R"("dependency":null,"x":1,)")},
      {"schema out of range", replaced(whole, R"("schema":1)", R"("schema":4294967296)")},
      {"base revision a float", replaced(whole, R"("baseRevision":-1)", R"("baseRevision":1.5)")},
      {"entity id twice", replaced(whole, R"("entityId")", R"("entityId":"33333333-3333-4333-8333-333333333333","entityId")")},
      {"project id missing", replaced(whole, R"("projectId":"33333333-3333-4333-8333-333333333333",)", "")},
      {"array form",
       R"([1,"11111111-1111-4111-8111-111111111111","22222222-2222-4222-8222-222222222222",)"
       R"("33333333-3333-4333-8333-333333333333","11111111-1111-4111-8111-111111111111",4,null,null,)" +
           project_payload() + "]"},
      {"array form short",
       R"([1,"11111111-1111-4111-8111-111111111111","22222222-2222-4222-8222-222222222222",)"
       R"("33333333-3333-4333-8333-333333333333","11111111-1111-4111-8111-111111111111",4,null,null])"},
  };
  cases.insert(cases.end(), own.begin(), own.end());
  std::size_t read = 0;
  for (const auto& [name, text] : cases) {
    const auto operation = operation_from_json(text);
    const auto envelope = operation_envelope_from_json(text);
    ASSERT_EQ(envelope.has_value(), operation.has_value()) << name << ": " << (operation ? "" : operation.error().text());
    if (operation) {
      ++read;
      EXPECT_EQ(envelope->schema, operation->schema) << name;
      EXPECT_EQ(envelope->operation_id, operation->operation_id) << name;
      EXPECT_EQ(envelope->organization_id, operation->organization_id) << name;
      EXPECT_EQ(envelope->project_id, operation->project_id) << name;
      EXPECT_EQ(envelope->entity_id, operation->entity_id) << name;
      EXPECT_EQ(envelope->base_revision, operation->base_revision) << name;
      EXPECT_EQ(envelope->dependency, operation->dependency) << name;
      EXPECT_EQ(envelope->resolves, operation->resolves) << name;
      EXPECT_EQ(envelope->kind, operation->payload.kind()) << name;
    } else {
      // Only the message is compared here; the position is not checked, unlike in the revision
      // test.
      EXPECT_EQ(envelope.error().message, operation.error().message) << name;
    }
  }
  // The same six shared variants read, plus a set dependency, a missing dependency key and the
  // full array form.
  EXPECT_EQ(read, 9u);
  // Every kind's word gives its kind.
  for (std::size_t k = 0; k < kEntityKindCount; ++k) {
    const auto envelope = operation_envelope_from_json(replaced(
        whole, project_payload(), R"({"kind":")" + std::string(kEntityKindNames[k]) + R"(","data":{}})"));
    ASSERT_TRUE(envelope) << kEntityKindNames[k];
    EXPECT_EQ(envelope->kind, static_cast<EntityKind>(k));
  }
}

TEST(Envelope, AReceiptsStateTextIsTheStatesOwnText) {
  auto state = state_from_json(state_text());
  ASSERT_TRUE(state);
  // The codes differ so that the state begins at a different offset in each text: no code, a code
  // with escaped quotes and a backslash plus a non-ASCII letter, and an empty status and code. An
  // offset worked out from unescaped lengths would miss in the second one.
  const std::vector<Receipt> receipts = {
      {id(kA), "accepted", std::nullopt, *state},
      {id(kB), "conflict", "a \"code\" \\ é", *state},
      {id(kC), "", "", *state},
  };
  for (const Receipt& receipt : receipts) {
    const std::string text = receipt_to_json(receipt);
    // The text passed in has to be the one written from this same receipt. The result must equal
    // the state written on its own, with nothing of the receipt around it.
    EXPECT_EQ(receipt_state_text(text, receipt), state_to_json(*state)) << text;
  }
  const Receipt bare{id(kA), "rejected", "x", std::nullopt};
  // Without a state the result is empty, not the word null that the receipt's text holds.
  EXPECT_EQ(receipt_state_text(receipt_to_json(bare), bare), "");
}

TEST(Envelope, PushAnswerIsAnArrayOfReceipts) {
  auto empty = receipts_from_value(nlohmann::json::array());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_FALSE(receipts_from_value(nlohmann::json::object()));
  // The first receipt is valid even without code and state, so the refusal comes from the second.
  // One bad element refuses the whole answer, and the receipts before it are not handed back.
  auto bad_second = receipts_from_json(
      R"([{"operationId":"11111111-1111-4111-8111-111111111111","status":"accepted"},{"status":"x"}])");
  ASSERT_FALSE(bad_second);
  EXPECT_EQ(bad_second.error().message, "missing field `operationId`");
}

}  // namespace

}  // namespace unit_protocol_envelope
