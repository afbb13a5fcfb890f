// The ITE sheet commands through the built program's ipc front (local mode), with technician, reader and
// administrator accounts.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "database/schema/database.hpp"
#include "database/sql/connection.hpp"
#include "support/ipc_session.hpp"
#include "support/ipc_team.hpp"

namespace unit_commands_ite_sheets_ipc {
namespace {

using nlohmann::json;
using qv::test::kAdminLogin;
using qv::test::kReaderLogin;
using qv::test::kTechLogin;
using qv::test::req;

// Sends batches of commands as one account and compares the replies, often word for word, then
// reads the database directly to see what was really stored. In a batch the reply to the first
// request is r[1], as the numbers beside the requests show. The database lives on between the
// batches of a test, so ids and revisions follow from earlier replies and the order of requests
// matters. `inputs` and `save` build the requests, `ok` unpacks a success and `error` gives the
// exact line of a refusal.
std::string error(const char* code, const std::string& message) { return qv::test::error_line(code, message); }

// A set complete enough for the zone to be finished; tests change or remove single keys to get
// drafts and refusals. Measures are texts such as "40", since a JSON number is refused.
json inputs(const std::string& project) {
  return {{"projectId", project},       {"line", "Ligne 1"},       {"post", "Poste A"},
          {"zone", "CdV 12"},           {"electrification", "1,5KV"}, {"mounting", "Ligne"},
          {"technology", "Birail"},     {"frequency", "F2"},          {"termination", "CIT 1400CT1"},
          {"betType", "N.S1-BET-24-CC-4F"}, {"length", "40"},          {"resistanceEmission", "3"},
          {"resistanceReception", "10"}, {"measured_uvePlus", "60"},  {"shunt", "Fait"}};
}

// A null id or revision is left out of the arguments rather than sent as null: without an id a new
// sheet is created, and with an id the current revision must come along. `snapshot` set to true
// also stores a numbered version; the key is sent even when false because the command refuses a
// request without it.
json save(json in, json id = nullptr, json revision = nullptr, bool snapshot = false) {
  json args = {{"inputs", std::move(in)}, {"snapshot", snapshot}};
  if (!id.is_null()) args["id"] = std::move(id);
  if (!revision.is_null()) args["revision"] = std::move(revision);
  return req("save_ite_sheet", args);
}

// EXPECT is used because gtest's ASSERT needs a void function. After a failed check a null value
// is returned, so a later at() throws; a reply of {"ok":null} passes and also gives null.
json ok(const std::string& line) {
  json v = json::parse(line);
  EXPECT_TRUE(v.contains("ok")) << line;
  return v.value("ok", json());
}

class IteSheetsIpc : public qv::test::IpcTeamTest {
 protected:
  void SetUp() override { seed_team(2); }

