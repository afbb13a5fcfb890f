// The battery-test commands through the built program's ipc front, with technician and reader accounts.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/ipc_session.hpp"
#include "support/ipc_team.hpp"

namespace unit_commands_battery_ipc {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using qv::test::req;
using qv::test::kAdminLogin;
using qv::test::kReaderLogin;
using qv::test::kTechLogin;

// Sends lists of requests to the built program under a technician or reader account and checks the
// reply lines, then looks into the database with sql for what was really written. Replies to a
// list start at r[1], so r[i] answers the i-th request. Stored data carries over from one run to
// the next within a test, which lets a test save in one run, alter the rows by SQL and see how the
// next run reacts.
std::string error(const char* code, const std::string& message) { return qv::test::error_line(code, message); }


// A valid document with one recording of one point. Its createdBy and createdAt are false values
// that the save has to replace with its own, while zNotes is a free member that has to be kept.
json test_doc(const char* date = "2025-03-14") {
  return {{"date", date},
          {"enregistrements", json::array({{{"points", json::array({json::array({0, 12.5, 3, 4})})}}})},
          {"zNotes", "libre"},
          {"createdBy", "quelqu’un d’autre"},
          {"createdAt", "hier"}};
}

// A null id leaves the member out of the request altogether, which asks for a new test instead of
// a change to an existing one.
json save(const std::string& project, json id, std::int64_t revision, json doc, json local_only = nullptr) {
  json args = {{"projectId", project}, {"expectedRevision", revision}, {"doc", std::move(doc)}};
  if (!id.is_null()) args["id"] = std::move(id);
  if (!local_only.is_null()) args["localOnly"] = std::move(local_only);
  return req("battery_test_save", args);
}

json delete_request(const std::string& project, const std::string& id, std::int64_t revision) {
  return req("battery_test_delete", {{"projectId", project}, {"id", id}, {"expectedRevision", revision}});
}

class BatteryIpc : public qv::test::IpcTeamTest {
 protected:
  void SetUp() override {
    // The spaces around the names are there to be trimmed: the author written into documents is
    // expected as Léa PETIT, with the surname in capitals.
    seed_team(2, " Léa", "Petit ");
  }
};

TEST_F(BatteryIpc, SaveListDeleteAndRevisions) {
  // The expected revision 7 matches nothing, yet the save passes and starts at revision 1: for a
  // new test the number is not compared.
  auto r = run(kTechLogin, {save(project, nullptr, 7, test_doc())});
  const json first = json::parse(r[1]).at("ok");
  const std::string id = first.at("id");
  EXPECT_EQ(first.at("revision"), 1);
  const json& doc = first.at("doc");
  EXPECT_EQ(doc.at("createdBy"), "Léa PETIT");
  EXPECT_EQ(doc.at("updatedBy"), "Léa PETIT");
  EXPECT_EQ(doc.at("createdAt"), doc.at("updatedAt"));
  EXPECT_TRUE(doc.at("createdAt").get<std::string>().ends_with("+00:00")) << doc;
  // Stored compact, members in key byte order.
  const std::string payload = sql("SELECT payload FROM battery_tests WHERE id='" + id + "'");
  // The JSON library keeps object members sorted by key and dumps without spaces, so equality with
  // its dump checks both the order and the compact form.
  EXPECT_EQ(payload, doc.dump());
  EXPECT_TRUE(payload.starts_with(R"({"createdAt":)")) << payload;
  EXPECT_EQ(sql("SELECT test_date||'|'||revision FROM battery_tests"), "2025-03-14|1");

  // Sends the stored document back with a changed author and creation time; the save must keep the
  // original ones.
  json again = doc;
  again["createdBy"] = "autre";
  again["createdAt"] = "autre";
  // The requests run in order and depend on each other. Request 1 brings the test to revision 2,
  // so 2 and 9, which still say 1, are stale, while 10 deletes it with the right number. After
  // that even the correct revision finds nothing, as 11 and 12 show.
  r = run(kTechLogin, {
      save(project, id, 1, again),                                // 1: revision 2, creation kept
      save(project, id, 1, again),                                // 2: stale
      save(project, nullptr, 0, test_doc("2025-03-14")),          // 3: same date, later
      save(project, nullptr, 0, test_doc("2025-01-02")),          // 4: older date
      req("battery_test_list", {{"projectId", project}}),         // 5
      req("battery_test_list", {{"projectId", other}}),           // 6
      save(other, id, 2, again),                                  // 7: other project
      delete_request(other, id, 2),                                       // 8: other project
      delete_request(project, id, 1),                                     // 9: stale
      delete_request(project, id, 2),                                     // 10
      save(project, id, 2, again),                                // 11: purged
      delete_request(project, id, 2),                                     // 12: purged
  });
  const json second = json::parse(r[1]).at("ok");
  EXPECT_EQ(second.at("revision"), 2);
  EXPECT_EQ(second.at("doc").at("createdBy"), "Léa PETIT");
  EXPECT_EQ(second.at("doc").at("createdAt"), doc.at("createdAt"));
  EXPECT_EQ(r[2], error("Validation", "L’essai a été modifié ailleurs : rechargez-le avant de continuer."));
  const json list = json::parse(r[5]).at("ok");
  ASSERT_EQ(list.at("items").size(), 3u) << r[5];
  EXPECT_EQ(list.at("canEdit"), true);
  EXPECT_EQ(list.at("items")[0].at("id"), json::parse(r[3]).at("ok").at("id"));  // same date, saved last
  EXPECT_EQ(list.at("items")[1].at("id"), id);
  // The list goes from the newest date to the oldest, whatever the order of saving: this test was
  // saved last and comes last.
  EXPECT_EQ(list.at("items")[2].at("doc").at("date"), "2025-01-02");
  EXPECT_EQ(list.at("items")[1].at("revision"), 2);
  EXPECT_EQ(r[6], R"({"ok":{"canEdit":true,"items":[],"unreadable":[]}})");
  EXPECT_EQ(r[7], error("Validation", "Essai de décharge d’un autre chantier."));
  EXPECT_EQ(r[8], error("Validation", "Essai de décharge d’un autre chantier."));
  EXPECT_EQ(r[9], error("Validation", "L’essai a été modifié ailleurs : rechargez-le avant de le supprimer."));
  EXPECT_EQ(r[10], R"({"ok":null})");
  EXPECT_EQ(r[11], error("Validation", "Essai de décharge introuvable."));
  EXPECT_EQ(r[12], error("Validation", "Essai de décharge introuvable."));
  // The deletion leaves a row behind that names the test and its project.
  EXPECT_EQ(sql("SELECT count(*) FROM battery_test_purges WHERE id='" + id + "' AND project_id='" + project + "'"), "1");
  EXPECT_EQ(sql("SELECT count(*) FROM battery_tests"), "2");
  // Four saves went through: the creation in the first run, then requests 1, 3 and 4. Refused
  // saves leave no audit event.
  EXPECT_EQ(sql("SELECT count(*) FROM audit_events WHERE action='battery_test.save' AND entity_type='battery_test'"),
            "4");
  EXPECT_EQ(sql("SELECT count(*) FROM audit_events WHERE action='battery_test.delete' AND entity_id='" + id + "'"), "1");
  EXPECT_EQ(sql("SELECT count(*) FROM sync_outbox"), "0");  // no central profile bound
}

TEST_F(BatteryIpc, SaveRefusalsAnswerInOrderAndWriteNothing) {
  // Takes the document by value, so each case changes its own copy of test_doc and differs from a
  // valid document only in the members named.
  auto with = [](json doc, const char* key, json value) {
    doc[key] = std::move(value);
    return doc;
  };
  json eleven = json::array();
  // These recordings are also wrong inside, as their points are text. The answer is still the one
  // about their number, so the count is checked before the content.
  for (int i = 0; i < 11; ++i) eleven.push_back({{"points", "pas un tableau"}});
  json many_points = json::array();
  for (int i = 0; i < 50'001; ++i) many_points.push_back(json::array({1, 2, 3, 4}));
  json no_recordings = test_doc();
  no_recordings.erase("enregistrements");
  // The order of the checks shows where a document has two faults: a wrong logo together with
  // eleven recordings is answered with the logo message. A null enregistrements gets the message
  // about ten recordings, while a missing one is refused as invalid for synchronisation.
  // 2025-02-30 is well formed but is no real day.
  struct Case {
    json doc;
    std::string expected;
  } cases[] = {
      {json::array(), "Essai de décharge invalide."},
      {with(test_doc(), "date", "2025-02-30"), "Date de l’essai invalide."},
      {with(test_doc(), "date", "2025-03-14 "), "Date de l’essai invalide."},
      {with(test_doc(), "date", 20250314), "Date de l’essai invalide."},
      {with(with(test_doc(), "logoHash", ""), "enregistrements", eleven), "Logo de l’essai invalide."},
      {with(test_doc(), "logoHash", 12), "Logo de l’essai invalide."},
      {with(test_doc(), "enregistrements", eleven), "Dix enregistrements du banc au plus par essai."},
      {with(test_doc(), "enregistrements", nullptr), "Dix enregistrements du banc au plus par essai."},
      {no_recordings, "Essai de décharge invalide pour la synchronisation."},
      {with(test_doc(), "enregistrements", json::array({{{"points", many_points}}})),
       "Essai de décharge invalide pour la synchronisation."},
  };
  std::vector<json> requests;
  for (const auto& c : cases) requests.push_back(save(project, nullptr, 0, c.doc));
  // A valid document comes last in the same run: 64 hex digits in capitals pass as a logo hash,
  // and the refusals before it do not stop the session. It accounts for the single row and the
  // single audit event counted at the end.
  requests.push_back(save(project, nullptr, 0, with(test_doc(), "logoHash", std::string(64, 'F'))));
  auto r = run(kTechLogin, requests);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(r[i + 1], error("Validation", cases[i].expected)) << i;
  }
  EXPECT_TRUE(json::parse(r.back()).contains("ok")) << r.back();
  EXPECT_EQ(sql("SELECT count(*) FROM battery_tests"), "1");
  EXPECT_EQ(sql("SELECT count(*) FROM audit_events WHERE action='battery_test.save'"), "1");
}

TEST_F(BatteryIpc, SizeLimitIsExact) {
  // The stored text of this document is exactly 16 MiB once the system members are written; one more
  // byte is refused.
  auto r = run(kTechLogin, {save(project, nullptr, 0, test_doc())});
  // The measure starts from the stored form because it already holds the author and time members
  // the save writes. They are rewritten on the next save, and the sum holds as long as their
  // length stays the same.
  const json stored = json::parse(r[1]).at("ok").at("doc");
  json doc = stored;
  doc["pad"] = "";
  // The base is taken with an empty pad, so its key and quotes are counted, and each x then adds
  // exactly one byte up to 16 x 1024 x 1024 = 16,777,216.
  const std::size_t base = doc.dump().size();
  doc["pad"] = std::string(16'777'216 - base, 'x');
  json bigger = doc;
  bigger["pad"] = doc["pad"].get<std::string>() + "x";
  r = run(kTechLogin, {save(project, nullptr, 0, bigger), save(project, nullptr, 0, doc)});
  EXPECT_EQ(r[1], error("Validation", "Essai de décharge trop volumineux."));
  // Prints only the start of the reply on failure, since the whole line holds the 16 MiB document.
  EXPECT_TRUE(json::parse(r[2]).contains("ok")) << r[2].substr(0, 200);
}

TEST_F(BatteryIpc, ReaderListsButChangesNothingAndClosedProjectsStayReadable) {
  auto r = run(kTechLogin, {save(project, nullptr, 0, test_doc())});
  const std::string id = json::parse(r[1]).at("ok").at("id");
  // Both changes carry a project that does not exist, and the save a document that is not an
  // object. The answer is still Forbidden, so the account's role is checked before the arguments.
  r = run(kReaderLogin, {
      req("battery_test_list", {{"projectId", project}}),
      save("pas un chantier", id, 1, json::array()),
      delete_request("pas un chantier", id, 1),
  });
  const json list = json::parse(r[1]).at("ok");
  EXPECT_EQ(list.at("canEdit"), false);
  EXPECT_EQ(list.at("items").size(), 1u);
  EXPECT_EQ(r[2], error("Forbidden", "Le compte lecteur est en consultation seule."));
  EXPECT_EQ(r[3], error("Forbidden", "Le compte lecteur est en consultation seule."));

  // The status is set directly in the database, between two runs of the program.
  sql("UPDATE projects SET status='archived' WHERE id='" + project + "'");
  r = run(kTechLogin, {
      req("battery_test_list", {{"projectId", project}}),
      save(project, id, 1, test_doc()),
      delete_request(project, id, 1),
  });
  EXPECT_EQ(json::parse(r[1]).at("ok").at("items").size(), 1u);
  EXPECT_EQ(r[2], error("Validation", "Ce chantier est terminé ou archivé. Rouvrez-le pour le modifier."));
  EXPECT_EQ(r[3], error("Validation", "Ce chantier est terminé ou archivé. Rouvrez-le pour le modifier."));
  EXPECT_EQ(sql("SELECT revision FROM battery_tests"), "1");
}

TEST_F(BatteryIpc, UnreadableStoredPayloadIsNamedByTheListAndRefusesTheSave) {
  auto r = run(kTechLogin, {save(project, nullptr, 0, test_doc()), save(project, nullptr, 0, test_doc())});
  const std::string id = json::parse(r[1]).at("ok").at("id");
  // Hides the fixture's member of the same name, which is a project id; in this test it is the id
  // of the second, intact test.
  const std::string other = json::parse(r[2]).at("ok").at("id");
  // Breaks the stored text of one test only. The list must still give the other one and name this
  // one under unreadable, instead of failing as a whole.
  sql("UPDATE battery_tests SET payload='{pas du json' WHERE id='" + id + "'");
  r = run(kTechLogin, {req("battery_test_list", {{"projectId", project}}), save(project, id, 1, test_doc())});
  const json listed = json::parse(r[1]).at("ok");
  ASSERT_EQ(listed.at("items").size(), 1u) << r[1];
  EXPECT_EQ(listed.at("items")[0].at("id"), other);
  EXPECT_EQ(listed.at("unreadable"), json::array({{{"id", id}, {"refusal", "Essai de décharge local illisible."}}}));
  EXPECT_EQ(r[2], error("Validation", "Essai de décharge local illisible."));

  // A stored test without its author cannot be saved again.
  sql("UPDATE battery_tests SET payload=json_object('date','2025-03-14') WHERE id='" + id + "'");
  r = run(kTechLogin, {save(project, id, 1, test_doc())});
  EXPECT_EQ(r[1], error("Validation", "Essai de décharge invalide pour la synchronisation."));
  // The refused save has left the row untouched, still at its first revision.
  EXPECT_EQ(sql("SELECT revision FROM battery_tests WHERE id='" + id + "'"), "1");
}

}  // namespace

}  // namespace unit_commands_battery_ipc
