// The VT-book commands that talk to the central platform, against a loopback fake: the presence carried both
// ways, and the purge for good (platform first, then here; every refusal of the platform leaves the book).

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cloud/central_session.hpp"
#include "cloud/platform_call.hpp"
#include "commands/cahier_vt/cahier_vt.hpp"
#include "fakes/central_platform.hpp"
#include "fakes/test_ca.hpp"
#include "guards/guards.hpp"
#include "guards/scope.hpp"
#include "platform/peers.hpp"
#include "protocol/cahier_vt/cahier.hpp"
#include "support/signed_in_store.hpp"
#include "support/temp_dir.hpp"

namespace unit_commands_cahier_vt_platform {
namespace {

using nlohmann::json;
namespace cv = qv::commands::cahier_vt;
namespace pcv = qv::protocol::cahier_vt;

// The ids are spliced both into the SQL seeds and into the expected request bodies, so a change
// here keeps the two in step. They hold no quote character, which matters because the SQL is built
// by plain concatenation.
const std::string kProject = "9a0e0000-0000-4000-8000-000000000001";
const std::string kUser = "00000000-0000-4000-8000-0000000000a1";
const std::string kOrganization = "66666666-6666-4666-8666-666666666666";

// Loads the shared fixture and strips what was filled in on site (reserves, records, cells), so
// the book keeps only its structure.
pcv::CahierVt blank_book() {
  std::ifstream in(std::string(QV_FIXTURES_DIR) + "/cahier_vt/book.json");
  std::stringstream text;
  text << in.rdbuf();
  pcv::CahierVt book = *pcv::cahier_vt_from_json(text.str());
  book.reserves.clear();
  for (auto& f : book.fiches) {
    f.records.clear();
    // The installation rows stay and only their cells go, so each sheet keeps its number of
    // installations.
    for (auto& row : f.installations) row.cells.clear();
  }
  // Number and index joined by a hyphen give "12-A", the text the purge tests must type as
  // confirmation. Changing either value here breaks those tests.
  book.header.number = "12";
  book.header.indice = "A";
  return book;
}

// Hands the commands a fixed token and device proof for whatever address the test puts in `base`.
// `refuse` turns the answer into the session error, and `calls` lets a test prove that no session
// was even asked for.
class PlatformSessions : public qv::cloud::CentralSessionSource {
 public:
  qv::Result<qv::cloud::CentralCredentials> central_session(qv::App&) override {
    // Counted before the refusal, so refused attempts are in the total as well.
    ++calls;
    if (refuse) return qv::fail(qv::AppError::session(qv::cloud::kCentralSessionRequiredMessage));
    // The first two values must come back in the Authorization and x-quentrovia-device-proof
    // headers that the tests read on the fake's side.
    return qv::cloud::CentralCredentials{"jeton-acces", "preuve-appareil", base};
  }
  std::string base;
  bool refuse = false;
  int calls = 0;
};

// Folds success and failure into one string so that a single comparison checks both; a call that
// succeeds where a refusal was expected shows up as "ok".
template <class T>
std::string message_of(const qv::Result<T>& r) {
  return r ? std::string("ok") : r.error().message();
}

// Every test starts with a signed-in local user, one project and one book numbered 12-A, all on a
// profile not bound to a central account; a test that needs the platform calls bind() itself.
// Commands reach the fake through the address in `sessions.base` and `peers.documentary_base`,
// both set to the same loopback URL.
class PlatformBook : public qv::maps_test::SignedIn {
 protected:
  void SetUp() override {
    SignedIn::SetUp();
    // The book is created in this project, so its row goes in first.
    exec("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) VALUES('" +
         kProject + "','Poste 12','N-12','active','{}','" + kUser + "','t','t')");
    // The book goes through the real create command rather than an INSERT, so its row has the
    // shape the purge and presence commands will read. The command picks the id, which is why the
    // expected bodies are built from `id`.
    auto view = cv::cahier_vt_create(*state, kProject, blank_book());
    ASSERT_TRUE(view) << view.error().message();
    id = view->at("id").get<std::string>();
    sessions.base = platform.url();
    app.state = state.get();
    app.central_sessions = &sessions;
    app.peers = &peers;
    peers.documentary_base = platform.url();
  }
  // Binds the profile to a central account and grants it the project with the given role:
  // "responsable" may purge, "agent" may not. The organization is pasted into the SQL as it
  // stands, so the argument must carry its own quotes, as the default does.
  void bind(const std::string& role = "responsable", const std::string& organization = "'" + kOrganization + "'") {
    exec("INSERT INTO cloud_profile_binding VALUES(1,'prod','iss','sub','55555555-5555-4555-8555-555555555555'," +
         organization + ",'dev')");
    exec("INSERT INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,expires_at,role) "
         "VALUES('" + kProject + "',1,1,0,4102444800,'" + role + "')");
  }
  // A sheet raised from a reserve of the book, and one of the same project linked to nothing.
  void add_sheets() {
    // The link to the book lives only in the sheet's JSON, under reserve.cahierId; the second
    // sheet has an empty object there and must survive a purge.
    exec("INSERT INTO fiches_anomalie VALUES('fa-linked','" + kProject + "',1,1,'{\"reserve\":{\"cahierId\":\"" + id +
         "\"}}','t'),('fa-free','" + kProject + "',2,1,'{}','t')");
    // A photo tied to the book gives the purge a dependent row to remove.
    exec("INSERT INTO cahier_vt_photos VALUES('ph1','" + kProject + "','" + id + "','r1','a.png','image/png','00',x'00','t')");
  }
  std::int64_t books() { return count("SELECT count(*) FROM cahiers_vt"); }

