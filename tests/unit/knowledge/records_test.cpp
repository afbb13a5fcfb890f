// The JSON forms of the knowledge records: object and array forms, the reader's messages, the nesting
// cap, and the key order of the two writers.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "knowledge/corpus.hpp"
#include "knowledge/discussion.hpp"
#include "knowledge/impact.hpp"
#include "knowledge/project.hpp"
#include "knowledge/proof.hpp"
#include "support/knowledge_corpus.hpp"

namespace unit_knowledge_records {
namespace kn = qv::knowledge;
using nlohmann::json;

namespace {

// The reader's message without its position.
template <class T>
std::string message(const kn::Parsed<T>& r) {
  // Success collapses to "ok", so one table column can hold accepted and refused inputs alike.
  if (r) return "ok";
  const std::string& m = r.error();
  // The search runs from the end, so quoted input holding the same words earlier in the message
  // would stay intact. Value readers give messages with no position; for those nothing is found
  // and the text passes through whole.
  const auto at = m.rfind(" at line ");
  return at == std::string::npos ? m : m.substr(0, at);
}

// The parentheses matter: this is 64 times the letter 'a', whereas braces would build a string of
// two characters.
const std::string kSha(64, 'a');

// `extra` is spliced in just before the closing brace, so a non-empty one must start with its own
// comma. `bounds` is raw JSON. The keys stand in the order the text writer emits them, which lets
// ProofReaderMessages compare the writer's output with this same helper.
std::string proof_object(const std::string& extra = "", const std::string& bounds = "[0,0,10,5]") {
  // The quotes around the digest belong to the neighbouring raw strings: the first ends with the
  // opening quote and the second begins with the closing one.
  return R"({"id":"p1","scope":{"kind":"library"},"fileId":"f","sourceSha":")" + kSha +
         R"(","documentRevision":1,"editionId":"e","editionRevision":1,"extractionRevision":"x","page":1,"bounds":)" +
         bounds + R"(,"text":"Relais CV12","method":"ocr")" + extra + "}";
}

// Builds the positional form from the first `elements` values. The list holds 14, so the argument
// must stay between 0 and 14; a larger one would index past the end of the vector.
std::string proof_array(int elements) {
  // The first 13 values follow the declared order of the fields, from `id` to `record`. The last
  // `null` has no field to go to and serves the case of one element too many.
  std::vector<std::string> values = {R"("p1")", R"({"kind":"library"})", R"("f")", "\"" + kSha + "\"", "1", R"("e")",
                                     "1",       R"("x")",               "1",       "[0,0,10,5]",         R"("t")",
                                     R"("ocr")", "null", "null"};
  std::string out = "[";
  // Each element but the first is preceded by a comma, so 0 gives "[]" and 2 gives
  // ["p1",{"kind":"library"}].
  for (int i = 0; i < elements; ++i) out += (i ? "," : "") + values[static_cast<std::size_t>(i)];
  return out + "]";
}

}  // namespace

// Runs each text through both scope readers, the one for raw text and the one for a parsed value,
// and requires the same outcome from the two wherever the parsed form still holds the same
// information.
TEST(KnowledgeRecords, ScopeForms) {
  struct Case {
    const char* text;
    const char* expected;  // "library", "project:<org>/<project>" or the message
  };
  // A library scope tolerates an `organization` key, while a project scope refuses any key beyond
  // its own two. In the array form the kind comes first and the length in the message counts only
  // what follows it: ["project","o"] is reported as length 1.
  const Case cases[] = {
      {R"({"kind":"library","organization":"o"})", "library"},
      {R"({"project":"p","kind":"project","organization":"o"})", "project:o/p"},
      {R"(["project","o","p"])", "project:o/p"},
      {R"(["library"])", "library"},
      {R"([])", "missing field `kind`"},
      {R"({"kind":"organization"})", "unknown variant `organization`, expected `library` or `project`"},
      {R"({"kind":"project","organization":"o"})", "missing field `project`"},
      {R"({"kind":"project"})", "missing field `organization`"},
      {R"({"kind":"project","organization":"o","project":"p","revision":1})",
       "unknown field `revision`, expected `organization` or `project`"},
      {R"({"kind":"project","organization":"o","organization":"q","project":"p"})", "duplicate field `organization`"},
      {R"({"kind":"library","kind":"library"})", "duplicate field `kind`"},
      {R"({"organization":"o"})", "missing field `kind`"},
      {R"(["project","o"])", "invalid length 1, expected struct variant Scope::Project with 2 elements"},
      {R"("library")", "invalid type: string \"library\", expected internally tagged enum Scope"},
      {R"({"kind":"project","organization":1,"project":"p"})", "invalid type: integer `1`, expected a string"},
  };
  for (const Case& c : cases) {
    auto from_text = kn::scope_from_text(c.text);
    // Exceptions are on and JSON comments are off, so a table entry that is not valid JSON throws
    // here instead of yielding a discarded value that the reader would then judge.
    auto from_value = kn::scope_from_value(json::parse(c.text, nullptr, true, false));
    std::string got = message(from_text);
    // On success the "ok" is replaced by a rendering of the scope, so the table also checks which
    // fields the values landed in: swapping organization and project would give "project:p/o".
    if (from_text) got = from_text->library ? "library" : "project:" + from_text->organization + "/" + from_text->project;
    EXPECT_EQ(got, c.expected) << c.text;
    // A parsed value keeps only the last of repeated keys: the duplicate cases differ there.
    if (std::string_view(c.expected).starts_with("duplicate")) continue;
    // Acceptance must match before anything else is compared; the branches below handle only the
    // two agreeing outcomes.
    EXPECT_EQ(from_value.has_value(), from_text.has_value()) << c.text;
    if (from_value && from_text) {
      EXPECT_EQ(*from_value, *from_text) << c.text;
    } else if (!from_value && !from_text) {
      // The value reader's error is compared raw, without `message`, so this also checks that it
      // carries no position. Only the text reader's message needs its position cut.
      EXPECT_EQ(from_value.error(), message(from_text)) << c.text;
    }
  }
}

