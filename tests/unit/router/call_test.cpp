// Argument reading, reply forms and the dispatch of the router.

#include <future>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/runtime.hpp"
#include "domain/encoding.hpp"
#include "router/bind.hpp"
#include "router/router.hpp"

namespace qv::router {
namespace unit_router_call {

namespace {

using nlohmann::json;

// Calls commands by name against a fresh AppState in which no session is open. A body that needs a
// session therefore refuses, and several tests use that refusal as evidence that all arguments
// were read. No runtime is set: call_blocking hands the outcome straight back.
class RouterCall : public ::testing::Test {
 protected:
  // The app keeps a plain pointer to the state. A test that wants the unmanaged case declares its
  // own App and leaves that pointer unset.
  RouterCall() { app_.state = &state_; }

  // The wire text of a call: the success JSON, or the failure's JSON.
  std::string wire(std::string_view command, const json& args) {
    auto out = call_blocking(app_, command, args);
    return out ? *out : failure_json(out.error());
  }

  // The bare text of an argument or state failure; empty when the answer is something else.
  std::string failure_text(std::string_view command, const json& args) {
    auto out = call_blocking(app_, command, args);
    if (out) return {};
    // A failure is either a bare string, from reading arguments or state, or an AppError from the
    // body; get_if gives null for the second. A test expecting a text therefore fails if the body
    // was reached.
    const auto* text = std::get_if<std::string>(&out.error());
    return text ? *text : std::string();
  }

