// The reading of a collected dossier from the checks to the write-back, against a loopback documentary server
// that finds each page of a sub-PDF by where it starts (page n of the generated dossier starts n points up) and
// answers its recorded text, or the cover-sheet annotation of the page, and a stand-in for the workstation's
// OCR that answers the recorded lines of the schematic pages.

#include "commands/collection/reading.hpp"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/collection/pdf_pages.hpp"
#include "domain/encoding.hpp"
#include "domain/json/json.hpp"
#include "fakes/loopback_server.hpp"
#include "protocol/collection/extract_format.hpp"
#include "support/signed_in_store.hpp"
#include "unit/commands/collection/dossier_pdf.hpp"

namespace unit_commands_collection_reading {
namespace col = qv::commands::collection;
namespace ocr = qv::platform::ocr;
using nlohmann::json;

namespace {

const std::string kProject = "11111111-1111-4111-8111-111111111111";
const std::string kUser = "00000000-0000-4000-8000-0000000000a1";
const std::string kOrganization = "66666666-6666-4666-8666-666666666666";
const std::string kFileId = "44444444-4444-4444-8444-444444444444";

json read_fixture(const std::string& name) {
  std::ifstream in(std::string(QV_FIXTURES_DIR) + "/collection/" + name);
  std::stringstream ss;
  ss << in.rdbuf();
  return json::parse(ss.str());
}

// What the fake peers know of the dossier: the text of each page, the annotation of each cover sheet and the
// lines of the schematic pages (from the recorded fixture), and plain text for the pages past it.
struct Dossier {
  std::uint32_t pages = 0;
  int width = 595;
  std::map<std::uint32_t, std::string> texts;
  std::map<std::uint32_t, json> annotations;
  std::map<std::uint32_t, std::vector<ocr::OcrTextLine>> lines;
};

Dossier recorded_dossier(std::uint32_t pages, int width) {
  const json f = read_fixture("dossier_schemas.input.json");
  Dossier d;
  d.pages = pages;
  d.width = width;
  for (const auto& p : f.at("pageTexts")) d.texts[p[0].get<std::uint32_t>()] = p[1].get<std::string>();
  for (std::uint32_t n = static_cast<std::uint32_t>(d.texts.size()) + 1; n <= pages; ++n)
    d.texts[n] = "Annexe page " + std::to_string(n);
  for (const auto& c : f.at("coverSheets")) d.annotations[c[0].get<std::uint32_t>()] = c[1];
  for (const auto& [page, list] : f.at("pageWords").items()) {
    auto& out = d.lines[static_cast<std::uint32_t>(std::stoul(page))];
    for (const auto& l : list) out.push_back({l[0], {l[1], l[2], l[3], l[4]}});
  }
  return d;
}

// The Markdown document the reading writes: every page behind its marker.
std::string markdown_of(const Dossier& d) {
  std::string out;
  for (std::uint32_t n = 1; n <= d.pages; ++n) {
    auto it = d.texts.find(n);
    out += (n > 1 ? "\n\n" : "") + std::string("<!-- page ") + std::to_string(n) + " -->\n" +
           (it == d.texts.end() ? std::string() : it->second);
  }
  return out;
}

struct Event {
  std::string phase;
  std::uint64_t done;
  std::uint64_t total;
  bool operator==(const Event&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Event& e) {
  return os << e.phase << " " << e.done << "/" << e.total;
}

struct OcrRequest {
  std::string kind;
  std::string name;
  std::vector<std::uint32_t> pages;  // each page once, in the order of the sub-PDF
};

class CollectionReading : public qv::maps_test::SignedIn {
 public:
  using SignedIn::exec;
  using SignedIn::sign_in;
  using SignedIn::text;
  void SetUp() override {
    SignedIn::SetUp();
    exec("INSERT INTO projects VALUES ('" + kProject + "','P','1',NULL,'active','{}',1,'" + kUser + "','t','t');"
         "INSERT INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,expires_at) "
         "VALUES('" + kProject + "',1,1,0,4102444800);");
    server.server().Post("/v1/management/ocr", [this](const httplib::Request& req, httplib::Response& res) {
      answer(req, res);
    });
    server.start();
    platform.ocr.session = [] {
      return qv::Result<qv::cloud::CentralCredentials>(qv::cloud::CentralCredentials{"jeton", "preuve", ""});
    };
    platform.ocr.peers.documentary_base = server.url();
    platform.ocr.sleep = [](std::chrono::seconds) {};
    platform.emit = [this](std::string_view event, std::string payload) {
      EXPECT_EQ(event, "management-collection");
      const json p = json::parse(payload);
      EXPECT_EQ(p.at("id"), doc_id);
      events.push_back({p.at("phase"), p.at("done"), p.at("total")});
      if (on_event) on_event(events.back());
    };
    platform.local_ocr = [this](std::span<const std::uint8_t>, std::span<const std::uint32_t> pages) {
      std::vector<ocr::WindowsOcrPageResult> out;
      for (std::uint32_t page : pages) {
        local_pages.push_back(page);
        auto it = dossier.lines.find(page);
        if (it == dossier.lines.end()) out.push_back({page, std::string("OCR Windows : page illisible (0x80004005)")});
        else out.push_back({page, it->second});
      }
      return out;
    };
  }
  void TearDown() override { server.stop(); }


