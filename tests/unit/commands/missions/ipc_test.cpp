// The mission commands through the built program's ipc front, on a workstation bound to no central
// profile: the technician manages the project locally.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "protocol/mission/records.hpp"
#include "support/ipc_session.hpp"

namespace unit_commands_missions_ipc {
namespace fs = std::filesystem;
using nlohmann::json;
namespace pm = qv::protocol::mission;

namespace {

using qv::test::find_database;
using qv::test::req;
using qv::test::TempDir;

std::string error(const char* code, const std::string& message) { return qv::test::error_line(code, message); }

const json kTechLogin = {{"username", "lpetit"}, {"password", "mot de passe de Léa"}};
const json kReaderLogin = {{"username", "proux"}, {"password", "mot de passe de Paul"}};
const std::string kBook = "0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string kMine = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
const std::string kRefused = "9a8b7c6d-1111-4222-8333-444455556666";
const std::string kOtherAgent = "33333333-3333-4333-8333-333333333333";
const std::string kAt = "2026-03-01T10:00:00+00:00";

json mission_doc(const std::string& assignee, json targets) {
  return {{"number", 1}, {"assignee", assignee}, {"assigneeName", "Agent"}, {"targets", std::move(targets)},
          {"state", "attribuee"}, {"createdBy", kOtherAgent}, {"createdByName", "Resp"}, {"createdAt", kAt},
          {"updatedAt", kAt}};
}

class MissionsIpc : public ::testing::Test {
 protected:
  void SetUp() override {
    auto r = qv::test::run_ipc(dir.path(), {
        req("create_admin", {{"input", json::array({"Alice", "Martin", "admin", "un mot de passe solide"})}}),
        req("create_user", {{"input", json::array({"Léa", "Petit", "lpetit", "mot de passe de Léa", "technician", "", ""})}}),
        req("create_user", {{"input", json::array({"Paul", "Roux", "proux", "mot de passe de Paul", "reader", "", ""})}}),
        req("login", kTechLogin),
        req("save_project", {{"input", {{"name", "Poste 12"}, {"number", "N-1"}, {"status", "active"}, {"details", json::object()}}}}),
    });
    project = r.replies.at(4).at("ok").get<std::string>();
    db = find_database(dir.path() / "data");
    ASSERT_FALSE(db.empty());
    me = sql("SELECT id FROM users WHERE username='lpetit'");
  }
  std::vector<std::string> run(const json& login, std::vector<json> requests) {
    requests.insert(requests.begin(), req("login", login));
    return qv::test::run_ipc(dir.path(), requests).lines;
  }
  std::string sql(const std::string& text) { return qv::test::sql_text(db, text); }
  void insert_mission(const std::string& id, const json& doc, const std::string& sync_error, const char* updated) {
    sql("INSERT INTO missions(id,project_id,payload,sync_error,updated_at) VALUES('" + id + "','" + project + "','" +
        doc.dump() + "'," + sync_error + ",'" + updated + "')");
  }

  // Binds the profile as a central sign-in does (the platform's organisation ids are UUIDs), on the workstation
  // "poste-1", the platform allowing the project with the given team role (none: VT manager).
  void bind(const char* role = nullptr) {
    sql("DELETE FROM cloud_profile_binding; DELETE FROM project_access_grants");
    sql("INSERT INTO cloud_profile_binding VALUES(1,'https://127.0.0.1','iss','sub','" + me +
        "','66666666-6666-4666-8666-666666666666','poste-1')");
    sql("INSERT INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,expires_at,role) "
        "VALUES('" + project + "',1,1,0,4102444800," + (role ? "'" + std::string(role) + "'" : std::string("NULL")) +
        ")");
  }

  // An entry of the signed-in agent on one fiche of the mission kMine, written by the given workstation; answers
  // its id and its content digest.
  std::pair<std::string, std::string> insert_entry(const char* fiche, const char* device, std::uint32_t claim = 0) {
    pm::MissionSaisie s;
    s.mission_id = *qv::json::Uuid::parse(kMine);
    s.cahier_id = *qv::json::Uuid::parse(kBook);
    s.author = me;
    s.author_name = "Léa Petit";
    s.fiche.id = fiche;
    s.fiche.kind = "vt";
    s.updated_at = kAt;
    s.device = device;
    s.claim = claim;
    const std::string id = pm::saisie_id(s.mission_id, pm::saisie_target(s)).to_string();
    sql("INSERT INTO mission_saisies(id,project_id,mission_id,cahier_id,payload,updated_at) VALUES('" + id + "','" +
        project + "','" + kMine + "','" + kBook + "','" + pm::mission_saisie_to_json(s) + "','" + kAt + "')");
    return {id, pm::saisie_content_digest(s)};
  }

