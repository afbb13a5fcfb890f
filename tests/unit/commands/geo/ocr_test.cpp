// Text read from plan pages: the workstation's OCR of a PDF source against an engine double (cached per file
// and page, readers served only from the cache), and the pages the collection reader already read.

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "commands/geo/geo.hpp"
#include "domain/encoding.hpp"
#include "support/signed_in_store.hpp"

namespace unit_commands_geo_ocr {
namespace ocr = qv::platform::ocr;
using nlohmann::json;

namespace {

// These bytes matter only for their digest and for being stored as the source: FakePlatform opens
// its document without looking at them, so no real PDF is needed.
const std::string kPdf = "%PDF-1.4 plan de voies";
const std::string kProject = "11111111-1111-4111-8111-111111111111";

// Two pages of 300 × 300 points (a single tile) whose recognizer reads the lines given, in pixels.
class FakePlatform : public ocr::OcrPlatform {
 public:
  std::vector<ocr::RecognizedLine> lines;
  // Each flag picks one way to fail: unreadable makes load return null, no_language makes
  // create_recognizer return null, and throws raises from load, taking precedence over unreadable.
  bool unreadable = false, no_language = false, throws = false;
  int loads = 0;

  class Doc : public ocr::OcrDocument {
   public:
    ocr::PlatformResult<std::array<double, 2>> page_size(std::uint32_t index) override {
      // Indexes start at zero while the tests ask for pages from one: page 2 arrives as index 1
      // and is accepted, page 3 as index 2 and gets this error.
      // FailuresAnswerTheEngineTextAndStoreNothing expects both the text and the code, in
      // hexadecimal, in the answer.
      if (index > 1) return ocr::PlatformError{"Index hors limites", 0x8000000B};
      return std::array<double, 2>{400, 400};
    }
    ocr::PlatformResult<ocr::Bitmap> render(std::uint32_t, std::array<float, 4>, std::uint32_t w,
                                            std::uint32_t h) override {
      // The bitmap holds no pixels, which is enough because Engine::recognize ignores its
      // argument.
      return ocr::Bitmap{w, h, {}, 0};
    }
  };
  class Engine : public ocr::Recognizer {
   public:
    // Keeps a reference, so the platform must outlive the engine. In return, recognize sees the
    // lines set at the time of the call, not those present when the engine was created.
    explicit Engine(FakePlatform& p) : p_(p) {}
    std::optional<std::uint32_t> max_image_dimension() override { return 3000; }  // scale 10
    ocr::PlatformResult<std::vector<ocr::RecognizedLine>> recognize(const ocr::Bitmap&) override { return p_.lines; }
    FakePlatform& p_;
  };
  std::unique_ptr<ocr::OcrDocument> load(std::span<const std::uint8_t>) override {
    // Counted before the throw, so an aborted load still counts as one. The tests use this number
    // to tell a fresh reading from a cached answer or an early refusal.
    ++loads;
    if (throws) throw std::runtime_error("interrompu");
    return unreadable ? nullptr : std::make_unique<Doc>();
  }
  std::unique_ptr<ocr::Recognizer> create_recognizer() override {
    return no_language ? nullptr : std::make_unique<Engine>(*this);
  }
};

class GeoOcr : public qv::maps_test::SignedIn {
 protected:
  void SetUp() override {
    // The base set-up comes first because the lines below use state and db. The project row then
    // has to exist before a source is stored under it; a failed ASSERT here keeps the test body
    // from running.
    SignedIn::SetUp();
    app.state = state.get();
    ASSERT_TRUE(db->execute("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
                            "VALUES(?1,'P','1','active','{}','00000000-0000-4000-8000-0000000000a1',"
                            "'2026-01-01T00:00:00Z','2026-01-01T00:00:00Z')", kProject));
    const auto* p = reinterpret_cast<const std::uint8_t*>(kPdf.data());
    auto id = qv::commands::geo::store_geo_source(*db, kProject, "Plan.pdf", hash, "pdf", {p, kPdf.size()});
    ASSERT_TRUE(id);
    source = *id;
  }
  // Folds success and failure into one string, the JSON text or the error diagnostic, so a single
  // comparison covers both. An empty expected digest stands for the right one, hence a test cannot
  // send an empty digest through this helper.
  std::string run(std::uint32_t page, std::string expected = {}) {
    auto r = qv::commands::geo::geo_local_ocr_with(app, fake, kProject, source, expected.empty() ? hash : expected, page);
    return r ? qv::json::to_text(*r) : r.error().diagnostic();
  }
  std::string cached(std::uint32_t page) {
    auto row = db->query_optional<std::string>(
        "SELECT result_json FROM geo_analysis_cache WHERE project_id=?1 AND cache_key=?2", kProject,
        qv::commands::geo::local_ocr_cache_key(hash, page));
    // A failed query and a missing row both give "none".
    return row && *row ? **row : "none";
  }

