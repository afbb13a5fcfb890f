// The planning commands through the built program's ipc front, on a local profile: an administrator who
// keeps the planning, a technician and a reader.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/ipc_session.hpp"

namespace unit_commands_planning_ipc {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using qv::test::find_database;
using qv::test::req;
using qv::test::TempDir;

// Gives the complete output line, so comparisons with it are on the exact text and not on parsed
// JSON.
std::string error(const char* code, const std::string& message) { return qv::test::error_line(code, message); }

// Both logins must match the accounts created in SetUp.
const json kAdminLogin = {{"username", "admin"}, {"password", "un mot de passe solide"}};
const json kReaderLogin = {{"username", "proux"}, {"password", "mot de passe de Paul"}};
// The event's id is derived from the mission's: lower case, with the 4 that opens the third group
// turned into 8 (4C1B gives 8c1b). The same mission therefore leads to the same event id each
// time.
const std::string kMission = "0B3F6C9E-5D2A-4C1B-9E7F-2A6D8C4B1E00";
const std::string kMissionEvent = "0b3f6c9e-5d2a-8c1b-9e7f-2a6d8c4b1e00";

// A valid event by default; changes replaces whole top-level keys. The author and date fields hold
// made-up values so that a test can see the program put its own in their place.
json event(json changes = json::object()) {
  json e = {{"kind", "intervention"},       {"title", "Visite PN 4"},
            {"start", "2026-03-02T08:00"},  {"end", "2026-03-02T12:00"},
            {"createdBy", "quelqu’un"},     {"createdAt", "2000-01-01T00:00:00+00:00"},
            {"updatedBy", "quelqu’un"},     {"updatedAt", "2000-01-01T00:00:00+00:00"}};
  e.update(changes);
  return e;
}

// A null id or mission is left out of the arguments and not sent as null. Without an id the save
// creates an event; with one it updates that event.
json save(const std::string& project, json id, std::int64_t revision, json ev, json mission = nullptr) {
  json args = {{"projectId", project}, {"expectedRevision", revision}, {"event", std::move(ev)}};
  if (!id.is_null()) args["id"] = std::move(id);
  if (!mission.is_null()) args["missionId"] = std::move(mission);
  return req("planning_save", args);
}

class PlanningIpc : public ::testing::Test {
 protected:
  // Replies are numbered from 0, so the two projects are the fourth and fifth. The database is
  // looked for after the run because the program creates it, and the administrator's id is read
  // from it since events are stamped with ids and not user names.
  void SetUp() override {
    auto r = qv::test::run_ipc(dir.path(), {
        req("create_admin", {{"input", json::array({"Alice", "Martin", "admin", "un mot de passe solide"})}}),
        req("create_user", {{"input", json::array({"Paul", "Roux", "proux", "mot de passe de Paul", "reader", "", ""})}}),
        req("login", kAdminLogin),
        req("save_project", {{"input", {{"name", "Poste 12"}, {"number", "N-1"}, {"status", "active"}, {"details", json::object()}}}}),
        req("save_project", {{"input", {{"name", "Poste 13"}, {"number", "N-2"}, {"status", "active"}, {"details", json::object()}}}}),
    });
    project = r.replies.at(3).at("ok").get<std::string>();
    other = r.replies.at(4).at("ok").get<std::string>();
    db = find_database(dir.path() / "data");
    ASSERT_FALSE(db.empty());
    admin = sql("SELECT id FROM users WHERE username='admin'");
  }
  std::vector<std::string> run(const json& login, std::vector<json> requests) {
    requests.insert(requests.begin(), req("login", login));
    return qv::test::run_ipc(dir.path(), requests).lines;
  }
  // Goes straight to the database file, past the program's checks. Tests also use it to put rows
  // into states that the commands would not write.
  std::string sql(const std::string& text) { return qv::test::sql_text(db, text); }