  // The dossier stored as the one version "v1" of a document of the input data.
  void store(Dossier d, const std::string& section = "200.PT", const std::string& kind = "pdf") {
    dossier = std::move(d);
    pdf = qv::test::dossier_pdf(dossier.pages, dossier.width);
    qv::protocol::ProjectDocument doc;
    doc.section = section;
    if (section.starts_with("200.")) doc.group = "Groupe 1";
    doc.title = "Collecte";
    doc.created_by = kUser;
    doc.created_at = "2026-01-01T00:00:00Z";
    qv::protocol::DocumentVersion v;
    v.id = "v1";
    v.source_id = *qv::json::Uuid::parse(kFileId);
    v.hash = qv::sha256_hex(pdf);
    v.name = "Collecte.pdf";
    v.kind = kind;
    v.size = pdf.size();
    v.indice = "?";
    v.uploaded_by = kUser;
    v.uploaded_by_name = "Jean Dupont";
    v.uploaded_at = doc.created_at;
    doc.versions.push_back(v);
    exec("DELETE FROM project_documents; DELETE FROM geo_sources;");
    ASSERT_TRUE(db->execute("INSERT INTO project_documents VALUES(?1,?2,1,?3,'t')", doc_id, kProject,
                            qv::json::to_json(doc)));
    ASSERT_TRUE(db->execute("INSERT INTO geo_sources VALUES(?1,?2,'Collecte.pdf',?3,'pdf',?4)", kFileId, kProject,
                            v.hash, qv::database::as_blob(pdf)));
  }

  qv::Result<qv::commands::management::OcrDocumentEntry> read(const std::string& version = "v1") {
    events.clear();
    local_pages.clear();
    if (bound)
      exec("INSERT OR IGNORE INTO cloud_profile_binding VALUES(1,'test','iss','sub','" + kUser + "','" +
           kOrganization + "','dev')");
    return col::read_collection(*state, platform, doc_id, version);
  }

  void answer(const httplib::Request& req, httplib::Response& res) {
    const json body = json::parse(req.body);
    OcrRequest seen{body.at("kind"), body.at("name"), {}};
    std::vector<std::pair<std::uint32_t, bool>> tiles;  // page, first tile of the page
    auto bytes = qv::base64_decode(body.at("data").get<std::string>());
    auto sub = col::open_collection_pdf(std::string(bytes->begin(), bytes->end()));
    if (!sub) {
      res.status = 400;
      return;
    }
    for (std::uint32_t i = 1; i <= sub->page_count(); ++i) {
      const col::Rect box = *col::page_visible_box(*sub, i);
      const auto page = static_cast<std::uint32_t>(std::lround(box.y0));
      tiles.emplace_back(page, box.x0 < 1);
      if (seen.pages.empty() || seen.pages.back() != page) seen.pages.push_back(page);
    }
    int status = 200;
    {
      std::lock_guard lock(mutex);
      requests.push_back(seen);
      for (std::uint32_t page : seen.pages)
        if (auto it = failing.find(page); it != failing.end() && seen.kind == "pages") status = it->second;
    }
    if (on_request) on_request(seen);
    if (status != 200) {
      res.status = status;
      return;
    }
    json reply = json::object();
    if (seen.kind == "pages") {
      reply["pages"] = json::array();
      for (const auto& [page, first] : tiles)
        reply["pages"].push_back({{"markdown", first ? dossier.texts[page] : ""}, {"blocks", {{{"type", "text"}}}}});
    } else if (auto it = dossier.annotations.find(seen.pages.front()); it != dossier.annotations.end()) {
      reply["annotation"] = it->second;
    }
    res.set_content(reply.dump(), "application/json");
  }

