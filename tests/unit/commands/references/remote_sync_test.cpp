// The remote library sync against a loopback documentary server: the signed catalogue journaled and installed in
// one transaction with its search index and the offline NS1 source PDFs; NS1-only and bootstrap sessions; a 403
// for a session holding the reference right keeps the library; purges; the restricted purge; the status.

#include <array>
#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/session_generation.hpp"
#include "cloud/remote_operation.hpp"
#include "database/cipher/cipher_vfs.hpp"
#include "database/cipher/profile_key.hpp"
#include "commands/references/remote_catalog.hpp"
#include "commands/references/remote_publication.hpp"
#include "commands/references/remote_publish.hpp"
#include "commands/references/remote_search.hpp"
#include "commands/references/remote_sync.hpp"
#include "domain/encoding.hpp"
#include "fakes/loopback_server.hpp"
#include "router/router.hpp"
#include "reference_protocol/rfc3339.hpp"
#include "support/library_rights.hpp"
#include "support/memory_vault.hpp"
#include "support/signed_in_store.hpp"
#include "support/temp_dir.hpp"
#include "unit/reference_protocol/pdf_fixtures.hpp"
#include "unit/reference_protocol/sample_catalog.hpp"
#include "unit/reference_protocol/test_keys.hpp"

namespace unit_commands_references_remote_sync {
namespace {

namespace fs = std::filesystem;
namespace rp = qv::reference_protocol;
using namespace qv::commands::references;
using nlohmann::json;
using SysClock = std::chrono::system_clock;

std::string rfc3339(SysClock::time_point t) {
  const std::time_t secs = SysClock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char out[32];
  std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return out;
}

std::string message(const auto& r) { return r ? "ok" : r.error().message(); }

// One PDF of the catalogue with the bytes the fake serves for it.
struct Pdf {
  std::string id, bytes;
  int pages;
  rp::File file() const { return {id, qv::sha256_hex(std::string_view(bytes)), bytes.size(), static_cast<std::uint32_t>(pages), id + ".pdf", "document"}; }
};

// An index document for one file and the descriptor that announces it.
struct Index {
  std::string text;
  json descriptor;
};
Index index_for(const rp::File& f, const std::vector<std::string>& texts) {
  json blocks = json::array();
  for (const auto& text : texts) blocks.push_back(json::array({1, text, {0, 0, 10, 10}, 595, 842, "native", nullptr}));
  const json doc{{"schema", 2},       {"fileId", f.id}, {"sourceSha", f.sha256}, {"pipeline", "search-2"},
                 {"pages", {1}},      {"totalPages", f.pages},    {"blocks", blocks},       {"structures", json::array()}};
  Index out{doc.dump(), {}};
  out.descriptor = json::array({f.id, f.sha256, qv::sha256_hex(std::string_view(out.text)), out.text.size(), "search-2",
                                json::array({1}), f.pages});
  return out;
}

rp::Ns1Library ns1_library(const rp::File& source, const std::string& active);

class RemoteSync : public qv::maps_test::SignedIn {
 protected:
  void SetUp() override {
    SignedIn::SetUp();
    sign_in("admin");
    app.state = state.get();
    app.data_dir = data.path();
    qv::cloud::documentary_transfer_cancelled().store(false);
    server.server().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::function<void(const std::string&)> hook;
      {
        std::lock_guard lock(m);
        hook = during;
      }
      if (hook) hook(req.path);  // while the command waits, its store released
      std::lock_guard lock(m);
      auto it = routes.find(req.path);
      if (it == routes.end()) {
        res.status = 404;
        return;
      }
      res.status = it->second.first;
      res.set_content(it->second.second, req.path.ends_with(".pdf") ? "application/pdf" : "application/json");
    });
    server.start();
    peers.documentary_base = server.url();
    app.peers = &peers;
    pem = key.public_pem();
    settings = SyncSettings{pem, &vault, [](std::chrono::milliseconds) {}};
  }

  void route(const std::string& path, int status, std::string body) {
    std::lock_guard lock(m);
    routes[path] = {status, std::move(body)};
  }

  // The catalogue at `version`: an NS1 source document (its number written loosely) with an index, and another.
  rp::Catalog catalog(std::uint64_t version) {
    rp::Catalog c;
    c.schema_version = 5;
    c.library_id = std::string(rp::kLibraryId);
    c.library_version = version;
    c.published_at = rfc3339(SysClock::now() - std::chrono::hours(1));
    c.expires_at = rfc3339(SysClock::now() + std::chrono::hours(240));
    c.categories = {{"cat-1", std::nullopt, "Signalisation", "domain"}};
    const rp::Author who{"u-1", "Jeanne Martin"};
    rp::Edition e1;
    e1.id = "ed-ns1";
    e1.label = "Version 1";
    e1.revision = 1;
    e1.author = who;
    e1.updated_at = "2026-11-01T08:00:00Z";
    e1.files = {ns1_pdf.file()};
    e1.metadata = {{"searchIndexes", json::array({ns1_index.descriptor}).dump()}, {"userIndex", "A"}};
    e1.validations = {{"val-1", 1, 1, "approved", "Tout", who, "2026-11-02T09:00:00Z"}};
    rp::Edition e2 = e1;
    e2.id = "ed-b";
    e2.files = {other_pdf.file()};
    e2.metadata = {};
    e2.validations = {{"val-2", 1, 1, "approved", "Tout", who, "2026-11-02T09:00:00Z"}};
    c.documents = {{"doc-ns1", "mt 0 2438", "Nomenclature", {}, 1, who, "2026-11-03T10:00:00Z", {"cat-1"}, {e1}},
                   {"doc-b", "IN 0001", "Notice", {}, 1, who, "2026-11-03T10:00:00Z", {}, {e2}}};
    return c;
  }

  // Publishes the catalogue signed, with its index and PDFs, at both catalogue paths.
  void publish(const rp::Catalog& c) {
    const std::string envelope = key.envelope(rp::catalog_to_json(c));
    route("/library.json", 200, envelope);
    route("/references/library.json", 200, envelope);
    route("/indexes/" + ns1_index.descriptor[2].get<std::string>(), 200, ns1_index.text);
    for (const Pdf* p : {&ns1_pdf, &other_pdf}) route("/objects/" + p->file().sha256 + ".pdf", 200, p->bytes);
  }

  qv::Result<json> sync() { return run_remote_sync(app, settings); }
  fs::path object(const Pdf& p) const { return data.path() / "reference-objects" / (p.file().sha256 + ".pdf"); }
  std::size_t requests(const std::string& prefix) const {
    std::size_t n = 0;
    for (const auto& r : server.seen()) n += r.path.starts_with(prefix) ? 1 : 0;
    return n;
  }
  std::string label() const { return qv::cloud::remote_progress().value_or(json::object()).value("label", ""); }

  qv::test::TempDir data{"sync"};
  qv::test::MemoryVault vault;
  qv::App app;
  qv::platform::PeerSettings peers;
  qv::fakes::LoopbackServer server;
  std::mutex m;
  std::map<std::string, std::pair<int, std::string>> routes;
  std::function<void(const std::string&)> during;  // runs as each request is answered
  rp::test::TestKey key;
  std::string pem;
  SyncSettings settings;
  const Pdf ns1_pdf{"file-ns1", qv::test::plain_pdf(2, "ns1"), 2};
  const Pdf other_pdf{"file-b", qv::test::plain_pdf(3, "other"), 3};
  Index ns1_index = index_for(ns1_pdf.file(), {"Relais de voie", "Relais de voie à deux éléments", "Signal K1 d’entrée",
                                                          "Relais à deux éléments"});
};

