// The Management dossier on an in-memory profile: a refresh that fails part-way, the text index kept by every
// write of a document or of its text, the download through the save dialog, and the lookups replication makes.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/management/kinds.hpp"
#include "commands/management/management.hpp"
#include "database/schema/migrations.hpp"
#include "database/sync/replicated_kinds.hpp"
#include "domain/encoding.hpp"
#include "router/router.hpp"
#include "support/save_dialog_double.hpp"
#include "support/signed_in_store.hpp"
#include "support/temp_dir.hpp"

namespace unit_commands_management_store {
namespace fs = std::filesystem;
namespace mg = qv::commands::management;
using nlohmann::json;
using qv::platform::SaveDialogChoice;

namespace {

const std::string kProject = "11111111-1111-4111-8111-111111111111";
const std::string kOther = "22222222-2222-4222-8222-222222222222";
const std::string kDoc = "33333333-3333-4333-8333-333333333333";

qv::json::Uuid uuid(std::string_view text) { return *qv::json::Uuid::parse(text); }

class ManagementStore : public qv::maps_test::SignedIn {
 protected:
  void SetUp() override {
    SignedIn::SetUp();
    for (const auto& p : {kProject, kOther}) {
      exec("INSERT INTO projects VALUES ('" + p + "','P','1',NULL,'active','{}',1,'00000000-0000-4000-8000-0000000000a1','t','t')");
    }
  }

  // Stores `markdown` as the OCR text of the document's only version and points the version at it.
  void set_text(const std::string& markdown, bool first = false) {
    store_text(markdown);
    const std::string payload = qv::json::to_json(document_with_text(qv::sha256_hex(markdown)));
    if (first) {
      ASSERT_TRUE(db->execute("INSERT INTO project_documents VALUES(?1,?2,1,?3,'t')", kDoc, kProject, payload));
    } else {
      ASSERT_TRUE(db->execute("UPDATE project_documents SET payload=?1 WHERE id=?2", payload, kDoc));
    }
  }
  void store_text(const std::string& markdown) {
    ASSERT_TRUE(db->execute("INSERT INTO geo_sources VALUES(?1,?2,'t.md',?3,'md',?4)", qv::new_id(), kProject,
                            qv::sha256_hex(markdown), qv::database::as_blob(markdown)));
  }
  static qv::protocol::ProjectDocument document_with_text(const std::string& hash) {
    qv::protocol::ProjectDocument doc;
    doc.section = "105.02";
    doc.title = "Consignes";
    doc.created_by = "u";
    doc.created_at = "2026-01-01T00:00:00Z";
    qv::protocol::DocumentVersion v;
    v.id = "v1";
    v.source_id = uuid("44444444-4444-4444-8444-444444444444");
    v.hash = std::string(64, 'a');
    v.name = "a.pdf";
    v.kind = "pdf";
    v.size = 1;
    v.uploaded_by = "u";
    v.uploaded_by_name = "U";
    v.uploaded_at = doc.created_at;
    v.text_source_id = uuid("55555555-5555-4555-8555-555555555555");
    v.text_hash = hash;
    doc.versions.push_back(v);
    return doc;
  }
  qv::Result<std::vector<json>> search(const std::string& query) {
    return mg::search_project_documents(*db, kProject, query);
  }
};

TEST_F(ManagementStore, RefreshFailingPartWayKeepsTheOldPassagesWhole) {
  const std::string old_text = "<!-- page 1 -->\n\nancien un\n\n<!-- page 2 -->\n\nancien deux\n\n<!-- page 3 -->\n\nancien trois";
  set_text(old_text, true);
  ASSERT_EQ(search("ancien")->size(), 3u);

  set_text("<!-- page 1 -->\n\nnouveau un\n\n<!-- page 2 -->\n\nnouveau deux\n\n<!-- page 3 -->\n\nnouveau trois");
  // The third insert fails, as a crash or a full disk would stop the refresh there.
  exec("CREATE TEMP TRIGGER cut BEFORE INSERT ON project_document_passages WHEN NEW.id LIKE '%:2' "
       "BEGIN SELECT RAISE(ABORT,'coupure'); END");
  auto failed = search("nouveau");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), qv::ErrorKind::Storage);
  EXPECT_EQ(text("SELECT count(*)||'|'||group_concat(DISTINCT text_hash) FROM project_document_passages"),
            "3|" + qv::sha256_hex(old_text));
  EXPECT_EQ(count("SELECT count(*) FROM project_document_fts WHERE project_document_fts MATCH 'ancien'"), 3);
  EXPECT_EQ(count("SELECT count(*) FROM project_document_fts"), 3);

