// The sync's session preparation and the project access it keeps: the refresh when the offline permit no
// longer matches (every known project, pages stored at once after the permit renewal), its failures (the
// access expires, a revocation included), and the pull's own refresh, page by page.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cloud/business/session.hpp"
#include "cloud/platform_call.hpp"
#include "guards/guards.hpp"
#include "guards/project_access.hpp"
#include "fakes/sync_platform.hpp"
#include "support/central_session_double.hpp"
#include "support/signed_in_store.hpp"

namespace unit_cloud_business_session {
namespace {

using nlohmann::json;
namespace cb = qv::cloud::business;

const std::string kOrganization = "66666666-6666-4666-8666-666666666666";
const std::string kAccount = "55555555-5555-4555-8555-555555555555";
const std::string kDevice = "77777777-7777-4777-8777-777777777777";

class Events : public qv::EventSink {
 public:
  void emit(std::string_view event, std::string payload) override { seen.emplace_back(std::string(event) + " " + payload); }
  std::vector<std::string> seen;
};

std::string project_id(int i) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "9a0e0000-0000-4000-8000-%012d", i);
  return buf;
}

class AccessRefresh : public qv::maps_test::SignedIn {
 protected:
  void SetUp() override {
    SignedIn::SetUp();
    clock.set_wall_seconds(platform.now);
    process.create_guard(armed_guard());
    exec("INSERT INTO cloud_profile_binding VALUES(1,'prod','iss','sub','" + kAccount + "','" + kOrganization + "','" +
         kDevice + "')");
    platform.add_account("jeton-acces", {kAccount, "Léa Petit", kDevice});
    sessions.base = platform.url();
    sessions.need = qv::cloud::AccessRefreshNeed{kAccount, "1", kOrganization};
    app.state = state.get();
    app.central_sessions = &sessions;
    app.events = &events;
  }
  qv::Guard armed_guard() {
    qv::Guard g = qv::Guard::initial(true);
    g.profile_dir = "/profil";
    g.offline_expiry = platform.now + 1'000'000;
    return g;
  }
  // The guard as SetUp armed it (a revocation lifted).
  void rearm() {
    if (auto guard = process.guard()->write()) **guard = armed_guard();
  }
  // The access asked for on the session's refresh, or (`pull`) by the pull, as a status.
  qv::Status refresh_or_pull(bool pull) {
    if (pull) {
      sessions.need.reset();
      return cb::pull_project_access(app, qv::cloud::session_generation());
    }
    sessions.need = qv::cloud::AccessRefreshNeed{kAccount, "1", kOrganization};
    if (auto session = cb::ensure_central_session(app); !session) return qv::fail(std::move(session).error());
    return {};
  }
  void grant(int from, int to) {
    std::string sql;
    for (int i = from; i < to; ++i)
      sql += "INSERT INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,expires_at) VALUES('" + project_id(i) + "',1,1,0,4102444800);";
    exec("BEGIN;" + sql + "COMMIT;");
  }

  qv::fakes::SyncPlatform platform{kOrganization};
  qv::test::SessionDouble sessions;
  Events events;
  qv::App app;
};

TEST_F(AccessRefresh, EveryKnownProjectIsAskedInChunksAndStoredAtOnce) {
  grant(0, 2001);
  platform.deny_project(project_id(2000));
  auto r = cb::ensure_central_session(app);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->access_token, "jeton-acces");
  const auto bodies = platform.bodies("/v1/sync/project-access");
  ASSERT_EQ(bodies.size(), 3u);
  std::vector<std::size_t> sizes;
  for (const auto& b : bodies) sizes.push_back(json::parse(b)["projects"].size());
  EXPECT_EQ(sizes, (std::vector<std::size_t>{1000, 1000, 1}));
  EXPECT_TRUE(bodies[0].starts_with(R"({"organizationId":")" + kOrganization + R"(","projects":[")"));
  EXPECT_TRUE(bodies[0].ends_with(R"("],"withRoles":true})"));
  EXPECT_EQ(sessions.renewals, std::vector<std::string>{kOrganization});
  EXPECT_EQ(count("SELECT count(*) FROM project_access_grants WHERE allowed=0"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM project_access_grants WHERE expires_at=" + std::to_string(platform.now + 86'400)),
            2001);
  EXPECT_EQ(events.seen, std::vector<std::string>{R"(project-access-changed {"deniedProjectIds":[")" + project_id(2000) + R"("]})"});
}

