// Batches of collected pages sent to the platform's OCR, against a loopback documentary server that checks
// the headers and the body, counts the sub-PDF's pages with qpdf and answers one entry per page, or the
// status it is told to.

#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/collection/ocr_batches.hpp"
#include "domain/encoding.hpp"
#include "fakes/loopback_server.hpp"
#include "support/pdf_objects.hpp"
#include "support/temp_dir.hpp"

namespace unit_commands_collection_ocr_batches {
namespace col = qv::commands::collection;
using nlohmann::json;

namespace {

// A PDF of `n` pages of 595 × 842 points.
std::string pages_pdf(int n) {
  std::string kids;
  // Objects 1 and 2 are the catalogue and the page tree, so page i, counted from zero, is object 3
  // + i. For n = 2 the list is "3 0 R 4 0 R ".
  for (int i = 0; i < n; ++i) kids += std::to_string(3 + i) + " 0 R ";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " /MediaBox [0 0 595 842] >>"};
  // The pages carry no MediaBox of their own: they inherit the one set on the page tree, which a
  // PDF allows.
  for (int i = 0; i < n; ++i) objects.push_back("<< /Type /Page /Parent 2 0 R >>");
  return qv::test::pdf_from_objects(objects);
}

// One programmed answer. The handler removes it once served, so a list of them describes
// successive attempts.
struct Scripted {
  int status;
  std::string body;
};

// Fixture around a loopback server whose handler records each request, then picks its answer in a
// fixed order: the script first, then a failing name, then one entry per page of the sub-PDF
// received. context() points the code under test at this server and replaces its waiting. The
// handler runs on server threads, so the lists it touches are guarded by the mutex.
class OcrServer : public ::testing::Test {
 protected:
  qv::test::TempDir dir;
  qv::fakes::LoopbackServer server;
  std::mutex mutex;
  std::vector<Scripted> script;                  // answered in order before the normal answers
  std::map<std::string, int> failing_names;      // a request of this name answers this status
  int drop_entries = 0;                          // entries left out of a normal answer
  std::vector<std::string> problems;             // what the server found wrong in a request
  std::vector<std::string> names;
  std::vector<std::string> bodies;
  std::vector<std::string> content_types;
  // Atomic because the handler reads it before taking the mutex, while the test changes it between
  // calls.
  std::atomic<int> slow_ms{0};
  // Filled by the context's sleep function instead of really waiting, so the delays can be
  // compared exactly and cost no time.
  std::vector<std::chrono::seconds> waits;
  bool stop_on_10s = false;
  bool stopped = false;

  void SetUp() override {
    server.server().Post("/v1/management/ocr", [this](const httplib::Request& req, httplib::Response& res) {
      // Sleeping before the lock keeps a delayed handler from holding the mutex while other
      // requests or the test need it.
      if (slow_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(slow_ms.load()));
      std::lock_guard lock(mutex);
      check(req);
      bodies.push_back(req.body);
      content_types.push_back(req.get_header_value("Content-Type"));
      // Parsing without exceptions gives a discarded value on bad input. It is not an object, so
      // an empty name is recorded and names stays the same length as bodies.
      auto body = json::parse(req.body, nullptr, false);
      names.push_back(body.is_object() ? body.value("name", "") : "");
      if (!script.empty()) {
        auto s = script.front();
        script.erase(script.begin());
        res.status = s.status;
        res.set_content(s.body, "application/json");
        return;
      }
      // Unlike the script, this entry is not consumed: each retry under the same name gets the
      // same status, with an empty body and therefore no error code.
      if (auto it = failing_names.find(names.back()); it != failing_names.end()) {
        res.status = it->second;
        return;
      }
      const int pages = count_pages(body.value("data", ""));
      json entries = json::array();
      // With four pages and drop_entries at 1, three entries are sent, which imitates an
      // incomplete reading. Entry numbers follow the sub-PDF's pages, not those of the dossier.
      for (int i = 1; i <= pages - drop_entries; ++i)
        entries.push_back({{"markdown", "texte " + std::to_string(i)}, {"blocks", json::array()}});
      res.set_content(json{{"pages", entries}, {"annotation", {{"indice", "A"}}}}.dump(), "application/json");
    });
    server.start();
  }
  // Handlers still running (those a timed-out client left) finish before the members they use go.
  void TearDown() override { server.stop(); }