  TempDir dir;
  std::string project;
  std::string me;
  fs::path db;
};

TEST_F(MissionsIpc, ListTransmitDiscardAndAcknowledge) {
  const json f1 = {{"cahierId", kBook}, {"fiche", "F1"}};
  const json f2 = {{"cahierId", kBook}, {"fiche", "F2"}};
  const json f3 = {{"cahierId", kBook},
                   {"fiche", "F3"},
                   {"withdrawn", {{"by", kOtherAgent}, {"byName", "Resp"}, {"at", kAt}, {"kept", false}}}};
  insert_mission(kMine, mission_doc(me, json::array({f1, f2, f3})), "NULL", "2026-03-02");
  insert_mission(kRefused, mission_doc(kOtherAgent, json::array({f1})), "'mission_purged'", "2026-03-01");

  // The agent's entries on F1 (held by another device) and on the withdrawn F3.
  auto entry = [&](const char* fiche) { return insert_entry(fiche, "poste-2", 2); };
  const auto [f1_id, f1_digest] = entry("F1");
  entry("F3");

  auto r = run(kTechLogin, {
      req("mission_list", {{"projectId", project}}),                                                  // 1
      req("mission_save", {{"projectId", project}, {"mission", mission_doc(me, json::array({f1}))}}),  // 2
      req("mission_transmit", {{"projectId", project}, {"id", "nope"}, {"motif", ""}}),                // 3
      req("mission_transmit", {{"projectId", project}, {"id", kMine}, {"motif", "  fini  "}}),        // 4
      req("mission_transmit", {{"projectId", project}, {"id", kMine}, {"motif", ""}}),                // 5
      req("mission_discard", {{"projectId", project}, {"id", kMine}}),                                // 6
      req("mission_discard", {{"projectId", project}, {"id", kRefused}}),                             // 7
      req("mission_acknowledge", {{"projectId", project}, {"id", "aucune"}}),                         // 8
  });
  const json list = json::parse(r[1]).at("ok");
  EXPECT_EQ(list.at("me"), me);
  EXPECT_EQ(list.at("manager"), true);
  EXPECT_EQ(list.at("bound"), false);
  ASSERT_EQ(list.at("missions").size(), 2u) << r[1];
  const json& mine = list.at("missions")[0];
  EXPECT_EQ(mine.at("id"), kMine);
  EXPECT_EQ(mine.at("active"), true);
  EXPECT_EQ(mine.at("heldElsewhere"), true);  // this workstation has no device id
  EXPECT_TRUE(mine.at("syncError").is_null());
  EXPECT_EQ(list.at("missions")[1].at("syncError"), "Cette mission a été supprimée par le responsable.");
  EXPECT_EQ(list.at("missions")[1].at("heldElsewhere"), false);
  ASSERT_EQ(list.at("saisies").size(), 2u);
  EXPECT_TRUE(r[1].find(R"({"id":")" + f1_id + R"(","saisie":{"missionId":)") != std::string::npos) << r[1];

  EXPECT_EQ(r[2], error("Validation", "Les missions demandent un poste relié au serveur et une équipe de chantier."));
  EXPECT_EQ(r[3], error("Validation", "Mission introuvable."));
  const json sent = json::parse(r[4]).at("ok").at("mission");
  EXPECT_EQ(sent.at("state"), "transmise");
  // Only the open targets' entries are handed in: the withdrawn F3's entry is not.
  EXPECT_EQ(sent.at("transmission").at("saisies"), json::array({{{"entityId", f1_id}, {"digest", f1_digest}}}));
  EXPECT_EQ(sent.at("transmission").at("motif"), "fini");
  EXPECT_EQ(r[5], error("Forbidden", "Modification refusée."));
  EXPECT_EQ(r[6], "{\"ok\":null}");
  EXPECT_EQ(r[7], "{\"ok\":null}");
  EXPECT_EQ(r[8], "{\"ok\":null}");
  EXPECT_EQ(sql("SELECT group_concat(id) FROM missions"), kMine);
  EXPECT_EQ(sql("SELECT json_extract(payload,'$.state') FROM missions"), "transmise");
  EXPECT_EQ(sql("SELECT count(*) FROM audit_events WHERE action='mission.transmit'"), "1");

  r = run(kReaderLogin, {req("mission_transmit", {{"projectId", project}, {"id", kMine}, {"motif", ""}})});
  EXPECT_EQ(r[1], error("Forbidden", "Le compte lecteur est en consultation seule."));
}

json saisie_args(const std::string& project, const std::string& fiche, json reserves, json takeover = nullptr) {
  return {{"projectId", project},       {"missionId", kMine}, {"cahierId", kBook},
          {"fiche", {{"id", fiche}, {"kind", "vt"}, {"template", 1}, {"templateTitle", "T"}, {"identification", "I"}}},
          {"reserves", std::move(reserves)}, {"takeover", std::move(takeover)}};
}

json reserve_with(json photos) {
  return {{"id", "r1"},         {"number", 9001}, {"identification", "Câble"}, {"observations", ""},
          {"lift", nullptr},     {"photos", std::move(photos)}};
}

TEST_F(MissionsIpc, EntrySaveKeepsAPhotoTheBookNamesAndRefusesAnotherDevicesWork) {
  const json f1 = {{"cahierId", kBook}, {"fiche", "F1"}};
  const json f2 = {{"cahierId", kBook}, {"fiche", "F2"}};
  insert_mission(kMine, mission_doc(me, json::array({f1, f2})), "NULL", "2026-03-02");
  // The book's own reserve shows "book-photo"; the entry also used "entry-only".
  sql("INSERT INTO cahiers_vt(id,project_id,revision,payload,updated_at) VALUES('" + kBook + "','" + project +
      "',1,'{\"reserves\":[{\"id\":\"b1\",\"photos\":[{\"id\":\"book-photo\",\"name\":\"a.jpg\"}]}]}','t')");
  for (const char* photo : {"book-photo", "entry-only"})
    sql(std::string("INSERT INTO cahier_vt_photos VALUES('") + photo + "','" + project + "','" + kBook +
        "','r1','n','image/jpeg','h',x'00','t')");
  const json both = json::array({{{"id", "book-photo"}, {"name", "a.jpg"}}, {{"id", "entry-only"}, {"name", "b.jpg"}}});

  auto r = run(kTechLogin, {
      req("mission_saisie_save", saisie_args(project, "F1", json::array({reserve_with(both)}))),  // 1
      req("mission_saisie_save", saisie_args(project, "F1", json::array())),                     // 2
      req("mission_saisie_save", saisie_args(project, "F1", nullptr)),                           // 3
      req("mission_saisie_save", [&] {                                                           // 4
        json a = saisie_args(project, "F1", json::array());
        a["cahierId"] = "x";
        return a;
      }()),
      req("mission_saisie_save", [&] {  // 5
        json a = saisie_args(project, "F1", json::array());
        a["missionId"] = "x";
        return a;
      }()),
      req("mission_saisie_save", saisie_args(project, "F9", json::array())),  // 6: no such target
  });
  const json first = json::parse(r[1]).at("ok");
  const json second = json::parse(r[2]).at("ok");
  EXPECT_EQ(first.at("id"), second.at("id"));
  EXPECT_FALSE(second.at("saisie").contains("claim"));
  EXPECT_FALSE(second.at("saisie").contains("device"));
  EXPECT_EQ(second.at("digest").get<std::string>().size(), 64u);
  EXPECT_EQ(sql("SELECT group_concat(id) FROM cahier_vt_photos"), "book-photo");
  EXPECT_EQ(sql("SELECT count(*) FROM mission_saisies"), "1");
  EXPECT_EQ(r[3], error("Validation", "Réserves invalides."));
  EXPECT_EQ(r[4], error("Validation", "Identifiant invalide."));
  EXPECT_EQ(r[5], error("Validation", "Mission introuvable."));
  EXPECT_EQ(r[6], error("Forbidden", "Modification refusée."));

  // Another of the user's workstations took the work over: this unbound one is refused, takeover or not.
  sql("UPDATE mission_saisies SET payload=json_set(payload,'$.device','poste-2','$.claim',3)");
  r = run(kTechLogin, {
      req("mission_saisie_save", saisie_args(project, "F2", json::array())),
      req("mission_saisie_save", saisie_args(project, "F2", json::array(), true)),
  });
  EXPECT_EQ(r[1], error("Forbidden", "Cette mission est ouverte sur un autre de vos appareils."));
  EXPECT_EQ(r[2], error("Forbidden", "Cette mission est ouverte sur un autre de vos appareils."));
}

// An entry saved again gives its refused operations up whether the profile is bound or not: on a profile
// unbound since, the rejected one is superseded and nothing new is queued; work still waiting stays.
TEST_F(MissionsIpc, EntrySaveSupersedesItsRejectedOperationsWithoutABinding) {
  const json f1 = {{"cahierId", kBook}, {"fiche", "F1"}};
  insert_mission(kMine, mission_doc(me, json::array({f1})), "NULL", "2026-03-02");
  auto first = run(kTechLogin, {req("mission_saisie_save", saisie_args(project, "F1", json::array()))});
  const std::string id = json::parse(first[1]).at("ok").at("id").get<std::string>();
  for (const std::string status : {"rejected", "pending"})
    sql("INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) VALUES('op-" +
        status + "','" + id + "','" + project + "','mission_saisie','{}','" + status + "','t')");
  auto r = run(kTechLogin, {req("mission_saisie_save", saisie_args(project, "F1", json::array()))});
  ASSERT_EQ(json::parse(r[1]).at("ok").at("id"), id) << r[1];
  EXPECT_EQ(sql("SELECT group_concat(operation_id||':'||status) FROM (SELECT * FROM sync_outbox ORDER BY sequence)"),
            "op-rejected:superseded,op-pending:pending");
}

// A profile bound the way a central sign-in binds it (the platform's organisation ids are UUIDs) saves a mission
// and queues it for the platform. A binding whose organisation id is not a UUID cannot name the organisation of an
// operation: the save is refused with the sync-data answer and nothing is written.
TEST_F(MissionsIpc, SaveOnABoundProfileQueuesTheMission) {
  const json f1 = {{"cahierId", kBook}, {"fiche", "F1"}};
  struct Case {
    const char* organization;
    bool saved;
  };
  for (const Case c : {Case{"org-1", false}, Case{"66666666-6666-4666-8666-666666666666", true}}) {
    SCOPED_TRACE(c.organization);
    sql("DELETE FROM cloud_profile_binding; DELETE FROM project_access_grants");
    sql("INSERT INTO cloud_profile_binding VALUES(1,'https://127.0.0.1','iss','sub','" + me + "','" +
        c.organization + "','poste-1')");
    // The platform's access page allows the project.
    sql("INSERT INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,expires_at) VALUES('" +
        project + "',1,1,0,4102444800)");
    auto r = run(kTechLogin, {req("mission_save", {{"projectId", project}, {"id", nullptr},
                                                   {"mission", mission_doc(me, json::array({f1}))}})});
    if (!c.saved) {
      EXPECT_EQ(r[1], error("Validation", "Données de synchronisation invalides ; saisie conservée."));
      EXPECT_EQ(sql("SELECT count(*) FROM missions"), "0");
      continue;
    }
    const json saved = json::parse(r[1]).at("ok");
    EXPECT_EQ(saved.at("mission").at("number"), 1) << r[1];
    EXPECT_EQ(sql("SELECT count(*) FROM missions"), "1");
    EXPECT_EQ(sql("SELECT kind||'|'||entity_id||'|'||status FROM sync_outbox"),
              "mission|" + saved.at("id").get<std::string>() + "|pending");
    // The listing says it is not sent yet while its operation waits, and no longer once the platform took it.
    for (const auto& [status, unsent] : {std::pair<std::string, bool>{"pending", true}, {"blocked", true},
                                         {"accepted", false}}) {
      sql("UPDATE sync_outbox SET status='" + status + "'");
      const json list = json::parse(run(kTechLogin, {req("mission_list", {{"projectId", project}})})[1]).at("ok");
      ASSERT_EQ(list.at("missions").size(), 1u) << list;
      EXPECT_EQ(list.at("missions")[0].at("unsent"), unsent) << status;
    }
  }
}

// A creation is numbered after every stored mission of the project, refused or cancelled ones included. A fiche
// is refused while another live mission entrusts it; a mission the platform refused, or a cancelled one, entrusts
// nothing, and a mission saved again does not trip over its own targets.
TEST_F(MissionsIpc, SaveNumbersAfterEveryMissionAndRefusesAFicheEntrustedElsewhere) {
  bind();
  const json f1 = {{"cahierId", kBook}, {"fiche", "F1"}};
  const json f2 = {{"cahierId", kBook}, {"fiche", "F2"}};
  const json f3 = {{"cahierId", kBook}, {"fiche", "F3"}};
  auto numbered = [&](json doc, int number, const char* state, const char* name) {
    doc["number"] = number;
    doc["state"] = state;
    doc["assigneeName"] = name;
    return doc;
  };
  insert_mission(kRefused, numbered(mission_doc(kOtherAgent, json::array({f1})), 3, "attribuee", "Refusé"),
                 "'mission_assignee_not_member'", "2026-03-01");
  insert_mission("44444444-4444-4444-8444-444444444444",
                 numbered(mission_doc(kOtherAgent, json::array({f2})), 7, "annulee", "Annulé"), "NULL", "2026-03-01");
  insert_mission("55555555-5555-4555-8555-555555555555",
                 numbered(mission_doc(kOtherAgent, json::array({f3})), 5, "attribuee", "Marc Durand"), "NULL",
                 "2026-03-01");
  const json mine = mission_doc(kOtherAgent, json::array({f1, f2}));
  auto r = run(kTechLogin, {
      req("mission_save", {{"projectId", project}, {"mission", mine}}),                                   // 1
      req("mission_save", {{"projectId", project}, {"mission", mission_doc(kOtherAgent, json::array({f3}))}}),  // 2
      req("mission_save", {{"projectId", project}, {"id", "inconnue"}, {"mission", mine}}),               // 3
      req("mission_save", {{"projectId", project}, {"mission", 42}}),                                     // 4
  });
  const json created = json::parse(r[1]).at("ok");
  EXPECT_EQ(created.at("mission").at("number"), 8) << r[1];
  EXPECT_EQ(r[2], error("Forbidden", "Une de ces fiches est déjà confiée à Marc Durand."));
  EXPECT_EQ(r[3], error("Validation", "Mission introuvable."));
  EXPECT_EQ(r[4], error("Validation", "Mission invalide."));
  const std::string id = created.at("id").get<std::string>();
  r = run(kTechLogin, {req("mission_save", {{"projectId", project}, {"id", id}, {"mission", created.at("mission")}})});
  EXPECT_EQ(json::parse(r[1]).at("ok").at("id"), id) << r[1];
  EXPECT_EQ(sql("SELECT count(*) FROM missions"), "4");
  EXPECT_EQ(sql("SELECT count(*) FROM audit_events WHERE action='mission.save' AND entity_id='" + id + "'"), "2");
}

// On a bound workstation an entry records the device that wrote it: saving again keeps the claim, another device's
// claim is taken over only on request, one above the holder's. An entry over the limits and an entry for a target
// withdrawn meanwhile are refused with their own messages, and nothing is stored.
TEST_F(MissionsIpc, EntrySaveOnABoundWorkstationClaimsTheWorkAndAnswersEachRefusal) {
  bind();
  const json f1 = {{"cahierId", kBook}, {"fiche", "F1"}};
  const json f2 = {{"cahierId", kBook},
                   {"fiche", "F2"},
                   {"withdrawn", {{"by", kOtherAgent}, {"byName", "Resp"}, {"at", kAt}, {"kept", false}}}};
  insert_mission(kMine, mission_doc(me, json::array({f1, f2})), "NULL", "2026-03-02");
  const json four = json::array({{{"id", "p1"}, {"name", "a"}}, {{"id", "p2"}, {"name", "b"}},
                                 {{"id", "p3"}, {"name", "c"}}, {{"id", "p4"}, {"name", "d"}}});
  auto r = run(kTechLogin, {
      req("mission_saisie_save", saisie_args(project, "F1", json::array())),                       // 1
      req("mission_saisie_save", saisie_args(project, "F1", json::array())),                       // 2
      req("mission_saisie_save", saisie_args(project, "F1", json::array({reserve_with(four)}))),  // 3
      req("mission_saisie_save", saisie_args(project, "F2", json::array())),                       // 4
  });
  for (int i : {1, 2}) {
    const json saved = json::parse(r[i]).at("ok").at("saisie");
    EXPECT_EQ(saved.at("device"), "poste-1") << r[i];
    EXPECT_FALSE(saved.contains("claim")) << r[i];  // claim 0 is not written
  }
  EXPECT_EQ(r[3], error("Validation", "Saisie invalide ou trop volumineuse (3 photos au plus par réserve)."));
  EXPECT_EQ(r[4], error("Forbidden", "Cette fiche vous a été retirée : elle ne se remplit plus."));
  EXPECT_EQ(sql("SELECT count(*) FROM mission_saisies"), "1");

  sql("UPDATE mission_saisies SET payload=json_set(payload,'$.device','poste-2','$.claim',3)");
  r = run(kTechLogin, {
      req("mission_saisie_save", saisie_args(project, "F1", json::array())),
      req("mission_saisie_save", saisie_args(project, "F1", json::array(), true)),
      req("mission_saisie_save", saisie_args(project, "F1", json::array())),
  });
  EXPECT_EQ(r[1], error("Forbidden", "Cette mission est ouverte sur un autre de vos appareils."));
  const json taken = json::parse(r[2]).at("ok").at("saisie");
  EXPECT_EQ(taken.at("device"), "poste-1") << r[2];
  EXPECT_EQ(taken.at("claim"), 4);
  EXPECT_EQ(json::parse(r[3]).at("ok").at("saisie").at("claim"), 4) << r[3];
}

// Only a manager discards a refused creation, and only one the platform never accepted: a mission with a server
// base must be cancelled instead. Dismissing the refusal clears it, and the mission entrusts its fiches again.
TEST_F(MissionsIpc, DiscardIsTheManagersAndOnlyForAMissionTheServerNeverHad) {
  const json f1 = {{"cahierId", kBook}, {"fiche", "F1"}};
  insert_mission(kRefused, mission_doc(kOtherAgent, json::array({f1})), "'mission_assignee_not_member'", "2026-03-01");
  bind("agent");
  auto r = run(kTechLogin, {req("mission_discard", {{"projectId", project}, {"id", kRefused}})});
  EXPECT_EQ(r[1], error("Forbidden", "Action réservée au responsable VT du chantier. En tant qu’agent VT, vous "
                                     "consultez le cahier, remplissez vos fiches et gérez les réserves."));
  bind();
  sql("INSERT INTO sync_bases(kind,entity_id,state_json) VALUES('mission','" + kRefused + "','{}')");
  r = run(kTechLogin, {
      req("mission_discard", {{"projectId", project}, {"id", kRefused}}),
      req("mission_acknowledge", {{"projectId", project}, {"id", kRefused}}),
      req("mission_save", {{"projectId", project}, {"mission", mission_doc(kOtherAgent, json::array({f1}))}}),
  });
  EXPECT_EQ(r[1], error("Validation", "Cette mission existe sur le serveur : annulez-la plutôt."));
  EXPECT_EQ(r[2], "{\"ok\":null}");
  EXPECT_EQ(r[3], error("Forbidden", "Une de ces fiches est déjà confiée à Agent."));
  EXPECT_EQ(sql("SELECT count(*)||'|'||count(sync_error) FROM missions"), "1|0");
}

// The assignee's transmission on a bound workstation is queued for the platform and written to the audit trail.
TEST_F(MissionsIpc, TransmissionOnABoundWorkstationIsQueuedAndAudited) {
  bind("agent");
  insert_mission(kMine, mission_doc(me, json::array({{{"cahierId", kBook}, {"fiche", "F1"}}})), "NULL", "2026-03-02");
  auto r = run(kTechLogin, {req("mission_transmit", {{"projectId", project}, {"id", kMine}, {"motif", ""}})});
  EXPECT_EQ(json::parse(r[1]).at("ok").at("mission").at("state"), "transmise") << r[1];
  EXPECT_EQ(sql("SELECT kind||'|'||entity_id||'|'||status FROM sync_outbox"), "mission|" + kMine + "|pending");
  EXPECT_EQ(sql("SELECT count(*) FROM audit_events WHERE action='mission.transmit' AND entity_id='" + kMine + "'"), "1");
}

// The workstation that holds the user's work on a mission is the one of the greatest claim among the user's entries;
// on a tie, the entry written last. Only the holder saves without taking the work over.
TEST_F(MissionsIpc, TheHolderIsTheGreatestClaimAndTheLaterEntryOnATie) {
  bind();
  const json targets = json::array({{{"cahierId", kBook}, {"fiche", "F1"}}, {{"cahierId", kBook}, {"fiche", "F2"}},
                                    {{"cahierId", kBook}, {"fiche", "F3"}}});
  insert_mission(kMine, mission_doc(me, targets), "NULL", "2026-03-02");
  struct Case {
    const char* name;
    const char* first_device;  // on F1, written first
    std::uint32_t first_claim;
    const char* last_device;  // on F2, written last
    std::uint32_t last_claim;
    bool held_here;
  };
  const Case cases[] = {
      {"greater claim written first", "poste-2", 1, "poste-1", 0, false},
      {"greater claim written last", "poste-2", 0, "poste-1", 1, true},
      {"tie, this workstation last", "poste-2", 0, "poste-1", 0, true},
      {"tie, the other workstation last", "poste-1", 0, "poste-2", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sql("DELETE FROM mission_saisies");
    insert_entry("F1", c.first_device, c.first_claim);
    insert_entry("F2", c.last_device, c.last_claim);
    auto r = run(kTechLogin, {req("mission_saisie_save", saisie_args(project, "F3", json::array()))});
    if (c.held_here)
      EXPECT_TRUE(r[1].starts_with(R"({"ok":)")) << r[1];
    else
      EXPECT_EQ(r[1], error("Forbidden", "Cette mission est ouverte sur un autre de vos appareils."));
  }
}

// An agent's list holds his own missions only, and says whether another of his workstations holds his work.
TEST_F(MissionsIpc, AnAgentListsHisOwnMissionsAndWhereHisWorkIsHeld) {
  bind("agent");
  const json f1 = {{"cahierId", kBook}, {"fiche", "F1"}};
  insert_mission(kMine, mission_doc(me, json::array({f1})), "NULL", "2026-03-02");
  insert_mission(kRefused, mission_doc(kOtherAgent, json::array({{{"cahierId", kBook}, {"fiche", "F2"}}})), "NULL",
                 "2026-03-01");
  struct Case {
    const char* device;  // of the agent's entry on F1; null: no entry
    bool held_elsewhere;
  };
  for (const Case c : {Case{nullptr, false}, Case{"poste-1", false}, Case{"poste-2", true}}) {
    SCOPED_TRACE(c.device ? c.device : "no entry");
    sql("DELETE FROM mission_saisies");
    if (c.device) insert_entry("F1", c.device);
    auto r = run(kTechLogin, {req("mission_list", {{"projectId", project}})});
    const json list = json::parse(r[1]).at("ok");
    EXPECT_EQ(list.at("manager"), false);
    ASSERT_EQ(list.at("missions").size(), 1u) << r[1];
    EXPECT_EQ(list.at("missions")[0].at("id"), kMine);
    EXPECT_EQ(list.at("missions")[0].at("heldElsewhere"), c.held_elsewhere);
  }
}

// A mission or an entry that does not read is named by the list, whoever it is entrusted to, and the others are
// listed; where the agent's work is held is told from the entries that read.
TEST_F(MissionsIpc, AnUnreadableStoredMissionOrEntryIsNamedAndTheOthersListed) {
  bind("agent");
  insert_mission(kMine,
                 mission_doc(me, json::array({{{"cahierId", kBook}, {"fiche", "F1"}}, {{"cahierId", kBook}, {"fiche", "F2"}}})),
                 "NULL", "2026-03-02");
  insert_mission(kRefused, json{{"number", 1}}, "NULL", "2026-03-01");
  const std::string held = insert_entry("F1", "poste-2").first;
  const std::string damaged = insert_entry("F2", "poste-1").first;
  sql("UPDATE mission_saisies SET payload='[1,2,3]' WHERE id='" + damaged + "'");
  auto r = run(kTechLogin, {req("mission_list", {{"projectId", project}})});
  const json list = json::parse(r[1]).at("ok");
  ASSERT_EQ(list.at("missions").size(), 1u) << r[1];
  EXPECT_EQ(list.at("missions")[0].at("id"), kMine);
  EXPECT_EQ(list.at("missions")[0].at("heldElsewhere"), true);
  ASSERT_EQ(list.at("saisies").size(), 1u) << r[1];
  EXPECT_EQ(list.at("saisies")[0].at("id"), held);
  EXPECT_EQ(list.at("unreadable"), json::array({{{"id", kRefused}, {"refusal", "Mission locale illisible."}},
                                                {{"id", damaged}, {"refusal", "Mission locale illisible."}}}));
}

}  // namespace

}  // namespace unit_commands_missions_ipc