  std::vector<OcrRequest> page_requests() {
    std::lock_guard lock(mutex);
    std::vector<OcrRequest> out;
    for (const auto& r : requests)
      if (r.kind == "pages") out.push_back(r);
    return out;
  }
  std::vector<std::string> phases() const {
    std::vector<std::string> out;
    for (const Event& e : events)
      if (out.empty() || out.back() != e.phase) out.push_back(e.phase);
    return out;
  }
  std::vector<Event> events_of(const std::string& phase) const {
    std::vector<Event> out;
    for (const Event& e : events)
      if (e.phase == phase) out.push_back(e);
    return out;
  }

  std::string doc_id = "33333333-3333-4333-8333-333333333333";
  qv::fakes::LoopbackServer server;
  col::CollectionPlatform platform;
  Dossier dossier;
  std::string pdf;
  bool bound = true;  // bound to a central account when a reading starts
  std::function<void(const Event&)> on_event;
  std::function<void(const OcrRequest&)> on_request;

  std::mutex mutex;  // the server's threads and the test's
  std::vector<OcrRequest> requests;
  std::map<std::uint32_t, int> failing;  // a page batch holding this page answers this status

  std::vector<Event> events;
  std::vector<std::uint32_t> local_pages;
};

TEST_F(CollectionReading, RecordedDossierIsReadAndItsExtractAndMarkdownWrittenBack) {
  store(recorded_dossier(7, 595));
  auto r = read();
  ASSERT_TRUE(r) << r.error().message();

  // One batch for the seven single-tile pages, then each cover sheet alone with its own profile.
  std::vector<std::string> seen;
  for (const auto& q : requests) seen.push_back(q.kind + " " + q.name);
  std::sort(seen.begin() + 1, seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"pages Collecte.pdf p1-7", "garde Collecte.pdf p1", "garde Collecte.pdf p2",
                                            "garde Collecte.pdf p3", "garde Collecte.pdf p4"}));
  // The schematic and bay pages the first extract names, one at a time; page 6, which the workstation cannot
  // read, is logged and left without lines.
  EXPECT_EQ(local_pages, (std::vector<std::uint32_t>{5, 6, 7}));

  const std::vector<Event> expected = {{"pages", 0, 7},      {"pages", 7, 7},   {"gardes", 0, 4}, {"gardes", 1, 4},
                                       {"gardes", 2, 4},     {"gardes", 3, 4},  {"gardes", 4, 4}, {"inventaire", 0, 1},
                                       {"schemas", 0, 3},    {"schemas", 1, 3}, {"schemas", 2, 3},
                                       {"schemas", 3, 3},    {"termine", 1, 1}};
  EXPECT_EQ(events, expected);

  // The extract is the golden one of the recorded dossier, byte for byte.
  ASSERT_EQ(r->document.versions.size(), 1U);
  const auto& v = r->document.versions[0];
  EXPECT_EQ(qv::json::to_text(v.extract), qv::json::to_text(read_fixture("dossier_schemas.expected.json")));
  EXPECT_EQ(v.date, "2024-06-01");
  EXPECT_EQ(v.indice, "B");  // "?" takes the dossier's index
  EXPECT_FALSE(r->notice);
  EXPECT_EQ(r->revision, 2);

