// Procedure session records on every reading road, and the session rules: content, transitions, activity
// and measurement evaluations.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "domain/json/json.hpp"
#include "reference_protocol/procedure/session.hpp"
#include "reference_protocol/procedure/session_rules.hpp"
#include "support/procedure_documents.hpp"

namespace unit_reference_protocol_procedure_session_rules {
namespace {

using namespace qv::reference_protocol::procedure;
using nlohmann::json;

// A valid starting point: equipment and location are not blank, there are no results or evidence,
// and the creator is `u-1`, the author that amendments have to name.
ProcedureSession draft() {
  ProcedureSession s;
  s.document = procedure_docs::valid_document();
  s.state = "draft";
  s.equipment = "CdV 12";
  s.location = "Voie 2";
  s.created_at = "2026-05-28T10:00:00+00:00";
  s.updated_at = "2026-05-28T10:00:00+00:00";
  s.creator = "u-1";
  return s;
}

// Every result a submitted session of the sample document needs: the branch taken "Oui" makes the
// conditioned step apply.
ProcedureSession finished(std::string state = "submitted") {
  ProcedureSession s = draft();
  s.state = std::move(state);
  s.results["b-branch"] = ResultEntry{"done", std::nullopt, std::nullopt, "Coffret ouvert", "Oui"};
  s.results["b-step"] = ResultEntry{"done", std::nullopt, std::nullopt, "", std::nullopt};
  // The value uses a decimal comma and lies within the sample criterion's bounds, so the empty
  // observation is acceptable even once the session is submitted.
  s.results["b-measure"] = ResultEntry{"done", "11,5", "V", "", std::nullopt};
  return s;
}

Evidence png_evidence(std::string id, std::string block) {
  // The digest is taken over the raw bytes, not over their Base64 text. Both come from the same
  // bytes, so a test that alters one field of the result breaks just that one rule.
  const std::string bytes = procedure_docs::png_bytes(40);
  return Evidence{std::move(id), std::move(block), "photo.png", "image/png", qv::sha256_hex(bytes),
                  procedure_docs::base64_of(bytes)};
}

// The reader's verdict on every road: the record written back, or the message (text road without position).
struct Roads {
  std::string text, value, value_ref, content;
};
Roads read_everywhere(const std::string& input) {
  // A result becomes a single string, either the record written again or `ERROR ` and the message,
  // so that the four roads can be compared as text.
  auto show = [](const SessionReadResult& r) { return r ? procedure_session_to_json(*r) : "ERROR " + r.error(); };
  Roads out;
  auto t = qv::json::from_json<ProcedureSession>(input);
  // The bare message is used because the other three roads have no line or column to report.
  out.text = t ? procedure_session_to_json(*t) : "ERROR " + t.error().message;
  auto parsed = json::parse(input);
  // The borrowing reader runs first, since the next line gives `parsed` away.
  out.value_ref = show(procedure_session_from_value_ref(parsed));
  out.value = show(procedure_session_from_value(std::move(parsed)));
  auto content = qv::json::buffer_text(input);
  out.content = content ? show(procedure_session_from_content(std::move(*content))) : "ERROR buffer";
  return out;
}

TEST(ProcedureSessionRecord, TheFourReadersGiveTheSameVerdicts) {
  const ProcedureSession base = draft();
  const std::string text = procedure_session_to_json(base);
  const json value = json::parse(text);
  // Each change is made on a fresh copy, so cases can't affect one another. `dump` writes the keys
  // sorted, so the cases expecting `same` also show that input order doesn't matter: the output
  // returns to declared order.
  auto with = [&](const std::function<void(json&)>& change) {
    json v = value;
    change(v);
    return v.dump();
  };
  // A key that may be absent need not accept `null`: `amendments` can be left out but is refused
  // as `null`, whereas `reviewer` may be either. The empty array reports length 1 because
  // `amendments`, at position 0, may be lacking and the document at position 1 may not.
  struct Case {
    const char* name;
    std::string input;
    std::string expected;  // "same" (written back unchanged) or the start of the message
  } cases[] = {
      {"the session as written", text, "same"},
      {"no amendments key", with([](json& v) { v.erase("amendments"); }), "same"},
      {"reviewer null", with([](json& v) { v["reviewer"] = nullptr; }), "same"},
      {"reviewer absent", with([](json& v) { v.erase("reviewer"); }), "same"},
      {"empty object", "{}", "missing field `document`"},
      {"state and creator missing",
       with([](json& v) {
         // With two required keys gone, the message names the one declared first, here `state`.
         v.erase("state");
         v.erase("creator");
       }),
       "missing field `state`"},
      {"evidence missing", with([](json& v) { v.erase("evidence"); }), "missing field `evidence`"},
      {"amendments null", with([](json& v) { v["amendments"] = nullptr; }), "invalid type: null"},
      {"state null", with([](json& v) { v["state"] = nullptr; }), "invalid type: null"},
      {"reviewer a number", with([](json& v) { v["reviewer"] = 3; }), "invalid type"},
      {"Results with a capital", with([](json& v) { v["Results"] = json::object(); }),
       "unknown field `Results`, expected one of `amendments`, `document`, `state`, `equipment`, `location`, "
       "`createdAt`, `updatedAt`, `creator`, `results`, `evidence`, `reviewer`, `reviewedAt`"},
      {"results as an array", with([](json& v) { v["results"] = json::array(); }), "invalid type"},
      {"evidence as an object", with([](json& v) { v["evidence"] = json::object(); }), "invalid type"},
      {"a measured value as a number",
       with([](json& v) { v["results"]["b-measure"] = {{"status", "done"}, {"value", 12.5}, {"observation", ""}}; }),
       "invalid type"},
      {"result without observation",
       with([](json& v) { v["results"]["b-step"] = {{"status", "done"}}; }), "missing field `observation`"},
      {"result with an unknown key",
       with([](json& v) { v["results"]["b-step"] = {{"status", "done"}, {"observation", ""}, {"comment", "x"}}; }),
       "unknown field `comment`, expected one of `status`, `value`, `unit`, `observation`, `branch`"},
      {"evidence without sha256",
       with([](json& v) {
         // The inner list of name and value pairs becomes an object, and `json::array` makes it
         // the single element of an array. The same form is used for the amendment below.
         v["evidence"] = json::array({{{"id", "e"}, {"blockId", "b"}, {"name", "n"}, {"mime", "m"}, {"data", ""}}});
       }),
       "missing field `sha256`"},
      {"amendment at as a number",
       with([](json& v) {
         v["amendments"] = json::array({{{"id", "a"}, {"at", 1}, {"author", "u"}, {"reason", "r"}, {"text", "t"}}});
       }),
       "invalid type"},
      {"a session string", "\"session\"", "invalid type: string \"session\", expected struct ProcedureSession"},
      {"empty array", "[]", "invalid length 1, expected struct ProcedureSession with 12 elements"},
  };
  for (const auto& c : cases) {
    const Roads r = read_everywhere(c.input);
    const std::string want = c.expected == "same" ? procedure_session_to_json(base) : c.expected;
    // The four strings are checked one by one against the same expectation, so a road that strays
    // from the others fails under the name of its case.
    for (const std::string* got : {&r.text, &r.value, &r.value_ref, &r.content}) {
      if (c.expected == "same")
        EXPECT_EQ(*got, want) << c.name;
      else
        EXPECT_TRUE(got->starts_with("ERROR " + want)) << c.name << ": " << *got;
    }
  }
}

TEST(ProcedureSessionRecord, RoadsDifferOnlyOnRepeatedKeysAndSurplusElements) {
  const std::string text = procedure_session_to_json(draft());
  // The opening brace is replaced by a first `state` member, which makes the original one the
  // second. Both hold `draft`, so the value road, which keeps the last, gives back the unchanged
  // session.
  const std::string twice = "{\"state\":\"draft\"," + text.substr(1);
  EXPECT_EQ(read_everywhere(twice).text, "ERROR duplicate field `state`");
  EXPECT_EQ(read_everywhere(twice).content, "ERROR duplicate field `state`");
  EXPECT_EQ(read_everywhere(twice).value, procedure_session_to_json(draft()));

  // A block named twice in results keeps the later entry on every road.
  const std::string repeated = text.substr(0, text.find("\"results\":{}")) +
                               R"("results":{"b-step":{"status":"pending","observation":""},)"
                               R"("b-step":{"status":"done","observation":""}})" +
                               text.substr(text.find("\"results\":{}") + 12);
  for (const auto& got : {read_everywhere(repeated).text, read_everywhere(repeated).value}) {
    // `got` is the session written again or an error string. Parsing it checks that the read
    // succeeded and gives access to the surviving entry.
    auto s = procedure_session_from_json(got);
    ASSERT_TRUE(s) << got;
    EXPECT_EQ(s->results.at("b-step").status, "done");
  }

  // The array form: twelve elements read like the object; eleven fail at 11; thirteen are refused.
  json arr = json::array({json::array(), json::parse(procedure_document_to_json(draft().document)), "draft", "CdV 12",
                          "Voie 2", "2026-05-28T10:00:00+00:00", "2026-05-28T10:00:00+00:00", "u-1", json::object(),
                          json::array(), nullptr, nullptr});
  // The empty amendments list isn't written back, so the output equals the text of a draft that
  // never had one.
  EXPECT_EQ(read_everywhere(arr.dump()).value, text);
  json eleven = arr;
  // Removes the last element, `reviewedAt`. An object may omit an unset member, but an array must
  // hold its place with `null`.
  eleven.erase(11);
  EXPECT_TRUE(read_everywhere(eleven.dump()).value.starts_with("ERROR invalid length 11")) << read_everywhere(eleven.dump()).value;
  json thirteen = arr;
  thirteen.push_back(nullptr);
  EXPECT_TRUE(read_everywhere(thirteen.dump()).value.starts_with("ERROR invalid length"));
  // The text reader stops at the twelfth element and expects the closing bracket, while a parsed
  // array has its length known from the start. Hence the two messages for one fault.
  EXPECT_TRUE(read_everywhere(thirteen.dump()).text.starts_with("ERROR trailing characters"))
      << read_everywhere(thirteen.dump()).text;
  // A result entry array: five elements read, four fail.
  json entry = json::array({"done", nullptr, nullptr, "", nullptr});
  auto five = qv::json::from_json<ResultEntry>(entry.dump());
  ASSERT_TRUE(five);
  EXPECT_EQ(five->status, "done");
  // Takes away `branch`, the fifth element. The object form of an entry reads without it, as the
  // repeated entries above do, but the array form doesn't.
  entry.erase(4);
  EXPECT_FALSE(qv::json::from_json<ResultEntry>(entry.dump()));
}

TEST(ProcedureSessionRecord, ResultsAreWrittenInByteOrderOfTheirKeys) {
  ProcedureSession s = draft();
  // The keys are put in out of order. Upper case sorts before lower case in bytes, so `B1` is
  // expected ahead of `a`, and `a` ahead of `b2`. The writer doesn't check that such blocks exist.
  for (const char* key : {"b2", "B1", "a"}) s.results[key] = ResultEntry{"pending", {}, {}, "", {}};
  const std::string text = procedure_session_to_json(s);
  const auto b1 = text.find("\"B1\"");
  const auto a = text.find("\"a\":");
  const auto b2 = text.find("\"b2\"");
  EXPECT_TRUE(b1 < a && a < b2) << text;
  // The value form prints its members in byte order: createdAt first without amendments.
  EXPECT_TRUE(qv::json::to_text(procedure_session_to_value(s)).starts_with("{\"createdAt\":"));
  s.state = "closed";
  s.amendments.push_back({"am1", "2026-05-29T10:00:00+00:00", "u-1", "r", "t"});
  // Once there is an amendment, its key leads the text, as in the declared order. An empty list
  // leaves the key out.
  EXPECT_TRUE(procedure_session_to_json(s).starts_with("{\"amendments\":"));
}

TEST(ProcedureSessionRules, ContentChecks) {
  // Each row builds its session through a function, starting from a valid draft or a finished
  // session and changing as little as possible, so that the verdict can be put down to that
  // change.
  struct Case {
    const char* name;
    std::function<ProcedureSession()> make;
    bool valid;
  } cases[] = {
      {"a draft without results", [] { return draft(); }, true},
      {"submitted without results",
       [] {
         auto s = draft();
         s.state = "submitted";
         return s;
       },
       false},
      {"submitted with every required result", [] { return finished(); }, true},
      {"submitted, the conditioned step behind the choice not taken",
       [] {
         auto s = finished();
         // Both steps are needed. With `Non` the conditioned step no longer applies, so its result
         // may be missing. Had the choice stayed at `Oui`, erasing the result would make the
         // session incomplete.
         s.results["b-branch"].branch = "Non";
         s.results.erase("b-step");
         return s;
       },
       true},
      {"a done branch with a blank observation",
       [] {
         auto s = finished();
         // Spaces don't count as an observation, and a branch marked done needs a real one.
         s.results["b-branch"].observation = "  ";
         return s;
       },
       false},
      {"non_conforming with an observation of spaces",
       [] {
         auto s = finished();
         // The status itself calls for an explanation, and three spaces are none. The next row has
         // one visible character after a space and passes.
         s.results["b-step"] = ResultEntry{"non_conforming", {}, {}, "   ", {}};
         return s;
       },
       false},
      {"non_conforming with one visible character",
       [] {
         auto s = finished();
         s.results["b-step"] = ResultEntry{"non_conforming", {}, {}, " x", {}};
         return s;
       },
       true},
      {"out of bounds in draft without observation",
       [] {
         auto s = finished("draft");
         // 13 lies outside the sample bounds. A draft may hold such a value without comment, but
         // the same value in a submitted session needs an observation, and the entry's is empty.
         s.results["b-measure"].value = "13";
         return s;
       },
       true},
      {"out of bounds submitted without observation",
       [] {
         auto s = finished();
         s.results["b-measure"].value = "13";
         return s;
       },
       false},
      {"a value without unit",
       [] {
         auto s = finished("draft");
         // A value and its unit go together even in a draft, so this is refused whatever the
         // state.
         s.results["b-measure"].unit.reset();
         return s;
       },
       false},
      {"an unknown block", [] {
         auto s = draft();
         // The key of a result must name a block of the session's own document, even when the
         // entry is just pending.
         s.results["ailleurs"] = ResultEntry{"pending", {}, {}, "", {}};
         return s;
       },
       false},
      {"an unknown status", [] {
         auto s = draft();
         s.results["b-step"] = ResultEntry{"fait", {}, {}, "", {}};
         return s;
       },
       false},
      {"a branch on a step", [] {
         auto s = draft();
         // The last field is the choice taken, which belongs to branch blocks and is refused on a
         // step even while pending.
         s.results["b-step"] = ResultEntry{"pending", {}, {}, "", "Oui"};
         return s;
       },
       false},
      {"blank equipment", [] {
         auto s = draft();
         s.equipment = " ";
         return s;
       },
       false},
      {"evidence with an upper-case digest",
       [] {
         auto s = draft();
         auto e = png_evidence("e1", "b-step");
         // The digest must be written in lower case, although it stands for the same number. The
         // cast to `unsigned char` is needed because `toupper` is undefined for negative values.
         for (auto& c : e.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         s.evidence.push_back(e);
         return s;
       },
       false},
      {"evidence declared jpeg holding a png",
       [] {
         auto s = draft();
         auto e = png_evidence("e1", "b-step");
         // The bytes and digest still agree with each other, but the declared type must also match
         // what the bytes hold.
         e.mime = "image/jpeg";
         s.evidence.push_back(e);
         return s;
       },
       false},
      {"good evidence", [] {
         auto s = draft();
         s.evidence.push_back(png_evidence("e1", "b-step"));
         return s;
       },
       true},
      {"an amendment on a submitted session",
       [] {
         auto s = finished();
         // The amendment itself is sound and would pass on a closed session. Being submitted is
         // what makes it wrong.
         s.amendments.push_back({"am1", "2026-05-29T10:00:00+00:00", "u-1", "r", "t"});
         return s;
       },
       false},
      {"100 amendments on a closed session",
       [] {
         auto s = finished("closed");
         // Numbering the ids keeps them distinct, so the count alone is on trial: 100 pass here
         // and 101 fail in the next row.
         for (int i = 0; i < 100; ++i)
           s.amendments.push_back({"am" + std::to_string(i), "2026-05-29T10:00:00+00:00", "u-1", "r", "t"});
         return s;
       },
       true},
      {"101 amendments",
       [] {
         auto s = finished("closed");
         for (int i = 0; i < 101; ++i)
           s.amendments.push_back({"am" + std::to_string(i), "2026-05-29T10:00:00+00:00", "u-1", "r", "t"});
         return s;
       },
       false},
      {"two amendments with one id",
       [] {
         auto s = finished("closed");
         // The two are identical, and the shared id is enough to refuse them even though each
         // would be valid alone.
         s.amendments.push_back({"am", "2026-05-29T10:00:00+00:00", "u-1", "r", "t"});
         s.amendments.push_back({"am", "2026-05-29T10:00:00+00:00", "u-1", "r", "t"});
         return s;
       },
       false},
      {"a document refused by its own mode",
       [] {
         auto s = draft();
         // The session carries its own copy of the document, which is checked again with it: one
         // block with a doubtful review makes the whole session invalid.
         s.document.sections[0].blocks[0].review = Review::kAmbigu;
         return s;
       },
       false},
  };
  for (const auto& c : cases) EXPECT_EQ(validate_procedure_session(c.make()), c.valid) << c.name;
}

// Each clause of the amendment, evidence and completion rules is a row of its own, so that a clause dropped
// from a condition (or an `or` turned `and`) is seen: a sound neighbour row is accepted beside each refusal.
TEST(ProcedureSessionRules, EachAmendmentEvidenceAndCompletionClause) {
  // Puts a single amendment on a complete closed session, where amendments are allowed, so a
  // refusal comes from the amendment's own fields.
  auto closed_with = [](const Amendment& a) {
    auto s = finished("closed");
    s.amendments.push_back(a);
    return s;
  };
  const std::string at = "2026-05-29T10:00:00+00:00";
  // The sample document with a proof to attach after the measurement.
  auto with_proof = [](std::string state) {
    // The added block has its result marked done but has no evidence, so completion depends on
    // what a case attaches. A draft passes as it is, a submitted session doesn't.
    auto s = finished(std::move(state));
    Block proof = procedure_docs::block("b-proof", Kind::kEvidenceRequirement, "Photographier le coffret");
    s.document.sections[0].blocks.push_back(proof);
    s.results["b-proof"] = ResultEntry{"done", std::nullopt, std::nullopt, "", std::nullopt};
    return s;
  };
  // Some rows capture by reference the helpers and the date declared above. This works because the
  // functions are called in the loop below, while those variables still exist.
  struct Case {
    const char* name;
    std::function<ProcedureSession()> make;
    bool valid;
  } cases[] = {
      {"an amendment by the creator", [&] { return closed_with({"am1", at, "u-1", "r", "t"}); }, true},
      {"an amendment by another author", [&] { return closed_with({"am1", at, "u-2", "r", "t"}); }, false},
      {"an amendment whose id is no identifier", [&] { return closed_with({"am 1", at, "u-1", "r", "t"}); }, false},
      {"an amendment with a blank reason", [&] { return closed_with({"am1", at, "u-1", "  ", "t"}); }, false},
      {"an amendment with a blank text", [&] { return closed_with({"am1", at, "u-1", "r", " "}); }, false},
      {"an amendment dated by no instant", [&] { return closed_with({"am1", "29/05/2026", "u-1", "r", "t"}); },
       false},
      {"two evidence items with two ids",
       [] {
         auto s = draft();
         // Several items may be attached to one block, provided that their ids differ.
         s.evidence = {png_evidence("e1", "b-step"), png_evidence("e2", "b-step")};
         return s;
       },
       true},
      {"two evidence items with one id",
       [] {
         auto s = draft();
         // The items belong to different blocks, which shows that an id must be unique across the
         // whole session and not just within its block.
         s.evidence = {png_evidence("e1", "b-step"), png_evidence("e1", "b-measure")};
         return s;
       },
       false},
      {"evidence on a block the document lacks",
       [] {
         auto s = draft();
         s.evidence.push_back(png_evidence("e1", "ailleurs"));
         return s;
       },
       false},
      {"submitted with the step still in progress",
       [] {
         auto s = finished();
         // A required step has to be finished with. Having an entry isn't enough while its status
         // is `in_progress`.
         s.results["b-step"].status = "in_progress";
         return s;
       },
       false},
      {"validated with the step unanswered",
       [] {
         auto s = finished("validated");
         // Completeness is asked for beyond submission too. This row and the one for `closed`
         // would pass if the rule looked at `submitted` alone.
         s.results.erase("b-step");
         return s;
       },
       false},
      {"closed with the step unanswered",
       [] {
         auto s = finished("closed");
         s.results.erase("b-step");
         return s;
       },
       false},
      {"closed with every result", [] { return finished("closed"); }, true},
      {"a draft proof without evidence", [&] { return with_proof("draft"); }, true},
      {"a submitted proof without evidence", [&] { return with_proof("submitted"); }, false},
      {"a submitted proof with evidence on another block",
       [&] {
         auto s = with_proof("submitted");
         // The session does contain evidence, but it must be attached to the block that asks for
         // it.
         s.evidence.push_back(png_evidence("e1", "b-step"));
         return s;
       },
       false},
      {"a submitted proof with its evidence",
       [&] {
         auto s = with_proof("submitted");
         s.evidence.push_back(png_evidence("e1", "b-proof"));
         return s;
       },
       true},
      {"a proof with its evidence but left pending",
       [&] {
         auto s = with_proof("submitted");
         s.evidence.push_back(png_evidence("e1", "b-proof"));
         // The evidence alone doesn't complete the block: its result must be marked done as well.
         s.results["b-proof"].status = "pending";
         return s;
       },
       false},
  };
  for (const auto& c : cases) EXPECT_EQ(validate_procedure_session(c.make()), c.valid) << c.name;
}

TEST(ProcedureSessionRules, SizeLimitIsStrict) {
  // Evidence takes the room: two items of 300,000 Base64 characters, a third sized to land on 849,999
  // bytes, its name padded for the last few.
  auto with = [](std::size_t third_bytes, std::size_t name_pad) {
    ProcedureSession s = draft();
    for (int i = 0; i < 2; ++i) {
      // 225,000 bytes become 300,000 Base64 characters, four for each three bytes. A different
      // filler for each item gives them different contents.
      const std::string bytes = procedure_docs::png_bytes(225'000, static_cast<char>('a' + i));
      s.evidence.push_back(Evidence{"e" + std::to_string(i), "b-step", "photo.png", "image/png",
                                    qv::sha256_hex(bytes), procedure_docs::base64_of(bytes)});
    }
    const std::string bytes = procedure_docs::png_bytes(third_bytes, 'z');
    s.evidence.push_back(Evidence{"e3", "b-step", "photo.png" + std::string(name_pad, 'x'), "image/png",
                                  qv::sha256_hex(bytes), procedure_docs::base64_of(bytes)});
    return s;
  };
  // One byte under the limit is the largest size that is still accepted.
  const std::size_t target = kMaxSessionBytes - 1;
  // Turns the room left into bytes, three for each four characters, then takes off 30 to start
  // low. The loop climbs three bytes at a time and stops before passing the target. Starting too
  // high would make the unsigned subtraction for `pad` wrap round.
  std::size_t third = 3 * ((target - procedure_session_to_json(with(0, 0)).size()) / 4) - 30;
  while (procedure_session_to_json(with(third + 3, 0)).size() <= target) third += 3;
  // Another three bytes would have added four characters and gone past the target, so at most
  // three characters are left to fill. Each `x` in the name adds exactly one byte to the text.
  const std::size_t pad = target - procedure_session_to_json(with(third, 0)).size();
  ProcedureSession s = with(third, pad);
  ASSERT_EQ(procedure_session_to_json(s).size(), target);
  EXPECT_TRUE(validate_procedure_session(s));
  // The name plays no part in the digest, so this extra character changes nothing but the size. It
  // brings the total to the limit itself, which is already too much.
  s.evidence.back().name += "x";
  EXPECT_FALSE(validate_procedure_session(s)) << "850,000 bytes";
}

TEST(ProcedureSessionRules, Transitions) {
  // These cases judge a step from one stored session to the next, not the content of either.
  // Amendments dated `t` are accepted here, although the content check refuses a date that is no
  // instant.
  struct Case {
    const char* name;
    std::string stored_state;
    std::function<void(ProcedureSession&)> change;
    bool allowed;
  } cases[] = {
      {"draft to submitted", "draft", [](ProcedureSession& s) { s.state = "submitted"; }, true},
      {"draft to validated", "draft", [](ProcedureSession& s) { s.state = "validated"; }, false},
      {"draft with a reviewer", "draft", [](ProcedureSession& s) { s.reviewer = "u-2"; }, false},
      {"review_required to itself with new results", "review_required",
       [](ProcedureSession& s) { s.results["b-step"].status = "non_conforming"; }, true},
      {"submitted to draft", "submitted", [](ProcedureSession& s) { s.state = "draft"; }, false},
      {"submitted to validated with a reviewer", "submitted",
       [](ProcedureSession& s) {
         s.state = "validated";
         s.reviewer = "u-2";
       },
       true},
      {"submitted to review_required with new results", "submitted",
       [](ProcedureSession& s) {
         s.state = "review_required";
         // The change of state isn't tested alone here: the altered observation shows that results
         // are frozen once the session is submitted, while a session in `review_required` may
         // still change them.
         s.results["b-step"].observation = "x";
       },
       false},
      {"validated to closed", "validated", [](ProcedureSession& s) { s.state = "closed"; }, true},
      {"validated to closed with another location", "validated",
       [](ProcedureSession& s) {
         s.state = "closed";
         // Closing is allowed from `validated`, but nothing like the location may be altered along
         // the way.
         s.location = "Ailleurs";
       },
       false},
      {"closed plus one amendment", "closed",
       [](ProcedureSession& s) {
         s.amendments.push_back({"am2", "t", "u-1", "r", "t"});
         // The update time may move along with the amendment, unlike the creation time, which a
         // later row changes and sees refused.
         s.updated_at = "2026-06-01T00:00:00+00:00";
       },
       true},
      {"closed plus two amendments", "closed",
       [](ProcedureSession& s) {
         s.amendments.push_back({"am2", "t", "u-1", "r", "t"});
         // A closed session takes one new amendment per step, so two at once are refused although
         // each could be added in its turn.
         s.amendments.push_back({"am3", "t", "u-1", "r", "t"});
       },
       false},
      {"closed, one inserted before the old", "closed",
       [](ProcedureSession& s) { s.amendments.insert(s.amendments.begin(), {"am0", "t", "u-1", "r", "t"}); }, false},
      {"closed, no new amendment", "closed", [](ProcedureSession&) {}, false},
      {"closed, an amendment and a new location", "closed",
       [](ProcedureSession& s) {
         // The amendment alone would be allowed. Pairing it with another change shows that it
         // doesn't open the rest of the record.
         s.amendments.push_back({"am2", "t", "u-1", "r", "t"});
         s.location = "Ailleurs";
       },
       false},
      {"another creator", "draft", [](ProcedureSession& s) { s.creator = "u-9"; }, false},
      {"another document", "draft", [](ProcedureSession& s) { s.document.title = "Autre"; }, false},
      {"another creation time", "draft",
       [](ProcedureSession& s) { s.created_at = "2026-06-01T00:00:00+00:00"; }, false},
      {"closed, an amendment and another creation time", "closed",
       [](ProcedureSession& s) {
         s.amendments.push_back({"am2", "t", "u-1", "r", "t"});
         s.created_at = "2026-06-01T00:00:00+00:00";
       },
       false},
  };
  for (const auto& c : cases) {
    ProcedureSession stored = finished(c.stored_state);
    // Gives a closed session a past to preserve. The row that inserts `am0` in front can then show
    // that old amendments must stay first and in order, with the new one at the end.
    if (c.stored_state == "closed") stored.amendments.push_back({"am1", "t", "u-1", "r", "t"});
    // The new session starts as a copy, so whatever the row changes is the sole difference between
    // the two arguments. Their order matters: the proposed session first, the stored one second.
    ProcedureSession next = stored;
    c.change(next);
    EXPECT_EQ(session_transition_allowed(next, stored), c.allowed) << c.name;
  }
}

TEST(ProcedureSessionRules, ActivityAndEvaluations) {
  ProcedureSession s = finished("draft");
  auto active = session_block_activity(s);
  EXPECT_TRUE(active.at("b-step"));
  // Activity is worked out from the choices recorded in the results: changing the answer from
  // `Oui` to `Non` switches the dependent step off, though its own result is still there.
  s.results["b-branch"].branch = "Non";
  EXPECT_FALSE(session_block_activity(s).at("b-step"));
  // A condition pointing forward is never met.
  s.document.sections[0].blocks[0].condition = Condition{"b-step", "Oui"};
  EXPECT_FALSE(session_block_activity(s).at("b-branch"));

  // A fresh session is needed because the one above now has another choice and an altered
  // document.
  ProcedureSession m = finished("draft");
  // The evaluation holds the verdict with the rule version and unit behind it, but not the
  // measured value. The entry `11,5` is read with its decimal comma and falls within bounds.
  EXPECT_EQ(session_measurement_evaluations(m),
            json({{"b-measure", {{"ruleVersion", "R1"}, {"unit", "V"}, {"withinBounds", true}}}}));
  // 12.1 is just beyond what the criterion accepts, so the entry stays in the output and its
  // verdict turns to false.
  m.results["b-measure"].value = "12,1";
  EXPECT_EQ(session_measurement_evaluations(m)["b-measure"]["withinBounds"], false);
  m.results["b-measure"].unit.reset();
  // Without a unit there is nothing to compare, so the block is left out altogether. A missing
  // entry therefore means not evaluated, which is different from out of bounds.
  EXPECT_EQ(session_measurement_evaluations(m), json::object());
}

}  // namespace

}  // namespace unit_reference_protocol_procedure_session_rules
