// The reading of a VT-book image by the documentary server, against its loopback fake with two workstations of
// two accounts: the arguments as the router reads them, the local checks before any request, the body sent, the
// reading answered unchanged, the server's refusals and every reply's answer.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cloud/central_session.hpp"
#include "commands/cahier_vt/cahier_vt.hpp"
#include "database/schema/database.hpp"
#include "domain/encoding.hpp"
#include "fakes/book_ocr_server.hpp"
#include "guards/project_access.hpp"
#include "platform/peers.hpp"
#include "router/router.hpp"

namespace unit_commands_cahier_vt_ocr {
namespace {

using nlohmann::json;
namespace cv = qv::commands::cahier_vt;

// These ids go both into each workstation's database and into the fake server, so a request that
// passes the local checks names a project, an organisation and an account that the server can
// know.
const std::string kProject = "9a0e0000-0000-4000-8000-000000000001";
const std::string kOrganization = "66666666-6666-4666-8666-666666666666";
const std::string kLea = "55555555-5555-4555-8555-555555555555";
const std::string kMarc = "55555555-5555-4555-8555-5555555555b2";
// Only the opening bytes of a JPEG file, not a picture. The fake goes no further than this when it
// compares the content with the mime, and the tests also use these bytes to tell it which image a
// reading belongs to.
const std::vector<std::uint8_t> kJpeg{0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 'J', 'F', 'I', 'F'};

// The account service of one workstation: the platform session it holds.
class Sessions : public qv::cloud::CentralSessionSource {
 public:
  // Reads the fields at the moment of each call, so a test can change the token between two
  // requests and the next one carries the new value. It never reports a failure.
  qv::Result<qv::cloud::CentralCredentials> central_session(qv::App&) override {
    return qv::cloud::CentralCredentials{token, proof, ""};
  }
  std::string token;
  std::string proof;
};

// One workstation: its profile database bound to an account of the organisation, signed in locally, and its
// platform session.
struct Workstation {
  Workstation(const std::string& account, const std::string& role, const std::string& token, const std::string& proof,
              const std::string& base) {
    // Each in-memory database is separate, so two workstations share nothing but the server they
    // are pointed at.
    auto conn = qv::database::open_database(":memory:");
    EXPECT_TRUE(conn);
    db = std::make_shared<qv::database::Connection>(std::move(*conn));
    state = std::make_unique<qv::AppState>(db, process);
    // The account's id is also the local user's id. The names are the same on every workstation,
    // Marc's included, so only this id tells them apart. The project, the binding and an allowed
    // grant are all present from the start, and the tests then take away the one whose absence
    // they study.
    exec("INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) VALUES('" + account +
         "','Léa','Petit','lpetit','x','" + role + "','2026-01-01T00:00:00+00:00');"
         "INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) VALUES('" +
         kProject + "','Poste 12','N-12','active','{}','" + account + "','t','t');"
         "INSERT INTO cloud_profile_binding VALUES(1,'prod','iss','sub','" + account + "','" + kOrganization +
         "','dev');"
         "INSERT INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,expires_at,role) "
         "VALUES('" + kProject + "',1,1,0,4102444800,'agent')");
    {
      // The inner block releases the store's lock once the session has started, so no later call
      // runs while it is held.
      auto lock = state->store.lock();
      qv::SessionUser user;
      user.id = account;
      user.username = "lpetit";
      // Converted from the same text as the users row, so that the session and the database agree
      // on the role.
      user.role = qv::role_from_stored(role);
      (*lock)->start_session(user);
    }
    sessions.token = token;
    sessions.proof = proof;
    peers.documentary_base = base;
    // The app keeps pointers to this object's own members. A Workstation must therefore not be
    // copied or moved once built, and a test that edits sessions or peers changes what the next
    // call uses.
    app.state = state.get();
    app.central_sessions = &sessions;
    app.peers = &peers;
  }
  // GoogleTest does not allow its fatal assertions in a constructor, so the constructor runs its
  // SQL through this void method. A failure leaves exec only; the caller continues.
  void exec(const std::string& sql) {
    auto r = db->execute_batch(sql);
    ASSERT_TRUE(r) << r.error().text() << "\n" << sql;
  }
  // The failure's message or the bare argument text; the reply's JSON on success.
  std::string call(const json& args) {
    auto out = qv::router::call_blocking(app, "cahier_vt_ocr", args);
    if (out) return *out;
    // The error is either a bare string, for arguments that could not be read, or an AppError, of
    // which only the message is kept. Tests therefore compare the words users see and not the
    // error's code.
    if (auto* text = std::get_if<std::string>(&out.error())) return *text;
    return std::get<qv::AppError>(out.error()).message();
  }