// Covers which shapes of a proof are accepted, the exact refusal for the others, and then what the
// text writer gives back for a proof that was read.
TEST(KnowledgeRecords, ProofReaderMessages) {
  struct Case {
    std::string text;
    const char* expected;
  };
  // Only the last element, `record`, may be left out of the array form: 12 and 13 elements pass,
  // 11 does not. In `part`, 4294967296 is 2^32, one more than a u32 can hold, and it is refused as
  // a value; 1.5 is refused as a type.
  const std::vector<Case> cases = {
      {proof_object(), "ok"},
      {proof_object(R"(,"record":null)"), "ok"},
      {proof_array(12), "ok"},
      {proof_array(13), "ok"},
      {proof_array(11), "invalid length 11, expected struct Proof with 13 elements"},
      {proof_array(14), "trailing characters"},
      {proof_object(R"(,"extra":1)"),
       "unknown field `extra`, expected one of `id`, `scope`, `fileId`, `sourceSha`, `documentRevision`, "
       "`editionId`, `editionRevision`, `extractionRevision`, `page`, `bounds`, `text`, `method`, `record`"},
      {proof_object(R"(,"id":"p2")"), "duplicate field `id`"},
      {proof_object("", "[0,0,10]"), "invalid length 3, expected an array of length 4"},
      {proof_object("", "[0,0,10,5,6]"), "trailing characters"},
      {R"("p1")", "invalid type: string \"p1\", expected struct Proof"},
      {proof_object(R"(,"record":{"versionId":"v","field":"/a","part":-1,"archivedAt":0})"),
       "invalid value: integer `-1`, expected u32"},
      {proof_object(R"(,"record":{"versionId":"v","field":"/a","part":4294967296,"archivedAt":0})"),
       "invalid value: integer `4294967296`, expected u32"},
      {proof_object(R"(,"record":{"versionId":"v","field":"/a","part":1.5,"archivedAt":0})"),
       "invalid type: floating point `1.5`, expected u32"},
      {proof_object(R"(,"record":{"versionId":"v","field":"/a","part":1})"), "missing field `archivedAt`"},
      {proof_object(R"(,"record":{"versionId":"v","field":"/a","part":1,"archivedAt":0,"x":1})"),
       "unknown field `x`, expected one of `versionId`, `field`, `part`, `archivedAt`"},
      {proof_object(R"(,"record":["v","/a",2])"), "invalid length 3, expected struct RecordLocator with 4 elements"},
  };
  // The input is printed on failure because many entries differ by only a few characters.
  for (const Case& c : cases) EXPECT_EQ(message(kn::proof_from_text(c.text)), c.expected) << c.text;

  // The array form of 12 elements has no record, and reads like the object form.
  auto object = kn::proof_from_text(proof_object());
  auto twelve = kn::proof_from_text(proof_array(12));
  // Stops the test here if either reading failed, since the lines below dereference both results.
  ASSERT_TRUE(object && twelve);
  EXPECT_FALSE(twelve->record);
  // Integers read as doubles and are written back with a fraction; "record" only when present.
  std::string text;
  kn::proof_to_text(*object, text);
  // Apart from the bounds, the written text must equal the input byte for byte, which pins the key
  // order and the absence of a "record" key. The bounds [0,0,10,5] come back as
  // [0.0,0.0,10.0,5.0].
  EXPECT_EQ(text, proof_object("", "[0.0,0.0,10.0,5.0]"));
  // The locator is given as an array here, in the order versionId, field, part, archivedAt, and
  // the check below expects it written as an object: the writer does not remember which form was
  // read.
  auto with_record = kn::proof_from_text(proof_object(R"(,"record":["v","/a",2,7])"));
  ASSERT_TRUE(with_record);
  // Emptied before reuse so that the first proof's text cannot be left in front of the second.
  text.clear();
  kn::proof_to_text(*with_record, text);
  EXPECT_TRUE(text.ends_with(R"("method":"ocr","record":{"versionId":"v","field":"/a","part":2,"archivedAt":7}})"));

  // From a parsed value, one element too many is named by the value reader.
  auto long_array = json::parse(proof_array(13));
  // 13 elements plus this one make 14. The text reader calls the same excess "trailing
  // characters", so the two readers are expected to word it differently.
  long_array.push_back(1);
  EXPECT_EQ(message(kn::proof_from_value(long_array)), "invalid length 14, expected fewer elements in array");
  EXPECT_EQ(message(kn::proof_from_value(json::parse(proof_object()))), "ok");
}