TEST_F(AccessRefresh, NoKnownProjectStillAsksOnceAndAnnouncesAnEmptyList) {
  ASSERT_TRUE(cb::ensure_central_session(app));
  EXPECT_EQ(platform.bodies("/v1/sync/project-access"),
            std::vector<std::string>{R"({"organizationId":")" + kOrganization + R"(","projects":[],"withRoles":true})"});
  EXPECT_EQ(events.seen, std::vector<std::string>{R"(project-access-changed {"deniedProjectIds":[]})"});
  // The permit matches: nothing is asked again.
  sessions.need.reset();
  ASSERT_TRUE(cb::ensure_central_session(app));
  EXPECT_EQ(platform.count("/v1/sync/project-access"), 1u);
}

TEST_F(AccessRefresh, AFailedRefreshExpiresTheAccessAndStoresNothing) {
  grant(0, 3);
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string message;
  };
  const Case cases[] = {
      {"another revision", [&] { platform.authorization_revision = 2; },
       "Synchronisation interrompue. Les opérations locales sont conservées ; réessayez."},
      {"another account", [&] { sessions.need->principal_id = "autre"; },
       "L’identité du profil a changé. Rouvrez le compte concerné."},
      {"a revision with a fraction", [&] { sessions.need->principal_revision = "1.0"; },
       "Synchronisation interrompue. Les opérations locales sont conservées ; réessayez."},
      {"the permit refused", [&] { sessions.permit_refusal = qv::AppError::session("Autorisation hors ligne non liée à ce profil"); },
       "Autorisation hors ligne non liée à ce profil"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exec("UPDATE project_access_grants SET expires_at=4102444800, authorization_revision=1");
    platform.authorization_revision = 1;
    sessions.need = qv::cloud::AccessRefreshNeed{kAccount, "1", kOrganization};
    sessions.permit_refusal.reset();
    events.seen.clear();
    c.arrange();
    auto r = cb::ensure_central_session(app);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.message);
    EXPECT_EQ(count("SELECT count(*) FROM project_access_grants WHERE expires_at<>0"), 0);
    EXPECT_EQ(events.seen, std::vector<std::string>{R"(project-access-changed {"refreshRequired":true})"});
  }
}

// A revoked device must not keep valid grants: the expiry runs although the guard now refuses everything.
TEST_F(AccessRefresh, ARevocationStillExpiresTheGrants) {
  grant(0, 2);
  platform.set("/v1/sync/project-access", {403, ""});
  auto r = cb::ensure_central_session(app);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Session ou organisation refusée par la plateforme.");
  EXPECT_EQ(sessions.revocations, 1);
  EXPECT_EQ(count("SELECT count(*) FROM project_access_grants WHERE expires_at<>0"), 0);
  EXPECT_EQ(events.seen, std::vector<std::string>{R"(project-access-changed {"refreshRequired":true})"});
  // From now on the guard refuses before anything is sent.
  const auto sent = platform.seen().size();
  auto again = cb::ensure_central_session(app);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(),
            "Accès central verrouillé, révoqué ou autorisation hors ligne expirée. Données conservées.");
  EXPECT_EQ(platform.seen().size(), sent);
}

TEST_F(AccessRefresh, TheGenerationMovingDuringTheRefreshStoresNoGrant) {
  grant(0, 2);
  platform.on_request("/v1/sync/project-access", [](const std::string&) { qv::cloud::bump_session_generation(); });
  auto r = cb::ensure_central_session(app);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Profil changé ; réponse ignorée.");
  EXPECT_EQ(count("SELECT count(*) FROM project_access_grants WHERE expires_at<>0"), 0);
}

TEST_F(AccessRefresh, ThePullAsksForTheAcceptedProjectsPageByPage) {
  sessions.need.reset();
  std::string sql;
  for (int i = 0; i < 1001; ++i) {
    sql += "INSERT INTO sync_bases VALUES('project','" + project_id(1000 - i) + "','{\"revision\":1}');";
  }
  exec("BEGIN;" + sql + "COMMIT;");
  platform.deny_project(project_id(1000));
  const auto generation = qv::cloud::session_generation();
  ASSERT_TRUE(cb::pull_project_access(app, generation));
  const auto bodies = platform.bodies("/v1/sync/project-access");
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[1], R"({"organizationId":")" + kOrganization + R"(","projects":[")" + project_id(1000) +
                           R"("],"withRoles":true})");
  EXPECT_EQ(events.seen, (std::vector<std::string>{R"(project-access-changed {"deniedProjectIds":[]})",
                                                   R"(project-access-changed {"deniedProjectIds":[")" +
                                                       project_id(1000) + R"("]})"}));
  // A second chunk refused leaves the first one stored.
  exec("DELETE FROM project_access_grants");
  int requests = 0;
  platform.on_request("/v1/sync/project-access", [&](const std::string&) {
    if (++requests == 1) platform.fail_next("/v1/sync/project-access", {500, ""});
  });
  auto r = cb::pull_project_access(app, generation);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Synchronisation interrompue. Les opérations locales sont conservées ; réessayez.");
  EXPECT_EQ(count("SELECT count(*) FROM project_access_grants"), 1000);
  // A reply that comes after the generation moved stores nothing.
  exec("DELETE FROM project_access_grants");
  platform.on_request("/v1/sync/project-access", {});
  r = cb::pull_project_access(app, generation + 7);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Profil changé ; réponse ignorée.");
  EXPECT_EQ(count("SELECT count(*) FROM project_access_grants"), 0);
}

