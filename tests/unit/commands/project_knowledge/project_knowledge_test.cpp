// The project knowledge index through the ipc front: batches of archived ITE documents, the search over the
// newest revision of each sheet, and the project's access expiry.

#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "commands/project_knowledge/project_knowledge.hpp"
#include "database/schema/migrations.hpp"
#include "database/sql/connection.hpp"
#include "support/ipc_in_process.hpp"
#include "support/ipc_session.hpp"

namespace unit_commands_project_knowledge_project_knowledge {
namespace pk = qv::commands::project_knowledge;
using nlohmann::json;
using qv::test::req;

namespace {

const json kAdmin = json::array({"Alice", "Martin", "admin", "un mot de passe solide"});
const std::string kProject = "11111111-1111-4111-8111-111111111111";

// Tests compare this with the whole answer, so a changed code, a changed message or an extra field
// fails them.
json failure(const std::string& code, const std::string& message) {
  return {{"error", {{"code", code}, {"message", message}}}};
}

// The project and the revision are repeated inside the archived JSON, apart from the columns of
// the row, so a test can make the two disagree. The "unknown" key shows that a field the index
// does not use is no reason to refuse an archive.
json data(const std::string& project, int revision, json inputs, json measurements = json::object()) {
  return {{"projectId", project},   {"revision", revision},      {"documentNumber", "ITE-7"},
          {"createdAt", "2024-05-02T10:00:00Z"}, {"inputs", inputs}, {"measurements", measurements},
          {"author", "Jean"},       {"templateId", "ite"},       {"unknown", 1}};
}

struct Index {
  qv::test::InProcessIpc ipc;
  // EXPECT is used because the ASSERT macros return from the function, which a constructor does
  // not allow. The admin has to be created before the other commands are called.
  Index() { EXPECT_TRUE(ipc.run_one(req("create_admin", {{"input", kAdmin}})).contains("ok")); }
  json call(const std::string& command, json args) { return ipc.run_one(req(command, std::move(args))); }

