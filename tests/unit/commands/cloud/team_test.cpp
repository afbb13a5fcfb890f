// Project teams against the loopback platform: the local answers, the online and cached ones, the platform's
// refusals by status, the rights of each role, and a reply dropped when the session changed meanwhile.

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cloud/central_session.hpp"
#include "cloud/platform_call.hpp"
#include "commands/cloud/team.hpp"
#include "fakes/central_platform.hpp"
#include "support/signed_in_store.hpp"

namespace unit_commands_cloud_team {
namespace {

using nlohmann::json;
using namespace qv;

// These identifiers tie the rows and the platform's data together. kProject keys the project, its
// grant and its sync base, kAccount is both the bound account and the platform's one member, and
// kOrganization goes from the binding row into the request bodies that the tests compare.
const std::string kProject = "9a0e0000-0000-4000-8000-000000000001";
const std::string kUser = "00000000-0000-4000-8000-0000000000a1";
const std::string kAccount = "55555555-5555-4555-8555-555555555555";
const std::string kOrganization = "66666666-6666-4666-8666-666666666666";

// Session source that a test steers between two calls. SetUp puts its address in the App, and each
// credential is built from the fields as they are at that moment, so a change of token or refuse
// takes effect at the next call without new wiring.
class Sessions : public cloud::CentralSessionSource {
 public:
  Result<cloud::CentralCredentials> central_session(App&) override {
    if (refuse) return fail(AppError::session(cloud::kCentralSessionRequiredMessage));
    return cloud::CentralCredentials{token, "preuve-appareil", base};
  }
  // The platform refused the token: renewed to the other workstation's kind of token, once.
  cloud::TokenRenewal renew_refused_tokens(App&, const cloud::CentralCredentials&) override {
    // The counter lets a test tell one renewal from a loop of them. The token field is overwritten
    // before the credentials are built, so the returned credentials and every later
    // central_session carry the renewed value.
    ++renewals;
    token = "jeton-renouvele";
    return cloud::TokenRenewal{.credentials = cloud::CentralCredentials{token, "preuve-appareil", base}};
  }
  std::string base;
  std::string token = "jeton-acces";
  // When true, central_session fails and yields no credentials, which is how the tests play a
  // workstation that is bound but has no central session.
  bool refuse = false;
  int renewals = 0;
};

// Reduces a result to one comparable string. A success gives "ok", so an EXPECT_EQ against a
// refusal also fails readably when the call unexpectedly succeeds, and error() is read only on a
// failed result.
template <class T>
std::string message_of(const Result<T>& r) {
  return r ? std::string("ok") : r.error().message();
}

// Fixture whose steps select the path taken by project_team. With neither bind() nor accepted()
// the answer is local and offline, with bind() alone it is pendingSync, and with both the platform
// is asked. The request, cancel and candidate calls need bind() but not accepted().
class Team : public maps_test::SignedIn {
 protected:
  void SetUp() override {
    SignedIn::SetUp();
    exec("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) VALUES('" +
         kProject + "','Poste 12','N-12','active','{}','" + kUser + "','t','t')");
    sessions.base = platform.url();
    app.state = state.get();
    // The App receives plain pointers to the state and to sessions and does not own them. It is
    // declared after sessions, so it is destroyed first and does not outlive that pointer's
    // target.
    app.central_sessions = &sessions;
    platform.add_member(kProject, {{"accountId", kAccount}, {"displayName", "Léa Petit"}, {"role", "responsable"}});
  }
  // Writes the two rows that make the workstation bound: the profile binding and the project's
  // grant with its role. Call it at most once per test. The role is pasted into the SQL text, so
  // it must not contain a quote.
  void bind(const std::string& role = "responsable") {
    // No column list is given, so the values follow the table's column order and count. A column
    // added or moved in cloud_profile_binding has to be reflected here.
    exec("INSERT INTO cloud_profile_binding VALUES(1,'prod','iss','sub','" + kAccount + "','" + kOrganization + "','dev')");
    exec("INSERT INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,expires_at,role) "
         "VALUES('" + kProject + "',1,1,0,4102444800,'" + role + "')");
  }
  // Adds the sync base that marks the project as known to the platform. Without this row a bound
  // workstation answers pendingSync and sends nothing.
  void accepted() {
    exec("INSERT INTO sync_bases(kind,entity_id,state_json) VALUES('project','" + kProject + "','{}')");
  }
  // Counts the recorded requests on all paths together, so zero shows that an answer was produced
  // without reaching the platform at all.
  std::size_t sent() { return platform.seen().size(); }

