// The knowledge commands through the ipc front, on the program's own start-up inside the test process, with a
// loopback documentary server publishing releases signed by a key made for the test.

#include <atomic>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "cloud/central_session.hpp"
#include "cloud/platform_call.hpp"
#include "fakes/documentary_server.hpp"
#include "platform/opener.hpp"
#include "platform/peers.hpp"
#include "router/router.hpp"
#include "support/ipc_in_process.hpp"
#include "support/ipc_session.hpp"
#include "support/knowledge_release.hpp"
#include "support/library_rights.hpp"

namespace unit_commands_knowledge_knowledge_commands {
namespace kn = qv::knowledge;
namespace tk = qv::test::knowledge;
using nlohmann::json;
using qv::test::req;

namespace {

// Drives the knowledge commands from sign-in to stored analysis. A Workstation starts the program
// inside the test process, points it at a loopback server and signs in an administrator; a test
// then publishes a signed release, syncs it and compares the JSON replies. Publishing only changes
// what the server offers, so knowledge_sync must follow before status, graph or impact have
// anything to read. Release dates and scenario times are offsets from this one clock reading,
// which keeps them consistent throughout the run.
const std::int64_t kNow = static_cast<std::int64_t>(std::time(nullptr));
const json kAdmin = json::array({"Alice", "Martin", "admin", "un mot de passe solide"});

// Builds the complete refusal, so comparing against it checks the code and the message and also
// that the reply holds nothing else.
json failure(const std::string& code, const std::string& message) {
  return {{"error", {{"code", code}, {"message", message}}}};
}

// Answers every request with the same credentials, without any network. The first two values are
// the ones the sync test finds in the Authorization and device-proof headers.
class FixedCentralSession : public qv::cloud::CentralSessionSource {
 public:
  qv::Result<qv::cloud::CentralCredentials> central_session(qv::App&) override {
    return qv::cloud::CentralCredentials{"jeton-acces", "preuve-appareil", ""};
  }
};

// Notes the address before answering, so a refused opening is recorded too. Setting `accept` to
// false imitates a system that cannot open the browser.
class RecordingOpener : public qv::platform::Opener {
 public:
  bool open_uri(std::string_view uri) override {
    opened.emplace_back(uri);
    return accept;
  }
  std::vector<std::string> opened;
  bool accept = true;
};

// The program with the loopback server as its documentary server, an administrator signed in.
struct Workstation {
  qv::fakes::DocumentaryServer server;
  qv::platform::PeerSettings peers;
  FixedCentralSession sessions;
  RecordingOpener opener;
  tk::ReleaseSigner signer;
  // Declared last, so it is destroyed first: its app keeps plain pointers to the peers, the
  // sessions and the opener above, which must still exist while it shuts down.
  qv::test::InProcessIpc ipc;

