// The OCR of a document version on an in-memory profile bound to a central account, against a loopback
// documentary server: what is sent, what the answer writes back, and every refusal before the request.

#include <functional>
#include <span>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/management/ocr_version.hpp"
#include "domain/encoding.hpp"
#include "fakes/loopback_server.hpp"
#include "support/signed_in_store.hpp"

namespace unit_commands_management_ocr_command {
namespace mg = qv::commands::management;
using nlohmann::json;

namespace {

const std::string kProject = "11111111-1111-4111-8111-111111111111";
const std::string kDoc = "33333333-3333-4333-8333-333333333333";
const std::string kUser = "00000000-0000-4000-8000-0000000000a1";
const std::string kOrganization = "66666666-6666-4666-8666-666666666666";
const std::string kPdf = "%PDF-1.4\nune page\n%%EOF\n";

// Each test sets `answer` (and `status` where needed), calls ocr(), then checks three places: the
// returned entry, the profile's tables and what the server recorded. SetUp leaves a bound
// technician-ready profile with document kDoc at revision 1, so a successful save shows as
// revision 2 and a refused one as 1.
class ManagementOcr : public qv::maps_test::SignedIn {
 public:
  void SetUp() override {
    SignedIn::SetUp();
    exec("INSERT INTO projects VALUES ('" + kProject + "','P','1',NULL,'active','{}',1,'" + kUser + "','t','t');"
         "INSERT INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,expires_at) "
         "VALUES('" + kProject + "',1,1,0,4102444800);"
         "INSERT INTO cloud_profile_binding VALUES(1,'test','iss','sub','" + kUser + "','" + kOrganization + "','dev')");
    store_document("101", kPdf);
    // The handler reads `status` and `answer` when the request arrives, not when it is registered,
    // so a test may set them any time before ocr(). `body` keeps the raw request for an exact
    // comparison.
    server.server().Post("/v1/management/ocr", [this](const httplib::Request& req, httplib::Response& res) {
      body = req.body;
      res.status = status;
      res.set_content(answer, "application/json");
    });
    server.start();
    platform.session = [] {
      return qv::Result<qv::cloud::CentralCredentials>(qv::cloud::CentralCredentials{"jeton", "preuve", ""});
    };
    platform.peers.documentary_base = server.url();
  }
  // `status`, `answer` and `body` are declared after `server`, so they are destroyed before it.
  // Stopping here ends the serving while the handler can still use them.
  void TearDown() override { server.stop(); }
  using SignedIn::exec;
  using SignedIn::sign_in;
  using SignedIn::text;


  // One document of `section` with one version "v1" of `bytes`, its file stored here.
  void store_document(const std::string& section, const std::string& bytes, const std::string& indice = "") {
    // The version and its geo_sources row must agree on the source id and on the digest of
    // `bytes`; tests that need a mismatch break it afterwards with SQL.
    qv::protocol::ProjectDocument doc;
    doc.section = section;
    doc.title = "Offre";
    doc.created_by = kUser;
    doc.created_at = "2026-01-01T00:00:00Z";
    qv::protocol::DocumentVersion v;
    v.id = "v1";
    v.source_id = *qv::json::Uuid::parse("44444444-4444-4444-8444-444444444444");
    v.hash = qv::sha256_hex(bytes);
    v.name = "Offre-B.pdf";
    v.kind = "pdf";
    v.size = bytes.size();
    v.indice = indice;
    v.date = "2020-01-01";
    v.uploaded_by = kUser;
    v.uploaded_by_name = "Jean Dupont";
    v.uploaded_at = doc.created_at;
    doc.versions.push_back(v);
    // Clearing both tables first lets a test call this again after SetUp with the same fixed ids,
    // and puts the document back to revision 1.
    exec("DELETE FROM project_documents; DELETE FROM geo_sources;");
    ASSERT_TRUE(db->execute("INSERT INTO project_documents VALUES(?1,?2,1,?3,'t')", kDoc, kProject,
                            qv::json::to_json(doc)));
    ASSERT_TRUE(db->execute("INSERT INTO geo_sources VALUES('44444444-4444-4444-8444-444444444444',?1,'Offre-B.pdf',"
                            "?2,'pdf',?3)",
                            kProject, v.hash, qv::database::as_blob(bytes)));
  }

  qv::Result<mg::OcrDocumentEntry> ocr(const std::string& version = "v1") {
    return mg::ocr_document_version(*state, platform, kDoc, version);
  }

