// The assistant through the ipc front, on the program's own start-up inside the test process, against a
// loopback documentary server and a loopback language-model server.

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cloud/central_session.hpp"
#include "commands/ostrel/ostrel.hpp"
#include "fakes/documentary_server.hpp"
#include "fakes/language_model.hpp"
#include "knowledge/proof.hpp"
#include "platform/peers.hpp"
#include "router/router.hpp"
#include "support/ipc_in_process.hpp"
#include "support/ipc_session.hpp"
#include "support/knowledge_corpus.hpp"

namespace unit_commands_ostrel_ostrel {
namespace kn = qv::knowledge;
namespace tk = qv::test::knowledge;
namespace os = qv::commands::ostrel;
using nlohmann::json;
using qv::test::req;

namespace {

// Positional arguments of create_admin: the third is the user name, the fourth the password.
const json kAdmin = json::array({"Alice", "Martin", "admin", "un mot de passe solide"});
// A UUID in lower case with hyphens. The report test sends the same id in braces and upper case
// and expects this spelling in the forwarded body, so the two must change together.
const std::string kRequest = "6f9619ff-8b86-4011-b42d-00c04fc964ff";

// The whole reply to a refused command. Tests compare it for equality with what call returns, so
// an extra field in the error fails them too. Arguments that cannot be read give a plain string
// under "error" and do not fit this shape.
json failure(const std::string& code, const std::string& message) {
  return {{"error", {{"code", code}, {"message", message}}}};
}

// Hands out the same credentials whatever the App's state. The first two strings come back in the
// search test as the bearer token and the device proof header, so those expectations must change
// with them.
class FixedCentralSession : public qv::cloud::CentralSessionSource {
 public:
  qv::Result<qv::cloud::CentralCredentials> central_session(qv::App&) override {
    return qv::cloud::CentralCredentials{"jeton-acces", "preuve-appareil", ""};
  }
};

// The proof goes through the program's own proof_to_json, so a test can spoil one field of a valid
// proof and still send it in the form the engine reads.
json passage(std::uint64_t number, const kn::Proof& proof) {
  return {{"number", number}, {"version", "2024-1"}, {"proof", kn::proof_to_json(proof)}};
}

// A reply the engine accepts as long as its passages are good. An empty vector becomes the JSON
// array [], which is accepted as well.
json search_reply(std::vector<json> passages) {
  return {{"passages", passages}, {"version", "corpus-12"}, {"mode", "hybrid"}, {"coverage", {{"pages", 10}}}};
}

// The order of the members matters. They are destroyed in reverse, so ipc, whose app holds
// pointers to peers and sessions, goes first and the two servers go last.
struct Assistant {
  qv::fakes::DocumentaryServer server;
  qv::fakes::LanguageModel model;
  qv::platform::PeerSettings peers;
  FixedCentralSession sessions;
  qv::test::InProcessIpc ipc;

