// project_knowledge_records through the built program's ipc front: the index is prepared, then searched.

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/ipc_session.hpp"

namespace unit_commands_knowledge_ipc {
using nlohmann::json;

namespace {

using qv::test::req;

// Creates a profile through the built program, adds a frozen version to its database by SQL, then
// has a second run index that version and search it. Both runs work on the same directory, and the
// second logs in again before asking for the records. Replies are read by position, in the order
// of the requests, so inserting a request shifts every index below it.
TEST(KnowledgeRecordsIpc, PrepareThenSearchAFrozenVersion) {
  qv::test::TempDir dir("records-ipc");
  auto first = qv::test::run_ipc(
      dir.path(), {req("create_admin", {{"input", json::array({"Alice", "Martin", "admin", "un mot de passe solide"})}}),
                   req("save_project", {{"input", json::array({nullptr, 7, "Poste 12", "N-1", nullptr, "active",
                                                               json::object()})}}),
                   req("current_user")});
  // Reply 1 is save_project, whose `ok` is the project id itself. The id and the user's id are
  // needed for the rows written below.
  ASSERT_TRUE(first.replies[1].contains("ok")) << first.lines[1];
  const std::string project = first.replies[1]["ok"];
  const std::string user = first.replies[2]["ok"]["id"];

  // A frozen ITE version of the project, as the sheets' own commands will write it.
  const auto db = qv::test::find_database(dir.path() / "data");
  // The database file is there only because the first run created it.
  ASSERT_FALSE(db.empty());
  const json inputs = {{"projectId", project}, {"etat", "nouveau relais"}};
  // The sheet's own inputs are empty, so the searched word exists only in the version and a hit
  // must come from there. The JSON is pasted between single quotes, so its values must hold no
  // apostrophe.
  qv::test::sql_rows(db, "INSERT INTO ite_sheets(id,title,input_json,result_json,created_by,updated_by,created_at,"
                         "updated_at,project_id) VALUES('s1','Fiche','{}','{}','" + user + "','" + user +
                         "','t','t','" + project + "');"
                         "INSERT INTO ite_versions(id,sheet_id,version,input_json,result_json,created_by,created_at) "
                         "VALUES('v1','s1',1,'" + inputs.dump() + "','{}','" + user + "','2026-03-01T08:00:00+00:00')");

  auto r = qv::test::run_ipc(dir.path(),
                             {req("login", {{"username", "admin"}, {"password", "un mot de passe solide"}}),
                              req("project_knowledge_records", {{"projectId", project}, {"action", "prepare"}}),
                              req("project_knowledge_records",
                                  {{"projectId", project}, {"action", "search"}, {"query", "relais"}}),
                              req("project_knowledge_records", {{"projectId", project}, {"action", "effacer"}})});
  // The whole line is compared, keys in order: one version stored, one prepared, none left for
  // another pass.
  EXPECT_EQ(r.lines[1], R"({"ok":{"done":true,"pipeline":"ite-record-fields-1","prepared":1,"remaining":0}})");
  ASSERT_TRUE(r.replies[2].contains("ok")) << r.lines[2];
  const json& found = r.replies[2]["ok"];
  EXPECT_EQ(found["partial"], false);
  EXPECT_EQ(found["indexedArchives"], 1);
  ASSERT_EQ(found["items"].size(), 1u) << r.lines[2];
  EXPECT_NE(found["items"][0]["text"].get<std::string>().find("relais"), std::string::npos);
  // An action that is neither of the two used above is answered with an error.
  EXPECT_TRUE(r.replies[3].contains("error")) << r.lines[3];
}

}  // namespace

}  // namespace unit_commands_knowledge_ipc
