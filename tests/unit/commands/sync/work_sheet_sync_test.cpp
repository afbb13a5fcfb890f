// Work sheets and procedure sessions between workstations of one organisation, through `business_sync_run`
// against the stateful loopback platform: a sheet deleted on one workstation is deleted on the others (and
// never stops their synchronisation), the receipts that answer a deletion settle it, refused work gives way
// to the next save, and a session started on a bound profile travels.

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "database/procedure_cache/cache.hpp"
#include "domain/encoding.hpp"
#include "domain/time.hpp"
#include "reference_protocol/procedure/metadata.hpp"
#include "reference_protocol/procedure/session.hpp"
#include "support/procedure_documents.hpp"
#include "support/sync_workstation.hpp"

namespace unit_commands_sync_work_sheet_sync {
namespace {

using nlohmann::json;
using qv::sync_test::kOrganization;
using qv::sync_test::Workstation;
namespace proc = qv::reference_protocol::procedure;

json sync(Workstation& w) {
  json r = w.call("business_sync_run");
  EXPECT_TRUE(r.contains("ok")) << r;
  return r.contains("ok") ? r["ok"] : json();
}

json fiche(const std::string& date) {
  return {{"docType", "fiche"}, {"date", date}, {"lignes", json::array({"a", "b"})}};
}

class WorkSheetSync : public ::testing::Test {
 protected:
  void SetUp() override {
    project = a.create_project("Poste 12", "N-12");
    new_sheet();
  }
  // A sheet saved on A and received by B.
  void new_sheet() {
    const json saved = a.ok("work_sheet_save", {{"projectId", project}, {"expectedRevision", 0}, {"doc", fiche("2026-05-28")}});
    sheet = saved.at("id");
    sync(a);
    sync(b);
    ASSERT_EQ(rows(b), 1);
  }

  std::int64_t rows(Workstation& w) { return w.number("SELECT count(*) FROM fiches_travail WHERE id='" + sheet + "'"); }
  std::int64_t revision(Workstation& w) { return w.number("SELECT revision FROM fiches_travail WHERE id='" + sheet + "'"); }
  json edit(Workstation& w, const std::string& date) {
    return w.call("work_sheet_save",
                  {{"projectId", project}, {"id", sheet}, {"expectedRevision", revision(w)}, {"doc", fiche(date)}});
  }
  void remove(Workstation& w) {
    const json r = w.call("work_sheet_delete", {{"projectId", project}, {"id", sheet}, {"expectedRevision", revision(w)}});
    ASSERT_TRUE(r.contains("ok")) << r;
  }
  // What the workstation still has to settle: its open operations and listed conflicts.
  std::string open(Workstation& w) {
    return std::to_string(w.number("SELECT count(*) FROM sync_outbox WHERE status NOT IN('accepted','superseded')")) +
           " ouvertes, " + std::to_string(w.number("SELECT count(*) FROM sync_conflicts WHERE resolved_by IS NULL")) +
           " conflits";
  }
  bool deleted_on_platform() {
    const json state = platform.state("fiche_travail", sheet);
    return state.is_object() && state["payload"]["data"]["deleted"] == true;
  }