  // Declared before app_, so it is destroyed after the app that points to it.
  AppState state_;
  App app_;
};

// Arguments are read in a fixed order and the first failure ends the call, so supplying them one
// at a time moves the message along: projectId, then expectedRevision, then sheet. The optional id
// between the first two is skipped silently when absent.
TEST_F(RouterCall, MissingRequiredKeyNamesTheCommandAndTheKeyTwice) {
  EXPECT_EQ(failure_text("maintenance_save", json::object()),
            "invalid args `projectId` for command `maintenance_save`: "
            "command maintenance_save missing required key projectId");
  EXPECT_EQ(failure_text("maintenance_save", json{{"projectId", "p"}}),
            "invalid args `expectedRevision` for command `maintenance_save`: "
            "command maintenance_save missing required key expectedRevision");
  EXPECT_EQ(failure_text("maintenance_save", json{{"projectId", "p"}, {"expectedRevision", 0}}),
            "invalid args `sheet` for command `maintenance_save`: command maintenance_save missing required key sheet");
  // Arguments that are not an object hold no key at all.
  EXPECT_EQ(failure_text("maintenance_list", json::array({"p"})),
            "invalid args `projectId` for command `maintenance_list`: "
            "command maintenance_list missing required key projectId");
}

// The wording has two forms: "invalid type" when the JSON kind is wrong, and "invalid value" when
// the kind fits but the number does not. Thus 1.5 is a wrong type for an i64, while
// 18446744073709551615 (2^64 - 1) is an integer beyond its range. Null is a wrong type for a
// required argument, but counts as absent for an optional one: save_company passes over its null
// id and complains about revision.
TEST_F(RouterCall, WrongTypesAnswerTheReaderDescription) {
  struct Case {
    std::string_view command;
    // A braced list of pairs whose first parts are strings becomes a JSON object, so
    // {{"projectId", 5}} is {"projectId":5}. Keys that come later in the reading order can be left
    // out, since the faulty one answers first.
    json args;
    std::string expected;
  };
  const Case cases[] = {
      {"maintenance_save", {{"projectId", 5}},
       "invalid args `projectId` for command `maintenance_save`: invalid type: integer `5`, expected a string"},
      {"maintenance_save", {{"projectId", -5}},
       "invalid args `projectId` for command `maintenance_save`: invalid type: integer `-5`, expected a string"},
      {"maintenance_save", {{"projectId", nullptr}},
       "invalid args `projectId` for command `maintenance_save`: invalid type: null, expected a string"},
      {"maintenance_save", {{"projectId", true}},
       "invalid args `projectId` for command `maintenance_save`: invalid type: boolean `true`, expected a string"},
      {"maintenance_save", {{"projectId", json::array()}},
       "invalid args `projectId` for command `maintenance_save`: invalid type: sequence, expected a string"},
      {"maintenance_save", {{"projectId", json::object()}},
       "invalid args `projectId` for command `maintenance_save`: invalid type: map, expected a string"},
      {"maintenance_save", {{"projectId", "p"}, {"id", 7}},
       "invalid args `id` for command `maintenance_save`: invalid type: integer `7`, expected a string"},
      {"maintenance_save", {{"projectId", "p"}, {"expectedRevision", "3"}},
       "invalid args `expectedRevision` for command `maintenance_save`: invalid type: string \"3\", expected i64"},
      {"maintenance_save", {{"projectId", "p"}, {"expectedRevision", 1.5}},
       "invalid args `expectedRevision` for command `maintenance_save`: "
       "invalid type: floating point `1.5`, expected i64"},
      {"maintenance_save", {{"projectId", "p"}, {"expectedRevision", 18446744073709551615ull}},
       "invalid args `expectedRevision` for command `maintenance_save`: "
       "invalid value: integer `18446744073709551615`, expected i64"},
      {"maintenance_save", {{"projectId", "p"}, {"expectedRevision", nullptr}},
       "invalid args `expectedRevision` for command `maintenance_save`: invalid type: null, expected i64"},
      {"updates_install", {{"confirmed", "yes"}},
       "invalid args `confirmed` for command `updates_install`: invalid type: string \"yes\", expected a boolean"},
      {"weather_forecast", {{"lat", "48.8"}},
       "invalid args `lat` for command `weather_forecast`: invalid type: string \"48.8\", expected f64"},
      // An integer is a number: the next key is read.
      {"weather_forecast", {{"lat", 48}},
       "invalid args `lng` for command `weather_forecast`: command weather_forecast missing required key lng"},
      {"save_company", {{"id", nullptr}, {"revision", "1"}, {"name", "A"}},
       "invalid args `revision` for command `save_company`: invalid type: string \"1\", expected i64"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_text(c.command, c.args), c.expected) << c.args.dump();
}

// The wire form of the refusal a body gives when no session is open. Getting it instead of an
// argument message shows that reading succeeded.
const std::string kSessionLockedJson =
    R"({"code":"Session","message":"Session verrouillée. Connectez-vous pour continuer."})";

TEST_F(RouterCall, SignedRangeLimitsAreIntegers) {
  // A null sheet is enough: the key is present and its value is taken as it is.
  json args = {{"projectId", "p"}, {"sheet", nullptr}};
  // The last two hold the same number, but the JSON library stores one as signed and the other as
  // unsigned. Both have to read as an i64.
  for (json revision : {json(INT64_MIN), json(INT64_MAX), json(9223372036854775807ull)}) {
    args["expectedRevision"] = revision;
    // Read as an integer: the body runs and asks for a session.
    EXPECT_EQ(wire("maintenance_save", args), kSessionLockedJson) << revision.dump();
  }
}

TEST_F(RouterCall, StateNotManagedIsAnsweredBeforeAnyArgument) {
  App bare;  // the setup hook never ran
  // The empty object lacks projectId as well, so this answer shows that the state is asked for
  // before any key.
  auto out = call_blocking(bare, "maintenance_save", json::object());
  ASSERT_FALSE(out);
  EXPECT_EQ(std::get<std::string>(out.error()),
            "state not managed for field `state` on command `maintenance_save`. "
            "You must call `.manage()` before using this command");
  // Commands that do not take the state still answer.
  EXPECT_EQ(call_blocking(bare, "cloud_login_resume", json::object()).value(), "null");
  EXPECT_EQ(call_blocking(bare, "management_collection_cancel", json{{"id", "x"}}).value(), "null");
}

TEST_F(RouterCall, CloudLoginResumeAnswersNullWhateverTheArguments) {
  // Even arguments that are not an object are accepted, because the command reads none of them.
  for (const json& args : {json::object(), json{{"x", 1}}, json(nullptr), json::array({1, 2}), json("text")}) {
    EXPECT_EQ(wire("cloud_login_resume", args), "null") << args.dump();
  }
}

TEST_F(RouterCall, CollectionCancelReadsItsIdentifier) {
  // No collection was started under this id, and cancelling it is still a success.
  EXPECT_EQ(wire("management_collection_cancel", json{{"id", "job"}}), "null");
  EXPECT_EQ(failure_text("management_collection_cancel", json::object()),
            "invalid args `id` for command `management_collection_cancel`: "
            "command management_collection_cancel missing required key id");
  EXPECT_EQ(failure_text("management_collection_cancel", json{{"id", 3}}),
            "invalid args `id` for command `management_collection_cancel`: "
            "invalid type: integer `3`, expected a string");
}

// Callers tell the two kinds of failure apart by their JSON form, so both the variant held by the
// outcome and the serialised text are checked.
TEST_F(RouterCall, BodyFailureIsAnObjectAndArgumentFailureABareString) {
  // No session is open here: the body refuses, as an AppError.
  auto body = call_blocking(app_, "maintenance_list", json{{"projectId", "p"}});
  ASSERT_FALSE(body);
  ASSERT_TRUE(std::holds_alternative<AppError>(body.error()));
  EXPECT_TRUE(failure_json(body.error()).starts_with(R"({"code":")")) << failure_json(body.error());

  // id is given and read, so the failure comes from the second argument, before the body can
  // refuse.
  auto argument = call_blocking(app_, "cloud_company_resolve", json{{"id", "x"}});
  ASSERT_FALSE(argument);
  ASSERT_TRUE(std::holds_alternative<std::string>(argument.error()));
  EXPECT_EQ(failure_json(argument.error()),
            "\"invalid args `keep` for command `cloud_company_resolve`: "
            "command cloud_company_resolve missing required key keep\"");
}

TEST_F(RouterCall, UnknownCommandAnswersTheShellText) {
  EXPECT_EQ(not_found_text("abcdef"), "Command abcdef not found");
  EXPECT_EQ(failure_text("abcdef", json::object()), "Command abcdef not found");
  // Names are matched with their case: login is a command, Login is not.
  EXPECT_EQ(failure_text("Login", json::object()), "Command Login not found");
  EXPECT_EQ(not_allowed_text("login"), "Command login not allowed by ACL");
}

// A wrapper written in the pattern of every command: the body runs only once all arguments are read.
struct SaveProbe {
  // Set in the body after the last argument, which makes it the evidence that the body ran.
  bool ran = false;
  std::optional<std::string> id;
  // Starts at -1 so that a revision of 0 that was really read differs from one that was not
  // written.
  std::int64_t revision = -1;
};
// Global because a wrapper receives nothing but the Call. Tests reset it before each use;
// otherwise ran would carry over from an earlier call.
SaveProbe probe;

// ARG leaves the function with the error when a read fails, so the order of these lines decides
// which failure is reported. The state comes first, and nothing may have an effect before the last
// ARG.
Outcome probe_save(Call& call) {
  ARG(call.state());
  auto project = ARG(call.text("projectId"));
  auto id = ARG(call.opt_text("id"));
  auto revision = ARG(call.integer("expectedRevision"));
  // Points to the value instead of copying it, so the arguments must outlive the call.
  const json* sheet = ARG(call.value("sheet"));
  probe.ran = true;
  probe.id = std::move(id);
  probe.revision = revision;
  return reply(Result<json>(json{{"projectId", project}, {"sheet", *sheet}}));
}

TEST_F(RouterCall, BodyDoesNotRunAfterAFailingArgument) {
  // One failure per step of the wrapper: projectId missing, id of the wrong type, expectedRevision
  // as a text, sheet missing. In the last one everything before the end was read, and the body
  // must still not run.
  const json failing[] = {
      json::object(),
      json{{"projectId", "p"}, {"id", 5}, {"expectedRevision", 1}, {"sheet", json::object()}},
      json{{"projectId", "p"}, {"expectedRevision", "1"}, {"sheet", json::object()}},
      json{{"projectId", "p"}, {"expectedRevision", 1}},
  };
  for (const auto& args : failing) {
    probe = {};
    Call call("maintenance_save", args, app_);
    auto out = probe_save(call);
    EXPECT_FALSE(out) << args.dump();
    EXPECT_FALSE(probe.ran) << args.dump();
  }

  App bare;
  probe = {};
  // These arguments are complete, so the missing state is the only possible cause of the failure.
  json good = {{"projectId", "p"}, {"expectedRevision", 2}, {"sheet", json{{"a", 1}}}};
  Call stateless("maintenance_save", good, bare);
  EXPECT_FALSE(probe_save(stateless));
  EXPECT_FALSE(probe.ran);
}

// Absent and null must be indistinguishable to the body: both give an empty optional, not an empty
// string.
TEST_F(RouterCall, AbsentOrNullOptionalTextRunsWithoutIdentifier) {
  for (bool with_null : {false, true}) {
    probe = {};
    json args = {{"projectId", "p"}, {"expectedRevision", 0}, {"sheet", json::object()}};
    if (with_null) args["id"] = nullptr;
    Call call("maintenance_save", args, app_);
    auto out = probe_save(call);
    ASSERT_TRUE(out) << args.dump();
    EXPECT_TRUE(probe.ran);
    EXPECT_FALSE(probe.id.has_value());
    EXPECT_EQ(probe.revision, 0);
    // The parsed JSON type sorts its keys, which fixes the order in this text.
    EXPECT_EQ(*out, R"({"projectId":"p","sheet":{}})");
  }
  probe = {};
  json args = {{"projectId", "p"}, {"id", "s1"}, {"expectedRevision", 4}, {"sheet", nullptr}};
  Call call("maintenance_save", args, app_);
  ASSERT_TRUE(probe_save(call));
  EXPECT_EQ(probe.id, "s1");
}

// JSON is produced from typed results, with null for a success without a value. Accents stay as
// UTF-8 and quotes are escaped. RawJson goes out untouched: its keys keep the order b, a, which
// passing through the sorting JSON type would turn round.
TEST(RouterReply, SuccessAndFailureForms) {
  EXPECT_EQ(reply(Result<int>(42)).value(), "42");
  EXPECT_EQ(reply(Result<std::string>("é\"")).value(), "\"é\\\"\"");
  EXPECT_EQ(reply(Status{}).value(), "null");
  EXPECT_EQ(reply(Result<RawJson>(RawJson{R"({"b":1,"a":2})"})).value(), R"({"b":1,"a":2})");

  auto failed = reply(Result<int>(fail(AppError::forbidden("Accès refusé"))));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failure_json(failed.error()), R"({"code":"Forbidden","message":"Accès refusé"})");
  auto failed_status = reply(Status(fail(AppError::session("s"))));
  ASSERT_FALSE(failed_status);
  EXPECT_EQ(failure_json(failed_status.error()), R"({"code":"Session","message":"s"})");
}

// The byte 0xFF cannot occur in UTF-8, and 0xC3 alone is a lead byte without its continuation.
// Each becomes the three bytes EF BF BD, also inside a list. Refusing instead would lose the whole
// reply over one odd file name.
TEST(RouterReply, TextThatIsNotUtf8IsRepairedNotRefused) {
  // A file-system path may carry bytes that are not UTF-8; the page gets U+FFFD in their place.
  EXPECT_EQ(reply(Result<std::string>(std::string("a\xff" "b"))).value(), "\"a\xef\xbf\xbd" "b\"");
  EXPECT_EQ(reply(Result<std::vector<std::string>>(std::vector<std::string>{"\xc3"})).value(), "[\"\xef\xbf\xbd\"]");
}

// A body answering bytes: the reply is those bytes exactly (every byte value, NUL and invalid UTF-8
// included), marked binary, never JSON numbers nor text; JSON replies are never marked binary.
Result<ByteString> echo_file(ByteString file) {
  // The argument may only borrow the bytes held by the request, so the reply takes an owned copy.
  const auto b = file.bytes();
  return ByteString::owned(std::vector<std::uint8_t>(b.begin(), b.end()));
}

TEST(RouterReply, BytesAreABinaryReplyKeptAsTheyAre) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  // The length is given because the literal starts with NUL and would otherwise read as empty.
  all += std::string("\0\xff\xc3", 3);
  const std::vector<std::uint8_t> raw(all.begin(), all.end());

  // Binds the function to its argument name at compile time, so the loop below covers both
  // directions: bytes read from the arguments and bytes returned as the reply.
  const auto row = sync_command<&echo_file, "file">("echo_file");
  App app;
  // The empty file matters as well: it must stay a binary reply of length 0, not turn into null or
  // an empty text.
  for (const std::string& file : {all, std::string()}) {
    const json args = {{"file", json::binary(std::vector<std::uint8_t>(file.begin(), file.end()))}};
    Call call("echo_file", args, app);
    auto out = row.invoke(call);
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->is_bytes());
    EXPECT_EQ(static_cast<const std::string&>(*out), file);
  }