  // Once the fault is gone the next search indexes the new text in full.
  exec("DROP TRIGGER cut");
  auto found = search("nouveau");
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 3u);
  EXPECT_EQ((*found)[0].at("snippet").get<std::string>().substr(0, 9), "[nouveau]");
  EXPECT_EQ(search("ancien")->size(), 0u);
  EXPECT_EQ(count("SELECT count(*) FROM project_document_fts"), 3);

  // Better-ranked passages of another project, or of a document row that is gone, are not hits.
  exec("INSERT INTO project_documents VALUES('d2','" + kOther + "',1,'{}','t');"
       "INSERT INTO project_document_passages VALUES('d2:0','" + kOther + "','d2','v','h',1,'nouveau nouveau');"
       "INSERT INTO project_document_fts(rowid,id,project_id,text) VALUES(last_insert_rowid(),'d2:0','" + kOther +
       "','nouveau nouveau');"
       "INSERT INTO project_document_passages VALUES('gone:0','" + kProject + "','gone','v','h',1,'nouveau nouveau');"
       "INSERT INTO project_document_fts(rowid,id,project_id,text) VALUES(last_insert_rowid(),'gone:0','" + kProject +
       "','nouveau nouveau');");
  found = search("nouveau");
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 3u);
  for (const auto& hit : *found) EXPECT_EQ(hit.at("documentId"), kDoc);
  exec("DELETE FROM project_document_fts WHERE id IN('d2:0','gone:0');"
       "DELETE FROM project_document_passages WHERE id IN('d2:0','gone:0')");

  // A new version without text removes the document's passages.
  exec("UPDATE project_documents SET payload=json_remove(payload,'$.versions[0].textHash','$.versions[0].textSourceId')");
  EXPECT_EQ(search("nouveau")->size(), 0u);
  EXPECT_EQ(count("SELECT count(*) FROM project_document_passages"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM project_document_fts"), 0);
}

// The index follows the writes, whoever makes them: a catch-up finds the documents written since (by a command,
// the replication or plain SQL), a text that arrives after its document, and, once, the documents a profile held
// before the queue existed; a search then has nothing left to read but the match.
TEST_F(ManagementStore, IndexFollowsEveryWriteOfADocumentOrItsText) {
  const auto queued = [&] { return count("SELECT count(*) FROM project_document_index_queue"); };
  const auto passages = [&](const std::string& id) {
    return count("SELECT count(*) FROM project_document_passages WHERE document_id='" + id + "'");
  };
  set_text("<!-- page 1 -->\n\npremier texte", true);
  EXPECT_EQ(queued(), 1);
  ASSERT_TRUE(mg::index_document_changes(*db, kProject));
  EXPECT_EQ(queued(), 0);
  EXPECT_EQ(passages(kDoc), 1);

  // A document received by the replication, its text already here (files travel first), is indexed with it.
  const std::string received_text = "<!-- page 2 -->\n\ntexte reçu";
  store_text(received_text);
  EXPECT_EQ(queued(), 0);  // no document names it yet
  qv::protocol::State state;
  const std::string received = "66666666-6666-4666-8666-666666666666";
  state.entity_id = uuid(received);
  state.project_id = uuid(kProject);
  state.revision = 1;
  state.payload = qv::protocol::Payload{document_with_text(qv::sha256_hex(received_text))};
  state.accepted_at = "2026-01-02T00:00:00Z";
  const qv::database::ReplicatedKind* row = nullptr;
  for (const auto& kind : mg::replicated_kinds())
    if (kind.kind == qv::protocol::EntityKind::kProjectDocument) row = &kind;
  ASSERT_NE(row, nullptr);
  ASSERT_TRUE(row->apply_received(*db, state, qv::system_clock()));
  EXPECT_EQ(queued(), 0);
  EXPECT_EQ(passages(received), 1);

  // A text that comes after its document queues the documents that name it.
  const std::string late_text = "<!-- page 3 -->\n\ntexte tardif";
  const std::string late = "77777777-7777-4777-8777-777777777777";
  ASSERT_TRUE(db->execute("INSERT INTO project_documents VALUES(?1,?2,1,?3,'t')", late, kProject,
                          qv::json::to_json(document_with_text(qv::sha256_hex(late_text)))));
  ASSERT_TRUE(mg::index_document_changes(*db, kProject));
  EXPECT_EQ(passages(late), 0);
  store_text(late_text);
  EXPECT_EQ(queued(), 1);
  auto found = search("tardif");
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0].at("documentId"), late);
  EXPECT_EQ(queued(), 0);

  // A profile whose documents were written before the queue existed: each is checked once, and only once.
  exec("DROP TABLE project_document_index_queue; DROP TABLE project_document_index_since;"
       "DELETE FROM project_document_fts; DELETE FROM project_document_passages;");
  ASSERT_TRUE(qv::database::apply_auxiliary_schema(*db));
  EXPECT_EQ(queued(), 3);
  EXPECT_EQ(search("texte")->size(), 3u);
  exec("DROP TRIGGER project_document_index_text_rewritten");
  ASSERT_TRUE(qv::database::apply_auxiliary_schema(*db));
  EXPECT_EQ(queued(), 0);

  // A catch-up that read a payload older than the last write leaves the document for the next one.
  exec("UPDATE project_documents SET payload=json_set(payload,'$.archived',json('true')) WHERE id='" + late + "'");
  exec("CREATE TEMP TRIGGER write_meanwhile AFTER DELETE ON project_document_passages WHEN OLD.document_id='" + late +
       "' BEGIN UPDATE project_document_index_queue SET changes=changes+1 WHERE document_id=OLD.document_id; END");
  ASSERT_TRUE(mg::index_document_changes(*db, kProject));
  EXPECT_EQ(passages(late), 0);
  EXPECT_EQ(queued(), 1);
  exec("DROP TRIGGER write_meanwhile");
  ASSERT_TRUE(mg::index_document_changes(*db, kProject));
  EXPECT_EQ(queued(), 0);
}