  qv::fakes::CentralPlatform platform;
  PlatformSessions sessions;
  qv::platform::PeerSettings peers;
  // Holds bare pointers to `sessions` and `peers`. Members are destroyed in reverse order, so
  // being declared after them makes it go first.
  qv::App app;
  std::string id;
};

// ---- Presence ----

TEST_F(PlatformBook, PresenceCarriesTheSortedBodyAndAnswersTheReplyAsItIs) {
  // Neither the agent role on the project nor the local reader role stops presence, whereas an
  // agent is refused the purge further down.
  bind("agent");
  sign_in("reader", "00000000-0000-4000-8000-0000000000c3");  // readers may send presence
  // The spaces around the JSON are deliberate: the answer is compared as a parsed value, not as
  // text.
  platform.set("/v1/cahier-vt/presence", {200, R"( {"others":[{"name":"Marie"}]} )"});
  auto r = cv::cahier_vt_presence(app, id, std::nullopt, true);
  ASSERT_TRUE(r) << message_of(r);
  EXPECT_EQ(*r, json::parse(R"({"others":[{"name":"Marie"}]})"));
  // The empty installation has to travel as an empty string and not be dropped from the target, as
  // the second expected body shows.
  auto r2 = cv::cahier_vt_presence(app, id, pcv::Target{"f1", "", "op2"}, false);
  ASSERT_TRUE(r2) << message_of(r2);

  const auto seen = platform.seen();
  // Must stop the test here on a wrong count, since the lines below index into the list.
  ASSERT_EQ(seen.size(), 2u);
  // Compared as raw text, which pins the alphabetical key order and the absence of spaces. A
  // missing target is sent as null rather than left out.
  EXPECT_EQ(seen[0].body, R"({"cahierId":")" + id + R"(","organizationId":")" + kOrganization +
                              R"(","projectId":")" + kProject + R"(","reserve":true,"target":null})");
  EXPECT_EQ(seen[1].body, R"({"cahierId":")" + id + R"(","organizationId":")" + kOrganization +
                              R"(","projectId":")" + kProject +
                              R"(","reserve":false,"target":{"fiche":"f1","installation":"","operation":"op2"}})");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer jeton-acces");
  EXPECT_EQ(seen[0].header("x-quentrovia-device-proof"), "preuve-appareil");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
}

