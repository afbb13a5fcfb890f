// A save that committed is answered as saved, whatever happens after its commit: every statement the command
// would run once its change is committed fails here (as on a failing disk), and each command of the table must
// still answer what it saved, and the next save from that answer must go through.

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "database/sql/connection.hpp"
#include "domain/json/uuid.hpp"
#include "protocol/cahier_vt/acts.hpp"
#include "support/blank_records.hpp"
#include "support/fail_after_commit.hpp"
#include "support/ipc_in_process.hpp"
#include "support/ipc_session.hpp"

namespace unit_commands_saved_answers_after_commit {
namespace {

using nlohmann::json;
using qv::test::FailAfterCommit;
using qv::test::req;
namespace pcv = qv::protocol::cahier_vt;

// The answer of a command that meets the injected failure. Only the injector's own test expects
// it; elsewhere this reply would mean that a committed save was reported as failed.
constexpr std::string_view kRetry = "Impossible d’effectuer cette opération. Réessayez.";

// The "A" joins the number in the text that confirms a trash: book("12") is trashed with "12-A".
json book(const std::string& number) { return qv::test::blank_vt_book(number, "A"); }

// The program's commands run inside the test process, which lets a test reach their SQLite
// connection and make its statements fail in the middle of a command.
class AfterCommit : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ipc.ready());
    // create_admin leaves its session open, so save_project needs no login. There is no login
    // reply here either: r[0] answers create_admin and r[1] the project.
    auto r = ipc.run({
        req("create_admin", {{"input", json::array({"Alice", "Martin", "admin", "un mot de passe solide"})}}),
        req("save_project", {{"input", {{"name", "Poste 12"}, {"number", "N-1"}, {"status", "active"},
                                        {"details", json::object()}}}}),
    });
    ASSERT_TRUE(r[1].contains("ok")) << r[1].dump();
    project = r[1]["ok"].get<std::string>();
  }

  // The lock covers only this lookup and is given back before the request runs. The pointer still
  // belongs to the connection, so callers must not close it.
  sqlite3* handle() {
    auto lock = ipc.app.state->store.lock();
    EXPECT_TRUE(lock);
    return (*lock)->connection->handle();
  }

  // The request answered while every statement after the commit of a change to `table` fails.
  json faulted(const json& request, const std::string& table) {
    // The fault is set before the request and ends with this function, so what a test reads or
    // saves afterwards runs normally.
    FailAfterCommit fault(handle(), table);
    json reply = ipc.run_one(request);
    // Without this check, naming a table the command does not write would let the test pass with
    // no failure ever injected.
    EXPECT_TRUE(fault.committed()) << "the change to " << table << " was not committed: " << reply.dump();
    return reply;
  }
  // For setup and follow-up requests that run with no fault. A refused request is reported but
  // does not stop the test: the missing "ok" then comes back as null.
  json ok(const json& request) {
    json reply = ipc.run_one(request);
    EXPECT_TRUE(reply.contains("ok")) << request.dump().substr(0, 200) << " → " << reply.dump().substr(0, 400);
    return reply["ok"];
  }
  // The text must be a query for a single value without a final semicolon, as it is placed inside
  // a CAST. Counts and revisions therefore compare as strings, such as "1".
  std::string sql(const std::string& text) {
    auto lock = ipc.app.state->store.lock();
    // Read as text whatever the column holds.
    auto v = (*lock)->connection->query_row<std::string>("SELECT CAST((" + text + ") AS TEXT)");
    // An SQL error is returned between angle brackets, so the comparison fails and shows the
    // cause.
    return v ? *v : "<" + v.error().text() + ">";
  }

  qv::test::InProcessIpc ipc;
  std::string project;
};

TEST_F(AfterCommit, TheFaultStopsWhatRunsAfterTheCommit) {
  // The injector itself: a command that reads after a committed change meets the failure.
  const json created = ok(req("cahier_vt_create", {{"projectId", project}, {"cahier", book("11")}}));
  // Built here and not through faulted(), which would end the fault before the listing below could
  // meet it.
  FailAfterCommit fault(handle(), "cahiers_vt");
  // The save itself must succeed under the fault, since its change is committed before the
  // statements begin to fail.
  ASSERT_TRUE(ipc.run_one(req("cahier_vt_save", {{"id", created["id"]}, {"expectedRevision", 1}, {"cahier", created["cahier"]}}))
                  .contains("ok"));
  EXPECT_TRUE(fault.committed());
  const json listed = ipc.run_one(req("cahier_vt_list", {{"projectId", project}}));
  EXPECT_EQ(listed, json::parse(qv::test::error_line("Storage", std::string(kRetry)))) << listed.dump();
  // Confirms that the listing failed because of the injector and not for some other storage error.
  EXPECT_TRUE(fault.stopped());
}