  const std::string markdown = markdown_of(dossier);
  ASSERT_TRUE(v.text_hash);
  EXPECT_EQ(*v.text_hash, qv::sha256_hex(markdown));
  EXPECT_EQ(text("SELECT name||'|'||kind||'|'||CAST(bytes AS TEXT) FROM geo_sources WHERE sha256='" + *v.text_hash + "'"),
            "Collecte.pdf.md|md|" + markdown);
  EXPECT_EQ(text("SELECT group_concat(step||count,' ') FROM (SELECT step,count(*) count FROM document_ocr_pages "
                 "GROUP BY step ORDER BY step)"),
            "garde4 page7");
  // The profile is bound: the dossier's file and the new Markdown file are queued as chunks, then the document.
  EXPECT_EQ(text("SELECT group_concat(kind,' ') FROM (SELECT kind FROM sync_outbox ORDER BY sequence)"),
            "geo_source geo_source project_document");

  // Read again: everything comes from the cache, only the completion runs again.
  requests.clear();
  auto again = read();
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_TRUE(requests.empty());
  EXPECT_EQ(events.front(), (Event{"pages", 7, 7}));
  EXPECT_EQ(again->revision, 3);
  EXPECT_EQ(qv::json::to_text(again->document.versions[0].extract), qv::json::to_text(v.extract));
}

TEST_F(CollectionReading, CancelledReadingResumesFromTheCachedPages) {
  // Twenty pages of two tiles each: five batches of four pages, four of them in flight at once.
  store(recorded_dossier(20, 1190));
  on_event = [this](const Event& e) {
    if (e.phase == "pages" && e.done > 0) (void)col::management_collection_cancel(doc_id);
  };
  auto stopped = read();
  ASSERT_FALSE(stopped);
  // The batches already sent finish and are kept; the fifth is never sent.
  EXPECT_EQ(stopped.error().message(), "Lecture arrêtée : 16 pages sur 20 lues et gardées pour la reprise.");
  EXPECT_EQ(page_requests().size(), 4U);
  EXPECT_EQ(events_of("pages").back(), (Event{"pages", 16, 20}));
  EXPECT_EQ(text("SELECT count(*)||' '||min(engine) FROM document_ocr_pages WHERE step='page'"),
            "16 mistral-ocr-4-1/tuiles-1");
  EXPECT_EQ(text("SELECT ''||revision FROM project_documents"), "1");

  // Started again at once, it asks only for the pages the cache lacks.
  on_event = nullptr;
  requests.clear();
  auto resumed = read();
  ASSERT_TRUE(resumed) << resumed.error().message();
  const auto batches = page_requests();
  ASSERT_EQ(batches.size(), 1U);
  EXPECT_EQ(batches[0].name, "Collecte.pdf p17-20");
  EXPECT_EQ(events.front(), (Event{"pages", 16, 20}));
  EXPECT_EQ(phases(), (std::vector<std::string>{"pages", "gardes", "inventaire", "schemas", "termine"}));

  const auto& v = resumed->document.versions[0];
  ASSERT_TRUE(v.text_hash);
  const std::string markdown =
      text("SELECT CAST(bytes AS TEXT) FROM geo_sources WHERE sha256='" + *v.text_hash + "'");
  EXPECT_EQ(markdown.substr(0, 42), "<!-- page 1 -->\nRÉPERTOIRE DES BORDEREAUX");
  EXPECT_NE(markdown.find("<!-- page 20 -->\nAnnexe page 20"), std::string::npos);
  EXPECT_TRUE(v.extract.is_object());
  EXPECT_EQ(v.extract["collection"]["pages"], 20);
  EXPECT_EQ(v.extract["reference"], "D-77");
}

TEST_F(CollectionReading, CancelDuringTheSchematicPagesStillSaves) {
  store(recorded_dossier(7, 595));
  on_event = [this](const Event& e) {
    if (e.phase == "schemas" && e.done == 1) (void)col::management_collection_cancel(doc_id);
  };
  auto r = read();
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(local_pages, (std::vector<std::uint32_t>{5}));
  EXPECT_EQ(events.back(), (Event{"termine", 1, 1}));
  EXPECT_TRUE(r->document.versions[0].extract.is_object());
  EXPECT_TRUE(r->document.versions[0].text_hash);
}

// Three hundred bay pages whose names are long: the bays alone outgrow the extract's limit, and the reduction
// only shortens the cover sheets.
Dossier oversize_dossier() {
  Dossier d;
  d.pages = 303;
  d.texts = {{1, "RÉPERTOIRE DES BORDEREAUX"}, {2, "FOLIOS INSÉRÉS"}, {3, "CODIFICATION DU DOCUMENT"}};
  json bays = json::array();
  for (std::uint32_t k = 1; k <= 300; ++k) {
    bays.push_back({{"designation", "Baie BIV" + std::to_string(k) + " " + std::string(140, 'x')},
                    {"numero", std::to_string(k)}});
    d.texts[3 + k] = "E50 FOLIO " + std::to_string(k) + "\nBaie BIV" + std::to_string(k) + " " +
                     std::string(3000, static_cast<char>('a' + k % 20)) + "\n| PEP1 | CEP1 CAB" + std::to_string(k) +
                     " PIP1-L2 |\n";
    d.lines[3 + k] = {};
  }
  d.annotations[1] = {{"nature", "repertoire"},
                      {"code", "E00"},
                      {"lignes", {{{"designation", "Liste"}, {"numero", "E40"}}, {{"designation", "Baies"}, {"numero", "E50"}}}}};
  d.annotations[2] = {{"nature", "bordereau"},
                      {"code", "E40"},
                      {"titre", "Liste des châssis"},
                      {"lignes", {{{"designation", "Baie 1"}, {"numero", "E50"}}}}};
  d.annotations[3] = {{"nature", "document"}, {"code", "E50"}, {"titre", "Baies"}, {"lignes", bays}};
  return d;
}

TEST_F(CollectionReading, ExtractTooLargeEvenReducedKeepsTheMarkdown) {
  store(oversize_dossier());
  auto r = read();
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->notice, std::string(qv::protocol::collection::kExtractTooLargeMessage));
  EXPECT_EQ(r->revision, 2);
  const auto& v = r->document.versions[0];
  EXPECT_TRUE(v.extract.is_null());
  ASSERT_TRUE(v.text_hash);
  EXPECT_EQ(*v.text_hash, qv::sha256_hex(markdown_of(dossier)));
  EXPECT_EQ(text("SELECT ''||count(*) FROM geo_sources WHERE sha256='" + *v.text_hash + "'"), "1");
}

