// The backfill repairs of a push pass: maintenance sheets, battery tests and work sheets saved before the
// workstation was bound reach the platform at the next cycle, a sheet adopted by the bound account first; a
// test kept local-only in this run and a sheet that fails its check stay here.

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/sync_workstation.hpp"

namespace unit_commands_sync_backfill {
namespace {

using nlohmann::json;
using qv::sync_test::kDevice;
using qv::sync_test::kOrganization;
using qv::sync_test::Workstation;

json battery_doc() {
  return {{"date", "2025-03-14"},
          {"enregistrements", json::array({{{"points", json::array({json::array({0, 12.5, 3, 4})})}}})},
          {"zNotes", "libre"}};
}

// The project granted, and queued by its next save: the project now takes part in replication.
void grant(Workstation& a, const std::string& project) {
  a.exec("INSERT INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,expires_at) VALUES('" +
         project + "',1,1,0,4102444800)");
  a.ok("save_project", {{"input",
                         {{"id", project},
                          {"revision", a.number("SELECT revision FROM projects WHERE id='" + project + "'")},
                          {"name", "Poste 12 bis"},
                          {"number", "N-12"},
                          {"status", "active"},
                          {"details", json::object()}}}});
}

// Bound, and the project granted.
void bind_and_grant(Workstation& a, const std::string& project) {
  a.bind();
  grant(a, project);
}

TEST(Backfill, RecordsSavedBeforeTheBindingArePushedAtTheNextCycle) {
  qv::fakes::SyncPlatform platform{kOrganization};
  Workstation a{platform, "jeton-a", kDevice, "Alice", /*bound=*/false};
  const std::string project = a.create_project("Poste 12", "N-12");
  const std::string poste = a.add_poste(project);
  const json sheet = {{"typeId", "bsp"}, {"posteId", poste}, {"repere", "P 1"}, {"items", json::array()}};
  const std::string adopted =
      a.ok("maintenance_save", {{"projectId", project}, {"expectedRevision", 0}, {"sheet", sheet}}).at("id");
  json broken_sheet = sheet;
  broken_sheet["repere"] = "P 2";
  const std::string broken =
      a.ok("maintenance_save", {{"projectId", project}, {"expectedRevision", 0}, {"sheet", broken_sheet}}).at("id");
  // Another author, and a sheet that no longer passes its check.
  a.exec("UPDATE maintenance_sheets SET payload=json_set(payload,'$.createdBy','quelqu’un d’autre') WHERE id='" +
         adopted + "';UPDATE maintenance_sheets SET payload=json_set(payload,'$.typeId','') WHERE id='" + broken + "'");
  const std::string shared =
      a.ok("battery_test_save", {{"projectId", project}, {"expectedRevision", 0}, {"doc", battery_doc()}}).at("id");
  const std::string kept = a.ok("battery_test_save", {{"projectId", project},
                                                      {"expectedRevision", 0},
                                                      {"doc", battery_doc()},
                                                      {"localOnly", true}})
                               .at("id");
  const std::string sheet_of_work =
      a.ok("work_sheet_save", {{"projectId", project},
                               {"expectedRevision", 0},
                               {"doc", {{"docType", "fiche"}, {"date", "2026-05-28"}, {"lignes", json::array({"a"})}}}})
          .at("id");
  ASSERT_EQ(a.number("SELECT count(*) FROM sync_outbox"), 0);

  bind_and_grant(a, project);
  const json r = a.call("business_sync_run");
  ASSERT_TRUE(r.contains("ok")) << r;

  EXPECT_EQ(a.text("SELECT json_extract(payload,'$.createdBy') FROM maintenance_sheets WHERE id='" + adopted + "'"),
            a.account);
  const json pushed = platform.state("fiche_maintenance", adopted);
  ASSERT_TRUE(pushed.is_object());
  EXPECT_EQ(pushed["payload"]["data"]["sheet"]["createdBy"], a.account);
  EXPECT_TRUE(platform.state("battery_test", shared).is_object());
  const json work = platform.state("fiche_travail", sheet_of_work);
  ASSERT_TRUE(work.is_object());
  EXPECT_EQ(work["payload"]["data"]["doc"]["lignes"], json::array({"a"}));
  // Skipped, and examined again at every cycle: nothing queued for them.
  EXPECT_TRUE(platform.state("fiche_maintenance", broken).is_null());
  EXPECT_TRUE(platform.state("battery_test", kept).is_null());
  EXPECT_EQ(a.number("SELECT count(*) FROM sync_outbox WHERE entity_id IN('" + broken + "','" + kept + "')"), 0);

  // The next cycle queues nothing more.
  const auto rows = a.number("SELECT count(*) FROM sync_outbox");
  ASSERT_TRUE(a.call("business_sync_run").contains("ok"));
  EXPECT_EQ(a.number("SELECT count(*) FROM sync_outbox"), rows);
}

// Sheets stored by an older program: one without an author and one whose author is not a text are the bound
// account's at the push, one whose stored form is not an object stays here; the cycle goes through.
TEST(Backfill, SheetsWithoutATextAuthorAreAdoptedAndOneNotAnObjectIsSkipped) {
  qv::fakes::SyncPlatform platform{kOrganization};
  Workstation a{platform, "jeton-a", kDevice, "Alice", /*bound=*/false};
  const std::string project = a.create_project("Poste 12", "N-12");
  const std::string poste = a.add_poste(project);
  auto save = [&](const std::string& repere) {
    const json sheet = {{"typeId", "bsp"}, {"posteId", poste}, {"repere", repere}, {"items", json::array()}};
    return a.ok("maintenance_save", {{"projectId", project}, {"expectedRevision", 0}, {"sheet", sheet}})
        .at("id")
        .get<std::string>();
  };
  const std::string unsigned_sheet = save("P 1");
  const std::string numbered = save("P 2");
  const std::string listed = save("P 3");
  // The settings of the sheets, saved here too.
  a.ok("maintenance_settings_save", {{"projectId", project}, {"settings", {{"footers", {{"bsp", "Pied de fiche"}}}}}});
  a.exec("UPDATE maintenance_sheets SET payload=json_remove(payload,'$.createdBy') WHERE id='" + unsigned_sheet +
         "';UPDATE maintenance_sheets SET payload=json_set(payload,'$.createdBy',5) WHERE id='" + numbered +
         "';UPDATE maintenance_sheets SET payload='[]' WHERE id='" + listed + "'");
  bind_and_grant(a, project);
  const json r = a.call("business_sync_run");
  ASSERT_TRUE(r.contains("ok")) << r;
  for (const std::string& id : {unsigned_sheet, numbered}) {
    const json pushed = platform.state("fiche_maintenance", id);
    ASSERT_TRUE(pushed.is_object()) << id;
    EXPECT_EQ(pushed["payload"]["data"]["sheet"]["createdBy"], a.account) << id;
  }
  EXPECT_TRUE(platform.state("fiche_maintenance", listed).is_null());
  EXPECT_EQ(a.text("SELECT payload FROM maintenance_sheets WHERE id='" + listed + "'"), "[]");
  const std::string settings = a.text("SELECT entity_id FROM sync_outbox WHERE kind='maintenance_settings'");
  ASSERT_FALSE(settings.empty());
  EXPECT_EQ(platform.state("maintenance_settings", settings)["payload"]["data"]["footers"]["bsp"],
            "Pied de fiche");
  // Sent once: the next cycle queues them no more.
  ASSERT_TRUE(a.call("business_sync_run").contains("ok"));
  EXPECT_EQ(a.number("SELECT count(*) FROM sync_outbox WHERE kind='maintenance_settings'"), 1);
}

// Settings an older program stored that no longer read as settings, or no longer pass their check, stay here;
// the cycle goes through.
TEST(Backfill, SettingsThatFailTheirCheckStayHere) {
  qv::fakes::SyncPlatform platform{kOrganization};
  Workstation a{platform, "jeton-a", kDevice, "Alice", /*bound=*/false};
  const std::string unreadable = a.create_project("Poste 12", "N-12");
  const std::string bad_logo = a.create_project("Poste 13", "N-13");
  for (const std::string& project : {unreadable, bad_logo}) {
    a.ok("maintenance_settings_save",
         {{"projectId", project}, {"settings", {{"footers", {{"bsp", "Pied de fiche"}}}}}});
  }
  a.exec("UPDATE maintenance_settings SET payload='{\"footers\":null}' WHERE project_id='" + unreadable +
         "';UPDATE maintenance_settings SET payload=json_set(payload,'$.logoHash','zz') WHERE project_id='" +
         bad_logo + "'");
  bind_and_grant(a, unreadable);
  grant(a, bad_logo);
  const json r = a.call("business_sync_run");
  ASSERT_TRUE(r.contains("ok")) << r;
  EXPECT_EQ(a.number("SELECT count(*) FROM sync_outbox WHERE kind='project'"), 2);
  EXPECT_EQ(a.number("SELECT count(*) FROM sync_outbox WHERE kind='maintenance_settings'"), 0);
}

}  // namespace

}  // namespace unit_commands_sync_backfill