// The revisions form one chain: create 1, save 2, second save 3, trash 4, restore 5. Each request
// sends the revision answered before it, so one wrong answer would have the next request refused.
TEST_F(AfterCommit, VtBookSavesAreAnsweredAsSavedAndTheNextSaveGoesOn) {
  const json created = faulted(req("cahier_vt_create", {{"projectId", project}, {"cahier", book("12")}}), "cahiers_vt");
  ASSERT_TRUE(created.contains("ok")) << created.dump();
  const std::string id = created["ok"]["id"];
  EXPECT_EQ(created["ok"]["revision"], 1);

  // The edit starts from the answered book, so the answer has to carry the whole book and not just
  // its id.
  json edited = created["ok"]["cahier"];
  edited["header"]["title"] = "Poste de Lyon-Vaise";
  const json saved =
      faulted(req("cahier_vt_save", {{"id", id}, {"expectedRevision", 1}, {"cahier", edited}}), "cahiers_vt");
  ASSERT_TRUE(saved.contains("ok")) << saved.dump();
  EXPECT_EQ(saved["ok"]["revision"], 2);
  EXPECT_EQ(saved["ok"]["cahier"]["header"]["title"], "Poste de Lyon-Vaise");
  // Reads the table itself, since an answer that only echoed the request would pass the check
  // above.
  EXPECT_EQ(sql("SELECT json_extract(payload,'$.header.title') FROM cahiers_vt WHERE id='" + id + "'"),
            "Poste de Lyon-Vaise");

  // The next save starts from the answered revision and is not refused as a change made elsewhere.
  edited = saved["ok"]["cahier"];
  edited["header"]["title"] = "Poste de Lyon-Vaise, voie 2";
  // Runs without a fault: it passes only if the answered revision 2 is also the stored one.
  EXPECT_EQ(ok(req("cahier_vt_save", {{"id", id}, {"expectedRevision", 2}, {"cahier", edited}}))["revision"], 3);

  const json trashed = faulted(
      req("cahier_vt_trash", {{"id", id}, {"expectedRevision", 3}, {"confirmation", "12-A"}}), "cahiers_vt");
  ASSERT_TRUE(trashed.contains("ok")) << trashed.dump();
  EXPECT_EQ(trashed["ok"]["revision"], 4);
  const json restored = faulted(req("cahier_vt_restore", {{"id", id}, {"expectedRevision", 4}}), "cahiers_vt");
  ASSERT_TRUE(restored.contains("ok")) << restored.dump();
  EXPECT_EQ(restored["ok"]["revision"], 5);
  // One history entry for each of the five revisions, so the changes made under the fault are
  // recorded there as well.
  EXPECT_EQ(ok(req("cahier_vt_history", {{"id", id}})).size(), 5u);

  const json edition = faulted(req("cahier_vt_new_edition", {{"id", id}}), "cahiers_vt");
  ASSERT_TRUE(edition.contains("ok")) << edition.dump();
  // The new edition is a row of its own that starts again at revision 1, while its source stands
  // at 5.
  EXPECT_EQ(edition["ok"]["revision"], 1);
  EXPECT_EQ(sql("SELECT count(*) FROM cahiers_vt WHERE id='" + edition["ok"]["id"].get<std::string>() + "'"), "1");
}

TEST_F(AfterCommit, AnActOnASharedBookIsAnsweredAsRecorded) {
  const json created = ok(req("cahier_vt_create", {{"projectId", project}, {"cahier", book("13")}}));
  const std::string id = created["id"];
  // The book was shared: its start act came back from the platform.
  pcv::Received start;
  start.event.id = *qv::json::Uuid::parse("00000000-0000-4000-8000-000000000001");
  start.event.cahier_id = *qv::json::Uuid::parse(id);
  start.event.actor = "00000000-0000-4000-8000-0000000000b2";
  start.event.actor_name = "Paul Roux";
  start.event.at = "2026-01-01T00:00:00+00:00";
  // The start act carries the whole book as it was created, and the later change applies to that
  // state.
  start.event.action = {pcv::Start{*pcv::cahier_vt_from_json(created["cahier"].dump())}};
  {
    // The inner block gives the store's lock back before the act is sent, because faulted() and
    // the command lock the same store again.
    auto lock = ipc.app.state->store.lock();
    // Written with received=1, as an act that came from the platform, so the final count of
    // received=0 sees only the act made by this test.
    ASSERT_TRUE((*lock)->connection->execute(
        "INSERT INTO cahier_vt_acts(id,project_id,cahier_id,payload,received) VALUES(?1,?2,?3,?4,1)",
        start.event.id.to_string(), project, id, pcv::received_act_to_json(start)));
  }
  const pcv::Action change{pcv::ReserveChange{{"res-new", 7, "Câble", "", std::nullopt, std::nullopt, {}}, {}, false, ""}};
  // The watched table is the one of acts, not cahiers_vt: on a shared book the change is committed
  // as an act.
  const json act = faulted(req("cahier_vt_act", {{"id", id}, {"action", json::parse(pcv::vt_action_to_json(change))}}),
                           "cahier_vt_acts");
  ASSERT_TRUE(act.contains("ok")) << act.dump();
  EXPECT_EQ(sql("SELECT count(*) FROM cahier_vt_acts WHERE received=0"), "1");
}