// Goes through the failures from the earliest to the latest: no binding, an unusable reply, no
// central session, and a reply that comes too late.
TEST_F(PlatformBook, PresenceFailures) {
  // Unbound: the storage message before any request.
  EXPECT_EQ(message_of(cv::cahier_vt_presence(app, id, std::nullopt, false)),
            "Impossible d’effectuer cette opération. Réessayez.");
  EXPECT_EQ(platform.seen().size(), 0u);
  bind();

  struct Case {
    qv::fakes::ScriptedReply reply;
    std::string answer;
  };
  // A 200 holding JSON null is a valid answer, while an empty 204 and broken JSON are both
  // unreadable. The 401 row carries well-formed JSON to show that the status is judged first. The
  // last body is 262,144 spaces between two brackets, 262,146 bytes in all: it would parse as an
  // empty array, so only its size can refuse it.
  const Case cases[] = {
      {{200, "null"}, "null"},
      {{204, ""}, "Présence illisible"},
      {{200, "{pas du json"}, "Présence illisible"},
      {{401, R"({"ok":true})"}, "Présence indisponible"},
      {{403, "{}"}, "Présence indisponible"},
      {{404, "{}"}, "Présence indisponible"},
      {{500, "{}"}, "Présence indisponible"},
      {{200, "[" + std::string(262'144, ' ') + "]"}, "Réponse trop volumineuse."},
  };
  for (const auto& c : cases) {
    platform.set("/v1/cahier-vt/presence", c.reply);
    auto r = cv::cahier_vt_presence(app, id, std::nullopt, false);
    // A success is compared by its dumped JSON and a failure by its message, so one column of the
    // table serves both.
    EXPECT_EQ(r ? r->dump() : r.error().message(), c.answer) << c.reply.status << " " << c.reply.body.substr(0, 20);
  }
  // The fake is still scripted with the oversized body, so getting the session message shows that
  // the session is obtained before any reply counts.
  sessions.refuse = true;
  EXPECT_EQ(message_of(cv::cahier_vt_presence(app, id, std::nullopt, false)), "Session centrale requise");
  sessions.refuse = false;

  // The 8 s limit: a reply that comes later is no reply.
  platform.set("/v1/cahier-vt/presence", {200, "{}", std::chrono::milliseconds(9'000)});
  // The fake holds its reply for 9,000 ms. Returning in under 8,900 ms proves the call gave up by
  // itself, with 900 ms of slack over the limit for a slow machine.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(message_of(cv::cahier_vt_presence(app, id, std::nullopt, false)), "Présence indisponible");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(8'900));
}

// ---- Purge ----

TEST_F(PlatformBook, AnUnboundPurgeErasesHereWithMarkersAndCallsNoOne) {
  add_sheets();
  // The spaces and the line break around the number must not count: the confirmation is trimmed
  // before it is compared with 12-A.
  auto r = cv::cahier_vt_purge(app, id, "  12-A \n");
  ASSERT_TRUE(r) << message_of(r);
  EXPECT_TRUE(r->is_null());
  EXPECT_EQ(books(), 0);
  EXPECT_EQ(count("SELECT count(*) FROM cahier_vt_photos"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM cahier_vt_events"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM fiches_anomalie"), 1);  // the free sheet stays
  // The marker outlives the book's row and keeps both its id and its project.
  EXPECT_EQ(count("SELECT count(*) FROM cahier_vt_purges WHERE id='" + id + "' AND project_id='" + kProject + "'"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM fiche_anomalie_purges WHERE id='fa-linked'"), 1);
  // The deletion itself stays in the audit trail, recorded without a user id.
  EXPECT_EQ(count("SELECT count(*) FROM audit_events WHERE action='cahier_vt.purged_now' AND user_id IS NULL"), 1);
  EXPECT_EQ(platform.seen().size(), 0u);
  // Stricter than the check on requests: on an unbound profile the purge does not even ask for
  // credentials.
  EXPECT_EQ(sessions.calls, 0);
}

// All of these refusals are decided on this device, before any request. Each step changes just
// enough state for the next message to have a single possible cause.
TEST_F(PlatformBook, PurgeRefusalsLeaveTheBook) {
  // Another central operation runs: refused before anything is read.
  {
    // The operation is held until the closing brace. The book id "absent" and the confirmation "x"
    // are both wrong, so receiving the synchronisation message proves that the running operation
    // is checked before either of them.
    auto busy = qv::cloud::try_central_operation();
    ASSERT_TRUE(busy);
    EXPECT_EQ(message_of(cv::cahier_vt_purge(app, "absent", "x")),
              "Synchronisation en cours. Réessayez dans quelques instants.");
  }
  // Case counts: 12-a does not match 12-A.
  EXPECT_EQ(message_of(cv::cahier_vt_purge(app, id, "12-a")),
            "Le numéro saisi ne correspond pas au numéro du cahier : rien n’a été supprimé.");
  // Even an administrator with the right number cannot purge a closed book.
  sign_in("admin", "00000000-0000-4000-8000-0000000000d4");
  exec("UPDATE cahiers_vt SET payload=json_set(payload,'$.state','closed')");
  EXPECT_EQ(message_of(cv::cahier_vt_purge(app, id, "12-A")),
            "Un cahier clôturé ne peut pas être supprimé : exportez-le pour en garder une trace.");
  // Reopens the book so that the next refusal can come only from the role.
  exec("UPDATE cahiers_vt SET payload=json_set(payload,'$.state','execution')");
  sign_in("technician");
  bind("agent");
  EXPECT_EQ(message_of(cv::cahier_vt_purge(app, id, "12-A")),
            "Seuls le responsable VT du chantier et un administrateur peuvent supprimer définitivement un cahier.");
  EXPECT_EQ(books(), 1);
  EXPECT_EQ(platform.seen().size(), 0u);
}

// Only the role on the book's project decides: a central account whose central role makes it a local reader
// purges a book of a project it manages, and is refused as an agent, never as a reader.
TEST_F(PlatformBook, TheProjectRoleDecidesAndNotTheLocalOne) {
  // The local role stays "reader" for the whole test; only the role in the project grant changes
  // between the two purges.
  sign_in("reader", "00000000-0000-4000-8000-0000000000c3");
  bind("agent");
  EXPECT_EQ(message_of(cv::cahier_vt_purge(app, id, "12-A")),
            "Seuls le responsable VT du chantier et un administrateur peuvent supprimer définitivement un cahier.");
  EXPECT_EQ(platform.seen().size(), 0u);
  // Nothing but the grant moves here, so the same call passing afterwards is due to the project
  // role alone.
  exec("UPDATE project_access_grants SET role='responsable'");
  // The reply has to name this very book and carry a `fiches` list, even an empty one, to count as
  // a confirmation.
  platform.set("/v1/cahier-vt/purge", {200, R"({"purged":true,"cahierId":")" + id + R"(","fiches":[]})"});
  auto r = cv::cahier_vt_purge(app, id, "12-A");
  ASSERT_TRUE(r) << message_of(r);
  EXPECT_EQ(platform.count("/v1/cahier-vt/purge"), 1u);
  EXPECT_EQ(books(), 0);
  EXPECT_EQ(count("SELECT count(*) FROM cahier_vt_purges WHERE id='" + id + "'"), 1);
}

TEST_F(PlatformBook, EveryPlatformRefusalMapsToItsMessageAndErasesNothing) {
  add_sheets();
  bind();
  // Right in shape but about another book, so it must not erase this one.
  const std::string ok_other_book = R"({"purged":true,"cahierId":"autre","fiches":[]})";
  struct Case {
    qv::fakes::ScriptedReply reply;
    std::string message;
  };
  // Each status has its own message. The four rows with status 200 break one condition each: not
  // JSON, no `fiches` list, another book's id, `purged` false. All four are treated as an
  // interrupted synchronisation, because nothing in them confirms the purge.
  const Case cases[] = {
      {{401, "{}"}, "Accès central refusé ; opérations conservées sur cet appareil."},
      {{403, "{}"},
       "Droits insuffisants ou authentification à renouveler : seuls le responsable VT du chantier et un "
       "administrateur peuvent supprimer définitivement un cahier. Rien n’a été supprimé."},
      {{404, "{}"},
       "La plateforme n’est pas encore à jour pour la suppression définitive. Réessayez après sa mise à jour ; rien "
       "n’a été supprimé."},
      {{409, "{}"}, "Le cahier a été clôturé entre-temps : il ne peut plus être supprimé."},
      {{422, "{}"}, "Le numéro saisi ne correspond pas au numéro du cahier : rien n’a été supprimé."},
      {{500, "{}"},
       "Le serveur ne peut pas confirmer la suppression actuellement. Le cahier est conservé ; réessayez plus tard."},
      {{200, "pas du json"}, "Synchronisation interrompue. Les opérations locales sont conservées ; réessayez."},
      {{200, R"({"purged":true,"cahierId":")" + id + R"("})"},
       "Synchronisation interrompue. Les opérations locales sont conservées ; réessayez."},
      {{200, ok_other_book}, "Synchronisation interrompue. Les opérations locales sont conservées ; réessayez."},
      {{200, R"({"purged":false,"cahierId":")" + id + R"(","fiches":[]})"},
       "Synchronisation interrompue. Les opérations locales sont conservées ; réessayez."},
  };
  for (const auto& c : cases) {
    platform.set("/v1/cahier-vt/purge", c.reply);
    // Read again on each round, because a 401 moves it by exactly one and the other replies must
    // leave it alone.
    const auto generation = qv::cloud::session_generation();
    EXPECT_EQ(message_of(cv::cahier_vt_purge(app, id, "12-A")), c.message) << c.reply.status << " " << c.reply.body;
    EXPECT_EQ(qv::cloud::session_generation() - generation, c.reply.status == 401 ? 1u : 0u) << c.reply.status;
  }
  // After ten refusals the book, both sheets and the absence of any purge marker are unchanged.
  EXPECT_EQ(books(), 1);
  EXPECT_EQ(count("SELECT count(*) FROM fiches_anomalie"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM cahier_vt_purges"), 0);

  // No platform at all.
  sessions.base = "http://127.0.0.1:1";
  EXPECT_EQ(message_of(cv::cahier_vt_purge(app, id, "12-A")),
            "Serveur injoignable. Vérifiez votre connexion avant de réessayer. La suppression n’est pas confirmée ; "
            "les données locales sont conservées.");
  // Points back at the fake; otherwise the next purge would fail on the connection and not on the
  // changed profile.
  sessions.base = platform.url();

  // The profile changed while the platform answered: the reply is ignored.
  platform.set("/v1/cahier-vt/purge", {200, R"({"purged":true,"cahierId":")" + id + R"(","fiches":[]})"});
  // The callback moves the session generation while the request is being served, that is after the
  // command started and before it handles the reply. The reply is a valid confirmation, so only
  // this change can explain the refusal.
  platform.on_request([] { qv::cloud::bump_session_generation(); });
  EXPECT_EQ(message_of(cv::cahier_vt_purge(app, id, "12-A")), "Profil changé ; réponse ignorée.");
  EXPECT_EQ(books(), 1);
}

TEST_F(PlatformBook, AConfirmedPurgeErasesTheBookAndTheSheetsThePlatformNamed) {
  add_sheets();
  bind();
  // "fa-linked" is known from both sides, by its link in the local data and by the platform's
  // list; "fa-elsewhere" is known from the platform alone.
  platform.set("/v1/cahier-vt/purge",
               {200, R"({"purged":true,"cahierId":")" + id + R"(","fiches":["fa-linked","fa-elsewhere"]})"});
  auto r = cv::cahier_vt_purge(app, id, " 12-A ");
  ASSERT_TRUE(r) << message_of(r);
  EXPECT_TRUE(r->is_null());
  const auto seen = platform.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/v1/cahier-vt/purge");
  // The confirmation is sent trimmed, 12-A without the spaces typed around it, and the
  // organization comes from the profile binding.
  EXPECT_EQ(seen[0].body, R"({"cahierId":")" + id + R"(","confirmation":"12-A","organizationId":")" + kOrganization +
                              R"(","projectId":")" + kProject + R"("})");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer jeton-acces");
  EXPECT_EQ(seen[0].header("x-quentrovia-device-proof"), "preuve-appareil");
  EXPECT_EQ(books(), 0);
  EXPECT_EQ(count("SELECT count(*) FROM fiches_anomalie"), 1);
  // The linked sheet is purged once; the one not on this device still gets its marker.
  EXPECT_EQ(count("SELECT count(*) FROM fiche_anomalie_purges WHERE id='fa-linked' AND project_id='" + kProject + "'"),
            1);
  // No local row tells which project that sheet belongs to, so its marker carries an empty
  // project_id.
  EXPECT_EQ(count("SELECT count(*) FROM fiche_anomalie_purges WHERE id='fa-elsewhere' AND project_id=''"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM cahier_vt_purges"), 1);
}

// Calls the shared platform function directly, without a book or a database, so that only the
// transport and the choice of message are tested.
TEST(PlatformCall, OverVerifiedTls) {
  qv::test::TempDir dir("platform-tls");
  // Declared first so that the folder holding the certificate and key files is removed last, after
  // the server that was given them.
  qv::fakes::TestCa ca(dir.path() / "ca", {"localhost"});
  qv::fakes::CentralPlatform platform(ca.cert_file(), ca.key_file());
  platform.set("/v1/cahier-vt/purge", {200, R"({"purged":true})"});
  PlatformSessions sessions;
  sessions.base = platform.url();
  qv::platform::PeerSettings peers;
  // Makes the client accept certificates issued by the test authority, which covers the name
  // localhost.
  peers.ca_file = ca.ca_file();
  qv::App app;
  app.central_sessions = &sessions;
  app.peers = &peers;
  // Every outcome gets a different text, so the message that comes back tells which branch was
  // taken.
  const qv::cloud::PlatformMessages messages{.no_answer = qv::AppError::session("injoignable"),
                                             .unauthorized = qv::AppError::session("401"),
                                             .forbidden = qv::AppError::forbidden("403"),
                                             .statuses = {},
                                             .other_status = qv::AppError::session("autre"),
                                             .bad_body = qv::AppError::session("illisible")};
  auto r = qv::cloud::platform_error_message(app, "/v1/cahier-vt/purge", json::object(), messages);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->dump(), R"({"purged":true})");
  // Without the test CA the system's trust store refuses the fake's certificate: no answer.
  peers.ca_file.clear();
  EXPECT_EQ(message_of(qv::cloud::platform_error_message(app, "/v1/cahier-vt/purge", json::object(), messages)),
            "injoignable");
  // A token that would end its header line is never sent.
  peers.ca_file = ca.ca_file();
  sessions.refuse = false;
  // Inherits `base` and replaces only the credentials, with a token containing a carriage return
  // and a line feed. The call must fail as if there were no session.
  struct Injecting : PlatformSessions {
    qv::Result<qv::cloud::CentralCredentials> central_session(qv::App&) override {
      return qv::cloud::CentralCredentials{"jeton\r\nX-Autre: 1", "preuve", base};
    }
  } injecting;
  injecting.base = sessions.base;
  app.central_sessions = &injecting;
  EXPECT_EQ(message_of(qv::cloud::platform_error_message(app, "/v1/cahier-vt/purge", json::object(), messages)),
            "Session centrale requise");
  // Still one: neither the refused certificate nor the refused token led to a request on this
  // path.
  EXPECT_EQ(platform.count("/v1/cahier-vt/purge"), 1u);
}

}  // namespace

}  // namespace unit_commands_cahier_vt_platform
