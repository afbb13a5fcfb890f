// The NS1 catalogue and requests through the built program's `ipc --legacy-migration` front, on a fixture
// edition: import (with and without resume key), review, repair, publish, rollback, cancel and delete with
// their audit rows, then a request saved and read back; and the argument errors of the two commands.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "domain/encoding.hpp"
#include "support/ipc_in_process.hpp"
#include "support/ipc_session.hpp"
#include "support/save_dialog_double.hpp"
#include "unit/commands/ns1/fixture.hpp"

namespace unit_commands_ns1_ipc {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using qv::test::req;
using namespace qv::ns1_test;

// The input is positional: the third entry is the username and the fourth the password.
// kAdminLogin repeats those two values, so a change here must be made there too, or each batch
// that logs in as the administrator fails.
const json kAdminUser = json::array({"Alice", "Martin", "admin", "un mot de passe solide"});
// A longer positional input than the administrator's: the role comes fifth, followed by two fields
// left empty. Username and password must match kTechLogin.
const json kTechUser = json::array({"Léa", "Petit", "lpetit", "mot de passe de Léa", "technician", "", ""});
const json kAdminLogin = {{"username", "admin"}, {"password", "un mot de passe solide"}};
const json kTechLogin = {{"username", "lpetit"}, {"password", "mot de passe de Léa"}};

// The data goes through untouched, so a test can send null, an array or an empty object and see
// how the command takes it.
json change(const std::string& action, const json& data) { return req("ns1_change", {{"action", action}, {"data", data}}); }
json read(const std::string& action, const json& data) { return req("ns1_read", {{"action", action}, {"data", data}}); }
// Expected lines are compared as whole strings. A nlohmann object dumps its keys in sorted order,
// so {{"resumed", true}, {"id", v}} and the reverse give the same line.
std::string ok(const json& v) { return json{{"ok", v}}.dump(); }
std::string refused(const std::string& code, const std::string& message) { return qv::test::error_line(code, message); }

// Each test gets its own directory, and successive batches share state only through the database
// stored there. That is why ids and revisions read from one batch's replies can be used in the
// next, and why the SQL checks can look at the effects between batches.
class Ns1Ipc : public ::testing::Test {
 protected:
  // Order matters: the first batch makes the program create the database and both users, then the
  // file can be found, then the administrator's id can be read. That id fills the author columns
  // of the rows inserted next.
  void SetUp() override {
    qv::test::run_ipc(dir.path(), {req("create_admin", {{"input", kAdminUser}}), req("create_user", {{"input", kTechUser}})});
    db = qv::test::find_database(dir.path() / "data");
    ASSERT_FALSE(db.empty());
    admin = sql("SELECT id FROM users WHERE username='admin'");
    const std::string now = "2026-01-01T00:00:00+00:00";
    // Parents go in before the rows that point to them: document, edition, file, then the link
    // between edition and file. The last row grants validation to the administrator alone, which
    // is why canValidate reads true for that user and false for the technician further down.
    qv::test::sql_rows(db,
        "INSERT INTO reference_documents(id,number,title,created_by,created_at,updated_by,updated_at) VALUES('doc1',"
        "'MT02438','Nomenclature NS1','" + admin + "','" + now + "','" + admin + "','" + now + "');"
        "INSERT INTO reference_editions(id,document_id,label,metadata_json,created_by,created_at,updated_by,"
        "updated_at) VALUES('ed1','doc1','Édition 2024','{}','" + admin + "','" + now + "','" + admin + "','" + now + "');"
        "INSERT INTO reference_files(id,number,title,version,version_date,kind,category,pages,sha256,original_name,"
        "notes,created_by,created_at) VALUES('file1','MT02438','Nomenclature','2024','2024-03-01','document','ns1',12,'" +
        std::string(kFileSha) + "','nomenclature.pdf','','" + admin + "','" + now + "');"
        "INSERT INTO reference_edition_files(edition_id,file_id) VALUES('ed1','file1');"
        "INSERT INTO reference_validation_permissions(user_id,granted_by,granted_at) VALUES('" + admin + "','" +
        admin + "','" + now + "');");
  }
  std::string sql(const std::string& text) { return qv::test::sql_text(db, text); }
  // A login is put in front of the batch and its reply is taken off again, so replies[i] and
  // lines[i] belong to the i-th request the test passed. The login check is an EXPECT because
  // ASSERT macros cannot be used in a function that returns a value.
  qv::test::IpcRun run(std::vector<json> requests, const json& login = kAdminLogin) {
    requests.insert(requests.begin(), req("login", login));
    auto r = qv::test::run_ipc(dir.path(), requests);
    EXPECT_TRUE(r.replies[0].contains("ok")) << r.lines[0];
    r.lines.erase(r.lines.begin());
    r.replies.erase(r.replies.begin());
    return r;
  }