  // Notes differences in problems instead of stopping the handler, so the client still gets its
  // answer. A test that cares compares the list with an empty one. The expected credentials are
  // those that context() supplies.
  void check(const httplib::Request& req) {
    auto expect = [&](const std::string& name, const std::string& value) {
      if (req.get_header_value(name) != value) problems.push_back(name + ": " + req.get_header_value(name));
    };
    expect("Authorization", "Bearer jeton-1");
    expect("x-quentrovia-device-proof", "preuve-1");
    expect("x-quentrovia-reference-fields", "previousReference");
    expect("User-Agent", "Quentrovia-Studio-References/2");
    expect("Accept-Encoding", "identity");
    // Keys in byte order, written as the body's own text.
    std::size_t at = 0;
    // Searches the raw text because a parsed object would lose the order sent. A key found before
    // the previous one is reported. After a missing key, at holds npos, so the keys that follow
    // are reported as well.
    for (const char* key : {"\"data\":", "\"kind\":", "\"mime\":", "\"name\":", "\"organizationId\":", "\"projectId\":"}) {
      const std::size_t found = req.body.find(key);
      if (found == std::string::npos || found < at) problems.push_back(std::string("key order at ") + key);
      at = found;
    }
  }

  // Writes the decoded data to a file and asks the qpdf command for its page count. Undecodable
  // data, a command that cannot start or output without a number all give 0, and the normal answer
  // then has no entries.
  int count_pages(const std::string& data) {
    auto bytes = qv::base64_decode(data);
    if (!bytes) return 0;
    // The handler has already added this request's name, so names.size() gives each request its
    // own file: sub-1.pdf, then sub-2.pdf.
    const auto path = dir.path() / ("sub-" + std::to_string(names.size()) + ".pdf");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()),
                                                static_cast<std::streamsize>(bytes->size()));
    FILE* p = ::popen(("qpdf --show-npages " + path.string() + " 2>/dev/null").c_str(), "r");
    int n = 0;
    if (p != nullptr) {
      if (std::fscanf(p, "%d", &n) != 1) n = 0;
      ::pclose(p);
    }
    return n;
  }

  // Returns a fresh context each time, so a test can alter its copy. The functions capture the
  // fixture, however, so waits and stopped are shared by all contexts of a test.
  col::CollectionContext context() {
    col::CollectionContext ctx;
    ctx.organization_id = "org-1";
    ctx.project_id = "proj-1";
    ctx.version_name = "Dossier B";
    ctx.document_id = "doc-1";
    ctx.session = [] { return qv::Result<qv::cloud::CentralCredentials>(qv::cloud::CentralCredentials{"jeton-1", "preuve-1"}); };
    ctx.peers.documentary_base = server.url();
    ctx.sleep = [this](std::chrono::seconds s) {
      waits.push_back(s);
      // The stop is raised during the 10-second wait, the second one, and not before it. This
      // places it between the second and third attempts.
      if (stop_on_10s && s == std::chrono::seconds(10)) stopped = true;
    };
    ctx.stopped = [this] { return stopped; };
    return ctx;
  }
  std::size_t requests() { return server.count("/v1/management/ocr"); }
};

TEST(OcrBatching, PagesAreGroupedByEightTiles) {
  using P = std::vector<std::pair<std::uint32_t, std::size_t>>;
  struct Case {
    P pages;
    std::vector<col::Batch> batches;
  };
  // Each pair is a page and its number of tiles. 3 + 6 exceeds 8, so those pages part; 5 + 3 is
  // exactly 8 and stays together even though pages 1 and 4 are not adjacent. A page of 9 tiles is
  // not split but gets a batch to itself.
  const Case cases[] = {
      {{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}}, {{1, 2, 3, 4, 5, 6, 7, 8}, {9}}},
      {{{1, 3}, {2, 6}}, {{1}, {2}}},
      {{{1, 9}, {2, 1}}, {{1}, {2}}},
      {{{1, 5}, {4, 3}, {9, 1}}, {{1, 4}, {9}}},
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(col::group_pages_into_batches(c.pages), c.batches);
}