// A text that arrives queues exactly the documents of its project that name it, as their rows stand now: named by
// any of their versions, not by a document of another project, no longer by a document that was rewritten without
// it or deleted; a payload that does not read names nothing and is still written. The names of the documents a
// profile held before they were kept are taken once from the rows.
TEST_F(ManagementStore, AnArrivingTextQueuesTheDocumentsThatNameIt) {
  const auto doc = [](std::initializer_list<std::string> hashes) {
    auto d = document_with_text("");
    d.versions.clear();
    int n = 0;
    for (const auto& h : hashes) {
      auto v = document_with_text(h).versions.front();
      v.id = "v" + std::to_string(++n);
      d.versions.push_back(std::move(v));
    }
    return qv::json::to_json(d);
  };
  const std::string text = "<!-- page 1 -->\n\ntexte attendu";
  const std::string hash = qv::sha256_hex(text);
  const std::string other = std::string(64, 'b');
  struct Row {
    std::string id, project, payload;
    bool queued;
  };
  const std::vector<Row> rows = {
      {"d-last", kProject, doc({other, hash}), true},
      {"d-older", kProject, doc({hash, other}), true},
      {"d-twice", kProject, doc({hash, hash}), true},
      {"d-none", kProject, doc({other}), false},
      {"d-other-project", kOther, doc({hash}), false},
      {"d-rewritten", kProject, doc({hash}), false},
      {"d-deleted", kProject, doc({hash}), false},
      {"d-unreadable", kProject, "{\"versions\":[{\"textHash\":\"" + hash + "\"}", false},
      {"d-odd", kProject, "{\"versions\":[\"" + hash + "\",{\"textHash\":7}]}", false},
  };
  const auto check = [&](const std::string& when) {
    exec("DELETE FROM geo_sources; DELETE FROM project_document_index_queue");
    store_text(text);
    for (const auto& row : rows)
      EXPECT_EQ(count("SELECT count(*) FROM project_document_index_queue WHERE document_id='" + row.id + "'"),
                row.queued ? 1 : 0)
          << row.id << " " << when;
  };
  for (const auto& row : rows)
    ASSERT_TRUE(db->execute("INSERT INTO project_documents VALUES(?1,?2,1,?3,'t')", row.id, row.project, row.payload));
  exec("UPDATE project_documents SET payload='" + doc({other}) + "' WHERE id='d-rewritten';"
       "DELETE FROM project_documents WHERE id='d-deleted'");
  check("kept by the writes");

  // A stored text whose hash changes into this one queues the same documents.
  exec("DELETE FROM project_document_index_queue; UPDATE geo_sources SET sha256='x'; DELETE FROM "
       "project_document_index_queue; UPDATE geo_sources SET sha256='" + hash + "'");
  for (const auto& row : rows)
    EXPECT_EQ(count("SELECT count(*) FROM project_document_index_queue WHERE document_id='" + row.id + "'"),
              row.queued ? 1 : 0)
        << row.id << " on a changed text";

  // A document already waiting is marked again, so that a catch-up that read it before the text came keeps it.
  const auto changes = [&] {
    return count("SELECT changes FROM project_document_index_queue WHERE document_id='d-last'");
  };
  const std::int64_t before = changes();
  exec("UPDATE geo_sources SET sha256='x'; UPDATE geo_sources SET sha256='" + hash + "'");
  EXPECT_GT(changes(), before);
  store_text(text);
  EXPECT_GT(changes(), before + 1);

  // A rewrite into a payload whose versions do not read is written, and names nothing.
  ASSERT_TRUE(db->execute("UPDATE project_documents SET payload=?1 WHERE id='d-none'", rows[8].payload));
  EXPECT_EQ(count("SELECT count(*) FROM project_document_text_names WHERE document_id='d-none'"), 0);

  exec("DROP TRIGGER project_document_text_names_insert; DROP TABLE project_document_text_names");
  ASSERT_TRUE(qv::database::apply_auxiliary_schema(*db));
  check("taken from the rows");
  EXPECT_EQ(count("SELECT count(*) FROM project_document_text_names"), 7);
  // The table alone lost, its triggers still there: filled again the same way.
  exec("DROP TABLE project_document_text_names");
  ASSERT_TRUE(qv::database::apply_auxiliary_schema(*db));
  check("taken from the rows, the table alone lost");
  EXPECT_EQ(count("SELECT count(*) FROM project_document_text_names"), 7);
}