  auto direct = reply(Result<ByteString>(ByteString::owned(raw)));
  ASSERT_TRUE(direct);
  ASSERT_TRUE(direct->is_bytes());
  EXPECT_EQ(static_cast<const std::string&>(*direct), all);
  // Where only text travels, the same bytes as Base64 under "bytes".
  std::string text;
  append_reply_json(text, *direct);
  const auto decoded = base64_decode(json::parse(text).at("bytes").get<std::string>());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, raw);
  // append_reply_json adds to what is there, so the text is emptied between uses.
  text.clear();
  append_reply_json(text, Reply::bytes(""));
  EXPECT_EQ(text, R"({"bytes":""})");

  // Text and byte lists stay JSON.
  for (auto out : {reply(Result<std::string>("AAEC")), reply(Result<std::vector<std::uint8_t>>({0, 1, 2})), reply(Status{})}) {
    ASSERT_TRUE(out);
    // The marking follows the C++ type, not the content: "AAEC" is valid Base64 and the list holds
    // small numbers, yet only a ByteString becomes binary.
    EXPECT_FALSE(out->is_bytes()) << *out;
    text.clear();
    append_reply_json(text, *out);
    EXPECT_EQ(text, *out);
  }
  EXPECT_EQ(reply(Result<std::vector<std::uint8_t>>({0, 1, 2})).value(), "[0,1,2]");
}

// False hands the request back to the caller unanswered, so the caller has to reply. An answer
// from invoke as well would reply twice.
TEST(RouterInvoke, UnknownNamesAreReleasedUnanswered) {
  AppState state;
  App app;
  app.state = &state;
  int answers = 0;
  Request req{"abcdef", json::object(), [&answers](Outcome) { ++answers; }};
  EXPECT_FALSE(invoke(app, std::move(req)));
  EXPECT_EQ(answers, 0);
}

// The counter is read straight after invoke without waiting, which holds only if the callback ran
// inside the call. The runtime is present, so the command has the choice and must still not use
// it.
TEST(RouterInvoke, SynchronousCommandsAnswerBeforeReturning) {
  AppState state;
  Runtime runtime(2);
  App app;
  app.state = &state;
  app.runtime = &runtime;
  int answers = 0;
  std::string answer;
  Request req{"cloud_login_resume", json::object(), [&](Outcome o) {
                ++answers;
                answer = o.value_or("failure");
              }};
  EXPECT_TRUE(invoke(app, std::move(req)));
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(answer, "null");
}

// The answer comes through the runtime, so the test waits on a future. A second answer would make
// set_value throw, since a promise can be fulfilled once. The missing password shows that argument
// failures of such commands also arrive through the callback, while invoke itself returns true.
TEST(RouterInvoke, AsynchronousCommandsAnswerOnceFromTheRuntime) {
  AppState state;
  Runtime runtime(2);
  App app;
  app.state = &state;
  app.runtime = &runtime;
  std::promise<std::string> done;
  auto future = done.get_future();
  Request req{"login", json{{"username", "u"}}, [&done](Outcome o) {
                done.set_value(o ? *o : failure_json(o.error()));
              }};
  EXPECT_TRUE(invoke(app, std::move(req)));
  EXPECT_EQ(future.get(),
            "\"invalid args `password` for command `login`: command login missing required key password\"");
  // get() can return while the callback is still finishing on its worker, and the callback holds
  // the promise by reference; the runtime is drained before the locals go.
  runtime.drain();
}

// A record argument of the tests: a text map beside plain fields.
struct Sample {
  std::string name;
  std::map<std::string, std::string> details;
  // kDefault lets details be absent, which gives an empty map; that is why some expected texts end
  // in {}. name has no default.
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Sample", field("name", &Sample::name), field("details", &Sample::details, kDefault));
  }
};