TEST(OcrBatching, RefusalReasons) {
  struct Case {
    int status;
    std::optional<std::string> code;
    std::string reason;
    bool definitive;
  };
  // A known code outranks the status: 401 with ocr_rejected may be tried again, while 401 with the
  // unknown "autre" falls back to the expired session, which is definitive. Without a code the
  // status alone decides.
  const Case cases[] = {
      {401, "ocr_rejected", "Mistral a refusé ce lot (page illisible ou trop lourde).", false},
      {500, "ocr_key_refused", "la clé Mistral de la plateforme est refusée ou désactivée.", true},
      {500, "ocr_unreachable", "Mistral ne répond pas à la plateforme.", false},
      {429, "ocr_rate_limited", "Mistral limite le nombre d’appels (débit ou quota du compte Mistral).", false},
      {500, "ocr_not_configured", "la clé Mistral n’est pas installée sur la plateforme.", true},
      {502, "ocr_provider_error", "Mistral est en panne ou surchargé.", false},
      {402, "ocr_payment_required",
       "Mistral refuse les appels : crédit ou plafond de dépenses du compte Mistral atteint. Vérifiez la facturation "
       "dans la console Mistral, puis relancez.",
       true},
      {500, "ocr_response_too_large", "réponse de Mistral trop volumineuse pour ce lot.", false},
      {400, std::nullopt, "la plateforme a refusé le lot (plateforme pas à jour ou sous-PDF refusé).", true},
      {401, "autre", "session expirée : reconnectez votre compte.", true},
      {403, std::nullopt, "réservé au responsable VT du chantier, une fois le chantier synchronisé.", true},
      {413, std::nullopt, "lot de pages trop volumineux pour la plateforme.", true},
      {429, std::nullopt, "trop de demandes simultanées.", false},
      {502, std::nullopt, "Mistral n’a pas pu lire ce lot ou ne répond pas.", false},
      {503, std::nullopt, "Mistral n’a pas pu lire ce lot ou ne répond pas.", false},
      {504, std::nullopt, "Mistral n’a pas pu lire ce lot ou ne répond pas.", false},
      {404, std::nullopt, "la lecture a échoué.", false},
      {500, std::nullopt, "la lecture a échoué.", false},
  };
  for (const auto& c : cases) {
    auto r = col::ocr_error_message(static_cast<std::uint16_t>(c.status), c.code);
    EXPECT_EQ(r.reason, c.reason) << c.status;
    EXPECT_EQ(r.definitive, c.definitive) << c.status;
  }
}

TEST_F(OcrServer, RequestCarriesTheHeadersAndTheSortedBody) {
  auto pdf = col::open_collection_pdf(pages_pdf(2));
  ASSERT_TRUE(pdf);
  // One tile covering each whole page gives a sub-PDF of two pages, so the server, which counts
  // them, returns two entries.
  auto sub = col::split_pdf_pages(*pdf, {{1, {0, 0, 595, 842}}, {2, {0, 0, 595, 842}}});
  ASSERT_TRUE(sub);
  auto r = col::send_ocr_batch(context(), "pages", "Dossier B p1-2", "application/pdf", *sub);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ((*r)["pages"].size(), 2u);
  EXPECT_EQ(problems, std::vector<std::string>{});
  ASSERT_EQ(bodies.size(), 1u);
  auto body = json::parse(bodies[0]);
  EXPECT_EQ(body["kind"], "pages");
  EXPECT_EQ(body["mime"], "application/pdf");
  EXPECT_EQ(body["organizationId"], "org-1");
  EXPECT_EQ(body["projectId"], "proj-1");
  EXPECT_EQ(content_types[0], "application/json");
  EXPECT_EQ(body["data"], qv::base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(sub->data()), sub->size())));
}

