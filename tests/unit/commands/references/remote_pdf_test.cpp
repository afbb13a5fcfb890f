// Official PDFs fetched on demand from a loopback documentary server and kept offline; a stored copy
// answers at once, a catalogue that does not vouch for the file refuses it, and a reference becomes a plan
// source of a project.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "cloud/documentary_credentials.hpp"
#include "cloud/remote_operation.hpp"
#include "commands/geo/geo.hpp"
#include "commands/references/remote_pdf.hpp"
#include "domain/encoding.hpp"
#include "domain/time.hpp"
#include "fakes/loopback_server.hpp"
#include "platform/peers.hpp"
#include "reference_protocol/catalog.hpp"
#include "support/memory_vault.hpp"
#include "support/signed_in_store.hpp"
#include "support/temp_dir.hpp"
#include "unit/reference_protocol/pdf_fixtures.hpp"

namespace unit_commands_references_remote_pdf {
namespace {

namespace fs = std::filesystem;
namespace rp = qv::reference_protocol;
using namespace qv::commands::references;

std::string message(const auto& r) { return r ? "ok" : r.error().message(); }

// Runs the commands against a real HTTP server on the loopback address, with the catalogue in the
// database and the objects in a temporary folder. The request counter is the main evidence: it
// tells a download from an answer given by the stored copy.
class RemotePdf : public qv::maps_test::SignedIn {
 protected:
  void SetUp() override {
    SignedIn::SetUp();
    // The role changes but the user id stays the default one, under which the tests store their
    // tokens in the vault.
    sign_in("admin");
    app.state = state.get();
    app.data_dir = data.path();
    // Answers any GET path with the same PDF, so a refusal seen in these tests comes from the
    // command and never from the server.
    server.server().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      ++requests;
      authorization = req.has_header("Authorization") ? req.get_header_value("Authorization") : "";
      res.set_content(pdf, "application/pdf");
    });
    server.start();
    peers.documentary_base = server.url();
    app.peers = &peers;
  }
  // The cancel flag outlives the fixture; lowering it keeps one test's cancel from stopping the
  // transfers of the next.
  void TearDown() override { qv::cloud::documentary_transfer_cancelled().store(false); }

  // A fresh catalogue listing "file-1" with the given digest, and the library's row of it.
  void install(const std::string& catalogue_sha, const std::string& row_sha, std::chrono::hours age = {}) {
    // Moving the reference instant back shifts both dates together. With no age the catalogue
    // expires in 30 days; with an age of 60 days it was published 61 days ago and expired 30 days
    // ago.
    const auto now = std::chrono::system_clock::now() - age;
    rp::Catalog c;
    c.schema_version = 5;
    c.library_id = std::string(rp::kLibraryId);
    c.library_version = 1;
    c.published_at = qv::time::format_rfc3339(now - std::chrono::hours(24));
    c.expires_at = qv::time::format_rfc3339(now + std::chrono::hours(24 * 30));
    rp::Edition e;
    e.id = "ed-1";
    e.label = "Version 1";
    e.revision = 1;
    e.updated_at = c.published_at;
    // Size and page count are those of the real PDF, so the digest is the one thing a test can
    // make wrong. The catalogue says "file-1" where the library row says "official-file-1".
    e.files = {rp::File{"file-1", catalogue_sha, pdf.size(), 3, "Notice.pdf", "document"}};
    rp::Document d;
    d.id = "doc-1";
    d.number = "IN 0001";
    d.title = "Notice";
    d.revision = 1;
    d.updated_at = c.published_at;
    d.editions = {e};
    c.documents = {d};
    // Must stay a named variable until the statement below has run, because the span only borrows
    // its bytes.
    const std::string text = rp::catalog_to_json(c);
    ASSERT_TRUE(db->execute("UPDATE reference_remote_state SET installed_payload=?1 WHERE id=1",
                            qv::database::as_blob(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))));
    // Lets a test call install several times: the previous row goes, and the same id comes back
    // with the new digest.
    ASSERT_TRUE(db->execute("DELETE FROM reference_files"));
    ASSERT_TRUE(db->execute(
        "INSERT INTO reference_files(id,number,title,version,version_date,kind,category,pages,sha256,original_name,"
        "notes,created_by,created_at) VALUES('official-file-1','IN 0001','Notice','1','2026-01-01','document','c',3,?1,"
        "'Notice.pdf','','00000000-0000-4000-8000-0000000000a1','2026-01-01T00:00:00Z')",
        row_sha));
  }
  // Named by the digest of the real bytes, whatever digests were given to install.
  fs::path object() const { return data.path() / "reference-objects" / (sha + ".pdf"); }

  const std::string pdf = qv::test::plain_pdf(3, std::string(30000, ' '));
  // Computed from pdf, so it has to be declared after it: members are initialised in the order of
  // declaration.
  const std::string sha = qv::sha256_hex(std::string_view(pdf));
  qv::test::TempDir data{"data"};
  qv::test::MemoryVault vault;
  qv::fakes::LoopbackServer server;
  qv::platform::PeerSettings peers;
  qv::App app;
  // Atomic because the handler increments it on a server thread while the test reads it.
  std::atomic<int> requests{0};
  std::string authorization;
};