// A chunk holds up to a thousand projects: exactly a thousand go in one request, on the refresh as on the pull.
TEST_F(AccessRefresh, AThousandProjectsAreAskedInOneRequest) {
  grant(0, 1000);
  ASSERT_TRUE(cb::ensure_central_session(app));
  auto bodies = platform.bodies("/v1/sync/project-access");
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(json::parse(bodies[0])["projects"].size(), 1000u);

  sessions.need.reset();
  platform.clear_log();
  std::string sql;
  for (int i = 0; i < 1000; ++i) sql += "INSERT INTO sync_bases VALUES('project','" + project_id(i) + "','{\"revision\":1}');";
  exec("BEGIN;" + sql + "COMMIT;");
  ASSERT_TRUE(cb::pull_project_access(app, qv::cloud::session_generation()));
  bodies = platform.bodies("/v1/sync/project-access");
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(json::parse(bodies[0])["projects"].size(), 1000u);
}

// A page issued up to a minute ahead of this workstation's clock is stored; one second more and the refresh
// and the pull name the clock, store nothing, and the refresh expires the access. The page stored at 60 s is as
// far ahead then: the refusal says the projects stay closed meanwhile.
TEST_F(AccessRefresh, APageAMinuteAheadIsKeptOneSecondMoreNamesTheClock) {
  grant(0, 2);
  exec("INSERT INTO sync_bases VALUES('project','" + project_id(0) + "','{\"revision\":1}')");
  const std::string stored = "SELECT count(*) FROM project_access_grants WHERE expires_at=" + std::to_string(platform.now + 86'400);
  for (const bool pull : {false, true}) {
    for (const std::int64_t ahead : {60, 61}) {
      SCOPED_TRACE(std::string(pull ? "pull " : "refresh ") + std::to_string(ahead));
      exec("UPDATE project_access_grants SET expires_at=4102444800");
      clock.set_wall_seconds(platform.now - ahead);
      events.seen.clear();
      const qv::Status r = refresh_or_pull(pull);
      if (ahead == 60) {
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_EQ(count(stored), pull ? 1 : 2);
        continue;
      }
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(),
                "L’horloge de ce poste retarde de 1 min 1 s sur l’heure de la plateforme. Remettez-la à l’heure pour "
                "synchroniser ; d’ici là, les chantiers de ce poste restent inaccessibles. Données conservées.");
      EXPECT_EQ(count(stored), 0);
      EXPECT_EQ(count("SELECT count(*) FROM project_access_grants WHERE expires_at<>0"), pull ? 2 : 0);
    }
  }
}

// Every 2xx answer is the page, 299 included; 300 is not, for the session's refresh and for the pull alike.
TEST_F(AccessRefresh, EveryTwoHundredStatusIsThePageAndThreeHundredIsNot) {
  grant(0, 1);
  exec("INSERT INTO sync_bases VALUES('project','" + project_id(0) + "','{\"revision\":1}')");
  const json page = {{"organizationId", kOrganization},
                     {"accountId", kAccount},
                     {"authorizationRevision", 1},
                     {"issuedAt", platform.now},
                     {"expiresAt", platform.now + 86'400},
                     {"canCreateProjects", true},
                     {"decisions", {{{"projectId", project_id(0)}, {"allowed", true}, {"role", "responsable"}}}}};
  const std::string stored = "SELECT count(*) FROM project_access_grants WHERE expires_at=" + std::to_string(platform.now + 86'400);
  for (const bool pull : {false, true}) {
    for (const int status : {200, 299, 300}) {
      SCOPED_TRACE(std::string(pull ? "pull " : "refresh ") + std::to_string(status));
      exec("UPDATE project_access_grants SET expires_at=4102444800");
      platform.fail_next("/v1/sync/project-access", {status, page.dump()});
      const qv::Status r = refresh_or_pull(pull);
      if (status != 300) {
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_EQ(count(stored), 1);
        continue;
      }
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), "Synchronisation interrompue. Les opérations locales sont conservées ; réessayez.");
      EXPECT_EQ(count(stored), 0);
    }
  }
}

