// Project model publications on a bound profile database: installation refusals, anti-rollback and the
// project's clock guard, the analysis history, and the project evidence (frozen ITE versions, installation
// records) read from the synchronised states.

#include <ctime>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/project_models/project_models.hpp"
#include "database/schema/database.hpp"
#include "support/knowledge_release.hpp"

namespace unit_commands_project_models_project_models {
namespace kn = qv::knowledge;
namespace tk = qv::test::knowledge;
namespace pm = qv::commands::project_models;
using nlohmann::json;

namespace {

const std::int64_t kNow = static_cast<std::int64_t>(std::time(nullptr));
const std::string kOther = "22222222-2222-4222-8222-222222222222";
const std::string kUser = "00000000-0000-4000-8000-0000000000a1";

// A profile bound to tk::kOrganization, with access granted to the test project and to kOther.
struct Bound {
  qv::database::Connection conn = std::move(qv::database::open_database(":memory:").value());
  tk::ReleaseSigner signer;
  kn::CorpusBundle corpus = tk::sample_corpus(kNow - 1000);

  Bound() {
    exec("INSERT INTO cloud_profile_binding VALUES(1,'test','issuer','subject','account-1',?1,'device-1')",
         tk::kOrganization);
    exec("INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
         "VALUES(?1,'Jean','Dupont','jdupont','x','admin','t')",
         kUser);
    for (const std::string& project : {tk::kProject, kOther}) {
      exec("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
           "VALUES(?1,'Chantier','N1','active','{}',?2,'t','t')",
           project, kUser);
      exec("INSERT INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,expires_at) "
         "VALUES(?1,1,1,?2,?3)", project, kNow - 10, kNow + 86'400);
    }
  }
  template <class... A>
  void exec(const std::string& sql, const A&... args) {
    auto r = conn.execute(sql, args...);
    ASSERT_TRUE(r) << sql << ": " << r.error().text();
  }
  kn::ProjectBundle publication(std::uint64_t version = 1, const std::string& project = tk::kProject) {
    auto p = tk::project_bundle(corpus, {}, {});
    p.version = version;
    p.scope.project = project;
    return p;
  }
  std::string install(const kn::ProjectBundle& p, std::int64_t now = kNow, const std::string& project = tk::kProject) {
    return install(signer.publication(p), now, project);
  }
  std::string install(const std::string& envelope, std::int64_t now = kNow, const std::string& project = tk::kProject) {
    auto r = pm::install_project_model_release(conn, project, envelope, signer.public_key(), corpus, now,
                                               qv::system_clock());
    return r ? r->dump() : r.error().message();
  }
  std::int64_t observed(const std::string& project = tk::kProject) {
    return conn
        .query_row<std::int64_t>("SELECT last_observed_at FROM project_model_state WHERE project_id=?1", project)
        .value();
  }
};

}  // namespace

TEST(ProjectModelRelease, InstallationRules) {
  Bound b;
  EXPECT_EQ(b.install(b.publication(1)), R"({"bindings":0,"referenceVersion":3,"version":1})");
  // The same publication again; a lower version; the same version in another envelope.
  EXPECT_EQ(b.install(b.publication(1)), R"({"bindings":0,"referenceVersion":3,"version":1})");
  ASSERT_TRUE(b.install(b.publication(5)).starts_with("{"));
  EXPECT_EQ(b.install(b.publication(4)), "Connaissances de chantier indisponibles ou incohérentes");
  EXPECT_EQ(b.install(b.signer.envelope(b.signer.payload(b.publication(5)) + "\n")),
            "Connaissances de chantier indisponibles ou incohérentes");
  // Another project keeps its own versions.
  EXPECT_TRUE(b.install(b.publication(1, kOther), kNow, kOther).starts_with("{"));
  // A publication of another project of the organisation, one the corpus refuses, one outside its window.
  EXPECT_EQ(b.install(b.publication(6, kOther)), "Paquet d’un autre chantier");
  auto foreign = b.publication(6);
  foreign.reference_version += 1;
  EXPECT_EQ(b.install(foreign), "Connaissances de chantier indisponibles ou incohérentes");
  EXPECT_EQ(b.install(b.publication(6), b.corpus.expires_at + 1), "Publication expirée ou horloge incohérente");
  EXPECT_EQ(b.install(b.publication(6), b.corpus.issued_at - 61), "Publication expirée ou horloge incohérente");
  // Both edges of the window are inside it (on a project whose clock record does not stand in the way).
  Bound fresh;
  EXPECT_TRUE(fresh.install(fresh.publication(1), fresh.corpus.issued_at - 60).starts_with("{"));
  Bound edge;
  EXPECT_TRUE(edge.install(edge.publication(1), edge.corpus.expires_at).starts_with("{"));

  // The clock record only grows; 60 s behind passes, 61 s is refused.
  ASSERT_TRUE(b.install(b.publication(6), kNow + 100).starts_with("{"));
  ASSERT_TRUE(b.install(b.publication(6), kNow + 40).starts_with("{"));
  EXPECT_EQ(b.observed(), kNow + 100);
  EXPECT_EQ(b.install(b.publication(6), kNow + 39), "Recul d’horloge détecté");

  // A project the profile may not reach.
  b.exec("UPDATE project_access_grants SET allowed=0 WHERE project_id=?1", tk::kProject);
  EXPECT_EQ(b.install(b.publication(7)),
            "Chantier non autorisé ou habilitation locale à synchroniser. Les données et modifications en attente "
            "sont conservées.");
}

TEST(ProjectModelRelease, ClockGuardWithoutAnInstallation) {
  Bound b;
  EXPECT_TRUE(pm::observe_project_model_clock(b.conn, tk::kOrganization, tk::kProject, kNow));  // no row: nothing
  ASSERT_TRUE(b.install(b.publication(1)).starts_with("{"));
  b.exec("UPDATE project_model_state SET last_observed_at=?1", kNow + 60);
  EXPECT_TRUE(pm::observe_project_model_clock(b.conn, tk::kOrganization, tk::kProject, kNow));
  EXPECT_EQ(b.observed(), kNow + 60);
  b.exec("UPDATE project_model_state SET last_observed_at=?1", kNow + 61);
  auto back = pm::observe_project_model_clock(b.conn, tk::kOrganization, tk::kProject, kNow);
  ASSERT_FALSE(back);
  EXPECT_EQ(back.error().message(), "Recul d’horloge détecté");
}

TEST(ProjectModelHistory, ReplaysAndBudgets) {
  Bound b;
  const auto bundle = b.publication(2);
  kn::Scenario scenario{"s-1", 1, "config-A", kNow, {}, {{"f0", true}}};
  kn::BindingOutcome outcome;
  outcome.binding_id = "b-1";
  outcome.limitations = {std::string(kn::kLimitNotApplicable)};
  auto insert = [&](const kn::Scenario& s, const kn::BindingOutcome& o, const kn::ProjectBundle& p,
                    const std::string& project = tk::kProject) {
    auto r = pm::project_model_history_insert(b.conn, tk::kOrganization, project, s, o, p, kNow);
    return r ? std::string("ok") : r.error().message();
  };
  EXPECT_EQ(insert(scenario, outcome, bundle), "ok");
  EXPECT_EQ(insert(scenario, outcome, bundle), "ok");  // a replay
  auto other_result = outcome;
  other_result.applicability_established = true;
  EXPECT_EQ(insert(scenario, other_result, bundle), "Identifiant de scénario déjà utilisé");
  EXPECT_EQ(insert(scenario, outcome, b.publication(3)), "Identifiant de scénario déjà utilisé");
  EXPECT_EQ(insert(scenario, outcome, bundle, kOther), "ok");  // the same id in another project

  auto listing = pm::list_project_model_history(b.conn, tk::kOrganization, tk::kProject).value();
  ASSERT_EQ(listing["entries"].size(), 1u);
  EXPECT_EQ(listing["partial"], false);
  EXPECT_EQ(listing["historical"], true);
  const json entry = listing["entries"][0];
  EXPECT_EQ(entry["request"]["hypotheses"], json({{"f0", true}}));
  EXPECT_EQ(entry["result"]["bindingId"], "b-1");
  EXPECT_EQ(entry["bundleVersion"], 2);
  EXPECT_EQ(entry["referenceVersion"], 3);
  EXPECT_EQ(entry["historical"], true);

  // 51 small analyses: 50 entries and more to come.
  for (int i = 0; i < 51; ++i)
    b.exec("INSERT INTO project_model_history VALUES(?1,?2,?3,'b',1,1,'{}','{}',?4)", tk::kOrganization, kOther,
           "x" + std::to_string(100 + i), i);
  auto many = pm::list_project_model_history(b.conn, tk::kOrganization, kOther).value();
  EXPECT_EQ(many["entries"].size(), 50u);
  EXPECT_EQ(many["partial"], true);
  EXPECT_EQ(many["entries"][0]["id"], "s-1");  // newest first
  EXPECT_EQ(many["entries"][1]["id"], "x150");

  // Three analyses of 4,000,000 bytes: the third does not fit the remaining 388,608 bytes.
  const std::string big = "\"" + std::string(3'999'998, 'a') + "\"";
  const std::string third_project = "33333333-3333-4333-8333-333333333333";
  for (int i = 0; i < 3; ++i)
    b.exec("INSERT INTO project_model_history VALUES(?1,?2,?3,'b',1,1,?4,'0',?5)", tk::kOrganization, third_project,
           "y" + std::to_string(i), big, i);
  auto heavy = pm::list_project_model_history(b.conn, tk::kOrganization, third_project).value();
  EXPECT_EQ(heavy["entries"].size(), 2u);
  EXPECT_EQ(heavy["partial"], true);

  // Over 4 MiB is never recorded.
  kn::Scenario large = scenario;
  large.id = "s-large";
  large.configuration = std::string(4'194'305, 'c');
  EXPECT_EQ(insert(large, outcome, bundle),
            "Analyse trop volumineuse pour être conservée : réduisez le modèle ou le scénario");
}

TEST(ProjectModelEvidence, FrozenVersionsAndInstallationRecords) {
  Bound b;
  // A sheet of the project with versions 1 and 2; its synchronised state names version 2.
  b.exec("INSERT INTO ite_sheets(id,title,input_json,result_json,created_by,updated_by,created_at,updated_at,"
         "project_id) VALUES('sheet-1','Fiche','{}','{}',?1,?1,'t','t',?2)",
         kUser, tk::kProject);
  for (int v : {1, 2})
    b.exec("INSERT INTO ite_versions(id,sheet_id,version,input_json,result_json,created_by,created_at) "
           "VALUES(?1,'sheet-1',?2,'{}','{}',?3,'t')",
           "version-" + std::to_string(v), v, kUser);
  const std::string state = R"({"projectId":")" + tk::kProject +
                            R"(","payload":{"kind":"sheet","data":{"version":{"id":"version-2"},"mesure":1.50}}})";
  b.exec("INSERT INTO sync_bases VALUES('sheet','sheet-1',?1)", state);
  auto evidence = pm::collect_ite_evidence(b.conn, tk::kOrganization, tk::kProject).value();
  ASSERT_EQ(evidence.size(), 1u);
  const auto [version, digest] = *evidence.begin();
  EXPECT_EQ(version, "version-2");
  // The digest of the canonical text: member order, white space and 1.50 against 1.5 do not count.
  EXPECT_EQ(digest, pm::canonical_digest(json::parse(
                        R"({ "payload": {"data": {"mesure": 1.5, "version": {"id":"version-2"}}, "kind":"sheet"},)"
                        R"( "projectId": ")" + tk::kProject + R"("})")));

  // A local change of the sheet in flight hides it, until the platform accepts it.
  b.exec("INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) "
         "VALUES('op-1','sheet-1',?1,'sheet','{}','conflict','t')",
         tk::kProject);
  EXPECT_TRUE(pm::collect_ite_evidence(b.conn, tk::kOrganization, tk::kProject).value().empty());
  b.exec("UPDATE sync_outbox SET status='superseded'");
  EXPECT_EQ(pm::collect_ite_evidence(b.conn, tk::kOrganization, tk::kProject).value().size(), 1u);
  // Another organisation sees nothing.
  EXPECT_TRUE(pm::collect_ite_evidence(b.conn, "other-org", tk::kProject).value().empty());
  // A newer local version that was never synchronised: the state names an older one, which contributes nothing.
  b.exec("INSERT INTO ite_versions(id,sheet_id,version,input_json,result_json,created_by,created_at) "
         "VALUES('version-3','sheet-1',3,'{}','{}',?1,'t')",
         kUser);
  EXPECT_TRUE(pm::collect_ite_evidence(b.conn, tk::kOrganization, tk::kProject).value().empty());

  // The publication proof admitted into the proof table is the one whose (fileId, sourceSha) matches.
  b.exec("DELETE FROM sync_bases");
  const std::string state3 =
      R"({"projectId":")" + tk::kProject + R"(","payload":{"kind":"sheet","data":{"version":{"id":"version-3"}}}})";
  b.exec("INSERT INTO sync_bases VALUES('sheet','sheet-1',?1)", state3);
  auto proof = tk::page_proof("pp-1", "Relevé", tk::project_scope());
  proof.file_id = "version-3";
  proof.source_sha = pm::canonical_digest(json::parse(state3));
  auto stale_proof = tk::page_proof("pp-2", "Relevé ancien", tk::project_scope());
  stale_proof.file_id = "version-3";
  auto publication = tk::project_bundle(b.corpus, {}, {proof, stale_proof});
  auto table = pm::build_proof_table(b.conn, b.corpus, publication, tk::kOrganization, tk::kProject).value();
  EXPECT_TRUE(table.contains("pp-1"));
  EXPECT_FALSE(table.contains("pp-2"));
  EXPECT_EQ(table.size(), b.corpus.proofs.size() + 1);

  // Installation records: the fingerprinted one, even after one with another content; kind compared exactly.
  kn::Binding binding;
  binding.installation_id = "inst-1";
  binding.proof_ids = {"pp-1"};
  const json record = json::parse(R"({"id":"inst-1","kind":"installation","label":"Poste"})");
  binding.installation_fingerprint = pm::canonical_digest(record);
  json records = json::array({json::parse(R"({"id":"inst-1","kind":"installation","label":"Autre"})"), record});
  EXPECT_TRUE(pm::installation_record_matches(records, binding));
  json capital = record;
  capital["kind"] = "Installation";
  EXPECT_FALSE(pm::installation_record_matches(json::array({capital, 3}), binding));

  const std::string project_state = json{{"projectId", tk::kProject},
                                         {"payload", {{"kind", "project"}, {"data", {{"records", records}}}}}}
                                        .dump();
  b.exec("INSERT INTO sync_bases VALUES('project',?1,?2)", tk::kProject, project_state);
  EXPECT_TRUE(pm::project_sync_state(b.conn, tk::kProject, binding).value());
  b.exec("INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) "
         "VALUES('op-2',?1,?1,'project','{}','pending','t')",
         tk::kProject);
  EXPECT_FALSE(pm::project_sync_state(b.conn, tk::kProject, binding).value());

  pm::withdraw_binding_proofs(table, binding);
  EXPECT_FALSE(table.contains("pp-1"));
}

}  // namespace unit_commands_project_models_project_models
