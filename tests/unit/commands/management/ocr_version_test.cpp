// The OCR of one document version without the dossier store: profiles, media types, the Markdown of the
// pages, annotation dates, what an answer changes in the version, and the single request against a loopback
// documentary server.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/management/ocr_version.hpp"
#include "fakes/loopback_server.hpp"

namespace unit_commands_management_ocr_version {
namespace mg = qv::commands::management;
using nlohmann::json;

namespace {

// Covers the OCR of a version from the inside out: first the functions that only turn a value into
// another, then apply_version_ocr, which edits a DocumentVersion in memory, and last
// request_version_ocr over HTTP. Most inputs sit beside the value they must give, so a changed
// rule shows up as one failing row. The server tests share a fixture whose handler reads its
// status and answer at each request, so a test must set both before it calls.
TEST(VersionOcr, ProfilesMediaTypesAndPages) {
  EXPECT_EQ(mg::ocr_profile("200.PT"), "entree");
  EXPECT_EQ(mg::ocr_profile("105.01"), "outillage");
  EXPECT_EQ(mg::ocr_profile("105.00"), "habilitation");
  EXPECT_EQ(mg::ocr_profile("105.05"), "accueil");
  EXPECT_EQ(mg::ocr_profile("101"), "document");
  EXPECT_EQ(mg::ocr_profile("inconnu"), "document");
  EXPECT_EQ(mg::ocr_mime("pdf"), "application/pdf");
  EXPECT_EQ(mg::ocr_mime("png"), "image/png");
  EXPECT_EQ(mg::ocr_mime("jpg"), "image/jpeg");
  EXPECT_EQ(mg::ocr_mime("jpeg"), "image/jpeg");
  // The page number is the position in the array counted from 1. Pages are separated by a blank
  // line and nothing follows the last one.
  EXPECT_EQ(mg::join_ocr_pages(json::array({"A", "B"})), "<!-- page 1 -->\nA\n\n<!-- page 2 -->\nB");
  // A page that is not a string keeps its marker with an empty text, so the pages after it keep
  // their numbers.
  EXPECT_EQ(mg::join_ocr_pages(json::array({{{"markdown", "x"}}, 3})), "<!-- page 1 -->\n\n\n<!-- page 2 -->\n");
  EXPECT_EQ(mg::join_ocr_pages(json::array()), "");
  EXPECT_EQ(mg::join_ocr_pages(json("pas un tableau")), "");
}

TEST(VersionOcr, AnnotationDates) {
  struct Case {
    json value;
    std::optional<std::string> date;
  };
  // Only a real calendar day written year-month-day passes, after trimming. 29 February is
  // accepted in 2024, a leap year, and refused in 2023; a JSON number is refused even when its
  // digits look like a date.
  const Case cases[] = {
      {"2024-03-01", "2024-03-01"}, {" 2024-03-01 ", "2024-03-01"}, {"01/03/2024", std::nullopt},
      {"2024-02-30", std::nullopt}, {"2024-02-29", "2024-02-29"},   {"2023-02-29", std::nullopt},
      {"2024-13-01", std::nullopt}, {20240301, std::nullopt},        {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(mg::annotation_date(c.value), c.date) << c.value.dump();
}

// The fixed date is a baseline: a test that still reads 2020-01-01 afterwards knows the answer did
// not touch it.
qv::protocol::DocumentVersion version(const std::string& indice = "") {
  qv::protocol::DocumentVersion v;
  v.indice = indice;
  v.date = "2020-01-01";
  return v;
}

TEST(VersionOcr, AnswersChangeTheVersionByProfile) {
  auto tools = version();
  // For this profile the date comes from inside the "appareils" list, not from a top-level "date".
  mg::apply_version_ocr(tools, "outillage", std::nullopt,
                        {{"appareils", json::array({{{"dateVerification", "2024-03-01"}}})}, {"indice", "C"}});
  EXPECT_EQ(tools.date, "2024-03-01");
  EXPECT_EQ(tools.indice, "");  // only "document" and "entree" take the index
  EXPECT_EQ(tools.extract["indice"], "C");

  auto empty_tools = version();
  mg::apply_version_ocr(empty_tools, "outillage", std::nullopt, {{"appareils", json::array()}});
  EXPECT_EQ(empty_tools.date, "2020-01-01");

  // An index of "?" counts as not filled in, so the trimmed "B" replaces it. The day-first date
  // fails the check of annotation_date and the old one stays.
  auto input = version("?");
  mg::apply_version_ocr(input, "entree", std::nullopt, {{"indice", " B "}, {"date", "01/02/2024"}});
  EXPECT_EQ(input.indice, "B");
  EXPECT_EQ(input.date, "2020-01-01");
  // An index already known wins over the one read by the OCR.
  auto kept = version("A");
  mg::apply_version_ocr(kept, "entree", std::nullopt, {{"indice", "B"}});
  EXPECT_EQ(kept.indice, "A");

  auto doc = version();
  // The index is cut to 40 characters, here from 50.
  mg::apply_version_ocr(doc, "document", std::nullopt, {{"indice", std::string(50, 'z')}, {"date", "2025-12-31"}});
  EXPECT_EQ(doc.indice, std::string(40, 'z'));
  EXPECT_EQ(doc.date, "2025-12-31");

  auto text_only = version();
  auto id = qv::json::Uuid::parse("11111111-1111-4111-8111-111111111111");
  // The pair holds the id and hash of the stored text. They are recorded even when the annotation
  // is not an object, which leaves the extract null.
  mg::apply_version_ocr(text_only, "accueil", std::pair{*id, std::string(64, 'a')}, json("pas un objet"));
  EXPECT_EQ(text_only.text_hash, std::string(64, 'a'));
  EXPECT_TRUE(text_only.extract.is_null());
}

// Size only decides whether the annotation is kept as the extract. With 70,000 characters of notes
// it is dropped whole and a notice is returned, yet its date is still applied and the text hash
// recorded.
TEST(VersionOcr, AnAnnotationTooLargeForTheExtractKeepsTheText) {
  auto v = version();
  auto id = qv::json::Uuid::parse("11111111-1111-4111-8111-111111111111");
  const json annotation{{"date", "2024-05-06"}, {"notes", std::string(70'000, 'x')}};
  auto notice = mg::apply_version_ocr(v, "document", std::pair{*id, std::string(64, 'b')}, annotation);
  ASSERT_TRUE(notice);
  EXPECT_EQ(*notice, mg::kExtractSkippedMessage);
  EXPECT_TRUE(v.extract.is_null());
  EXPECT_EQ(v.text_hash, std::string(64, 'b'));
  EXPECT_EQ(v.date, "2024-05-06");
}

class VersionOcrServer : public ::testing::Test {
 protected:
  qv::fakes::LoopbackServer server;
  int status = 200;
  std::string answer;
  // The handler captures the fixture, not copies of its fields, so one registered route can serve
  // a different status and body for each case.
  void SetUp() override {
    server.server().Post("/v1/management/ocr", [this](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(answer, "application/json");
    });
    server.start();
  }
  void TearDown() override { server.stop(); }
  // Call it once the server has started, since the base address is taken from it. The session
  // returns fixed credentials, so no sign-in takes place.
  qv::cloud::OcrContext ctx() {
    qv::cloud::OcrContext c;
    c.organization_id = "org";
    c.project_id = "proj";
    c.session = [] { return qv::Result<qv::cloud::CentralCredentials>(qv::cloud::CentralCredentials{"t", "p"}); };
    c.peers.documentary_base = server.url();
    return c;
  }
};

TEST_F(VersionOcrServer, OneRequestAndItsMessages) {
  answer = R"({"pages":["Texte A",{"x":1}],"annotation":{"date":"2024-01-02"}})";
  auto ok = mg::request_version_ocr(ctx(), "document", "Plan.pdf", "application/pdf", "%PDF");
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(ok->markdown, "<!-- page 1 -->\nTexte A\n\n<!-- page 2 -->\n");
  EXPECT_EQ(ok->annotation["date"], "2024-01-02");

  struct Case {
    int status;
    std::string body;
    std::string message;
  };
  // The status picks the message and is quoted in it. The last row shows that a 200 is not enough:
  // a body that is not JSON is an error too.
  const Case cases[] = {
      {404, "", "OCR (HTTP 404) : la plateforme n’est pas encore à jour pour l’OCR des documents."},
      {500, R"({"code":"ocr_rejected"})", "OCR (HTTP 500) : la lecture a échoué. Réessayez ou saisissez les informations à la main."},
      {503, "", "OCR (HTTP 503) : service Mistral indisponible ou non configuré. Réessayez plus tard."},
      {413, "", "OCR (HTTP 413) : fichier trop volumineux pour la plateforme."},
      {200, "pas du json", "Réponse OCR invalide."},
  };
  for (const auto& c : cases) {
    // Clearing the recorded requests makes the count below concern this case alone; the successful
    // call above has already made one.
    server.clear();
    status = c.status;
    answer = c.body;
    auto r = mg::request_version_ocr(ctx(), "document", "Plan.pdf", "application/pdf", "%PDF");
    ASSERT_FALSE(r) << c.status;
    EXPECT_EQ(r.error().kind(), qv::ErrorKind::Validation);
    EXPECT_EQ(r.error().message(), c.message);
    EXPECT_EQ(server.count("/v1/management/ocr"), 1u) << "never retried";
  }
  // The context is built while the server still runs, then the server is stopped so that nothing
  // answers at that address. TearDown stops it a second time.
  auto closed = ctx();
  server.stop();
  auto none = mg::request_version_ocr(closed, "document", "Plan.pdf", "application/pdf", "%PDF");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), mg::kOcrUnavailableMessage);
}

}  // namespace

}  // namespace unit_commands_management_ocr_version