// A 401 on the access page renews the tokens once and asks again; a renewal refused is the platform's
// refusal (a revocation), a renewal that fails is its own error and revokes nothing. Any other answer renews
// nothing.
TEST_F(AccessRefresh, OnlyA401RenewsTheTokensAndOnlyARefusedRenewalRevokes) {
  grant(0, 2);
  platform.add_account("jeton-neuf", {kAccount, "Léa Petit", kDevice});
  struct Case {
    std::string name;
    int status;                            // the first answer to the page
    std::optional<std::string> renewed;    // the renewal's new token
    std::optional<qv::AppError> failure;   // the renewal's own failure
    std::string message;                   // empty when the refresh succeeds
    int requests, renewals, revocations;
  };
  const Case cases[] = {
      {"renewed", 401, "jeton-neuf", std::nullopt, "", 2, 1, 0},
      {"renewal refused", 401, std::nullopt, std::nullopt, "Session ou organisation refusée par la plateforme.", 1, 1, 1},
      {"renewal lost", 401, std::nullopt, qv::AppError::session("Serveur d’identité injoignable"),
       "Serveur d’identité injoignable", 1, 1, 0},
      {"forbidden", 403, "jeton-neuf", std::nullopt, "Session ou organisation refusée par la plateforme.", 1, 0, 1},
      {"answered", 200, "jeton-neuf", std::nullopt, "", 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rearm();
    sessions.token = "jeton-acces";
    sessions.renewed_token = c.renewed;
    sessions.renewal_error = c.failure;
    sessions.token_renewals = 0;
    sessions.revocations = 0;
    sessions.need = qv::cloud::AccessRefreshNeed{kAccount, "1", kOrganization};
    platform.clear_log();
    if (c.status != 200) platform.fail_next("/v1/sync/project-access", {c.status, ""});
    auto r = cb::ensure_central_session(app);
    if (c.message.empty()) {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(r->access_token, c.renewed && c.status == 401 ? *c.renewed : "jeton-acces");
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.message);
    }
    EXPECT_EQ(platform.count("/v1/sync/project-access"), static_cast<std::size_t>(c.requests));
    EXPECT_EQ(sessions.token_renewals, c.renewals);
    EXPECT_EQ(sessions.revocations, c.revocations);
  }
}

// A failed refresh also ends the creation right it had stored: a project creation asks for a synchronisation.
TEST_F(AccessRefresh, AFailedRefreshEndsTheCreationRightToo) {
  ASSERT_TRUE(cb::ensure_central_session(app));
  EXPECT_TRUE(qv::guards::can_create_project(*db, clock));
  platform.authorization_revision = 2;
  ASSERT_FALSE(cb::ensure_central_session(app));
  auto refused = qv::guards::can_create_project(*db, clock);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), qv::guards::kCreationRightsStaleMessage);
}

// The central guard is checked again once the pages are in: a lock that comes meanwhile (during the permit's
// renewal, or while the pull's page is on its way) stores no page, and its refusal is the one given when the
// profile changed meanwhile too.
TEST_F(AccessRefresh, ALockThatComesDuringTheExchangeStoresNoPage) {
  grant(0, 2);
  exec("INSERT INTO sync_bases VALUES('project','" + project_id(0) + "','{\"revision\":1}')");
  const std::string stored = "SELECT count(*) FROM project_access_grants WHERE expires_at=" + std::to_string(platform.now + 86'400);
  for (const bool pull : {false, true}) {
    for (const bool profile_changed : {false, true}) {
      SCOPED_TRACE(std::string(pull ? "pull" : "refresh") + (profile_changed ? ", profile changed" : ""));
      rearm();
      exec("UPDATE project_access_grants SET expires_at=4102444800");
      const auto lock_guard = [this, profile_changed] {
        if (auto guard = process.guard()->write()) (*guard)->revoked = true;
        if (profile_changed) qv::cloud::bump_session_generation();
      };
      sessions.on_permit_renewal = pull ? std::function<void()>() : lock_guard;
      platform.on_request("/v1/sync/project-access", [lock_guard, pull](const std::string&) {
        if (pull) lock_guard();
      });
      const qv::Status r = refresh_or_pull(pull);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), qv::guards::kCentralLockedMessage);
      EXPECT_EQ(count(stored), 0);
    }
  }
}

// The guard comes first: a locked workstation asks its session source nothing and sends nothing.
TEST_F(AccessRefresh, ALockedGuardRefusesBeforeTheSessionIsAsked) {
  sessions.need.reset();
  if (auto guard = process.guard()->write()) (*guard)->revoked = true;
  auto r = cb::ensure_central_session(app);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), qv::guards::kCentralLockedMessage);
  EXPECT_EQ(sessions.calls, 0);
  EXPECT_TRUE(platform.seen().empty());
}

}  // namespace

}  // namespace unit_cloud_business_session