  // Members are built in this order and destroyed in reverse: the clock precedes the process state
  // made from it, and the app comes last so that what it points to outlives it.
  qv::ManualClock clock;
  qv::ProcessState process{clock};
  std::shared_ptr<qv::database::Connection> db;
  std::unique_ptr<qv::AppState> state;
  Sessions sessions;
  qv::platform::PeerSettings peers;
  qv::App app;
};

// The image is free JSON, so that a test can send the object form, the array form or a malformed
// value.
json args(const std::string& kind, json image) { return {{"projectId", kProject}, {"kind", kind}, {"image", std::move(image)}}; }
json jpeg(const std::vector<std::uint8_t>& bytes = kJpeg, const std::string& name = "page-e00.jpg") {
  return {{"name", name}, {"mime", "image/jpeg"}, {"bytes", bytes}};
}

class BookImageOcr : public ::testing::Test {
 protected:
  // Each token is registered with the proof of one workstation and one account. Both accounts
  // belong to the organisation, but only Léa is on the project's team: a test that needs Marc's
  // reading to succeed must assign him first.
  void SetUp() override {
    server.add_session("jeton-lea-a", "preuve-poste-a", kLea);
    server.add_session("jeton-marc-b", "preuve-poste-b", kMarc);
    for (const auto& account : {kLea, kMarc}) server.add_organization(account, kOrganization);
    server.assign(kProject, kLea);
  }

  // Declared before the workstations because their initialisers ask for its url. They are built
  // before SetUp registers their sessions, which is enough since building them sends no request.
  qv::fakes::BookOcrServer server;
  Workstation a{kLea, "technician", "jeton-lea-a", "preuve-poste-a", server.url()};
  Workstation b{kMarc, "technician", "jeton-marc-b", "preuve-poste-b", server.url()};
};

TEST_F(BookImageOcr, SendsTheImageAndAnswersTheReadingUnchanged) {
  const json rows = {{"lignes",
                      {{{"numero", "V23.33.226.026 E02"}, {"designation", "Plan de signalisation"}, {"indice", "C"}},
                       {{"numero", "E05"}, {"designation", "Notice"}, {"indice", "A"}}}}};
  // Ties the reading to this kind and these exact bytes; other images get an empty reading, as the
  // "footers" call below shows.
  server.show("bordereau", kJpeg, {rows, "| V23.33.226.026 E02 | Plan de signalisation | C |"});
  json image = jpeg();
  image["taille"] = kJpeg.size();  // a key the reading does not know is let through
  using Server = qv::fakes::BookOcrServer;
  // Both sides are compared as parsed JSON, so the spacing and the order of keys do not matter
  // here, unlike for the request body below.
  EXPECT_EQ(json::parse(a.call(args("bordereau", image))),
            Server::reading_reply("bordereau", Server::Reading{rows, "| V23.33.226.026 E02 | Plan de signalisation | C |"}));

  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 1u);
  // Compared as text, so the key order is part of the check: alphabetical at each level. The bytes
  // travel as base64, the organisation comes from the workstation's binding and not from the
  // arguments, and the extra "taille" key is not sent on.
  EXPECT_EQ(seen[0].body, R"({"images":[{"data":")" + qv::base64_encode(kJpeg) +
                              R"(","mime":"image/jpeg","name":"page-e00.jpg"}],"kind":"bordereau",)"
                              R"("organizationId":")" + kOrganization + R"(","projectId":")" + kProject + R"("})");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer jeton-lea-a");
  EXPECT_EQ(seen[0].header("x-quentrovia-device-proof"), "preuve-poste-a");
  EXPECT_EQ(seen[0].header("Accept-Encoding"), "identity");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");

  // An image the service was told nothing about reads as nothing, in the kind's shape.
  EXPECT_EQ(json::parse(a.call(args("footers", jpeg({0xff, 0xd8, 0xff, 1})))),
            json::parse(R"({"results":[{"annotation":{"pieds":[]},"pages":[{"index":0,"markdown":""}]}]})"));

  // The second workstation's account, once on the team, is read too, with its own session; the array form and
  // the largest image the command lets through.
  server.assign(kProject, kMarc);
  std::vector<std::uint8_t> largest(cv::kMaxOcrImageBytes, 7);
  // The filler starts like a JPEG, so the server accepts its type, and the size is exactly the
  // limit. One byte more is refused in the next test.
  std::copy(kJpeg.begin(), kJpeg.end(), largest.begin());
  // The array form has no keys, so its order is fixed: name, mime, bytes.
  EXPECT_EQ(json::parse(b.call(args("label", json::array({"etiquette.jpg", "image/jpeg", largest}))))["results"][0]["annotation"],
            json::object());
  const auto reads = server.reads();
  // The readings are listed in the order they were made, each with the account and proof that
  // asked for it, which shows that the second workstation used its own session.
  ASSERT_EQ(reads.size(), 3u);
  EXPECT_EQ(reads[0].account + " " + reads[0].device_proof + " " + reads[0].kind, kLea + " preuve-poste-a bordereau");
  EXPECT_EQ(reads[1].kind, "footers");
  EXPECT_EQ(reads[2].account + " " + reads[2].device_proof + " " + reads[2].kind, kMarc + " preuve-poste-b label");
  EXPECT_EQ(reads[2].bytes, cv::kMaxOcrImageBytes);
}

