// `business_sync_resolve` and `business_sync_reconcile` through the built program's ipc front, on a local
// profile bound to a central account (the binding row written as the account service writes it).

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "protocol/envelope.hpp"
#include "reference_protocol/procedure/session.hpp"
#include "support/ipc_session.hpp"
#include "support/ipc_team.hpp"
#include "support/procedure_documents.hpp"

namespace unit_commands_sync_ipc {
namespace {

using nlohmann::json;
using qv::protocol::EntityKind;
using qv::test::kTechLogin;
using qv::test::req;
namespace proc = qv::reference_protocol::procedure;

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
  // A conflict on a new entity of `kind`: the local operation the platform answered with its state of revision 2.
  // Answers the conflicting operation's id.
  std::string conflict(EntityKind kind, const std::string& entity, json local, json remote) {
    const auto uuid = [](const std::string& text) { return *qv::protocol::Uuid::parse(text); };
    qv::protocol::Operation operation;
    operation.operation_id = uuid("b" + entity.substr(1));
    operation.organization_id = uuid(kOrganization);
    operation.project_id = uuid(project);
    operation.entity_id = uuid(entity);
    operation.base_revision = 1;
    operation.payload = *qv::protocol::read_payload_data(kind, std::move(local));
    qv::protocol::State state;
    state.entity_id = operation.entity_id;
    state.project_id = operation.project_id;
    state.revision = 2;
    state.payload = *qv::protocol::read_payload_data(kind, std::move(remote));
    state.author_id = uuid("cccccccc-cccc-4ccc-8ccc-cccccccccccc");
    state.author_name = "Anne ROUX";
    state.device_id = uuid(kDevice);
    state.operation_id = uuid("d" + entity.substr(1));
    state.accepted_at = "2025-03-01T10:00:00+00:00";
    const std::string op = operation.operation_id.to_string();
    const std::string request = qv::protocol::operation_to_json(operation);
    const std::string base = qv::protocol::state_to_json(state);
    const std::string name(qv::protocol::entity_kind_name(kind));
    auto quoted = [](const std::string& text) {
      std::string out = "'";
      for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
      return out + "'";
    };
    sql("INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,base_json,status,created_at) "
        "VALUES('" + op + "','" + entity + "','" + project + "','" + name + "'," + quoted(request) +
        ",NULL,'conflict','2025-03-01T09:00:00+00:00');"
        "INSERT INTO sync_bases VALUES('" + name + "','" + entity + "'," + quoted(base) + ");"
        "INSERT INTO sync_conflicts(operation_id,entity_id,base_json,local_json,remote_json,reason) VALUES('" + op +
        "','" + entity + "',NULL," + quoted(request) + "," + quoted(base) + ",'revision_conflict')");
    return op;
  }
  std::string account;
};

proc::ProcedureSession session(const std::string& state, const std::string& equipment = "CdV 12") {
  proc::ProcedureSession s;
  s.document = procedure_docs::valid_document("proc-1", "rev-1");
  s.state = state;
  s.equipment = equipment;
  s.location = "Voie 2";
  s.created_at = "2025-03-01T10:00:00+00:00";
  s.updated_at = "2025-03-01T10:00:00+00:00";
  s.creator = "cccccccc-cccc-4ccc-8ccc-cccccccccccc";
  if (state != "draft" && state != "review_required") {
    // Every result a finished session of the sample document needs.
    s.results["b-branch"] = proc::ResultEntry{"done", std::nullopt, std::nullopt, "Coffret ouvert", "Oui"};
    s.results["b-step"] = proc::ResultEntry{"done", std::nullopt, std::nullopt, "", std::nullopt};
    s.results["b-measure"] = proc::ResultEntry{"done", "11,5", "V", "", std::nullopt};
  }
  return s;
}

json session_data(const proc::ProcedureSession& s) { return proc::procedure_session_to_value(s); }

json plan_data(const std::string& entity, const std::string& project, const std::string& name, bool deleted) {
  json document = {{"schema", 1},          {"id", entity},          {"projectId", project},
                   {"name", name},         {"shared", true},        {"archived", deleted},
                   {"centre", "Gare"},     {"revision", 0},         {"layers", json::array()},
                   {"locked", json::array()}, {"warnings", json::array()}, {"coverage", json::array()},
                   {"objects", json::array()}, {"sources", json::array()}};
  if (deleted) {
    document["deleted"] = true;
    document["deletedAt"] = "2025-03-01T09:30:00+00:00";
    document["deletedBy"] = "Anne ROUX";
  }
  return {{"document", document}};
}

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

// Keeping the local version is refused over a plan the platform deleted (unless the local version deletes it
// too), and over a session the platform holds in another state than draft or sent back for review (unless the two
// sessions are the same): one row per clause, each answer through the command, a refusal changing nothing.
TEST_F(SyncIpc, KeepingTheLocalVersionIsRefusedOnlyWhereItsRulesSay) {
  const std::string kSubmitted = qv::test::error_line(
      "Validation", "Dossier soumis ou validé : accepter la version distante, sans écrasement local.");
  const std::string kPlanDeleted = qv::test::error_line(
      "Validation", "Cette situation a été supprimée sur le serveur. Acceptez la version distante ; un nouveau plan "
                    "doit avoir un nouvel identifiant.");
  const std::string kOk = R"({"ok":null})";
  struct Case {
    const char* name;
    EntityKind kind;
    std::string entity;
    json local;
    json remote;
    std::string answer;
    // What the local tables show afterwards.
    std::string query;
    std::string shown;
  };
  const auto session_query = [](const std::string& id) {
    return "SELECT coalesce((SELECT json_extract(payload,'$.state')||'|'||json_extract(payload,'$.equipment') FROM "
           "procedure_sessions WHERE id='" + id + "'),'none')";
  };
  const auto plan_query = [](const std::string& id) {
    return "SELECT coalesce((SELECT json_extract(document_json,'$.name')||'|'||coalesce(json_extract(document_json,"
           "'$.deleted'),0) FROM geo_plans WHERE id='" + id + "'),'none')";
  };
  const std::string s1 = "a1000000-0000-4000-8000-000000000001", s2 = "a1000000-0000-4000-8000-000000000002",
                    s3 = "a1000000-0000-4000-8000-000000000003", s4 = "a1000000-0000-4000-8000-000000000004",
                    s5 = "a1000000-0000-4000-8000-000000000005", g1 = "a2000000-0000-4000-8000-000000000001",
                    g2 = "a2000000-0000-4000-8000-000000000002", g3 = "a2000000-0000-4000-8000-000000000003";
  const std::vector<Case> cases = {
      {"a session the platform holds as a draft, the two different", EntityKind::kProcedureSession, s1,
       session_data(session("draft", "CdV 12 ici")), session_data(session("draft")), kOk, session_query(s1),
       "draft|CdV 12 ici"},
      {"a session sent back for review, the two different", EntityKind::kProcedureSession, s2,
       session_data(session("draft", "CdV 12 ici")), session_data(session("review_required")), kOk,
       session_query(s2), "draft|CdV 12 ici"},
      {"a session validated on the platform, the two different", EntityKind::kProcedureSession, s3,
       session_data(session("draft", "CdV 12 ici")), session_data(session("validated")), kSubmitted,
       session_query(s3), "none"},
      {"a session submitted on the platform, the two different", EntityKind::kProcedureSession, s4,
       session_data(session("submitted", "CdV 12 ici")), session_data(session("submitted")), kSubmitted,
       session_query(s4), "none"},
      {"a session validated on the platform, the two the same", EntityKind::kProcedureSession, s5,
       session_data(session("validated")), session_data(session("validated")), kOk, session_query(s5),
       "validated|CdV 12"},
      {"a plan deleted on the platform, kept here", EntityKind::kGeoPlan, g1, plan_data(g1, project, "Ici", false),
       plan_data(g1, project, "Serveur", true), kPlanDeleted, plan_query(g1), "none"},
      {"a plan deleted on the platform and here", EntityKind::kGeoPlan, g2, plan_data(g2, project, "Ici", true),
       plan_data(g2, project, "Serveur", true), kOk, plan_query(g2), "Ici|1"},
      {"a plan changed on both sides", EntityKind::kGeoPlan, g3, plan_data(g3, project, "Ici", false),
       plan_data(g3, project, "Serveur", false), kOk, plan_query(g3), "Ici|0"},
  };
  std::vector<json> requests;
  std::vector<std::string> operations;
  for (const Case& c : cases) {
    operations.push_back(conflict(c.kind, c.entity, c.local, c.remote));
    requests.push_back(req("business_sync_resolve",
                           {{"operationId", operations.back()}, {"choice", "local"}, {"remoteRevision", 2}}));
  }
  const auto r = run(kTechLogin, requests);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(r[i + 1], c.answer) << c.name;
    EXPECT_EQ(sql(c.query), c.shown) << c.name;
    // A refusal leaves the conflict open and the operation as it was; a resolution settles both.
    const bool refused = c.answer != kOk;
    EXPECT_EQ(sql("SELECT status FROM sync_outbox WHERE operation_id='" + operations[i] + "'"),
              refused ? "conflict" : "superseded")
        << c.name;
    EXPECT_EQ(sql("SELECT count(*) FROM sync_conflicts WHERE resolved_by IS NULL AND entity_id='" + c.entity + "'"),
              refused ? "1" : "0")
        << c.name;
  }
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