  // GoogleTest builds a new fixture for each test, so recorded requests, members and request
  // numbering start afresh. That is why the first team request of a test can be expected as
  // demande-1.
  fakes::CentralPlatform platform;
  Sessions sessions;
  App app;
};

// The platform no longer takes the token (its clock ahead of ours): the team is asked again once with the
// renewed token, and answered online.
TEST_F(Team, ARefusedTokenIsRenewedOnceAndTheTeamAnsweredOnline) {
  bind();
  accepted();
  // The expected team token differs from the session's jeton-acces, so the first request is
  // refused. accept_token then lets the renewed one through: request 0 is refused, one renewal
  // follows, and request 1 is answered.
  platform.team_token = "jeton-d-un-autre";
  platform.accept_token("jeton-renouvele");
  auto team = commands::cloud::project_team(app, kProject);
  ASSERT_TRUE(team) << message_of(team);
  EXPECT_EQ((*team)["offline"], false);
  EXPECT_EQ(sessions.renewals, 1);
  const auto seen = platform.seen();
  // An assertion rather than an expectation, because seen[1] is indexed just below and would be
  // out of range after a single request.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].header("Authorization"), "Bearer jeton-renouvele");
}

// Neither bind() nor accepted() is called. Reading the team still succeeds with an empty local
// answer, while the other three operations have nothing local to offer and fail with the unbound
// message.
TEST_F(Team, AnUnboundWorkstationAnswersLocally) {
  auto team = commands::cloud::project_team(app, kProject);
  ASSERT_TRUE(team) << message_of(team);
  EXPECT_EQ(*team, json::parse(R"({"role":"responsable","members":[],"requests":[],"offline":true})"));
  EXPECT_EQ(message_of(commands::cloud::project_team_request(app, kProject, "a", {}, {}, {})), commands::cloud::kTeamUnboundMessage);
  EXPECT_EQ(message_of(commands::cloud::project_team_cancel(app, kProject, "demande-1")), commands::cloud::kTeamUnboundMessage);
  EXPECT_EQ(message_of(commands::cloud::project_team_candidates(app, kProject, "Léa")), commands::cloud::kTeamUnboundMessage);
  EXPECT_EQ(sent(), 0u);
}

// The grant exists but the sync base does not. The answer carries pendingSync in place of offline,
// and the whole object is compared, so an extra key would also fail the test.
TEST_F(Team, AProjectThePlatformNeverAcceptedIsPendingSync) {
  bind();
  auto team = commands::cloud::project_team(app, kProject);
  ASSERT_TRUE(team) << message_of(team);
  EXPECT_EQ(*team, json::parse(R"({"role":"responsable","members":[],"requests":[],"pendingSync":true})"));
  EXPECT_EQ(sent(), 0u);
}

TEST_F(Team, TheOnlineTeamIsCachedAndShownOfflineLater) {
  bind();
  accepted();
  // Without any earlier success the offline answer is empty.
  sessions.refuse = true;
  auto empty = commands::cloud::project_team(app, kProject);
  ASSERT_TRUE(empty) << message_of(empty);
  EXPECT_EQ(*empty, json::parse(R"({"role":"responsable","members":[],"requests":[],"offline":true})"));
  sessions.refuse = false;

  // The spaces around the address are deliberate: the cached payload below holds it trimmed. The
  // request also gives the next team reading one pending entry to return.
  ASSERT_TRUE(commands::cloud::project_team_request(app, kProject, {}, " marie@exemple.fr ", {}, {}));
  auto online = commands::cloud::project_team(app, kProject);
  ASSERT_TRUE(online) << message_of(online);
  EXPECT_EQ((*online)["offline"], false);
  EXPECT_EQ((*online)["members"].size(), 1u);
  EXPECT_EQ((*online)["requests"].size(), 1u);
  // back() is the latest request, here the team reading and not the team request sent before it.
  // Its body holds the two identifiers and nothing else.
  const auto body = json::parse(platform.seen().back().body);
  EXPECT_EQ(body, json({{"organizationId", kOrganization}, {"projectId", kProject}}));
  // The payload is compared as text, so key order counts; nlohmann::json writes object keys
  // sorted. The stored copy keeps members and requests but not role or offline, which the answer
  // adds when it is built.
  EXPECT_EQ(text("SELECT payload FROM project_team_cache"), R"({"members":[{"accountId":")" + kAccount +
                                                                R"(","displayName":"Léa Petit","role":"responsable"}],)"
                                                                R"("requests":[{"accountId":null,"displayName":"",)"
                                                                R"("email":"marie@exemple.fr","id":"demande-1","note":""}]})");

  // Out of reach (a server error) or without a session: the cache, offline, without requests.
  for (bool refuse : {false, true}) {
    // The first pass has a session and meets the 500; the second fails earlier, for want of a
    // session. Both must end in the same cached answer, with the stored request left out.
    sessions.refuse = refuse;
    platform.set("/v1/projects/team", {500, ""});
    auto cached = commands::cloud::project_team(app, kProject);
    ASSERT_TRUE(cached) << message_of(cached);
    EXPECT_EQ((*cached)["offline"], true);
    EXPECT_EQ((*cached)["role"], "responsable");
    EXPECT_EQ((*cached)["members"], (*online)["members"]);
    EXPECT_EQ((*cached)["requests"], json::array());
  }
}