  TempDir dir;
  std::string project;
  // A second project, for trying to reach an event or a mission from the wrong one.
  std::string other;
  std::string admin;
  fs::path db;
};

TEST_F(PlanningIpc, MissionEventOnceThenRuleMessages) {
  // The first save passes with an expected revision of 99, so that number is not checked on
  // creation. The second names the same mission in braces and lower case for another project and
  // is still recognised as already planned.
  auto r = run(kAdminLogin, {
      save(project, nullptr, 99, event(), kMission),                                            // 1
      save(other, nullptr, 0, event(), "{0b3f6c9e-5d2a-4c1b-9e7f-2a6d8c4b1e00}"),               // 2
      save(project, nullptr, 0, event(), "abc"),                                                // 3
      save(project, nullptr, 0, event({{"title", std::string(301, 't')}})),                     // 4
      save(project, nullptr, 0, event({{"end", "2026-03-02T07:59"}})),                          // 5
      save(project, nullptr, 0, event({{"start", "2026-03-02T08:00:00"}})),                     // 6
      save(project, nullptr, 0, event({{"kind", "conge"}})),                                    // 7
      save(project, nullptr, 0, event({{"kind", "Intervention"}})),                             // 8
      save(project, nullptr, 0, event({{"allDay", true}, {"start", "2026-03-01"}, {"end", "2026-05-02"}})),  // 9
  });
  const json created = json::parse(r[1]).at("ok");
  EXPECT_EQ(created.at("id"), kMissionEvent);
  EXPECT_EQ(created.at("revision"), 1);
  EXPECT_EQ(created.at("sync"), "pending");
  EXPECT_EQ(created.at("changed"), true);
  const json& stamped = created.at("event");
  // The author sent by the caller is ignored in favour of the logged-in user's id.
  EXPECT_EQ(stamped.at("createdBy"), admin);
  EXPECT_EQ(stamped.at("updatedBy"), admin);
  EXPECT_EQ(stamped.at("createdAt"), stamped.at("updatedAt"));
  EXPECT_NE(stamped.at("createdAt"), "2000-01-01T00:00:00+00:00");
  EXPECT_TRUE(stamped.at("createdAt").get<std::string>().ends_with("+00:00"));
  // Replies have their keys in alphabetical order, while the stored payload checked below starts
  // with kind and title. An allDay that was not sent comes back as false.
  EXPECT_TRUE(r[1].starts_with(R"({"ok":{"changed":true,"event":{"allDay":false,)")) << r[1];

  EXPECT_EQ(r[2], error("Validation", "Cette mission est déjà au planning : rechargez-le."));
  EXPECT_EQ(r[3], error("Validation", "Mission invalide."));
  EXPECT_EQ(r[4], error("Validation", "Événement incomplet : intitulé manquant ou trop long."));
  EXPECT_EQ(r[5], error("Validation", "Événement incomplet : la fin doit suivre le début."));
  // Seconds are refused: a timed event's start stops at the minutes.
  EXPECT_EQ(r[6], error("Validation", "Événement incomplet : début ou fin invalide."));
  // "conge" is a known kind but needs an agent, unlike the next case, where the capital letter in
  // "Intervention" makes the kind unknown.
  EXPECT_EQ(r[7], error("Validation", "Événement incomplet : congé ou absence sans agent."));
  EXPECT_EQ(r[8], error("Validation", "Événement incomplet : type d'événement inconnu."));
  // Both end days count: 31 in March, 30 in April and 2 in May make 63, one more than allowed.
  EXPECT_EQ(r[9], error("Validation", "Événement incomplet : événement trop long (62 jours au plus)."));

  // Nine saves, one row: the refused ones left nothing behind, and the audit holds a single entry
  // for this event.
  EXPECT_EQ(sql("SELECT count(*) FROM planning_events"), "1");
  EXPECT_EQ(sql("SELECT project_id||'|'||revision FROM planning_events"), project + "|1");
  const std::string payload = sql("SELECT payload FROM planning_events");
  EXPECT_TRUE(payload.starts_with(R"({"kind":"intervention","title":"Visite PN 4",)")) << payload;
  EXPECT_TRUE(payload.ends_with(R"(","updatedAt":")" + stamped.at("updatedAt").get<std::string>() + "\"}")) << payload;
  EXPECT_EQ(sql("SELECT count(*) FROM audit_events WHERE action='planning.save' AND entity_type='planning_event' "
                "AND entity_id='" + kMissionEvent + "'"),
            "1");
  EXPECT_EQ(sql("SELECT count(*) FROM sync_outbox"), "0");  // no central profile bound

  // Even after its event is withdrawn, a mission stays planned.
  r = run(kAdminLogin, {
      save(project, kMissionEvent, 1,
           event({{"deleted", true}, {"createdBy", admin}, {"createdAt", stamped.at("createdAt")}})),
      save(project, nullptr, 0, event(), kMission),
  });
  // Withdrawing is an ordinary update with deleted set, so it takes the current revision and adds
  // one. It also has to repeat the stored author and creation date, or it would be refused as
  // inconsistent.
  EXPECT_EQ(json::parse(r[1]).at("ok").at("revision"), 2) << r[1];
  EXPECT_EQ(r[2], error("Validation", "Cette mission est déjà au planning : rechargez-le."));
}

TEST_F(PlanningIpc, ArgumentsAreReadBeforeAnyGuard) {
  json no_created_at = event();
  no_created_at.erase("createdAt");
  // Calls run_ipc directly because run would log in first. Replies are therefore counted from 0
  // here.
  auto r = qv::test::run_ipc(dir.path(), {
      save(project, nullptr, 0, no_created_at),
      req("planning_save", {{"projectId", project}, {"event", event()}}),
      req("planning_save", {{"projectId", project}, {"expectedRevision", 1.5}, {"event", event()}}),
      save(project, nullptr, 0, event()),
  });
  // An argument that cannot be read gives a plain string under "error", without a code.
  auto text_error = [](const std::string& text) { return json({{"error", text}}).dump(); };
  EXPECT_EQ(r.lines[0], text_error("invalid args `event` for command `planning_save`: missing field `createdAt`"));
  EXPECT_EQ(r.lines[1], text_error("invalid args `expectedRevision` for command `planning_save`: command planning_save "
                                   "missing required key expectedRevision"));
  // 1.5 is a number but not a whole one. Only the start of the message is compared.
  EXPECT_TRUE(r.lines[2].starts_with(R"({"error":"invalid args `expectedRevision` for command `planning_save`: )"))
      << r.lines[2];
  // The one well-formed request is the one that meets the locked session, which shows that the
  // other three were stopped before that check.
  EXPECT_EQ(r.lines[3], error("Session", "Session verrouillée. Connectez-vous pour continuer."));
}

TEST_F(PlanningIpc, UpdatesRevisionsListAndSeen) {
  auto r = run(kAdminLogin, {save(project, nullptr, 0, event())});
  const std::string id = json::parse(r[1]).at("ok").at("id");
  r = run(kAdminLogin, {
      save(project, id, 0, event({{"notes", "a"}})),                          // 1: one below
      save(project, id, 2, event({{"notes", "a"}})),                          // 2: one above
      save(other, id, 1, event({{"notes", "a"}})),                            // 3: other project
      save(project, "inconnu", 1, event()),                                   // 4
      save(project, id, 1, event({{"createdAt", "2001-01-01T00:00:00+00:00"}})),  // 5: identity moved
      req("planning_list", {{"projectId", project}}),                        // 6
  });
  // The expected revision must equal the stored one: with 1 stored, 0 and 2 are both refused.
  EXPECT_EQ(r[1], error("Validation", "Le planning a changé entre-temps : rechargez-le avant de continuer."));
  EXPECT_EQ(r[2], error("Validation", "Le planning a changé entre-temps : rechargez-le avant de continuer."));
  EXPECT_EQ(r[3], error("Validation", "Événement d’un autre chantier."));
  EXPECT_EQ(r[4], error("Validation", "Événement introuvable."));
  // The saves before this one also carried a wrong author and creation date but were refused for
  // their revision, project or id. Those checks therefore come before the comparison of identity.
  EXPECT_EQ(r[5], error("Validation", "Événement incohérent : rechargez le planning."));
  const json list = json::parse(r[6]).at("ok");
  ASSERT_EQ(list.at("items").size(), 1u);
  const json& item = list.at("items")[0];
  EXPECT_EQ(item.at("id"), id);
  EXPECT_EQ(item.at("revision"), 1);
  EXPECT_EQ(item.at("sync"), nullptr);
  // The user's own save does not count as a change for them, even before their first
  // planning_seen.
  EXPECT_EQ(item.at("changed"), false);
  EXPECT_EQ(list.at("me"), admin);
  EXPECT_EQ(list.at("canManage"), true);
  EXPECT_EQ(list.at("seenAt"), nullptr);
  EXPECT_EQ(sql("SELECT revision FROM planning_events"), "1");

  // An update keeps its identity fields as stored and adds one to the revision.
  json kept = list.at("items")[0].at("event");
  kept["notes"] = "Prévoir la nacelle";
  r = run(kAdminLogin, {save(project, id, 1, kept), req("planning_seen", {{"projectId", project}}),
                        req("planning_list", {{"projectId", project}})});
  EXPECT_EQ(json::parse(r[1]).at("ok").at("revision"), 2);
  EXPECT_EQ(r[2], R"({"ok":null})");
  const json seen = json::parse(r[3]).at("ok");
  EXPECT_TRUE(seen.at("seenAt").is_string());
  EXPECT_EQ(seen.at("items")[0].at("event").at("notes"), "Prévoir la nacelle");

  // Someone else's later save is marked changed; the reader consults and marks, but does not save.
  sql("UPDATE planning_events SET payload=json_set(payload,'$.updatedBy','autre','$.updatedAt',"
      "'2999-01-01T00:00:00Z')");
  r = run(kReaderLogin, {
      req("planning_list", {{"projectId", project}}),
      save(project, id, 2, kept),
      req("planning_seen", {{"projectId", project}}),
      req("planning_list", {{"projectId", project}}),
  });
  const json reader_list = json::parse(r[1]).at("ok");
  EXPECT_EQ(reader_list.at("canManage"), false);
  // The administrator's mark from the previous run does not show here.
  EXPECT_EQ(reader_list.at("seenAt"), nullptr);  // the mark is per user
  EXPECT_EQ(r[2], error("Forbidden", "Le compte lecteur est en consultation seule."));
  EXPECT_EQ(r[3], R"({"ok":null})");
  EXPECT_EQ(json::parse(r[4]).at("ok").at("items")[0].at("changed"), true) << r[4];

  // Withdrawn: no longer listed, its row kept, any later save refused.
  r = run(kAdminLogin, {
      save(project, id, 2, event({{"deleted", true}, {"createdBy", admin},
                                   {"createdAt", kept.at("createdAt")}})),
      req("planning_list", {{"projectId", project}}),
      save(project, id, 3, event({{"deleted", true}, {"createdBy", admin}, {"createdAt", kept.at("createdAt")}})),
  });
  EXPECT_EQ(json::parse(r[1]).at("ok").at("revision"), 3) << r[1];
  EXPECT_EQ(json::parse(r[2]).at("ok").at("items").size(), 0u);
  // Revision 3 is the current one, so the refusal comes from the withdrawal and not from a stale
  // revision.
  EXPECT_EQ(r[3], error("Validation", "Cet événement a été retiré du planning."));
  // The refused save did not move the revision.
  EXPECT_EQ(sql("SELECT revision FROM planning_events"), "3");

  // A row that does not read is named by the list (withdrawn or not, it cannot tell).
  sql("UPDATE planning_events SET payload='{}'");
  r = run(kAdminLogin, {req("planning_list", {{"projectId", project}})});
  const json unreadable = json::parse(r[1]).at("ok");
  EXPECT_EQ(unreadable.at("items"), json::array());
  // The row was withdrawn, but that flag was in the payload just overwritten. It is reported
  // beside the items, so one bad row does not make the whole list fail.
  EXPECT_EQ(unreadable.at("unreadable"), json::array({{{"id", id}, {"refusal", "Événement local illisible."}}}));
  // The log names the table, the event and the project, enough to find the row by hand.
  EXPECT_NE(qv::test::program_log(dir.path()).find("Ligne illisible : table planning_events, id " + id + ", chantier " + project),
            std::string::npos);
}

TEST_F(PlanningIpc, ClosedProjectAndExportRefusals) {
  // Set in the database between two runs; the next run reads it at the first save.
  sql("UPDATE projects SET status='archived' WHERE id='" + other + "'");
  auto r = run(kAdminLogin, {
      save(other, nullptr, 0, event()),
      save("pas-un-chantier", nullptr, 0, event()),
      req("planning_save_file", {{"projectId", project}, {"bytes", json::array({1, 2, 3})}, {"fileName", "p.pdf"}}),
      req("planning_save_file", {{"projectId", project}, {"bytes", json::array({256})}, {"fileName", "p.pdf"}}),
      req("planning_save_file", {{"projectId", project}, {"bytes", json::array({37, 80, 68, 70, 45})}, {"fileName", "p.pdf"}}),
  });
  EXPECT_EQ(r[1], error("Validation", "Ce chantier est terminé ou archivé. Rouvrez-le pour le modifier."));
  EXPECT_EQ(r[2], error("Validation", "Sélectionnez un chantier existant."));
  // The values are valid bytes, so they pass argument reading and it is the command that refuses
  // them.
  EXPECT_EQ(r[3], error("Validation", "Export du planning invalide."));
  // 256 is one more than a byte can hold, so it fails earlier, as an unreadable argument.
  EXPECT_TRUE(r[4].starts_with(R"({"error":"invalid args `bytes` for command `planning_save_file`: )")) << r[4];
  // Without a window no dialog can be shown: said so, nothing written.
  EXPECT_TRUE(r[5].starts_with(R"({"error":{"code":)")) << r[5];
}

}  // namespace

}  // namespace unit_commands_planning_ipc