  qv::fakes::LoopbackServer server;
  qv::cloud::OcrContext platform;
  int status = 200;
  std::string answer;
  std::string body;  // of the last request
};

// With an empty `pages`, only the annotation is applied: the date is trimmed for the version's own
// field, while the extract keeps it as received, spaces included. The version had no index, so "B"
// is taken.
TEST_F(ManagementOcr, SendsTheVersionAndWritesBackDateIndexAndExtract) {
  answer = R"({"pages":[],"annotation":{"date":" 2024-03-01 ","indice":"B","objet":"Offre"}})";
  auto r = ocr();
  ASSERT_TRUE(r) << r.error().message();

  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer jeton");
  // nlohmann::json sorts object keys and dump() adds no spaces, so the request must match this
  // text byte for byte, key order included.
  const json sent{{"data", qv::base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(kPdf.data()), kPdf.size()))},
                               {"kind", "document"},
                               {"mime", "application/pdf"},
                               {"name", "Offre-B.pdf"},
                               {"organizationId", kOrganization},
                               {"projectId", kProject}};
  EXPECT_EQ(body, sent.dump());

  EXPECT_EQ(r->revision, 2);  // saved even though no text came back
  ASSERT_EQ(r->document.versions.size(), 1u);
  const auto& v = r->document.versions[0];
  EXPECT_EQ(v.date, "2024-03-01");
  EXPECT_EQ(v.indice, "B");
  EXPECT_EQ(v.extract, (json{{"date", " 2024-03-01 "}, {"indice", "B"}, {"objet", "Offre"}}));
  EXPECT_FALSE(v.text_hash);
  EXPECT_FALSE(r->notice);
  EXPECT_EQ(text("SELECT revision||'|'||json_extract(payload,'$.versions[0].extract.objet') FROM project_documents"),
            "2|Offre");
  // The one row is the version's own file: no Markdown file is created when there is no text.
  EXPECT_EQ(text("SELECT ''||count(*) FROM geo_sources"), "1");
  EXPECT_EQ(text("SELECT ''||count(*) FROM sync_outbox WHERE kind='project_document'"), "1");
}

// The pages become one Markdown file in geo_sources, named after the version's file plus ".md",
// and the version points to it by id and digest. The digest is taken over the stored bytes, so it
// can be recomputed from the row.
TEST_F(ManagementOcr, TextOfPagesIsStoredAndQueuedAfterTheVersionFile) {
  answer = R"({"pages":["Page une","Page deux"],"annotation":{"date":"2024-03-01","objet":"Offre"}})";
  auto r = ocr();
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->document.versions.size(), 1u);
  const auto& v = r->document.versions[0];
  ASSERT_TRUE(v.text_source_id && v.text_hash);
  EXPECT_EQ(v.date, "2024-03-01");
  EXPECT_EQ(v.extract, (json{{"date", "2024-03-01"}, {"objet", "Offre"}}));
  const std::string text_id = v.text_source_id->to_string();
  const std::string markdown = text("SELECT CAST(bytes AS TEXT) FROM geo_sources WHERE id='" + text_id + "'");
  EXPECT_NE(markdown.find("Page deux"), std::string::npos) << markdown;
  EXPECT_EQ(*v.text_hash, qv::sha256_hex(markdown));
  EXPECT_EQ(text("SELECT kind||'|'||name FROM geo_sources WHERE id='" + text_id + "'"), "md|Offre-B.pdf.md");
  EXPECT_EQ(text("SELECT revision||'|'||json_extract(payload,'$.versions[0].textHash') FROM project_documents"),
            "2|" + *v.text_hash);

  // Neither file was ever sent: the version's file, then its text, then the document, each after the other.
  EXPECT_EQ(text("SELECT group_concat(kind||':'||coalesce(json_extract(request_json,'$.payload.data.sourceId'),''),"
                 "',') FROM (SELECT * FROM sync_outbox ORDER BY sequence)"),
            "geo_source:44444444-4444-4444-8444-444444444444,geo_source:" + text_id + ",project_document:");
  // Counts neighbouring pairs where the later entry depends on the operation just before it. Three
  // entries in one unbroken chain give two pairs; a missing link, or one to another entry, would
  // give fewer.
  EXPECT_EQ(text("SELECT ''||count(*) FROM sync_outbox a JOIN sync_outbox b ON b.sequence=a.sequence+1 "
                 "WHERE json_extract(b.request_json,'$.dependency')=a.operation_id"),
            "2");
  // The queued entry carries the text itself in base64, so decoding it must give back exactly the
  // stored Markdown.
  auto sent = qv::base64_decode(text("SELECT json_extract(request_json,'$.payload.data.data') FROM sync_outbox "
                                     "WHERE json_extract(request_json,'$.payload.data.sourceId')='" + text_id + "'"));
  ASSERT_TRUE(sent);
  EXPECT_EQ(std::string(sent->begin(), sent->end()), markdown);
  EXPECT_EQ(text("SELECT json_extract(request_json,'$.payload.data.versions[0].textSourceId') FROM sync_outbox "
                 "WHERE kind='project_document'"),
            text_id);
}