  Assistant() {
    // Both servers are already constructed here because they are declared first, so their
    // addresses can be read. This must be done before the first command uses peers.
    peers.documentary_base = server.url();
    peers.language_model_base = model.url();
    peers.language_model_name = "modele-test";
    ipc.app.peers = &peers;
    ipc.app.central_sessions = &sessions;
    // EXPECT and not ASSERT, because gtest's fatal assertions return from a void function and do
    // not compile in a constructor. The session opened here serves the later commands until a test
    // logs in as another user.
    EXPECT_TRUE(ipc.run_one(req("create_admin", {{"input", kAdmin}})).contains("ok"));
    // Default answer to a search, in force until a test sets another for the same path. Citations
    // in the explain tests refer to these numbers 1 and 2.
    server.set("/ostrel/search",
               {200, search_reply({passage(1, tk::page_proof("p1", "Le relais CV12 est alimenté en 24 V.")),
                                   passage(2, tk::page_proof("p2", "Le poste P1 alimente CV12."))})
                         .dump()});
  }
  json call(const std::string& command, json args = json::object()) { return ipc.run_one(req(command, std::move(args))); }
  // Walks a copy of the recorded requests from the newest back, so a path asked several times
  // gives its latest body. A path that was not asked gives JSON null.
  json last_body(const std::string& path) {
    for (auto& r : [&] {
           auto all = server.requests();
           std::reverse(all.begin(), all.end());
           return all;
         }())
      if (r.path == path) return json::parse(r.body);
    return nullptr;
  }
};

}  // namespace

TEST(Ostrel, SearchAnswersCheckedPassagesOnly) {
  Assistant a;
  const json found = a.call("ostrel_search", {{"query", "Qui alimente CV12 ?"}});
  ASSERT_TRUE(found.contains("ok")) << found;
  EXPECT_EQ(found["ok"]["passages"].size(), 2u);
  EXPECT_EQ(found["ok"]["mode"], "hybrid");
  EXPECT_EQ(found["ok"]["version"], "corpus-12");
  EXPECT_EQ(found["ok"]["coverage"], json({{"pages", 10}}));
  // back() is the last request on whatever path, so this relies on the search being the last thing
  // the command sends to this server.
  const auto sent = a.server.requests().back();
  EXPECT_EQ(sent.header("Authorization"), "Bearer jeton-acces");
  EXPECT_EQ(sent.header("x-quentrovia-device-proof"), "preuve-appareil");
  EXPECT_EQ(json::parse(sent.body)["query"], "Qui alimente CV12 ?");

  // One proof that is not valid refuses the whole reply; so do 21 passages, a repeated number, another mode.
  auto invalid_proof = tk::page_proof("p3", "texte");
  // The other fields stay as page_proof made them, so page 0 is the one reason for refusing this
  // proof.
  invalid_proof.page = 0;
  // It has no passages, and an empty list is accepted further down, which leaves the mode as the
  // reason for the refusal.
  auto bad_mode = search_reply({});
  bad_mode["mode"] = "semantic";
  std::vector<json> many;
  // Numbers 1 to 21 and ids p1 to p21 do not repeat, so the count is what is refused and not a
  // duplicate.
  for (int i = 1; i <= 21; ++i) many.push_back(passage(i, tk::page_proof("p" + std::to_string(i), "t")));
  // The last of these replies is raw JSON because its proof has nothing but an id, which passage()
  // cannot produce from a Proof.
  for (const json& reply : {search_reply({passage(1, tk::page_proof("p1", "a")), passage(2, invalid_proof)}),
                            search_reply(many), bad_mode,
                            search_reply({passage(1, tk::page_proof("p1", "a")), passage(1, tk::page_proof("p2", "b"))}),
                            json::parse(R"({"passages":[{"number":1,"version":"v","proof":{"id":"p"}}],"version":"v",)"
                                        R"("mode":"lexical","coverage":null})")}) {
    a.server.set("/ostrel/search", {200, reply.dump()});
    EXPECT_EQ(a.call("ostrel_search", {{"query", "CV12"}}),
              failure("Validation", "Réponse O.S.T.R.E.L invalide : passages ou preuves non vérifiables."))
        << reply;
  }
  // Finding nothing is a valid result: the caller gets [] under "ok".
  a.server.set("/ostrel/search", {200, search_reply({}).dump()});
  EXPECT_EQ(a.call("ostrel_search", {{"query", "CV12"}})["ok"]["passages"], json::array());

  // The server's 403 becomes a Validation failure. The next test meets the same sentence under the
  // code Forbidden, where the user's role is refused although the server would answer 200.
  a.server.set("/ostrel/search", {403, "{}"});
  EXPECT_EQ(a.call("ostrel_search", {{"query", "CV12"}}),
            failure("Validation", "Accès à O.S.T.R.E.L non autorisé : demandez-le à votre administrateur"));
}

TEST(Ostrel, QuestionAndDiscussionPassTheEngineChecks) {
  Assistant a;
  json turns = json::array();
  // Seven turns of one letter each, so it is their number that is too much and not their length.
  for (int i = 0; i < 7; ++i) turns.push_back({{"question", "q"}, {"answer", "a"}});
  EXPECT_EQ(a.call("ostrel_search", {{"query", "CV12"}, {"discussion", {{"turns", turns}}}}),
            failure("Validation", "Contexte ou sélection trop étendus"));
  // One byte over the limit. It counts bytes, so in UTF-8 an accented letter uses up two of the
  // 200.
  EXPECT_EQ(a.call("ostrel_search", {{"query", std::string(201, 'q')}}),
            failure("Validation", "Question limitée à 200 octets"));
  // The request id is well formed here, so the refusal can only concern the document selection.
  EXPECT_EQ(a.call("ostrel_explain", {{"query", "CV12"},
                                      {"requestId", kRequest},
                                      {"discussion", {{"documents", json::array({json::array({"f", "abc", ""})})}}}}),
            failure("Validation", "Sélection documentaire invalide"));
  // The question leans on an earlier exchange and none is sent, so it is refused instead of being
  // searched as it stands.
  EXPECT_EQ(a.call("ostrel_search", {{"query", "Et le CV14 ?"}}),
            failure("Validation", "Précisez le sujet : aucun échange récent utilisable."));
  const json discussion = {{"turns", json::array({{{"question", "Quelle est la tension du CV12 ?"}, {"answer", "24 V"}}})}};
  ASSERT_TRUE(a.call("ostrel_search", {{"query", "Et le CV14 ?"}, {"discussion", discussion}}).contains("ok"));
  // The follow-up is rewritten from the last question before it is sent: CV12 gives way to CV14 in
  // "Quelle est la tension du CV12 ?", and the closing " ?" is dropped.
  EXPECT_EQ(a.last_body("/ostrel/search")["query"], "Quelle est la tension du CV14");
  EXPECT_EQ(a.last_body("/ostrel/search")["discussion"]["turns"][0]["answer"], "24 V");
  // "tours" in place of "turns" fails while the arguments are read, before the command runs, hence
  // an error that is a string and not an object with a code.
  const json unreadable = a.call("ostrel_search", {{"query", "CV12"}, {"discussion", {{"tours", json::array()}}}});
  EXPECT_TRUE(unreadable["error"].get<std::string>().starts_with("invalid args `discussion`")) << unreadable;

  // A technician has no access to the assistant.
  ASSERT_TRUE(a.call("create_user", {{"input", json::array({"Jean", "Dupont", "jdupont", "mot de passe long",
                                                             "technician", "", ""})}})
                  .contains("ok"));
  // Replaces the administrator's session, so everything the test needs from the administrator has
  // to come before this line.
  ASSERT_TRUE(a.call("login", {{"username", "jdupont"}, {"password", "mot de passe long"}}).contains("ok"));
  EXPECT_EQ(a.call("ostrel_search", {{"query", "CV12"}}),
            failure("Forbidden", "Accès à O.S.T.R.E.L non autorisé : demandez-le à votre administrateur"));
}

TEST(Ostrel, ExplainDraftsWithTheLocalModelAndKeepsOnlyGivenCitations) {
  Assistant a;
  // With sourcesOnly the search runs but no draft is asked for: the answer is null and the model
  // receives no request.
  const json sources = a.call("ostrel_explain", {{"query", "Qui alimente CV12 ?"}, {"requestId", kRequest}, {"sourcesOnly", true}});
  ASSERT_TRUE(sources.contains("ok")) << sources;
  EXPECT_EQ(sources["ok"]["passages"].size(), 2u);
  EXPECT_TRUE(sources["ok"]["answer"].is_null());
  EXPECT_TRUE(a.model.requests().empty());

  // Of these five citations one survives. 99 and -1 match no given passage, the second 2 is a
  // repeat, and "1" is a string, so [2] is left. The model gives no status; the remaining citation
  // makes it "sourced".
  a.model.answer(R"({"text":"Le poste P1 alimente CV12.","citations":[2,99,2,-1,"1"]})");
  const json drafted = a.call("ostrel_explain", {{"query", "Qui alimente CV12 ?"}, {"requestId", kRequest}});
  ASSERT_TRUE(drafted.contains("ok")) << drafted;
  EXPECT_EQ(drafted["ok"]["answer"], json({{"text", "Le poste P1 alimente CV12."}, {"citations", {2}}, {"status", "sourced"}}));
  EXPECT_EQ(drafted["ok"]["model"], "local:modele-test");
  const json sent = a.model.requests().back();
  EXPECT_EQ(sent["model"], "modele-test");
  // Passages reach the model as "[number] text" in the second message, and that number is what it
  // has to cite.
  EXPECT_NE(sent["messages"][1]["content"].get<std::string>().find("[2] Le poste P1 alimente CV12."), std::string::npos);

  // No citation left: insufficient evidence. An overlong text is cut.
  a.model.answer(json{{"text", std::string(9000, 'x')}, {"citations", {7}}}.dump());
  const json unsupported = a.call("ostrel_explain", {{"query", "CV12"}, {"requestId", kRequest}});
  EXPECT_EQ(unsupported["ok"]["answer"]["status"], "insufficient_evidence");
  EXPECT_EQ(unsupported["ok"]["answer"]["text"].get<std::string>().size(), 8000u);

  // A project's passage is never sent to a generation engine, and cannot be cited.
  const auto private_proof = tk::page_proof("pp", "Relevé privé du chantier", tk::project_scope());
  a.server.set("/ostrel/search", {200, search_reply({passage(1, tk::page_proof("p1", "Texte public.")),
                                                     passage(2, private_proof)})
                                           .dump()});
  // The model cites both passages although it was shown only the first. Citation 2 must be dropped
  // even though passage 2 exists, and the caller still gets both passages.
  a.model.answer(R"({"text":"Réponse.","citations":[1,2]})");
  const json kept = a.call("ostrel_explain", {{"query", "CV12"}, {"requestId", kRequest}});
  EXPECT_EQ(kept["ok"]["answer"]["citations"], json::array({1}));
  EXPECT_EQ(kept["ok"]["passages"].size(), 2u);
  EXPECT_EQ(a.model.requests().back()["messages"][1]["content"].get<std::string>().find("Relevé privé"),
            std::string::npos);
  a.server.set("/ostrel/search", {200, search_reply({passage(2, private_proof)}).dump()});
  // Counted before a search that finds nothing but the project's passage. With nothing left to
  // send, the command answers by itself and the count must not move.
  const std::size_t asked = a.model.requests().size();
  const json none = a.call("ostrel_explain", {{"query", "CV12"}, {"requestId", kRequest}});
  EXPECT_EQ(none["ok"]["answer"]["status"], "insufficient_evidence");
  EXPECT_EQ(a.model.requests().size(), asked);

  EXPECT_EQ(a.call("ostrel_explain", {{"query", "CV12"}, {"requestId", "abc"}}),
            failure("Validation", "Identifiant de requête invalide."));
}

TEST(Ostrel, ThePlatformDraftsWhenTheModelIsDown) {
  Assistant a;
  a.model.go_down();
  // Used once the local model cannot be reached. The platform's citations are filtered like the
  // model's: 5 matches no given passage and goes. Its status and model name are kept as sent,
  // without the "local:" prefix.
  a.server.set("/ostrel/explain",
               {200, json{{"answer", {{"text", "Selon le passage 1…"}, {"citations", {1, 5}}, {"status", "verification_pending"}}},
                          {"model", "plateforme-1"}}
                         .dump()});
  const json drafted = a.call("ostrel_explain", {{"query", "Qui alimente CV12 ?"}, {"requestId", kRequest}});
  ASSERT_TRUE(drafted.contains("ok")) << drafted;
  EXPECT_EQ(drafted["ok"]["answer"],
            json({{"text", "Selon le passage 1…"}, {"citations", {1}}, {"status", "verification_pending"}}));
  EXPECT_EQ(drafted["ok"]["model"], "plateforme-1");
  const json body = a.last_body("/ostrel/explain");
  EXPECT_EQ(body["requestId"], kRequest);
  EXPECT_EQ(body["passages"].size(), 2u);
}

TEST(Ostrel, CancelEndsAStalledExplanation) {
  Assistant a;
  a.model.stall();
  qv::router::Outcome explained;
  // The explanation blocks until it is answered or cancelled, so it needs its own thread. The
  // result is written there and read here only after join, which keeps the two from racing.
  std::thread worker([&] {
    explained = qv::router::call_blocking(a.ipc.app, "ostrel_explain", json{{"query", "CV12"}, {"requestId", kRequest}});
  });
  // Waits until the model holds the request; a cancellation sent earlier could find no explanation
  // to stop.
  ASSERT_TRUE(a.model.wait_stalled());
  const auto cancelled = qv::router::call_blocking(a.ipc.app, "ostrel_cancel", json{{"requestId", kRequest}});
  ASSERT_TRUE(cancelled);
  // join comes before release on purpose: the model is still holding its answer, so the
  // cancellation is what ends the explanation.
  worker.join();
  a.model.release();
  ASSERT_FALSE(explained);
  EXPECT_EQ(qv::router::failure_json(explained.error()), R"({"code":"Validation","message":"Réponse interrompue."})");
  EXPECT_EQ(a.server.count("/ostrel/cancel"), 0u);  // the local model drafted: nothing to tell the platform
  // The explanation is over, so the same id has nothing left to cancel. That is reported as false
  // and not as an error.
  EXPECT_EQ(a.call("ostrel_cancel", {{"requestId", kRequest}}), json({{"ok", {{"cancelled", false}}}}));
}

TEST(Ostrel, CancelTellsThePlatformWhenItDrafts) {
  Assistant a;
  a.model.go_down();
  auto stalled = qv::fakes::DocumentaryServer::Answer{200, R"({"answer":{"text":"t","citations":[1]}})"};
  // The model is down, so the explanation goes on to the platform and hangs there.
  stalled.stall = true;
  a.server.set("/ostrel/explain", stalled);
  a.server.set("/ostrel/cancel", {500, "{}"});
  qv::router::Outcome explained;
  std::thread worker([&] {
    explained = qv::router::call_blocking(a.ipc.app, "ostrel_explain", json{{"query", "CV12"}, {"requestId", kRequest}});
  });
  ASSERT_TRUE(a.server.wait_stalled());
  // The platform's refusal of the cancellation is an error.
  const auto refused = qv::router::call_blocking(a.ipc.app, "ostrel_cancel", json{{"requestId", kRequest}});
  ASSERT_FALSE(refused);
  // A lower bound, since the test does not fix how often the platform is told.
  EXPECT_GE(a.server.count("/ostrel/cancel"), 1u);
  a.server.set("/ostrel/cancel", {200, "{}"});
  // After a refused cancellation the same id can be sent again, and succeeds once the platform
  // answers 200.
  const auto accepted = qv::router::call_blocking(a.ipc.app, "ostrel_cancel", json{{"requestId", kRequest}});
  EXPECT_TRUE(accepted);
  // As in the previous test, the worker ends while the server is still stalled.
  worker.join();
  a.server.release();
  ASSERT_FALSE(explained);
  EXPECT_EQ(qv::router::failure_json(explained.error()), R"({"code":"Validation","message":"Réponse interrompue."})");
  EXPECT_EQ(a.last_body("/ostrel/cancel"), json({{"requestId", kRequest}}));
}

TEST(Ostrel, ReportAndGlossaryAreForwarded) {
  Assistant a;
  EXPECT_EQ(a.call("ostrel_report", {{"operationId", "abc"}, {"assertionId", "a-1"}, {"description", "faux"}}),
            failure("Validation", "Lot invalide."));
  a.server.set("/ostrel/report", {200, R"({"received":true})"});
  // The id may come in braces and upper case; the body checked below carries it in lower case
  // without braces.
  EXPECT_EQ(a.call("ostrel_report", {{"operationId", "{6F9619FF-8B86-4011-B42D-00C04FC964FF}"},
                                     {"assertionId", "a-1"},
                                     {"description", "Le relais n’alimente pas CV12."}}),
            json({{"ok", {{"received", true}}}}));
  EXPECT_EQ(a.last_body("/ostrel/report"),
            json({{"assertionId", "a-1"}, {"description", "Le relais n’alimente pas CV12."}, {"operationId", kRequest}}));

  const json glossary = {{"revision", "r-3"},
                         {"entries", json::array({{{"id", "1"}, {"term", "CV"}, {"definition", "Circuit de voie"}}})}};
  a.server.set("/glossary", {200, glossary.dump()});
  EXPECT_EQ(a.call("glossary_request"), json({{"ok", glossary}}));
  const json change = {{"term", "PN"}, {"definition", "Passage à niveau"}};
  // The change is the whole body of a POST, and the reply is again the complete glossary.
  EXPECT_EQ(a.call("glossary_request", {{"change", change}}), json({{"ok", glossary}}));
  EXPECT_EQ(a.last_body("/glossary"), change);
  EXPECT_EQ(a.server.requests().back().method, "POST");
  // Each of these breaks one rule: a revision that is a number, an entry without a definition, and
  // no entries at all.
  for (const json& bad : {json{{"revision", 3}, {"entries", json::array()}},
                          json{{"revision", "r"}, {"entries", json::array({{{"id", "1"}, {"term", "CV"}}})}},
                          json{{"revision", "r"}}}) {
    a.server.set("/glossary", {200, bad.dump()});
    EXPECT_EQ(a.call("glossary_request"), failure("Validation", "Glossaire invalide.")) << bad;
  }
  json large = {{"revision", "r"}, {"entries", json::array()}};
  // 10,001 entries are refused and, with one erased, 10,000 pass. They share the id "i", so
  // repeated ids are accepted.
  for (int i = 0; i < 10'001; ++i) large["entries"].push_back({{"id", "i"}, {"term", "t"}, {"definition", "d"}});
  a.server.set("/glossary", {200, large.dump()});
  EXPECT_EQ(a.call("glossary_request"), failure("Validation", "Glossaire invalide."));
  large["entries"].erase(large["entries"].begin());
  a.server.set("/glossary", {200, large.dump()});
  EXPECT_TRUE(a.call("glossary_request").contains("ok"));
  a.server.set("/glossary", {403, "{}"});
  EXPECT_EQ(a.call("glossary_request"),
            failure("Validation", "Accès au glossaire non autorisé : demandez-le à votre administrateur"));
}

TEST(Ostrel, DraftsAreMadeSafe) {
  // 7999 bytes plus two for the accented letter make 8001. A plain cut at 8000 would keep half of
  // that letter, so the cut falls back to 7999.
  const auto d = os::sanitize_draft(std::string(7999, 'x') + "é", json::array({3, 1, 3, 2}), "sourced", {1, 3});
  EXPECT_EQ(d.text, std::string(7999, 'x'));  // the two-byte character is not cut in half
  // Order of first appearance is kept: from 3, 1, 3, 2 the second 3 is a repeat and 2 was not
  // among the given passages.
  EXPECT_EQ(d.citations, (std::vector<std::uint64_t>{3, 1}));
  EXPECT_EQ(d.status, "sourced");
  // A status the engine does not know is replaced by "sourced" when a citation remains.
  EXPECT_EQ(os::sanitize_draft("t", json::array({1}), "Verification; drop", {1}).status, "sourced");
  // A string is not a list of citations, so none is kept, and that outweighs the "sourced" passed
  // in.
  EXPECT_EQ(os::sanitize_draft("t", json("1"), "sourced", {1}).status, "insufficient_evidence");
}

}  // namespace unit_commands_ostrel_ostrel
