// `business_sync_resolve` and `business_sync_reconcile` through the built program's ipc front, on a local
// profile bound to a central account (the binding row written as the account service writes it).

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/ipc_session.hpp"
#include "support/ipc_team.hpp"

namespace unit_commands_sync_ipc {
namespace {

using nlohmann::json;
using qv::test::kTechLogin;
using qv::test::req;

const std::string kPoste = "44444444-4444-4444-8444-444444444444";
const std::string kOrganization = "66666666-6666-4666-8666-666666666666";
const std::string kDevice = "77777777-7777-4777-8777-777777777777";
const std::string kInvalid = qv::test::error_line("Validation", "Données de synchronisation invalides ; saisie conservée.");

class SyncIpc : public qv::test::IpcTeamTest {
 protected:
  void SetUp() override {
    seed_team();
    add_poste(kPoste);
    account = sql("SELECT id FROM users WHERE username='lpetit'");
    sql("INSERT INTO cloud_profile_binding VALUES(1,'prod','iss','sub','" + account + "','" + kOrganization + "','" +
        kDevice + "');"
        "INSERT INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,expires_at,role) "
        "VALUES('" + project + "',1,1,0,4102444800,'responsable')");
  }
  // The replication tables, to compare before and after a refused command.
  std::string dump() {
    return sql("SELECT coalesce((SELECT group_concat(operation_id||status,'|') FROM sync_outbox),'')||'#'||"
               "coalesce((SELECT group_concat(kind||state_json,'|') FROM sync_bases),'')||'#'||"
               "coalesce((SELECT group_concat(operation_id||coalesce(resolved_by,''),'|') FROM sync_conflicts),'')");
  }
  std::string account;
};

TEST_F(SyncIpc, ResolveAnswersItsRefusalsThenSettlesTheConflict) {
  json doc = {{"typeId", "bsp"}, {"posteId", kPoste}, {"repere", "P 12"}, {"items", json::array()}};
  auto r = run(kTechLogin, {req("maintenance_save", {{"projectId", project}, {"expectedRevision", 0}, {"sheet", doc}})});
  const std::string id = json::parse(r[1]).at("ok").at("id");
  const std::string op = sql("SELECT operation_id FROM sync_outbox WHERE kind='fiche_maintenance'");
  ASSERT_FALSE(op.empty());
  // The platform answered a conflict with its revision 2, where the sheet carries the mark "P 12 serveur".
  json remote_sheet = json::parse(sql("SELECT payload FROM maintenance_sheets WHERE id='" + id + "'"));
  remote_sheet["repere"] = "P 12 serveur";
  const json state = {{"entityId", id},
                      {"projectId", project},
                      {"revision", 2},
                      {"payload", {{"kind", "fiche_maintenance"}, {"data", {{"sheet", remote_sheet}}}}},
                      {"authorId", "cccccccc-cccc-4ccc-8ccc-cccccccccccc"},
                      {"authorName", "Anne ROUX"},
                      {"deviceId", kDevice},
                      {"operationId", "dddddddd-dddd-4ddd-8ddd-dddddddddddd"},
                      {"acceptedAt", "2025-03-01T10:00:00+00:00"}};
  sql("UPDATE sync_outbox SET status='conflict' WHERE operation_id='" + op + "';"
      "INSERT INTO sync_bases VALUES('fiche_maintenance','" + id + "','" + state.dump() + "');"
      "INSERT INTO sync_conflicts(operation_id,entity_id,base_json,local_json,remote_json,reason) SELECT operation_id,"
      "entity_id,NULL,request_json,'" + state.dump() + "','revision_conflict' FROM sync_outbox WHERE operation_id='" +
      op + "'");
  const std::string before = dump();

  auto resolve = [&](const std::string& choice, std::int64_t revision) {
    return req("business_sync_resolve", {{"operationId", op}, {"choice", choice}, {"remoteRevision", revision}});
  };
  r = run(kTechLogin, {
      resolve("remote", 1),
      resolve("identical", 2),
      resolve("Remote", 2),
      req("business_sync_resolve", {{"operationId", op}, {"choice", "remote"}}),
      req("business_sync_reconcile"),
  });
  EXPECT_EQ(r[1], qv::test::error_line("Validation", "La version distante a changé. Comparez à nouveau avant de résoudre."));
  EXPECT_EQ(r[2], qv::test::error_line("Validation", "Les versions diffèrent : une vérification est nécessaire."));
  EXPECT_EQ(r[3], kInvalid);
  EXPECT_EQ(r[4], json({{"error", "invalid args `remoteRevision` for command `business_sync_resolve`: command "
                                  "business_sync_resolve missing required key remoteRevision"}})
                      .dump());
  EXPECT_EQ(r[5], kInvalid);
  EXPECT_EQ(dump(), before);

  r = run(kTechLogin, {resolve("remote", 2)});
  EXPECT_EQ(r[1], R"({"ok":null})");
  EXPECT_EQ(sql("SELECT status FROM sync_outbox WHERE operation_id='" + op + "'"), "superseded");
  EXPECT_EQ(sql("SELECT json_extract(request_json,'$.resolves')||'|'||json_extract(request_json,'$.baseRevision') "
                "FROM sync_outbox ORDER BY sequence DESC LIMIT 1"),
            op + "|2");
  EXPECT_EQ(sql("SELECT repere FROM maintenance_sheets WHERE id='" + id + "'"), "P 12 serveur");
  EXPECT_EQ(sql("SELECT count(*) FROM sync_conflicts WHERE resolved_by IS NULL"), "0");
}

TEST_F(SyncIpc, ReconcileAcknowledgesTheServerRestore) {
  run(kTechLogin, {req("maintenance_save", {{"projectId", project},
                                            {"expectedRevision", 0},
                                            {"sheet", {{"typeId", "bsp"}, {"posteId", kPoste}, {"repere", "P"},
                                                       {"items", json::array()}}}})});
  sql("UPDATE sync_outbox SET status='accepted';"
      "INSERT INTO sync_reconciliation(reason,old_cursor,new_cursor,created_at) VALUES('server_restored',NULL,'{}','t')");
  auto r = run(kTechLogin, {req("business_sync_reconcile"), req("business_sync_reconcile")});
  EXPECT_EQ(r[1], R"({"ok":null})");
  EXPECT_EQ(r[2], kInvalid);
  EXPECT_EQ(sql("SELECT group_concat(status) FROM sync_outbox"), "pending");
  EXPECT_EQ(sql("SELECT count(*) FROM sync_reconciliation WHERE acknowledged_at IS NULL"), "0");
}

}  // namespace

}  // namespace unit_commands_sync_ipc