TEST_F(AfterCommit, OtherSavesThatAnswerWhatTheyReadAreAnsweredAsSaved) {
  // One command of the table: the request to send, the table whose commit triggers the fault, and
  // the check of what was answered under "ok".
  struct Row {
    std::string name;
    std::function<json()> request;  // made when the row runs, after the rows before it
    std::string table;
    std::function<void(const json&)> check;
  };
  // Filled by the checks and captured by reference, so the order of the rows matters:
  // set_ite_completed uses the id that the save_ite_sheet row stored, and cable_type_delete
  // removes the type the first row created.
  std::string ite;
  std::string company;
  const std::vector<Row> rows = {
      {"cable_type_save", [] { return req("cable_type_save", {{"cableType", {{"id", "type-1"}, {"name", "L 4"}, {"kind", "paire"}, {"count", 4}}}}); },
       "cable_types",
       [&](const json& answer) {
         // The answer is the list of types, the new one in it.
         const bool listed = std::any_of(answer.begin(), answer.end(), [](const json& t) { return t["id"] == "type-1"; });
         EXPECT_TRUE(listed) << answer.dump();
         EXPECT_EQ(sql("SELECT name FROM cable_types WHERE id='type-1'"), "L 4");
       }},
      {"cable_type_delete", [] { return req("cable_type_delete", {{"id", "type-1"}}); }, "cable_types",
        [&](const json& answer) {
         const bool listed = std::any_of(answer.begin(), answer.end(), [](const json& t) { return t["id"] == "type-1"; });
         EXPECT_FALSE(listed) << answer.dump();
         // The answered list and the table must agree: the type is gone from both.
         EXPECT_EQ(sql("SELECT count(*) FROM cable_types WHERE id='type-1'"), "0");
       }},
      {"save_ite_sheet", [&] { return req("save_ite_sheet", {{"inputs", qv::test::ite_sheet_inputs(project)}, {"snapshot", false}}); },
       "ite_sheets",
       [&](const json& answer) {
         ite = answer["id"].get<std::string>();
         EXPECT_EQ(answer["revision"], 1);
         EXPECT_EQ(sql("SELECT revision FROM ite_sheets WHERE id='" + ite + "'"), "1");
       }},
      {"set_ite_completed", [&] { return req("set_ite_completed", {{"id", ite}, {"revision", 1}, {"completed", false}}); },
       "ite_sheets",
       [&](const json& answer) {
         // The sheet goes from revision 1 to 2 even though completed is sent as false.
         EXPECT_EQ(answer["revision"], 2);
         // The next save from the answer goes through.
         EXPECT_EQ(ok(req("save_ite_sheet", {{"id", ite}, {"revision", 2}, {"inputs", qv::test::ite_sheet_inputs(project)}, {"snapshot", false}}))["revision"], 3);
       }},
      {"save_company", [] { return req("save_company", {{"name", "Entreprise Durand"}}); }, "companies",
       [&](const json& answer) {
         company = answer["id"].get<std::string>();
         EXPECT_EQ(answer["revision"], 1);
         // Checks run after faulted() has returned, so this second save meets no fault and must
         // accept the answered id and revision.
         EXPECT_EQ(ok(req("save_company", {{"id", company}, {"revision", 1}, {"name", "Durand SA"}}))["revision"], 2);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const json reply = faulted(row.request(), row.table);
    // Stops the whole test at the first refusal, since later rows may need what this one created.
    ASSERT_TRUE(reply.contains("ok")) << reply.dump().substr(0, 400);
    row.check(reply["ok"]);
  }
}

}  // namespace
}  // namespace unit_commands_saved_answers_after_commit
