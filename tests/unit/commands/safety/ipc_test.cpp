// The safety document commands through the built program's ipc front, with technician and reader accounts.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/ipc_session.hpp"
#include "support/ipc_team.hpp"

namespace unit_commands_safety_ipc {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using qv::test::req;
using qv::test::kAdminLogin;
using qv::test::kReaderLogin;
using qv::test::kTechLogin;

// Compared with the raw reply line, not with parsed JSON, so a change in a message's wording or
// punctuation fails the test.
std::string error(const char* code, const std::string& message) { return qv::test::error_line(code, message); }


// createdBy is filled with "autre", which is not the name of the signed-in technician, so a reply
// holding "PETIT" shows that the program put its own value in place of the client's.
json document(const char* kind = "briefing", const char* date = "2025-03-14") {
  return {{"kind", kind}, {"date", date}, {"participants", json::array({"A", "B"})}, {"createdBy", "autre"}};
}

// A null id leaves the "id" key out of the arguments, which makes the request a creation; any
// other id targets the stored document.
json save(const std::string& project, json id, std::int64_t revision, json doc) {
  json args = {{"projectId", project}, {"expectedRevision", revision}, {"doc", std::move(doc)}};
  if (!id.is_null()) args["id"] = std::move(id);
  return req("safety_save", args);
}

// The project is sent next to the id, so a request can pair a real document with the wrong
// project.
json delete_request(const std::string& project, const std::string& id, std::int64_t revision) {
  return req("safety_delete", {{"projectId", project}, {"id", id}, {"expectedRevision", revision}});
}

class SafetyIpc : public qv::test::IpcTeamTest {
 protected:
  // The first name must be emptied before the first save, because the author's name is written
  // into the document at that moment.
  void SetUp() override {
    seed_team(2);
    sql("UPDATE users SET first_name='' WHERE username='lpetit'");
  }
};

TEST_F(SafetyIpc, SaveListDeleteAndRevisions) {
  // Revision 7 is sent with no id and the document still starts at revision 1: a creation has no
  // stored revision to compare with. r[0] answers the login, so the first request is answered in
  // r[1].
  auto r = run(kTechLogin, {save(project, nullptr, 7, document())});
  const json first = json::parse(r[1]).at("ok");
  const std::string id = first.at("id");
  EXPECT_EQ(first.at("revision"), 1);
  EXPECT_EQ(first.at("doc").at("createdBy"), "PETIT");  // an empty first name leaves the last name alone
  EXPECT_EQ(sql("SELECT kind||'|'||doc_date||'|'||revision FROM safety_documents"), "briefing|2025-03-14|1");
  // The stored payload is, byte for byte, the dump of the answered doc, so the answer shows what
  // was really saved.
  EXPECT_EQ(sql("SELECT payload FROM safety_documents"), first.at("doc").dump());

  json again = first.at("doc");
  // Sending another author again checks that a later save keeps the stored one, not only the first
  // save.
  again["createdBy"] = "autre";
  json changed_kind = again;
  changed_kind["kind"] = "ies";
  // The requests run in this order in one session and build on each other. Request 1 moves the
  // document from revision 1 to 2, so request 2 is stale; 3, 6, 7 and 8 are refused and leave it
  // at 2, which is why request 9 can delete it with 2. Each number is also the reply's index in r.
  r = run(kTechLogin, {
      save(project, id, 1, again),                         // 1: revision 2
      save(project, id, 1, again),                         // 2: stale
      save(project, id, 2, changed_kind),                  // 3: kind changed
      save(project, nullptr, 0, document("isolement")),    // 4: same date, later
      req("safety_list", {{"projectId", project}}),        // 5
      save(other, id, 2, again),                           // 6
      delete_request(other, id, 2),                                // 7
      delete_request(project, id, 1),                              // 8
      delete_request(project, id, 2),                              // 9
      delete_request(project, id, 2),                              // 10
      req("safety_list", {{"projectId", other}}),          // 11
  });
  const json second = json::parse(r[1]).at("ok");
  EXPECT_EQ(second.at("revision"), 2);
  EXPECT_EQ(second.at("doc").at("createdBy"), "PETIT");
  EXPECT_EQ(r[2], error("Validation", "Le document a été modifié ailleurs : rechargez-le avant de continuer."));
  EXPECT_EQ(r[3], error("Validation", "Document incohérent : rechargez les documents du chantier."));
  const json list = json::parse(r[5]).at("ok");
  ASSERT_EQ(list.at("items").size(), 2u);
  // Both documents are dated 2025-03-14, so the date cannot order them: the one created last comes
  // first.
  EXPECT_EQ(list.at("items")[0].at("doc").at("kind"), "isolement");
  EXPECT_EQ(list.at("items")[1].at("id"), id);
  // Revision 2 is the current one here, so only the project can be the cause of the refusal.
  EXPECT_EQ(r[6], error("Validation", "Document de sécurité d’un autre chantier."));
  EXPECT_EQ(r[7], error("Validation", "Document de sécurité d’un autre chantier."));
  EXPECT_EQ(r[8], error("Validation", "Le document a été modifié ailleurs : rechargez-le avant de le supprimer."));
  EXPECT_EQ(r[9], R"({"ok":null})");
  // Repeating the successful deletion finds no document, which is answered differently from a
  // stale revision.
  EXPECT_EQ(r[10], error("Validation", "Document de sécurité introuvable."));
  EXPECT_EQ(r[11], R"({"ok":{"canEdit":true,"items":[],"unreadable":[]}})");
  EXPECT_EQ(sql("SELECT count(*) FROM safety_documents"), "1");
  // Three saves went through: the first creation, request 1 and request 4. The refused ones leave
  // no audit event.
  EXPECT_EQ(sql("SELECT count(*) FROM audit_events WHERE action='safety.save' AND entity_type='safety_document'"), "3");
  EXPECT_EQ(sql("SELECT count(*) FROM audit_events WHERE action='safety.delete'"), "1");
  EXPECT_EQ(sql("SELECT count(*) FROM sync_outbox"), "0");

  // A stored document without its author keeps createdBy null; an unreadable one is named by the listing.
  const std::string kept = json::parse(r[4]).at("ok").at("id");
  // This edit goes straight to the table and leaves the revision at 1, so the next save expects 1
  // and the one after it expects 2.
  sql("UPDATE safety_documents SET payload=json_remove(payload,'$.createdBy') WHERE id='" + kept + "'");
  r = run(kTechLogin, {save(project, kept, 1, document("isolement"))});
  // The request says "autre" and the session belongs to PETIT, yet the answer is null: an author
  // missing from the stored document is not filled in by a later save.
  EXPECT_TRUE(json::parse(r[1]).at("ok").at("doc").at("createdBy").is_null()) << r[1];
  sql("UPDATE safety_documents SET payload='[' WHERE id='" + kept + "'");
  // Revision 2 is correct, so the save is refused for the unreadable payload and not as stale.
  r = run(kTechLogin, {req("safety_list", {{"projectId", project}}), save(project, kept, 2, document("isolement"))});
  EXPECT_EQ(json::parse(r[1]).at("ok").at("unreadable"),
            json::array({{{"id", kept}, {"refusal", "Document de sécurité local illisible."}}}))
      << r[1];
  EXPECT_EQ(r[2], error("Validation", "Document de sécurité local illisible."));
}

TEST_F(SafetyIpc, SaveRefusalsAnswerInOrderAndWriteNothing) {
  // doc is taken by value, so each case changes its own copy and calls can be nested to spoil two
  // fields.
  auto with = [](json doc, const char* key, json value) {
    doc[key] = std::move(value);
    return doc;
  };
  // The third case has both a null kind and a bad date and expects the message about the kind, so
  // the kind is checked first. The dates are a day that does not exist and a valid one followed by
  // a space.
  struct Case {
    json doc;
    std::string expected;
  } cases[] = {
      {"texte", "Document de sécurité invalide."},
      {with(document(), "kind", "Briefing"), "Type de document de sécurité inconnu."},
      {with(with(document(), "kind", nullptr), "date", "x"), "Type de document de sécurité inconnu."},
      {with(document(), "date", "2025-02-30"), "Date du document invalide."},
      {with(document(), "date", "2025-03-14 "), "Date du document invalide."},
      {with(document(), "logoHash", ""), "Logo du document invalide."},
      {with(document(), "logoHash", std::string(65, 'a')), "Logo du document invalide."},
      {with(document(), "logoHash", 7), "Logo du document invalide."},
  };
  std::vector<json> requests;
  for (const auto& c : cases) requests.push_back(save(project, nullptr, 0, c.doc));
  // The one accepted save comes last: a logo hash of exactly 64 characters passes, in capitals
  // too, while 65 is refused above.
  requests.push_back(save(project, nullptr, 0, with(document("ies"), "logoHash", std::string(64, 'A'))));
  auto r = run(kTechLogin, requests);
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(r[i + 1], error("Validation", cases[i].expected)) << i;
  EXPECT_TRUE(json::parse(r.back()).contains("ok")) << r.back();
  // The single row is that last save; none of the refused ones wrote anything.
  EXPECT_EQ(sql("SELECT count(*) FROM safety_documents"), "1");
}

TEST_F(SafetyIpc, SizeLimitIsExact) {
  // The size is measured on a doc the program has already completed, so its author field is the
  // one a new save will write.
  auto r = run(kTechLogin, {save(project, nullptr, 0, document())});
  json doc = json::parse(r[1]).at("ok").at("doc");
  // The empty pad is set first so that its key and quotes are counted. If the dump then takes 200
  // bytes, 2,096,952 letters bring it to exactly 2,097,152, since each "x" adds one byte.
  doc["pad"] = "";
  doc["pad"] = std::string(2'097'152 - doc.dump().size(), 'x');
  json bigger = doc;
  // One more letter gives 2,097,153 bytes, the smallest size that must be refused.
  bigger["pad"] = doc["pad"].get<std::string>() + "x";
  r = run(kTechLogin, {save(project, nullptr, 0, bigger), save(project, nullptr, 0, doc)});
  EXPECT_EQ(r[1], error("Validation", "Document de sécurité trop volumineux."));
  EXPECT_TRUE(json::parse(r[2]).contains("ok"));
}

TEST_F(SafetyIpc, ReaderListsButChangesNothing) {
  auto r = run(kTechLogin, {save(project, nullptr, 0, document())});
  const std::string id = json::parse(r[1]).at("ok").at("id");
  // Both changes name a project other than the document's and are still answered Forbidden: the
  // role is checked before the project.
  r = run(kReaderLogin, {
      req("safety_list", {{"projectId", project}}),
      save("inconnu", id, 1, document()),
      delete_request("inconnu", id, 1),
  });
  EXPECT_EQ(json::parse(r[1]).at("ok").at("canEdit"), false);
  EXPECT_EQ(json::parse(r[1]).at("ok").at("items").size(), 1u);
  EXPECT_EQ(r[2], error("Forbidden", "Le compte lecteur est en consultation seule."));
  EXPECT_EQ(r[3], error("Forbidden", "Le compte lecteur est en consultation seule."));
}

}  // namespace

}  // namespace unit_commands_safety_ipc