  // The pointers are set before the first request. create_admin also leaves the administrator
  // signed in, which the tests rely on when they call commands without a login.
  Workstation() {
    peers.documentary_base = server.url();
    peers.administration_base = "https://admin.exemple.fr";
    ipc.app.peers = &peers;
    ipc.app.central_sessions = &sessions;
    ipc.app.opener = &opener;
    EXPECT_TRUE(ipc.run_one(req("create_admin", {{"input", kAdmin}})).contains("ok"));
  }
  json call(const std::string& command, json args = json::object()) { return ipc.run_one(req(command, std::move(args))); }
  // Replaces the answer at the address the sync reads; the profile is untouched until the next
  // knowledge_sync.
  void publish(const std::string& envelope) { server.set("/knowledge.json", {200, envelope}); }
};

// The revision and the configuration match the sample model, and by default the single fact f0 is
// assumed true. Tests alter one field of this valid request to obtain one refusal.
json scenario(const std::string& id, std::map<std::string, bool> hypotheses = {{"f0", true}}) {
  return {{"id", id},          {"modelRevision", 1},       {"configuration", "config-A"},
          {"at", kNow},        {"observations", json::array()}, {"hypotheses", hypotheses}};
}

}  // namespace

TEST(KnowledgeCommands, SyncAnswersEachReplyOfTheServer) {
  Workstation w;
  struct Case {
    qv::fakes::DocumentaryServer::Answer answer;
    json expected;
  };
  // Replies and the refusal each must produce. The redirect is expected to end like a 404, so its
  // target is not followed; the oversized body is one byte more than the size accepted further
  // down.
  const std::vector<Case> cases = {
      {{403, "{}"}, failure("Forbidden", "Accès à O.S.T.R.E.L non autorisé : demandez-le à votre administrateur")},
      {{404, "{}"}, failure("Validation", "Aucun paquet de connaissances accessible pour le corpus courant")},
      {{500, "{}"}, failure("Validation", "Aucun paquet de connaissances accessible pour le corpus courant")},
      {{302, "", "text/plain", {{"Location", "/ailleurs.json"}}},
       failure("Validation", "Aucun paquet de connaissances accessible pour le corpus courant")},
      {{200, std::string(11'185'835, ' ')}, failure("Validation", "Paquet trop volumineux")},
      {{200, "{}"}, failure("Validation", "Taille de signature/payload invalide")},
  };
  for (const Case& c : cases) {
    w.server.set("/knowledge.json", c.answer);
    const json reply = w.call("knowledge_sync");
    // The text here serves only as a marker for the row whose exact wording is left open.
    if (c.expected["error"]["message"] == "Taille de signature/payload invalide") {
      ASSERT_TRUE(reply.contains("error")) << reply;  // a verifier's message, whichever its wording
      EXPECT_EQ(reply["error"]["code"], "Validation");
    } else {
      EXPECT_EQ(reply, c.expected) << c.answer.status;
    }
  }
  // One byte under the limit is read whole: the verifier, not the download, refuses it.
  w.server.set("/knowledge.json", {200, std::string(11'185'834, ' ')});
  const json under = w.call("knowledge_sync");
  EXPECT_NE(under["error"]["message"], "Paquet trop volumineux") << under;

  w.publish(w.signer.release(tk::sample_corpus(kNow - 100)));
  // The refusals above leave nothing behind that blocks a valid release: the same workstation now
  // installs one and reports its contents.
  EXPECT_EQ(w.call("knowledge_sync"), json({{"ok", {{"assertions", 4}, {"corpusVersion", 2}, {"models", 1}, {"version", 3}}}}));
  const auto requests = w.server.requests();
  ASSERT_FALSE(requests.empty());
  // The last request received is the successful sync, so its headers are those of a real download.
  EXPECT_EQ(requests.back().target, "/knowledge.json");
  EXPECT_EQ(requests.back().header("Authorization"), "Bearer jeton-acces");
  EXPECT_EQ(requests.back().header("x-quentrovia-device-proof"), "preuve-appareil");

  // A technician lacks the right: refused before any request.
  const std::size_t before = w.server.count("/knowledge.json");
  EXPECT_TRUE(
      w.call("create_user", {{"input", json::array({"Jean", "Dupont", "jdupont", "mot de passe long", "technician", "", ""})}})
          .contains("ok"));
  EXPECT_TRUE(w.call("login", {{"username", "jdupont"}, {"password", "mot de passe long"}}).contains("ok"));
  EXPECT_EQ(w.call("knowledge_sync"),
            failure("Forbidden", "Accès à O.S.T.R.E.L non autorisé : demandez-le à votre administrateur"));
  EXPECT_EQ(w.call("knowledge_status"),
            failure("Forbidden", "Accès à O.S.T.R.E.L non autorisé : demandez-le à votre administrateur"));
  EXPECT_EQ(w.server.count("/knowledge.json"), before);
}

// Runs knowledge_sync with the release stalled on the server, `during` running while it waits.
template <class During>
qv::router::Outcome sync_while_the_release_stalls(Workstation& w, During during) {
  // The stall flag must be set before the answer is handed to the server, otherwise the reply
  // would leave at once and `during` would have no window to run in.
  auto answer = qv::fakes::DocumentaryServer::Answer{200, w.signer.release(tk::sample_corpus(kNow - 100))};
  answer.stall = true;
  w.server.set("/knowledge.json", answer);
  qv::router::Outcome synced;
  // call_blocking holds its thread until the reply is complete, so the sync gets a thread of its
  // own and this one stays free to act meanwhile.
  std::thread download([&] { synced = qv::router::call_blocking(w.ipc.app, "knowledge_sync", json::object()); });
  // `during` runs only once the server reports the stalled request, so the sync is past its first
  // checks by then. The release below is unconditional: it lets the download finish, and the join
  // return, in either case.
  if (w.server.wait_stalled()) during();
  w.server.release();
  // The thread writes `synced` by reference; it may be read only after the join.
  download.join();
  return synced;
}

TEST(KnowledgeCommands, TheStoreIsFreeDuringTheDownloadAndTheSessionIsCheckedAfter) {
  Workstation w;
  qv::router::Outcome status;
  // If the sync kept the store locked while downloading, the status call would wait for a reply
  // that the server sends only after this function returns, and the test would hang.
  const auto synced = sync_while_the_release_stalls(w, [&] {
    // Another command answers while the release travels.
    status = qv::router::call_blocking(w.ipc.app, "knowledge_status", json::object());
    // The central session changes meanwhile: nothing is installed.
    qv::cloud::bump_session_generation();
  });
  // A refusal is the right answer here, since no release is installed yet. What counts is that it
  // came while the download was pending.
  ASSERT_FALSE(status);
  EXPECT_EQ(qv::router::failure_json(status.error()),
            R"({"code":"Validation","message":"Synchronisez les connaissances correspondant à cette bibliothèque"})");
  // The release itself was valid; the changed session alone stops it. The status call that follows
  // confirms that it was not installed in spite of the refusal.
  ASSERT_FALSE(synced);
  EXPECT_EQ(qv::router::failure_json(synced.error()), R"({"code":"Validation","message":"Session modifiée"})");
  EXPECT_EQ(w.call("knowledge_status"),
            failure("Validation", "Synchronisez les connaissances correspondant à cette bibliothèque"));
}

// The right is asked again once the release has arrived: withdrawn while the download stalls, the sync is
// refused as a missing right and installs nothing.
TEST(KnowledgeCommands, TheRightWithdrawnDuringTheDownloadInstallsNothing) {
  Workstation w;
  // The right is still held when the request leaves, so the refusal can only come from a check
  // made after the download.
  const auto synced =
      sync_while_the_release_stalls(w, [&] { qv::test::withdraw_library_right(*w.ipc.app.state, "knowledge"); });
  ASSERT_FALSE(synced);
  EXPECT_EQ(qv::router::failure_json(synced.error()),
            R"({"code":"Forbidden","message":"Accès à O.S.T.R.E.L non autorisé : demandez-le à votre administrateur"})");
  // Given back before the last call: without the right, knowledge_status would answer Forbidden
  // and could not show whether a release had been installed.
  qv::test::restore_library_rights(*w.ipc.app.state);
  EXPECT_EQ(w.call("knowledge_status"),
            failure("Validation", "Synchronisez les connaissances correspondant à cette bibliothèque"));
}

TEST(KnowledgeCommands, GraphStatusImpactAndHistory) {
  Workstation w;
  w.publish(w.signer.release(tk::sample_corpus(kNow - 100)));
  ASSERT_TRUE(w.call("knowledge_sync").contains("ok"));

  // Asking what feeds CV12 must be planned as a search of incoming links, and it finds the single
  // edge a-feed with the proof p-feed. The same question without an equipment name gives an empty
  // object of proofs, not null.
  const json graph = w.call("knowledge_graph", {{"query", "Qui alimente CV12 ?"}});
  ASSERT_TRUE(graph.contains("ok")) << graph;
  EXPECT_EQ(graph["ok"]["version"], 3);
  EXPECT_EQ(graph["ok"]["stale"], false);
  EXPECT_EQ(graph["ok"]["graph"]["plan"]["direction"], "incoming");
  EXPECT_EQ(graph["ok"]["graph"]["edges"].size(), 1u);
  EXPECT_EQ(graph["ok"]["graph"]["edges"][0]["id"], "a-feed");
  EXPECT_EQ(graph["ok"]["graph"]["resolutions"].size(), 1u);
  EXPECT_TRUE(graph["ok"]["mentionProofs"].contains("p-feed"));
  EXPECT_EQ(w.call("knowledge_graph", {{"query", "Qui alimente ?"}})["ok"]["mentionProofs"], json::object());
  // 200 bytes pass, 100 two-byte characters included.
  std::string at_limit;
  // 50 letters of two bytes and 100 of one make 200 bytes for 150 characters, and one more plain
  // letter is refused. Further down, 150 characters again, 60 of them accented, weigh 90 + 120 =
  // 210 bytes and are refused: the limit counts bytes, not characters.
  for (int i = 0; i < 50; ++i) at_limit += "é";
  at_limit += std::string(100, 'a');
  ASSERT_EQ(at_limit.size(), 200u);
  EXPECT_TRUE(w.call("knowledge_graph", {{"query", at_limit}}).contains("ok"));
  EXPECT_EQ(w.call("knowledge_graph", {{"query", at_limit + "a"}}),
            failure("Validation", "Recherche limitée à 200 octets"));
  EXPECT_EQ(w.call("knowledge_graph", {{"query", std::string(201, 'a')}}),
            failure("Validation", "Recherche limitée à 200 octets"));
  // 150 characters, 60 of them accented: 210 bytes.
  EXPECT_EQ(w.call("knowledge_graph", {{"query", std::string(90, 'a') + [] {
                                         std::string s;
                                         for (int i = 0; i < 60; ++i) s += "é";
                                         return s;
                                       }()}}),
            failure("Validation", "Recherche limitée à 200 octets"));

  const json status = w.call("knowledge_status");
  ASSERT_TRUE(status.contains("ok")) << status;
  EXPECT_EQ(status["ok"]["version"], 3);
  EXPECT_EQ(status["ok"]["corpusVersion"], 2);
  // The release was issued 100 seconds before kNow and lasts 2,592,000 seconds, which is 30 days
  // of 86,400.
  EXPECT_EQ(status["ok"]["expiresAt"], kNow - 100 + 2'592'000);
  EXPECT_EQ(status["ok"]["models"].size(), 1u);
  EXPECT_EQ(status["ok"]["models"][0]["facts"], json::array({"f0", "f1", "f2"}));

  // Only f0 is assumed. f1 and f2 are true because the model derives them, and the reply gives
  // truth values as text, not as booleans.
  const json first = w.call("knowledge_impact", {{"modelId", "m-1"}, {"scenario", scenario("s-1")}});
  ASSERT_TRUE(first.contains("ok")) << first;
  EXPECT_EQ(first["ok"]["facts"], json({{"f0", "true"}, {"f1", "true"}, {"f2", "true"}}));
  EXPECT_EQ(first["ok"]["complete"], true);
  // A replay answers again and keeps one row; the same id for another analysis is refused.
  EXPECT_EQ(w.call("knowledge_impact", {{"modelId", "m-1"}, {"scenario", scenario("s-1")}}), first);
  // Same id, but f0 is now false: this is another analysis, so the stored one is neither replaced
  // nor returned.
  EXPECT_EQ(w.call("knowledge_impact", {{"modelId", "m-1"}, {"scenario", scenario("s-1", {{"f0", false}})}}),
            failure("Validation", "Identifiant de scénario déjà utilisé"));
  EXPECT_EQ(w.call("knowledge_impact", {{"modelId", "m-9"}, {"scenario", scenario("s-2")}}),
            failure("Validation", "Modèle publié introuvable"));
  // The observation has p-feed as its last element, and the refusal tells the user to state the
  // fact as a hypothesis instead. The default hypothesis on f0 stays in the request.
  json observed = scenario("s-3");
  observed["observations"] = json::array({json::array({"f0", true, 0, kNow, "p-feed"})});
  EXPECT_EQ(w.call("knowledge_impact", {{"modelId", "m-1"}, {"scenario", observed}}),
            failure("Validation", "État constaté sans liaison validée : utiliser une hypothèse de scénario"));
  json other_configuration = scenario("s-4");
  other_configuration["configuration"] = "config-B";
  EXPECT_EQ(w.call("knowledge_impact", {{"modelId", "m-1"}, {"scenario", other_configuration}}),
            failure("Validation", "Connaissances indisponibles ou incohérentes"));
  // A string where an object is expected fails while the arguments are decoded. Such an error is a
  // plain string, not an object with code and message, hence the direct read as text.
  const json bad_argument = w.call("knowledge_impact", {{"modelId", "m-1"}, {"scenario", "s"}});
  EXPECT_TRUE(bad_argument["error"].get<std::string>().starts_with("invalid args `scenario` for command "
                                                                    "`knowledge_impact`"))
      << bad_argument;

  const json history = w.call("knowledge_history");
  ASSERT_TRUE(history.contains("ok")) << history;
  // One entry after all these calls: the replay added no row, and none of the refused scenarios
  // was stored.
  ASSERT_EQ(history["ok"]["entries"].size(), 1u);
  EXPECT_EQ(history["ok"]["historical"], true);
  EXPECT_EQ(history["ok"]["partial"], false);
  const json entry = history["ok"]["entries"][0];
  EXPECT_EQ(entry["id"], "s-1");
  EXPECT_EQ(entry["model"], "m-1");
  EXPECT_EQ(entry["bundleVersion"], 3);
  // The history returns the request as it was sent and the result as it was first answered, so an
  // old analysis can be read without running it again.
  EXPECT_EQ(entry["request"], scenario("s-1"));
  EXPECT_EQ(entry["result"], first["ok"]);

  // The open-review page: the operation in lower case inside the fragment; a bad id refused.
  EXPECT_EQ(w.call("open_document_review_admin", {{"operationId", "6F9619FF-8B86-D011-B42D-00C04FC964FF"}}),
            json({{"ok", nullptr}}));
  EXPECT_EQ(w.call("open_document_review_admin"), json({{"ok", nullptr}}));
  EXPECT_EQ(w.call("open_document_review_admin", {{"operationId", "abc"}}), failure("Validation", "Lot invalide."));
  // Two addresses for three calls: the malformed id is refused before the opener is reached. The
  // call without an id leaves the operation out of the fragment.
  EXPECT_EQ(w.opener.opened,
            (std::vector<std::string>{
                "https://admin.exemple.fr/admin/#knowledge?operation=6f9619ff-8b86-d011-b42d-00c04fc964ff",
                "https://admin.exemple.fr/admin/#knowledge"}));
  w.opener.accept = false;
  EXPECT_EQ(w.call("open_document_review_admin"),
            failure("Storage", "Impossible d’ouvrir l’administration dans le navigateur."));
}

TEST(KnowledgeCommands, AnExpiredReleaseIsReadButNotAnalysed) {
  Workstation w;
  // Issued 31 days ago, expired a day ago: installed directly on the profile, as a release kept from then.
  const auto corpus = tk::sample_corpus(kNow - 2'592'000 - 86'400);
  {
    // The store is locked only inside this block. The commands called afterwards need it too, so
    // the lock has to be gone by then.
    auto store = w.ipc.app.state->store.lock();
    ASSERT_TRUE(store);
    auto* conn = qv::connection_of(**store).value();
    // The time passed here is 2,678,000 seconds before kNow and the release was issued 2,678,400
    // before, so it is installed 400 seconds old, well within its validity. knowledge_sync is
    // bypassed because it offers no way to choose that time.
    auto installed = qv::commands::knowledge::install_knowledge_release(*conn, w.signer.release(corpus),
                                                                       w.signer.public_key(), kNow - 2'592'000 - 86'000);
    ASSERT_TRUE(installed) << installed.error().message();
  }
  const json status = w.call("knowledge_status");
  ASSERT_TRUE(status.contains("ok")) << status;
  // Expiry marks the release as stale without hiding it: status, graph and history still answer,
  // and only a new analysis is refused.
  EXPECT_EQ(status["ok"]["stale"], true);
  EXPECT_EQ(w.call("knowledge_graph", {{"query", "CV12"}})["ok"]["stale"], true);
  EXPECT_EQ(w.call("knowledge_impact", {{"modelId", "m-1"}, {"scenario", scenario("s-1")}}),
            failure("Validation", "Connaissances expirées : historique consultable, nouvelle analyse à synchroniser"));
  EXPECT_TRUE(w.call("knowledge_history").contains("ok"));
}

TEST(KnowledgeCommands, HistoryCountAndSizeBudgets) {
  Workstation w;
  // Writes rows straight into the history, bypassing the analysis. request_bytes counts the two
  // quotes, so 10 gives eight letters in a valid JSON string. Ids start at 100 to keep the same
  // width, and the prefix keeps batches apart. The lock ends with the lambda, before the next
  // command.
  auto insert_rows = [&](int count, const std::string& prefix, std::size_t request_bytes) {
    auto store = w.ipc.app.state->store.lock();
    ASSERT_TRUE(store);
    auto* conn = qv::connection_of(**store).value();
    const std::string request = "\"" + std::string(request_bytes - 2, 'a') + "\"";
    for (int i = 0; i < count; ++i)
      ASSERT_TRUE(conn->execute("INSERT INTO knowledge_scenario_history VALUES(?1,'m',1,?2,'0',?3,1,'f')",
                                prefix + std::to_string(100 + i), request, i));
  };
  EXPECT_EQ(w.call("knowledge_history"), json({{"ok", {{"entries", json::array()}, {"historical", true},
                                                       {"partial", false}, {"unreadable", json::array()}}}}));
  // An analysis whose stored request does not read is named; the others are listed.
  insert_rows(1, "c", 10);
  {
    auto store = w.ipc.app.state->store.lock();
    ASSERT_TRUE(store);
    // The stored request stops after a key, so it cannot be parsed. Its time of 5 puts it beside
    // the valid row c100, which must still be listed.
    ASSERT_TRUE(qv::connection_of(**store).value()->execute(
        "INSERT INTO knowledge_scenario_history VALUES('d','m',1,'{\"a\":','0',5,1,'f')"));
  }
  json named = w.call("knowledge_history");
  ASSERT_EQ(named["ok"]["entries"].size(), 1u) << named;
  EXPECT_EQ(named["ok"]["entries"][0]["id"], "c100");
  EXPECT_EQ(named["ok"]["unreadable"],
            json::parse(R"([{"id":"d","refusal":"Connaissances indisponibles ou incohérentes"}])"));
  {
    // Empties the table so that the count below starts from zero.
    auto store = w.ipc.app.state->store.lock();
    ASSERT_TRUE(store);
    ASSERT_TRUE(qv::connection_of(**store).value()->execute("DELETE FROM knowledge_scenario_history"));
  }
  insert_rows(50, "a", 10);
  json fifty = w.call("knowledge_history");
  EXPECT_EQ(fifty["ok"]["entries"].size(), 50u);
  EXPECT_EQ(fifty["ok"]["partial"], false);
  // The 51st row does not lengthen the list; it only turns `partial` to true. Exactly 50 rows are
  // still a complete history.
  insert_rows(1, "b", 10);
  json more = w.call("knowledge_history");
  EXPECT_EQ(more["ok"]["entries"].size(), 50u);
  EXPECT_EQ(more["ok"]["partial"], true);

  // A second workstation has a profile of its own, so the 51 small rows do not count here.
  Workstation heavy;
  {
    auto store = heavy.ipc.app.state->store.lock();
    ASSERT_TRUE(store);
    auto* conn = qv::connection_of(**store).value();
    // Each request takes 4,194,002 bytes with its quotes. Two make 8,388,004 and are listed; the
    // third would bring the total to 12,582,006 and is left out, although three rows are far below
    // the limit of 50.
    const std::string request = "\"" + std::string(4'194'000, 'a') + "\"";
    for (int i = 0; i < 3; ++i)
      ASSERT_TRUE(conn->execute("INSERT INTO knowledge_scenario_history VALUES(?1,'m',1,?2,'0',?3,1,'f')",
                                "h" + std::to_string(i), request, i));
  }
  json two = heavy.call("knowledge_history");
  EXPECT_EQ(two["ok"]["entries"].size(), 2u);
  // h2 has the highest time, so the newest analysis comes first and it is the oldest, h0, that is
  // dropped.
  EXPECT_EQ(two["ok"]["entries"][0]["id"], "h2");
  EXPECT_EQ(two["ok"]["partial"], true);
}

TEST(KnowledgeCommands, AnAnalysisOverFourMebibytesIsNotStored) {
  Workstation w;
  // A model of 10,000 facts of 200 bytes: the scenario that assumes each of them, with its result, passes 4 MiB.
  auto corpus = tk::sample_corpus(kNow - 100);
  kn::Model wide = tk::chain_model("m-wide", 0);
  wide.facts.clear();
  json hypotheses = json::object();
  for (int i = 0; i < 10'000; ++i) {
    // Five digits, from 10000 to 19999, and 195 letters: 200 bytes, different for each fact. The
    // names alone therefore add 2,000,000 bytes to the scenario.
    std::string fact = std::to_string(10'000 + i) + std::string(195, 'f');
    hypotheses[fact] = true;
    // The name is moved into the model last, because the move empties the string that the line
    // above still needs as a key.
    wide.facts.insert(std::move(fact));
  }
  corpus.models.push_back(wide);
  w.publish(w.signer.release(corpus));
  ASSERT_TRUE(w.call("knowledge_sync").contains("ok"));
  json large = scenario("s-large");
  large["hypotheses"] = hypotheses;
  EXPECT_EQ(w.call("knowledge_impact", {{"modelId", "m-wide"}, {"scenario", large}}),
            failure("Validation", "Analyse trop volumineuse pour être conservée : réduisez le modèle ou le scénario"));
  // The refusal leaves no row, not even one without its result.
  EXPECT_EQ(w.call("knowledge_history")["ok"]["entries"], json::array());
  // A few hypotheses fit and are stored.
  json small = scenario("s-small");
  // One fact from the same model: the analysis now fits, so what counts is the size of the stored
  // analysis and not the 10,000 facts the model declares.
  small["hypotheses"] = {{hypotheses.begin().key(), true}};
  EXPECT_TRUE(w.call("knowledge_impact", {{"modelId", "m-wide"}, {"scenario", small}}).contains("ok"));
  EXPECT_EQ(w.call("knowledge_history")["ok"]["entries"].size(), 1u);
}

}  // namespace unit_commands_knowledge_knowledge_commands
