// `business_sync_run` and `business_sync_status` through the ipc front against the stateful loopback platform:
// what one cycle sends and in which order, its answer, and where it stops (page limit, server restore, pass
// cap, blocked receipts, receipts that do not match, a 401, a session that changed, the gate).

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cloud/platform_call.hpp"
#include "cloud/sync/cycle.hpp"
#include "domain/helpers.hpp"
#include "platform/notifications.hpp"
#include "protocol/payload.hpp"
#include "support/sync_workstation.hpp"

namespace unit_commands_sync_cycle {
namespace {

using nlohmann::json;
using qv::sync_test::k83;
using qv::sync_test::kDevice;
using qv::sync_test::kOrganization;
using qv::sync_test::Workstation;

class Cycle : public ::testing::Test {
 protected:
  json sheet(const std::string& poste, const std::string& repere) {
    return {{"typeId", "bsp"}, {"posteId", poste}, {"repere", repere}, {"items", json::array()}};
  }
  std::string save_sheet(const std::string& project, const std::string& poste, const std::string& repere) {
    return a.ok("maintenance_save", {{"projectId", project}, {"expectedRevision", 0}, {"sheet", sheet(poste, repere)}})
        .at("id")
        .get<std::string>();
  }
  std::vector<std::string> paths() {
    std::vector<std::string> out;
    for (const auto& r : platform.seen()) out.push_back(r.path);
    return out;
  }
  std::string outbox() { return a.text("SELECT group_concat(status,',') FROM (SELECT status FROM sync_outbox ORDER BY sequence)"); }