TEST_F(RemoteSync, InstallsTheCatalogueWithItsIndexAndTheNs1SourcePdf) {
  publish(catalog(4));
  auto r = sync();
  ASSERT_TRUE(r) << message(r);
  EXPECT_EQ(r->dump(), R"({"referencesIncluded":true})");
  EXPECT_EQ(label(), "Catalogue à jour — sources NS1 disponibles hors ligne");
  // The session holds the NS1 right: the NS1 catalogue path is the one asked.
  EXPECT_EQ(requests("/library.json"), 1u);
  EXPECT_EQ(requests("/references/"), 0u);
  // Only the NS1 source PDF is kept offline.
  EXPECT_TRUE(fs::exists(object(ns1_pdf)));
  EXPECT_FALSE(fs::exists(object(other_pdf)));
  EXPECT_EQ(count("SELECT installed_version FROM reference_remote_state"), 4);
  EXPECT_EQ(count("SELECT max_version FROM reference_remote_state"), 4);
  EXPECT_EQ(count("SELECT count(*) FROM reference_sync_journal WHERE state='installed' AND signed_envelope IS NOT NULL"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM reference_documents WHERE created_by IS NULL"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM reference_validations WHERE id LIKE 'official-val-%'"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM reference_object_pins"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM reference_classification WHERE document_id='official-doc-ns1'"), 1);
  EXPECT_EQ(*db->query_row<std::string>("SELECT user_index FROM reference_documents WHERE id='official-doc-ns1'"), "A");
  EXPECT_EQ(count("SELECT count(*) FROM reference_search_blobs"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM reference_search_fts WHERE reference_search_fts MATCH 'elements'"), 1);
  EXPECT_EQ(count("SELECT library_version FROM reference_search_generation"), 4);

  // A second run fetches neither the index nor the PDF again and installs the same version unchanged.
  server.clear();
  ASSERT_TRUE(sync());
  EXPECT_EQ(requests("/indexes/"), 0u);
  EXPECT_EQ(count("SELECT count(*) FROM reference_validations"), 2);
}

TEST_F(RemoteSync, AnNs1OnlySessionInstallsReservedAndPurgesTheReferenceFiles) {
  sign_in("technician", "00000000-0000-4000-8000-0000000000b2");  // ns1 and procedures only
  // Left by an earlier, fuller profile: an official object, an index, a partial download.
  fs::create_directories(data.path() / "reference-objects");
  fs::create_directories(data.path() / "reference-staging" / "keep.part");
  std::ofstream(object(other_pdf)) << other_pdf.bytes;
  std::ofstream(data.path() / "reference-staging" / (std::string(64, 'e') + ".pdf.part")) << "x";
  const std::string upper = std::string(64, 'A') + ".pdf";
  std::ofstream(data.path() / "reference-objects" / upper) << "x";
  ASSERT_TRUE(db->execute("INSERT INTO reference_search_blobs VALUES(?1,x'7b7d')", std::string(64, 'f')));
  publish(catalog(4));

  auto r = sync();
  ASSERT_TRUE(r) << message(r);
  EXPECT_EQ(r->dump(), R"({"referencesIncluded":false})");
  EXPECT_EQ(label(), "Catalogue NS1 à jour — référentiels réservés");
  EXPECT_EQ(requests("/library.json"), 1u);
  EXPECT_EQ(requests("/indexes/"), 0u);
  EXPECT_EQ(requests("/objects/"), 0u);
  EXPECT_EQ(count("SELECT installed_version FROM reference_remote_state"), 4);
  EXPECT_EQ(count("SELECT count(*) FROM reference_search_blobs"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM reference_search_active"), 0);
  EXPECT_FALSE(fs::exists(object(other_pdf)));
  EXPECT_FALSE(fs::exists(data.path() / "reference-staging" / (std::string(64, 'e') + ".pdf.part")));
  EXPECT_TRUE(fs::is_directory(data.path() / "reference-staging" / "keep.part"));
  EXPECT_TRUE(fs::exists(data.path() / "reference-objects" / upper));
}

// The installation asks the session's rights again once the downloads are done: the "ns1" right that governs
// the job, withdrawn while the catalogue travels, refuses the installation; the "references" right withdrawn
// then installs the catalogue reserved.
TEST_F(RemoteSync, TheRightsAreAskedAgainAtTheInstallation) {
  publish(catalog(4));
  const auto withdraw_during_catalogue = [this](const char* right) {
    std::lock_guard lock(m);
    during = [this, right](const std::string& path) {
      if (path == "/library.json") qv::test::withdraw_library_right(*state, right);
    };
  };
  withdraw_during_catalogue("ns1");
  EXPECT_EQ(message(sync()), "Catalogue NS1 non autorisé : demandez-le à votre administrateur");
  EXPECT_EQ(count("SELECT installed_version FROM reference_remote_state"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM reference_documents"), 0);

  qv::test::restore_library_rights(*state);
  withdraw_during_catalogue("references");
  auto r = sync();
  ASSERT_TRUE(r) << message(r);
  EXPECT_EQ(r->dump(), R"({"referencesIncluded":false})");
  EXPECT_EQ(label(), "Catalogue NS1 à jour — référentiels réservés");
  EXPECT_EQ(count("SELECT installed_version FROM reference_remote_state"), 4);
  {
    std::lock_guard lock(m);
    during = nullptr;
  }
}

// A profile change while the server answers ends the sync before anything of the answer is kept for the next
// profile: after the catalogue nothing is journaled, after an index it is not stored, after the last PDF the
// catalogue is not installed. The next run, with nothing changing, installs it.
TEST_F(RemoteSync, AProfileChangeWhileTheServerAnswersInstallsNothing) {
  publish(catalog(4));
  struct Case {
    std::string path;
    std::string message;
    std::int64_t journaled;  // max_version afterwards
    std::int64_t indexes;    // search indexes stored afterwards
  } cases[] = {
      {"/library.json", "Profil changé pendant la synchronisation", 0, 0},
      {"/indexes/" + ns1_index.descriptor[2].get<std::string>(), "Profil changé", 4, 0},
      {"/objects/" + ns1_pdf.file().sha256 + ".pdf", "Profil changé pendant la synchronisation", 4, 1},
  };
  for (const auto& c : cases) {
    {
      std::lock_guard lock(m);
      during = [path = c.path](const std::string& p) {
        if (p == path) qv::bump_session_generation();
      };
    }
    auto r = sync();
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error(), qv::AppError::validation(c.message)) << c.path;
    EXPECT_EQ(count("SELECT max_version FROM reference_remote_state"), c.journaled) << c.path;
    EXPECT_EQ(count("SELECT count(*) FROM reference_search_blobs"), c.indexes) << c.path;
    EXPECT_EQ(count("SELECT installed_version FROM reference_remote_state"), 0) << c.path;
    EXPECT_EQ(count("SELECT count(*) FROM reference_documents"), 0) << c.path;
  }
  {
    std::lock_guard lock(m);
    during = nullptr;
  }
  auto r = sync();
  ASSERT_TRUE(r) << message(r);
  EXPECT_EQ(count("SELECT installed_version FROM reference_remote_state"), 4);
}

// The profile is checked again before each PDF kept offline: a change while the first one travels leaves the
// second one unasked.
TEST_F(RemoteSync, AProfileChangeDuringAPdfStopsBeforeTheNextOne) {
  const Pdf second{"file-ns1-bis", qv::test::plain_pdf(4, "ns1 bis"), 4};
  rp::Catalog c = catalog(4);
  c.documents[0].editions[0].files.push_back(second.file());
  publish(c);
  route("/objects/" + second.file().sha256 + ".pdf", 200, second.bytes);
  const std::string first_path = "/objects/" + ns1_pdf.file().sha256 + ".pdf";
  {
    std::lock_guard lock(m);
    during = [first_path](const std::string& p) {
      if (p == first_path) qv::bump_session_generation();
    };
  }
  auto r = sync();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), qv::AppError::validation("Profil changé pendant la synchronisation"));
  EXPECT_EQ(requests(first_path), 1u);
  EXPECT_EQ(requests("/objects/" + second.file().sha256), 0u);
  EXPECT_FALSE(fs::exists(object(second)));
  EXPECT_EQ(count("SELECT installed_version FROM reference_remote_state"), 0);
}

TEST_F(RemoteSync, ABootstrapCatalogueChangesNothing) {
  route("/library.json", 200, key.envelope(R"({"schemaVersion":1,"libraryVersion":0,"documents":[]})"));
  auto r = sync();
  ASSERT_TRUE(r) << message(r);
  EXPECT_EQ(r->dump(), R"({"referencesIncluded":false})");
  EXPECT_EQ(label(), "Bibliothèque distante en amorçage — copies locales conservées");
  EXPECT_EQ(count("SELECT count(*) FROM reference_sync_journal"), 0);
  EXPECT_EQ(count("SELECT max_version FROM reference_remote_state"), 0);
}

TEST_F(RemoteSync, AForbiddenIndexForASessionHoldingTheRightFailsAndKeepsTheLibrary) {
  publish(catalog(4));
  ASSERT_TRUE(sync());
  // Version 5 announces a new index, which the server refuses.
  rp::Catalog next = catalog(5);
  const Index other = index_for(ns1_pdf.file(), {"Signal carré"});
  next.documents[0].editions[0].metadata["searchIndexes"] = json::array({other.descriptor}).dump();
  publish(next);
  route("/indexes/" + other.descriptor[2].get<std::string>(), 403, "");

  auto r = sync();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), qv::ErrorKind::Forbidden);
  EXPECT_EQ(label(), r.error().message());
  // Journaled, not installed; the offline PDF, the index and the official rows are all still there.
  EXPECT_EQ(count("SELECT max_version FROM reference_remote_state"), 5);
  EXPECT_EQ(count("SELECT installed_version FROM reference_remote_state"), 4);
  EXPECT_EQ(count("SELECT count(*) FROM reference_sync_journal WHERE version=5 AND state='authenticated'"), 1);
  EXPECT_TRUE(fs::exists(object(ns1_pdf)));
  EXPECT_EQ(count("SELECT count(*) FROM reference_search_active"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM reference_search_fts WHERE reference_search_fts MATCH 'elements'"), 1);
}

TEST_F(RemoteSync, RefusedCatalogues) {
  publish(catalog(4));
  ASSERT_TRUE(sync());

  rp::Catalog older = catalog(3);
  publish(older);
  EXPECT_EQ(message(sync()), "Retour arrière refusé");

  rp::Catalog changed = catalog(4);
  changed.documents[1].title = "Autre titre";
  publish(changed);
  EXPECT_EQ(message(sync()), "Même version avec un contenu différent");

  // Expired at version 6: the high-water mark moves to it all the same, and no journal row is written.
  rp::Catalog expired = catalog(6);
  expired.published_at = rfc3339(SysClock::now() - std::chrono::hours(48));
  expired.expires_at = rfc3339(SysClock::now() - std::chrono::hours(1));
  publish(expired);
  EXPECT_EQ(message(sync()), "Métadonnées expirées");
  EXPECT_EQ(count("SELECT max_version FROM reference_remote_state"), 6);
  EXPECT_EQ(count("SELECT count(*) FROM reference_sync_journal"), 1);
  EXPECT_EQ(count("SELECT installed_version FROM reference_remote_state"), 4);

  // 64 bytes that are no signature's form (S not below the group order, R no point) and a signature of that
  // form that does not verify are all refused by the verification; none moves the high-water mark.
  const std::string text = rp::catalog_to_json(catalog(8));
  const auto good = key.sign(text);
  auto signed_with = [&](std::vector<std::uint8_t> signature) {
    const std::string envelope =
        rp::test::TestKey::envelope_of(rp::test::TestKey::base64(text), qv::base64_encode(signature));
    route("/library.json", 200, envelope);
    route("/references/library.json", 200, envelope);
    return message(sync());
  };
  auto s_plus_order = good;
  static constexpr std::uint8_t kOrder[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                              0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                              0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
  unsigned carry = 0;
  for (int i = 0; i < 32; ++i) {
    const unsigned v = s_plus_order[32 + i] + kOrder[i] + carry;
    s_plus_order[32 + i] = static_cast<std::uint8_t>(v);
    carry = v >> 8;
  }
  EXPECT_EQ(signed_with(s_plus_order), "Échec de vérification de la signature");
  auto r_not_a_point = good;
  std::fill(r_not_a_point.begin(), r_not_a_point.begin() + 32, 0xff);
  EXPECT_EQ(signed_with(r_not_a_point), "Échec de vérification de la signature");
  auto other_s = good;
  other_s[40] ^= 1;
  EXPECT_EQ(signed_with(other_s), "Échec de vérification de la signature");
  EXPECT_EQ(count("SELECT max_version FROM reference_remote_state"), 6);
}

// The workstation's clock against the last time a catalogue was observed: more than 300 s behind it refuses
// the catalogue in the sync and in the NS1 check; within the tolerance it is recorded and the observation
// moves to now.
TEST_F(RemoteSync, AClockBehindTheLastObservationRefusesTheCatalogue) {
  publish(catalog(4));
  const auto observed_ahead = [&](std::chrono::seconds ahead) {
    ASSERT_TRUE(db->execute("UPDATE reference_remote_state SET last_observed_at=?1 WHERE id=1",
                            rfc3339(SysClock::now() + ahead)));
  };
  observed_ahead(std::chrono::hours(1));
  EXPECT_EQ(message(sync()), "Horloge locale incohérente");
  EXPECT_EQ(count("SELECT count(*) FROM reference_sync_journal"), 0);
  EXPECT_EQ(count("SELECT installed_version FROM reference_remote_state"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM reference_documents"), 0);
  EXPECT_EQ(message(check_ns1_remote(app, settings)), "Horloge locale incohérente");

  observed_ahead(std::chrono::seconds(120));
  auto r = sync();
  ASSERT_TRUE(r) << message(r);
  EXPECT_EQ(count("SELECT installed_version FROM reference_remote_state"), 4);
  const auto observed = rp::parse_rfc3339(*db->query_row<std::string>(
      "SELECT last_observed_at FROM reference_remote_state WHERE id=1"));
  ASSERT_TRUE(observed);
  const auto now = rp::Instant::from(SysClock::now());
  EXPECT_TRUE(observed->plus_seconds(60) > now && now.plus_seconds(60) > *observed);
}

TEST_F(RemoteSync, AFailedInstallationLeavesThePreviousOneWhole) {
  publish(catalog(4));
  ASSERT_TRUE(sync());
  // Version 5 changes a document and announces an index whose blob is removed before the installation.
  rp::Catalog next = catalog(5);
  next.documents[1].title = "Titre 5";
  auto conn = db.get();
  ASSERT_TRUE(journal_signed_catalog(*conn, next, [&] {
    const std::string text = rp::catalog_to_json(next);
    return std::vector<std::uint8_t>(text.begin(), text.end());
  }()));
  ASSERT_TRUE(conn->execute("DELETE FROM reference_search_blobs"));
  ASSERT_TRUE(conn->execute("DELETE FROM reference_search_active"));
  const std::string text = rp::catalog_to_json(next);
  auto r = install_catalog_version(*conn, next, std::vector<std::uint8_t>(text.begin(), text.end()), false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), qv::ErrorKind::Storage);
  EXPECT_EQ(count("SELECT installed_version FROM reference_remote_state"), 4);
  EXPECT_EQ(*db->query_row<std::string>("SELECT title FROM reference_documents WHERE id='official-doc-b'"), "Notice");
}

TEST_F(RemoteSync, APurgeRemovesTheOfficialRowsAndObjectButKeepsWhatLocalWorkUses) {
  publish(catalog(4));
  ASSERT_TRUE(sync());
  // A local edition of the purged document keeps the document row.
  ASSERT_TRUE(db->execute(
      "INSERT INTO reference_editions(id,document_id,label,metadata_json,revision,created_by,created_at,updated_by,"
      "updated_at) VALUES('ed-local','official-doc-ns1','Locale','{}',1,?1,'t',?1,'t')",
      std::string("00000000-0000-4000-8000-0000000000a1")));
  rp::Catalog next = catalog(5);
  const rp::File purged = next.documents[0].editions[0].files[0];
  next.documents.erase(next.documents.begin());
  next.purges = {{"doc-ns1", {{purged.id, purged.sha256}}, "2026-12-01T10:00:00Z"}};
  publish(next);

  auto r = sync();
  ASSERT_TRUE(r) << message(r);
  EXPECT_EQ(count("SELECT library_version FROM reference_remote_purges WHERE document_id='official-doc-ns1'"), 5);
  EXPECT_EQ(count("SELECT count(*) FROM reference_files WHERE id='official-file-ns1'"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM reference_editions WHERE id='official-ed-ns1'"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM reference_validations WHERE id='official-val-1'"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM reference_classification WHERE document_id='official-doc-ns1'"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM reference_documents WHERE id='official-doc-ns1'"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM reference_object_pins WHERE sha256='" + purged.sha256 + "'"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM reference_remote_entities WHERE kind='file' AND remote_id='file-ns1'"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM reference_search_blobs"), 0);
  EXPECT_FALSE(fs::exists(object(ns1_pdf)));
  // The same purge listed again is harmless.
  rp::Catalog again = next;
  again.library_version = 6;
  publish(again);
  ASSERT_TRUE(sync());
  EXPECT_EQ(count("SELECT library_version FROM reference_remote_purges WHERE document_id='official-doc-ns1'"), 6);
}

TEST_F(RemoteSync, JournalAndInstallationKeepWhatTheyMust) {
  publish(catalog(4));
  ASSERT_TRUE(sync());
  const auto created = *db->query_row<std::string>("SELECT created_at FROM reference_sync_journal WHERE version=4");
  // Journaled again, the installed version turns 'authenticated', loses its envelope and keeps its first date.
  const auto payload = *db->query_row<std::vector<std::uint8_t>>("SELECT payload FROM reference_sync_journal WHERE version=4");
  ASSERT_TRUE(journal_signed_catalog(*db, *read_stored_catalog(payload), payload));
  EXPECT_EQ(count("SELECT count(*) FROM reference_sync_journal WHERE version=4 AND state='authenticated' AND "
                  "signed_envelope IS NULL"),
            1);
  EXPECT_EQ(*db->query_row<std::string>("SELECT created_at FROM reference_sync_journal WHERE version=4"), created);

  // A local NS1 publication in force is never replaced by an incoming NS1 library: the whole installation fails.
  const std::string me = "00000000-0000-4000-8000-0000000000a1";
  ASSERT_TRUE(db->execute(
      "INSERT INTO ns1_versions(id,catalog_id,edition_id,file_id,source_sha,source_snapshot,extraction_revision,status,"
      "revision,payload,policy,created_by,created_at) VALUES('loc-v','ns1','official-ed-ns1','official-file-ns1',?1,"
      "'{}',1,'published',1,'{}','{}',?2,'t')",
      ns1_pdf.file().sha256, me));
  ASSERT_TRUE(db->execute("UPDATE ns1_catalogs SET active_version='loc-v'"));
  rp::Catalog next = catalog(5);
  next.ns1 = ns1_library(ns1_pdf.file(), "ns1-a");
  next.documents[1].title = "Titre 5";
  publish(next);
  EXPECT_EQ(message(sync()), "Un catalogue NS1 local est actif : rapprochement explicite requis");
  EXPECT_EQ(count("SELECT installed_version FROM reference_remote_state"), 4);
  EXPECT_EQ(*db->query_row<std::string>("SELECT title FROM reference_documents WHERE id='official-doc-b'"), "Notice");
  EXPECT_EQ(count("SELECT count(*) FROM ns1_versions WHERE created_by IS NULL"), 0);

  // The restricted purge keeps the object of a local file whose digest an official file shares.
  ASSERT_TRUE(db->execute(
      "INSERT INTO reference_files(id,number,title,version,version_date,kind,category,pages,sha256,original_name,notes,"
      "created_by,created_at) VALUES('loc-file','IN 0009','Locale','V1','','document','',2,?1,'l.pdf','',?2,'t')",
      ns1_pdf.file().sha256, me));
  ASSERT_TRUE(purge_restricted_references(*db, data.path()));
  EXPECT_TRUE(fs::exists(object(ns1_pdf)));
  EXPECT_EQ(count("SELECT count(*) FROM reference_search_active"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM reference_object_pins"), 2);  // pins are not the purge's business
}

TEST_F(RemoteSync, RefusedBeforeAnyRequest) {
  // Without a session, or while another documentary operation runs, nothing is asked of the server.
  sign_out();
  EXPECT_EQ(message(sync()), "Session verrouillée. Connectez-vous pour continuer.");
  sign_in("admin");
  auto running = qv::cloud::RemoteOperation::start();
  ASSERT_TRUE(running);
  EXPECT_EQ(message(sync()), "Une opération documentaire est déjà en cours.");
  EXPECT_EQ(server.seen().size(), 0u);
}

TEST_F(RemoteSync, TheStatusOfAFreshProfileIsExact) {
  // The progress entry is process-wide: only a process where no operation ran shows the idle entry.
  auto r = reference_remote_status(app);
  ASSERT_TRUE(r) << message(r);
  json expected_progress = qv::cloud::remote_progress().value_or(json{{"done", 0}, {"label", "Aucun référentiel téléchargé"}, {"total", 0}});
  EXPECT_EQ(r->dump(),
            R"({"authority":"legacy-migration","clockWarning":false,"expiresAt":null,"identityConflicts":[],)"
            R"("installedObjects":0,"installedVersion":0,"lastSuccess":null,"maxVersion":0,"pendingOperation":null,)"
            R"("progress":)" + expected_progress.dump() + R"(,"running":false,"submittedOperation":null})");
}

TEST_F(RemoteSync, TheStatusAfterASyncDraftsConflictsAndClock) {
  publish(catalog(4));
  ASSERT_TRUE(sync());
  ASSERT_TRUE(db->execute(
      "INSERT INTO reference_documents(id,number,title,created_by,created_at,updated_by,updated_at) "
      "VALUES('loc-1','IN 0001','Locale',?1,'t',?1,'t')",
      std::string("00000000-0000-4000-8000-0000000000a1")));
  ASSERT_TRUE(db->execute(
      "INSERT INTO reference_publication_drafts(operation_id,prepared_json,created_at,submitted_at) VALUES"
      "('op-old','{}','2026-01-01',NULL),('op-new','{}','2026-02-01','2026-02-02')"));
  struct Case {
    std::int64_t ahead;
    bool warning;
  };
  for (const Case c : {Case{299, false}, Case{301, true}}) {
    ASSERT_TRUE(db->execute("UPDATE reference_remote_state SET last_observed_at=?1",
                            rfc3339(SysClock::now() + std::chrono::seconds(c.ahead))));
    auto r = reference_remote_status(app);
    ASSERT_TRUE(r) << message(r);
    EXPECT_EQ((*r)["clockWarning"], c.warning) << c.ahead;
    EXPECT_EQ((*r)["installedVersion"], 4);
    EXPECT_EQ((*r)["installedObjects"], 2);
    EXPECT_EQ((*r)["identityConflicts"], json::array({"IN 0001"}));
    EXPECT_EQ((*r)["pendingOperation"], "op-new");
    EXPECT_EQ((*r)["submittedOperation"], "op-new");
    EXPECT_EQ((*r)["progress"]["label"], "Catalogue à jour — sources NS1 disponibles hors ligne");
  }
  ASSERT_TRUE(db->execute("UPDATE reference_publication_drafts SET committed_version=5 WHERE operation_id='op-new'"));
  auto r = reference_remote_status(app);
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["pendingOperation"], nullptr);
  EXPECT_EQ((*r)["submittedOperation"], nullptr);
}

TEST_F(RemoteSync, TextSearchGivesRankedPagesWithTheirBestBlock) {
  publish(catalog(4));
  ASSERT_TRUE(sync());
  struct Case {
    const char* query;
    std::size_t hits;
    json text;
  };
  const Case cases[] = {
      // The terms lie together in two blocks; the later of the two equal scores is chosen.
      {"relais éléments", 1, "Relais à deux éléments"},
      {"  Relais   voie deux ", 1, "Relais de voie à deux éléments"},
      // The exact identifier K1 must be in the block; the other words only rank the blocks that hold it.
      {"voie K1", 1, "Signal K1 d’entrée"},
      // A quote stays inside its phrase and never breaks the expression.
      {"relais \"K1\"", 1, "Signal K1 d’entrée"},
      {"caténaire", 0, nullptr},
  };
  for (const auto& c : cases) {
    auto r = reference_search_text(*state, c.query, std::nullopt);
    ASSERT_TRUE(r) << c.query << ": " << message(r);
    ASSERT_EQ((*r)["results"].size(), c.hits) << c.query;
    ASSERT_EQ((*r)["coverage"].size(), 1u);
    EXPECT_EQ((*r)["coverage"][0]["fileId"], "file-ns1");
    if (c.hits == 0) continue;
    const json& hit = (*r)["results"][0];
    EXPECT_EQ(hit["fileId"], "official-file-ns1");
    EXPECT_EQ(hit["page"], 1);
    EXPECT_EQ(hit["text"], c.text) << c.query;
    EXPECT_EQ(hit["block"].is_null(), c.text.is_null());
    EXPECT_EQ(hit["coverage"]["sha256"], ns1_index.descriptor[2]);
  }
  // The index is rebuilt from the installed catalogue when its generation is stale.
  ASSERT_TRUE(db->execute("DELETE FROM reference_search_fts"));
  ASSERT_TRUE(db->execute("DELETE FROM reference_search_active"));
  ASSERT_TRUE(db->execute("DELETE FROM reference_search_generation"));
  auto r = reference_search_text(*state, "relais", std::nullopt);
  ASSERT_TRUE(r) << message(r);
  EXPECT_EQ((*r)["results"].size(), 1u);
  EXPECT_EQ(count("SELECT library_version FROM reference_search_generation"), 4);
}

TEST_F(RemoteSync, TheBestBlockWeighsRepeatedWordsAndNeedsEveryExactTerm) {
  ns1_index = index_for(ns1_pdf.file(), {"Relais de voie", "Relais relais à deux éléments 24V+", "Relais de voie deux",
                                         "Signal K1 d’entrée relais", "Relais 24V de voie"});
  publish(catalog(4));
  ASSERT_TRUE(sync());
  const std::pair<const char*, const char*> cases[] = {
      // "relais" counts twice: three blocks tie at three and the last of them wins.
      {"relais relais voie", "Relais 24V de voie"},
      {"relais relais deux", "Relais de voie deux"},
      // 24v is a term held by two blocks as a word; 24v+ only by the one whose search tokens keep the sign.
      {"relais 24V", "Relais 24V de voie"},
      {"relais 24V+", "Relais relais à deux éléments 24V+"},
      {"relais K1", "Signal K1 d’entrée relais"},
  };
  for (const auto& [query, text] : cases) {
    auto r = reference_search_text(*state, query, std::nullopt);
    ASSERT_TRUE(r) << query << ": " << message(r);
    ASSERT_EQ((*r)["results"].size(), 1u) << query;
    EXPECT_EQ((*r)["results"][0]["text"], text) << query;
  }
}

TEST_F(RemoteSync, ANewIndexIsAnsweredInTheCoverageOfTheNextSearch) {
  publish(catalog(4));
  ASSERT_TRUE(sync());
  auto before = reference_search_text(*state, "relais", std::nullopt);
  ASSERT_TRUE(before) << message(before);
  ASSERT_EQ((*before)["coverage"].size(), 1u);
  EXPECT_EQ((*before)["coverage"][0]["sha256"], ns1_index.descriptor[2]);

  // The next catalogue carries another index of the same file: its descriptor names another digest.
  const json old_digest = ns1_index.descriptor[2];
  ns1_index = index_for(ns1_pdf.file(), {"Relais de voie", "Relais de voie à trois éléments"});
  ASSERT_NE(ns1_index.descriptor[2], old_digest);
  publish(catalog(5));
  ASSERT_TRUE(sync());
  auto after = reference_search_text(*state, "relais", std::nullopt);
  ASSERT_TRUE(after) << message(after);
  ASSERT_EQ((*after)["coverage"].size(), 1u);
  EXPECT_EQ((*after)["coverage"][0]["sha256"], ns1_index.descriptor[2]);
  ASSERT_EQ((*after)["results"].size(), 1u);
  EXPECT_EQ((*after)["results"][0]["coverage"]["sha256"], ns1_index.descriptor[2]);
  EXPECT_EQ((*after)["results"][0]["text"], "Relais de voie à trois éléments");

  // A stored descriptor changed in place is answered as stored; one removed leaves the coverage.
  ASSERT_TRUE(db->execute("UPDATE reference_search_active SET descriptor=json_set(descriptor,'$.pipeline','search-x')"));
  auto changed = reference_search_text(*state, "caténaire", std::nullopt);
  ASSERT_TRUE(changed) << message(changed);
  ASSERT_EQ((*changed)["coverage"].size(), 1u);
  EXPECT_EQ((*changed)["coverage"][0]["pipeline"], "search-x");
  ASSERT_TRUE(db->execute("DELETE FROM reference_search_active"));
  auto emptied = reference_search_text(*state, "caténaire", std::nullopt);
  ASSERT_TRUE(emptied) << message(emptied);
  EXPECT_EQ((*emptied)["coverage"], json::array());
}

TEST_F(RemoteSync, TextSearchChecksTheSelectedDocuments) {
  publish(catalog(4));
  ASSERT_TRUE(sync());
  const rp::File ns1 = ns1_pdf.file(), other = other_pdf.file();
  struct Case {
    const char* name;
    DiscussionDocument selected;
    std::string expected;
  };
  const Case cases[] = {
      {"unknown", {"file-x", ns1.sha256, "Version 1"}, "Référence historique introuvable."},
      {"other hash", {"file-ns1", other.sha256, "Version 1"}, "Document sélectionné retiré ou édition modifiée"},
      {"other edition", {"file-ns1", ns1.sha256, "Version 2"}, "Document sélectionné retiré ou édition modifiée"},
      {"no index", {"file-b", other.sha256, "Version 1"}, "Document sélectionné non disponible hors ligne"},
      {"bad hash", {"file-ns1", "abc", "Version 1"}, "Sélection documentaire invalide"},
      {"selected", {"file-ns1", ns1.sha256, "Version 1"}, "ok"},
  };
  for (const auto& c : cases) {
    Discussion d;
    d.documents = {c.selected};
    auto r = reference_search_text(*state, "relais", d);
    EXPECT_EQ(message(r), c.expected) << c.name;
    if (r) {
      EXPECT_EQ((*r)["results"].size(), 1u);
    }
  }
  EXPECT_EQ(message(reference_search_text(*state, std::string(201, 'a'), std::nullopt)), "Question limitée à 200 octets");
  EXPECT_EQ(message(reference_search_text(*state, " ", std::nullopt)), "Question limitée à 200 octets");
}

TEST_F(RemoteSync, BlocksOfOneFileAndTheRightToSearch) {
  publish(catalog(4));
  ASSERT_TRUE(sync());
  auto none = reference_search_blocks(*state, "official-file-b");
  ASSERT_TRUE(none) << message(none);
  EXPECT_TRUE(none->is_null());
  auto blocks = reference_search_blocks(*state, "official-file-ns1");
  ASSERT_TRUE(blocks) << message(blocks);
  EXPECT_EQ((*blocks)["fileId"], "file-ns1");
  EXPECT_EQ((*blocks)["blocks"].size(), 4u);
  EXPECT_FALSE(blocks->contains("structures"));

  sign_in("technician", "00000000-0000-4000-8000-0000000000b2");
  auto refused = reference_search_text(*state, "relais", std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), qv::ErrorKind::Forbidden);
  EXPECT_EQ(reference_search_blocks(*state, "official-file-ns1").error().kind(), qv::ErrorKind::Forbidden);
}

// The index lags behind the installed catalogue (an earlier build's, say) on a disk that takes no write (here a
// database that refuses every write): the search answers from the index as it stands, and rebuilds it once writes
// are taken again.
TEST_F(RemoteSync, ASearchWhoseIndexCannotBeRebuiltNowSearchesItAsItStands) {
  publish(catalog(4));
  ASSERT_TRUE(sync());
  ASSERT_TRUE(db->execute("DELETE FROM reference_search_generation"));
  ASSERT_TRUE(db->execute_batch("PRAGMA query_only=1"));
  auto found = reference_search_text(*state, "relais", std::nullopt);
  ASSERT_TRUE(found) << message(found);
  EXPECT_EQ((*found)["results"].size(), 1u);
  auto blocks = reference_search_blocks(*state, "official-file-ns1");
  ASSERT_TRUE(blocks) << message(blocks);
  EXPECT_EQ((*blocks)["blocks"].size(), 4u);
  ASSERT_TRUE(db->execute_batch("PRAGMA query_only=0"));
  ASSERT_TRUE(reference_search_text(*state, "relais", std::nullopt));
  EXPECT_EQ(count("SELECT count(*) FROM reference_search_generation"), 1);
}

// An NS1 library whose version in force is `active`, drawn from the NS1 source document's file.
rp::Ns1Library ns1_library(const rp::File& source, const std::string& active) {
  rp::Ns1Version v;
  v.id = active;
  v.edition_id = "ed-ns1";
  v.file_id = source.id;
  v.source_sha = source.sha256;
  v.source_snapshot = json{{"pages", source.pages}};
  v.extraction_revision = 1;
  v.revision = 1;
  v.payload = json::object();
  v.policy = json{{"mode", "strict"}};
  v.author = {"u-1", "Jeanne Martin"};
  v.created_at = "2026-11-07T10:00:00Z";
  rp::Ns1Row row = rp::test::ns1_row("row-" + active, "k1");
  row.payload = rp::test::ns1_payload("k1", 1);
  v.rows = {row};
  return rp::Ns1Library{active, {v}};
}

TEST_F(RemoteSync, Ns1CheckSaysWhetherAnotherVersionIsOffered) {
  const auto check = [&]() -> std::optional<json> {
    auto r = check_ns1_remote(app, settings);
    if (!r) ADD_FAILURE() << r.error().message();
    return r ? std::optional<json>(*r) : std::nullopt;
  };
  route("/library.json", 200, key.envelope(R"({"schemaVersion":1,"libraryVersion":0,"documents":[]})"));
  EXPECT_EQ(check().value_or(json()).dump(), R"({"available":false,"update":false})");

  publish(catalog(4));
  EXPECT_EQ(check().value_or(json()).dump(), R"({"available":false,"update":false})");

  rp::Catalog with_ns1 = catalog(4);
  with_ns1.ns1 = ns1_library(ns1_pdf.file(), "ns1-a");
  publish(with_ns1);
  EXPECT_EQ(check().value_or(json()).dump(), R"({"available":true,"update":true})");
  // Nothing was written by the checks.
  EXPECT_EQ(count("SELECT max_version FROM reference_remote_state"), 0);

  // Installed: the same version in force is no update; a later one is.
  ASSERT_TRUE(sync());
  EXPECT_EQ(*db->query_row<std::string>("SELECT active_version FROM ns1_catalogs"), "official-ns1-a");
  EXPECT_EQ(count("SELECT count(*) FROM ns1_rows WHERE version_id='official-ns1-a'"), 1);
  EXPECT_EQ(*db->query_row<std::string>("SELECT status FROM ns1_versions WHERE id='official-ns1-a'"), "published");
  EXPECT_EQ(check().value_or(json()).dump(), R"({"available":true,"update":false})");
  rp::Catalog next = with_ns1;
  next.library_version = 5;
  rp::Ns1Library both = ns1_library(ns1_pdf.file(), "ns1-b");
  both.versions.insert(both.versions.begin(), with_ns1.ns1->versions[0]);
  next.ns1 = both;
  publish(next);
  EXPECT_EQ(check().value_or(json()).dump(), R"({"available":true,"update":true})");

  // An older catalogue is refused as the sync would refuse it.
  publish(catalog(3));
  EXPECT_EQ(message(check_ns1_remote(app, settings)), "Retour arrière refusé");
}

// The check reads the catalogue with the "ns1" right and asks for it again once the catalogue has arrived: the
// right withdrawn while the server answers refuses the check.
TEST_F(RemoteSync, Ns1CheckAsksTheRightAgainAfterTheCatalogue) {
  rp::Catalog with_ns1 = catalog(4);
  with_ns1.ns1 = ns1_library(ns1_pdf.file(), "ns1-a");
  publish(with_ns1);
  {
    std::lock_guard lock(m);
    during = [this](const std::string& path) {
      if (path == "/library.json") qv::test::withdraw_library_right(*state, "ns1");
    };
  }
  EXPECT_EQ(message(check_ns1_remote(app, settings)), "Catalogue NS1 non autorisé : demandez-le à votre administrateur");
  {
    std::lock_guard lock(m);
    during = nullptr;
  }
  qv::test::restore_library_rights(*state);
  auto r = check_ns1_remote(app, settings);
  ASSERT_TRUE(r) << message(r);
  EXPECT_EQ(r->dump(), R"({"available":true,"update":true})");
}

// A profile change while the server answers the check refuses the answer, whatever it says: the empty start,
// a catalogue with an NS1 version offered, or one without; the same answers come once nothing changes.
TEST_F(RemoteSync, Ns1CheckRefusesAnAnswerFetchedForAnotherProfile) {
  rp::Catalog with_ns1 = catalog(4);
  with_ns1.ns1 = ns1_library(ns1_pdf.file(), "ns1-a");
  const std::string bootstrap = key.envelope(R"({"schemaVersion":1,"libraryVersion":0,"documents":[]})");
  const std::function<void()> served[] = {
      [&] { route("/library.json", 200, bootstrap); },
      [&] { publish(with_ns1); },
      [&] { publish(catalog(4)); },
  };
  const std::string unchanged[] = {R"({"available":false,"update":false})", R"({"available":true,"update":true})",
                                   R"({"available":false,"update":false})"};
  for (std::size_t i = 0; i < std::size(served); ++i) {
    served[i]();
    {
      std::lock_guard lock(m);
      during = [](const std::string& path) {
        if (path == "/library.json") qv::bump_session_generation();
      };
    }
    auto r = check_ns1_remote(app, settings);
    ASSERT_FALSE(r) << i << ": " << r->dump();
    EXPECT_EQ(r.error(), qv::AppError::validation("Profil changé pendant la vérification")) << i;
    {
      std::lock_guard lock(m);
      during = nullptr;
    }
    auto again = check_ns1_remote(app, settings);
    ASSERT_TRUE(again) << i << ": " << message(again);
    EXPECT_EQ(again->dump(), unchanged[i]) << i;
  }
  EXPECT_EQ(count("SELECT max_version FROM reference_remote_state"), 0);
}

TEST_F(RemoteSync, PreparationStoresADraftAndTheReviewRecomputesItsSummary) {
  publish(catalog(4));
  ASSERT_TRUE(sync());
  const std::string me = "00000000-0000-4000-8000-0000000000a1";
  ASSERT_TRUE(db->execute(
      "INSERT INTO reference_documents(id,number,title,aliases_json,revision,created_by,created_at,updated_by,updated_at) "
      "VALUES('loc-1','IN 0009','Notice locale','[\"IN 9\"]',1,?1,'2026-12-01T10:00:00+01:00',?1,"
      "'2026-12-01T10:00:00+01:00')",
      me));
  ASSERT_TRUE(db->execute(
      "INSERT INTO reference_editions(id,document_id,label,metadata_json,revision,created_by,created_at,updated_by,"
      "updated_at) VALUES('loc-ed','loc-1','Version 1','{}',1,?1,'2026-12-01T10:00:00+01:00',?1,"
      "'2026-12-01T10:00:00+01:00')",
      me));
  // An archived draft copy of an official notice is published as a withdrawal.
  ASSERT_TRUE(db->execute(
      "INSERT INTO reference_documents(id,number,title,aliases_json,revision,archived,created_by,created_at,updated_by,"
      "updated_at) VALUES('draft-doc-b','IN 0001','Notice',' []',2,1,?1,'2026-12-01T10:00:00+01:00',?1,"
      "'2026-12-01T10:00:00+01:00')",
      me));

  auto first = reference_remote_prepare(app, std::nullopt);
  ASSERT_TRUE(first) << message(first);
  const std::string operation = (*first)["operationId"];
  json expected = *first;
  expected.erase("operationId");
  EXPECT_EQ(expected["added"], json::array({"IN 0009"}));
  EXPECT_EQ(expected["metadata"], json::array({"IN 0001"}));
  EXPECT_EQ(expected["editions"], json::array());
  ASSERT_EQ(expected["withdrawals"].size(), 1u);
  EXPECT_EQ(expected["withdrawals"][0]["documentId"], "doc-b");
  EXPECT_EQ(expected["withdrawals"][0]["reason"], "Retrait explicite depuis les brouillons administrateur");
  EXPECT_EQ(expected["bytes"], 0);
  EXPECT_EQ(expected["baseVersion"], 4);
  EXPECT_EQ(label(), "Différentiel prêt — confirmation de publication requise");

  const auto stored = *db->query_row<std::string>("SELECT prepared_json FROM reference_publication_drafts WHERE operation_id=?1",
                                                  operation);
  auto prepared = rp::prepare_from_json(stored);
  ASSERT_TRUE(prepared);
  EXPECT_EQ(prepared->base_version, 4u);
  EXPECT_EQ(prepared->catalog.library_version, 5u);
  EXPECT_EQ(prepared->catalog.documents.back().id, "document-loc-1");
  EXPECT_EQ(prepared->catalog.documents.back().author.id, "editor-" + me);

  auto review = reference_remote_review(app, operation);
  ASSERT_TRUE(review) << message(review);
  EXPECT_EQ(*review, *first);

  auto second = reference_remote_prepare(app, std::nullopt);
  ASSERT_TRUE(second);
  EXPECT_NE((*second)["operationId"], operation);
  EXPECT_EQ(count("SELECT count(*) FROM reference_publication_drafts"), 2);

  // Selections: the rule on their size, and one document alone.
  EXPECT_EQ(message(reference_remote_prepare(app, std::vector<std::string>{})),
            "Sélection documentaire vide, dupliquée ou trop grande.");
  EXPECT_EQ(message(reference_remote_prepare(app, std::vector<std::string>{"loc-1", "loc-1"})),
            "Sélection documentaire vide, dupliquée ou trop grande.");
  auto only = reference_remote_prepare(app, std::vector<std::string>{"loc-1"});
  ASSERT_TRUE(only) << message(only);
  EXPECT_EQ((*only)["added"], json::array({"IN 0009"}));
  EXPECT_EQ((*only)["withdrawals"], json::array());

  sign_in("technician", "00000000-0000-4000-8000-0000000000b2");
  EXPECT_EQ(message(reference_remote_prepare(app, std::nullopt)),
            "Publication réservée à l’administrateur local ; une autorisation distante est également requise.");
  EXPECT_EQ(message(reference_remote_review(app, operation)),
            "Publication réservée à l’administrateur local ; une autorisation distante est également requise.");
}

// The copy the preparation and the review compute on is keyed when the profile's database has a key (its
// freed memory wiped, its temporary data kept in memory), plain otherwise; both hold the profile's rows.
TEST_F(RemoteSync, TheSnapshotOfAnEncryptedProfileIsKeyed) {
  ASSERT_TRUE(db->execute(
      "INSERT INTO reference_documents(id,number,title,aliases_json,revision,created_by,created_at,updated_by,updated_at) "
      "VALUES('loc-1','IN 0009','Notice locale','[]',1,?1,'t',?1,'t')",
      std::string("00000000-0000-4000-8000-0000000000a1")));
  auto temp_store = [](qv::database::Connection& c) { return *c.query_row<std::int64_t>("PRAGMA temp_store"); };
  auto plain = snapshot_profile_database(app);
  ASSERT_TRUE(plain) << message(plain);
  EXPECT_EQ(*plain->query_row<std::int64_t>("SELECT count(*) FROM reference_documents WHERE id='loc-1'"), 1);
  EXPECT_EQ(temp_store(*plain), 0);

  std::array<std::uint8_t, qv::database::ProfileKey::kSize> record{};
  record.fill(0x5a);
  ASSERT_TRUE(qv::database::register_profile_key(
      data.path(), std::make_shared<const qv::database::ProfileKey>(std::span<const std::uint8_t, 64>(record))));
  auto keyed = snapshot_profile_database(app);
  ASSERT_TRUE(keyed) << message(keyed);
  EXPECT_EQ(*keyed->query_row<std::int64_t>("SELECT count(*) FROM reference_documents WHERE id='loc-1'"), 1);
  EXPECT_EQ(temp_store(*keyed), 2);
  EXPECT_TRUE(qv::database::cipher::memory_security_enabled());
}

// A documentary server's publication side: the announce lists the object it lacks, offsets are what it holds,
// chunks are appended when they start at that offset, the commit answers `committed_version`.
struct PublicationServer {
  std::mutex m;
  std::string held;
  std::vector<std::size_t> chunks;
  std::uint64_t committed_version = 5;
  std::string missing;
  int announces = 0;
  // Set: the answer to a chunk, given what the server now holds.
  std::function<void(std::size_t held, httplib::Response&)> chunk_answer;

  void attach(httplib::Server& server) {
    server.Post("/api/publications", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(m);
      ++announces;
      auto prepared = json::parse(req.body);
      res.set_content(json{{"operationId", prepared["operationId"]}, {"state", "pending"}, {"version", nullptr},
                           {"missing", missing.empty() ? json::array() : json::array({missing})}}
                          .dump(),
                      "application/json");
    });
    server.Get(R"(/api/publications/[^/]+/objects/[0-9a-f]+)", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(m);
      res.set_content(json{{"offset", held.size()}}.dump(), "application/json");
    });
    server.Put(R"(/api/publications/[^/]+/objects/[0-9a-f]+)", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(m);
      if (std::stoull(req.get_param_value("offset")) == held.size()) {
        held += req.body;
        chunks.push_back(req.body.size());
      }
      if (chunk_answer) return chunk_answer(held.size(), res);
      res.set_content(json{{"offset", held.size()}}.dump(), "application/json");
    });
    server.Post(R"(/api/publications/([^/]+)/commit)", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(m);
      res.set_content(json{{"operationId", req.matches[1].str()}, {"state", "committed"}, {"version", committed_version},
                           {"missing", json::array()}}
                          .dump(),
                      "application/json");
    });
  }
};

class RemotePublication : public RemoteSync {
 protected:
  void SetUp() override {
    fake.attach(server.server());
    RemoteSync::SetUp();
    publish(catalog(4));
    ASSERT_TRUE(sync());
    // A local notice with a PDF of a little more than 1 MiB, stored in the object store.
    const std::string me = "00000000-0000-4000-8000-0000000000a1";
    digest = qv::sha256_hex(std::string_view(local_pdf));
    fs::create_directories(data.path() / "reference-objects");
    std::ofstream(data.path() / "reference-objects" / (digest + ".pdf"), std::ios::binary) << local_pdf;
    ASSERT_TRUE(db->execute(
        "INSERT INTO reference_documents(id,number,title,aliases_json,revision,created_by,created_at,updated_by,"
        "updated_at) VALUES('loc-1','IN 0009','Notice locale','[]',1,?1,'t',?1,'2026-12-01T10:00:00+01:00')",
        me));
    ASSERT_TRUE(db->execute(
        "INSERT INTO reference_editions(id,document_id,label,metadata_json,revision,created_by,created_at,updated_by,"
        "updated_at) VALUES('loc-ed','loc-1','Version 1','{}',1,?1,'t',?1,'2026-12-01T10:00:00+01:00')",
        me));
    ASSERT_TRUE(db->execute(
        "INSERT INTO reference_files(id,number,title,version,version_date,kind,category,pages,sha256,original_name,notes,"
        "created_by,created_at) VALUES('loc-file','IN 0009','Notice locale','Version 1','','document','',2,?1,"
        "'locale.pdf','',?2,'t')",
        digest, me));
    ASSERT_TRUE(db->execute("INSERT INTO reference_edition_files VALUES('loc-ed','loc-file')"));
    ASSERT_TRUE(vault.write("com.quentrovia.studio.references", me + ":publish", std::string(64, 'a')));
    auto prepared = reference_remote_prepare(app, std::nullopt);
    ASSERT_TRUE(prepared) << message(prepared);
    operation = (*prepared)["operationId"];
    fake.missing = digest;
    // The catalogue the server signs once the publication is committed.
    publish(catalog(5));
  }
  PublishSettings publishing() { return PublishSettings{settings, {}}; }

  PublicationServer fake;
  const std::string local_pdf = qv::test::plain_pdf(2, std::string(1'500'000, ' '));
  std::string digest, operation;
};

TEST_F(RemotePublication, SubmissionUploadsTheMissingObjectInAcknowledgedChunks) {
  auto r = run_publication(app, operation, true, publishing());
  ASSERT_TRUE(r) << message(r);
  EXPECT_EQ(fake.held, local_pdf);
  EXPECT_EQ(fake.chunks, (std::vector<std::size_t>{1'048'576, local_pdf.size() - 1'048'576}));
  EXPECT_EQ(label(), "PDF envoyé — ouvrez la validation dans l’administration");
  EXPECT_EQ(count("SELECT count(*) FROM reference_publication_drafts WHERE submitted_at IS NOT NULL AND "
                  "committed_version IS NULL"),
            1);
  const auto put = server.seen();
  for (const auto& req : put)
    if (req.method == "PUT") {
      EXPECT_EQ(req.header("Authorization"), "Bearer " + std::string(64, 'a'));
    }

  // Submitted again: the server holds the object, so nothing is sent.
  fake.chunks.clear();
  ASSERT_TRUE(run_publication(app, operation, true, publishing()));
  EXPECT_TRUE(fake.chunks.empty());
}

TEST_F(RemotePublication, PublicationChecksTheCommittedVersionThenSyncs) {
  fake.committed_version = 6;  // not the next version of the draft's base
  EXPECT_EQ(message(run_publication(app, operation, false, publishing())),
            "Publication non confirmée : réessayez la même opération.");
  EXPECT_EQ(count("SELECT count(*) FROM reference_publication_drafts WHERE committed_version IS NOT NULL"), 0);

  fake.committed_version = 5;
  auto r = run_publication(app, operation, false, publishing());
  ASSERT_TRUE(r) << message(r);
  EXPECT_EQ(count("SELECT committed_version FROM reference_publication_drafts WHERE operation_id='" + operation + "'"), 5);
  EXPECT_EQ(count("SELECT installed_version FROM reference_remote_state"), 5);
  EXPECT_EQ(label(), "Catalogue à jour — sources NS1 disponibles hors ligne");
}

TEST_F(RemotePublication, TheThirdTransportFailureWithoutAnAcknowledgedChunkEndsTheUpload) {
  struct Case {
    const char* name;
    std::vector<bool> script;  // per chunk send: false is a transport failure; the script then repeats success
    std::string expected;
  };
  const Case cases[] = {
      {"two failures, success, two failures, success", {false, false, true, false, false, true}, "ok"},
      {"three failures in a row", {false, false, false}, "Envoi interrompu : réessayez la même publication."},
      {"a failure after each acknowledged chunk", {false, true, false, true}, "ok"},
  };
  for (const auto& c : cases) {
    fake.held.clear();
    fake.chunks.clear();
    std::size_t sends = 0;
    std::vector<long> waits;
    PublishSettings s = publishing();
    s.sync.wait = [&](std::chrono::milliseconds m) { waits.push_back(m.count()); };
    s.send_chunk = [&](const qv::platform::HttpRequest& req, const qv::platform::HttpOptions& options)
        -> std::expected<qv::platform::HttpResponse, qv::platform::HttpError> {
      const bool ok = sends < c.script.size() ? c.script[sends] : true;
      ++sends;
      if (!ok) {
        qv::platform::HttpError e;
        e.kind = qv::platform::HttpError::Kind::NoReply;
        return std::unexpected(e);
      }
      return qv::platform::http_perform(req, options);
    };
    EXPECT_EQ(message(run_publication(app, operation, true, s)), c.expected) << c.name;
    for (long w : waits) EXPECT_EQ(w, 500) << c.name;
    if (c.expected == "ok") {
      EXPECT_EQ(fake.held, local_pdf) << c.name;
    }
  }
}

TEST_F(RemotePublication, AChunkAcknowledgementIsHeldTo1024BytesAndARefusalTo4096) {
  // An acknowledgement of exactly 1,024 bytes is read; one byte more is too large an answer. A 422 keeps its
  // reason up to 4,096 bytes, as every other exchange does, and gives the plain 422 sentence past them.
  const std::string absent = "Objet absent : publication non activée";
  const std::string refused = "Publication refusée : " + absent +
                              ". Un PDF du lot manque sur le serveur. Le transfert doit être terminé avant publication.";
  const std::string plain_422 = "Le serveur documentaire a répondu HTTP 422. Aucune activation partielle.";
  const auto padded = [](std::string text, std::size_t size) {
    text.resize(size, ' ');  // white space after the JSON value
    return text;
  };
  struct Case {
    const char* name;
    int status;
    std::size_t size;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"acknowledgement of 1,024 bytes", 200, 1'024, "ok"},
      {"acknowledgement of 1,025 bytes", 200, 1'025, "Réponse trop volumineuse."},
      {"refusal of 1,025 bytes", 422, 1'025, refused},
      {"refusal of 4,096 bytes", 422, 4'096, refused},
      {"refusal of 4,097 bytes", 422, 4'097, plain_422},
  };
  for (const auto& c : cases) {
    fake.held.clear();
    fake.chunk_answer = [&](std::size_t held, httplib::Response& res) {
      res.status = c.status;
      const json body = c.status == 422 ? json{{"error", absent}} : json{{"offset", held}};
      res.set_content(padded(body.dump(), c.size), "application/json");
    };
    EXPECT_EQ(message(run_publication(app, operation, true, publishing())), c.expected) << c.name;
  }
}

TEST_F(RemotePublication, RefusedPublications) {
  EXPECT_EQ(message(run_publication(app, "op/../x", true, publishing())), "Opération invalide.");
  // The object was altered after the preparation: nothing is sent.
  std::ofstream(data.path() / "reference-objects" / (digest + ".pdf"), std::ios::binary) << local_pdf.substr(1);
  EXPECT_EQ(message(run_publication(app, operation, true, publishing())), "Objet local à publier corrompu.");
  EXPECT_TRUE(fake.chunks.empty());
  // A missing object that the draft does not declare.
  fake.missing = std::string(64, '9');
  EXPECT_EQ(message(run_publication(app, operation, true, publishing())), "Le serveur demande un objet non déclaré.");
  ASSERT_TRUE(vault.erase("com.quentrovia.studio.references", "00000000-0000-4000-8000-0000000000a1:publish"));
  EXPECT_EQ(message(run_publication(app, operation, true, publishing())),
            "Autorisation de publication requise dans le coffre natif.");
}

// Bound to a central account but without a central platform configured, the publication is refused as an
// invalid request through the command, before anything is sent.
TEST_F(RemotePublication, ACentralPublicationWithoutACentralPlatformIsRefusedAsInvalid) {
  qv::Guard guard = qv::Guard::initial(true);
  guard.profile_dir = data.path();
  guard.offline_expiry = process.clock().unix_seconds() + 3'600;
  ASSERT_TRUE(process.create_guard(guard));
  {
    auto rights = process.rights.write();
    ASSERT_TRUE(rights);
    (*rights)->push_back("references.publish");
  }
  app.central_sessions = nullptr;
  for (const char* command : {"reference_remote_publish", "reference_remote_submit"}) {
    auto r = qv::router::call_blocking(app, command, {{"operationId", operation}});
    ASSERT_FALSE(r) << command;
    EXPECT_EQ(qv::router::failure_json(r.error()), R"({"code":"Validation","message":"Configuration centrale requise"})")
        << command;
  }
  EXPECT_EQ(fake.announces, 0);
  EXPECT_TRUE(fake.chunks.empty());
}

// The right to publish is asked again once the central session is renewed: a renewal whose permit no longer holds
// it stops the publication before anything is sent, though the right was there when the command began.
TEST_F(RemotePublication, ARenewalThatDropsTheRightToPublishStopsTheCentralPublication) {
  qv::Guard guard = qv::Guard::initial(true);
  guard.profile_dir = data.path();
  guard.offline_expiry = process.clock().unix_seconds() + 3'600;
  ASSERT_TRUE(process.create_guard(guard));
  {
    auto rights = process.rights.write();
    ASSERT_TRUE(rights);
    (*rights)->push_back("references.publish");
  }
  struct Renewing : qv::cloud::CentralSessionSource {
    qv::ProcessState* process = nullptr;
    qv::Result<qv::cloud::CentralCredentials> central_session(qv::App&) override {
      auto rights = process->rights.write();
      if (rights) (*rights)->clear();
      return qv::cloud::CentralCredentials{"jeton", "preuve", ""};
    }
  } renewing;
  renewing.process = &process;
  app.central_sessions = &renewing;
  auto r = qv::router::call_blocking(app, "reference_remote_publish", {{"operationId", operation}});
  app.central_sessions = nullptr;
  ASSERT_FALSE(r);
  EXPECT_NE(qv::router::failure_json(r.error()).find(
                "Permission centrale documentaire requise. Reconnectez-vous en ligne avec un compte autorisé."),
            std::string::npos)
      << qv::router::failure_json(r.error());
  EXPECT_EQ(fake.announces, 0);
}

TEST(ReferenceSearchText, PhrasesAndWords) {
  EXPECT_EQ(reference_match_phrases("relais \"K1\""), (std::vector<std::string>{"\"relais\"", "\"\"\"K1\"\"\""}));
  EXPECT_EQ(reference_match_phrases("a b c d e f g h i j k l").size(), 10u);
  EXPECT_TRUE(reference_match_phrases(" \t ").empty());
  // Every Unicode white space separates pieces, the line tabulation and the next-line character included.
  EXPECT_EQ(reference_match_phrases("relais\vK1\u0085CV14\u00A0x"),
            (std::vector<std::string>{"\"relais\"", "\"K1\"", "\"CV14\"", "\"x\""}));
  EXPECT_EQ(query_words("Relais-K1 : état"), (std::vector<std::string>{"relais", "k1", "état"}));
}

TEST(Ns1CatalogueSync, IsForTheMobileApplication) {
  qv::App app;
  EXPECT_EQ(ns1_catalogue_sync(app).error().message(), "Réservé à l’application mobile");
}

}  // namespace

}  // namespace unit_commands_references_remote_sync