TEST_F(Team, ThePlatformsRefusalsReachTheUserAndNeverTheCache) {
  bind();
  accepted();
  struct Case {
    std::string path;
    int status;
    std::string message;
  };
  // The same status can read differently by path: 409 means an already handled request for team
  // and cancel, but an already pending one for request. The last row is a 200 whose body is not
  // JSON, which must be reported as a failure too.
  const Case cases[] = {
      {"/v1/projects/team", 403,
       "Accès à cette ressource refusé. Les autres chantiers et les données conservées restent inchangés."},
      {"/v1/projects/team", 404,
       "La plateforme n’est pas encore à jour pour la gestion d’équipe. Réessayez après sa mise à jour."},
      {"/v1/projects/team", 409, "Cette demande a déjà été traitée. Actualisez l’équipe."},
      {"/v1/projects/team", 422,
       "Demande incomplète : choisissez un technicien ou saisissez une adresse e-mail valide."},
      // A 401 to the renewed token too moves the session generation on: the team's answer belongs to the session
      // before it and is dropped; the request, which keeps nothing, answers the refusal it is.
      {"/v1/projects/team", 401, "Profil changé ; réponse ignorée."},
      {"/v1/projects/team/request", 401, "Accès central refusé ; opérations conservées sur cet appareil."},
      {"/v1/projects/team/request", 409, "Une demande est déjà en attente pour cette personne."},
      {"/v1/projects/team/cancel", 409, "Cette demande a déjà été traitée. Actualisez l’équipe."},
      {"/v1/projects/team/candidates", 404,
       "La plateforme n’est pas encore à jour pour la gestion d’équipe. Réessayez après sa mise à jour."},
      {"/v1/projects/team/candidates", 200, "Synchronisation interrompue. Les opérations locales sont conservées ; réessayez."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.status));
    // Only the 200 row needs a body, cut short so that parsing fails. The refusals are sent empty,
    // so their messages come from the status and the path.
    platform.set(c.path, {c.status, c.status == 200 ? "{pas du json" : ""});
    // Starts empty so that a row whose path matches none of the branches fails the comparison
    // instead of passing unnoticed.
    std::string answer;
    if (c.path == "/v1/projects/team") answer = message_of(commands::cloud::project_team(app, kProject));
    if (c.path == "/v1/projects/team/request") answer = message_of(commands::cloud::project_team_request(app, kProject, "a", {}, {}, {}));
    if (c.path == "/v1/projects/team/cancel") answer = message_of(commands::cloud::project_team_cancel(app, kProject, "demande-9"));
    if (c.path == "/v1/projects/team/candidates") answer = message_of(commands::cloud::project_team_candidates(app, kProject, "Léa"));
    EXPECT_EQ(answer, c.message);
    // Removes the programmed answer so that it cannot affect a later row that uses another
    // operation.
    platform.unset(c.path);
  }
  // Checked once after all rows: had any refused team reading been stored, a row would remain
  // here.
  EXPECT_EQ(count("SELECT count(*) FROM project_team_cache"), 0);
}

TEST_F(Team, AReplyThatArrivesAfterTheSessionChangedIsDropped) {
  bind();
  accepted();
  // The generation moves while the request is being handled, after the call has started and before
  // its reply is used. The reply itself is valid, so the changed generation alone causes the drop.
  platform.on_request([] { cloud::bump_session_generation(); });
  EXPECT_EQ(message_of(commands::cloud::project_team(app, kProject)), commands::cloud::kProfileChangedMessage);
  EXPECT_EQ(count("SELECT count(*) FROM project_team_cache"), 0);
}