  const std::string hash = qv::sha256_hex(std::string_view(kPdf));
  std::string source;
  FakePlatform fake;
  qv::App app;
};

// The NaN height leaves the bottom edge to the other word: 200 + 200 = 400 pixels gives 40. The
// right edge comes from the second word, 500 + 100 = 600 pixels, giving 60, and its top of 150
// gives 15.
TEST_F(GeoOcr, PageIsReadOnceThenServedFromTheCacheEvenToAReader) {
  // 10 pixels a point: words at (100, 200) and (500, 150) make one line from (10, 15) to (60, 40). Each line
  // is one entry, even when every word of it has its own box.
  fake.lines = {{"CV 12", {{100, 200, 100, 200}, {500, 150, 100, NAN}}},
                {"Relais", {{0, 0, 1, 1}}},
                {"Km 12,345", {{1000, 100, 200, 100}, {1300, 100, 400, 100}}}};
  const std::string first = run(1);
  EXPECT_EQ(first,
            R"({"engine":"windows-ocr","words":[{"box":[10.0,15.0,60.0,40.0],"text":"CV 12"},)"
            R"({"box":[0.0,0.0,0.1,0.1],"text":"Relais"},{"box":[100.0,10.0,170.0,20.0],"text":"Km 12,345"}]})");
  // The key is a JSON array holding the file's digest and the page, not the source id.
  EXPECT_EQ(qv::commands::geo::local_ocr_cache_key(hash, 1), R"(["geo-vision-1",")" + hash + R"(",1])");
  EXPECT_EQ(cached(1), first);
  EXPECT_EQ(fake.loads, 1);

  sign_in("reader", "00000000-0000-4000-8000-0000000000c3");
  // With no lines left, a second reading would answer an empty word list, so equality with the
  // first answer shows that the stored text was served.
  fake.lines.clear();
  EXPECT_EQ(run(1), first);
  EXPECT_EQ(fake.loads, 1);
  // A page not read yet: the OCR runs, but a reader stores nothing.
  EXPECT_EQ(run(2), R"(Forbidden("Le compte lecteur est en consultation seule."))");
  EXPECT_EQ(cached(2), "none");
}

// The row sits under the very key that run(1) looks up, but its text does not parse. The single
// load shows it was treated as absent, and the fake has no lines, hence the empty word list.
TEST_F(GeoOcr, DamagedEntryIsReadAgainAndReplaced) {
  ASSERT_TRUE(db->execute("INSERT INTO geo_analysis_cache VALUES(?1,?2,'{pas du json')", kProject,
                          qv::commands::geo::local_ocr_cache_key(hash, 1)));
  EXPECT_EQ(run(1), R"({"engine":"windows-ocr","words":[]})");
  EXPECT_EQ(cached(1), R"({"engine":"windows-ocr","words":[]})");
  EXPECT_EQ(fake.loads, 1);
}

TEST_F(GeoOcr, FailuresAnswerTheEngineTextAndStoreNothing) {
  struct Case {
    const char* name;
    std::function<void(FakePlatform&)> setup;
    std::uint32_t page;
    std::string expected_sha;
    std::string answer;
    int loads;
  };
  // As long as a SHA-256 in hexadecimal, but different from the stored one, so the comparison
  // fails rather than the format.
  const std::string other(64, 'a');
  // The last column shows how far each call went: a stale digest is refused before the document is
  // opened (0), while page 0 and a missing language are reported only after opening it (1). Raw
  // strings whose text contains a parenthesis followed by a quote need the x delimiter, or they
  // would end there.
  const Case cases[] = {
      {"not a PDF", [](FakePlatform& f) { f.unreadable = true; }, 1, {},
       R"(Validation("PDF illisible par le système."))", 1},
      {"no language", [](FakePlatform& f) { f.no_language = true; }, 1, {},
       R"(Validation("OCR Windows indisponible : aucune langue de reconnaissance installée."))", 1},
      {"page 0", [](FakePlatform&) {}, 0, {},
       R"x(Validation("OCR Windows : Numéro de page hors du document (0x8000000B)"))x", 1},
      {"beyond the end", [](FakePlatform&) {}, 3, {},
       R"x(Validation("OCR Windows : Index hors limites (0x8000000B)"))x", 1},
      {"engine aborted", [](FakePlatform& f) { f.throws = true; }, 1, {},
       R"(Validation("Lecture OCR interrompue."))", 1},
      {"stale digest", [](FakePlatform&) {}, 1, other,
       R"(Validation("L’intégrité de la source ne peut pas être confirmée."))", 0},
  };
  for (const auto& c : cases) {
    // A new fake clears the flags and the load count, so each expected count stands for its own
    // case.
    fake = FakePlatform{};
    c.setup(fake);
    EXPECT_EQ(run(c.page, c.expected_sha), c.answer) << c.name;
    EXPECT_EQ(fake.loads, c.loads) << c.name;
  }
  EXPECT_EQ(*db->query_row<std::int64_t>("SELECT count(*) FROM geo_analysis_cache"), 0);
}

// The hash ties version v1 to the OCR pages stored under the same digest, and section decides
// whether the document is accepted. The document is marked archived, yet d1 is still answered
// below.
json document_payload(const char* section, const std::string& hash) {
  const json version = {{"id", "v1"}, {"sourceId", "88888888-8888-4888-8888-888888888888"}, {"hash", hash},
                        {"name", "plan.pdf"}, {"kind", "pdf"}, {"size", 1}, {"indice", "B"},
                        {"date", "2026-03-01"}, {"uploadedBy", "u"}, {"uploadedByName", "Léa Petit"},
                        {"uploadedAt", "2026-03-01T08:00:00Z"}};
  // json::array is explicit because braces around a single json value may be taken as a copy of it
  // instead of a one-element array.
  return {{"section", section}, {"title", "Plan"}, {"person", nullptr}, {"archived", true}, {"group", "Poste 12"},
          {"createdBy", "u"}, {"createdAt", "2026-03-01T08:00:00Z"}, {"versions", json::array({version})},
          {"deleted", false}};
}

TEST_F(GeoOcr, DocumentPagesComeFromTheCollectionReadersCacheOnly) {
  // A failed ASSERT leaves only the lambda, and the test goes on with the row missing.
  auto add_document = [&](const char* id, const char* section) {
    ASSERT_TRUE(db->execute("INSERT INTO project_documents VALUES(?1,?2,1,?3,'2026-03-01T08:00:00Z')", id, kProject,
                            document_payload(section, hash).dump()));
  };
  add_document("d1", "200.3");
  add_document("d2", "201.3");
  // The payload is inserted as raw text, which lets the test store broken JSON. An empty file
  // means the digest of version v1.
  auto add_page = [&](int page, const char* step, const char* engine, const char* payload,
                      const std::string& file = {}) {
    ASSERT_TRUE(db->execute("INSERT INTO document_ocr_pages VALUES(?1,'d1',?2,?3,?4,?5,?6,'t')", kProject,
                            file.empty() ? hash : file, page, step, engine, payload));
  };
  add_page(1, "page", "mistral-ocr-4-1", R"({"markdown":"a"})");
  // The other engine name is a prefix of this one, so this one compares greater. The row's engine
  // also replaces the "ancien" written in the payload.
  add_page(1, "page", "mistral-ocr-4-1/tuiles-1", R"({"markdown":"b","engine":"ancien"})");
  // A null payload is accepted and yields an entry with the engine alone.
  add_page(2, "page", "mistral-ocr-4-1", "null");
  add_page(3, "garde", "mistral-ocr-4-1", "{}");
  add_page(4, "page", "mistral-ocr-4-1", "{}", std::string(64, 'c'));  // another file
  // Pages 10 and 12 cannot be used, the first not being JSON and the second being an array instead
  // of an object. Both still appear under "read", which lists cached pages whatever their payload,
  // in numeric order: 2 comes before 10.
  add_page(10, "page", "mistral-ocr-4-1", "{illisible");
  add_page(12, "page", "mistral-ocr-4-1", "[1]");
  add_page(20, "page", "mistral-ocr-4-1", R"({"markdown":"v"})");

  auto run_doc = [&](const char* document, std::optional<std::vector<std::uint32_t>> pages) {
    auto r = qv::commands::geo::geo_document_ocr(*state, kProject, document, "v1", std::move(pages));
    return r ? qv::json::to_text(*r) : r.error().diagnostic();
  };
  const std::string nothing_asked = R"({"pages":{},"read":[1,2,10,12,20]})";
  EXPECT_EQ(run_doc("d1", std::nullopt), nothing_asked);
  EXPECT_EQ(run_doc("d1", std::vector<std::uint32_t>{}), nothing_asked);
  // The greater engine wins and names itself; keys in text order; pages not cached or of another step are absent.
  EXPECT_EQ(run_doc("d1", std::vector<std::uint32_t>{20, 1, 2, 3, 4, 1}),
            R"({"pages":{"1":{"engine":"mistral-ocr-4-1/tuiles-1","markdown":"b"},"2":{"engine":"mistral-ocr-4-1"},)"
            R"("20":{"engine":"mistral-ocr-4-1","markdown":"v"}},"read":[1,2,10,12,20]})");
  for (std::uint32_t bad : {10u, 12u}) {
    // Page 1 is readable, but one bad page fails the whole request instead of giving a partial
    // answer.
    EXPECT_EQ(run_doc("d1", std::vector<std::uint32_t>{1, bad}), R"(Validation("Lecture OCR illisible."))") << bad;
  }
  std::vector<std::uint32_t> thirty(30, 1);
  EXPECT_EQ(run_doc("d1", thirty).substr(0, 10), R"({"pages":{)");
  // The limit counts entries, not distinct pages: thirty times page 1 passes, and a thirty-first
  // entry is refused although the list names only two pages.
  thirty.push_back(99);
  EXPECT_EQ(run_doc("d1", thirty), R"(Validation("30 pages maximum par analyse."))");
  // The document is checked before the list.
  EXPECT_EQ(run_doc("d2", thirty), R"(Validation("Document absent des Données d’entrée de ce chantier."))");
  EXPECT_EQ(run_doc("d9", std::nullopt), R"(Validation("Document introuvable."))");
}

}  // namespace

}  // namespace unit_commands_geo_ocr