  template <class... A>
  void exec(const std::string& sql, const A&... args) {
    // The result of lock() is a local, so it is gone when the helper returns and the next ipc call
    // can take the store in its turn.
    auto store = ipc.app.state->store.lock();
    // A failed ASSERT leaves this helper only; the calling test goes on.
    ASSERT_TRUE(store);
    auto* conn = qv::connection_of(**store).value();
    auto r = conn->execute(sql, args...);
    ASSERT_TRUE(r) << sql << ": " << r.error().text();
  }
  void artifact(const std::string& id, const std::string& sheet, int revision, const json& content,
                const std::string& created_at = "2024-05-02T10:00:00Z", const std::string& project = kProject) {
    // ?4 is bound to both source_revision and revision, so the two are equal in these rows. The
    // digest is simply "sha-" and the id, not computed from the content, which lets a test predict
    // it: a-1 gives sha-a-1.
    exec("INSERT INTO document_artifacts(id,sheet_id,project_id,source_revision,revision,document_number,template_id,"
         "template_version,template_hash,locale,data_json,author_id,validator_id,created_at,sha256,pdf) "
         "VALUES(?1,?2,?3,?4,?4,'ITE-7','ite','1','h','fr',?5,'a','v',?6,?7,x'00')",
         id, sheet, project, revision, content.dump(), created_at, "sha-" + id);
  }
  // The ids a query answers, in order.
  template <class... A>
  std::vector<std::string> ids(const std::string& sql, const A&... args) {
    // ASSERT cannot be used in a function that returns a value, so a failed query is recorded by
    // EXPECT and answered with an empty list.
    auto store = ipc.app.state->store.lock();
    auto* conn = qv::connection_of(**store).value();
    auto rows = conn->query_all<std::string>(sql, args...);
    EXPECT_TRUE(rows) << sql;
    return rows ? *rows : std::vector<std::string>();
  }
  template <class... A>
  std::int64_t number(const std::string& sql, const A&... args) {
    auto store = ipc.app.state->store.lock();
    auto* conn = qv::connection_of(**store).value();
    auto n = conn->query_row<std::int64_t>(sql, args...);
    EXPECT_TRUE(n) << sql;
    // A failed query gives -1, which no count can equal, so it cannot pass for an empty table.
    return n ? *n : -1;
  }
};

}  // namespace

TEST(ProjectKnowledge, PassagesOfAnArchivedDocument) {
  pk::ArchivedIteData d;
  d.document_number = "ITE-7";
  d.revision = 3;
  d.created_at = "2024-05-02";
  // The blank value must give no passage: one heading, one input and two measurements make the
  // four passages expected below.
  d.inputs = {{"blanc", "   "}, {"repère", "CV12"}};
  // These numbers pin the formatting: 12 is written without decimals, negative zero keeps its
  // sign, and 0.000001 must not become 1e-06 as a default stream would print it.
  d.measurements = {{"tension", pk::Measurement{12, 10.5, 15, "V", "conforme"}},
                    {"zero", pk::Measurement{-0.0, 0.000001, 2, "A", "ok"}}};
  auto passages = pk::extract_artifact_passages(d);
  ASSERT_TRUE(passages);
  ASSERT_EQ(passages->size(), 4u);
  EXPECT_EQ((*passages)[0], (pk::ArtifactPassage{"documentNumber",
                                                 "Fiche de maintenance ITE-7 — révision 3 — date d’archive 2024-05-02"}));
  // The locator is the group and the key joined by a slash; search hits carry it back to the
  // caller.
  EXPECT_EQ((*passages)[1], (pk::ArtifactPassage{"inputs/repère", "repère : CV12"}));
  EXPECT_EQ((*passages)[2].text, "Mesure tension : 12 V ; minimum 10.5 ; maximum 15 ; état archivé conforme");
  EXPECT_EQ((*passages)[3].text, "Mesure zero : -0 A ; minimum 0.000001 ; maximum 2 ; état archivé ok");

  // The document is taken by value, so each case starts from d and changes one thing. An accepted
  // document gives "ok", a refused one its message.
  auto refusal = [](pk::ArchivedIteData x) {
    auto r = pk::extract_artifact_passages(x);
    return r ? std::string("ok") : r.error().message();
  };
  auto long_key = d;
  // A blank value alone would just be skipped, so the length of the key has to be checked before
  // blank inputs are dropped.
  long_key.inputs[std::string(101, 'k')] = " ";  // refused even with a blank value
  EXPECT_EQ(refusal(long_key), "Archive de chantier incohérente ou trop volumineuse");
  auto long_value = d;
  long_value.inputs["k"] = std::string(4001, 'v');
  EXPECT_EQ(refusal(long_value), "Archive de chantier incohérente ou trop volumineuse");
  auto many = d;
  many.inputs.clear();
  // Exactly 500 inputs pass and the 501st is refused. The copy still holds its two measurements,
  // so 500 is not a limit on inputs and measurements taken together.
  for (int i = 0; i < 500; ++i) many.inputs["k" + std::to_string(i)] = "v";
  EXPECT_EQ(refusal(many), "ok");
  many.inputs["k500"] = "v";
  EXPECT_EQ(refusal(many), "Archive de chantier incohérente ou trop volumineuse");
  auto infinite = d;
  // JSON has no infinity, so this case is built directly on the struct instead of going through an
  // archived document.
  infinite.measurements["inf"] = pk::Measurement{INFINITY, 0, 1, "V", "?"};
  EXPECT_EQ(refusal(infinite), "Archive de chantier incohérente ou trop volumineuse");

  // The words are joined by OR, then each word with a digit is required again by AND. A passage
  // with "12" already satisfies the OR part, so "cdv" and "test" do not narrow the matches here.
  // The quotes keep a word from being read as a full-text operator.
  EXPECT_EQ(pk::search_expression({"12", "cdv", "test"}), R"(("12" OR "cdv" OR "test") AND "12")");
  EXPECT_EQ(pk::search_expression({"relais", "tension"}), R"("relais" OR "tension")");
}

TEST(ProjectKnowledge, PreparesInBatchesOfTen) {
  Index x;
  // Starting at 100 keeps the ids at three digits, so their text order is also their numeric
  // order. The 25 archives need batches of 10, 10 and 5.
  for (int i = 0; i < 25; ++i)
    x.artifact("art-" + std::to_string(100 + i), "sheet-" + std::to_string(i), 1,
               data(kProject, 1, {{"repère", "CDV " + std::to_string(i)}}));
  const json args = {{"projectId", kProject}};
  // "remaining" is counted after the batch: 25 less 10 leaves 15.
  EXPECT_EQ(x.call("project_knowledge_prepare", args),
            json({{"ok", {{"done", false}, {"pipeline", "ite-archive-fields-1"}, {"prepared", 10}, {"remaining", 15}}}}));
  EXPECT_EQ(x.call("project_knowledge_prepare", args),
            json({{"ok", {{"done", false}, {"pipeline", "ite-archive-fields-1"}, {"prepared", 10}, {"remaining", 5}}}}));
  // "done" turns true in the call that indexes the last five, so a caller looping on it needs no
  // extra empty call.
  EXPECT_EQ(x.call("project_knowledge_prepare", args),
            json({{"ok", {{"done", true}, {"pipeline", "ite-archive-fields-1"}, {"prepared", 5}, {"remaining", 0}}}}));
  // Calling again with nothing left is a success that prepares 0, not an error.
  EXPECT_EQ(x.call("project_knowledge_prepare", args),
            json({{"ok", {{"done", true}, {"pipeline", "ite-archive-fields-1"}, {"prepared", 0}, {"remaining", 0}}}}));

  // An artifact of another project refuses its whole batch, at every call.
  x.artifact("art-000", "sheet-x", 1, data("autre", 1, json::object()));
  // This archive is sound, but it shares a batch with art-000, whose row says kProject while its
  // JSON says "autre".
  x.artifact("art-001", "sheet-y", 1, data(kProject, 1, json::object()));
  // The second call must fail like the first: the bad archive is neither marked as done nor
  // skipped.
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(x.call("project_knowledge_prepare", args),
              failure("Validation", "Archive de chantier incohérente ou trop volumineuse"));
}

TEST(ProjectKnowledge, SearchesTheNewestRevisionOfEachSheet) {
  Index x;
  x.artifact("a-1", "sheet-1", 1, data(kProject, 1, {{"repère", "CDV 12 test"}}), "2024-05-01T10:00:00Z");
  x.artifact("a-2", "sheet-2", 1, data(kProject, 1, {{"repère", "CDV 13 test"}}), "2024-05-02T10:00:00Z");
  x.artifact("a-3", "sheet-3", 1, data(kProject, 1, {{"repère", "CDV 12 ancien"}}), "2024-05-03T10:00:00Z");
  const json args = {{"projectId", kProject}};
  // The index is filled before a-4 exists, so a-3 has passages of its own that the search must now
  // leave out.
  ASSERT_TRUE(x.call("project_knowledge_prepare", args).contains("ok"));
  // Sheet 3 is archived again, not yet indexed: its old revision gives no hit and the coverage is partial.
  x.artifact("a-4", "sheet-3", 2, data(kProject, 2, {{"repère", "CDV 12 nouveau"}}), "2024-05-04T10:00:00Z");

  // Of the indexed passages, a-2 lacks the word 12 and a-3 has it but belongs to a superseded
  // revision, which leaves a-1.
  const json found = x.call("project_knowledge_search", {{"projectId", kProject}, {"query", "CDV 12 test"}});
  ASSERT_TRUE(found.contains("ok")) << found;
  ASSERT_EQ(found["ok"]["items"].size(), 1u) << found;  // a passage without the word 12 is not found
  const json hit = found["ok"]["items"][0];
  EXPECT_EQ(hit["artifactId"], "a-1");
  EXPECT_EQ(hit["locator"], "inputs/repère");
  EXPECT_EQ(hit["text"], "repère : CDV 12 test");
  EXPECT_EQ(hit["revision"], 1);
  EXPECT_EQ(hit["sourceSha"], "sha-a-1");
  // Archives are counted by sheet, not by document: four rows make three sheets.
  EXPECT_EQ(found["ok"]["totalArchives"], 3);
  // The newest document of sheet 3 is a-4, which has no index entry; the entry of a-3 does not
  // count in its place, so only a-1 and a-2 do.
  EXPECT_EQ(found["ok"]["indexedArchives"], 2);
  // The answer is partial because 2 of 3 archives are indexed, although the single hit is far
  // below the limit.
  EXPECT_EQ(found["ok"]["partial"], true);
  EXPECT_EQ(found["ok"]["limit"], 20);
  EXPECT_EQ(found["ok"]["coverage"], "local-archived-ite-fields");
  EXPECT_EQ(found["ok"]["limitations"].size(), 3u);

  // Accents are folded by the full-text table; digits are required words.
  const json folded = x.call("project_knowledge_search", {{"projectId", kProject}, {"query", "repere"}});
  // The unaccented word finds "repère" in a-1 and a-2; a-3 matches too but is superseded.
  EXPECT_EQ(folded["ok"]["items"].size(), 2u) << folded;
  EXPECT_EQ(folded["ok"]["items"][0]["artifactId"], "a-2");  // newest first

  EXPECT_EQ(x.call("project_knowledge_search", {{"projectId", kProject}, {"query", std::string(201, 'a')}}),
            failure("Validation", "Recherche limitée à 200 octets"));
  // A query of spaces gets the same message as one that is too long.
  EXPECT_EQ(x.call("project_knowledge_search", {{"projectId", kProject}, {"query", "   "}}),
            failure("Validation", "Recherche limitée à 200 octets"));
  // Punctuation passes the length check but leaves no word to search for, so the refusal is a
  // different one.
  EXPECT_EQ(x.call("project_knowledge_search", {{"projectId", kProject}, {"query", "?!;"}}),
            failure("Validation", "Archive de chantier incohérente ou trop volumineuse"));
  // Exactly 200 bytes are accepted, and a query that matches nothing is still answered with ok.
  EXPECT_TRUE(x.call("project_knowledge_search", {{"projectId", kProject}, {"query", std::string(200, 'a')}})
                  .contains("ok"));
}

// Twenty hits at most, the newest documents first, for a query with and without a technical term; the answer
// says there are more.
TEST(ProjectKnowledge, SearchAnswersTwentyHitsNewestFirst) {
  Index x;
  for (int i = 0; i < 23; ++i) {
    // The day is padded to two digits, 9 becoming "09", because dates stored as text sort
    // correctly only at equal width.
    const std::string day = (i < 9 ? "0" : "") + std::to_string(i + 1);
    x.artifact("art-" + std::to_string(100 + i), "sheet-" + std::to_string(i), 1,
               data(kProject, 1, {{"repère", "CDV 12 voie " + std::to_string(i)}}), "2024-05-" + day + "T10:00:00Z");
  }
  const json args = {{"projectId", kProject}};
  // 23 archives need three batches: 10, 10 and 3.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(x.call("project_knowledge_prepare", args).contains("ok"));
  // "voie" gives a plain expression and "CDV 12 voie" one with a required number; both match all
  // 23 archives, so the order and the limit must hold for either form.
  for (const char* query : {"voie", "CDV 12 voie"}) {
    const json found = x.call("project_knowledge_search", {{"projectId", kProject}, {"query", query}});
    ASSERT_TRUE(found.contains("ok")) << found;
    const json& items = found["ok"]["items"];
    ASSERT_EQ(items.size(), 20u) << query;
    // Item 0 is art-122, dated the 23rd, and item 19 is art-103; the three oldest, art-100 to
    // art-102, are cut off.
    for (std::size_t i = 0; i < items.size(); ++i)
      EXPECT_EQ(items[i]["artifactId"], "art-" + std::to_string(122 - i)) << query << " " << i;
    // All 23 archives are indexed, so "partial" comes from the cut at twenty hits here and not
    // from missing index entries.
    EXPECT_EQ(found["ok"]["partial"], true) << query;
    EXPECT_EQ(found["ok"]["totalArchives"], 23);
    EXPECT_EQ(found["ok"]["indexedArchives"], 23);
  }
}

// The counts must stay right when rows are changed by plain SQL as well as by the prepare command.
// Each step changes one thing, then check compares the answer with a slow count made from the base
// tables.
TEST(ProjectKnowledge, TheCountsAndHitsFollowEveryChangeOfTheArchives) {
  Index x;
  const std::string other = "22222222-2222-4222-8222-222222222222";
  // Revisions of a sheet arrive in any order; another project has sheets of its own.
  for (const auto& [id, sheet, revision] : std::vector<std::tuple<std::string, std::string, int>>{
           {"a-1", "s-1", 1}, {"a-2", "s-2", 2}, {"a-3", "s-2", 1}, {"a-4", "s-3", 1}, {"a-5", "s-3", 3}})
    x.artifact(id, sheet, revision, data(kProject, revision, {{"repère", "CDV 12 " + id}}),
               "2024-05-0" + id.substr(2) + "T10:00:00Z");
  // b-1 holds the same words as the others, so a search that forgot the project would show it
  // among the hits of kProject.
  x.artifact("b-1", "t-1", 1, data(other, 1, {{"repère", "CDV 12 b"}}), "2024-05-09T10:00:00Z", other);
  ASSERT_TRUE(x.call("project_knowledge_prepare", {{"projectId", kProject}}).contains("ok"));
  ASSERT_TRUE(x.call("project_knowledge_prepare", {{"projectId", other}}).contains("ok"));

  // What the search answers, against the same counted plainly from the documents and their index entries.
  auto check = [&](const std::string& project, const std::string& step) {
    // The step name is added to any failure below, since the same lines run for many steps.
    SCOPED_TRACE(step);
    const json found = x.call("project_knowledge_search", {{"projectId", project}, {"query", "CDV 12"}});
    ASSERT_TRUE(found.contains("ok")) << found;
    // A document is the newest when no other of the same sheet and project has a higher revision.
    // Thus a-2 stands for s-2 although a-3 was inserted after it, and a-5 for s-3 although
    // revision 2 does not exist.
    const std::string newest = "NOT EXISTS(SELECT 1 FROM document_artifacts n WHERE n.sheet_id=a.sheet_id AND "
                               "n.project_id=a.project_id AND n.revision>a.revision)";
    EXPECT_EQ(found["ok"]["totalArchives"],
              x.number("SELECT count(*) FROM document_artifacts a WHERE a.project_id=?1 AND " + newest, project));
    // An index entry counts only if it was made by the current pipeline and from the digest the
    // document has now.
    EXPECT_EQ(found["ok"]["indexedArchives"],
              x.number("SELECT count(*) FROM document_artifacts a JOIN project_knowledge_sources s ON "
                       "s.artifact_id=a.id AND s.pipeline='ite-archive-fields-1' AND s.source_sha=a.sha256 WHERE "
                       "a.project_id=?1 AND " + newest,
                       project));
    std::vector<std::string> hits;
    for (const auto& hit : found["ok"]["items"]) hits.push_back(hit["id"]);
    // The MATCH text is what "CDV 12" becomes as a search expression. The lists are compared in
    // order, so p.id settles documents of equal date. No limit is needed, as these few archives
    // give fewer than twenty hits.
    EXPECT_EQ(hits, x.ids("SELECT p.id FROM project_knowledge_fts f JOIN project_knowledge_passages p ON p.id=f.id "
                          "JOIN project_knowledge_sources s ON s.artifact_id=p.artifact_id JOIN document_artifacts a "
                          "ON a.id=s.artifact_id WHERE project_knowledge_fts MATCH '(\"12\" OR \"cdv\") AND \"12\"' AND "
                          "p.project_id=?1 AND s.pipeline='ite-archive-fields-1' AND s.source_sha=a.sha256 AND " +
                              newest + " ORDER BY a.created_at DESC,p.id",
                          project));
  };
  check(kProject, "indexed");
  // A fixed number beside the comparison: five documents on three sheets. Without it, two counts
  // that were both wrong in the same way would agree.
  EXPECT_EQ(x.call("project_knowledge_search", {{"projectId", kProject}, {"query", "CDV 12"}})["ok"]["totalArchives"],
            3);
  // a-6 takes the place of a-1 for s-1: the total stays 3, the indexed count falls to 2, and a-1
  // must leave the hits though its entry is still there.
  x.artifact("a-6", "s-1", 2, data(kProject, 2, {{"repère", "CDV 12 a-6"}}), "2024-05-06T10:00:00Z");
  check(kProject, "a newer revision not indexed yet");
  ASSERT_TRUE(x.call("project_knowledge_prepare", {{"projectId", kProject}}).contains("ok"));
  check(kProject, "indexed again");
  // a-2 is the newest of s-2, so its entry stops counting and the indexed count goes from 3 to 2.
  x.exec("UPDATE project_knowledge_sources SET pipeline='ite-archive-fields-0' WHERE artifact_id='a-2'");
  check(kProject, "indexed under another pipeline");
  // The entry of a-5 now differs from the digest of its document, which leaves a-6 as the one
  // valid entry.
  x.exec("UPDATE project_knowledge_sources SET source_sha='autre' WHERE artifact_id='a-5'");
  check(kProject, "indexed with another digest");
  // The full-text rows go first because their ids are found through the passages, which the next
  // statement deletes. With a-6 gone, no newest document has a valid entry: 0 of 3.
  x.exec("DELETE FROM project_knowledge_fts WHERE id IN(SELECT id FROM project_knowledge_passages WHERE "
         "artifact_id='a-6')");
  x.exec("DELETE FROM project_knowledge_passages WHERE artifact_id='a-6'");
  x.exec("DELETE FROM project_knowledge_sources WHERE artifact_id='a-6'");
  check(kProject, "an index entry removed");
  check(other, "the other project");
  // The other project erased for good.
  x.exec("INSERT INTO project_tombstones VALUES(?1)", other);
  // The full-text table has a project_id of its own, so this delete does not depend on the
  // passages.
  x.exec("DELETE FROM project_knowledge_fts WHERE project_id=?1", other);
  x.exec("DELETE FROM project_knowledge_passages WHERE project_id=?1", other);
  x.exec("DELETE FROM project_knowledge_sources WHERE project_id=?1", other);
  x.exec("DELETE FROM document_artifacts WHERE project_id=?1", other);
  // Nothing in this test deletes from the three tables read here for the erased project, so they
  // must have followed the deletes above.
  EXPECT_EQ(x.number("SELECT count(*) FROM project_knowledge_archives WHERE project_id=?1", other), 0);
  // The sum with coalesce accepts both a row left at 0 and no row at all.
  EXPECT_EQ(x.number("SELECT coalesce(sum(archives),0) FROM project_knowledge_archive_count WHERE project_id=?1", other),
            0);
  EXPECT_EQ(x.number("SELECT coalesce(sum(archives),0) FROM project_knowledge_indexed_count WHERE project_id=?1",
                     other),
            0);
  check(kProject, "beside an erased project");
  // Counted afresh from the documents when the derived tables are made again.
  x.exec("DROP TABLE project_knowledge_archives");
  // Both the list of archives and its totals are gone now, so the right counts can come back only
  // if applying the schema fills them from the documents.
  x.exec("DELETE FROM project_knowledge_archive_count");
  {
    // The braces end the hold on the store before check runs, which takes the store again through
    // its own helpers and the ipc calls.
    auto store = x.ipc.app.state->store.lock();
    ASSERT_TRUE(qv::database::apply_auxiliary_schema(*qv::connection_of(**store).value()));
  }
  check(kProject, "made again");
}

TEST(ProjectKnowledge, AccessExpiry) {
  Index x;
  // A project without a grant is answered with a null expiry, not with an error.
  EXPECT_EQ(x.call("project_knowledge_access", {{"projectId", kProject}}), json({{"ok", {{"expiresAt", nullptr}}}}));
  // A grant on an unbound profile is not read.
  x.exec("INSERT INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,expires_at) "
         "VALUES(?1,1,1,0,4102444800)", kProject);
  EXPECT_EQ(x.call("project_knowledge_access", {{"projectId", kProject}}), json({{"ok", {{"expiresAt", nullptr}}}}));
  // The grant is left as it was; adding the binding alone makes it count.
  x.exec("INSERT INTO cloud_profile_binding VALUES(1,'test','issuer','subject','account-1','org-1','device-1')");
  // The stored expiry comes back unchanged. It is above 2147483647, so a signed 32-bit integer on
  // the way would spoil it.
  EXPECT_EQ(x.call("project_knowledge_access", {{"projectId", kProject}}),
            json({{"ok", {{"expiresAt", 4102444800}}}}));
}

}  // namespace unit_commands_project_knowledge_project_knowledge