TEST_F(ManagementStore, DownloadGoesThroughTheDialogAndReplacesTheChosenFile) {
  qv::test::TempDir folder;
  qv::testing::ScriptedSaveDialog dialog;
  qv::App app;
  app.state = state.get();
  app.save_dialog = &dialog;
  const std::string pdf = "%PDF-1.7 contenu";
  const std::string jpg = "\xFF\xD8\xFF image";
  const std::string md = "texte";
  for (const auto& [kind, bytes] : {std::pair{"pdf", pdf}, std::pair{"jpg", jpg}, std::pair{"md", md}}) {
    ASSERT_TRUE(db->execute("INSERT INTO geo_sources VALUES(?1,?2,'f',?3,?4,?5)", qv::new_id(), kProject,
                            qv::sha256_hex(bytes), kind, qv::database::as_blob(bytes)));
  }
  auto call = [&](const std::string& hash, const std::string& name) -> std::string {
    const json args = {{"projectId", kProject}, {"hash", hash}, {"fileName", name}};
    auto r = qv::router::call_blocking(app, "management_download", args);
    if (r) return *r;
    if (const auto* e = std::get_if<qv::AppError>(&r.error())) return e->message();
    return std::get<std::string>(r.error());
  };

  const fs::path target = folder / "choisi.pdf";
  std::ofstream(target) << "ancien contenu plus long que le nouveau";
  dialog.answer(SaveDialogChoice::chosen(target));
  EXPECT_EQ(call(qv::sha256_hex(pdf), "Plan: 1/2.pdf"), json(target.string()).dump());
  std::ifstream in(target, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), pdf);

  EXPECT_EQ(call(qv::sha256_hex(jpg), "photo.jpg"), json(target.string()).dump());
  auto requests = dialog.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].title, "Télécharger le document");
  EXPECT_EQ(requests[0].filter_name, "Document PDF");
  EXPECT_EQ(requests[0].extensions, std::vector<std::string>{"pdf"});
  EXPECT_EQ(requests[0].proposed_name, "Plan- 1-2.pdf");
  EXPECT_EQ(requests[1].filter_name, "Image");
  EXPECT_EQ(requests[1].extensions, std::vector<std::string>{"jpg"});

  // A Markdown text is never downloaded; a closed dialog writes nothing.
  EXPECT_EQ(call(qv::sha256_hex(md), "t.md"), mg::kFileNotReceivedMessage);
  dialog.answer(SaveDialogChoice::cancelled());
  EXPECT_EQ(call(qv::sha256_hex(pdf), "autre.pdf"), "null");
  dialog.answer(SaveDialogChoice::chosen(folder / "absent" / "x.pdf"));
  EXPECT_EQ(call(qv::sha256_hex(pdf), "x.pdf"), mg::kWriteFailedMessage);
  EXPECT_EQ(dialog.requests().size(), 4u);
}