// Checks the same reading rules on entities, assertions and review statuses, and draws the line
// between a repeated field, which is refused, and a repeated key inside a map, which is not.
TEST(KnowledgeRecords, EntityAssertionAndStatusMessages) {
  struct Case {
    std::string text;
    const char* expected;
  };
  // Shared by the entity and assertion texts below, which splice it in as a complete JSON value.
  const std::string scope = R"({"kind":"library"})";
  // Every entity field is required in the array form: three elements out of five are refused, with
  // the full count in the message. The repeated `id` is refused although its two values differ, so
  // neither one silently wins.
  const std::vector<Case> entities = {
      {R"({"id":"e","installation":"i","label":"l","kind":"equipment","scope":)" + scope + "}", "ok"},
      {R"({"id":"e","installation":"i","label":"l","kind":"equipment","scope":)" + scope + R"(,"status":1})",
       "unknown field `status`, expected one of `id`, `installation`, `label`, `kind`, `scope`"},
      {R"({"id":"e","id":"f","installation":"i","label":"l","kind":"equipment","scope":)" + scope + "}",
       "duplicate field `id`"},
      {R"(["e","i","l"])", "invalid length 3, expected struct Entity with 5 elements"},
  };
  for (const Case& c : entities) EXPECT_EQ(message(kn::entity_from_text(c.text)), c.expected) << c.text;

  // Deliberately left open, ending in a comma, so that each use can add its own tail. The repeated
  // key "p" sits inside `reviewedProofs`, which is a map of data rather than a record with named
  // fields.
  const std::string head = R"({"id":"a","revision":1,"source":"s","target":"t","relation":"feeds","scope":)" + scope +
                           R"(,"status":"validated","proofSets":[["p"]],"reviewedProofs":{"p":"x","p":"y"},)";
  // Leaves out `reviewedContent` and `technicalRuleSha`. The next two readings give them as null,
  // once by name and once by position, and all three must produce equal assertions.
  auto absent = kn::assertion_from_text(head + R"("conditions":[]})");
  auto nulls = kn::assertion_from_text(head + R"("reviewedContent":null,"technicalRuleSha":null,"conditions":[]})");
  auto array = kn::assertion_from_text(
      R"(["a",1,"s","t","feeds",{"kind":"library"},"validated",[["p"]],{"p":"x","p":"y"},null,null,[]])");
  // All three messages are streamed because a failure of the combined condition would not tell
  // which reading was refused.
  ASSERT_TRUE(absent && nulls && array) << message(absent) << message(nulls) << message(array);
  EXPECT_EQ(*absent, *nulls);
  EXPECT_EQ(*absent, *array);
  EXPECT_FALSE(absent->reviewed_content);
  EXPECT_EQ(absent->reviewed_proofs.at("p"), "y");  // the later value of a repeated key
  // The ten elements stop after `reviewedContent`, so `technicalRuleSha` and `conditions` are
  // absent. An optional field can be null in an array, but it cannot be dropped when a required
  // one comes after it.
  EXPECT_EQ(message(kn::assertion_from_text(R"(["a",1,"s","t","feeds",{"kind":"library"},"validated",[],{},null])")),
            "invalid length 10, expected struct Assertion with 12 elements");

  // A status is also accepted as an object with the variant name as its key and null as its value,
  // besides the plain string.
  EXPECT_EQ(*kn::review_status_from_text(R"({"validated":null})"), kn::ReviewStatus::kValidated);
  // Variant names are matched with their case, so a capital letter makes the name unknown.
  EXPECT_EQ(message(kn::review_status_from_text(R"("Validated")")),
            "unknown variant `Validated`, expected one of `proposed`, `validated`, `rejected`, `revalidate`");
}

