// Two workstations of one organisation, each with its own data folder, against one platform: A creates and
// edits, B receives; both edit one maintenance sheet, B meets the conflict, resolves it and A receives the
// result; A deletes the project and B's deletion notices purge it; a server restore stops both until each
// reconciles. The replicated rows end equal on both sides.

#include <algorithm>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/sync_workstation.hpp"

namespace unit_commands_sync_story {
namespace {

using nlohmann::json;
using qv::sync_test::kOrganization;
using qv::sync_test::Workstation;

const std::string kRestored =
    "Session Le serveur a été restauré. Comparez puis lancez la réconciliation ; toutes les branches locales restent "
    "conservées.";

json sync(Workstation& w) {
  json r = w.call("business_sync_run");
  EXPECT_TRUE(r.contains("ok")) << r;
  return r.contains("ok") ? r["ok"] : json();
}

// A new revision of the maintenance sheet `id` of the poste, saved on `w` with the mark `repere`.
json edit_sheet(Workstation& w, const std::string& project, const std::string& poste, const std::string& id,
                const std::string& repere) {
  const std::int64_t revision = w.number("SELECT revision FROM maintenance_sheets WHERE id='" + id + "'");
  return w.call("maintenance_save",
                {{"projectId", project},
                 {"id", id},
                 {"expectedRevision", revision},
                 {"sheet", {{"typeId", "bsp"}, {"posteId", poste}, {"repere", repere}, {"items", json::array()}}}});
}

std::string sheet_rows(Workstation& w) {
  return w.text("SELECT group_concat(id||'|'||repere||'|'||payload,'#') FROM (SELECT * FROM maintenance_sheets ORDER BY id)");
}

TEST(TwoWorkstations, ReplicateEditConflictResolveDeleteAndRestore) {
  qv::fakes::SyncPlatform platform{kOrganization};
  Workstation a{platform, "jeton-a", "77777777-7777-4777-8777-77777777777a", "Alice"};
  Workstation b{platform, "jeton-b", "77777777-7777-4777-8777-77777777777b", "Bruno"};

  // A creates a project with an installation and a sheet, and sends them.
  const std::string project = a.create_project("Poste 12", "N-12");
  const std::string poste = a.add_poste(project);
  const json saved = a.ok("maintenance_save", {{"projectId", project},
                                               {"expectedRevision", 0},
                                               {"sheet", {{"typeId", "bsp"}, {"posteId", poste}, {"repere", "P 1"}, {"items", json::array()}}}});
  const std::string id = saved.at("id");
  sync(a);
  EXPECT_EQ(a.text("SELECT group_concat(DISTINCT status) FROM sync_outbox"), "accepted");

  // B receives everything and may reach the project.
  sync(b);
  EXPECT_EQ(b.text("SELECT name FROM projects WHERE id='" + project + "'"), "Poste 12");
  EXPECT_EQ(sheet_rows(b), sheet_rows(a));
  EXPECT_EQ(b.number("SELECT allowed FROM project_access_grants WHERE project_id='" + project + "'"), 1);

  // Both edit the sheet; A sends first, B meets the conflict.
  auto edit = [&](Workstation& w, const std::string& repere) { return edit_sheet(w, project, poste, id, repere); };
  ASSERT_TRUE(edit(a, "P 1 A").contains("ok"));
  ASSERT_TRUE(edit(b, "P 1 B").contains("ok"));
  sync(a);
  const json status = sync(b);
  ASSERT_EQ(status["conflicts"].size(), 1u) << status;
  const json conflict = status["conflicts"][0];
  EXPECT_EQ(b.text("SELECT repere FROM maintenance_sheets WHERE id='" + id + "'"), "P 1 B");

  // B keeps its own version; the next cycles carry it to A.
  const json resolved = b.call("business_sync_resolve", {{"operationId", conflict["operationId"]},
                                                         {"choice", "local"},
                                                         {"remoteRevision", conflict["remote"]["revision"]}});
  ASSERT_TRUE(resolved.contains("ok")) << resolved;
  EXPECT_EQ(sync(b)["conflicts"].size(), 0u);
  sync(a);
  EXPECT_EQ(a.text("SELECT repere FROM maintenance_sheets WHERE id='" + id + "'"), "P 1 B");
  EXPECT_EQ(sheet_rows(a), sheet_rows(b));
  EXPECT_EQ(a.text("SELECT state_json FROM sync_bases WHERE entity_id='" + id + "'"),
            b.text("SELECT state_json FROM sync_bases WHERE entity_id='" + id + "'"));

  // A server restore stops both workstations before they push, until each reconciles.
  platform.restore_server(platform.log_size());
  EXPECT_EQ(a.error("business_sync_run"), kRestored);
  EXPECT_EQ(b.error("business_sync_run"), kRestored);
  EXPECT_EQ(a.error("business_sync_run"), kRestored);
  a.ok("business_sync_reconcile");
  b.ok("business_sync_reconcile");
  EXPECT_EQ(sync(a)["reconciliationRequired"], 0);
  EXPECT_EQ(sync(b)["reconciliationRequired"], 0);
  EXPECT_EQ(sheet_rows(a), sheet_rows(b));

  // A deletes the project for good; B's next cycle purges it too.
  const std::int64_t revision = a.number("SELECT revision FROM projects WHERE id='" + project + "'");
  const json deleted = a.call("delete_project", {{"id", project}, {"revision", revision}, {"confirmation", "N-12"}});
  ASSERT_TRUE(deleted.contains("ok")) << deleted;
  sync(b);
  for (Workstation* w : {&a, &b}) {
    EXPECT_EQ(w->number("SELECT count(*) FROM projects"), 0);
    EXPECT_EQ(w->number("SELECT count(*) FROM maintenance_sheets"), 0);
    EXPECT_EQ(w->number("SELECT count(*) FROM project_tombstones WHERE project_id='" + project + "'"), 1);
    EXPECT_EQ(w->number("SELECT count(*) FROM sync_outbox WHERE project_id='" + project + "'"), 0);
  }
  const auto changes = b.events_named("project-access-changed");
  EXPECT_NE(std::find(changes.begin(), changes.end(), json({{"deniedProjectIds", {project}}})), changes.end());
  // Every operation the platform accepted, it accepted once.
  for (const auto& [operation, times] : platform.applied_all()) EXPECT_EQ(times, 1) << operation;
}

// B meets a conflict, then its access to the project ends (a refresh that failed expires it, as a long spell
// offline would): the project is held back until a synchronisation. Its conflict stays in the status, marked
// with the project's refusal, and a choice made meanwhile answers that refusal and changes nothing; the
// synchronisation frees the project and the same choice settles the conflict. A project no longer granted keeps
// its conflict out of sight, and the choice answers its refusal too.
TEST(TwoWorkstations, AHeldBackProjectKeepsItsConflictListedWithItsRefusal) {
  qv::fakes::SyncPlatform platform{kOrganization};
  Workstation a{platform, "jeton-a", "77777777-7777-4777-8777-77777777777a", "Alice"};
  Workstation b{platform, "jeton-b", "77777777-7777-4777-8777-77777777777b", "Bruno"};
  const std::string project = a.create_project("Poste 14", "N-14");
  const std::string poste = a.add_poste(project);
  const std::string id = a.ok("maintenance_save", {{"projectId", project},
                                                   {"expectedRevision", 0},
                                                   {"sheet", {{"typeId", "bsp"}, {"posteId", poste}, {"repere", "P 1"},
                                                              {"items", json::array()}}}})
                             .at("id");
  sync(a);
  sync(b);
  ASSERT_TRUE(edit_sheet(a, project, poste, id, "P 1 A").contains("ok"));
  ASSERT_TRUE(edit_sheet(b, project, poste, id, "P 1 B").contains("ok"));
  sync(a);
  ASSERT_EQ(sync(b)["conflicts"].size(), 1u);

  const std::string refused =
      "Chantier non autorisé ou habilitation locale à synchroniser. Les données et modifications en attente sont "
      "conservées.";
  const std::string outbox = "SELECT group_concat(operation_id||status,'|') FROM sync_outbox";
  const std::string open_conflicts = "SELECT count(*) FROM sync_conflicts WHERE resolved_by IS NULL";
  struct Case {
    const char* name;
    const char* sql;  // what ends B's access to the project
    bool listed;
  };
  const Case cases[] = {
      {"its access page ended", "UPDATE project_access_grants SET expires_at=0; UPDATE project_access_state SET expires_at=0",
       true},
      {"no longer granted", "UPDATE project_access_grants SET allowed=0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string grant = b.text("SELECT allowed||','||expires_at FROM project_access_grants WHERE project_id='" +
                                     project + "'");
    b.exec(c.sql);
    const json status = b.ok("business_sync_status");
    ASSERT_EQ(status["conflicts"].size(), c.listed ? 1u : 0u) << status;
    std::string operation = b.text("SELECT operation_id FROM sync_conflicts WHERE resolved_by IS NULL");
    if (c.listed) {
      EXPECT_EQ(status["conflicts"][0]["refusal"], refused);
      EXPECT_EQ(status["conflicts"][0]["operationId"], operation);
    }
    const std::string before = b.text(outbox);
    for (const char* choice : {"local", "remote"}) {
      EXPECT_EQ(b.error("business_sync_resolve", {{"operationId", operation}, {"choice", choice}, {"remoteRevision", 2}}),
                "Forbidden " + refused);
    }
    EXPECT_EQ(b.text(outbox), before);
    EXPECT_EQ(b.number(open_conflicts), 1);
    EXPECT_EQ(b.text("SELECT repere FROM maintenance_sheets WHERE id='" + id + "'"), "P 1 B");
    // Given back as it was.
    const auto comma = grant.find(',');
    b.exec("UPDATE project_access_grants SET allowed=" + grant.substr(0, comma) + ", expires_at=" +
           grant.substr(comma + 1));
  }

  // The synchronisation brings a fresh page: the conflict is listed as any other and the choice settles it.
  b.exec("UPDATE project_access_grants SET expires_at=0; UPDATE project_access_state SET expires_at=0");
  const json freed = sync(b);
  ASSERT_EQ(freed["conflicts"].size(), 1u) << freed;
  EXPECT_FALSE(freed["conflicts"][0].contains("refusal"));
  const json resolved = b.call("business_sync_resolve", {{"operationId", freed["conflicts"][0]["operationId"]},
                                                         {"choice", "local"},
                                                         {"remoteRevision", freed["conflicts"][0]["remote"]["revision"]}});
  ASSERT_TRUE(resolved.contains("ok")) << resolved;
  EXPECT_EQ(sync(b)["conflicts"].size(), 0u);
  sync(a);
  EXPECT_EQ(a.text("SELECT repere FROM maintenance_sheets WHERE id='" + id + "'"), "P 1 B");
}

}  // namespace

}  // namespace unit_commands_sync_story
