// The project commands through the built program's ipc front, signed in as a technician.

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "protocol/envelope.hpp"
#include "database/sync/outbox.hpp"
#include "protocol/validity.hpp"
#include "support/ipc_session.hpp"
#include "support/project_document_text.hpp"

namespace unit_commands_projects_ipc {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using qv::test::find_database;
using qv::test::req;
using qv::test::TempDir;

// Reply n answers request n, which is what the numbers beside the scripts below refer to. Later
// scripts start with their own login and do not count on the session of an earlier call.
std::vector<std::string> run_ipc(const fs::path& home, const std::vector<json>& requests) {
  return qv::test::run_ipc(home, requests).lines;
}

// Reads or alters the profile database file between two runs; cells come back as text, hence the
// comparisons with "2" or "pending".
auto sql(const fs::path& db, const std::string& text) { return qv::test::sql_rows(db, text); }

// Gives the exact reply line. nlohmann::json sorts object keys, so code is written before message,
// and the comparison covers every character.
std::string error(const char* code, const char* message) {
  return json{{"error", {{"code", code}, {"message", message}}}}.dump();
}

// A local date `days` from today, "%Y-%m-%d".
std::string local_date(int days) {
  // The cast comes before the multiplication, so the product is computed in time_t. With today at
  // 5 March, -1 gives 4 March and 0 gives 5 March.
  std::time_t t = std::time(nullptr) + static_cast<std::time_t>(days) * 86400;
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

// Positional form of the create_user input: the username is third, the password fourth and the
// role fifth.
const json kTechnician = json::array({"Léa", "Petit", "lpetit", "mot de passe de Léa", "technician", "", ""});
const json kReader = json::array({"Paul", "Roux", "proux", "mot de passe de Paul", "reader", "", ""});

// The id and revision are json values so that a caller can pass nullptr for null. The unknown key
// "extra" goes with every project built here, and the accepted saves show that it does no harm.
json project(json id, json revision, const char* name, const char* status, json details = json::object()) {
  return {{"id", id}, {"revision", revision}, {"name", name}, {"number", "N-1"}, {"status", status},
          {"details", details}, {"extra", 1}};
}

// The first run covers refusals and one creation, then documents are written into the database by
// hand, and the second run covers revisions, the closed project and the reader's rights.
TEST(ProjectsIpc, AcceptanceCasesAnswerExactly) {
  TempDir dir;
  std::vector<json> script = {
      req("create_admin", {{"input", json::array({"Alice", "Martin", "admin", "un mot de passe solide"})}}),
      req("create_user", {{"input", kTechnician}}),
      req("create_user", {{"input", kReader}}),
      req("login", {{"username", "lpetit"}, {"password", "mot de passe de Léa"}}),
      req("list_projects"),                                                                      // 4
      req("save_project", {{"input", project(nullptr, nullptr, "Poste 12", "Active")}}),       // 5
      req("save_project", {{"input", project(nullptr, nullptr, "Poste 12", "active",
                                             {{"startDate", "2024-02-01"}, {"endDate", "2024-01-31"}})}}),  // 6
      req("save_project", {{"input", project(nullptr, nullptr, "Poste 12", "active", {{"date", 3}})}}),    // 7
      req("save_project", {{"input", json::array({nullptr, nullptr, "Poste 12", "N-1", nullptr, "active"})}}),  // 8
      req("save_project", {{"input", json::array({nullptr, 7, "Poste 12", "N-1", nullptr, "active",
                                                  {{"startDate", "2024-01-01"}}})}}),  // 9: created
  };
  auto r = run_ipc(dir.path(), script);
  // Checked first, since without a technician signed in the later replies would be refused for
  // another reason.
  ASSERT_TRUE(json::parse(r[3]).contains("ok")) << r[3];
  EXPECT_EQ(r[4], R"({"ok":[]})");
  // The status is compared exactly: "Active" is refused where "active" is accepted.
  EXPECT_EQ(r[5], error("Validation", "Statut de chantier invalide."));
  EXPECT_EQ(r[6], error("Validation", "La date de fin doit suivre la date de début."));
  // An argument of the wrong shape, here a number among the details, is answered with a plain
  // string instead of a code and message. The test fixes the prefix and leaves the parser's own
  // wording free.
  EXPECT_TRUE(json::parse(r[7])["error"].get<std::string>().starts_with(
      "invalid args `input` for command `save_project`:"))
      << r[7];
  // The array form with six elements lacks the details, so it fails as an argument and not as a
  // project rule.
  EXPECT_TRUE(json::parse(r[8])["error"].is_string()) << r[8];
  // Created although revision 7 was sent: with a null id there is no stored revision to compare.
  // The id is copied because r is overwritten by the second run.
  const std::string id = json::parse(r[9])["ok"];
  // 36 is the length of a UUID in text: 32 hexadecimal digits and 4 hyphens.
  ASSERT_EQ(id.size(), 36u) << r[9];

  // Documents expiring around today, written straight into the profile database.
  const fs::path db = find_database(dir.path() / "data");
  ASSERT_FALSE(db.empty());
  // The four dates sit on both sides of each limit: yesterday is expired, today and day 30 are
  // soon, day 31 is not yet counted. The listing must therefore show 1 expired and 2 soon.
  const json extract = {{"appareils", json::array({{{"dateValidite", local_date(-1)}},
                                                   {{"dateValidite", local_date(0)}},
                                                   {{"dateValidite", local_date(30)}},
                                                   {{"dateValidite", local_date(31)}}})}};
  sql(db, "INSERT INTO project_documents VALUES('d1','" + id + "',1,'" +
              qv::test::project_document_text("105.01", false, {extract}) + "','t')");
  // Dates in a section that carries none, and a payload that is not a record at all, count nothing and
  // keep the listing whole.
  sql(db, "INSERT INTO project_documents VALUES('d2','" + id + "',1,'" +
              qv::test::project_document_text("105.02", false, {extract}) + "','t');"
              "INSERT INTO project_documents VALUES('d3','" + id + "',1,'{\"section\":\"105.01\",','t');"
              "INSERT INTO project_documents VALUES('d4','" + id + "',1,'[]','t')");

  // Request 1 takes the project from revision 1 to 2 and closes it; the requests after it depend
  // on both effects.
  script = {
      req("login", {{"username", "lpetit"}, {"password", "mot de passe de Léa"}}),
      req("save_project", {{"input", project(id, 1, "Poste 12 bis", "completed")}}),  // 1
      req("save_project", {{"input", project(id, 1, "Poste 12 ter", "active")}}),     // 2: stale
      req("save_project", {{"input", project(id, nullptr, "Poste 12 ter", "active")}}),  // 3: no revision
      req("list_projects"),                                                            // 4
      req("save_project_record", {{"input", {{"projectId", id}, {"kind", "site"}, {"fields", {{"name", "Gare"}}}}}}),
      req("login", {{"username", "proux"}, {"password", "mot de passe de Paul"}}),
      req("save_project", {{"input", project(id, 2, "Poste 12 ter", "active")}}),  // 7: reader
      req("list_projects"),                                                        // 8
  };
  r = run_ipc(dir.path(), script);
  EXPECT_EQ(r[1], R"({"ok":")" + id + R"("})");
  EXPECT_EQ(r[2], error("Validation", "Le chantier a changé. Rechargez-le avant de modifier."));
  // A null revision on an existing project is treated like an outdated one, so a client cannot
  // overwrite without saying what it read.
  EXPECT_EQ(r[3], error("Validation", "Le chantier a changé. Rechargez-le avant de modifier."));
  // Request 1 set the status to completed, and that blocks new records even for the account that
  // created the project.
  EXPECT_EQ(r[5], error("Validation", "Ce chantier est terminé ou archivé. Rouvrez-le pour le modifier."));
  // The reader sends the current revision, 2, so the refusal can come from the role and not from a
  // stale copy.
  EXPECT_EQ(r[7], error("Forbidden", "Le compte lecteur est en consultation seule."));
  // The whole text is equal: the reader sees the same listing as the technician, and the refused
  // save left no trace in it.
  EXPECT_EQ(r[8], r[4]);

  auto list = json::parse(r[4])["ok"];
  ASSERT_EQ(list.size(), 1u) << r[4];
  std::vector<std::string> keys;
  // The written order of the keys, read from the text itself.
  const std::string& text = r[4];
  // Order is checked on the raw reply, because the parsed object sorts its keys and would lose it.
  for (const char* key : {"createdBy", "id", "name", "number", "companyId", "status", "details", "revision",
                          "sheetCount", "completedCount", "cahierCount", "reserveOpen", "reserveLifted", "role",
                          "alertsExpired", "alertsSoon", "faOpen", "faTotal", "refusal"}) {
    keys.push_back(key);
  }
  std::size_t at = 0;
  for (const auto& key : keys) {
    // Each search starts where the last key was found, so a key written too early is not found
    // again. The opening quote keeps "id" from matching inside "companyId".
    auto found = text.find("\"" + key + "\":", at);
    ASSERT_NE(found, std::string::npos) << key << " out of order in " << text;
    at = found;
  }
  // As many as the keys listed above, so the reply holds no other key, "extra" included.
  EXPECT_EQ(list[0].size(), 19u);
  EXPECT_EQ(list[0]["name"], "Poste 12 bis");
  EXPECT_EQ(list[0]["status"], "completed");
  EXPECT_EQ(list[0]["revision"], 2);
  // The details are replaced, not merged: the startDate given at creation is gone after a save
  // with an empty object.
  EXPECT_EQ(list[0]["details"], json::object());
  EXPECT_EQ(list[0]["role"], "responsable");
  EXPECT_EQ(list[0]["alertsExpired"], 1);
  EXPECT_EQ(list[0]["alertsSoon"], 2);
  EXPECT_TRUE(list[0]["companyId"].is_null());

  // One event for the creation and one for the accepted update; the refused saves leave none.
  auto audit = sql(db, "SELECT count(*) FROM audit_events WHERE action='project_saved'");
  EXPECT_EQ(audit[0][0], "2");
}

// Accounts are made first so that the database file exists, then the binding is written into it,
// and the saves made from then on must queue their operations.
TEST(ProjectsIpc, BoundDatabaseQueuesOneProjectOperationPerSave) {
  TempDir dir;
  std::vector<json> script = {
      req("create_admin", {{"input", json::array({"Alice", "Martin", "admin", "un mot de passe solide"})}}),
      req("create_user", {{"input", kTechnician}}),
  };
  run_ipc(dir.path(), script);
  const fs::path db = find_database(dir.path() / "data");
  ASSERT_FALSE(db.empty());
  sql(db,
      "INSERT INTO cloud_profile_binding VALUES(1,'prod','iss','sub','55555555-5555-4555-8555-555555555555',"
      "'66666666-6666-4666-8666-666666666666','dev');"
      "INSERT INTO project_access_state VALUES(1,1,0,4102444800,1)");

  // The creation has a run of its own because the next script needs the id it returns.
  script = {
      req("login", {{"username", "lpetit"}, {"password", "mot de passe de Léa"}}),
      req("save_project", {{"input", project(nullptr, nullptr, "Poste 12", "active", {{"startDate", "2025-01-01"}})}}),
  };
  auto r = run_ipc(dir.path(), script);
  const std::string id = json::parse(r[1])["ok"];
  ASSERT_EQ(id.size(), 36u) << r[1];
  script = {
      req("login", {{"username", "lpetit"}, {"password", "mot de passe de Léa"}}),
      req("save_project", {{"input", project(id, 1, "Poste 12 bis", "preparation")}}),
      req("save_project_record", {{"input", {{"projectId", id}, {"kind", "site"}, {"fields", {{"name", "Gare"}}}}}}),
      req("save_project", {{"input", project(id, 1, "Poste 12 ter", "active")}}),  // stale: nothing queued
      req("list_projects"),
  };
  r = run_ipc(dir.path(), script);
  EXPECT_EQ(r[1], R"({"ok":")" + id + R"("})");
  EXPECT_TRUE(json::parse(r[2]).contains("ok")) << r[2];
  EXPECT_EQ(r[3], error("Validation", "Le chantier a changé. Rechargez-le avant de modifier."));
  EXPECT_EQ(json::parse(r[4])["ok"].size(), 1u) << r[4];

  auto ops = sql(db, "SELECT kind,entity_id,project_id,status,request_json FROM sync_outbox ORDER BY sequence");
  // Creation, update and record make three; the stale save must add nothing to the queue.
  ASSERT_EQ(ops.size(), 3u);
  for (const auto& op : ops) {
    // Saving a record also queues a project operation, with the project as its entity, and not an
    // operation for the record itself.
    EXPECT_EQ(op[0], "project");
    EXPECT_EQ(op[1], id);
    EXPECT_EQ(op[2], id);
    EXPECT_EQ(op[3], "pending");
    // The queued text must be readable by the protocol's own parser and hold a valid payload, as
    // well as carry the organisation of the binding.
    auto parsed = qv::protocol::operation_from_json(op[4]);
    ASSERT_TRUE(parsed) << op[4];
    EXPECT_TRUE(qv::database::payload_is_valid(parsed->payload)) << op[4];
    EXPECT_EQ(parsed->organization_id.to_string(), "66666666-6666-4666-8666-666666666666");
  }
  // The first operation has nothing before it to depend on, while the last one follows others on
  // the same project.
  EXPECT_FALSE(qv::protocol::operation_from_json(ops[0][4])->dependency);
  EXPECT_TRUE(qv::protocol::operation_from_json(ops[2][4])->dependency);
  // The payload carries the project with its records, so the saved site appears in it. The pointer
  // from get_if stays valid here because the temporary operation lives until the end of the full
  // expression.
  EXPECT_EQ(qv::protocol::operation_from_json(ops[2][4])->payload.get_if<qv::protocol::Project>()->records.size(), 1u);
}

// A key repeated inside a record argument is refused as the record reader refuses it in text; a key repeated
// inside a text map (details, fields) keeps the last; a repeated argument keeps the last, as before.
TEST(ProjectsIpc, RepeatedKeysInRecordArguments) {
  TempDir dir;
  const std::string login = req("login", {{"username", "lpetit"}, {"password", "mot de passe de Léa"}}).dump();
  // Requests with repeated keys are written as raw text, since a json object holds a key once and
  // would drop the repetition before sending.
  auto run = qv::test::run_ipc_lines(
      dir.path(),
      {
          req("create_admin", {{"input", json::array({"Alice", "Martin", "admin", "un mot de passe solide"})}}).dump(),
          req("create_user", {{"input", kTechnician}}).dump(),
          login,
          R"({"command":"save_project","args":{"input":{"id":null,"revision":null,"name":"Poste 12","number":"N-1",)"
          R"("name":"Poste 13","status":"active"}}})",  // 3
          R"({"command":"save_project","args":{"input":{"id":null,"revision":null,"name":"Poste 14","number":"N-1",)"
          R"("status":"active","details":{"site":"Nord","site":"Sud"}}}})",  // 4
          R"({"command":"save_project","args":{"input":{"name":"Poste 15","status":"inconnu"},"input":)"
          R"({"id":null,"revision":null,"name":"Poste 16","number":"N-2","status":"active","details":{}}}})",  // 5
          R"({"command":"create_user","args":{"input":{"firstName":"Jean","lastName":"Morel","username":"jmorel",)"
          R"("password":"mot de passe de Jean","username":"jmorel2","role":"reader","email":"","phone":""}}})",  // 6
          req("list_projects").dump(),  // 7
      });
  // A reference to a member of run, so it shows the new replies once run is assigned again; the
  // second half reads run.lines directly.
  const auto& r = run.lines;
  EXPECT_EQ(r[3], R"({"error":"invalid args `input` for command `save_project`: duplicate field `name`"})");
  ASSERT_TRUE(run.replies[4].contains("ok")) << r[4];
  const std::string id = run.replies[4]["ok"];
  // The first input has an invalid status and would be refused if it were read; success shows that
  // the last one replaced it whole.
  ASSERT_TRUE(run.replies[5].contains("ok")) << r[5];
  EXPECT_EQ(r[6], R"({"error":"invalid args `input` for command `create_user`: duplicate field `username`"})");

  // Indexed by name so that the checks do not depend on the listing's order. Two entries, Poste 14
  // and Poste 16, also prove that the refused request created neither Poste 12 nor Poste 13.
  std::map<std::string, json> by_name;
  for (const auto& p : run.replies[7]["ok"]) by_name[p["name"]] = p;
  ASSERT_EQ(by_name.size(), 2u) << r[7];
  EXPECT_EQ(by_name["Poste 14"]["details"], json({{"site", "Sud"}}));
  EXPECT_EQ(by_name["Poste 16"]["number"], "N-2");

  run = qv::test::run_ipc_lines(
      dir.path(),
      {
          login,
          R"({"command":"save_project_record","args":{"input":{"projectId":")" + id +
              R"(","kind":"site","kind":"installation","fields":{}}}})",  // 1
          R"({"command":"save_project_record","args":{"input":{"projectId":")" + id +
              R"(","kind":"site","fields":{"name":"Gare","name":"Gare Sud"}}}})",  // 2
          req("list_project_records", {{"projectId", id}}).dump(),  // 3
      });
  EXPECT_EQ(run.lines[1],
            R"({"error":"invalid args `input` for command `save_project_record`: duplicate field `kind`"})");
  ASSERT_TRUE(run.replies[2].contains("ok")) << run.lines[2];
  const json records = run.replies[3]["ok"];
  // One record remains, from request 2: the request with two kinds was refused before anything was
  // stored.
  ASSERT_EQ(records.size(), 1u) << run.lines[3];
  EXPECT_EQ(records[0]["fields"], json({{"name", "Gare Sud"}}));
}

}  // namespace

}  // namespace unit_commands_projects_ipc
