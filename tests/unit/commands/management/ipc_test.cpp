// The Management dossier through the built program's ipc front: imports as versions, listing, reading
// back, changes, deletion with its purge, and the search of the OCR text.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "database/sync/history.hpp"
#include "domain/encoding.hpp"
#include "support/ipc_session.hpp"

namespace unit_commands_management_ipc {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using qv::test::find_database;
using qv::test::req;
using qv::test::TempDir;

// Gives the whole reply as text, so that the tests compare both the code and the exact message
// against the dumped reply.
std::string error(const char* code, std::string_view message) {
  return qv::test::error_line(code, std::string(message));
}

// These must match the accounts that SetUp creates, since every run logs in with one of them.
const json kTechLogin = {{"username", "lpetit"}, {"password", "mot de passe de Léa"}};
const json kReaderLogin = {{"username", "proux"}, {"password", "mot de passe de Paul"}};
const std::string kPoste = "44444444-4444-4444-8444-444444444444";
// One message serves several refusals: a version that lacks its indice and a change to an already
// deleted document both end here.
const std::string kInvalid =
    "Document incomplet ou invalide : vérifiez le titre, la personne concernée et les dates (AAAA-MM-JJ).";
const std::string kNotReceived = "Fichier pas encore reçu sur ce poste : synchronisez puis réessayez.";

const std::string kPdf = "%PDF-1.4\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n";
// The lengths are given because the second piece starts with three zero bytes, at which a plain
// literal would end. The text is the PNG signature and the start of a header chunk; the rest is no
// real image, which the import accepts.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\0\0\rIHDR", 8) + "pixels";

// A plan history's text as the program stores it (packed), in SQL hexadecimal.
std::string packed(const std::string& text) {
  // The bytes are packed by the same function as the program's, so that the deletion can unpack
  // the history row a test inserts.
  auto blob = qv::database::history_pack(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  std::string hex;
  // Each byte gives two digits, the high half first: 0x2F becomes "2F", as an X'...' literal
  // needs.
  for (std::uint8_t b : blob.value()) {
    hex += "0123456789ABCDEF"[b >> 4];
    hex += "0123456789ABCDEF"[b & 15];
  }
  return hex;
}

// Bad base64 gives a marker text instead of an exception, so the comparison in the test fails and
// shows the cause.
std::string decoded(const json& data) {
  auto bytes = qv::base64_decode(data.get<std::string>());
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<not base64>");
}

// The tests send requests to the program and then look at its database file directly. All data
// stays in the temporary directory, so a later run in the same test finds what an earlier one
// stored.
class ManagementIpc : public ::testing::Test {
 protected:
  // The order counts: the accounts exist before the technician logs in, and the project is saved
  // after that login. The project id is read from reply 4, the fifth, so a request added before it
  // would shift that index. The poste is inserted by SQL with the fixed id the imports use.
  void SetUp() override {
    auto r = qv::test::run_ipc(dir.path(), {
        req("create_admin", {{"input", json::array({"Alice", "Martin", "admin", "un mot de passe solide"})}}),
        req("create_user", {{"input", json::array({" Léa ", "Petit", "lpetit", "mot de passe de Léa", "technician", "", ""})}}),
        req("create_user", {{"input", json::array({"Paul", "Roux", "proux", "mot de passe de Paul", "reader", "", ""})}}),
        req("login", kTechLogin),
        req("save_project", {{"input", {{"name", "Poste 12"}, {"number", "N-1"}, {"status", "active"}, {"details", json::object()}}}}),
    });
    project = r.replies.at(4).at("ok").get<std::string>();
    db = find_database(dir.path() / "data");
    ASSERT_FALSE(db.empty());
    sql("INSERT INTO sites VALUES('s1','" + project + "','{}',1,'t','t');"
        "INSERT INTO installations VALUES('" + kPoste + "','" + project + "','s1','{\"name\":\"PN 4\"}',1,'t','t')");
  }
  // Puts a login in front and takes its reply out again, from the parsed replies and from the raw
  // lines alike. Thus r[0] answers the first request passed in. The login itself is not checked
  // here; a failed one shows in the replies that follow.
  std::vector<json> run(const json& login, std::vector<json> requests) {
    requests.insert(requests.begin(), req("login", login));
    auto run = qv::test::run_ipc(dir.path(), requests);
    run.replies.erase(run.replies.begin());
    run.lines.erase(run.lines.begin());
    lines = std::move(run.lines);
    return run.replies;
  }
  std::string sql(const std::string& text) { return qv::test::sql_text(db, text); }
  // The name is part of the test data: the format, the title and the indice can all be drawn from
  // it. The temporary stream closes at the end of its statement, so the bytes are written before
  // the program is asked to read them.
  fs::path file(const std::string& name, const std::string& bytes) {
    const fs::path p = dir.path() / "files" / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  json import(json args) {
    args["projectId"] = project;
    return req("management_import", args);
  }

  TempDir dir;
  std::vector<std::string> lines;  // the replies of the last run as written
  std::string project;
  fs::path db;
};

TEST_F(ManagementIpc, PdfAndPngImportedAsVersionsListedAndReadBack) {
  // The upper-case extension is recognised as a PDF, and the indice "B" comes from the end of the
  // file name.
  auto r = run(kTechLogin, {import({{"sectionCode", "105.02"}, {"path", file("Note-NOG-2-B.PDF", kPdf)},
                                    {"date", "2026-03-04"}})});
  ASSERT_TRUE(r[0].contains("ok")) << r[0];
  // A copy, not a reference: r is assigned again below, while v1, which points into this copy, is
  // still used for the comparison after it.
  const json first = r[0].at("ok");
  const std::string id = first.at("id");
  EXPECT_EQ(first.at("revision"), 1);
  // No cloud profile is bound yet, so the import has no sync status to report.
  EXPECT_TRUE(first.at("sync").is_null());
  const json& v1 = first.at("document").at("versions").at(0);
  EXPECT_EQ(first.at("document").at("title"), "Note-NOG-2-B");  // no title, no poste, no person: the stem
  EXPECT_EQ(v1.at("kind"), "pdf");
  EXPECT_EQ(v1.at("indice"), "B");
  EXPECT_EQ(v1.at("date"), "2026-03-04");
  EXPECT_EQ(v1.at("uploadedByName"), "Léa Petit");
  EXPECT_EQ(v1.at("hash"), qv::sha256_hex(kPdf));
  EXPECT_EQ(v1.at("size"), kPdf.size());

  // The second version joins the existing document: its title is ignored. "04/03/2026" is not of
  // the form YYYY-MM-DD, so the date is stored empty instead of refusing the file. The last
  // request names the same document under another section and must fail.
  r = run(kTechLogin, {
      import({{"sectionCode", "105.02"}, {"documentId", id}, {"path", file("plan.png", kPng)}, {"date", "04/03/2026"},
              {"title", "ignoré"}}),
      req("management_list", {{"projectId", project}}),
      req("management_file", {{"projectId", project}, {"hash", qv::sha256_hex(kPdf)}}),
      req("management_file", {{"projectId", project}, {"hash", qv::sha256_hex(kPng)}}),
      req("management_file", {{"projectId", project}, {"hash", std::string(64, 'a')}}),
      import({{"sectionCode", "105.03"}, {"documentId", id}, {"path", file("autre.pdf", kPdf)}}),
  });
  ASSERT_TRUE(r[0].contains("ok")) << r[0];
  const json second = r[0].at("ok");
  EXPECT_EQ(second.at("revision"), 2);
  EXPECT_EQ(second.at("document").at("title"), "Note-NOG-2-B");
  ASSERT_EQ(second.at("document").at("versions").size(), 2u);
  // Adding a version leaves the earlier one exactly as it was deposited.
  EXPECT_EQ(second.at("document").at("versions").at(0), v1);
  EXPECT_EQ(second.at("document").at("versions").at(1).at("date"), "");
  const json list = r[1].at("ok");
  EXPECT_EQ(list.at("items"), json::array({second}));
  EXPECT_EQ(list.at("me"), v1.at("uploadedBy"));
  EXPECT_EQ(list.at("role"), "responsable");
  EXPECT_EQ(list.at("canManage"), true);
  EXPECT_EQ(list.at("ocr"), false);
  // The entries keep their own key order, as the import answered them.
  EXPECT_NE(lines[1].find("{\"id\":\"" + id + "\",\"revision\":2,\"document\":{\"section\":"), std::string::npos)
      << lines[1].substr(0, 200);
  // Checked on the raw line, because parsing into this JSON type sorts the keys and would hide the
  // order. The outer object has its keys sorted, while the entries put "id" before "document".
  EXPECT_TRUE(lines[1].starts_with("{\"ok\":{\"canManage\":true,\"items\":[")) << lines[1].substr(0, 200);
  EXPECT_EQ(r[2].at("ok").at("mime"), "application/pdf");
  EXPECT_EQ(decoded(r[2].at("ok").at("data")), kPdf);
  EXPECT_EQ(r[3].at("ok").at("mime"), "image/png");
  EXPECT_EQ(decoded(r[3].at("ok").at("data")), kPng);
  // A well-formed digest with no matching file is answered as a file still to be received, not as
  // a bad request.
  EXPECT_EQ(r[4].dump(), error("Validation", kNotReceived));
  EXPECT_EQ(r[5].dump(), error("Validation", "Ce document appartient à une autre rubrique."));
  // Two files for two accepted imports: the one refused for its section left no row, and none was
  // audited.
  EXPECT_EQ(sql("SELECT count(*) FROM geo_sources"), "2");
  EXPECT_EQ(sql("SELECT count(*) FROM audit_events WHERE action='project_document.save'"), "2");

  // A reader sees the dossier but may not change it.
  r = run(kReaderLogin, {req("management_list", {{"projectId", project}}),
                         import({{"sectionCode", "105.02"}, {"path", file("c.pdf", kPdf)}})});
  EXPECT_EQ(r[0].at("ok").at("canManage"), false);
  // The listing told the reader that canManage is false; the import is refused by the program all
  // the same, without relying on the caller to respect it.
  EXPECT_EQ(r[1].dump(), error("Forbidden", "Le compte lecteur est en consultation seule."));
  EXPECT_EQ(sql("SELECT count(*) FROM geo_sources"), "2");
}

TEST_F(ManagementIpc, RefusedImportsLeaveNoFileRow) {
  // 47,185,920 is 45 x 1,048,576, the limit in bytes. With "%PDF-" in front the file is 5 bytes
  // above it.
  const std::string big(47'185'920, 'x');
  // The requests share one run, and each breaks one rule on an otherwise usable import. "PT.pdf"
  // gives no indice to read from its name, while "PT-12-C.pdf" does. The last request succeeds, so
  // the final count can show that the nine before it stored nothing.
  auto r = run(kTechLogin, {
      import({{"sectionCode", "105.02"}, {"path", file("note.txt", kPdf)}}),
      import({{"sectionCode", "105.02"}, {"path", file("note", kPdf)}}),
      import({{"sectionCode", "105.02"}, {"path", file("image.png", kPdf)}}),
      import({{"sectionCode", "105.02"}, {"path", (dir.path() / "absent.pdf").string()}}),
      import({{"sectionCode", "101"}, {"path", file("offre.pdf", kPdf)}}),
      import({{"sectionCode", "200.PT"}, {"group", kPoste}, {"path", file("PT.pdf", kPdf)}}),
      import({{"sectionCode", "200.PT"}, {"group", "inconnu"}, {"path", file("PT-12-C.pdf", kPdf)}}),
      import({{"sectionCode", "105.02"}, {"path", file("gros.pdf", "%PDF-" + big)}}),
      import({{"sectionCode", "105.02"}, {"documentId", "nope"}, {"path", file("d.pdf", kPdf)}}),
      import({{"sectionCode", "200.PT"}, {"group", kPoste}, {"indice", "  "}, {"path", file("PT-12-C.pdf", kPdf)}}),
  });
  EXPECT_EQ(r[0].dump(), error("Validation", "Importez un PDF, un PNG ou un JPEG."));
  EXPECT_EQ(r[1].dump(), error("Validation", "Importez un PDF, un PNG ou un JPEG."));
  // The extension says PNG and the bytes say PDF: the content is checked against the name, not
  // only the name.
  EXPECT_EQ(r[2].dump(), error("Validation", "Le contenu ne correspond pas au format du fichier."));
  EXPECT_EQ(r[3].dump(), error("Validation", "Fichier illisible."));
  EXPECT_EQ(r[4].dump(), error("Validation", "Rubrique inconnue."));
  EXPECT_EQ(r[5].dump(), error("Validation", kInvalid));  // a "200." version needs an indice
  EXPECT_EQ(r[6].dump(), error("Validation", "Poste introuvable dans ce chantier."));
  EXPECT_EQ(r[7].dump(), error("Validation", "Le fichier dépasse 45 Mo."));
  EXPECT_EQ(r[8].dump(), error("Validation", "Document introuvable."));
  // The indice of spaces falls back to the file name's; the title names the section and the poste.
  ASSERT_TRUE(r[9].contains("ok")) << r[9];
  EXPECT_EQ(r[9].at("ok").at("document").at("title"), "PT — PN 4");
  EXPECT_EQ(r[9].at("ok").at("document").at("versions").at(0).at("indice"), "C");
  // The single row belongs to the last import.
  EXPECT_EQ(sql("SELECT count(*) FROM geo_sources"), "1");
}

TEST_F(ManagementIpc, AChosenFileIsImportedThroughItsLink) {
  // The file a link names is the one the user chose; a link to a file nobody may open (write-only for its
  // owner, root included) is unreadable, and leaves no file row.
  fs::create_symlink(file("Note-NOG-2-B.pdf", kPdf), dir.path() / "lien.pdf");
  fs::create_symlink("/proc/sys/vm/drop_caches", dir.path() / "ferme.pdf");
  // The unreadable link goes first, so the count of one at the end covers both: nothing from the
  // refusal, one file from the good link.
  auto r = run(kTechLogin, {import({{"sectionCode", "105.02"}, {"path", (dir.path() / "ferme.pdf").string()}}),
                            import({{"sectionCode", "105.02"}, {"path", (dir.path() / "lien.pdf").string()}})});
  EXPECT_EQ(r[0].dump(), error("Validation", "Fichier illisible."));
  ASSERT_TRUE(r[1].contains("ok")) << r[1];
  const json& version = r[1].at("ok").at("document").at("versions").at(0);
  // Digest and size are those of the file the link points to.
  EXPECT_EQ(version.at("hash"), qv::sha256_hex(kPdf));
  EXPECT_EQ(version.at("size"), kPdf.size());
  EXPECT_EQ(sql("SELECT count(*) FROM geo_sources"), "1");
}

TEST_F(ManagementIpc, LargestFileIsImportedAndReadBackWhole) {
  std::string big = "%PDF-";
  // The resize counts the five signature bytes, so the file is exactly at the limit and must be
  // accepted.
  big.resize(47'185'920, 'q');
  // 0xFF never occurs in valid UTF-8. It shows that the content travels as bytes in base64 and not
  // as text.
  big[1000] = '\xff';
  auto r = run(kTechLogin, {import({{"sectionCode", "105.02"}, {"path", file("gros.pdf", big)}}),
                            req("management_file", {{"projectId", project}, {"hash", qv::sha256_hex(big)}})});
  // The dump is cut to 300 characters because a reply may carry the whole file.
  ASSERT_TRUE(r[0].contains("ok")) << r[0].dump().substr(0, 300);
  ASSERT_TRUE(r[1].contains("ok")) << r[1].dump().substr(0, 300);
  // Compared inside EXPECT_TRUE on purpose: EXPECT_EQ would print both contents, about 45 MiB
  // each, on a failure.
  EXPECT_TRUE(decoded(r[1].at("ok").at("data")) == big);
}

TEST_F(ManagementIpc, BoundProfileQueuesTheFilesOfANewVersionBeforeTheDocument) {
  auto r = run(kTechLogin, {import({{"sectionCode", "105.02"}, {"path", file("a.pdf", kPdf)}})});
  ASSERT_TRUE(r[0].contains("ok")) << r[0];
  const std::string id = r[0].at("ok").at("id");
  EXPECT_EQ(sql("SELECT count(*) FROM sync_outbox"), "0");  // unbound: nothing leaves

  // Binds the profile and grants access to this project only now, after the first import. That
  // leaves a file in the dossier which was never queued, the case the next import has to catch up.
  sql("INSERT INTO cloud_profile_binding VALUES(1,'prod','iss','sub','55555555-5555-4555-8555-555555555555',"
      "'66666666-6666-4666-8666-666666666666','dev');"
      "INSERT INTO project_access_state VALUES(1,1,0,4102444800,1);"
      "INSERT INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,expires_at) VALUES('" +
      project + "',1,1,0,4102444800);");
  // 600,000 bytes: chunks of 262,144, 262,144 and 75,712 bytes.
  std::string big = "%PDF-1.7\n";
  // The alphabet does not divide the chunk size, so the chunks start on different letters: the
  // second on "d", the third on "p". Chunks joined in the wrong order would not give the file
  // back.
  for (std::size_t i = 0; big.size() < 600'000; ++i) big += static_cast<char>('a' + i % 26);
  r = run(kTechLogin, {import({{"sectionCode", "105.02"}, {"documentId", id}, {"path", file("Plan.pdf", big)}})});
  ASSERT_TRUE(r[0].contains("ok")) << r[0];
  const json& versions = r[0].at("ok").at("document").at("versions");
  ASSERT_EQ(versions.size(), 2u);
  const std::string first = versions[0].at("sourceId");
  const std::string second = versions[1].at("sourceId");
  EXPECT_EQ(r[0].at("ok").at("sync"), "pending");

  // The first version's file was never sent either: it goes first, then the new file, then the document,
  // each operation after the one queued before it.
  const std::string order = "SELECT group_concat(kind||coalesce(':'||"
                            "json_extract(request_json,'$.payload.data.sourceId')||':'||json_extract(request_json,'$.payload.data.index')||':'||"
                            "json_extract(request_json,'$.payload.data.size')||':'||"
                            "length(json_extract(request_json,'$.payload.data.data')),''),',') "
                            "FROM (SELECT * FROM sync_outbox ORDER BY sequence)";
  // Each file entry reads source, chunk index, size of the whole file and length of the base64
  // text. That length is (n + 2) / 3 x 4: 262,144 bytes give 349,528 characters and 75,712 give
  // 100,952. The document has no sourceId, which makes the joined text null, so only its kind
  // shows.
  const std::string queued = "geo_source:" + first + ":0:" + std::to_string(kPdf.size()) + ":" +
                             std::to_string((kPdf.size() + 2) / 3 * 4) + ",geo_source:" + second +
                             ":0:600000:349528,geo_source:" + second + ":1:600000:349528,geo_source:" + second +
                             ":2:600000:100952,project_document";
  EXPECT_EQ(sql(order), queued);
  // Pairs each operation with the next in sequence and counts those that depend on it. One chunk,
  // three chunks and the document make five operations, hence four links; the first alone has no
  // dependency.
  const std::string links = "SELECT count(*) FROM sync_outbox a JOIN sync_outbox b ON b.sequence=a.sequence+1 "
                            "WHERE json_extract(b.request_json,'$.dependency')=a.operation_id";
  EXPECT_EQ(sql(links), "4");
  EXPECT_EQ(sql("SELECT count(*) FROM sync_outbox WHERE json_extract(request_json,'$.dependency') IS NULL"), "1");
  std::string joined;
  // The chunks are decoded one by one and then joined, since each is base64 text of its own. The
  // json(...) wrapper only turns the SQL text into the type that decoded takes.
  for (int i = 0; i < 3; ++i) {
    joined += decoded(json(sql("SELECT json_extract(request_json,'$.payload.data.data') FROM sync_outbox WHERE "
                               "json_extract(request_json,'$.payload.data.sourceId')='" + second +
                               "' AND json_extract(request_json,'$.payload.data.index')=" + std::to_string(i))));
  }
  EXPECT_TRUE(joined == big);

  // Saved again, the document alone is queued, after the last chunk still waiting to be sent.
  json renamed = r[0].at("ok").at("document");
  // The versions stay untouched, so there is no file to queue again.
  renamed["title"] = "NOG révisée";
  r = run(kTechLogin, {req("management_save", {{"id", id}, {"expectedRevision", 2}, {"document", renamed}})});
  ASSERT_TRUE(r[0].contains("ok")) << r[0];
  EXPECT_EQ(sql(order), queued + ",project_document");
  // The dependency is the third chunk, not the earlier document operation, although that one was
  // queued later.
  EXPECT_EQ(sql("SELECT json_extract(request_json,'$.dependency') FROM sync_outbox ORDER BY sequence DESC LIMIT 1"),
            sql("SELECT operation_id FROM sync_outbox WHERE json_extract(request_json,'$.payload.data.sourceId')='" +
                second + "' AND json_extract(request_json,'$.payload.data.index')=2"));

  // A stored file that no longer matches its digest refuses the next version, whose own file row, audit
  // and operations go with the refusal.
  sql("UPDATE geo_sources SET bytes=CAST('%PDF-1.4 autre' AS BLOB) WHERE id='" + first + "'");
  r = run(kTechLogin, {import({{"sectionCode", "105.02"}, {"documentId", id}, {"path", file("c.pdf", kPdf + "c")}})});
  EXPECT_EQ(r[0].dump(), error("Validation", "Données de synchronisation invalides ; saisie conservée."));
  // All four numbers are those from before the refused import: two files, revision 3, the five
  // first operations plus the renaming, and one audit event for each of the two imports and the
  // saving. The file row written for c.pdf was undone with the rest.
  EXPECT_EQ(sql("SELECT count(*) FROM geo_sources"), "2");
  EXPECT_EQ(sql("SELECT revision FROM project_documents"), "3");
  EXPECT_EQ(sql("SELECT count(*) FROM sync_outbox"), "6");
  EXPECT_EQ(sql("SELECT count(*) FROM audit_events WHERE action='project_document.save'"), "3");
}

TEST_F(ManagementIpc, SaveDeleteAndPurge) {
  auto r = run(kTechLogin, {import({{"sectionCode", "105.02"}, {"title", " NOG du poste "}, {"path", file("a.pdf", kPdf)}}),
                            import({{"sectionCode", "105.03"}, {"path", file("b.pdf", kPdf + "b")}})});
  // Copies, because r is replaced by the next run while both documents are still needed.
  const json a = r[0].at("ok");
  const json b = r[1].at("ok");
  EXPECT_EQ(a.at("document").at("title"), "NOG du poste");
  const std::string a_id = a.at("id");
  const std::string b_id = b.at("id");
  const std::string b_source = b.at("document").at("versions").at(0).at("sourceId");
  // A plan still names the file of b: deleting b keeps it.
  sql("INSERT INTO geo_plans(id,project_id,revision,document_json,updated_at) VALUES('p1','" + project +
      "',1,'{\"sources\":[{\"id\":\"" + b_source + "\"}]}','t')");
  // A search passage of document a, inserted by hand, to see that the deletion clears it.
  sql("INSERT INTO project_document_passages VALUES('" + a_id + ":0','" + project + "','" + a_id + "','v','h',1,'x')");

  json renamed = a.at("document");
  renamed["title"] = "NOG révisée";
  renamed["archived"] = true;
  // Alters only the name inside a deposited version, the smallest change that must be refused.
  json changed_version = a.at("document");
  changed_version["versions"][0]["name"] = "autre.pdf";
  // The order of the requests carries the revisions. The first two saves are refused and leave
  // revision 1, the third makes it 2, and the deletion makes it 3. The second deletion of a names
  // revision 3 correctly and is refused because the document is already deleted.
  r = run(kTechLogin, {
      req("management_save", {{"id", a_id}, {"expectedRevision", 0}, {"document", a.at("document")}}),
      req("management_save", {{"id", a_id}, {"expectedRevision", 1}, {"document", changed_version}}),
      req("management_save", {{"id", a_id}, {"expectedRevision", 1}, {"document", renamed}}),
      req("management_delete", {{"id", a_id}, {"expectedRevision", 2}}),
      req("management_delete", {{"id", a_id}, {"expectedRevision", 3}}),
      req("management_delete", {{"id", b_id}, {"expectedRevision", 1}}),
      req("management_list", {{"projectId", project}}),
      // A short array form: its refusal names the first required field missing, past the defaulted ones.
      req("management_save", {{"id", a_id}, {"expectedRevision", 3}, {"document", json::array({"101", "T"})}}),
  });
  EXPECT_EQ(r[0].dump(), error("Validation", "Le document a été modifié ailleurs : rechargez-le avant de continuer."));
  EXPECT_EQ(r[1].dump(),
            error("Validation", "Une version déposée ne se remplace pas : importez une nouvelle version."));
  EXPECT_EQ(r[2].at("ok").at("revision"), 2);
  EXPECT_EQ(r[2].at("ok").at("document").at("archived"), true);
  EXPECT_EQ(r[3].dump(), "{\"ok\":null}");
  EXPECT_EQ(r[4].dump(), error("Validation", kInvalid));  // a deletion record never changes
  EXPECT_EQ(r[5].dump(), "{\"ok\":null}");
  // Both deleted documents are gone from the listing, though the row of a is still in the table,
  // as the query below shows.
  EXPECT_EQ(r[6].at("ok").at("items"), json::array());
  const std::string short_form = r[7].dump();
  EXPECT_NE(short_form.find("management_save"), std::string::npos) << short_form;
  EXPECT_NE(short_form.find("`document`"), std::string::npos) << short_form;
  // The array has two elements, yet the message says 6: the four fields after them have defaults
  // and are passed over, and the one at index 6 is the first that has none.
  EXPECT_NE(short_form.find("invalid length 6, expected struct ProjectDocument with 10 elements"), std::string::npos)
      << short_form;
  // A deletion replaces the content with a fixed title and raises the revision; it does not remove
  // the row.
  EXPECT_EQ(sql("SELECT json_extract(payload,'$.title')||'|'||revision FROM project_documents WHERE id='" + a_id + "'"),
            "Document supprimé|3");
  // The file of a is deleted because nothing names it any more; that of b stays for the plan.
  EXPECT_EQ(sql("SELECT group_concat(id) FROM geo_sources"), b_source);
  EXPECT_EQ(sql("SELECT count(*) FROM project_document_passages"), "0");
  // Two deletions were accepted, and the refused one wrote no audit event.
  EXPECT_EQ(sql("SELECT count(*) FROM audit_events WHERE action='project_document.delete'"), "2");
}

// Every file of every version is weighed on its own: one still named by another document, by a plan's history
// or twice by the deleted document itself; a plan of another project keeps nothing.
TEST_F(ManagementIpc, DeleteKeepsEachFileOnlyWhileNamedElsewhereInTheProject) {
  auto r = run(kTechLogin, {import({{"sectionCode", "105.02"}, {"path", file("a.pdf", kPdf)}}),
                            import({{"sectionCode", "105.03"}, {"path", file("b.pdf", kPdf + "b")}}),
                            req("save_project", {{"input", {{"name", "Poste 13"}, {"number", "N-2"}, {"status", "active"},
                                                            {"details", json::object()}}}})});
  const std::string a_id = r[0].at("ok").at("id");
  const std::string b_id = r[1].at("ok").at("id");
  const std::string other_project = r[2].at("ok");
  // Gives document a its second version, so the deletion has several files to weigh separately.
  r = run(kTechLogin, {import({{"sectionCode", "105.02"}, {"documentId", a_id}, {"path", file("a2.pdf", kPdf + "2")}})});
  const json versions = r[0].at("ok").at("document").at("versions");
  ASSERT_EQ(versions.size(), 2u) << r[0];
  const std::string first = versions[0].at("sourceId");    // named by a alone
  const std::string second = versions[1].at("sourceId");   // also named by b
  const std::string b_file = sql("SELECT json_extract(payload,'$.versions[0].sourceId') FROM project_documents "
                                 "WHERE id='" + b_id + "'");
  const std::string text1 = "00000001-0000-4000-8000-0000000000f1";  // text of version 1, in a plan's history
  const std::string text2 = "00000002-0000-4000-8000-0000000000f2";  // text of version 2, named nowhere else
  const std::string user = sql("SELECT id FROM users WHERE username='lpetit'");
  // Sets up every kind of reference at once. Both versions of a get a text file, and b names a's
  // second file as its own text. Plan p1 names text1 only in its packed history, since its current
  // document is empty. Plan p2 names the first file and text2 but belongs to the other project.
  // Chunks are added for one file that must go and one that must stay.
  sql("INSERT INTO geo_sources VALUES('" + text1 + "','" + project + "','t1.md','" + std::string(64, '1') +
      "','md',CAST('x' AS BLOB));"
      "INSERT INTO geo_sources VALUES('" + text2 + "','" + project + "','t2.md','" + std::string(64, '2') +
      "','md',CAST('y' AS BLOB));"
      "INSERT INTO geo_source_chunks VALUES('" + project + "','" + first + "',0,'c');"
      "INSERT INTO geo_source_chunks VALUES('" + project + "','" + text1 + "',0,'c');"
      "UPDATE project_documents SET payload=json_set(payload,'$.versions[0].textSourceId','" + text1 +
      "','$.versions[0].textHash','" + std::string(64, '1') + "','$.versions[1].textSourceId','" + text2 +
      "','$.versions[1].textHash','" + std::string(64, '2') + "') WHERE id='" + a_id + "';"
      "UPDATE project_documents SET payload=json_set(payload,'$.versions[0].textSourceId','" + second +
      "') WHERE id='" + b_id + "';"
      "INSERT INTO geo_plans(id,project_id,revision,document_json,updated_at) VALUES('p1','" + project +
      "',2,'{}','t');"
      "INSERT INTO geo_plan_history_packed VALUES('op1','p1',1,'" + user + "',X'" +
      packed("{\"sources\":[{\"id\":\"" + text1 + "\"}]}") + "','t');"
      "INSERT INTO geo_plans(id,project_id,revision,document_json,updated_at) VALUES('p2','" + other_project +
      "',1,'{\"sources\":[{\"id\":\"" + first + "\"},{\"id\":\"" + text2 + "\"}]}','t')");

  r = run(kTechLogin, {req("management_delete", {{"id", a_id}, {"expectedRevision", 2}})});
  EXPECT_EQ(r[0].dump(), "{\"ok\":null}");
  // Kept are b's own file, the one b uses as text and the one in the plan's history. The first
  // file and text2 go, as only the other project still names them. The ids are made at run time,
  // so both sides are sorted before comparing.
  std::vector<std::string> kept = {b_file, second, text1};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(sql("SELECT group_concat(id) FROM (SELECT id FROM geo_sources ORDER BY id)"),
            kept[0] + "," + kept[1] + "," + kept[2]);
  // The chunks follow their file: those of the deleted first file went with it.
  EXPECT_EQ(sql("SELECT group_concat(source_id) FROM geo_source_chunks"), text1);
}

TEST_F(ManagementIpc, SearchFindsAccentedWordsRankedWithSnippets) {
  // Three documents with different contents, the last under a poste, so that the search has to
  // choose among sections.
  auto r = run(kTechLogin, {import({{"sectionCode", "105.02"}, {"title", "Consignes"}, {"path", file("a.pdf", kPdf)}}),
                            import({{"sectionCode", "105.03"}, {"title", "Plan"}, {"path", file("b.pdf", kPdf + "b")}}),
                            import({{"sectionCode", "200.PT"}, {"group", kPoste}, {"indice", "A"},
                                    {"path", file("c.pdf", kPdf + "c")}})});
  // The OCR text of each document, as the OCR of a version leaves it: a Markdown file and its hash.
  const std::vector<std::string> texts = {
      "<!-- page 1 -->\n\nIntroduction.\n\n<!-- page 2 -->\n\nLe réglage de l’aiguillage 12 est décrit ici.",
      "<!-- page 7 -->\n\nRéglage, réglage et encore réglage de l’aiguillage.",
      "Aucun mot utile.",
  };
  // The index serves as the last digit of the first id group, which gives each text its own source
  // id. The texts are pasted into the SQL and therefore use the typographic apostrophe; a plain
  // one would end the string.
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string id = r[i].at("ok").at("id");
    const std::string hash = qv::sha256_hex(texts[i]);
    sql("INSERT INTO geo_sources VALUES('" + std::string("0000000") + std::to_string(i) +
        "-0000-4000-8000-000000000001','" + project + "','t.md','" + hash + "','md',CAST('" + texts[i] +
        "' AS BLOB));"
        "UPDATE project_documents SET payload=json_set(payload,'$.versions[0].textHash','" + hash +
        "','$.versions[0].textSourceId','0000000" + std::to_string(i) + "-0000-4000-8000-000000000001') WHERE id='" +
        id + "'");
  }
  const std::string a_id = r[0].at("ok").at("id");
  const std::string b_id = r[1].at("ok").at("id");
  // The first query has no accents, is partly in capitals and ends with the start of a word, and
  // must still match "réglage" and "aiguillage". The second holds nothing to search for, which
  // gives an empty list and not an error.
  r = run(kTechLogin, {req("management_search", {{"projectId", project}, {"query", "REGLAGE aiguill"}}),
                       req("management_search", {{"projectId", project}, {"query", "a / -"}})});
  const json items = r[0].at("ok").at("items");
  ASSERT_EQ(items.size(), 2u) << r[0];
  EXPECT_EQ(items[0].at("documentId"), b_id);  // three occurrences rank first
  // The id joins the document and the rank of the passage in its text, counted from 0. The page
  // comes from the marker in the text: this first passage is on page 7, while in document a the
  // passage of rank 1 is on page 2.
  EXPECT_EQ(items[0].at("id"), b_id + ":0");
  EXPECT_EQ(items[0].at("page"), 7);
  // The brackets surround the whole word found, even where the query gave only its beginning.
  EXPECT_EQ(items[0].at("snippet"), "[Réglage], [réglage] et encore [réglage] de l’[aiguillage].");
  EXPECT_EQ(items[1].at("id"), a_id + ":1");
  EXPECT_EQ(items[1].at("page"), 2);
  EXPECT_EQ(items[1].at("title"), "Consignes");
  EXPECT_EQ(items[1].at("revision"), 1);
  EXPECT_EQ(items[1].at("poste"), nullptr);
  // Two digests are given with a passage: that of the OCR text it was cut from and that of the
  // original file.
  EXPECT_EQ(items[1].at("extractionSha"), qv::sha256_hex(texts[0]));
  EXPECT_EQ(items[1].at("sourceSha"), qv::sha256_hex(kPdf));
  EXPECT_EQ(items[1].at("text"), "Le réglage de l’aiguillage 12 est décrit ici.");
  // Keys in byte order.
  EXPECT_TRUE(r[0].dump().find("{\"documentId\":") != std::string::npos);
  EXPECT_EQ(r[1].dump(), "{\"ok\":{\"items\":[]}}");
  // Two passages for the first text, whose two pages are cut apart, and one for each of the
  // others.
  EXPECT_EQ(sql("SELECT count(*) FROM project_document_passages"), "4");
  EXPECT_EQ(sql("SELECT count(*) FROM project_document_fts"), "4");

  // Archiving removes the passages at the next search.
  r = run(kTechLogin, {req("management_list", {{"projectId", project}})});
  // The document is read again because its text fields were added by SQL after the import. The
  // import's answer lacks them, and a save may not change a deposited version.
  json doc;
  for (const auto& item : r[0].at("ok").at("items")) {
    if (item.at("id") == b_id) doc = item;
  }
  json archived = doc.at("document");
  archived["archived"] = true;
  r = run(kTechLogin, {req("management_save", {{"id", b_id}, {"expectedRevision", doc.at("revision")}, {"document", archived}}),
                       req("management_search", {{"projectId", project}, {"query", "reglage"}})});
  ASSERT_EQ(r[1].at("ok").at("items").size(), 1u) << r[1];
  EXPECT_EQ(r[1].at("ok").at("items")[0].at("documentId"), a_id);
  // The one passage of the archived document has left the index: 4 - 1 = 3.
  EXPECT_EQ(sql("SELECT count(*) FROM project_document_fts"), "3");
}

}  // namespace

}  // namespace unit_commands_management_ipc