  qv::fakes::SyncPlatform platform{kOrganization};
  Workstation a{platform, "jeton-a", "77777777-7777-4777-8777-77777777777a", "Alice"};
  Workstation b{platform, "jeton-b", "77777777-7777-4777-8777-77777777777b", "Bruno"};
  std::string project;
  std::string sheet;
};

TEST_F(WorkSheetSync, ADeletionReachesTheOtherWorkstationsWhichKeepSynchronising) {
  remove(a);
  sync(a);
  ASSERT_TRUE(deleted_on_platform());

  // B applies the deletion: the sheet goes, its base says deleted, the cursor moves past it.
  sync(b);
  EXPECT_EQ(rows(b), 0);
  EXPECT_EQ(b.number("SELECT json_extract(state_json,'$.payload.data.deleted') FROM sync_bases WHERE entity_id='" + sheet +
                     "'"),
            1);
  EXPECT_EQ(b.number("SELECT json_extract(cursor_json,'$.sequence') FROM sync_cursor"),
            static_cast<std::int64_t>(platform.log_size()));
  // A workstation that never synchronised reads the whole history, the deletion included.
  Workstation c{platform, "jeton-c", "77777777-7777-4777-8777-77777777777c", "Chloé"};
  sync(c);
  EXPECT_EQ(c.number("SELECT count(*) FROM projects WHERE id='" + project + "'"), 1);
  EXPECT_EQ(rows(c), 0);

  // B's later work still reaches the platform.
  const json other = b.ok("work_sheet_save", {{"projectId", project}, {"expectedRevision", 0}, {"doc", fiche("2026-06-02")}});
  const json status = sync(b);
  EXPECT_EQ(status["operations"], json::array());
  EXPECT_TRUE(platform.state("fiche_travail", other.at("id")).is_object());
}

TEST_F(WorkSheetSync, AStaleDeletionIsQueuedAgainOnTheNewerVersion) {
  ASSERT_TRUE(edit(b, "2026-05-30").contains("ok"));
  sync(b);
  // A deletes its older copy: the platform answers a conflict, A queues the deletion again on the version it
  // now knows, and the next pass of the same cycle gets it accepted.
  remove(a);
  const json status = sync(a);
  EXPECT_EQ(status["conflicts"], json::array()) << status;
  EXPECT_EQ(open(a), "0 ouvertes, 0 conflits");
  EXPECT_TRUE(deleted_on_platform());
  sync(b);
  EXPECT_EQ(rows(b), 0);
}

TEST_F(WorkSheetSync, AReceiptThatAnswersADeletionRemovesTheSheet) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
  } cases[] = {
      // Another workstation's deletion lands on the platform while A's edit is on its way.
      {"conflict with the platform's deletion",
       [&] {
         platform.on_request("/v1/sync/push", [this, once = std::make_shared<bool>(true)](const std::string&) {
           if (!*once) return;
           *once = false;
           json deleted = platform.state("fiche_travail", sheet);
           deleted["payload"]["data"] = {{"doc", nullptr}, {"deleted", true}};
           deleted["operationId"] = "99999999-9999-4999-8999-999999999999";
           platform.add_state(deleted);
         });
       }},
      {"the code fiche_travail_deleted", [&] { platform.reject_next(sheet, "fiche_travail_deleted"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    new_sheet();
    c.arrange();
    ASSERT_TRUE(edit(a, "2026-06-01").contains("ok"));
    const json status = sync(a);
    EXPECT_EQ(status["conflicts"], json::array()) << status;
    EXPECT_EQ(rows(a), 0);
    EXPECT_EQ(open(a), "0 ouvertes, 0 conflits");
    platform.on_request("/v1/sync/push", {});
  }
}

TEST_F(WorkSheetSync, ARefusedSaveGivesWayToTheNextOne) {
  platform.reject_next(sheet, "fiche_invalide");
  ASSERT_TRUE(edit(a, "2026-06-01").contains("ok"));
  sync(a);
  ASSERT_EQ(a.text("SELECT status FROM sync_outbox WHERE kind='fiche_travail' ORDER BY sequence DESC LIMIT 1"), "rejected");
  // The next save supersedes the refused one instead of waiting behind it, and goes through.
  ASSERT_TRUE(edit(a, "2026-06-02").contains("ok"));
  EXPECT_EQ(a.text("SELECT coalesce(json_extract(request_json,'$.dependency'),'') FROM sync_outbox WHERE "
                   "kind='fiche_travail' ORDER BY sequence DESC LIMIT 1"),
            "");
  sync(a);
  EXPECT_EQ(open(a), "0 ouvertes, 0 conflits");
  EXPECT_EQ(platform.state("fiche_travail", sheet)["payload"]["data"]["doc"]["date"], "2026-06-02");
  // A deletion also settles a refused operation.
  platform.reject_next(sheet, "fiche_invalide");
  ASSERT_TRUE(edit(a, "2026-06-03").contains("ok"));
  sync(a);
  remove(a);
  sync(a);
  EXPECT_EQ(open(a), "0 ouvertes, 0 conflits");
  EXPECT_TRUE(deleted_on_platform());
}

// A procedure session started and saved on a bound profile reaches the platform and the other workstation.
TEST(ProcedureSessionSync, StartedSavedAndSynchronisedOnABoundProfile) {
  qv::fakes::SyncPlatform platform{kOrganization};
  Workstation a{platform, "jeton-a", "77777777-7777-4777-8777-77777777777a", "Alice"};
  Workstation b{platform, "jeton-b", "77777777-7777-4777-8777-77777777777b", "Bruno"};
  const std::string project = a.create_project("Poste 12", "N-12");
  {
    const proc::Document document = procedure_docs::valid_document("proc-1", "rev-1");
    const std::string envelope = "enveloppe";
    const json item = {{"id", "rev-1"},
                       {"state", "published"},
                       {"sha256", qv::sha256_hex(envelope)},
                       {"document", proc::procedure_metadata_json(document)}};
    auto store = a.ipc.app.state->store.lock();
    ASSERT_TRUE(store);
    auto& conn = *(*store)->connection;
    const std::string now = qv::time::format_rfc3339(std::chrono::system_clock::now());
    ASSERT_TRUE(qv::database::procedure_cache::store_procedure_catalog_envelope(conn, json{{"checkedAt", now}, {"items", {item}}}));
    proc::FetchedImages images;
    const std::string picture = procedure_docs::png_bytes();
    images[qv::sha256_hex(picture)] = picture;
    ASSERT_TRUE(qv::database::procedure_cache::install_procedure_package(conn, "rev-1", envelope, document, images));
  }
  const json started = a.ok("procedure_session_start",
                            {{"projectId", project}, {"revisionId", "rev-1"}, {"equipment", "CdV 12"}, {"location", "Voie 2"}});
  ASSERT_TRUE(started.is_object());
  const std::string id = started.at("id");
  auto session = proc::procedure_session_from_value_ref(started.at("session"));
  ASSERT_TRUE(session);
  session->results["b-branch"] = proc::ResultEntry{"done", {}, {}, "Ouvert", "Oui"};
  session->results["b-step"] = proc::ResultEntry{"done", {}, {}, "", {}};
  const json saved = a.ok("procedure_session_save",
                          {{"id", id}, {"expectedRevision", 1}, {"session", proc::procedure_session_to_value(*session)}});
  ASSERT_EQ(saved.value("revision", 0), 2) << saved;
  EXPECT_EQ(a.number("SELECT count(*) FROM sync_outbox WHERE kind='procedure_session' AND status='pending'"), 2);

  EXPECT_EQ(sync(a)["operations"], json::array());
  const json state = platform.state("procedure_session", id);
  ASSERT_TRUE(state.is_object());
  EXPECT_EQ(state["revision"], 2);
  EXPECT_EQ(state["payload"]["data"]["results"]["b-step"]["status"], "done");
  sync(b);
  EXPECT_EQ(b.number("SELECT count(*) FROM procedure_sessions WHERE id='" + id + "'"), 1);
}

}  // namespace

}  // namespace unit_commands_sync_work_sheet_sync