TEST_F(RemotePdf, AnOfficialPdfIsFetchedOnceWithTheReadTokenAndKeptOffline) {
  install(sha, sha);
  // The two tokens differ by their letter, so the header checked below shows which right was used:
  // "c" is the read token.
  ASSERT_TRUE(qv::cloud::store_documentary_credential(vault, "00000000-0000-4000-8000-0000000000a1", "publish", std::string(64, 'b')));
  ASSERT_TRUE(qv::cloud::store_documentary_credential(vault, "00000000-0000-4000-8000-0000000000a1", "read", std::string(64, 'c')));
  ASSERT_EQ(message(demand_reference_pdf(app, vault, "official-file-1")), "ok");
  EXPECT_EQ(requests, 1);
  EXPECT_EQ(authorization, "Bearer " + std::string(64, 'c'));
  EXPECT_TRUE(fs::exists(object()));
  EXPECT_EQ(qv::cloud::remote_progress()->dump().find("PDF vérifié et disponible hors ligne") != std::string::npos, true);

  // Stored and intact: answered at once, even while another operation runs.
  auto running = qv::cloud::RemoteOperation::start();
  ASSERT_TRUE(running);
  // The same call is refused while an operation runs if nothing is stored yet, so success here
  // shows that the stored copy is looked for first.
  ASSERT_EQ(message(demand_reference_pdf(app, vault, "official-file-1")), "ok");
  EXPECT_EQ(requests, 1);
}

// Goes through the refusals one at a time, each install preparing the state for the next. The
// counter is read once at the end, so a single request from any of these calls would fail the
// test.
TEST_F(RemotePdf, RefusalsBeforeAnyTransfer) {
  // Nothing has been installed yet: no catalogue means the user is asked to update it.
  EXPECT_EQ(message(demand_reference_pdf(app, vault, "official-file-1")), kUpdateCatalogueMessage);
  install(sha, sha, std::chrono::hours(24 * 60));
  EXPECT_EQ(message(demand_reference_pdf(app, vault, "official-file-1")), kStaleCatalogueMessage);
  install(sha, sha);
  // Two ways to be absent: an id without the "official-" prefix, then one with the prefix but a
  // file the catalogue does not list.
  EXPECT_EQ(message(demand_reference_pdf(app, vault, "draft-file-1")), kNotInCatalogueMessage);
  EXPECT_EQ(message(demand_reference_pdf(app, vault, "official-file-2")), kNotInCatalogueMessage);
  // The catalogue keeps the true digest while the row claims another; the command refuses instead
  // of choosing between them.
  install(sha, std::string(64, 'e'));
  EXPECT_EQ(message(demand_reference_pdf(app, vault, "official-file-1")), kDigestDiffersMessage);
  // Puts both digests back in agreement, so the running operation is the sole reason left to
  // refuse.
  install(sha, sha);
  {
    // The block ends the operation before the checks that follow.
    auto running = qv::cloud::RemoteOperation::start();
    ASSERT_TRUE(running);
    EXPECT_EQ(message(demand_reference_pdf(app, vault, "official-file-1")), qv::cloud::kOperationRunningMessage);
  }
  EXPECT_EQ(requests, 0);
  EXPECT_FALSE(fs::exists(object()));

  // Without the library right the command refuses before anything else.
  sign_in("technician", "00000000-0000-4000-8000-0000000000c3");
  // The catalogue and the row are valid at this point, so the refusal rests on the session's role
  // alone.
  EXPECT_EQ(message(reference_cache_pdf(app, "official-file-1")),
            "Accès aux référentiels non autorisé : demandez-le à votre administrateur");
}

TEST_F(RemotePdf, AReferenceBecomesANewPlanSourceEachTime) {
  install(sha, sha);
  // The two projects differ by their status, active and completed, which decides whether a source
  // may be added.
  ASSERT_TRUE(db->execute(
      "INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) VALUES"
      "('11111111-1111-4111-8111-111111111111','Poste 12','N-1','active','{}','00000000-0000-4000-8000-0000000000a1',"
      "'2026-01-01T00:00:00Z','2026-01-01T00:00:00Z'),"
      "('22222222-2222-4222-8222-222222222222','Poste 13','N-2','completed','{}','00000000-0000-4000-8000-0000000000a1',"
      "'2026-01-01T00:00:00Z','2026-01-01T00:00:00Z')"));
  // The first call downloads the PDF and the second finds it stored: two sources, one request.
  auto first = qv::commands::geo::geo_reference_with(app, vault, "11111111-1111-4111-8111-111111111111", "official-file-1", {});
  auto second = qv::commands::geo::geo_reference_with(app, vault, "11111111-1111-4111-8111-111111111111", "official-file-1", {});
  ASSERT_TRUE(first) << first.error().message();
  ASSERT_TRUE(second) << second.error().message();
  // The name is built from the library id, not from the original name "Notice.pdf"; hash and size
  // are those of the bytes served.
  EXPECT_EQ(qv::json::to_json(*first),
            R"({"id":")" + first->id + R"(","name":"Référentiel official-file-1.pdf","hash":")" + sha +
                R"(","kind":"pdf","size":)" + std::to_string(pdf.size()) + "}");
  EXPECT_NE(first->id, second->id);
  EXPECT_EQ(requests, 1);
  EXPECT_EQ(count("SELECT count(*) FROM geo_sources WHERE sha256='" + sha + "' AND kind='pdf'"), 2);

  // A finished project refuses the copy; the PDF fetched stays.
  auto closed = qv::commands::geo::geo_reference_with(app, vault, "22222222-2222-4222-8222-222222222222", "official-file-1", {});
  EXPECT_EQ(message(closed), "Ce chantier est terminé ou archivé. Rouvrez-le pour le modifier.");
  // Counted without a filter: the refused call left no row of any kind, under either project.
  EXPECT_EQ(count("SELECT count(*) FROM geo_sources"), 2);
}

}  // namespace

}  // namespace unit_commands_references_remote_pdf