// Record arguments from the request text: a key repeated inside the record is refused as in text, a text map
// keeps the last of a repeated key, a repeated argument keeps the last as the parsed args do.
TEST(RouterRecord, ReadsTheRequestTextWhenTheFrontHandsIt) {
  App app;
  struct Case {
    // Parsed once as JSON and also handed over as text, because parsing keeps the last of two
    // equal keys and so hides the repetition these rows look for.
    std::string request;
    std::string expected;  // the name and details read, or the argument error
  };
  const std::vector<Case> cases = {
      {R"({"command":"c","args":{"input":{"name":"a","name":"b"}}})",
       "invalid args `input` for command `c`: duplicate field `name`"},
      {R"({"command":"c","args":{"input":{"name":"a","details":{"k":"1","k":"2","j":"3"}}}})",
       R"(a {"j":"3","k":"2"})"},
      {R"({"command":"c","args":{"input":{"name":"a","name":"b"},"input":{"name":"c"}}})", "c {}"},
      {R"({"command":"c","args":{"input":{"name":"c"},"input":{"name":"a","name":"b"}}})",
       "invalid args `input` for command `c`: duplicate field `name`"},
      {R"({"args":{"input":{"name":"a","name":"b"}},"command":"c","args":{"input":{"name":"d"}}})", "d {}"},
      {R"({"command":"c","args":{"other":{}}})",
       "invalid args `input` for command `c`: command c missing required key input"},
      {R"({"command":"c","args":{"input":null}})",
       "invalid args `input` for command `c`: invalid type: null, expected struct Sample"},
  };
  for (const auto& c : cases) {
    const auto parsed = json::parse(c.request);
    const auto content = buffer_request_args(c.request);
    ASSERT_TRUE(content) << c.request;
    // With the text as fourth argument the record is read from it. When input or args is repeated,
    // the last one counts and faults in the earlier ones are ignored: the third row reads "c {}"
    // despite the doubled name before it.
    Call call("c", parsed["args"], app, c.request);
    auto r = call.record<Sample>("input");
    EXPECT_EQ(r ? r->name + " " + json(r->details).dump() : r.error(), c.expected) << c.request;
  }
}

TEST(RouterRecord, WithoutTheTextTheParsedArgsAreRead) {
  App app;
  // The repeated name is already reduced to "b" by this parse, so without the text there is
  // nothing left to refuse.
  const json args = json::parse(R"({"input":{"name":"a","name":"b","details":{"k":"1"}}})");
  Call call("c", args, app);
  auto r = call.record<Sample>("input");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->name, "b");
  EXPECT_EQ(Call("c", json::object(), app).record<Sample>("input").error(),
            "invalid args `input` for command `c`: command c missing required key input");
  // A request without args, with null args, or that the record reader refuses hands no text along.
  for (const char* text : {R"({"command":"c"})", R"({"command":"c","args":null})", "[1]", "{",
                           R"({"command":"c","args":{"n":1e999}})"})
    EXPECT_EQ(buffer_request_args(text), nullptr) << text;
}

}  // namespace
}  // namespace unit_router_call
}  // namespace qv::router