TEST_F(Team, AReplyThatArrivesAfterTheCentralAccessWasRevokedIsDropped) {
  bind();
  accepted();
  state->process.create_guard(Guard{});
  CentralGuardLock* cell = state->process.guard();
  ASSERT_NE(cell, nullptr);
  // The guard is changed from inside the request, so the call starts under the guard as created
  // and finds it revoked when the reply comes back. The pointer is captured by value and refers to
  // the cell owned by state->process.
  platform.on_request([cell] {
    auto guard = cell->write();
    (*guard)->armed = true;
    (*guard)->revoked = true;
  });
  EXPECT_EQ(message_of(commands::cloud::project_team(app, kProject)),
            "Accès central verrouillé, révoqué ou autorisation hors ligne expirée. Données conservées.");
  EXPECT_EQ(count("SELECT count(*) FROM project_team_cache"), 0);
}

TEST_F(Team, AgentsAndReadersOnlyReadTheTeam) {
  bind("agent");
  accepted();
  auto team = commands::cloud::project_team(app, kProject);
  ASSERT_TRUE(team) << message_of(team);
  // The agent's reading succeeds above, while request and cancel give this message. The grant's
  // role decides here, not the signed-in account.
  const std::string manager_only =
      "Action réservée au responsable VT du chantier. En tant qu’agent VT, vous consultez le cahier, remplissez vos "
      "fiches et gérez les réserves.";
  EXPECT_EQ(message_of(commands::cloud::project_team_request(app, kProject, "a", {}, {}, {})), manager_only);
  EXPECT_EQ(message_of(commands::cloud::project_team_cancel(app, kProject, "x")), manager_only);
  // The grant still says agent, yet the message changes to the reader's: the local account's own
  // restriction takes precedence over the project role.
  sign_in("reader", "00000000-0000-4000-8000-0000000000c3");
  EXPECT_EQ(message_of(commands::cloud::project_team_candidates(app, kProject, "Léa")),
            "Le compte lecteur est en consultation seule.");
  EXPECT_EQ(platform.count("/v1/projects/team/request"), 0u);
}

TEST_F(Team, RequestBodiesAndCandidateQueriesAreTrimmed) {
  bind();
  platform.add_account({{"accountId", "a1"}, {"displayName", "Léa Petit"}, {"email", "lea@exemple.fr"}});
  // Trimming comes before the length test: five characters become "L", a single one, which is too
  // short to search and gives an empty list without a request.
  auto short_query = commands::cloud::project_team_candidates(app, kProject, "  L  ");
  ASSERT_TRUE(short_query);
  EXPECT_EQ(*short_query, json::parse(R"({"items":[]})"));
  EXPECT_EQ(sent(), 0u);

  auto found = commands::cloud::project_team_candidates(app, kProject, " Léa ");
  ASSERT_TRUE(found) << message_of(found);
  EXPECT_EQ((*found)["items"].size(), 1u);
  // Two characters, one of them of two bytes, are enough to search.
  ASSERT_TRUE(commands::cloud::project_team_candidates(app, kProject, " Lé "));
  // "Lé" is two characters but three bytes in UTF-8, so the minimum length is counted in
  // characters and the trimmed text is what gets sent.
  EXPECT_EQ(json::parse(platform.seen().back().body)["query"], "Lé");
  std::string long_query;
  // 150 two-byte characters make 300 bytes. The query is cut to 100 characters, hence the 200
  // bytes expected below; a limit counted in bytes would give another size.
  for (int i = 0; i < 150; ++i) long_query += "é";
  ASSERT_TRUE(commands::cloud::project_team_candidates(app, kProject, long_query));
  EXPECT_EQ(json::parse(platform.seen().back().body)["query"].get<std::string>().size(), 200u);  // 100 characters

  // Three kinds of absence are covered: a blank email becomes null, a missing display name becomes
  // an empty string, and the note is trimmed.
  auto requested = commands::cloud::project_team_request(app, kProject, "a1", "   ", std::nullopt, "  bienvenue ");
  ASSERT_TRUE(requested) << message_of(requested);
  EXPECT_EQ(json::parse(platform.seen().back().body),
            json({{"organizationId", kOrganization}, {"projectId", kProject}, {"accountId", "a1"},
                  {"email", nullptr}, {"displayName", ""}, {"note", "bienvenue"}}));
  EXPECT_EQ((*requested)["id"], "demande-1");
  // The first cancel settles the request, so repeating it meets an already handled one and gives
  // the same message as a 409.
  ASSERT_TRUE(commands::cloud::project_team_cancel(app, kProject, "demande-1"));
  EXPECT_EQ(message_of(commands::cloud::project_team_cancel(app, kProject, "demande-1")),
            "Cette demande a déjà été traitée. Actualisez l’équipe.");
}

}  // namespace

}  // namespace unit_commands_cloud_team