TEST_F(ManagementStore, ReplicationLookups) {
  auto missing = mg::sql_select_project_documents_payload(*db, kDoc);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is_no_rows());
  exec("INSERT INTO project_documents VALUES('" + kDoc + "','" + kProject + "',1,'{\"a\":\"x\"}','t')");
  EXPECT_EQ(*mg::sql_select_project_documents_payload(*db, kDoc), "{\"a\":\"x\"}");

  const std::string in_live = "aaaaaaaa-0000-4000-8000-000000000001";
  const std::string in_deleted = "aaaaaaaa-0000-4000-8000-000000000002";
  const std::string in_other = "aaaaaaaa-0000-4000-8000-000000000003";
  const std::string in_plan = "aaaaaaaa-0000-4000-8000-000000000004";
  const std::string as_key = "aaaaaaaa-0000-4000-8000-000000000005";
  const std::string nowhere = "aaaaaaaa-0000-4000-8000-000000000006";
  exec("UPDATE project_documents SET payload='{\"versions\":[{\"sourceId\":\"" + in_live + "\"}],\"k\":{\"" + as_key +
       "\":1}}';"
       "INSERT INTO project_documents VALUES('d2','" + kProject + "',1,'{\"deleted\":true,\"x\":\"" + in_deleted +
       "\"}','t');"
       "INSERT INTO project_documents VALUES('d3','" + kOther + "',1,'{\"x\":\"" + in_other + "\"}','t');"
       "INSERT INTO geo_plans VALUES('g1','" + kProject + "',1,'{\"deleted\":true,\"a\":[{\"b\":[\"" + in_plan +
       "\"]}]}','t');");
  const auto caller = uuid("bbbbbbbb-0000-4000-8000-000000000000");
  std::set<mg::DocumentReferenceEntry> entries;
  for (const auto& v : {in_live, in_deleted, in_other, in_plan, as_key, nowhere}) {
    entries.insert({caller, uuid(kProject), uuid(v)});
  }
  mg::sql_select_project_documents_exists(entries, *db);
  std::set<std::string> kept;
  for (const auto& e : entries) kept.insert(e[2].to_string());
  EXPECT_EQ(kept, (std::set<std::string>{in_deleted, in_other, as_key, nowhere}));

  std::set<mg::DocumentReferenceEntry> none;
  mg::sql_select_project_documents_exists(none, *db);
  EXPECT_TRUE(none.empty());
}

TEST_F(ManagementStore, SyncStatusFollowsTheOutbox) {
  auto entry = mg::project_document_entry(*db, kDoc, 4, {});
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->sync, std::nullopt);

  exec("INSERT INTO cloud_profile_binding VALUES(1,'prod','iss','sub','compte-central','org','dev')");
  for (const char* status : {"accepted", "pending"}) {
    exec(std::string("INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) "
                     "VALUES('") + qv::new_id() + "','" + kDoc + "','" + kProject + "','project_document','{}','" +
         status + "','t')");
  }
  exec("INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) VALUES('o9','" +
       kDoc + "','" + kProject + "','geo_source','{}','blocked','t')");
  entry = mg::project_document_entry(*db, kDoc, 4, {});
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->sync, "pending");  // the latest operation of the document itself
  EXPECT_TRUE(qv::json::to_json(*entry).starts_with("{\"id\":\"" + kDoc + "\",\"revision\":4,\"document\":{"));
  EXPECT_TRUE(qv::json::to_json(*entry).ends_with(",\"sync\":\"pending\"}"));
}

}  // namespace

}  // namespace unit_commands_management_store