TEST_F(CollectionReading, RefusalsBeforeAnyRequest) {
  struct Case {
    const char* what;
    std::function<void(CollectionReading&)> arrange;
    std::string version;
    std::string message;
  };
  const Case cases[] = {
      {"reader", [](CollectionReading& t) { t.sign_in("reader", "00000000-0000-4000-8000-0000000000b2"); }, "v1",
       "Le compte lecteur est en consultation seule."},
      {"not input data", [](CollectionReading& t) { t.store(recorded_dossier(7, 595), "101"); }, "v1",
       "La lecture de collection concerne les PT, DEX et PVI des Données d'entrée."},
      {"unbound", [](CollectionReading& t) { t.bound = false; }, "v1", "L’OCR Mistral passe par la plateforme : reliez ce poste à votre compte Quentrovia Studio."},
      {"no such version", [](CollectionReading&) {}, "v9", "Version introuvable."},
      {"PDF in capitals", [](CollectionReading& t) { t.store(recorded_dossier(7, 595), "200.DEX", "PDF"); }, "v1",
       "La lecture de collection concerne un PDF."},
      {"file not received", [](CollectionReading& t) { t.exec("DELETE FROM geo_sources"); }, "v1",
       "Fichier pas encore reçu sur ce poste : synchronisez puis réessayez."},
      {"2,001 pages", [](CollectionReading& t) { t.store(recorded_dossier(2001, 300)); }, "v1",
       "Plus de 2 000 pages : découpez le dossier avant la lecture."},
      {"not a PDF",
       [](CollectionReading& t) {
         t.exec("UPDATE geo_sources SET bytes=CAST('%PDF-1.4 tronqué' AS BLOB)");
       },
       "v1", std::string(col::kPdfUnreadableMessage)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    store(recorded_dossier(7, 595));
    sign_in("technician");
    exec("DELETE FROM cloud_profile_binding");
    bound = true;
    c.arrange(*this);
    auto r = read(c.version);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.message);
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(text("SELECT revision||'' FROM project_documents"), "1");
    // Nothing stays registered: the document is not "déjà en cours".
    EXPECT_TRUE(col::is_collection_stopped(doc_id));
  }
}