// Checks the corpus release in both forms, with `mentions` as the one field that may be missing,
// then the refusals at the level of the bundle and of the resolutions nested in it.
TEST(KnowledgeRecords, CorpusBundleForms) {
  // These four fields and the seven of `header` make the eleven required ones. `mentions`, the
  // twelfth, is left out so that tests can add it or not.
  const std::string maps = R"("entities":{},"assertions":{},"proofs":{},"models":[])";
  // Ends in a comma, so it must be followed by more fields. The negative `issuedAt` shows that
  // times are signed, unlike versions and revisions.
  const std::string header =
      R"("kind":"quentrovia-knowledge","schema":2,"library":"l","version":1,"corpusVersion":1,"issuedAt":-5,"expiresAt":10,)";
  // Three ways to say that there are no mentions: the key missing, an empty list, and an array
  // that stops at eleven elements. They must give equal bundles, so code that uses a bundle need
  // not tell them apart.
  auto without_mentions = kn::read_corpus_bundle("{" + header + maps + "}");
  auto empty_mentions = kn::read_corpus_bundle("{" + header + maps + R"(,"mentions":[]})");
  auto eleven = kn::read_corpus_bundle(R"(["quentrovia-knowledge",2,"l",1,1,-5,10,{},{},{},[]])");
  ASSERT_TRUE(without_mentions && empty_mentions && eleven) << message(without_mentions) << message(eleven);
  EXPECT_EQ(*without_mentions, *empty_mentions);
  EXPECT_EQ(*without_mentions, *eleven);
  EXPECT_EQ(without_mentions->issued_at, -5);

  struct Case {
    std::string text;
    const char* expected;
  };
  // Ten elements are one too few and thirteen one too many. The integer cases separate the widths:
  // `schema` is a u32 and refuses -1 and 4294967296, while `version` is a u64 and refuses 1.5 for
  // its type. The last three show that strictness reaches nested records: an unknown field inside
  // a resolution, one inside its mention, and a resolution array that is one element short.
  const std::vector<Case> cases = {
      {R"(["quentrovia-knowledge",2,"l",1,1,-5,10,{},{},{}])", "invalid length 10, expected struct Bundle with 12 elements"},
      {R"(["quentrovia-knowledge",2,"l",1,1,-5,10,{},{},{},[],[],1])", "trailing characters"},
      {"{" + header + R"("entities":[],"assertions":{},"proofs":{},"models":[]})", "invalid type: sequence, expected a map"},
      {"{" + header + R"("entities":{},"assertions":{},"proofs":{},"models":{}})", "invalid type: map, expected a sequence"},
      {"{" + header + maps + R"(,"kind":"x"})", "duplicate field `kind`"},
      {"{" + header + maps + R"(,"comment":"x"})",
       "unknown field `comment`, expected one of `kind`, `schema`, `library`, `version`, `corpusVersion`, `issuedAt`, "
       "`expiresAt`, `entities`, `assertions`, `proofs`, `models`, `mentions`"},
      {R"(["k",-1,"l",1,1,0,1,{},{},{},[]])", "invalid value: integer `-1`, expected u32"},
      {R"(["k",4294967296,"l",1,1,0,1,{},{},{},[]])", "invalid value: integer `4294967296`, expected u32"},
      {R"(["k",2,"l",1.5,1,0,1,{},{},{},[]])", "invalid type: floating point `1.5`, expected u64"},
      {"{" + header + maps + "} x", "trailing characters"},
      {R"(["k",2,"l",1,1,0,1,{},{},{},[],[{"mention":["m","p",0,1,"A1"],"revision":1,"proofFingerprint":"f","actor":"a","decidedAt":0,"x":1}]])",
       "unknown field `x`, expected one of `mention`, `revision`, `entityId`, `proofFingerprint`, `actor`, `decidedAt`"},
      {R"(["k",2,"l",1,1,0,1,{},{},{},[],[{"mention":{"id":"m","proofId":"p","start":0,"end":1,"literal":"A1","x":0},"revision":1,"proofFingerprint":"f","actor":"a","decidedAt":0}]])",
       "unknown field `x`, expected one of `id`, `proofId`, `start`, `end`, `literal`"},
      {R"(["k",2,"l",1,1,0,1,{},{},{},[],[[["m","p",0,1,"A1"],1,null,"f","a"]]])",
       "invalid length 5, expected struct Resolution with 6 elements"},
  };
  for (const Case& c : cases) EXPECT_EQ(message(kn::read_corpus_bundle(c.text)), c.expected) << c.text;

  // `entityId` is missing here and null in the array form below. Both mean that no entity is
  // linked, and the two resolutions must be equal.
  auto absent_entity = kn::resolution_from_text(
      R"({"mention":["m","p",0,2,"A1"],"revision":1,"proofFingerprint":"f","actor":"a","decidedAt":-3})");
  auto null_entity = kn::resolution_from_text(R"([["m","p",0,2,"A1"],1,null,"f","a",-3])");
  ASSERT_TRUE(absent_entity && null_entity);
  EXPECT_EQ(*absent_entity, *null_entity);
  // The value form writes the absent entity as an explicit null, whereas the proof writer drops an
  // absent `record`. Keys are sorted at both levels, so `end` comes before `id` inside the
  // mention.
  EXPECT_EQ(kn::resolution_to_value(*absent_entity).dump(),
            R"({"actor":"a","decidedAt":-3,"entityId":null,"mention":{"end":2,"id":"m","literal":"A1","proofId":"p","start":0},"proofFingerprint":"f","revision":1})");
}