TEST_F(OcrServer, StatusesAndRetries) {
  using namespace std::chrono_literals;
  // The code inside would make this 401 retryable, as an earlier row shows. The body exceeds 4096
  // bytes, so the code is not taken into account and the status alone makes it definitive.
  const std::string big_refusal = R"({"code":"ocr_rejected","pad":")" + std::string(5000, 'x') + "\"}";
  struct Case {
    const char* name;
    std::vector<Scripted> answers;
    std::size_t attempts;
    std::optional<col::OcrBatchError> error;
    std::vector<std::chrono::seconds> waits;
  };
  const std::string r503 = "OCR (HTTP 503) : Mistral n’a pas pu lire ce lot ou ne répond pas.";
  const std::string r401 = "OCR (HTTP 401) : session expirée : reconnectez votre compte.";
  // There is one wait fewer than attempts: four attempts give 3, 10 and 30 seconds. A definitive
  // error stops after the first attempt, and a 200 that is not JSON counts as a failure worth
  // retrying.
  const Case cases[] = {
      {"503 four times", {{503, ""}, {503, ""}, {503, ""}, {503, ""}}, 4, col::OcrBatchError{r503, 503, false},
       {3s, 10s, 30s}},
      {"413 once", {{413, ""}}, 1,
       col::OcrBatchError{"OCR (HTTP 413) : lot de pages trop volumineux pour la plateforme.", 413, true}, {}},
      {"401 with a known code is retried", {{401, R"({"code":"ocr_rejected"})"}, {200, R"({"pages":[]})"}}, 2,
       std::nullopt, {3s}},
      {"401 with another code", {{401, R"({"code":"inconnu"})"}}, 1, col::OcrBatchError{r401, 401, true}, {}},
      {"401 with a body over 4096 bytes", {{401, big_refusal}}, 1, col::OcrBatchError{r401, 401, true}, {}},
      {"200 not JSON then success", {{200, "pas du json"}, {200, R"({"pages":[]})"}}, 2, std::nullopt, {3s}},
      {"429 then 200", {{429, R"({"code":"ocr_rate_limited"})"}, {200, "{}"}}, 2, std::nullopt, {3s}},
  };
  for (const auto& c : cases) {
    // Clears the request count and the waits, so that each row's expectations concern its own
    // call.
    server.clear();
    waits.clear();
    {
      std::lock_guard lock(mutex);
      script = c.answers;
    }
    // The payload is not a real PDF. Each row scripts as many answers as it expects attempts, so
    // the handler does not come to count its pages.
    auto r = col::send_ocr_batch(context(), "pages", "Dossier B p1", "application/pdf", "%PDF");
    EXPECT_EQ(requests(), c.attempts) << c.name;
    EXPECT_EQ(waits, c.waits) << c.name;
    if (c.error) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error(), *c.error) << c.name;
    } else {
      EXPECT_TRUE(r) << c.name << ": " << (r ? "" : r.error().message);
    }
  }
}

TEST_F(OcrServer, OversizedAnswerTimeOutAndNoConnection) {
  {
    std::lock_guard lock(mutex);
    // 16 × 1,048,576 is 16,777,216, so this body is one byte above 16 MiB. Four copies are queued
    // because the error is not definitive and the call may be repeated.
    script.assign(4, Scripted{200, std::string(16'777'217, ' ')});
  }
  auto big = col::send_ocr_batch(context(), "pages", "n", "application/pdf", "%PDF");
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(), (col::OcrBatchError{"Réponse trop volumineuse.", std::nullopt, false}));

  auto ctx = context();
  // The client gives up after 300 ms while the handler sleeps 1,500 ms, so the deadline passes
  // before any answer. Handlers already asleep keep their delay after slow_ms is reset.
  ctx.total_timeout = std::chrono::milliseconds(300);
  slow_ms = 1500;
  auto late = col::send_ocr_batch(ctx, "pages", "n", "application/pdf", "%PDF");
  slow_ms = 0;
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message, "délai dépassé, la plateforme n’a pas répondu.");
  EXPECT_FALSE(late.error().definitive);

  ctx = context();
  qv::fakes::LoopbackServer closed;
  closed.start();
  // The address is taken while the server runs, then the server is stopped, which leaves a
  // well-formed address where nothing listens.
  ctx.peers.documentary_base = closed.url();
  closed.stop();
  auto none = col::send_ocr_batch(ctx, "pages", "n", "application/pdf", "%PDF");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "connexion à la plateforme impossible.");

  ctx = context();
  // Without credentials no request leaves, and the session's own message is passed on unchanged as
  // a definitive error.
  ctx.session = [] { return qv::Result<qv::cloud::CentralCredentials>(qv::fail(qv::AppError::session("Session centrale requise"))); };
  server.clear();
  auto refused = col::send_ocr_batch(ctx, "pages", "n", "application/pdf", "%PDF");
  EXPECT_EQ(refused.error(), (col::OcrBatchError{"Session centrale requise", std::nullopt, true}));
  EXPECT_EQ(requests(), 0u);
}

TEST_F(OcrServer, StoppingDuringAWaitLetsOneMoreAttemptRun) {
  {
    std::lock_guard lock(mutex);
    script.assign(4, Scripted{503, ""});
  }
  // Attempt 1, wait 3 s, attempt 2, wait 10 s during which the stop is raised, attempt 3, then the
  // end without the 30-second wait. Four answers are scripted so that a needless fourth attempt
  // would show in the count.
  stop_on_10s = true;
  auto r = col::send_ocr_batch(context(), "pages", "n", "application/pdf", "%PDF");
  EXPECT_FALSE(r);
  EXPECT_EQ(requests(), 3u);
}