TEST_F(BookImageOcr, RefusedBeforeAnyRequest) {
  const std::string invalid(cv::kOcrImageInvalidMessage);
  struct Case {
    json args;
    std::string answer;
  };
  // The first three are well-formed arguments refused for their value: a kind whose capital letter
  // makes it unknown, no bytes at all, and one byte over the limit. The last three have the wrong
  // shape, and each message says what the reader expected.
  const Case cases[] = {
      {args("Label", jpeg()), invalid},
      {args("footers", jpeg({})), invalid},
      {args("facade", json::array({"a.jpg", "image/jpeg", std::vector<int>(cv::kMaxOcrImageBytes + 1, 7)})), invalid},
      {args("facade", json::array({"a.jpg", {1}})),
       "invalid args `image` for command `cahier_vt_ocr`: invalid length 2, expected struct OcrImage with 3 elements"},
      {args("facade", {{"name", "a.jpg"}, {"bytes", {1}}}),
       "invalid args `image` for command `cahier_vt_ocr`: missing field `mime`"},
      {args("facade", "a.jpg"),
       "invalid args `image` for command `cahier_vt_ocr`: invalid type: string \"a.jpg\", expected struct OcrImage"},
  };
  // The dump is cut at 120 characters because one case carries an image over the size limit.
  for (const auto& c : cases) EXPECT_EQ(a.call(c.args), c.answer) << c.args.dump().substr(0, 120);

  // Carries Léa's token and proof, which the server knows, so the refusal can only come from the
  // local reader role.
  Workstation reader{"00000000-0000-4000-8000-0000000000c3", "reader", "jeton-lea-a", "preuve-poste-a", server.url()};
  EXPECT_EQ(reader.call(args("label", jpeg())), "Le compte lecteur est en consultation seule.");
  a.exec("UPDATE project_access_grants SET allowed=0");
  EXPECT_EQ(a.call(args("label", jpeg())), qv::guards::kProjectAccessRefusedMessage);
  // Access is given back in the same batch, otherwise the project refusal would answer again and
  // hide the one about the profile. A binding without an organisation and no binding at all get
  // the same message.
  a.exec("UPDATE project_access_grants SET allowed=1; UPDATE cloud_profile_binding SET organization_id=''");
  EXPECT_EQ(a.call(args("label", jpeg())), "L’OCR Mistral passe par le serveur : connectez un profil synchronisé.");
  a.exec("DELETE FROM cloud_profile_binding");
  EXPECT_EQ(a.call(args("label", jpeg())), "L’OCR Mistral passe par le serveur : connectez un profil synchronisé.");
  // Covers the whole test: not one of the refusals above reached the server.
  EXPECT_EQ(server.seen().size(), 0u);
}

TEST_F(BookImageOcr, TheServersRefusalsInTheirWords) {
  const std::string session = "OCR (HTTP 401) : Session expirée : reconnectez votre profil synchronisé.";
  const std::string access = "OCR (HTTP 403) : Accès refusé : vérifiez votre affectation au chantier et sa synchronisation.";
  const std::string failed = "OCR (HTTP 400) : La lecture a échoué. Réessayez ou contactez l’administrateur.";

  // Not on the project's team, then on it.
  EXPECT_EQ(b.call(args("bordereau", jpeg())), access);
  server.assign(kProject, kMarc);
  // Once assigned, Marc gets a reading, empty because the server was shown nothing for this image.
  // Taking him off the team closes access again at the very next request.
  EXPECT_NE(b.call(args("bordereau", jpeg())).find(R"("lignes":[])"), std::string::npos);
  server.unassign(kProject, kMarc);
  EXPECT_EQ(b.call(args("bordereau", jpeg())), access);

  // A token carried by another workstation than its own, or ended.
  b.sessions.token = "jeton-lea-a";
  // Léa's token goes out with the second workstation's proof. Marc is off the team by now, yet the
  // answer is the 401 and not the 403, so the session is judged before the team.
  EXPECT_EQ(b.call(args("bordereau", jpeg())), session);
  server.end_session("jeton-marc-b");
  // His own token is put back, so that the ended session is the only reason left for a 401.
  b.sessions.token = "jeton-marc-b";
  EXPECT_EQ(b.call(args("bordereau", jpeg())), session);

  // An organisation the account does not work in.
  a.exec("UPDATE cloud_profile_binding SET organization_id='77777777-7777-4777-8777-777777777777'");
  // Léa is on the team and her session is live, so only the unknown organisation explains this
  // refusal. The right one is restored for the checks that follow.
  EXPECT_EQ(a.call(args("bordereau", jpeg())), access);
  a.exec("UPDATE cloud_profile_binding SET organization_id='" + kOrganization + "'");

  // Bytes that are not the picture their mime names.
  EXPECT_EQ(a.call(args("footers", {{"name", "p.png"}, {"mime", "image/png"}, {"bytes", kJpeg}})), failed);
  // The local checks let these three bytes through although they are not a JPEG; it is the server
  // that compares the content with the mime.
  EXPECT_EQ(a.call(args("footers", jpeg({1, 2, 3}))), failed);

  // The image has ten bytes and the limit becomes nine, so it is one byte too large for the server
  // while well within the command's own limit.
  server.set_image_limit(kJpeg.size() - 1);
  EXPECT_EQ(a.call(args("footers", jpeg())), "OCR (HTTP 413) : L’image dépasse la taille acceptée par le serveur.");
  server.set_image_limit(cv::kMaxOcrImageBytes);

  server.set_configured(false);
  EXPECT_EQ(a.call(args("footers", jpeg())),
            "OCR Mistral indisponible sur le serveur (clé non configurée ou service injoignable). Réessayez plus tard.");
  server.set_configured(true);

  // Only the reading of a team member with a live session was read.
  const auto reads = server.reads();
  // Marc's call while he was on the team is the single reading of this test; no refused request
  // counts as one.
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].account, kMarc);
}