TEST_F(CollectionReading, FailedReadingsCanBeStartedAgainAtOnce) {
  store(recorded_dossier(7, 595));

  // A definitive refusal stops the page step; nothing is cached.
  failing[3] = 403;
  auto refused = read();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "Lecture interrompue : OCR (HTTP 403) : réservé au responsable VT du chantier, une fois le chantier "
            "synchronisé. Les 0 pages déjà lues sont gardées pour la reprise.");
  EXPECT_EQ(page_requests().size(), 1U);  // neither retried nor split

  failing.clear();

  // A file replaced during the reading is refused at the write-back.
  on_event = [this](const Event& e) {
    if (e.phase != "inventaire") return;
    auto lock = state->store.lock();
    exec("UPDATE project_documents SET payload=json_set(payload,'$.versions[0].hash','" + std::string(64, 'a') + "')");
  };
  auto changed = read();
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().message(), "Le fichier a changé pendant la lecture : relancez-la.");

  // And once all is well the reading goes through, from the cache.
  on_event = nullptr;
  store(recorded_dossier(7, 595));
  requests.clear();
  auto done = read();
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_TRUE(requests.empty());
  EXPECT_EQ(events.back(), (Event{"termine", 1, 1}));
}

TEST_F(CollectionReading, PassingFailuresAreReportedUntilThreeBatchesInARowFail) {
  // A page the platform keeps failing costs only itself: its batch is read again page by page, the page is
  // counted in the progress and reported by the extract, and the reading goes on.
  store(recorded_dossier(7, 595));
  failing[6] = 503;
  auto r = read();
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(events_of("pages").back(), (Event{"pages", 7, 7}));
  EXPECT_EQ(page_requests().size(), 4U + 7U + 3U);  // the batch's four attempts, each page alone, page 6 three more
  const json& anomalies = r->document.versions[0].extract["collection"]["anomalies"];
  EXPECT_NE(anomalies.dump().find("Pages 6"), std::string::npos) << anomalies.dump();
  EXPECT_EQ(text("SELECT group_concat(page) FROM document_ocr_pages WHERE step='page'"), "1,2,3,4,5,7");

  // Three batches in a row that read nothing stop the page step.
  store(recorded_dossier(24, 595));
  requests.clear();
  for (std::uint32_t page = 1; page <= 24; ++page) failing[page] = 503;
  auto stopped = read();
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message(),
            "Lecture interrompue : OCR (HTTP 503) : Mistral n’a pas pu lire ce lot ou ne répond pas. Les 0 pages "
            "déjà lues sont gardées pour la reprise.");
  EXPECT_EQ(events_of("pages").back(), (Event{"pages", 24, 24}));
}

TEST_F(CollectionReading, OneReadingOfADocumentAtATime) {
  store(recorded_dossier(7, 595));
  std::optional<std::string> second;
  on_request = [this, &second](const OcrRequest& q) {
    if (q.kind != "pages" || second) return;
    auto r = col::read_collection(*state, platform, doc_id, "v1");
    second = r ? std::string("accepted") : r.error().message();
  };
  auto first = read();
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(second, "La lecture de ce document est déjà en cours.");

  // Cancelling a document that nothing reads changes nothing.
  EXPECT_TRUE(col::management_collection_cancel("77777777-7777-4777-8777-777777777777"));
  EXPECT_TRUE(col::is_collection_stopped("77777777-7777-4777-8777-777777777777"));
}

TEST_F(CollectionReading, ReadingTableEntryGoesWithItsScope) {
  {
    auto entry = col::register_collection_reading("d-1");
    ASSERT_TRUE(entry);
    EXPECT_FALSE(col::is_collection_stopped("d-1"));
    EXPECT_EQ(col::register_collection_reading("d-1").error().message(), "La lecture de ce document est déjà en cours.");
    EXPECT_TRUE(col::register_collection_reading("d-2"));  // another document reads in parallel (and ends here)
    EXPECT_TRUE(col::management_collection_cancel("d-1"));
    EXPECT_TRUE(col::is_collection_stopped("d-1"));
    EXPECT_FALSE(col::register_collection_reading("d-1"));  // still finishing
  }
  EXPECT_TRUE(col::register_collection_reading("d-1"));
}

}  // namespace

}  // namespace unit_commands_collection_reading