TEST_F(OcrServer, PageValuesGatherTheTilesOfEachPage) {
  auto pdf = col::open_collection_pdf(pages_pdf(5));
  ASSERT_TRUE(pdf);
  col::TilePlan plan;
  for (std::uint32_t p = 1; p <= 5; ++p) plan[p] = {{0, 0, 595, 842}};
  // Page 2 gets three tiles, so the batch {1, 2} becomes a sub-PDF of 1 + 3 = 4 pages. 595.5 has
  // an exact float value, which lets the rectangle be compared without a tolerance.
  plan[2] = {{0, 0, 300, 842}, {280, 0, 595, 842}, {0, 0, 595.5f, 100}};
  auto values = col::ocr_page_batch(context(), {1, 2}, plan, *pdf);
  ASSERT_TRUE(values) << values.error().message;
  ASSERT_EQ(values->size(), 2u);
  EXPECT_EQ(names.back(), "Dossier B p1-2");
  const json& second = (*values)[1].second;
  EXPECT_EQ((*values)[1].first, 2u);
  ASSERT_EQ(second["tiles"].size(), 3u);
  EXPECT_EQ(second["tiles"][2]["rect"], json::array({0.0, 0.0, 595.5, 100.0}));
  EXPECT_EQ(second["tiles"][0]["blocks"], json::array());
  // The server numbers its entries 1 to 4 across the batch. The first belongs to page 1 and the
  // next three to page 2, joined in tile order by a blank line.
  EXPECT_EQ(second["markdown"], "texte 2\n\ntexte 3\n\ntexte 4");
  EXPECT_EQ(problems, std::vector<std::string>{});

  // Four tiles are sent and three entries come back. The whole batch is refused rather than
  // matched to the wrong tiles, and the error stays retryable.
  drop_entries = 1;
  auto short_answer = col::ocr_page_batch(context(), {1, 2}, plan, *pdf);
  ASSERT_FALSE(short_answer);
  EXPECT_EQ(short_answer.error(), (col::OcrBatchError{"réponse OCR incomplète (3 tuiles sur 4).", std::nullopt, false}));
}

TEST_F(OcrServer, FailingBatchesAreReadAgainPageByPageUnlessDefinitive) {
  auto pdf = col::open_collection_pdf(pages_pdf(5));
  ASSERT_TRUE(pdf);
  col::TilePlan plan;
  for (std::uint32_t p = 1; p <= 5; ++p) plan[p] = {{0, 0, 595, 842}};
  // The whole batch keeps failing with 503, so its pages are read one at a time under single-page
  // names. Pages 2 and 4 fail again, leaving 1, 3 and 5; the reported error is page 4's 429, the
  // later of the two.
  failing_names = {{"Dossier B p1-5", 503}, {"Dossier B p2", 503}, {"Dossier B p4", 429}};
  auto outcome = col::run_page_batch(context(), {1, 2, 3, 4, 5}, plan, *pdf);
  ASSERT_EQ(outcome.pages.size(), 3u);
  EXPECT_EQ(outcome.pages[1].first, 3u);
  ASSERT_EQ(outcome.failures.size(), 2u);
  EXPECT_EQ(outcome.failures[0].first, 2u);
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.error->status, 429);

  server.clear();
  // A 413 is definitive, so there is neither a retry nor a page-by-page reading: one request, and
  // all five pages are failures.
  failing_names = {{"Dossier B p1-5", 413}};
  outcome = col::run_page_batch(context(), {1, 2, 3, 4, 5}, plan, *pdf);
  EXPECT_EQ(requests(), 1u);
  EXPECT_EQ(outcome.pages.size(), 0u);
  EXPECT_EQ(outcome.failures.size(), 5u);
  EXPECT_TRUE(outcome.error->definitive);

  // The cover is sent as a batch of its own page. Its name, "Dossier B p3", is not in
  // failing_names, so it gets a normal answer, whose annotation is returned with the page number.
  auto [page, cover] = col::ocr_cover_batch(context(), 3, plan, *pdf);
  EXPECT_EQ(page, 3u);
  ASSERT_TRUE(cover);
  EXPECT_EQ((*cover)["annotation"]["indice"], "A");
  EXPECT_EQ(names.back(), "Dossier B p3");
}

}  // namespace

}  // namespace unit_commands_collection_ocr_batches
