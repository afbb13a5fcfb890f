// The reading of a VT-book image by the documentary server, against a loopback fake: the arguments as the
// router reads them, the local checks before any request, the body sent and every reply's answer.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cloud/central_session.hpp"
#include "commands/cahier_vt/cahier_vt.hpp"
#include "domain/encoding.hpp"
#include "fakes/central_platform.hpp"
#include "platform/peers.hpp"
#include "router/router.hpp"
#include "support/signed_in_store.hpp"

namespace unit_commands_cahier_vt_ocr {
namespace {

using nlohmann::json;
namespace cv = qv::commands::cahier_vt;

const std::string kProject = "9a0e0000-0000-4000-8000-000000000001";
const std::string kUser = "00000000-0000-4000-8000-0000000000a1";
const std::string kOrganization = "66666666-6666-4666-8666-666666666666";
const std::string kPath = "/v1/cahier-vt/ocr";

class Sessions : public qv::cloud::CentralSessionSource {
 public:
  qv::Result<qv::cloud::CentralCredentials> central_session(qv::App&) override {
    return qv::cloud::CentralCredentials{"jeton-acces", "preuve-appareil", ""};
  }
};

class BookImageOcr : public qv::maps_test::SignedIn {
 protected:
  void SetUp() override {
    SignedIn::SetUp();
    exec("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) VALUES('" +
         kProject + "','Poste 12','N-12','active','{}','" + kUser + "','t','t');"
         "INSERT INTO cloud_profile_binding VALUES(1,'prod','iss','sub','" + kUser + "','" + kOrganization + "','dev');"
         "INSERT INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,expires_at,role) "
         "VALUES('" + kProject + "',1,1,0,4102444800,'agent')");
    app.state = state.get();
    app.central_sessions = &sessions;
    app.peers = &peers;
    peers.documentary_base = platform.url();
  }
  // The failure's message or the bare argument text; the reply's JSON on success.
  std::string call(const json& args) {
    auto out = qv::router::call_blocking(app, "cahier_vt_ocr", args);
    if (out) return *out;
    if (auto* text = std::get_if<std::string>(&out.error())) return *text;
    return std::get<qv::AppError>(out.error()).message();
  }
  static json args(const std::string& kind, json image) {
    return {{"projectId", kProject}, {"kind", kind}, {"image", std::move(image)}};
  }

  qv::fakes::CentralPlatform platform;
  Sessions sessions;
  qv::platform::PeerSettings peers;
  qv::App app;
};

TEST_F(BookImageOcr, SendsTheImageAndAnswersTheReplyUnchanged) {
  platform.set(kPath, {200, R"( [{"texte":"PN 4"}] )"});
  const json image{{"name", "etiquette.jpg"}, {"mime", "image/jpeg"}, {"bytes", {255, 216, 255}}, {"taille", 3}};
  EXPECT_EQ(call(args("label", image)), R"([{"texte":"PN 4"}])");
  const auto seen = platform.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].body, R"({"images":[{"data":"/9j/","mime":"image/jpeg","name":"etiquette.jpg"}],"kind":"label",)"
                          R"("organizationId":")" + kOrganization + R"(","projectId":")" + kProject + R"("})");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer jeton-acces");
  EXPECT_EQ(seen[0].header("x-quentrovia-device-proof"), "preuve-appareil");
  EXPECT_EQ(seen[0].header("Accept-Encoding"), "identity");

  // The array form, and the largest image accepted.
  platform.set(kPath, {200, R"({"ok":true})"});
  EXPECT_EQ(call(args("bordereau", json::array({"b.png", "image/png", std::vector<int>(10'485'760, 7)}))),
            R"({"ok":true})");
}

TEST_F(BookImageOcr, RefusedBeforeAnyRequest) {
  const json small{{"name", "a.png"}, {"mime", "image/png"}, {"bytes", {1}}};
  const std::string invalid(cv::kOcrImageInvalidMessage);
  struct Case {
    json args;
    std::string answer;
  };
  const Case cases[] = {
      {args("Label", small), invalid},
      {args("footers", {{"name", "a.png"}, {"mime", "image/png"}, {"bytes", json::array()}}), invalid},
      {args("facade", json::array({"a.png", "image/png", std::vector<int>(10'485'761, 7)})), invalid},
      {args("facade", json::array({"a.png", {1}})),
       "invalid args `image` for command `cahier_vt_ocr`: invalid length 2, expected struct OcrImage with 3 elements"},
      {args("facade", {{"name", "a.png"}, {"bytes", {1}}}),
       "invalid args `image` for command `cahier_vt_ocr`: missing field `mime`"},
      {args("facade", "a.png"),
       "invalid args `image` for command `cahier_vt_ocr`: invalid type: string \"a.png\", expected struct OcrImage"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.args), c.answer) << c.args.dump().substr(0, 120);

  sign_in("reader", "00000000-0000-4000-8000-0000000000c3");
  EXPECT_EQ(call(args("label", small)), "Le compte lecteur est en consultation seule.");
  sign_in("technician");
  exec("UPDATE project_access_grants SET allowed=0");
  EXPECT_EQ(call(args("label", small)), qv::guards::kProjectAccessRefusedMessage);
  exec("UPDATE project_access_grants SET allowed=1; UPDATE cloud_profile_binding SET organization_id=''");
  EXPECT_EQ(call(args("label", small)), "L’OCR Mistral passe par le serveur : connectez un profil synchronisé.");
  EXPECT_EQ(platform.seen().size(), 0u);
}

TEST_F(BookImageOcr, EveryReplyItsMessage) {
  const json small{{"name", "a.png"}, {"mime", "image/png"}, {"bytes", {1}}};
  struct Case {
    int status;
    std::string body;
    std::string answer;
  };
  const Case cases[] = {
      {503, "{}",
       "OCR Mistral indisponible sur le serveur (clé non configurée ou service injoignable). Réessayez plus tard."},
      {500, "{}", "OCR (HTTP 500) : La lecture a échoué. Réessayez ou contactez l’administrateur."},
      {401, "", "OCR (HTTP 401) : Session expirée : reconnectez votre profil synchronisé."},
      {404, "", "OCR (HTTP 404) : La route OCR est indisponible sur le serveur. Contactez l’administrateur."},
      {429, "", "OCR (HTTP 429) : Trop de demandes OCR. Réessayez dans quelques instants."},
      {504, "", "OCR (HTTP 504) : Le service OCR ne répond pas. Réessayez plus tard."},
      {200, "ok", "Réponse OCR invalide."},
      {200, "{} x", "Réponse OCR invalide."},
  };
  for (const auto& c : cases) {
    platform.set(kPath, {c.status, c.body});
    EXPECT_EQ(call(args("facade", small)), c.answer) << c.status;
  }
  peers.documentary_base = "http://127.0.0.1:1";
  EXPECT_EQ(call(args("facade", small)), "OCR indisponible : une connexion au serveur est nécessaire.");
}

}  // namespace

}  // namespace unit_commands_cahier_vt_ocr
