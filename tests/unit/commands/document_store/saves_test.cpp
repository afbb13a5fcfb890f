// The saves and deletions of the documents kept as a revision and a JSON payload (battery tests, safety documents,
// maintenance sheets) through the built program's ipc front: the steps they share, row by row.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/ipc_session.hpp"
#include "support/ipc_team.hpp"

namespace unit_commands_document_store_saves {
using nlohmann::json;

namespace {

using qv::test::req;
using qv::test::kReaderLogin;
using qv::test::kTechLogin;

// Defined ahead of kFamilies, whose maintenance row copies it into its JSON: globals of one file
// are initialised in order of definition.
const std::string kPoste = "44444444-4444-4444-8444-444444444444";

// One row drives the whole test for one kind of document, so a new kind needs only a row here. The
// table and audit strings are pasted into SQL.
struct Family {
  const char* command;
  const char* member;  // the document's argument and answer member
  json doc;
  const char* table;
  const char* audit;
  const char* deletion;  // the deletion command
  bool stamps_name;  // the stamps name the author ("Léa PETIT"), else the session's actor
};

// Each document claims "autre" as its createdBy, a value the server must replace; finding it in an
// answer would mean the caller's stamp was believed.
const Family kFamilies[] = {
    {"battery_test_save", "doc",
     {{"date", "2025-03-14"},
      {"enregistrements", json::array({{{"points", json::array({json::array({0, 12.5, 3, 4})})}}})},
      {"createdBy", "autre"}},
     "battery_tests",
     "battery_test.save", "battery_test_delete", true},
    {"safety_save", "doc", {{"kind", "briefing"}, {"date", "2025-03-14"}, {"createdBy", "autre"}},
     "safety_documents", "safety.save", "safety_delete", true},
    {"maintenance_save", "sheet",
     {{"typeId", "bsp"}, {"posteId", kPoste}, {"repere", "P 1"}, {"items", json::array()}, {"createdBy", "autre"}},
     "maintenance_sheets", "maintenance.save", "maintenance_delete", false},
};

// A null id leaves the argument out altogether, which is how a creation is asked for; a change
// passes the id with the revision it was read at.
json save(const Family& f, const std::string& project, json id, std::int64_t revision, json doc) {
  json args = {{"projectId", project}, {"expectedRevision", revision}, {f.member, std::move(doc)}};
  if (!id.is_null()) args["id"] = std::move(id);
  return req(f.command, args);
}

json remove(const Family& f, const std::string& project, const std::string& id, std::int64_t revision) {
  return req(f.deletion, {{"projectId", project}, {"id", id}, {"expectedRevision", revision}});
}

class DocumentSaves : public qv::test::IpcTeamTest {
 protected:
  void SetUp() override {
    seed_team(2);
    // The maintenance document names this poste in its posteId.
    add_poste(kPoste);
  }
  // Counts the whole table with no project filter, so a row written under the wrong project shows
  // up too.
  std::string rows(const Family& f) { return sql(std::string("SELECT count(*) FROM ") + f.table); }
  std::string audits(const Family& f) {
    return sql(std::string("SELECT count(*) FROM audit_events WHERE action='") + f.audit + "'");
  }
};

// The steps build on each other: revision 0 creates 1, 1 becomes 2, and 2 is deleted. Reordering
// them changes the expected counts.
TEST_F(DocumentSaves, EachFamilyRefusesWithoutWritingThenAnswersTheWriteAndTheDeletion) {
  for (const Family& f : kFamilies) {
    SCOPED_TRACE(f.command);
    // Answers to the listed requests start at r[1], hence the numbering from 1.
    auto r = run(kTechLogin, {
        save(f, "inconnu", nullptr, 0, f.doc),  // 1: no such project
        save(f, project, nullptr, 0, f.doc),    // 2: the creation
    });
    EXPECT_EQ(r[1], qv::test::error_line("Validation", "Sélectionnez un chantier existant."));
    // Fatal, because the lines below read "ok" and would throw without it; the families after this
    // one are then not run.
    ASSERT_TRUE(json::parse(r[2]).contains("ok")) << r[2];
    const json first = json::parse(r[2]).at("ok");
    const std::string id = first.at("id");
    EXPECT_EQ(first.at("revision"), 1);
    const json& doc = first.at(f.member);
    EXPECT_EQ(doc.at("createdBy"), doc.at("updatedBy"));
    EXPECT_EQ(doc.at("createdAt"), doc.at("updatedAt"));
    if (f.stamps_name) EXPECT_EQ(doc.at("createdBy"), "Léa PETIT");
    else EXPECT_NE(doc.at("createdBy"), "autre");
    // SQLite's json() minifies the text, so the payload must equal the answered document in
    // content and key order. "1|1" reads as revision 1 and equal; a differing payload would give
    // "1|0".
    EXPECT_EQ(sql(std::string("SELECT revision||'|'||(payload=json('") + doc.dump() + "')) FROM " + f.table),
              "1|1");
    EXPECT_EQ(audits(f), "1");

    json changed = doc;
    // Forged again on a stored document, so the check that the first author is kept can really
    // fail.
    changed["createdBy"] = "autre";
    changed["note"] = "reprise";
    // The third save moves the revision from 1 to 2, which is what makes the identical fourth one
    // stale.
    r = run(kTechLogin, {
        save(f, project, id, 0, changed),  // 1: a creation's revision for a stored document
        save(f, other, id, 1, changed),    // 2: another project's
        save(f, project, id, 1, changed),  // 3: the change
        save(f, project, id, 1, changed),  // 4: stale now
    });
    for (int i : {1, 2, 4}) EXPECT_TRUE(json::parse(r[i]).contains("error")) << i << ' ' << r[i];
    ASSERT_TRUE(json::parse(r[3]).contains("ok")) << r[3];
    const json second = json::parse(r[3]).at("ok");
    EXPECT_EQ(second.at("id"), id);
    EXPECT_EQ(second.at("revision"), 2);
    EXPECT_EQ(second.at(f.member).at("note"), "reprise");
    EXPECT_EQ(second.at(f.member).at("createdBy"), doc.at("createdBy"));  // the creation's stamps are kept
    EXPECT_EQ(second.at(f.member).at("createdAt"), doc.at("createdAt"));
    // One row, revision 2 and two audit events: the three refused saves left no trace in either
    // table.
    EXPECT_EQ(rows(f), "1");
    EXPECT_EQ(sql(std::string("SELECT revision FROM ") + f.table), "2");
    EXPECT_EQ(audits(f), "2");

    // Project, id and revision are all current, leaving the reader's role as the reason for the
    // refusal.
    r = run(kReaderLogin, {save(f, project, id, 2, changed)});
    EXPECT_EQ(r[1], qv::test::error_line("Forbidden", "Le compte lecteur est en consultation seule."));
    EXPECT_EQ(sql(std::string("SELECT revision FROM ") + f.table), "2");
    EXPECT_EQ(audits(f), "2");

    // The refusals come before the real deletion, while there is still a document they could
    // wrongly remove.
    r = run(kTechLogin, {
        remove(f, "inconnu", id, 2),  // 1
        remove(f, other, id, 2),      // 2
        remove(f, project, id, 1),    // 3: stale
        remove(f, project, id, 2),    // 4: gone
        remove(f, project, id, 2),    // 5: no longer there
    });
    EXPECT_EQ(r[1], qv::test::error_line("Validation", "Sélectionnez un chantier existant."));
    for (int i : {2, 3, 5}) EXPECT_TRUE(json::parse(r[i]).contains("error")) << i << ' ' << r[i];
    EXPECT_EQ(r[4], R"({"ok":null})");
    EXPECT_EQ(rows(f), "0");
    // Keeps the text before the dot: "battery_test.save" gives "battery_test", then
    // "battery_test.delete".
    const std::string deletion = std::string(f.audit).substr(0, std::string(f.audit).find('.')) + ".delete";
    // Exactly one event for this id, so the four refused deletions were not audited as done.
    EXPECT_EQ(sql("SELECT count(*) FROM audit_events WHERE action='" + deletion + "' AND entity_id='" + id + "'"),
              "1");
  }
}

}  // namespace

}  // namespace unit_commands_document_store_saves
