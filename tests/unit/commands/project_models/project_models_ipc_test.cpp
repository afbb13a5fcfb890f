// The project model commands through the ipc front, on a profile bound to an organisation, against a
// loopback documentary server publishing the corpus and the project's publication.

#include <ctime>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "cloud/central_session.hpp"
#include "commands/project_models/project_models.hpp"
#include "fakes/documentary_server.hpp"
#include "platform/peers.hpp"
#include "support/ipc_in_process.hpp"
#include "support/ipc_session.hpp"
#include "support/knowledge_release.hpp"

namespace unit_commands_project_models_project_models_ipc {
namespace kn = qv::knowledge;
namespace tk = qv::test::knowledge;
namespace pm = qv::commands::project_models;
using nlohmann::json;
using qv::test::req;

namespace {

// Read once at start-up, so the corpus date, the grant window, the binding window and the scenario
// instants are offsets from one same second.
const std::int64_t kNow = static_cast<std::int64_t>(std::time(nullptr));
const json kAdmin = json::array({"Alice", "Martin", "admin", "un mot de passe solide"});
const std::string kUser = "00000000-0000-4000-8000-0000000000a1";

// Builds the whole reply, not just the message: the tests compare it with ==, so an extra or
// absent key in the answer fails as well.
json failure(const std::string& code, const std::string& message) {
  return {{"error", {{"code", code}, {"message", message}}}};
}

// Hands out fixed credentials whatever the App holds, so the sync commands reach the loopback
// server without a central sign-in.
class FixedCentralSession : public qv::cloud::CentralSessionSource {
 public:
  qv::Result<qv::cloud::CentralCredentials> central_session(qv::App&) override {
    return qv::cloud::CentralCredentials{"jeton-acces", "preuve-appareil", ""};
  }
};

// Declaration order matters: ipc.app keeps raw pointers to peers and sessions, and members are
// destroyed in reverse order, so ipc goes before what it points to. A copy of a Project would
// still point into the first one.
struct Project {
  qv::fakes::DocumentaryServer server;
  qv::platform::PeerSettings peers;
  FixedCentralSession sessions;
  tk::ReleaseSigner signer;
  qv::test::InProcessIpc ipc;
  kn::CorpusBundle corpus = tk::sample_corpus(kNow - 1000);