TEST_F(BookImageOcr, TheQuotaIsTheAccountsWhicheverWorkstationAsks) {
  server.assign(kProject, kMarc);
  server.add_session("jeton-lea-c", "preuve-poste-c", kLea);
  // A second workstation for Léa's account with a session of its own, so that a quota held per
  // session or per workstation would show.
  Workstation c{kLea, "technician", "jeton-lea-c", "preuve-poste-c", server.url()};
  server.set_quota_per_minute(2);
  // With two readings a minute, a and c use up Léa's share between them and b takes the first of
  // Marc's two.
  for (auto* w : {&a, &c, &b}) EXPECT_NE(w->call(args("footers", jpeg())).find(R"("pieds":[])"), std::string::npos);
  const std::string refused = "OCR (HTTP 429) : Trop de demandes OCR. Réessayez dans quelques instants.";
  // Léa's third request is refused from either workstation, while Marc's second still passes. That
  // makes four readings, two for each account, and the refused requests are not among them.
  EXPECT_EQ(a.call(args("footers", jpeg())), refused);
  EXPECT_EQ(c.call(args("footers", jpeg())), refused);
  EXPECT_NE(b.call(args("footers", jpeg())).find(R"("pieds":[])"), std::string::npos);
  EXPECT_EQ(server.reads().size(), 4u);
}

TEST_F(BookImageOcr, EveryReplyItsMessage) {
  struct Case {
    int status;
    std::string body;
    std::string answer;
  };
  // A 200 reply must be one complete JSON value: "ok" is not JSON and "{} x" has text after its
  // end. The last case loses the white space around it and is otherwise returned as it came,
  // without a check of its shape against the kind asked.
  const Case cases[] = {
      {503, "{}",
       "OCR Mistral indisponible sur le serveur (clé non configurée ou service injoignable). Réessayez plus tard."},
      {500, "{}", "OCR (HTTP 500) : La lecture a échoué. Réessayez ou contactez l’administrateur."},
      {404, "", "OCR (HTTP 404) : La route OCR est indisponible sur le serveur. Contactez l’administrateur."},
      {502, "", "OCR (HTTP 502) : Le service OCR ne répond pas. Réessayez plus tard."},
      {504, "", "OCR (HTTP 504) : Le service OCR ne répond pas. Réessayez plus tard."},
      {200, "ok", "Réponse OCR invalide."},
      {200, "{} x", "Réponse OCR invalide."},
      {200, " [{\"texte\":\"PN 4\"}] \n", R"([{"texte":"PN 4"}])"},
  };
  for (const auto& c : cases) {
    // The prepared answer serves the next request, so it is set again for each case just before
    // the call.
    server.answer_next({c.status, c.body});
    EXPECT_EQ(a.call(args("facade", jpeg())), c.answer) << c.status;
  }
  // Nothing is expected to listen on this local port, so the connection fails and no HTTP status
  // exists to report: the message speaks of the connection instead.
  a.peers.documentary_base = "http://127.0.0.1:1";
  EXPECT_EQ(a.call(args("facade", jpeg())), "OCR indisponible : une connexion au serveur est nécessaire.");
}

}  // namespace

}  // namespace unit_commands_cahier_vt_ocr