  qv::test::TempDir dir;
  // Known only after the first batch of SetUp has created the database.
  fs::path db;
  std::string admin;
};

// Three batches follow two versions, v1 and v2: imports, then the administrator's changes in a
// fixed order, then a technician's use of the published result. Each step relies on the state left
// by the one before, so inserting or moving a request shifts both the reply indexes and the
// expected audit trail.
TEST_F(Ns1Ipc, CatalogueLifecycleWithAuditRows) {
  const std::string token = "9b2f6c1e-0d3a-4b5c-8d7e-6f5a4b3c2d1e";
  // The same key is sent twice, then an import of the same content without a key. Only the key
  // makes an import resume: the second reply gives back v1, while the third creates a separate
  // version.
  auto a = run({change("import", import_data(extraction(default_rows()), token)),
                change("import", import_data(extraction(default_rows()), token)),
                change("import", import_data(extraction(default_rows())))});
  ASSERT_TRUE(a.replies[0].contains("ok")) << a.lines[0];
  const std::string v1 = a.replies[0]["ok"]["id"];
  EXPECT_EQ(a.lines[1], ok({{"id", v1}, {"resumed", true}}));
  const std::string v2 = a.replies[2]["ok"]["id"];

  json reviewed = qualified(extraction(default_rows()));
  // Revisions drive this batch. The first review finds v1 at revision 1 and moves it to 2; the
  // second still says 1 and is refused as stale. The repair leaves v1 at 2, so the publication
  // sent with 2 passes. v2 is cancelled, refused as a rollback target because it was not
  // published, and finally deleted. The last entry shows that action names are case-sensitive.
  auto b = run({
      change("review", {{"id", v1}, {"revision", 1}, {"extraction", reviewed}}),
      change("review", {{"id", v1}, {"revision", 1}, {"extraction", reviewed}}),
      change("repair", {{"id", v1}, {"reason", "Colonnes décalées"}, {"extraction", reviewed}}),
      change("publish", {{"id", v1}, {"revision", 2}}),
      change("cancel", {{"id", v2}}),
      change("cancel", {{"id", v2}}),
      change("cancel", {{"id", v1}}),
      change("rollback", {{"id", v2}}),
      change("rollback", {{"id", v1}}),
      change("delete", {{"id", v1}}),
      change("delete", {{"id", v2}}),
      change("Import", json::object()),
  });
  EXPECT_EQ(b.lines[0], ok({{"revision", 2}}));
  EXPECT_EQ(b.lines[1], refused("Validation", "Conflit de révision : rechargez l’import"));
  ASSERT_TRUE(b.replies[2].contains("ok")) << b.lines[2];
  EXPECT_EQ(b.lines[3], ok({{"id", v1}}));
  EXPECT_EQ(b.lines[4], ok(json::object()));
  // Cancelling the same version again succeeds with the same empty answer, and it also writes a
  // second ns1_cancel audit row.
  EXPECT_EQ(b.lines[5], ok(json::object()));
  EXPECT_EQ(b.lines[6], ok(json::object()));  // a published version is no draft to cancel: nothing changes
  EXPECT_EQ(b.lines[7], refused("Validation", "Publication inconnue"));
  EXPECT_EQ(b.lines[8], ok(json::object()));
  EXPECT_EQ(b.lines[9], refused("Validation", "Une publication ne peut pas être supprimée"));
  EXPECT_EQ(b.lines[10], ok(json::object()));
  EXPECT_EQ(b.lines[11], refused("Validation", "Action inconnue"));

  // One audit row per success, entity the data's id, none for the resumed import nor for refusals.
  EXPECT_EQ(sql("SELECT group_concat(action||':'||coalesce(entity_id,'-'),',') FROM (SELECT action,entity_id FROM "
                "audit_events WHERE entity_type='ns1' ORDER BY rowid)"),
            "ns1_import:-,ns1_import:-,ns1_review:" + v1 + ",ns1_repair:" + v1 + ",ns1_publish:" + v1 +
                ",ns1_cancel:" + v2 + ",ns1_cancel:" + v2 + ",ns1_cancel:" + v1 + ",ns1_rollback:" + v1 + ",ns1_delete:" + v2);
  // Two versions remain: v1, published, and the draft that the repair added. v2 is gone since its
  // deletion.
  EXPECT_EQ(sql("SELECT group_concat(status,',') FROM (SELECT status FROM ns1_versions ORDER BY extraction_revision)"),
            "published,draft");
  EXPECT_EQ(sql("SELECT active_version FROM ns1_catalogs"), v1);
  // Import, review, publication and rollback have all touched v1, yet it holds three rows: no step
  // leaves doubles behind.
  EXPECT_EQ(sql("SELECT count(*) FROM ns1_rows WHERE version_id='" + v1 + "'"), "3");
  // One key was used for two imports, and the import without a key stores none.
  EXPECT_EQ(sql("SELECT count(*) FROM ns1_import_tokens"), "1");

  // A technician saves a request on a published row and reads it back; the overview lists the versions.
  const std::string row_id = sql("SELECT id FROM ns1_rows WHERE marker='A1'");
  // The order counts here as well: the list of requests is read after the save, in the same
  // session. The closing publication has empty data yet is answered with Forbidden, so the role is
  // checked before the arguments are looked at.
  auto c = run({change("save_request", request({line(row_id, 3)})), read("requests", nullptr),
                read("accessories", request({line(row_id, 3)})), read("overview", json::object()),
                read("search", {{"query", "ÉCLISSE isolée"}}), change("publish", json::object())},
               kTechLogin);
  ASSERT_TRUE(c.replies[0].contains("ok")) << c.lines[0];
  EXPECT_EQ(c.replies[0]["ok"]["revision"], 1);
  // The listed item must equal the whole reply of the save, so any field that is lost or altered
  // in storage shows up here.
  EXPECT_EQ(c.replies[1]["ok"], json({{"items", json::array({c.replies[0]["ok"]})}, {"unreadable", json::array()}}));
  // Totals are the raw amount times the requested quantity: "2" with quantity 3 gives 6 and "0"
  // gives 0. An empty cell gives null, which keeps "not stated" apart from zero.
  EXPECT_EQ(c.lines[2], ok(json::parse(R"([{"board":2,"marker":"A1","page":2,"quantity":3,"values":[{"raw":"2",)"
                                       R"("total":6},{"raw":"0","total":0},{"raw":"","total":null},)"
                                       R"({"raw":"","total":null}]}])")));
  EXPECT_EQ(c.replies[3]["ok"]["active"], v1);
  EXPECT_EQ(c.replies[3]["ok"]["canValidate"], false);
  EXPECT_EQ(c.replies[3]["ok"]["versions"].size(), 2u);
  EXPECT_EQ(c.replies[4]["ok"].size(), 3u);
  EXPECT_EQ(c.lines[5], refused("Forbidden", "Administration requise"));
  // The stored owner is the technician who was logged in for the save, not the administrator who
  // published the rows.
  EXPECT_EQ(sql("SELECT owner FROM ns1_requests"), sql("SELECT id FROM users WHERE username='lpetit'"));
}

TEST_F(Ns1Ipc, ArgumentsAtTheBoundary) {
  // Entries 0, 1 and 4 have a missing or wrongly typed argument. Entries 2 and 3 pass null and an
  // array as data, which is enough for the argument to count as present.
  auto r = run({
      req("ns1_read", {{"action", "overview"}}),
      req("ns1_change", {{"action", 3}, {"data", json::object()}}),
      req("ns1_read", {{"action", "overview"}, {"data", nullptr}}),
      req("ns1_read", {{"action", "exports"}, {"data", json::array()}}),
      req("ns1_change", {{"data", json::object()}}),
  });
  for (int i : {0, 1, 4}) {
    ASSERT_TRUE(r.replies[i].contains("error")) << r.lines[i];
    // Argument errors come back as a plain string, unlike the refusals above, which are built from
    // a code and a message.
    EXPECT_TRUE(r.replies[i]["error"].is_string()) << r.lines[i];
  }
  EXPECT_NE(r.lines[0].find("`data`"), std::string::npos) << r.lines[0];
  EXPECT_NE(r.lines[0].find("ns1_read"), std::string::npos) << r.lines[0];
  EXPECT_NE(r.lines[1].find("`action`"), std::string::npos) << r.lines[1];
  EXPECT_NE(r.lines[4].find("`action`"), std::string::npos) << r.lines[4];
  // A null data is accepted by the overview. With nothing imported yet there is no active version,
  // but canValidate is already true because it rests on the permission row and not on the
  // catalogue.
  EXPECT_EQ(r.lines[2], ok(json::parse(R"({"active":null,"canValidate":true,"families":[],"unreadable":[],"versions":[]})")));
  EXPECT_EQ(r.lines[3], ok(json::array()));
}

// The request PDF's road through the ipc front (in process, so that a save dialog can be given): a preview,
// a draft and a final export, each a PDF that the PDF tools accept, the archive holding the answered bytes.
TEST(Ns1IpcPdf, PreviewDraftAndFinalExport) {
  qv::test::InProcessIpc ipc;
  ASSERT_TRUE(ipc.ready());
  qv::testing::ScriptedSaveDialog dialog;
  // Only a pointer is handed over, so it must be set before the exports run and the dialog must
  // outlive them.
  ipc.app.save_dialog = &dialog;
  // The login is sent once: later calls to ipc.run go on in the same session. Its reply stays in
  // the list, hence index 1.
  auto setup = ipc.run({req("create_admin", {{"input", kAdminUser}}), req("login", kAdminLogin)});
  ASSERT_TRUE(setup[1].contains("ok")) << setup[1];
  // The connection is used only while the store's lock is held, and the lock is released when the
  // lambda returns, before the next ipc.run.
  auto sql = [&](const std::string& text) {
    auto lock = ipc.app.state->store.lock();
    auto conn = qv::connection_of(**lock);
    EXPECT_TRUE(conn);
    auto r = (*conn)->execute_batch(text);
    EXPECT_TRUE(r) << r.error().text();
  };
  // The query must yield one row with a text in its first column, as the results are dereferenced
  // directly. Counts are therefore joined into a string in the SQL.
  auto value = [&](const std::string& text) {
    auto lock = ipc.app.state->store.lock();
    return *(*qv::connection_of(**lock))->query_row<std::string>(text);
  };
  const std::string admin = value("SELECT id FROM users WHERE username='admin'");
  const std::string now = "2026-01-01T00:00:00+00:00";
  sql("INSERT INTO reference_documents(id,number,title,created_by,created_at,updated_by,updated_at) VALUES('doc1',"
      "'MT02438','Nomenclature NS1','" + admin + "','" + now + "','" + admin + "','" + now + "');"
      "INSERT INTO reference_editions(id,document_id,label,metadata_json,created_by,created_at,updated_by,updated_at) "
      "VALUES('ed1','doc1','Édition 2024','{}','" + admin + "','" + now + "','" + admin + "','" + now + "');"
      "INSERT INTO reference_files(id,number,title,version,version_date,kind,category,pages,sha256,original_name,"
      "notes,created_by,created_at) VALUES('file1','MT02438','Nomenclature','2024','2024-03-01','document','ns1',12,'" +
      std::string(kFileSha) + "','nomenclature.pdf','','" + admin + "','" + now + "');"
      "INSERT INTO reference_edition_files(edition_id,file_id) VALUES('ed1','file1');"
      "INSERT INTO reference_validation_permissions(user_id,granted_by,granted_at) VALUES('" + admin + "','" + admin +
      "','" + now + "');");
  auto a = ipc.run({change("import", import_data(extraction(default_rows())))});
  const std::string v = a[0]["ok"]["id"];
  auto b = ipc.run({change("review", {{"id", v}, {"revision", 1}, {"extraction", qualified(extraction(default_rows()))}}),
                    change("publish", {{"id", v}, {"revision", 2}})});
  ASSERT_TRUE(b[1].contains("ok")) << b[1];
  const std::string row_id = value("SELECT id FROM ns1_rows WHERE marker='A1'");
  auto saved = ipc.run({change("save_request", request({line(row_id, 2)}))});
  const json stored = saved[0]["ok"];
  const std::string id = stored["id"];

  // The preview takes the whole request as data, while the exports name a saved one by id. The
  // answers differ too: the preview is a bare array of bytes, an export an object with its id and
  // bytes.
  auto replies = ipc.run({read("preview", {{"request", stored}}),
                          req("ns1_export", {{"id", id}, {"draft", true}}),
                          req("ns1_export", {{"id", id}, {"draft", false}})});
  const std::vector<std::uint8_t> preview = replies[0]["ok"].get<std::vector<std::uint8_t>>();
  const std::vector<std::uint8_t> draft = replies[1]["ok"]["bytes"].get<std::vector<std::uint8_t>>();
  const std::vector<std::uint8_t> final_pdf = replies[2]["ok"]["bytes"].get<std::vector<std::uint8_t>>();
  for (const auto* pdf : {&preview, &draft, &final_pdf}) {
    EXPECT_NE(pdf_tool(*pdf, "qpdf --check {}").find("No syntax or stream encoding errors"), std::string::npos);
    const std::string fonts = pdf_tool(*pdf, "pdffonts {}");
    // The run of spaces is part of the match: it is the column layout of pdffonts, and the "yes"
    // after it says that the font is embedded.
    EXPECT_NE(fonts.find("CID TrueType      Identity-H       yes"), std::string::npos) << fonts;
    const std::string text = pdf_tool(*pdf, "pdftotext {} -");
    EXPECT_NE(text.find("Demande de matériel NS1"), std::string::npos);
    EXPECT_NE(text.find("Traçabilité et restrictions documentaires"), std::string::npos);
    EXPECT_NE(text.find("Quentrovia Studio | Révision 1 | 2/2"), std::string::npos) << text;
    // Comparing addresses picks out the final export; the preview carries the draft wording like
    // the draft export.
    EXPECT_NE(text.find(pdf == &final_pdf ? "DEMANDE INTERNE" : "BROUILLON"), std::string::npos) << text;
  }
  // The archived digest is the one of the answered bytes, as sha256sum reads them.
  const std::string draft_id = replies[1]["ok"]["id"];
  const std::string digest = value("SELECT sha256 FROM ns1_exports WHERE id='" + draft_id + "'");
  // sha256sum prints 64 hexadecimal digits followed by the file name, so only the first 64
  // characters are compared.
  EXPECT_EQ(pdf_tool(draft, "sha256sum {}").substr(0, 64), digest);
  EXPECT_EQ(qv::sha256_hex(draft), digest);
  // Two archive rows for one request revision: the preview is not archived, and exporting does not
  // raise the revision.
  EXPECT_EQ(value("SELECT count(*)||'|'||count(DISTINCT request_revision) FROM ns1_exports"), "2|1");
  // One dialog for each export and none for the preview.
  EXPECT_EQ(dialog.requests().size(), 2u);
}

}  // namespace

}  // namespace unit_commands_ns1_ipc