  Project() {
    peers.documentary_base = server.url();
    ipc.app.peers = &peers;
    ipc.app.central_sessions = &sessions;
    // EXPECT and not ASSERT, because ASSERT returns from the enclosing function in a way a
    // constructor does not allow.
    EXPECT_TRUE(ipc.run_one(req("create_admin", {{"input", kAdmin}})).contains("ok"));
  }
  json call(const std::string& command, json args = json::object()) { return ipc.run_one(req(command, std::move(args))); }
  // Takes the extra arguments by value and then sets projectId and action, so a caller cannot
  // override these two through `more`.
  json models(const std::string& action, json more = json::object()) {
    more["projectId"] = tk::kProject;
    more["action"] = action;
    return call("project_models", more);
  }
  // Writes straight into the open profile database, past the commands and their checks. A failed
  // ASSERT in here leaves exec alone; the test that called it goes on, with the failure recorded.
  template <class... A>
  void exec(const std::string& sql, const A&... args) {
    // Kept in a local for the whole body, since conn is reached through it.
    auto store = ipc.app.state->store.lock();
    ASSERT_TRUE(store);
    auto* conn = qv::connection_of(**store).value();
    auto r = conn->execute(sql, args...);
    ASSERT_TRUE(r) << sql << ": " << r.error().text();
  }
  // Gives the profile its organisation and a grant on the test project that began 10 s ago and
  // lasts 86,400 s more, one day.
  void bind() {
    exec("INSERT INTO cloud_profile_binding VALUES(1,'test','issuer','subject','account-1',?1,'device-1')",
         tk::kOrganization);
    exec("INSERT INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,expires_at) "
         "VALUES(?1,1,1,?2,?3)", tk::kProject, kNow - 10, kNow + 86'400);
  }
};

// A scenario resting on a single hypothesis, f0 true, with no observation. Callers pass a fresh id
// for each run, because the history refuses a known id that comes back with another outcome.
json scenario(const std::string& id) {
  return {{"id", id},     {"modelRevision", 1},           {"configuration", "config-A"},
          {"at", kNow},   {"observations", json::array()}, {"hypotheses", {{"f0", true}}}};
}

}  // namespace

// Each step lifts one cause of refusal, so the next reply shows which check comes after it:
// binding, then corpus, then project publication, then action name, binding id and scenario.
// Moving a step up would hide the refusals it lifts.
TEST(ProjectModelsIpc, RefusalOrderAndTheThreeActions) {
  Project p;
  // No central binding: every action is refused, the history included.
  for (const char* action : {"history", "status", "run"})
    EXPECT_EQ(p.models(action)["error"]["code"], "Storage") << action;
  p.bind();
  // The history already answers with the binding alone, whereas status still needs synchronised
  // knowledge.
  EXPECT_EQ(p.models("history"), json({{"ok", {{"entries", json::array()}, {"historical", true}, {"partial", false},
                                              {"unreadable", json::array()}}}}));
  EXPECT_EQ(p.models("status"), failure("Validation", "Synchronisez les connaissances correspondant à cette bibliothèque"));

  p.server.set("/knowledge.json", {200, p.signer.release(p.corpus)});
  ASSERT_TRUE(p.call("knowledge_sync").contains("ok"));
  EXPECT_EQ(p.models("status"), failure("Validation", "Synchronisez les connaissances de ce chantier"));
  // The misspelt action gets the knowledge refusal, which shows that the action name is judged
  // after the knowledge is loaded. The same call further down, once everything is synchronised, is
  // told the action is unknown.
  EXPECT_EQ(p.models("Status"), failure("Validation", "Synchronisez les connaissances de ce chantier"));

  // The project's evidence: a synchronised ITE sheet naming its newest version, and the project record holding
  // the bound installation as reviewed.
  p.exec("INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
         "VALUES(?1,'Jean','Dupont','jdupont','x','admin','t')",
         kUser);
  p.exec("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
         "VALUES(?1,'Chantier','N1','active','{}',?2,'t','t')",
         tk::kProject, kUser);
  p.exec("INSERT INTO ite_sheets(id,title,input_json,result_json,created_by,updated_by,created_at,updated_at,"
         "project_id) VALUES('sheet-1','Fiche','{}','{}',?1,?1,'t','t',?2)",
         kUser, tk::kProject);
  p.exec("INSERT INTO ite_versions(id,sheet_id,version,input_json,result_json,created_by,created_at) "
         "VALUES('version-1','sheet-1',1,'{}','{}',?1,'t')",
         kUser);
  // The state has to name version-1, the newest local version of the sheet; a state naming an
  // older one contributes no evidence.
  const json sheet_state = {{"projectId", tk::kProject},
                            {"payload", {{"kind", "sheet"}, {"data", {{"version", {{"id", "version-1"}}}}}}}};
  p.exec("INSERT INTO sync_bases VALUES('sheet','sheet-1',?1)", sheet_state.dump());
  const json installation = {{"id", "installation-1"}, {"kind", "installation"}, {"label", "Poste P1"}};
  const json project_state = {{"projectId", tk::kProject},
                              {"payload", {{"kind", "project"}, {"data", {{"records", json::array({installation})}}}}}};
  p.exec("INSERT INTO sync_bases VALUES('project',?1,?2)", tk::kProject, project_state.dump());

  auto proof = tk::page_proof("pp-1", "Relevé de l’installation", tk::project_scope());
  // A proof is admitted when both its file id and its source digest match the sheet's evidence.
  // The digest is taken on the canonical form, so it agrees with the text stored by dump().
  proof.file_id = "version-1";
  proof.source_sha = pm::canonical_digest(sheet_state);
  // A copy, so the project's proof serves to build the binding without entering the corpus that
  // the server publishes.
  kn::ProofTable table = p.corpus.proofs;
  table.emplace(proof.id, proof);
  auto binding = tk::reviewed_binding("b-1", p.corpus.models.front(), p.corpus, table, {"pp-1"}, {}, kNow - 1000,
                                      kNow + 86'400);
  // The binding changes here after it was built, so its content fingerprint is taken again
  // afterwards; in the reverse order it would describe the earlier content.
  binding.installation_fingerprint = pm::canonical_digest(installation);
  binding.reviewed_content = kn::binding_fingerprint(binding);
  auto publication = tk::project_bundle(p.corpus, {binding}, {proof});

  // A refusal by the server comes back as a validation message about the publication, not as an
  // HTTP status.
  p.server.set("/project-knowledge/bundle", {403, "{}"});
  EXPECT_EQ(p.call("project_models_sync", {{"projectId", tk::kProject}}),
            failure("Validation", "Aucune publication accessible et actuelle pour ce chantier"));
  p.server.set("/project-knowledge/bundle", {200, p.signer.publication(publication)});
  EXPECT_EQ(p.call("project_models_sync", {{"projectId", tk::kProject}}),
            json({{"ok", {{"bindings", 1}, {"referenceVersion", 3}, {"version", 1}}}}));
  // The latest request is the accepted one. The caller gave the project alone; the organisation in
  // the query is the one written by bind().
  const auto sent = p.server.requests().back();
  EXPECT_EQ(sent.target, "/project-knowledge/bundle?organization=" + tk::kOrganization + "&project=" + tk::kProject);

  const json status = p.models("status");
  ASSERT_TRUE(status.contains("ok")) << status;
  EXPECT_EQ(status["ok"]["stale"], false);
  EXPECT_EQ(status["ok"]["version"], 1);
  ASSERT_EQ(status["ok"]["bindings"].size(), 1u);
  EXPECT_EQ(status["ok"]["bindings"][0]["applicable"], true);
  EXPECT_EQ(status["ok"]["bindings"][0]["binding"]["actor"], "relecteur");
  EXPECT_EQ(status["ok"]["models"]["m-1"]["facts"], json::array({"f0", "f1", "f2"}));
  EXPECT_EQ(p.models("Status"), failure("Validation", "Action inconnue"));

  // With neither argument given, the binding is what the reply complains about, so it is checked
  // before the scenario.
  EXPECT_EQ(p.models("run"), failure("Validation", "Liaison publiée introuvable"));
  EXPECT_EQ(p.models("run", {{"bindingId", "b-1"}}), failure("Validation", "Scénario requis"));
  const json run = p.models("run", {{"bindingId", "b-1"}, {"scenario", scenario("s-1")}});
  ASSERT_TRUE(run.contains("ok")) << run;
  EXPECT_EQ(run["ok"]["historical"], false);
  EXPECT_EQ(run["ok"]["bundleVersion"], 1);
  EXPECT_EQ(run["ok"]["result"]["applicabilityEstablished"], true);
  // Truth values come back as strings, not booleans. Only f0 was supposed; f1 and f2 are the
  // model's conclusions from it.
  EXPECT_EQ(run["ok"]["result"]["outcome"]["facts"], json({{"f0", "true"}, {"f1", "true"}, {"f2", "true"}}));
  EXPECT_EQ(run["ok"]["result"]["applicabilityProofs"][0]["id"], "pp-1");
  const json history = p.models("history");
  ASSERT_EQ(history["ok"]["entries"].size(), 1u);
  // The stored entry must equal the reply already given, so a later reading shows the same
  // analysis.
  EXPECT_EQ(history["ok"]["entries"][0]["result"], run["ok"]["result"]);

  // The installation changed since the review: the run goes on without the binding's proofs.
  p.exec("UPDATE sync_bases SET state_json=?1 WHERE kind='project'",
         json{{"projectId", tk::kProject}, {"payload", {{"data", {{"records", json::array()}}}}}}.dump());
  const json withdrawn = p.models("run", {{"bindingId", "b-1"}, {"scenario", scenario("s-2")}});
  ASSERT_TRUE(withdrawn.contains("ok")) << withdrawn;
  EXPECT_EQ(withdrawn["ok"]["result"]["applicabilityEstablished"], false);
  EXPECT_EQ(p.models("status")["ok"]["bindings"][0]["applicable"], false);
  // The observation cites pp-1, which went away with the binding's applicability, so the run is
  // refused. The same fact given as a mere hypothesis was accepted in s-2.
  json observed = scenario("s-3");
  observed["observations"] = json::array({json::array({"f0", true, 0, kNow, "pp-1"})});
  EXPECT_EQ(p.models("run", {{"bindingId", "b-1"}, {"scenario", observed}}),
            failure("Validation", "État constaté sans liaison validée : utiliser une hypothèse de scénario"));
}

}  // namespace unit_commands_project_models_project_models_ipc