// Deep input must be refused with an ordinary error whatever the enclosing record and whatever the
// key order, because a recursive reader without a cap would exhaust the stack and end the whole
// process.
TEST(KnowledgeRecords, NestingIsCappedBeforeAnyRecursion) {
  // A payload of 8 MiB of "[" is refused by the nesting cap, not by the stack.
  const std::string deep(8 * 1024 * 1024, '[');
  // Only the refusal is checked for these two, not its wording.
  EXPECT_FALSE(kn::read_corpus_bundle(deep));
  EXPECT_FALSE(kn::read_project_bundle(deep));
  std::string conditions;
  // The objects are never closed. A reader that went down to the end would complain about the
  // unfinished text, so the message expected below proves that it stopped earlier.
  for (int i = 0; i < 200'000; ++i) conditions += R"({"op":"not","args":)";
  EXPECT_EQ(message(kn::condition_from_text(conditions)), "recursion limit exceeded");
  // The same inside a release: a rule's condition nested far beyond the cap.
  const std::string release = R"(["k",2,"l",1,1,0,1,{},{},{},[{"id":"m","revision":1,"configuration":"c",)"
                              R"("scope":{"kind":"library"},"facts":["a"],"rules":[{"id":"r","assertionId":"a",)"
                              R"("target":"a","value":true,"when":)" + conditions;
  // The levels opened by the enclosing bundle, model and rule do not give the condition a fresh
  // allowance: the cap also holds when the condition is read as part of a larger document.
  EXPECT_EQ(message(kn::read_corpus_bundle(release)), "recursion limit exceeded");
  std::string args_first;
  // With `args` first, the operator is still unknown when the nested value begins, so the reader
  // cannot yet tell what kind of value to expect. The cap has to hold on that path too.
  for (int i = 0; i < 200'000; ++i) args_first += R"({"args":)";
  EXPECT_EQ(message(kn::condition_from_text(args_first)), "recursion limit exceeded");

  // 127 levels are read; the 128th is refused.
  auto nested = [](int levels) {
    // Builds a condition with exactly `levels` arrays inside one another: nested(1) is
    // ["fact","a"] and nested(3) is ["not",["not",["fact","a"]]].
    std::string t;
    // Counting starts at 1 because the innermost fact is itself one level. The closing loop below
    // must run the same number of times to keep the brackets balanced.
    for (int i = 1; i < levels; ++i) t += R"(["not",)";
    t += R"(["fact","a"])";
    for (int i = 1; i < levels; ++i) t += "]";
    return t;
  };
  EXPECT_TRUE(kn::condition_from_text(nested(127)));
  EXPECT_EQ(message(kn::condition_from_text(nested(128))), "recursion limit exceeded");
}

// Covers conditions, models, observations and scenarios. The condition is the special one: its
// `op` decides what type `args` must have, yet the two keys may come in either order.
TEST(KnowledgeRecords, ImpactRecordForms) {
  // args before op, the array form, and the two mixed at every level.
  auto a = kn::condition_from_text(R"({"args":"a","op":"fact"})");
  auto b = kn::condition_from_text(R"(["fact","a"])");
  auto c = kn::condition_from_text(R"({"op":"fact","args":"a"})");
  // All three must be readable before they are dereferenced and compared.
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(*a, *c);
  // Three negations around one fact, written as an array, then an object with `args` first, then
  // an array again. The form may change at each level without affecting the result.
  auto mixed = kn::condition_from_text(R"(["not",{"args":["not",["fact","a"]],"op":"not"}])");
  ASSERT_TRUE(mixed) << message(mixed);
  std::string text;
  kn::condition_to_text(*mixed, text);
  // The writer settles on a single form: objects all the way down, with `op` before `args`,
  // whichever form each level was read from.
  EXPECT_EQ(text, R"({"op":"not","args":{"op":"not","args":{"op":"not","args":{"op":"fact","args":"a"}}}})");

  struct Case {
    const char* text;
    const char* expected;
  };
  // The type of `args` is checked against the operator even when it was read first: "a" suits
  // `fact` but is refused once `all` is known. A repeated key is refused on either side of the
  // other one. An unknown key is reported as an invalid value here, not as an unknown field as in
  // the other records.
  const Case conditions[] = {
      {R"({"op":"fact"})", "missing field `args`"},
      {R"({"args":"a"})", "missing field `op`"},
      {R"({"op":"some","args":[]})", "unknown variant `some`, expected one of `fact`, `all`, `any`, `not`"},
      {R"({"op":"all","args":"a"})", "invalid type: string \"a\", expected a sequence"},
      {R"({"op":"fact","args":"a","x":1})", "invalid value: string \"x\", expected `op` or `args`"},
      {R"({"op":"fact","op":"all","args":"a"})", "duplicate field `op`"},
      {R"({"args":"a","op":"fact","args":"b"})", "duplicate field `args`"},
      {R"({"args":"a","op":"all"})", "invalid type: string \"a\", expected a sequence"},
  };
  for (const Case& k : conditions) EXPECT_EQ(message(kn::condition_from_text(k.text)), k.expected) << k.text;

  // The facts are given out of order and with "b" twice. They are read into a set, so the repeat
  // is dropped without an error and the order is lost.
  auto model = kn::model_from_text(
      R"({"id":"m","revision":1,"configuration":"c","scope":{"kind":"library"},"facts":["b","a","b"],"rules":[]})");
  ASSERT_TRUE(model);
  EXPECT_EQ(model->facts, (std::set<std::string>{"a", "b"}));
  // Writing gives the set in its sorted order, so the list read in, ["b","a","b"], comes back as
  // ["a","b"].
  EXPECT_EQ(kn::model_to_value(*model)["facts"].dump(), R"(["a","b"])");

  // There is no conversion between types: 1 is not accepted as true, and 1.5 is not rounded to a
  // time. `validUntil` has no default, so an observation must state the end of its window.
  const Case observations[] = {
      {R"({"fact":"a","value":true,"observedAt":1,"proofId":"p"})", "missing field `validUntil`"},
      {R"({"fact":"a","value":true,"observedAt":1.5,"validUntil":2,"proofId":"p"})",
       "invalid type: floating point `1.5`, expected i64"},
      {R"({"fact":"a","value":1,"observedAt":1,"validUntil":2,"proofId":"p"})",
       "invalid type: integer `1`, expected a boolean"},
      {R"(["a",true,1,2])", "invalid length 4, expected struct Observation with 5 elements"},
  };
  for (const Case& k : observations) EXPECT_EQ(message(kn::observation_from_text(k.text)), k.expected) << k.text;

  // The scenario argument, from a parsed value (no positions).
  struct ValueCase {
    json value;
    const char* expected;
  };
  // A negative `at` is accepted because times are signed, while a negative `modelRevision` is
  // refused. `hypotheses` must be a map even when it is empty, so [] does not stand for {}. The
  // last entry is built from the string directly, not parsed, because a bare s is not JSON.
  const std::vector<ValueCase> scenarios = {
      {json::parse(R"({"id":"s","modelRevision":1,"configuration":"c","at":-4,"observations":[],"hypotheses":{"a":true}})"),
       "ok"},
      {json::parse(R"(["s",1,"c",-4,[],{"a":false}])"), "ok"},
      {json::parse(R"({"id":"s","modelRevision":-1,"configuration":"c","at":0,"observations":[],"hypotheses":{}})"),
       "invalid value: integer `-1`, expected u64"},
      {json::parse(R"({"id":"s","modelRevision":1,"configuration":"c","at":0,"observations":[],"hypotheses":[]})"),
       "invalid type: sequence, expected a map"},
      {json::parse(R"({"id":"s","modelRevision":1,"configuration":"c","at":0,"observations":[],"hypotheses":{"a":"yes"}})"),
       "invalid type: string \"yes\", expected a boolean"},
      {json::parse(R"({"id":"s","modelRevision":1,"configuration":"c","at":0,"observations":[],"hypotheses":{},"x":1})"),
       "unknown field `x`, expected one of `id`, `modelRevision`, `configuration`, `at`, `observations`, `hypotheses`"},
      {json::parse(R"({"id":"s","modelRevision":1,"configuration":"c","observations":[],"hypotheses":{}})"),
       "missing field `at`"},
      {json("s"), "invalid type: string \"s\", expected struct Scenario"},
  };
  // The streamed value prints as JSON, which identifies the failing entry.
  for (const ValueCase& k : scenarios) EXPECT_EQ(message(kn::scenario_from_value(k.value)), k.expected) << k.value;
}

// A discussion is read from a parsed value only, and both of its parts may be missing.
TEST(KnowledgeRecords, DiscussionForms) {
  struct Case {
    json value;
    const char* expected;
  };
  // The empty object and the empty array are both valid, but an unknown key or a third element is
  // not. The leniency stops at the outer level: a turn needs both its strings and a document all
  // three, in either form. An empty answer is still an answer, so "" passes where a missing one is
  // refused.
  const std::vector<Case> cases = {
      {json::object(), "ok"},
      {json::array(), "ok"},
      {json::parse(R"([[["q","a"]]])"), "ok"},
      {json::parse(R"({"turns":[{"question":"q","answer":""}],"documents":[["f","h","v"]]})"), "ok"},
      {json::parse(R"([[],[],[]])"), "invalid length 3, expected fewer elements in array"},
      {json::parse(R"({"other":[]})"), "unknown field `other`, expected `turns` or `documents`"},
      {json::parse(R"({"turns":{}})"), "invalid type: map, expected a sequence"},
      {json::parse(R"({"turns":[{"question":"q"}]})"), "missing field `answer`"},
      {json::parse(R"({"turns":[{"question":"q","answer":"a","x":""}]})"),
       "unknown field `x`, expected `question` or `answer`"},
      {json::parse(R"({"turns":[["q"]]})"), "invalid length 1, expected struct Turn with 2 elements"},
      {json::parse(R"({"turns":[["q","a","b"]]})"), "invalid length 3, expected fewer elements in array"},
      {json::parse(R"({"documents":[{"fileId":"f","sourceHash":"h","version":"v","title":"t"}]})"),
       "unknown field `title`, expected one of `fileId`, `sourceHash`, `version`"},
      {json::parse(R"({"documents":[["f","h"]]})"), "invalid length 2, expected struct Document with 3 elements"},
      {json::parse(R"({"turns":["q"]})"), "invalid type: string \"q\", expected struct Turn"},
  };
  for (const Case& c : cases) EXPECT_EQ(message(kn::discussion_from_value(c.value)), c.expected) << c.value;
  // The brackets are, from the outside in, the discussion, its list of turns and one turn. The
  // array ends before the second position, which leaves the documents empty rather than causing an
  // error.
  auto one = kn::discussion_from_value(json::parse(R"([[["q","a"]]])"));
  ASSERT_TRUE(one);
  EXPECT_EQ(one->turns.size(), 1u);
  EXPECT_TRUE(one->documents.empty());
}

// Checks bindings first and then the project bundle that carries them, each in object and array
// form.
TEST(KnowledgeRecords, ProjectBundleForms) {
  namespace tk = qv::test::knowledge;
  // Holds the first fourteen fields of a binding, up to `status`, and ends in a comma.
  // `reviewedProofs` is required but left out, so every accepted use must add it.
  const std::string binding_head =
      R"("id":"b","revision":1,"scope":{"kind":"project","organization":"o","project":"p"},"installationId":"i",)"
      R"("installationFingerprint":"f","modelId":"m","modelFingerprint":"f","referenceFingerprint":"f",)"
      R"("configuration":"c","validFrom":0,"validUntil":1,"proofIds":["p"],"observations":[],"status":"validated",)";
  // Leaves out `reviewedContent`, `actor` and `reviewedAt`. The next two readings give them as
  // null, and the array needs all eighteen positions to do so.
  auto absent = kn::binding_from_text("{" + binding_head + R"("reviewedProofs":{}})");
  auto nulls =
      kn::binding_from_text("{" + binding_head + R"("reviewedContent":null,"reviewedProofs":{},"actor":null,"reviewedAt":null})");
  auto array = kn::binding_from_text(
      R"(["b",1,{"kind":"project","organization":"o","project":"p"},"i","f","m","f","f","c",0,1,["p"],[],"validated",null,{},null,null])");
  ASSERT_TRUE(absent && nulls && array) << message(absent) << message(array);
  EXPECT_EQ(*absent, *nulls);
  EXPECT_EQ(*absent, *array);
  // The trailing comma is cut off so that the object is well formed and the only thing wrong is
  // the missing field.
  EXPECT_EQ(message(kn::binding_from_text("{" + binding_head.substr(0, binding_head.size() - 1) + "}")),
            "missing field `reviewedProofs`");
  // The first `actor` is null, which leaves the field looking unset. The repeat is still refused,
  // so the reader must remember which keys it has seen and not judge by the stored value.
  EXPECT_EQ(message(kn::binding_from_text("{" + binding_head + R"("reviewedProofs":{},"actor":null,"actor":"a"})")),
            "duplicate field `actor`");
  // As in assertions, a repeated key inside the map is allowed and the later value wins.
  auto repeated = kn::binding_from_text("{" + binding_head + R"("reviewedProofs":{"p":"1","p":"2"}})");
  ASSERT_TRUE(repeated);
  EXPECT_EQ(repeated->reviewed_proofs.at("p"), "2");
  // The second status would also be an unknown variant. The duplicate is what gets reported, so
  // the key is checked before its value is read.
  EXPECT_EQ(message(kn::binding_from_text("{" + binding_head + R"("reviewedProofs":{},"status":"Validated"})")),
            "duplicate field `status`");
  std::string capital = "{" + binding_head + R"("reviewedProofs":{}})";
  // The 11 characters replaced are the nine letters of the word and its two quotes. Searching with
  // the quotes keeps the match to a whole JSON string.
  capital.replace(capital.find(R"("validated")"), 11, R"("Validated")");
  EXPECT_EQ(message(kn::binding_from_text(capital)),
            "unknown variant `Validated`, expected one of `proposed`, `validated`, `rejected`, `revalidate`");

  const std::string scope = R"({"kind":"project","organization":"o","project":"p"})";
  // The numbers from `version` to `expiresAt` run from 1 to 5, all different, so a field read from
  // the wrong position would make the two forms unequal.
  auto object = kn::read_project_bundle(R"({"kind":"k","schema":1,"scope":)" + scope +
                                        R"(,"version":1,"referenceVersion":2,"corpusVersion":3,"issuedAt":4,"expiresAt":5,"bindings":{},"proofs":{}})");
  auto as_array = kn::read_project_bundle(R"(["k",1,)" + scope + R"(,1,2,3,4,5,{},{}])");
  ASSERT_TRUE(object && as_array) << message(object) << message(as_array);
  EXPECT_EQ(*object, *as_array);
  struct Case {
    std::string text;
    const char* expected;
  };
  // Everything but `proofs`, ending in a comma. One case below cuts that comma off to close the
  // object without `proofs`.
  const std::string fields = R"("kind":"k","schema":1,"scope":)" + scope +
                             R"(,"version":1,"referenceVersion":2,"corpusVersion":3,"issuedAt":4,"expiresAt":5,"bindings":{},)";
  // All ten elements are required, so nine are refused. A number written 1.0 is a floating point
  // number even though it is whole, and is not accepted as a schema. 9223372036854775808 is 2^63,
  // one above the largest i64, and stands in the position of `issuedAt`.
  const std::vector<Case> cases = {
      {R"(["k",1,)" + scope + R"(,1,2,3,4,5,{}])", "invalid length 9, expected struct Bundle with 10 elements"},
      {"{" + fields + R"("proofs":{},"comment":1})",
       "unknown field `comment`, expected one of `kind`, `schema`, `scope`, `version`, `referenceVersion`, "
       "`corpusVersion`, `issuedAt`, `expiresAt`, `bindings`, `proofs`"},
      {"{" + fields + R"("proofs":{},"version":2})", "duplicate field `version`"},
      {"{" + fields.substr(0, fields.size() - 1) + "}", "missing field `proofs`"},
      {R"(["k",1.0,)" + scope + R"(,1,2,3,4,5,{},{}])", "invalid type: floating point `1.0`, expected u32"},
      {R"(["k",4294967296,)" + scope + R"(,1,2,3,4,5,{},{}])", "invalid value: integer `4294967296`, expected u32"},
      {R"(["k",1,)" + scope + R"(,-1,2,3,4,5,{},{}])", "invalid value: integer `-1`, expected u64"},
      {R"(["k",1,)" + scope + R"(,1,2,3,9223372036854775808,5,{},{}])",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"("bundle")", "invalid type: string \"bundle\", expected struct Bundle"},
  };
  for (const Case& c : cases) EXPECT_EQ(message(kn::read_project_bundle(c.text)), c.expected) << c.text;
  (void)tk::kIssuedAt;
}

// The text writers follow the order in which fields are declared, while the JSON values sort their
// keys. Anything that compares or hashes the bytes depends on which of the two produced them.
TEST(KnowledgeRecords, WritersKeepDeclaredOrderAsTextAndSortedKeysAsValues) {
  // The initializer follows the declared order, with the label before the kind. The dump below has
  // `kind` before `label`, because the library's default object type keeps its keys sorted.
  const kn::Entity e{"e", "i", "l", "equipment", kn::Scope::library_scope()};
  EXPECT_EQ(kn::entity_to_json(e).dump(),
            R"({"id":"e","installation":"i","kind":"equipment","label":"l","scope":{"kind":"library"}})");

  kn::Outcome o;
  o.model_id = "m";
  // Given in neither alphabetical nor byte order. The expected text lists them by byte: "Z" is
  // 0x5A, "a" is 0x61 and "é" begins with 0xC3, so no locale plays a part.
  o.facts = {{"a", kn::Truth::kTrue}, {"Z", kn::Truth::kConflict}, {"é", kn::Truth::kUnknown}};
  std::string text;
  kn::impact_result_to_text(o, text);
  EXPECT_EQ(text, R"({"modelId":"m","modelRevision":0,"configuration":"","scenarioId":"","at":0,)"
                  R"("facts":{"Z":"conflict","a":"true","é":"unknown"},"hypotheses":{},"trace":[],"iterations":0,)"
                  R"("complete":false,"limitations":[]})");
  // Sorted keys bring `at` and `complete` to the front, where the text form starts with `modelId`.
  EXPECT_TRUE(kn::impact_result_to_value(o).dump().starts_with(R"({"at":0,"complete":false,)"));

  kn::BindingOutcome b;
  // The largest u64 would turn negative through a signed type and lose digits through a double, so
  // it shows that the revision is written as an unsigned integer.
  b.binding_revision = UINT64_MAX;
  b.limitations = {std::string(kn::kLimitNotApplicable)};
  std::string outcome_text;
  kn::write_binding_outcome(b, outcome_text);
  // A default outcome has the library scope and empty identifiers, and they are written out rather
  // than skipped.
  EXPECT_TRUE(outcome_text.starts_with(R"({"scope":{"kind":"library"},"bindingId":"","bindingRevision":18446744073709551615,)"));
  EXPECT_TRUE(outcome_text.ends_with(
      R"("observations":[],"observationProofs":{},"applicabilityProofs":[],"applicabilityEstablished":false,)"
      R"("limitations":["Applicabilité non établie ou à revalider : vérifier configuration, période, modèle et preuves."]})"));
  std::vector<std::string> keys;
  // The value is given a name because `items()` only refers to the object it iterates over;
  // calling it on a temporary in the loop header could leave it dangling.
  const json value = kn::binding_outcome_to_value(b);
  for (const auto& [k, v] : value.items()) keys.push_back(k);
  // The whole list is compared, so a key added to the value form, or one dropped from it, fails
  // here as well as a change of order.
  EXPECT_EQ(keys, (std::vector<std::string>{"applicabilityEstablished", "applicabilityProofs", "bindingFingerprint",
                                            "bindingId", "bindingRevision", "installationId", "limitations",
                                            "observationProofs", "observations", "outcome", "scope"}));
}

}  // namespace unit_knowledge_records