  // Dumps the whole schema in a fixed order so that two states can be compared as text. COALESCE
  // is needed because automatic indexes have a NULL sql, and a NULL in a || chain would wipe out
  // their whole row.
  std::string schema() {
    std::string out;
    for (const auto& row : qv::test::sql_rows(db, "SELECT type||'|'||name||'|'||tbl_name||'|'||COALESCE(sql,'') FROM "
                                                  "sqlite_master ORDER BY type,name"))
      out += row[0] + "\n";
    return out;
  }
};

TEST_F(IteSheetsIpc, SaveCompleteReopenAttachAndDelete) {
  const std::string before = schema();
  auto r = run(kTechLogin, {
      save(inputs(project), nullptr, nullptr, true),  // 1: new sheet, version 1
  });
  const json first = ok(r[1]);
  const std::string id = first.at("id");
  EXPECT_EQ(first.at("revision"), 1);
  EXPECT_EQ(first.at("projectId"), project);
  EXPECT_EQ(first.at("completedAt"), nullptr);
  EXPECT_EQ(first.at("title"), "CdV 12 · Ligne 1");
  EXPECT_EQ(first.at("result").at("status"), "À VÉRIFIER");
  // The request carried none of these three values: the project's name is filled in, while the
  // company fields come back as empty texts rather than missing.
  EXPECT_EQ(first.at("inputs").at("projectName"), "Poste 12");
  EXPECT_EQ(first.at("inputs").at("companyName"), "");
  EXPECT_EQ(first.at("inputs").at("companyLogo"), "");
  // Compared as raw text because parsing sorts the keys, which would hide the order in which they
  // were sent.
  EXPECT_TRUE(r[1].starts_with(R"({"ok":{"projectId":")")) << r[1];
  EXPECT_EQ(sql("SELECT action FROM audit_events WHERE entity_id='" + id + "'"), "ite_version_saved");

  // Blank zone, missing line, a project name that contradicts the project and a key that is not
  // kept: the save accepts all four, but replaces the name and drops the key.
  json again = inputs(project);
  again["zone"] = "  ";
  again.erase("line");
  again["projectName"] = "Autre nom";
  again["interventionId"] = "x";
  r = run(kTechLogin, {
      save(again, id, 1),                                                             // 1: draft, revision 2
      req("set_ite_completed", {{"id", id}, {"revision", 2}, {"completed", true}}),  // 2: incomplete
  });
  const json draft = ok(r[1]);
  EXPECT_EQ(draft.at("revision"), 2);
  // A zone of two spaces counts as empty, so both halves of the title fall back to placeholder
  // words.
  EXPECT_EQ(draft.at("title"), "Nouvelle zone · Ligne à renseigner");
  EXPECT_EQ(draft.at("inputs").at("projectName"), "Poste 12");
  EXPECT_FALSE(draft.at("inputs").contains("interventionId"));
  EXPECT_EQ(draft.at("result").at("status"), "INCOMPLET");
  EXPECT_EQ(r[2], error("Validation", "Complétez les informations de calcul et le shunt avant de terminer la zone."));
  // The draft was incomplete: complete the original inputs again first.
  r = run(kTechLogin, {
      save(inputs(project), id, 2),                                                   // 1: revision 3
      req("set_ite_completed", {{"id", id}, {"revision", 3}, {"completed", true}}),  // 2: version 2, revision 4
      save(inputs(project), id, 4),                                                   // 3: completed
      req("set_ite_completed", {{"id", id}, {"revision", 3}, {"completed", false}}),  // 4: stale
      req("set_ite_completed", {{"id", id}, {"revision", 4}, {"completed", false}}),  // 5: reopened
      save(inputs(project), id, 5, true),                                             // 6: version 3
      req("ite_versions", {{"id", id}}),                                              // 7
      req("list_ite_sheets", {{"projectId", project}}),                               // 8
      req("list_ite_sheets", json::object()),                                         // 9
  });
  // Revisions run from 2 to 6 through this batch: each accepted save, completion or reopening adds
  // one, while the refused requests 3 and 4 add none.
  const json completed = ok(r[2]);
  EXPECT_NE(completed.at("completedAt"), nullptr);
  // Revision 4 was current, so this refusal comes from the completed state and not from staleness.
  EXPECT_EQ(r[3], error("Validation", "Cette zone est terminée. Reprenez-la avant de la modifier."));
  EXPECT_EQ(r[4], error("Validation", "Cette fiche a changé. Rouvrez-la."));
  EXPECT_EQ(ok(r[5]).at("completedAt"), nullptr);
  EXPECT_EQ(ok(r[6]).at("revision"), 6);
  const json versions = ok(r[7]).at("items");
  EXPECT_EQ(ok(r[7]).at("unreadable"), json::array());
  // Two saves asked for a version, and completing the zone stored the one in between; the newest
  // comes first.
  ASSERT_EQ(versions.size(), 3u);
  EXPECT_EQ(versions[0].at("version"), 3);
  EXPECT_EQ(versions[2].at("version"), 1);
  EXPECT_EQ(versions[1].at("author"), "lpetit");
  EXPECT_TRUE(r[7].starts_with(R"({"ok":{"items":[{"version":3,"inputs":{)")) << r[7];
  const json list = ok(r[8]);
  ASSERT_EQ(list.size(), 1u);
  // A list row holds no inputs or result. The time is copied from the reply itself, as the test
  // cannot know it.
  EXPECT_EQ(list[0], json({{"completedAt", nullptr}, {"id", id}, {"title", "CdV 12 · Ligne 1"}, {"revision", 6},
                           {"updatedAt", list[0].at("updatedAt")}}));
  EXPECT_EQ(ok(r[9]), json::array());
  // Six accepted changes give six events; the refused completion, save and reopening leave no
  // trace. Completing logs one event, though it stores a version too.
  EXPECT_EQ(sql("SELECT group_concat(action,',') FROM (SELECT action FROM audit_events WHERE entity_id='" + id +
                "' ORDER BY rowid)"),
            "ite_version_saved,ite_draft_saved,ite_draft_saved,ite_completed,ite_reopened,ite_version_saved");

  // Only the largest number is ever reused.
  r = run(kTechLogin, {
      req("delete_ite_version", {{"projectId", project}, {"id", id}, {"version", 3}}),  // 1
      save(inputs(project), id, 6, true),                                              // 2: version 3 again
      req("delete_ite_version", {{"projectId", project}, {"id", id}, {"version", 2}}),  // 3
      save(inputs(project), id, 7, true),                                              // 4: version 4
      req("delete_ite_version", {{"projectId", project}, {"id", id}, {"version", 2}}),  // 5: gone
      req("delete_ite_version", {{"projectId", other}, {"id", id}, {"version", 1}}),    // 6: other project
  });
  EXPECT_EQ(r[1], R"({"ok":null})");
  // A new number is the highest one left plus one. After 3 is deleted, 1 and 2 remain and 3 is
  // given again; after 2 is deleted, 1 and 3 remain and 4 follows, so the gap stays. Deleting a
  // version does not change the sheet's revision: the saves still go through with 6 and 7.
  EXPECT_EQ(sql("SELECT group_concat(version,',') FROM (SELECT version FROM ite_versions ORDER BY version)"), "1,3,4");
  EXPECT_EQ(r[5], error("Validation", "Cette version n’existe plus."));
  EXPECT_EQ(r[6], error("Validation", "Cette zone appartient à un autre chantier."));
  EXPECT_EQ(sql("SELECT count(*) FROM audit_events WHERE action='ite_version_deleted'"), "2");
  // The guard trigger is back exactly as the schema has it.
  EXPECT_EQ(schema(), before);

  // A sheet attached to no project: listed without project, saved only once attached.
  sql("INSERT INTO ite_sheets(id,title,input_json,result_json,revision,created_by,updated_by,created_at,updated_at) "
      "SELECT '11111111-1111-4111-8111-111111111111','Loose',input_json,result_json,1,created_by,updated_by,"
      "created_at,updated_at FROM ite_sheets WHERE id='" + id + "'");
  const std::string loose = "11111111-1111-4111-8111-111111111111";
  r = run(kTechLogin, {
      req("list_ite_sheets", {{"projectId", nullptr}}),                                           // 1
      save(inputs(project), loose, 1),                                                            // 2
      req("attach_ite_sheet", {{"id", loose}, {"revision", 2}, {"projectId", other}}),            // 3: stale
      req("attach_ite_sheet", {{"id", loose}, {"revision", 1}, {"projectId", other}}),            // 4
      req("attach_ite_sheet", {{"id", loose}, {"revision", 2}, {"projectId", project}}),          // 5: attached
      save(inputs(project), loose, 2),                                                            // 6: other project
      req("delete_ite_sheet", {{"projectId", project}, {"id", loose}, {"revision", 2}}),          // 7
      req("delete_ite_sheet", {{"projectId", other}, {"id", loose}, {"revision", 1}}),            // 8: stale
      req("delete_ite_sheet", {{"projectId", other}, {"id", loose}, {"revision", 2}}),            // 9
      req("get_ite_sheet", {{"id", loose}}),                                                      // 10
      req("reset_ite_project", {{"projectId", project}}),                                        // 11
      req("reset_ite_project", {{"projectId", project}}),                                        // 12
  });
  const json loose_list = ok(r[1]);
  ASSERT_EQ(loose_list.size(), 1u);
  EXPECT_EQ(loose_list[0].at("id"), loose);
  EXPECT_EQ(r[2], error("Validation", "Cette fiche appartient à un autre chantier ou doit d’abord être rattachée."));
  // The same words cover two causes: here the revision is wrong while the sheet is still free, and
  // in request 5 the revision is right but a project is already set.
  EXPECT_EQ(r[3], error("Validation", "La fiche a changé ou possède déjà un chantier."));
  EXPECT_EQ(r[4], R"({"ok":null})");
  EXPECT_EQ(r[5], error("Validation", "La fiche a changé ou possède déjà un chantier."));
  EXPECT_EQ(r[6], error("Validation", "Cette fiche appartient à un autre chantier ou doit d’abord être rattachée."));
  // Requests 7 and 8 each get one condition wrong, first the project, then the revision; request 9
  // has both right and shows that attaching raised the revision to 2.
  EXPECT_EQ(r[7], error("Validation", "Cette zone a changé ou appartient à un autre chantier. Rouvrez-la avant de la "
                                      "supprimer."));
  EXPECT_EQ(r[8], error("Validation", "Cette zone a changé ou appartient à un autre chantier. Rouvrez-la avant de la "
                                      "supprimer."));
  EXPECT_EQ(r[9], R"({"ok":null})");
  EXPECT_EQ(r[10], error("Validation", "Fiche introuvable."));
  // The answer is the number of sheets removed: the loose one is already gone, so one is left, and
  // a second reset finds nothing and still succeeds.
  EXPECT_EQ(r[11], R"({"ok":1})");
  EXPECT_EQ(r[12], R"({"ok":0})");
  EXPECT_EQ(sql("SELECT count(*) FROM ite_versions"), "0");
  EXPECT_EQ(sql("SELECT count(*) FROM audit_events WHERE action IN('ite_attached','ite_sheet_deleted',"
                "'ite_project_reset')"),
            "4");
  EXPECT_EQ(sql("SELECT count(*) FROM sync_outbox"), "0");
  EXPECT_EQ(schema(), before);
  // The trigger is the migration's own, as a fresh database has it.
  auto fresh = qv::database::open_database(":memory:");
  ASSERT_TRUE(fresh);
  EXPECT_EQ(sql("SELECT sql FROM sqlite_master WHERE name='ite_version_no_delete'"),
            *fresh->query_row<std::string>("SELECT sql FROM sqlite_master WHERE name='ite_version_no_delete'"));
}

TEST_F(IteSheetsIpc, RefusalsChangeNothing) {
  auto r = run(kTechLogin, {save(inputs(project))});
  const std::string id = ok(r[1]).at("id");
  sql("INSERT INTO sites VALUES('s1','" + other + "','{}',1,'t','t');"
      "INSERT INTO installations VALUES('i-other','" + other + "','s1','{}',1,'t','t')");
  json no_project = inputs(project);
  no_project.erase("projectId");
  json foreign = inputs(project);
  foreign["installationId"] = "i-other";
  json empty_installation = inputs(project);
  empty_installation["installationId"] = "";
  json number_value = inputs(project);
  number_value["length"] = 40;
  r = run(kTechLogin, {
      save(no_project),                                                            // 1
      save(foreign),                                                               // 2
      save(inputs(project), id),                                                  // 3: no revision
      save(inputs(project), id, 7),                                               // 4: stale
      save(inputs(project), "22222222-2222-4222-8222-222222222222", 1),           // 5
      save(inputs("33333333-3333-4333-8333-333333333333")),                       // 6
      save(number_value),                                                          // 7
      req("save_ite_sheet", {{"inputs", inputs(project)}}),                        // 8: no snapshot
      save(empty_installation, id, 1),                                            // 9: stored as none
      req("print_ite", {{"bytes", json::array({37, 80, 68, 70, 45})}}),           // 10: no window
      req("calculate_ite", {{"inputs", {{"line", "L"}}}}),                         // 11
      req("delete_ite_version", {{"projectId", project}, {"id", id}, {"version", 2.0}}),  // 12
      req("set_ite_completed", {{"id", id}, {"revision", 2}, {"completed", 1}}),  // 13
  });
  EXPECT_EQ(r[1], error("Validation", "Créez ou sélectionnez un chantier avant de saisir une fiche ITE."));
  EXPECT_EQ(r[2], error("Validation", "Le rattachement doit appartenir au même chantier."));
  // Leaving the revision out for an existing sheet is treated like a stale one, so a caller cannot
  // overwrite a sheet without naming the state it read.
  EXPECT_EQ(r[3], error("Validation", "Cette fiche a changé dans une autre fenêtre. Rouvrez-la avant de poursuivre."));
  EXPECT_EQ(r[4], error("Validation", "Cette fiche a changé dans une autre fenêtre. Rouvrez-la avant de poursuivre."));
  EXPECT_EQ(r[5], error("Validation", "Fiche introuvable."));
  EXPECT_EQ(r[6], error("Validation", "Sélectionnez un chantier existant."));
  // A wrong type is refused while the arguments are decoded, hence the different shape of the
  // reply, which has no error code.
  EXPECT_TRUE(r[7].starts_with(R"({"error":"invalid args `inputs` for command `save_ite_sheet`: )")) << r[7];
  EXPECT_EQ(r[8], R"({"error":"invalid args `snapshot` for command `save_ite_sheet`: command save_ite_sheet missing )"
                  R"(required key snapshot"})");
  // Success with revision 1 shows that the refused saves before it did not advance the sheet.
  EXPECT_EQ(ok(r[9]).at("revision"), 2);
  EXPECT_EQ(r[10], R"({"error":"current webview is not a WebviewWindow"})");
  EXPECT_EQ(ok(r[11]).at("status"), "INCOMPLET");
  // Types are strict: 2.0 is not taken as an integer, nor 1 in the next check as a boolean.
  EXPECT_TRUE(r[12].starts_with(R"({"error":"invalid args `version` for command `delete_ite_version`)")) << r[12];
  EXPECT_TRUE(r[13].starts_with(R"({"error":"invalid args `completed` for command `set_ite_completed`)")) << r[13];
  EXPECT_EQ(sql("SELECT installation_id IS NULL FROM ite_sheets"), "1");
  EXPECT_EQ(sql("SELECT count(*) FROM ite_sheets"), "1");

  // The reader reads but writes nothing.
  r = run(kReaderLogin, {
      req("get_ite_sheet", {{"id", id}}),
      save(inputs(project), id, 2),
      req("set_ite_completed", {{"id", id}, {"revision", 2}, {"completed", true}}),
      req("attach_ite_sheet", {{"id", id}, {"revision", 2}, {"projectId", project}}),
      req("delete_ite_sheet", {{"projectId", project}, {"id", id}, {"revision", 2}}),
      req("delete_ite_version", {{"projectId", project}, {"id", id}, {"version", 1}}),
      req("reset_ite_project", {{"projectId", project}}),
  });
  EXPECT_EQ(ok(r[1]).at("id"), id);
  EXPECT_EQ(r[2], error("Forbidden", "Le compte lecteur ne peut pas modifier les fiches."));
  // The role is checked before the version is looked up: this sheet has no version 1, yet request
  // 6 is answered with Forbidden, not with a missing version.
  for (int i = 3; i <= 7; ++i) EXPECT_EQ(r[i], error("Forbidden", "Le compte lecteur est en consultation seule.")) << i;

  // A closed project, an unreachable project, stored texts that cannot be read.
  sql("UPDATE projects SET status='archived' WHERE id='" + project + "'");
  r = run(kTechLogin, {save(inputs(project), id, 2)});
  EXPECT_EQ(r[1], error("Validation", "Ce chantier est terminé ou archivé. Rouvrez-le pour le modifier."));
  // The project is opened again so that only the damaged result, a number where a text belongs,
  // can cause the next refusals.
  sql("UPDATE projects SET status='active' WHERE id='" + project + "';"
      "UPDATE ite_sheets SET result_json='{\"status\":1}' WHERE id='" + id + "'");
  r = run(kTechLogin, {req("get_ite_sheet", {{"id", id}}), req("ite_versions", {{"id", id}})});
  EXPECT_EQ(r[1], error("Storage", "Cette fiche ITE ne peut pas être lue."));
  // The sheet has no versions, so it is the sheet's own text that stops the listing.
  EXPECT_EQ(r[2], error("Storage", "Cette fiche ITE ne peut pas être lue."));
  sql("INSERT INTO project_tombstones VALUES('" + project + "')");
  r = run(kTechLogin, {req("get_ite_sheet", {{"id", id}}), req("list_ite_sheets", {{"projectId", project}})});
  const std::string refused =
      "Chantier non autorisé ou habilitation locale à synchroniser. Les données et modifications en attente sont "
      "conservées.";
  // The result is still unreadable, but the access check comes first and hides that; the list too
  // answers with an error, not with an empty array.
  EXPECT_EQ(r[1], error("Forbidden", refused));
  EXPECT_EQ(r[2], error("Forbidden", refused));
}

TEST_F(IteSheetsIpc, UnreadableVersionsAndRecordsThatHoldTheSheet) {
  auto r = run(kTechLogin, {save(inputs(project), nullptr, nullptr, true)});
  const std::string id = ok(r[1]).at("id");
  r = run(kTechLogin, {save(inputs(project), id, 1, true)});
  // A version that does not read is named; the others are listed.
  sql("INSERT INTO ite_versions(id,sheet_id,version,input_json,result_json,created_by,created_at) SELECT "
      "'99999999-9999-4999-8999-999999999999',sheet_id,9,'[]',result_json,created_by,created_at FROM ite_versions "
      "WHERE version=1");
  r = run(kTechLogin, {req("ite_versions", {{"id", id}})});
  EXPECT_EQ(ok(r[1]).at("items").size(), 2u) << r[1];
  // Unlike a damaged sheet, a damaged version does not fail the command: its input, an array where
  // an object belongs, is reported by id and refusal beside the two good ones.
  EXPECT_EQ(ok(r[1]).at("unreadable"), json::array({{{"id", "99999999-9999-4999-8999-999999999999"},
                                                     {"refusal", "Cette fiche ITE ne peut pas être lue."}}}));
  // A version that a project record draws on keeps the sheet: the foreign key refuses, the storage error is
  // answered and nothing is removed.
  sql("INSERT INTO project_record_sources SELECT id,'" + project + "','sha','ite','{}' FROM ite_versions WHERE "
      "version=1");
  r = run(kTechLogin, {req("delete_ite_sheet", {{"projectId", project}, {"id", id}, {"revision", 2}})});
  EXPECT_EQ(r[1], error("Storage", "Impossible d’effectuer cette opération. Réessayez."));
  // Versions 1, 2 and the inserted 9 are all still there, and the trigger with them: a failed
  // deletion must not leave the versions without their guard.
  EXPECT_EQ(sql("SELECT count(*) FROM ite_versions"), "3");
  EXPECT_EQ(sql("SELECT count(*) FROM sqlite_master WHERE name='ite_version_no_delete'"), "1");
}

}  // namespace

}  // namespace unit_commands_ite_sheets_ipc