  qv::fakes::SyncPlatform platform{kOrganization};
  Workstation a{platform, "jeton-a", kDevice};
};

TEST_F(Cycle, OneCyclePullsPushesAndPullsAgainInOrder) {
  const std::string project = a.create_project("Poste 12", "N-12");
  const std::string poste = a.add_poste(project);
  save_sheet(project, poste, "P 1");
  ASSERT_NE(outbox(), "");

  const json r = a.call("business_sync_run");
  ASSERT_TRUE(r.contains("ok")) << r;
  EXPECT_EQ(r["ok"].dump(), R"({"conflicts":[],"operations":[],"pullIncomplete":false,"reconciliationRequired":0})");
  EXPECT_EQ(a.text("SELECT group_concat(DISTINCT status) FROM sync_outbox"), "accepted");
  EXPECT_EQ(paths(), (std::vector<std::string>{
                         "/v1/projects/deleted", "/v1/sync/project-access", "/v1/sync/pull", "/v1/sync/project-access",
                         "/v1/sync/push", "/v1/projects/deleted", "/v1/sync/project-access", "/v1/sync/pull",
                         "/v1/sync/project-access"}));
  // The first pull asks from the beginning: the cable marker dropped any cursor.
  EXPECT_EQ(platform.bodies("/v1/sync/pull")[0],
            R"({"withCables":true,"withBatteryTests":true,"withFichesTravail":true,"withMissions":true,)"
            R"("organizationId":")" + kOrganization + R"(","cursor":null,"limit":32})");
  EXPECT_EQ(a.text("SELECT value FROM settings WHERE key='sync.cables.v1'"), "1");
  // The second pull carries the cursor the first stored, and brings back what the push made accepted.
  const json second = json::parse(platform.bodies("/v1/sync/pull")[1]);
  EXPECT_EQ(second["cursor"]["sequence"], 0);
  EXPECT_EQ(a.number("SELECT json_extract(cursor_json,'$.sequence') FROM sync_cursor"),
            static_cast<std::int64_t>(platform.log_size()));
  // One accepted state per entity, however many revisions the log holds.
  EXPECT_EQ(a.number("SELECT count(*) FROM sync_bases"), static_cast<std::int64_t>(platform.entity_count()));

  // Nothing to push: no push request at all.
  platform.clear_log();
  ASSERT_TRUE(a.call("business_sync_run").contains("ok"));
  EXPECT_EQ(platform.count("/v1/sync/push"), 0u);
}

// On a bound workstation a maintenance sheet is queued by its save and, once replicated, by its deletion: the
// platform holds it after the next cycle, then holds it deleted.
TEST_F(Cycle, AMaintenanceSheetIsQueuedByItsSaveAndByItsDeletionOnceReplicated) {
  const std::string project = a.create_project("Poste 12", "N-12");
  const std::string poste = a.add_poste(project);
  ASSERT_TRUE(a.call("business_sync_run").contains("ok"));
  const std::string id = save_sheet(project, poste, "P 1");
  const std::string queued = "SELECT count(*) FROM sync_outbox WHERE status='pending' AND entity_id='" + id + "'";
  EXPECT_EQ(a.number(queued), 1);
  ASSERT_TRUE(a.call("business_sync_run").contains("ok"));
  const json pushed = platform.state("fiche_maintenance", id);
  ASSERT_TRUE(pushed.is_object());
  EXPECT_EQ(pushed["payload"]["data"]["sheet"]["repere"], "P 1");

  a.ok("maintenance_delete", {{"projectId", project}, {"id", id}, {"expectedRevision", 1}});
  EXPECT_EQ(a.number(queued), 1);
  // Nothing of the sheet stays but its deletion on the way.
  EXPECT_EQ(a.number("SELECT count(*) FROM maintenance_sheet_history WHERE sheet_id='" + id + "'"), 0);
  EXPECT_EQ(a.number("SELECT count(*) FROM sync_bases WHERE entity_id='" + id + "'"), 0);
  ASSERT_TRUE(a.call("business_sync_run").contains("ok"));
  EXPECT_EQ(platform.state("fiche_maintenance", id)["payload"]["data"]["deleted"], true);
}

// Two renamings of a project queued before a cycle, the first refused by the platform: the second, which waited
// on the refused one, is issued again on the platform's last state and reaches it in the same run. Left waiting on
// its refused predecessor, the platform would hold it back for ever and the renaming would never arrive.
TEST_F(Cycle, AChangeQueuedBehindARefusedOneStillReachesThePlatform) {
  const std::string project = a.create_project("Poste 12", "N-12");
  ASSERT_TRUE(a.call("business_sync_run").contains("ok"));
  const auto rename = [&](int revision, const std::string& name) {
    a.ok("save_project", {{"input", {{"id", project}, {"revision", revision}, {"name", name}, {"number", "N-12"},
                                     {"status", "active"}, {"details", json::object()}}}});
  };
  rename(1, "Poste 13");
  rename(2, "Poste 14");
  platform.reject_next(project, "refus");
  ASSERT_TRUE(a.call("business_sync_run").contains("ok"));
  EXPECT_EQ(platform.state("project", project)["payload"]["data"]["name"], "Poste 14");
  EXPECT_EQ(a.text("SELECT group_concat(status,',') FROM (SELECT status FROM sync_outbox WHERE entity_id='" + project +
                   "' ORDER BY sequence)"),
            "accepted,rejected,superseded,accepted");
}

TEST_F(Cycle, APullStoppedAtItsPageLimitPushesNothing) {
  const std::string project = a.create_project("Poste 12", "N-12");
  const json page = {{"cursor",
                      {{"prefixDigest", ""},
                       {"epoch", "eeeeeeee-0000-4000-8000-000000000001"},
                       {"sequence", 0},
                       {"authorizationRevision", 1},
                       {"organizationId", kOrganization},
                       {"accountId", a.account}}},
                     {"events", json::array()},
                     {"more", true}};
  platform.set("/v1/sync/pull", {200, page.dump()});
  const json r = a.call("business_sync_run");
  ASSERT_TRUE(r.contains("ok")) << r;
  EXPECT_EQ(r["ok"]["pullIncomplete"], true);
  EXPECT_EQ(r["ok"]["operations"].size(), 1u);  // the project still waits
  EXPECT_EQ(platform.count("/v1/sync/pull"), 64u);
  EXPECT_EQ(platform.count("/v1/sync/push"), 0u);
  EXPECT_EQ(platform.count("/v1/sync/project-access"), 1u);
  (void)project;
}

TEST_F(Cycle, AServerRestoreStopsEveryCycleBeforeThePushUntilReconciled) {
  a.create_project("Poste 12", "N-12");
  ASSERT_TRUE(a.call("business_sync_run").contains("ok"));
  a.create_project("Poste 13", "N-13");
  platform.restore_server(platform.log_size());
  const std::string restored =
      "Session Le serveur a été restauré. Comparez puis lancez la réconciliation ; toutes les branches locales "
      "restent conservées.";
  platform.clear_log();
  EXPECT_EQ(a.error("business_sync_run"), restored);
  EXPECT_EQ(a.error("business_sync_run"), restored);
  EXPECT_EQ(platform.count("/v1/sync/push"), 0u);
  EXPECT_EQ(a.ok("business_sync_status")["reconciliationRequired"], 1);
  a.ok("business_sync_reconcile");
  const json r = a.call("business_sync_run");
  ASSERT_TRUE(r.contains("ok")) << r;
  EXPECT_EQ(r["ok"]["reconciliationRequired"], 0);
  EXPECT_EQ(platform.count("/v1/sync/push"), 1u);
}

TEST_F(Cycle, PassesStopAtEightAndAtAPushWhoseReceiptsAreAllBlocked) {
  const std::string project = a.create_project("Poste 12", "N-12");
  const std::string poste = a.add_poste(project);
  std::vector<json> script;
  for (int i = 0; i < 300; ++i)
    script.push_back(qv::sync_test::request(
        "maintenance_save", {{"projectId", project}, {"expectedRevision", 0}, {"sheet", sheet(poste, "P " + std::to_string(i))}}));
  a.ipc.run(script);
  ASSERT_TRUE(a.call("business_sync_run").contains("ok"));
  EXPECT_EQ(platform.count("/v1/sync/push"), 8u);
  EXPECT_GT(a.number("SELECT count(*) FROM sync_outbox WHERE status='pending'"), 0);

  // Every receipt blocked: one push, then the cycle goes on to its second pull.
  platform.clear_log();
  std::string blocked = "[";
  const std::string ids = a.text(
      "SELECT group_concat(operation_id,',') FROM (SELECT operation_id FROM sync_outbox WHERE status='pending' ORDER BY "
      "sequence LIMIT 32)");
  std::size_t at = 0;
  for (std::size_t next; at <= ids.size(); at = next + 1) {
    next = ids.find(',', at);
    if (next == std::string::npos) next = ids.size();
    if (blocked.size() > 1) blocked += ",";
    blocked += R"({"operationId":")" + ids.substr(at, next - at) + R"(","status":"blocked","code":null,"state":null})";
  }
  blocked += "]";
  platform.set("/v1/sync/push", {200, blocked});
  ASSERT_TRUE(a.call("business_sync_run").contains("ok"));
  EXPECT_EQ(platform.count("/v1/sync/push"), 1u);
  EXPECT_EQ(platform.count("/v1/sync/pull"), 2u);
}

TEST_F(Cycle, ReceiptsThatDoNotMatchThePushAreDroppedWhole) {
  const std::string project = a.create_project("Poste 12", "N-12");
  const std::string poste = a.add_poste(project);
  save_sheet(project, poste, "P 1");
  const std::string before = outbox();
  const std::string first = a.text("SELECT operation_id FROM sync_outbox WHERE status='pending' ORDER BY sequence LIMIT 1");
  const std::string second =
      a.text("SELECT operation_id FROM sync_outbox WHERE status='pending' ORDER BY sequence LIMIT 1 OFFSET 1");
  auto receipt = [](const std::string& id) {
    return R"({"operationId":")" + id + R"(","status":"accepted","code":null,"state":null})";
  };
  const std::string cases[] = {"[" + receipt(first) + "]", "[" + receipt(second) + "," + receipt(first) + "]", "{}"};
  for (const std::string& reply : cases) {
    platform.set("/v1/sync/push", {200, reply});
    EXPECT_EQ(a.error("business_sync_run"), "Session " + k83) << reply;
    EXPECT_EQ(outbox(), before);
  }
  // A 401 advances the generation and keeps the outbox.
  platform.set("/v1/sync/push", {401, ""});
  const auto generation = qv::cloud::session_generation();
  EXPECT_EQ(a.error("business_sync_run"), "Session Accès central refusé ; opérations conservées sur cet appareil.");
  EXPECT_EQ(qv::cloud::session_generation(), generation + 1);
  EXPECT_EQ(outbox(), before);
}

TEST_F(Cycle, AReplyAfterTheSessionChangedIsIgnored) {
  a.create_project("Poste 12", "N-12");
  ASSERT_TRUE(a.call("business_sync_run").contains("ok"));
  a.create_project("Poste 13", "N-13");
  platform.restore_server(platform.log_size());  // the next page would record a reset
  platform.on_request("/v1/sync/pull", [](const std::string&) { qv::cloud::bump_session_generation(); });
  const std::string cursor = a.text("SELECT cursor_json FROM sync_cursor");
  EXPECT_EQ(a.error("business_sync_run"), "Session Profil changé ; réponse ignorée.");
  EXPECT_EQ(a.text("SELECT cursor_json FROM sync_cursor"), cursor);
  EXPECT_EQ(a.number("SELECT count(*) FROM sync_reconciliation"), 0);
  EXPECT_EQ(platform.count("/v1/sync/push"), 1u);
}

TEST_F(Cycle, TheGateIsNeverWaitedFor) {
  auto held = qv::cloud::try_central_operation();
  ASSERT_TRUE(held);
  EXPECT_EQ(a.error("business_sync_run"), "Session Synchronisation déjà en cours");
  EXPECT_EQ(a.error("delete_project", {{"id", "x"}, {"revision", 1}, {"confirmation", "x"}}),
            "Session Synchronisation en cours. Réessayez dans quelques instants.");
  EXPECT_EQ(a.error("mission_purge", {{"id", "x"}}), "Session Synchronisation en cours. Réessayez dans quelques instants.");
  // The status does not take the gate.
  EXPECT_EQ(a.ok("business_sync_status").dump(), R"({"conflicts":[],"operations":[],"reconciliationRequired":0})");
  EXPECT_EQ(platform.seen().size(), 0u);
}

TEST_F(Cycle, TheStatusCountsOnlyTheUnacknowledgedRestores) {
  a.exec(
      "INSERT INTO sync_reconciliation(reason,old_cursor,new_cursor,created_at) VALUES('server_restored',NULL,'{}','t'),"
      "('server_restored',NULL,'{}','t'),('other',NULL,'{}','t');"
      "INSERT INTO sync_reconciliation(reason,old_cursor,new_cursor,created_at,acknowledged_at) "
      "VALUES('server_restored',NULL,'{}','t','t')");
  EXPECT_EQ(a.ok("business_sync_status")["reconciliationRequired"], 2);
  a.ok("lock_session");
  EXPECT_EQ(a.error("business_sync_status"), "Session Session verrouillée. Connectez-vous pour continuer.");
}

struct RecordingNotifier final : qv::platform::DesktopNotifier {
  void notify(std::string_view title, std::string_view body) override { shown.emplace_back(title, body); }
  std::vector<std::pair<std::string, std::string>> shown;
};

// A mission pulled for the signed-in agent comes with its notice: to the page as the event of the missions'
// row, and to the desktop.
TEST_F(Cycle, AMissionPulledForTheUserComesWithItsNotice) {
  const std::string project = a.create_project("Poste 12", "N-12");
  ASSERT_TRUE(a.call("business_sync_run").contains("ok"));
  qv::protocol::Mission m;
  m.number = 7;
  m.assignee = a.account;
  m.assignee_name = "Alice";
  m.targets = {{*qv::protocol::Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e"), "F1", std::nullopt, std::nullopt,
                std::nullopt}};
  m.state = "attribuee";
  m.created_by = "33333333-3333-4333-8333-333333333333";
  m.created_by_name = "Resp";
  m.created_at = m.updated_at = "2026-03-01T10:00:00+00:00";
  platform.add_state({{"entityId", "7c9e6679-7425-40de-944b-e07fc1f90ae7"},
                      {"projectId", project},
                      {"payload", qv::protocol::payload_to_value(qv::protocol::Payload{m})},
                      {"authorId", "33333333-3333-4333-8333-333333333333"},
                      {"authorName", "Resp"},
                      {"deviceId", "77777777-7777-4777-8777-777777777770"},
                      {"operationId", "99999999-9999-4999-8999-999999999990"},
                      {"acceptedAt", "2026-03-01T10:00:00+00:00"}});
  RecordingNotifier notifier;
  qv::cloud::sync::use_desktop_notifier(&notifier);
  const json r = a.call("business_sync_run");
  qv::cloud::sync::use_desktop_notifier(nullptr);
  ASSERT_TRUE(r.contains("ok")) << r;
  const auto events = a.events_named("mission-notices");
  ASSERT_EQ(events.size(), 1u);
  const json notices = events[0].is_string() ? json::parse(events[0].get<std::string>()) : events[0];
  ASSERT_EQ(notices.size(), 1u) << notices;
  EXPECT_EQ(notices[0][0], "Nouvelle mission n° 7");
  ASSERT_EQ(notifier.shown.size(), 1u);
  EXPECT_EQ(notifier.shown[0].first, "Nouvelle mission n° 7");
  // Pulled again, nothing is new.
  ASSERT_TRUE(a.call("business_sync_run").contains("ok"));
  EXPECT_EQ(a.events_named("mission-notices").size(), 1u);
}

// The dates of a received project's records are ordered as the platform orders them, byte by byte: a site
// whose "startDate" 2024-10-01 does not sort after its "endDate" 2024-9-30 is taken, although a save here,
// which also compares them as dates, refuses it; the reverse order refuses the received project.
TEST_F(Cycle, AReceivedRecordsDatesAreComparedAsTheirTexts) {
  const std::string project = a.create_project("Poste 12", "N-12");
  ASSERT_TRUE(a.call("business_sync_run").contains("ok"));
  const json dates = {{"name", "Gare"}, {"startDate", "2024-10-01"}, {"endDate", "2024-9-30"}};
  const json refused = a.call("save_project_record", {{"input", {{"projectId", project}, {"kind", "site"}, {"fields", dates}}}});
  EXPECT_EQ(refused, json({{"error", {{"code", "Validation"}, {"message", "La date de fin doit suivre la date de début."}}}}));
  const std::string taken = "0b1c2d3e-4f50-4617-8293-a4b5c6d7e8f9", left = "1b1c2d3e-4f50-4617-8293-a4b5c6d7e8f9";
  const json reversed = {{"name", "Dépôt"}, {"startDate", "2024-9-30"}, {"endDate", "2024-10-01"}};
  auto receive = [&](const std::string& site, const json& fields) {
    json state = platform.state("project", project);
    state["payload"]["data"]["records"] =
        json::array({{{"id", site}, {"kind", "site"}, {"parentId", nullptr}, {"equipmentId", nullptr}, {"fields", fields}}});
    state["operationId"] = qv::new_id();
    platform.add_state(state);
    return a.call("business_sync_run");
  };
  const json first = receive(taken, dates);
  EXPECT_TRUE(first.contains("ok")) << first;
  EXPECT_EQ(receive(left, reversed),
            json({{"error", {{"code", "Validation"}, {"message", "Données de synchronisation invalides ; saisie conservée."}}}}));
  EXPECT_EQ(a.text("SELECT fields_json FROM sites WHERE id='" + taken + "'"), dates.dump());
  EXPECT_EQ(a.number("SELECT count(*) FROM sites WHERE id='" + left + "'"), 0);
}

}  // namespace

}  // namespace unit_commands_sync_cycle