TEST_F(ManagementOcr, RefusedReplicationKeepsNeitherTheTextNorTheVersionFields) {
  // The version's stored file no longer matches its digest: the save that would send it is refused, and
  // the Markdown file written in the same transaction goes with it.
  exec("UPDATE geo_sources SET bytes=CAST('%PDF-1.4 autre' AS BLOB)");
  answer = R"({"pages":["Page une"],"annotation":{"date":"2024-03-01"}})";
  auto r = ocr();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Données de synchronisation invalides ; saisie conservée.");
  // Only the version's file remains. The refusal comes after the answer has been read, so this
  // count and the old revision and date below show the whole write being rolled back.
  EXPECT_EQ(text("SELECT ''||count(*) FROM geo_sources"), "1");
  EXPECT_EQ(text("SELECT revision||'|'||json_extract(payload,'$.versions[0].date') FROM project_documents"),
            "1|2020-01-01");
  EXPECT_EQ(text("SELECT ''||count(*) FROM sync_outbox"), "0");
}

// `requests` tells the two sorts of refusal apart: 0 when the command stops before contacting the
// server, 1 when the server's answer is what fails. Either way the document must stay at revision
// 1.
TEST_F(ManagementOcr, RefusalsBeforeAndAfterTheRequest) {
  struct Case {
    const char* what;
    // Takes the fixture by reference, so the lambdas can use only its public members, even from
    // inside a test derived from it.
    std::function<void(ManagementOcr&)> arrange;
    std::string version;
    std::string message;
    std::size_t requests;
  };
  // Exactly 47,185,920 bytes (45 × 1024 × 1024), the five of "%PDF-" included; the case below adds
  // one "y" to go over the limit. It is declared before `cases` because that lambda captures it by
  // reference.
  const std::string big = "%PDF-" + std::string(47'185'920 - 5, 'x');
  const Case cases[] = {
      {"unbound", [](ManagementOcr& t) { t.exec("DELETE FROM cloud_profile_binding"); }, "v1",
       std::string(mg::kOcrNeedsBindingMessage), 0},
      {"unknown version", [](ManagementOcr&) {}, "v9", "Version introuvable.", 0},
      {"file not here", [](ManagementOcr& t) { t.exec("DELETE FROM geo_sources"); }, "v1",
       std::string(mg::kFileNotReceivedMessage), 0},
      {"one byte too many", [&](ManagementOcr& t) { t.store_document("101", big + "y"); }, "v1",
       "Le fichier dépasse 45 Mo : l’OCR n’est pas possible.", 0},
      {"refused", [](ManagementOcr& t) { t.status = 404; }, "v1",
       "OCR (HTTP 404) : la plateforme n’est pas encore à jour pour l’OCR des documents.", 1},
      {"not json", [](ManagementOcr& t) { t.answer = "pages"; }, "v1", "Réponse OCR invalide.", 1},
      {"reader", [](ManagementOcr& t) { t.sign_in("reader", "00000000-0000-4000-8000-0000000000b2"); }, "v1",
       "Le compte lecteur est en consultation seule.", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange(*this);
    auto r = ocr(c.version);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.message);
    EXPECT_EQ(server.count("/v1/management/ocr"), c.requests);
    EXPECT_EQ(text("SELECT revision||'' FROM project_documents"), "1");
    // Back to a workable profile for the next case.
    server.clear();
    // Undoes whatever the case's arrange step changed; a status of 404 left here, for example,
    // would make the following cases fail for the wrong reason.
    status = 200;
    answer.clear();
    sign_in("technician");
    // OR IGNORE because the binding is still there after every case but "unbound", which deleted
    // it.
    exec("INSERT OR IGNORE INTO cloud_profile_binding VALUES(1,'test','iss','sub','" + kUser + "','" + kOrganization +
         "','dev')");
    store_document("101", kPdf);
  }
}

// The accepted side of the size limit, and an answer without any `pages` key, which is still a
// success.
TEST_F(ManagementOcr, ExactlyTheLargestFileIsSentAsAnImageOfItsKind) {
  std::string big = "\x89PNG\r\n\x1a\n";
  // The total includes the 8 signature bytes, so the file is exactly at the limit.
  big.resize(47'185'920, 'p');
  store_document("101", big, "A");
  // store_document writes the kind "pdf", so it is changed in the stored payload. The name still
  // ends in ".pdf", which must not decide the type sent.
  exec("UPDATE project_documents SET payload=json_set(payload,'$.versions[0].kind','png')");
  answer = R"({"annotation":{"date":"01/03/2024","indice":"C"}})";
  auto r = ocr();
  ASSERT_TRUE(r) << r.error().message();
  const json sent = json::parse(body);
  EXPECT_EQ(sent.at("mime"), "image/png");
  // Base64 turns 3 bytes into 4 characters, and the size divides by 3 without padding: 15,728,640
  // × 4 = 62,914,560 characters.
  EXPECT_EQ(sent.at("data").get<std::string>().size(), 47'185'920u / 3 * 4);
  EXPECT_EQ(r->document.versions[0].indice, "A");  // an index already given stays
  EXPECT_EQ(r->document.versions[0].date, "2020-01-01");  // day/month/year is not a date here
}

}  // namespace

}  // namespace unit_commands_management_ocr_command
