// The central session in the field never stops the local work: through the ipc front, against the loopback
// identity server and platform, on clocks the test moves (the workstation's, which the account service and the
// guards read, and the peers', which their tokens, permits and "Date" follow). A browser sign-in left at any step
// keeps the account, its tokens and its offline permit; each answer of the identity server to a renewal has its
// outcome (asked again later with the same token, uncertain, refused); two 401s on a business route leave the
// local saves working; and every refusal that comes from the clock names it, with the gap, until the clock is
// right and an online check of the session has seen it.

#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "commands/cloud/account.hpp"
#include "domain/clock.hpp"
#include "support/central_account.hpp"

namespace unit_cloud_account_local_work {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using qv::test::req;

const std::string kReauthenticate = "La session centrale doit être réauthentifiée.";
const std::string kInterrupted =
    "Réauthentification requise après un renouvellement interrompu. Vos données sont conservées.";
const std::string kIdentityUnreachable =
    "Serveur d’identité injoignable : nouvel essai automatique. Vos données sont conservées.";
const std::string kCentralRefused = "Accès central refusé ; opérations conservées sur cet appareil.";

class Field : public qv::test::CentralAccount {
 protected:
  void SetUp() override {
    CentralAccount::SetUp();
    // The access pages are issued on the peers' time.
    platform.now = peers.unix_seconds();
    use_clocks();
  }
  void TearDown() override {
    // Nothing reads the test's clocks once it ends.
    ipc.reset();
    identity.clock = &qv::system_clock();
    identity.date_clock = &qv::system_clock();
    qv::process_state().use_clock(qv::system_clock());
  }
  void use_clocks() {
    ipc->app.cloud->clock = &workstation;
    qv::process_state().use_clock(workstation);
    identity.clock = &peers;
    identity.date_clock = &peers;
  }
  void restart() {
    start();
    use_clocks();
  }
  // Time passes for everyone.
  void wait_seconds(std::int64_t s) {
    workstation.advance_seconds(s);
    peers.advance_seconds(s);
  }
  fs::path marker() { return profile_db().parent_path() / "access-revoked.lock"; }
  static json error(const std::string& message) {
    return json({{"error", {{"code", "Session"}, {"message", message}}}});
  }
  // A project saved here: its id (empty, with a failure, when the save was refused).
  std::string saved(const std::string& number) {
    const json answer = save_project(number);
    EXPECT_TRUE(answer.contains("ok")) << number << " " << answer;
    return answer.value("ok", std::string());
  }
  json sync() { return one(req("business_sync_run")); }
  void expect_on_platform(const std::vector<std::string>& ids) {
    for (const std::string& id : ids) EXPECT_FALSE(platform.state("project", id).is_null()) << id;
  }
  // A fresh start, signed in and synchronised with a permit of an hour, and a project saved: its id.
  std::string signed_in_with_a_short_permit(const std::string& number) {
    identity.permit_lifetime = 3600;
    restart();
    platform.now = peers.unix_seconds();
    sign_in();
    EXPECT_TRUE(sync().contains("ok"));
    return saved(number);
  }
  // Stopped for two hours: the permit has ended; the next ones last a week.
  void stopped_past_the_permit() {
    ipc.reset();
    wait_seconds(7200);
    identity.permit_lifetime = 7 * 86'400;
    platform.now = peers.unix_seconds();
  }
  // One more project saved and synchronised: every project on the platform, no refresh token shown twice.
  void everything_goes_out(std::vector<std::string> ids, const std::string& number) {
    ids.push_back(saved(number));
    ASSERT_TRUE(sync().contains("ok"));
    expect_on_platform(ids);
    EXPECT_EQ(identity.reused_refresh_tokens(), std::vector<std::string>());
  }

  qv::ManualClock workstation{static_cast<std::int64_t>(std::time(nullptr))};
  qv::ManualClock peers{static_cast<std::int64_t>(std::time(nullptr))};
};

// ---- A sign-in left under way ----------------------------------------------------------------------------

struct Left {
  std::string name;
  bool at_browser;     // the browser never came back (else: the organisation was never chosen)
  bool closed;         // the sign-in window was closed (its cancel) before the program ended; else killed
  bool other_account;  // the sign-in was of another account than the one working here
};

void PrintTo(const Left& c, std::ostream* out) { *out << c.name; }

class ASignInLeftUnderWay : public Field, public ::testing::WithParamInterface<Left> {};

TEST_P(ASignInLeftUnderWay, KeepsTheAccountAndItsPermitAndARestartOfflineOpensTheProfileAndSaves) {
  const Left& c = GetParam();
  sign_in();
  ASSERT_TRUE(sync().contains("ok"));
  std::vector<std::string> ids{saved("AV-1")};
  if (c.other_account) next_sign_in_is_another_account();
  const std::size_t devices = identity.devices;

  if (c.at_browser) {
    browser.idle = true;
    const std::size_t opened = browser.opened.size();
    qv::Result<json> left = qv::fail(qv::AppError::session("pas encore"));
    std::thread waiting([&] { left = qv::commands::cloud::cloud_login(ipc->app); });
    for (int i = 0; i < 500 && browser.opened.size() == opened; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(one(req("cloud_cancel")), json({{"ok", nullptr}}));
    waiting.join();
    ASSERT_FALSE(left);
    EXPECT_EQ(left.error().message(), "Connexion annulée.");
  } else {
    const json view = one(req("cloud_login"));
    ASSERT_TRUE(view.contains("ok")) << view;
    EXPECT_FALSE(view["ok"].contains("user"));
    EXPECT_EQ(view["ok"]["principal"]["displayName"], c.other_account ? "Marc Roux" : "Léa Petit");
    EXPECT_EQ(view["ok"]["reauthenticationRequired"], false);
    if (c.closed) {
      EXPECT_EQ(one(req("cloud_cancel")), json({{"ok", nullptr}}));
    }
  }
  // Meanwhile the profile open here works on, and the known account is still the one working here.
  ids.push_back(saved("EN-1"));
  EXPECT_EQ(one(req("cloud_known_account"))["ok"]["displayName"], "Léa Petit");
  // A device is registered for an account new to this workstation only.
  EXPECT_EQ(identity.devices, devices + (c.other_account && !c.at_browser ? 1 : 0));

  restart();
  identity.go_offline();
  EXPECT_EQ(one(req("cloud_known_account"))["ok"]["displayName"], "Léa Petit");
  EXPECT_EQ(one(req("cloud_device_unlock")), json({{"ok", true}}));
  const json restored = one(req("cloud_restore"));
  ASSERT_TRUE(restored.contains("ok")) << restored;
  EXPECT_EQ(restored["ok"]["user"]["id"], identity.account_id);
  EXPECT_EQ(restored["ok"]["offline"], true);
  EXPECT_EQ(restored["ok"]["loginRequired"], false);
  ids.push_back(saved("HL-1"));

  // Back on the network, the same session goes on: its saves reach the platform, no sign-in asked.
  ASSERT_TRUE(identity.back_online());
  const json synced = sync();
  ASSERT_TRUE(synced.contains("ok")) << synced;
  expect_on_platform(ids);
  EXPECT_EQ(one(req("cloud_check"))["ok"]["reauthenticationRequired"], false);
  EXPECT_FALSE(fs::exists(marker()));
  EXPECT_EQ(identity.reused_refresh_tokens(), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(EveryStep, ASignInLeftUnderWay,
                         ::testing::Values(Left{"BrowserClosed", true, true, false},
                                           Left{"BrowserClosedOtherAccount", true, true, true},
                                           Left{"OrganisationClosed", false, true, false},
                                           Left{"OrganisationClosedOtherAccount", false, true, true},
                                           Left{"OrganisationKilled", false, false, false},
                                           Left{"OrganisationKilledOtherAccount", false, false, true}),
                         [](const auto& info) { return info.param.name; });

// Completed, the sign-in replaces the account's session in one go, and an account new to the workstation
// becomes the known one only then.
TEST_F(Field, ASignInCompletedWhenItsOrganisationIsChosen) {
  sign_in();
  next_sign_in_is_another_account();
  ASSERT_TRUE(one(req("cloud_login")).contains("ok"));
  EXPECT_EQ(one(req("cloud_known_account"))["ok"]["displayName"], "Léa Petit");
  const json opened = one(req("cloud_select_organization", {{"organization", identity.organization}}));
  ASSERT_TRUE(opened.contains("ok")) << opened;
  EXPECT_EQ(opened["ok"]["user"]["id"], kOtherAccountId);
  EXPECT_EQ(one(req("cloud_known_account"))["ok"]["displayName"], "Marc Roux");
  restart();
  identity.go_offline();
  EXPECT_EQ(one(req("cloud_restore"))["ok"]["user"]["id"], kOtherAccountId);
  ASSERT_TRUE(identity.back_online());
}

// A sign-in under way whose own renewal fails (refused, or its answer lost) fails there, and sends its token no
// more; the account in hand is left as it was, no new sign-in asked for it.
TEST_F(Field, ASignInUnderWayWhoseRenewalFailsLeavesTheAccountInHandAsItWas) {
  for (const bool lost : {false, true}) {
    SCOPED_TRACE(lost ? "lost" : "refused");
    restart();
    // Due within the local session's idle limit.
    identity.access_lifetime = 600;
    sign_in();
    ASSERT_TRUE(sync().contains("ok"));
    ASSERT_TRUE(one(req("cloud_login")).contains("ok"));
    wait_seconds(identity.access_lifetime);
    if (lost) {
      identity.lose_refresh_answers = 1;
    } else {
      identity.refresh_status = 400;
    }
    const json choose = req("cloud_select_organization", {{"organization", identity.organization}});
    const std::string answer = lost ? kInterrupted : kReauthenticate;
    EXPECT_EQ(one(choose), error(answer));
    identity.refresh_status = 0;
    const std::size_t asked = identity.count("/auth/token");
    EXPECT_EQ(one(choose), error(answer));
    EXPECT_EQ(identity.count("/auth/token"), asked);
    const json checked = one(req("cloud_check"));
    ASSERT_TRUE(checked.contains("ok")) << checked;
    EXPECT_EQ(checked["ok"]["offline"], false);
    EXPECT_EQ(checked["ok"]["reauthenticationRequired"], false);
    const json saved = save_project(lost ? "PL-2" : "PL-1");
    EXPECT_TRUE(saved.contains("ok")) << saved;
  }
  EXPECT_EQ(identity.reused_refresh_tokens(), std::vector<std::string>());
}

// ---- The identity server's answers to a renewal ----------------------------------------------------------

enum class Outcome { Retried, Uncertain, Refused };

struct RenewalAnswer {
  std::string name;
  int status;               // 0: the answer is lost after the request left
  std::string error;        // "error" of the answer (empty: the usual one of the status)
  int retry_after = 0;      // seconds the answer asks to wait (0: none)
  bool retry_as_date = false;
  std::string message;
  Outcome outcome;
  int held = -1;             // seconds the renewal is held back (-1: the wait asked)
  bool after_grant = false;  // the gateway in front answers the status once the server granted (rotated)
  bool garbled = false;      // granted (rotated), and answered with a body that holds no token
};

const RenewalAnswer kAnswers[] = {
    {"Status400InvalidGrant", 400, "invalid_grant", 0, false, kReauthenticate, Outcome::Refused},
    {"Status401", 401, "", 0, false, kReauthenticate, Outcome::Refused},
    {"Status400InvalidRequest", 400, "invalid_request", 0, false, kIdentityUnreachable, Outcome::Retried},
    {"Status429", 429, "", 0, false, kIdentityUnreachable, Outcome::Retried},
    {"Status429RetryAfterSeconds", 429, "", 90, false, kIdentityUnreachable, Outcome::Retried},
    {"Status503RetryAfterDate", 503, "", 90, true, kIdentityUnreachable, Outcome::Retried},
    // A server that asks for more than an hour is asked again after one.
    {"Status503RetryAfterBeyondAnHour", 503, "", 7200, false, kIdentityUnreachable, Outcome::Retried, 3600},
    {"Status500", 500, "", 0, false, kInterrupted, Outcome::Uncertain},
    // A gateway that gave up waiting: the identity server behind it may have rotated the token.
    {"Status502AfterTheGrant", 502, "", 0, false, kInterrupted, Outcome::Uncertain, -1, true},
    {"Status503", 503, "", 0, false, kIdentityUnreachable, Outcome::Retried},
    {"Status504AfterTheGrant", 504, "", 0, false, kInterrupted, Outcome::Uncertain, -1, true},
    {"CutAfterTheRequest", 0, "", 0, false, kInterrupted, Outcome::Uncertain},
    {"UnreadableAfterTheGrant", 200, "", 0, false, kInterrupted, Outcome::Uncertain, -1, false, true},
};

void PrintTo(const RenewalAnswer& a, std::ostream* out) { *out << a.name; }

// Why the renewal is sent: the tokens are due, or the platform refused the token in hand (401).
enum class Trigger { Due, AfterA401 };
void PrintTo(Trigger t, std::ostream* out) { *out << (t == Trigger::Due ? "due" : "after a 401"); }

class ARenewalAnswer : public Field, public ::testing::WithParamInterface<std::tuple<RenewalAnswer, Trigger>> {};

TEST_P(ARenewalAnswer, HasItsOutcomeAndNeverStopsTheLocalWork) {
  const auto& [a, trigger] = GetParam();
  // As identity servers that rotate do, a refresh token shown again ends its whole family.
  identity.end_family_on_reuse = true;
  sign_in();
  ASSERT_TRUE(sync().contains("ok"));
  std::vector<std::string> ids{saved("RN-1")};
  const int grants = identity.refresh_grants;
  const std::size_t asked = identity.count("/auth/token");

  if (trigger == Trigger::Due) {
    wait_seconds(identity.access_lifetime - 30);
  } else {
    identity.expire_access_tokens();
  }
  if (a.status == 0) {
    identity.lose_refresh_answers = 1;
  } else if (a.garbled) {
    identity.garble_refresh_answers = 1;
  } else if (a.after_grant) {
    identity.gateway_status = a.status;
    identity.gateway_grants = 1;
  } else {
    identity.refresh_status = a.status;
    identity.refresh_error = a.error;
    if (a.retry_after != 0) {
      identity.refresh_retry_after = a.retry_as_date
                                         ? qv::fakes::IdentityServer::http_date(peers.unix_seconds() + a.retry_after)
                                         : std::to_string(a.retry_after);
    }
  }
  // Due with 30 s left, the access token in hand serves the synchronisation when the renewal cannot be had now;
  // refused by the platform (401), it cannot.
  const bool in_hand = trigger == Trigger::Due && a.outcome != Outcome::Refused;
  if (in_hand) {
    const json synced = sync();
    ASSERT_TRUE(synced.contains("ok")) << synced;
    expect_on_platform(ids);
  } else {
    EXPECT_EQ(sync(), error(a.message));
  }
  EXPECT_EQ(identity.count("/auth/token"), asked + 1);
  // The technician's saves go on whatever the answer.
  ids.push_back(saved("RN-2"));
  identity.refresh_status = 0;
  identity.refresh_error.clear();
  identity.refresh_retry_after.clear();
  // Then the token in hand ends.
  const int ended = in_hand ? 30 : 0;
  wait_seconds(ended);

  if (a.outcome == Outcome::Retried) {
    if (a.retry_after != 0) {
      // Not asked again before the wait the server asked for has passed, then asked with the same token.
      wait_seconds((a.held < 0 ? a.retry_after : a.held) - 1 - ended);
      EXPECT_EQ(sync(), error(kIdentityUnreachable));
      EXPECT_EQ(identity.count("/auth/token"), asked + 1);
      wait_seconds(1);
    }
    const json synced = sync();
    ASSERT_TRUE(synced.contains("ok")) << synced;
    EXPECT_EQ(identity.refresh_grants, grants + 1);
    expect_on_platform(ids);
    EXPECT_EQ(one(req("cloud_check"))["ok"]["reauthenticationRequired"], false);
  } else {
    // The token is never sent again: refused, it is gone; uncertain, the server may have rotated it.
    EXPECT_EQ(sync(), error(a.message));
    EXPECT_EQ(identity.count("/auth/token"), asked + 1);
    EXPECT_EQ(one(req("cloud_check"))["ok"]["reauthenticationRequired"], true);
  }
  EXPECT_EQ(identity.reused_refresh_tokens(), std::vector<std::string>());
  EXPECT_FALSE(fs::exists(marker()));
  ids.push_back(saved("RN-3"));

  // The offline permit stands for the next start, but for a refusal by the identity server.
  restart();
  identity.go_offline();
  const json restored = one(req("cloud_restore"));
  ASSERT_TRUE(restored.contains("ok")) << restored;
  if (a.outcome == Outcome::Refused) {
    EXPECT_EQ(restored["ok"]["loginRequired"], true);
  } else {
    EXPECT_EQ(restored["ok"]["user"]["id"], identity.account_id);
    EXPECT_EQ(restored["ok"]["offline"], true);
    ids.push_back(saved("RN-4"));
  }
  ASSERT_TRUE(identity.back_online());
  if (a.outcome != Outcome::Retried) {
    // One sign-in, and the saves of the whole story reach the platform.
    ASSERT_TRUE(sign_in().contains("user"));
    const json synced = sync();
    ASSERT_TRUE(synced.contains("ok")) << synced;
    expect_on_platform(ids);
    EXPECT_EQ(identity.reused_refresh_tokens(), std::vector<std::string>());
  }
}

INSTANTIATE_TEST_SUITE_P(EveryAnswer, ARenewalAnswer,
                         ::testing::Combine(::testing::ValuesIn(kAnswers),
                                            ::testing::Values(Trigger::Due, Trigger::AfterA401)),
                         [](const auto& info) {
                           return std::get<0>(info.param).name +
                                  (std::get<1>(info.param) == Trigger::Due ? "WhenDue" : "AfterA401");
                         });

// A 500 that asks to come back later: that token is never sent again (the server may have rotated it), and the
// token of the next sign-in waits the time asked too before its own renewal.
TEST_F(Field, AServerErrorThatAsksForAWaitHoldsTheNextSignInsRenewal) {
  sign_in();
  ASSERT_TRUE(sync().contains("ok"));
  identity.expire_access_tokens();
  identity.refresh_status = 500;
  identity.refresh_retry_after = "90";
  EXPECT_EQ(sync(), error(kInterrupted));
  identity.refresh_status = 0;
  identity.refresh_retry_after.clear();
  ASSERT_TRUE(sign_in().contains("user"));
  identity.expire_access_tokens();
  const std::size_t asked = identity.count("/auth/token");
  EXPECT_EQ(sync(), error(kIdentityUnreachable));
  EXPECT_EQ(identity.count("/auth/token"), asked);
  EXPECT_TRUE(save_project("RA-1").contains("ok"));
  wait_seconds(90);
  const json synced = sync();
  ASSERT_TRUE(synced.contains("ok")) << synced;
  EXPECT_EQ(identity.count("/auth/token"), asked + 1);
  EXPECT_EQ(identity.reused_refresh_tokens(), std::vector<std::string>());
}

// The identity server's answer to the code of a browser sign-in: one it cannot serve now says so (the user
// tries again later), any other refusal is the sign-in's.
TEST_F(Field, ASignInsCodeAnsweredByTheIdentityServerSaysWhetherToTryAgain) {
  const std::string refused = "Connexion refusée par le serveur d’identité. Réessayez ou contactez votre administrateur.";
  const std::pair<int, std::string> cases[] = {
      {400, refused},  {401, refused}, {403, refused}, {404, refused},
      {408, kIdentityUnreachable}, {429, kIdentityUnreachable}, {500, kIdentityUnreachable},
      {501, kIdentityUnreachable}, {502, kIdentityUnreachable}, {503, kIdentityUnreachable}, {504, kIdentityUnreachable},
  };
  for (const auto& [status, message] : cases) {
    SCOPED_TRACE(status);
    identity.refuse_next("/auth/token", status);
    EXPECT_EQ(one(req("cloud_login")), error(message));
  }
  EXPECT_TRUE(sign_in().contains("user"));
}

// ---- Two 401s on a business route ------------------------------------------------------------------------

struct BusinessRoute {
  std::string path;
  std::string command;
  bool with_project = false;  // the command names the synchronised project
  std::string message = kCentralRefused;
};

const BusinessRoute kBusinessRoutes[] = {
    {"/v1/projects/deleted", "business_sync_run"},
    {"/v1/sync/project-access", "business_sync_run"},
    {"/v1/sync/pull", "business_sync_run"},
    {"/v1/sync/push", "business_sync_run"},
    {"/v1/push/register", "push_register"},
    {"/v1/companies", "cloud_sync_companies"},
    // A 401 moves the session generation on: the team's answer, of the session before, is dropped.
    {"/v1/projects/team", "project_team", true, "Profil changé ; réponse ignorée."},
    {"/v1/projects/team/candidates", "project_team_candidates", true},
    {"/v1/projects/team/request", "project_team_request", true},
    {"/v1/projects/team/cancel", "project_team_cancel", true},
    {"/v1/projects/delete", "delete_project", true},
    {"/v1/business/knowledge/search", "project_knowledge_remote", true},
    // The tokens were renewed: the account's sessions page asks for no sign-in either.
    {"/v1/sessions", "cloud_sessions"},
};

void PrintTo(const BusinessRoute& r, std::ostream* out) { *out << r.path; }

class TwoRefusalsOnABusinessRoute : public Field, public ::testing::WithParamInterface<BusinessRoute> {};

TEST_P(TwoRefusalsOnABusinessRoute, LeaveTheLocalSavesWorkingAndTheNextSynchronisationGoesOn) {
  const BusinessRoute& route = GetParam();
  sign_in();
  ASSERT_TRUE(sync().contains("ok"));
  const std::string project = saved("BR-1");
  ASSERT_TRUE(sync().contains("ok"));
  std::vector<std::string> ids{project};
  // Something waits to be pushed.
  ids.push_back(saved("BR-2"));
  json args = json::object();
  if (route.command == "push_register") args = {{"platform", "android"}, {"token", "jeton-de-notification-0001"}};
  if (route.with_project) args = {{"projectId", project}};
  if (route.command == "project_team_candidates") args["query"] = "Marc";
  if (route.command == "project_team_request") {
    args.update({{"accountId", kOtherAccountId}, {"email", "marc.roux@exemple.fr"}, {"displayName", "Marc Roux"},
                 {"note", nullptr}});
  }
  if (route.command == "project_team_cancel") args["id"] = "88888888-8888-4888-8888-888888888888";
  if (route.command == "project_knowledge_remote") {
    args.update({{"action", "search"}, {"query", "signal"}, {"versionId", nullptr}, {"planId", nullptr},
                 {"expectedSha", nullptr}});
  }
  if (route.command == "delete_project") {
    // The deletion the platform refuses leaves the project where it is.
    args = {{"id", project}, {"revision", 1}, {"confirmation", "BR-1"}};
  }
  if (route.command == "cloud_sessions") args = {{"revoke", nullptr}};
  const int grants = identity.refresh_grants;

  // The token in hand and the renewed one are both refused there.
  identity.refuse_next(route.path, 401, 2);
  EXPECT_EQ(one(req(route.command, args)), error(route.message));
  EXPECT_EQ(identity.refresh_grants, grants + 1);
  // The technician never waits on the central session: saves and reads go on without a connection check.
  ids.push_back(saved("BR-3"));
  EXPECT_TRUE(one(req("list_projects"))["ok"].is_array());
  EXPECT_FALSE(fs::exists(marker()));
  const json synced = sync();
  ASSERT_TRUE(synced.contains("ok")) << synced;
  expect_on_platform(ids);
  EXPECT_EQ(one(req("cloud_check"))["ok"]["reauthenticationRequired"], false);
  EXPECT_EQ(identity.reused_refresh_tokens(), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(EveryRoute, TwoRefusalsOnABusinessRoute, ::testing::ValuesIn(kBusinessRoutes),
                         [](const auto& info) {
                           std::string name;
                           for (char c : info.param.path)
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           return name;
                         });

// The team of a project, after a 401: a renewal the identity server cannot serve now leaves the team kept on this
// workstation; a refused one moves the session on, so the team's answer is dropped, and the view asks for a new
// sign-in.
TEST_F(Field, TheTeamAfterA401AsksForASignInOnlyWhenTheRenewalIsRefused) {
  sign_in();
  ASSERT_TRUE(sync().contains("ok"));
  const std::string project = saved("EQ-1");
  ASSERT_TRUE(sync().contains("ok"));
  const json args = {{"projectId", project}};
  platform.set("/v1/projects/team",
               {200, R"({"members":[{"accountId":"55555555-5555-4555-8555-555555555555","displayName":"Léa Petit",)"
                     R"("role":"responsable"}],"requests":[]})"});
  const json online = one(req("project_team", args));
  ASSERT_TRUE(online.contains("ok")) << online;

  identity.refuse_next("/v1/projects/team", 401);
  identity.refresh_status = 503;
  const json kept = one(req("project_team", args));
  ASSERT_TRUE(kept.contains("ok")) << kept;
  EXPECT_EQ(kept["ok"]["offline"], true);
  EXPECT_EQ(kept["ok"]["members"], online["ok"]["members"]);
  identity.refresh_status = 0;

  identity.refuse_next("/v1/projects/team", 401);
  identity.refuse_refresh = true;
  EXPECT_EQ(one(req("project_team", args)), error("Profil changé ; réponse ignorée."));
  EXPECT_TRUE(save_project("EQ-2").contains("ok"));
  EXPECT_EQ(one(req("cloud_check"))["ok"]["reauthenticationRequired"], true);
}

// Two 401s on a business route when the account was revoked meanwhile: the check of the session that follows
// them at once finds the revocation, and the profile locks before any other call to the platform.
TEST_F(Field, TwoRefusalsOfASessionRevokedMeanwhileLockTheProfileAtOnce) {
  sign_in();
  ASSERT_TRUE(sync().contains("ok"));
  saved("RV-1");
  auto refused = std::make_shared<int>(0);
  identity.platform_routes = [this, refused](const httplib::Request& req, httplib::Response& res,
                                             const qv::fakes::IdentityServer::Caller& caller) {
    if (req.path == "/v1/sync/push" && *refused < 2) {
      // The account is revoked on the platform between the two refusals.
      if (++*refused == 2) identity.session_status = 403;
      res.status = 401;
      return;
    }
    platform.serve_as(req, res, {caller.account_id, "Léa PETIT", caller.device_id});
  };
  EXPECT_EQ(sync(), error(kCentralRefused));
  EXPECT_EQ(*refused, 2);
  EXPECT_TRUE(fs::exists(marker()));
  EXPECT_EQ(save_project("RV-2"),
            error("Accès central verrouillé, révoqué ou autorisation hors ligne expirée. Données conservées."));
}

// Two 401s on the offline permit, asked when the permit no longer matches the account (its revision moved on),
// are the platform's refusal of that request, as on the business routes: nothing is revoked, the profile stays
// open, the permit in hand stays, and the next synchronisation takes the new permit. Only the session check
// records a revocation.
TEST_F(Field, TwoRefusalsOfTheOfflinePermitRecordNoRevocation) {
  for (const std::string command : {"business_sync_run", "cloud_check"}) {
    SCOPED_TRACE(command);
    restart();
    sign_in();
    ASSERT_TRUE(sync().contains("ok"));
    std::vector<std::string> ids{saved(command == "cloud_check" ? "OP-1" : "OQ-1")};
    identity.principal["revision"] = identity.principal["revision"].get<int>() + 1;
    platform.authorization_revision = identity.principal["revision"].get<int>();
    const int grants = identity.refresh_grants;
    identity.refuse_next("/v1/offline-permit", 401, 2);
    const json answer = one(req(command));
    if (command == "cloud_check") {
      ASSERT_TRUE(answer.contains("ok")) << answer;
      EXPECT_EQ(answer["ok"]["offline"], false);
      EXPECT_EQ(answer["ok"]["accessRefreshRequired"], true);
    } else {
      EXPECT_EQ(answer, error(kCentralRefused));
    }
    EXPECT_EQ(identity.refresh_grants, grants + 1);
    EXPECT_FALSE(fs::exists(marker()));
    EXPECT_TRUE(one(req("list_projects"))["ok"].is_array());
    EXPECT_EQ(one(req("cloud_check"))["ok"]["reauthenticationRequired"], false);
    const json synced = sync();
    ASSERT_TRUE(synced.contains("ok")) << synced;
    ids.push_back(saved(command == "cloud_check" ? "OP-2" : "OQ-2"));
    ASSERT_TRUE(sync().contains("ok"));
    expect_on_platform(ids);
    // A restart offline opens the profile with the permit taken since.
    restart();
    identity.go_offline();
    EXPECT_EQ(one(req("cloud_restore"))["ok"]["offline"], true);
    ASSERT_TRUE(identity.back_online());
  }
  EXPECT_EQ(identity.reused_refresh_tokens(), std::vector<std::string>());
}

// A wait the identity server asked for while this clock ran 2 h ahead is counted on the monotonic clock: once the
// clock is set right, the renewal is asked again when the wait has passed, not 2 h later.
TEST_F(Field, AWaitAskedWhileTheClockRanAheadEndsWhenItsTimeHasPassed) {
  sign_in();
  ASSERT_TRUE(sync().contains("ok"));
  const std::string before = saved("RW-1");
  workstation.shift_wall_seconds(7200);
  identity.expire_access_tokens();
  identity.refresh_status = 429;
  identity.refresh_retry_after = "90";
  const std::size_t asked = identity.count("/auth/token");
  EXPECT_EQ(sync(), error(kIdentityUnreachable));
  EXPECT_EQ(identity.count("/auth/token"), asked + 1);
  identity.refresh_status = 0;
  identity.refresh_retry_after.clear();
  workstation.shift_wall_seconds(-7200);
  // The clock set back is freed by the next check (the renewal still held).
  EXPECT_EQ(one(req("cloud_check"))["ok"]["offline"], true);
  const std::string during = saved("RW-2");
  wait_seconds(89);
  EXPECT_EQ(sync(), error(kIdentityUnreachable));
  EXPECT_EQ(identity.count("/auth/token"), asked + 1);
  wait_seconds(1);
  const json synced = sync();
  ASSERT_TRUE(synced.contains("ok")) << synced;
  EXPECT_EQ(identity.count("/auth/token"), asked + 2);
  expect_on_platform({before, during});
  EXPECT_EQ(identity.reused_refresh_tokens(), std::vector<std::string>());
}

// A sign-in again of the account in hand keeps its organisation as the one to choose; a workstation new to the
// account keeps the device it registered, even when that first sign-in is left before its organisation.
TEST_F(Field, ASignInAgainKeepsTheOrganisationAndTheDeviceOfTheFirst) {
  ASSERT_TRUE(one(req("cloud_login")).contains("ok"));
  EXPECT_EQ(identity.devices, 1);
  restart();
  sign_in();
  EXPECT_EQ(identity.devices, 1);
  const json again = one(req("cloud_login"));
  ASSERT_TRUE(again.contains("ok")) << again;
  EXPECT_EQ(again["ok"]["organization"], identity.organization);
  EXPECT_EQ(identity.devices, 1);
}

// The organisation chosen again with the network gone: the permit in hand opens it, offline, up to its last
// second and not at its end.
TEST_F(Field, TheOrganisationChosenAgainOfflineOpensWithThePermitInHandUntilItEnds) {
  identity.permit_lifetime = 3600;
  sign_in();
  ASSERT_TRUE(sync().contains("ok"));
  identity.go_offline();
  const json choose = req("cloud_select_organization", {{"organization", identity.organization}});
  wait_seconds(3599);
  const json opened = one(choose);
  ASSERT_TRUE(opened.contains("ok")) << opened;
  EXPECT_EQ(opened["ok"]["offline"], true);
  EXPECT_EQ(opened["ok"]["user"]["id"], identity.account_id);
  saved("HO-1");
  wait_seconds(1);
  EXPECT_EQ(one(choose), error(kIdentityUnreachable));
  // Ended, the authorisation says so: the clock is right.
  EXPECT_EQ(save_project("HO-2"),
            error("Accès central verrouillé, révoqué ou autorisation hors ligne expirée. Données conservées."));
  ASSERT_TRUE(identity.back_online());
}

// A workstation a minute behind the platform, the most it may be: its access pages are taken, its saves go on.
TEST_F(Field, AWorkstationAMinuteBehindThePlatformWorksOn) {
  workstation.shift_wall_seconds(-60);
  sign_in();
  const json synced = sync();
  ASSERT_TRUE(synced.contains("ok")) << synced;
  saved("RT-4");
}

// ---- Clocks ----------------------------------------------------------------------------------------------

const std::string kAfterCheck =
    ". Remettez-la à l’heure : l’accès reprend à la prochaine vérification de la connexion. Données conservées.";

const std::string kRightAgain =
    "L’horloge de ce poste est de nouveau à l’heure : l’accès reprend à la prochaine vérification de la connexion. "
    "Données conservées.";

// The clock was 2 min ahead of the platform, then set back while the program runs: the guard sees it go back.
// Set right, the refusal says the clock is right now and the next check of the connection frees it, online or
// not; set back too far, the refusal names the gap, and no check frees it until the clock is put right.
TEST_F(Field, AClockSetBackWhileRunningIsFreedByTheNextCheckOnceRight) {
  for (const bool online : {true, false}) {
    SCOPED_TRACE(online ? "online" : "offline");
    restart();
    workstation.shift_wall_seconds(120);
    sign_in();
    ASSERT_TRUE(sync().contains("ok"));
    const std::string before = saved(online ? "HG-1" : "HH-1");
    if (!online) identity.go_offline();
    // 5 min too far: behind what this clock showed by 7 min, and by 5 min behind the platform's time, which a
    // check online sets in its place.
    workstation.shift_wall_seconds(-420);
    const auto behind = [](const std::string& gap) {
      return "L’horloge de ce poste retarde de " + gap + " sur l’heure déjà constatée" + kAfterCheck;
    };
    EXPECT_EQ(save_project("HG-2"), error(behind("7 min")));
    EXPECT_EQ(one(req("cloud_check"))["ok"]["offline"], !online);
    EXPECT_EQ(one(req("list_companies")), error(behind(online ? "5 min" : "7 min")));
    workstation.shift_wall_seconds(300);
    EXPECT_EQ(save_project("HG-2"), error(kRightAgain));
    EXPECT_EQ(one(req("list_companies")), error(kRightAgain));
    // The projects' listing holds the project back in those words rather than failing whole.
    const json listed = one(req("list_projects"));
    ASSERT_TRUE(listed.contains("ok")) << listed;
    EXPECT_FALSE(listed["ok"].empty());
    for (const json& project : listed["ok"]) EXPECT_EQ(project["refusal"], kRightAgain);
    const json checked = one(req("cloud_check"));
    ASSERT_TRUE(checked.contains("ok")) << checked;
    EXPECT_EQ(checked["ok"]["offline"], !online);
    const std::string after = saved(online ? "HG-3" : "HH-3");
    if (!online) {
      ASSERT_TRUE(identity.back_online());
    }
    ASSERT_TRUE(sync().contains("ok"));
    expect_on_platform({before, after});
  }
}

// A clock that ran 97 h ahead and was put right: freed by the next check, or by a sign-in.
TEST_F(Field, AClockPutRightAfterRunningAheadIsFreedByACheckOrASignIn) {
  for (const bool by_sign_in : {false, true}) {
    SCOPED_TRACE(by_sign_in ? "sign-in" : "check");
    sign_in();
    workstation.shift_wall_seconds(97 * 3600);
    ASSERT_TRUE(one(req("list_companies")).contains("ok"));
    workstation.shift_wall_seconds(-97 * 3600);
    EXPECT_EQ(one(req("list_companies")), error(kRightAgain));
    if (by_sign_in) {
      sign_in();
    } else {
      ASSERT_EQ(one(req("cloud_check"))["ok"]["offline"], false);
    }
    ASSERT_TRUE(sync().contains("ok"));
    EXPECT_TRUE(save_project(by_sign_in ? "HA-2" : "HA-1").contains("ok"));
    restart();
  }
}

// The platform's "Date" at most 60 s ahead of this clock is kept as the platform's time: a clock that then ran
// ahead and was put right is told it is right again. One second more and the stamp is this clock's alone: the
// same clock put right is refused for the gap to the time it showed.
TEST_F(Field, APlatformDateAtTheToleranceIsKeptAsThePlatformsTime) {
  const std::pair<std::int64_t, bool> cases[] = {{60, true}, {61, false}};
  for (const auto& [ahead, kept] : cases) {
    SCOPED_TRACE(ahead);
    restart();
    qv::ManualClock dates{peers.unix_seconds() + ahead};
    identity.date_clock = &dates;
    sign_in();
    workstation.shift_wall_seconds(97 * 3600);
    ASSERT_TRUE(one(req("list_companies")).contains("ok"));
    workstation.shift_wall_seconds(-97 * 3600);
    EXPECT_EQ(one(req("list_companies")),
              error(kept ? kRightAgain : "L’horloge de ce poste retarde de 4 jours 1 h sur l’heure déjà constatée" + kAfterCheck));
    identity.date_clock = &peers;
  }
}

// Offline, a clock set back and then put nearly right is freed by the next check when it is at most 60 s behind
// the time it should show (the signed-in time plus what has run since): at 60 s the local work goes on, at 61 s
// it stays refused.
TEST_F(Field, AClockPutNearlyRightOfflineIsFreedWithinTheTolerance) {
  const std::pair<std::int64_t, bool> cases[] = {{60, true}, {61, false}};
  for (const auto& [behind, freed] : cases) {
    SCOPED_TRACE(behind);
    restart();
    sign_in();
    ASSERT_TRUE(sync().contains("ok"));
    identity.go_offline();
    workstation.shift_wall_seconds(-420);
    ASSERT_TRUE(one(req("list_companies")).contains("error"));
    workstation.shift_wall_seconds(420 - behind);
    const json checked = one(req("cloud_check"));
    ASSERT_TRUE(checked.contains("ok")) << checked;
    EXPECT_EQ(checked["ok"]["offline"], true);
    const json listed = one(req("list_companies"));
    EXPECT_EQ(listed.contains("ok"), freed) << listed;
    ASSERT_TRUE(identity.back_online());
  }
}

// A platform whose time runs ahead of this workstation's clock, because the workstation's was set behind between
// two runs (61 s, 2 min, 1 h; the platform's "Date" given or not) or the platform's "Date" is ahead (61 s, 24 h):
// no check of the session and no sign-in locks the local work, reads and saves included. Only the
// synchronisation of a workstation behind waits for its clock (the platform's new access pages are issued ahead
// of it), and says so.
TEST_F(Field, APlatformAheadOfThisClockNeverLocksTheLocalWork) {
  struct Case {
    std::string name;
    std::int64_t behind;      // the workstation's clock behind the peers'
    std::int64_t date_ahead;  // the platform's "Date" ahead of the peers' time
    bool dated = true;
    std::string gap;  // the synchronisation's refusal names it (empty: the synchronisation goes on)
  };
  const Case cases[] = {
      {"clock 61 s behind", 61, 0, true, "1 min 1 s"},
      {"clock 2 min behind", 120, 0, true, "2 min"},
      {"clock 1 h behind", 3600, 0, true, "1 h"},
      {"clock 90 s behind, no Date", 90, 0, false, "1 min 30 s"},
      {"Date 61 s ahead", 0, 61, true, ""},
      {"Date 24 h ahead", 0, 86'400, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string number = "PA" + std::to_string(&c - cases) + "-";
    restart();
    platform.now = peers.unix_seconds();
    sign_in();
    ASSERT_TRUE(sync().contains("ok"));
    std::vector<std::string> ids{saved(number + "1")};
    ASSERT_TRUE(sync().contains("ok"));
    wait_seconds(7200);
    restart();
    qv::ManualClock dates{peers.unix_seconds() + c.date_ahead};
    identity.date_clock = c.dated ? &dates : nullptr;
    workstation.shift_wall_seconds(-c.behind);
    const json restored = one(req("cloud_restore"));
    ASSERT_TRUE(restored.contains("ok")) << restored;
    EXPECT_EQ(restored["ok"]["offline"], false);
    ids.push_back(saved(number + "2"));
    EXPECT_TRUE(one(req("list_projects"))["ok"].is_array());
    platform.now = peers.unix_seconds();
    if (c.gap.empty()) {
      ASSERT_TRUE(sync().contains("ok"));
    } else {
      EXPECT_EQ(sync(), error("L’horloge de ce poste retarde de " + c.gap +
                              " sur l’heure de la plateforme. Remettez-la à l’heure pour synchroniser ; le travail sur "
                              "ce poste continue. Données conservées."));
    }
    const json checked = one(req("cloud_check"));
    ASSERT_TRUE(checked.contains("ok")) << checked;
    EXPECT_EQ(checked["ok"]["offline"], false);
    ids.push_back(saved(number + "3"));
    sign_in();
    ids.push_back(saved(number + "4"));
    EXPECT_TRUE(one(req("list_projects"))["ok"].is_array());
    // Put right, the workstation synchronises all it saved.
    workstation.shift_wall_seconds(c.behind);
    const json synced = sync();
    ASSERT_TRUE(synced.contains("ok")) << synced;
    expect_on_platform(ids);
    identity.date_clock = &peers;
  }
}

// A clock past the permit's end: the saves and a sign-in name the clock (not an ended authorisation, not the
// identity server), until it is put right.
TEST_F(Field, AClockPastThePermitsEndIsNamedBySavesAndBySignIn) {
  sign_in();
  ASSERT_TRUE(sync().contains("ok"));
  workstation.shift_wall_seconds(8 * 86'400);
  EXPECT_EQ(save_project("PF-1"), error("L’horloge de ce poste avance de 8 jours sur l’heure de la plateforme" + kAfterCheck));
  ASSERT_TRUE(one(req("cloud_check")).contains("ok"));
  EXPECT_EQ(save_project("PF-1"), error("L’horloge de ce poste avance de 8 jours sur l’heure de la plateforme" + kAfterCheck));
  EXPECT_EQ(one(req("cloud_login")),
            error("L’horloge de ce poste avance de 8 jours sur l’heure du serveur d’identité. Remettez-la à l’heure, puis "
                  "reconnectez-vous. Données conservées."));
  workstation.shift_wall_seconds(-8 * 86'400);
  ASSERT_EQ(one(req("cloud_check"))["ok"]["offline"], false);
  EXPECT_TRUE(save_project("PF-2").contains("ok"));
  EXPECT_TRUE(sign_in().contains("user"));
}

// The session checked again at once after two 401s is kept as the platform answered it: an account renamed
// while the token was renewed is the account this workstation opens next.
TEST_F(Field, TheSessionCheckedAgainAfterTwo401sIsKept) {
  sign_in();
  ASSERT_TRUE(sync().contains("ok"));
  identity.after_refresh_grant = [this] { identity.principal["displayName"] = "Léa Petit-Martin"; };
  identity.refuse_next("/v1/push/register", 401, 2);
  EXPECT_EQ(one(req("push_register", {{"platform", "android"}, {"token", "jeton-de-notification-0001"}})),
            error(kCentralRefused));
  identity.after_refresh_grant = nullptr;
  EXPECT_EQ(one(req("cloud_known_account"))["ok"]["displayName"], "Léa Petit-Martin");
}

// An identity token ended on arrival names the clock only past the allowed skew: at exactly 60 s ahead of the
// identity server's "Date" the sign-in is refused as any ended token is, one second more and the clock is named.
TEST_F(Field, ASignInNamesTheClockOnlyPastTheAllowedSkew) {
  struct Case {
    std::int64_t ahead;
    std::string answer;
  };
  const Case cases[] = {
      {60, "Connexion refusée par le serveur d’identité. Réessayez ou contactez votre administrateur."},
      {61, "L’horloge de ce poste avance de 1 min 1 s sur l’heure du serveur d’identité. Remettez-la à l’heure, puis "
           "reconnectez-vous. Données conservées."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ahead);
    restart();
    // The tokens are issued on a time long past, their "Date" on one just behind the workstation's.
    qv::ManualClock issued{workstation.unix_seconds() - 2000};
    identity.clock = &issued;
    peers.set_wall_seconds(workstation.unix_seconds() - c.ahead);
    EXPECT_EQ(one(req("cloud_login")), error(c.answer));
    identity.clock = &peers;
  }
}

// A permit ended as it arrives, though the platform gave it to last, names the clock only past the tolerance:
// issued exactly 60 s before this workstation's time it is refused as any ended permit is, one second more and the
// clock is named. A permit that ends at this very second has ended; one given with no life at all names no clock.
TEST_F(Field, APermitEndedOnArrivalNamesTheClockOnlyPastTheTolerance) {
  const std::string ended = "Autorisation hors ligne non liée à ce profil";
  struct Case {
    std::int64_t lifetime;
    std::int64_t ahead;
    std::string answer;
  };
  const Case cases[] = {
      {30, 60, ended},
      {30, 61,
       "L’horloge de ce poste avance de 1 min 1 s sur l’heure de la plateforme. Remettez-la à l’heure, puis "
       "reconnectez-vous. Données conservées."},
      {30, 30, ended},
      {0, 0, ended},
      {0, 61, ended},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lifetime) + " s given, " + std::to_string(c.ahead) + " s ahead");
    identity.permit_lifetime = c.lifetime;
    restart();
    peers.set_wall_seconds(workstation.unix_seconds() - c.ahead);
    ASSERT_TRUE(one(req("cloud_login")).contains("ok"));
    EXPECT_EQ(one(req("cloud_select_organization", {{"organization", identity.organization}})), error(c.answer));
  }
}

// ---- The gate when the clock is why ----------------------------------------------------------------------

json forbidden(const std::string& message) { return json({{"error", {{"code", "Forbidden"}, {"message", message}}}}); }

const std::string kProjectsOnceRight = ". Remettez-la à l’heure : l’accès aux chantiers reprend aussitôt. Données conservées.";

// A project of this workstation that the platform has accepted (its grant stored here).
class ClockGate : public Field {
 protected:
  std::string synced_project(const std::string& number) {
    const std::string id = saved(number);
    EXPECT_TRUE(sync().contains("ok"));
    EXPECT_TRUE(sync().contains("ok"));
    return id;
  }
  json read(const std::string& project) { return one(req("list_project_records", {{"projectId", project}})); }
  json blocked() {
    const json checked = one(req("cloud_check"));
    EXPECT_TRUE(checked.contains("ok")) << checked;
    return checked.contains("ok") ? checked["ok"]["blocked"] : json("no answer");
  }
};

// A workstation synchronised with the right time, then set back between two runs (an NTP correction, a clock set
// by hand): the page stored here lies in this clock's future. Every project command, reads included, names the
// clock and its gap, and so do the synchronisation (which says the projects stay closed meanwhile) and the
// connection check; a browser sign-in does not free it, the clock put right does, at once, and nothing is lost.
TEST_F(ClockGate, AClockSetBackBetweenRunsIsNamedByEveryProjectCommandUntilItIsRight) {
  struct Case {
    std::string name;
    std::int64_t back;
    bool online;
    std::string gap;
  };
  const Case cases[] = {
      {"2 min, online", 120, true, "2 min"},
      {"1 h, online", 3600, true, "1 h"},
      {"2 min, offline", 120, false, "2 min"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string number = "CB" + std::to_string(&c - cases) + "-";
    restart();
    platform.now = peers.unix_seconds();
    sign_in();
    ASSERT_TRUE(sync().contains("ok"));
    const std::string project = synced_project(number + "1");
    restart();
    workstation.shift_wall_seconds(-c.back);
    if (!c.online) identity.go_offline();
    const json restored = one(req("cloud_restore"));
    ASSERT_TRUE(restored.contains("ok")) << restored;
    // Online, the platform's time gives the gap; offline, the time of the page stored here does.
    const std::string refusal = "L’horloge de ce poste retarde de " + c.gap + " sur " +
                                (c.online ? "l’heure de la plateforme" : "l’heure déjà constatée") + kProjectsOnceRight;
    EXPECT_EQ(read(project), forbidden(refusal));
    EXPECT_EQ(save_project(number + "2"), forbidden(refusal));
    EXPECT_EQ(blocked(), json({{"reason", "clock"}, {"message", refusal}}));
    if (c.online) {
      EXPECT_EQ(sync(), error("L’horloge de ce poste retarde de " + c.gap +
                              " sur l’heure de la plateforme. Remettez-la à l’heure pour synchroniser ; d’ici là, les "
                              "chantiers de ce poste restent inaccessibles. Données conservées."));
      sign_in();
      EXPECT_EQ(read(project), forbidden(refusal));
    } else {
      ASSERT_TRUE(identity.back_online());
    }
    workstation.shift_wall_seconds(c.back);
    EXPECT_TRUE(read(project).contains("ok"));
    const std::string later = saved(number + "3");
    EXPECT_EQ(blocked(), json(nullptr));
    ASSERT_TRUE(sync().contains("ok"));
    expect_on_platform({project, later});
  }
}

// A new workstation whose clock is 2 min behind from its first sign-in: no page can be stored. The creation of a
// project, the synchronisation and the connection check name the clock, and a synchronisation once it is right
// opens the work.
TEST_F(ClockGate, ANewWorkstationBehindFromItsFirstSignInIsToldTheClockThenSynchronises) {
  workstation.shift_wall_seconds(-120);
  sign_in();
  const std::string refusal =
      "L’horloge de ce poste retarde de 2 min sur l’heure de la plateforme. Remettez-la à l’heure, puis synchronisez "
      "pour recevoir l’autorisation des chantiers. Données conservées.";
  EXPECT_EQ(sync(), error("L’horloge de ce poste retarde de 2 min sur l’heure de la plateforme. Remettez-la à l’heure "
                          "pour synchroniser ; d’ici là, les chantiers de ce poste restent inaccessibles. Données "
                          "conservées."));
  EXPECT_EQ(save_project("NW-1"), forbidden(refusal));
  EXPECT_EQ(blocked(), json({{"reason", "clock"}, {"message", refusal}}));
  workstation.shift_wall_seconds(120);
  // Right, but nothing stored yet: the creation right waits for the synchronisation, as it says.
  EXPECT_EQ(save_project("NW-1"),
            forbidden("Vos droits de création de chantiers doivent être synchronisés. Cliquez sur Synchronisation dans "
                      "l’application, puis réessayez. Vos données et modifications en attente sont conservées."));
  EXPECT_EQ(blocked(), json(nullptr));
  ASSERT_TRUE(sync().contains("ok"));
  const std::string project = saved("NW-1");
  ASSERT_TRUE(sync().contains("ok"));
  expect_on_platform({project});
}

// A clock 97 h ahead: the page has ended by this clock, not by the platform's time. The project names the clock;
// set back right, the guard says it is right again until the next check.
TEST_F(ClockGate, AClockRunningAheadPastThePagesEndNamesTheClock) {
  sign_in();
  ASSERT_TRUE(sync().contains("ok"));
  const std::string project = synced_project("AH-1");
  // The platform's time moves on from the page's issue.
  wait_seconds(100);
  workstation.shift_wall_seconds(97 * 3600);
  const std::string refusal = "L’horloge de ce poste avance de 4 jours 1 h sur l’heure de la plateforme" + kAfterCheck;
  EXPECT_EQ(read(project), forbidden(refusal));
  EXPECT_EQ(save_project("AH-2"), forbidden(refusal));
  EXPECT_EQ(blocked(), json({{"reason", "clock"}, {"message", refusal}}));
  // The listing keeps the project, with the same words.
  const auto listed = [&] {
    const json answer = one(req("list_projects"));
    EXPECT_TRUE(answer.contains("ok") && answer["ok"].size() == 1 && answer["ok"][0]["id"] == project) << answer;
    return answer.contains("ok") && answer["ok"].size() == 1 ? answer["ok"][0] : json();
  };
  EXPECT_EQ(listed()["refusal"], refusal);
  workstation.shift_wall_seconds(-97 * 3600);
  // Right again, until the next check: the listing still holds the project back, now in those words.
  EXPECT_EQ(listed()["refusal"], kRightAgain);
  EXPECT_EQ(read(project), error(kRightAgain));
  EXPECT_EQ(blocked(), json(nullptr));
  EXPECT_TRUE(read(project).contains("ok"));
  EXPECT_EQ(listed()["refusal"], json(nullptr));
}

// The page came 60 s ahead of this clock, its tolerance, and the clock was then set back 30 s, within the
// guard's: the clock agrees with the platform, so the refusal says that time frees it, and it does, to the second.
TEST_F(ClockGate, APageIssuedAheadOfARightClockIsFreedByTheWaitItNames) {
  platform.now = peers.unix_seconds() + 60;
  sign_in();
  ASSERT_TRUE(sync().contains("ok"));
  const std::string project = synced_project("AV-1");
  workstation.shift_wall_seconds(-30);
  EXPECT_EQ(read(project), forbidden("L’horloge de ce poste retarde de 1 min 30 s sur l’heure de l’autorisation des "
                                     "chantiers, émise en avance : l’accès reprend de lui-même dans 30 s. Données "
                                     "conservées."));
  wait_seconds(29);
  EXPECT_EQ(read(project), forbidden("L’horloge de ce poste retarde de 1 min 1 s sur l’heure de l’autorisation des "
                                     "chantiers, émise en avance : l’accès reprend de lui-même dans 1 s. Données "
                                     "conservées."));
  wait_seconds(1);
  EXPECT_TRUE(read(project).contains("ok"));
}

// A clock set right again after running ahead: at exactly 60 s behind the time it should show, it is told it is
// right again; one second more and the gap to the time it showed is named.
TEST_F(Field, AClockSetRightAgainIsToldSoUpToTheTolerance) {
  const std::pair<std::int64_t, std::string> cases[] = {
      {60, kRightAgain},
      {61, "L’horloge de ce poste retarde de 2 h 1 min sur l’heure déjà constatée" + kAfterCheck},
  };
  for (const auto& [behind, answer] : cases) {
    SCOPED_TRACE(behind);
    restart();
    sign_in();
    workstation.shift_wall_seconds(7200);
    ASSERT_TRUE(one(req("list_companies")).contains("ok"));
    workstation.shift_wall_seconds(-7200 - behind);
    EXPECT_EQ(one(req("list_companies")), error(answer));
  }
}

// ---- A suspend -------------------------------------------------------------------------------------------

const std::string kAccessToSynchronise =
    "Autorisation des chantiers à synchroniser : les chantiers de ce poste sont refusés jusqu’à la prochaine "
    "synchronisation. Données conservées.";
const std::string kCreationToSynchronise =
    "Vos droits de création de chantiers doivent être synchronisés. Cliquez sur Synchronisation dans l’application, "
    "puis réessayez. Vos données et modifications en attente sont conservées.";
const std::string kAccessRefused =
    "Chantier non autorisé ou habilitation locale à synchroniser. Les données et modifications en attente sont "
    "conservées.";

// A workstation asleep offline longer than its permit's remaining days (the wall and boot clocks moved on 192 h,
// the monotonic clock unmoved, as a Linux suspend leaves them): its clock is right, and the refusal is the ended
// permit's, which the connection check tells too; back online, the check renews the permit and nothing is lost.
TEST_F(Field, ASuspendPastThePermitsEndIsAnEndedPermitNotAClock) {
  sign_in();
  ASSERT_TRUE(sync().contains("ok"));
  const std::string before = saved("SU-1");
  identity.go_offline();
  workstation.suspend_seconds(192 * 3600);
  peers.advance_seconds(192 * 3600);
  EXPECT_EQ(save_project("SU-2"), error(qv::test::kLocked));
  const json checked = one(req("cloud_check"));
  ASSERT_TRUE(checked.contains("ok")) << checked;
  EXPECT_EQ(checked["ok"]["offline"], true);
  EXPECT_EQ(checked["ok"]["blocked"],
            json({{"reason", "expired"},
                  {"message", "Autorisation hors ligne expirée : les commandes de ce poste sont refusées jusqu’à son "
                              "renouvellement par la plateforme, à une vérification de la connexion en ligne ou à une "
                              "nouvelle connexion au compte central. Données conservées."}}));
  ASSERT_TRUE(identity.back_online());
  const json online = one(req("cloud_check"));
  ASSERT_TRUE(online.contains("ok")) << online;
  EXPECT_EQ(online["ok"]["offline"], false);
  // The page stored before the sleep has ended too: the check says the projects wait for the synchronisation,
  // which brings the next.
  EXPECT_EQ(online["ok"]["blocked"], json({{"reason", "access"}, {"message", kAccessToSynchronise}}));
  EXPECT_EQ(save_project("SU-2"), forbidden(kCreationToSynchronise));
  platform.now = peers.unix_seconds();
  ASSERT_TRUE(sync().contains("ok"));
  EXPECT_EQ(one(req("cloud_check"))["ok"]["blocked"], json(nullptr));
  const std::string after = saved("SU-2");
  ASSERT_TRUE(sync().contains("ok"));
  expect_on_platform({before, after});
  EXPECT_EQ(identity.reused_refresh_tokens(), std::vector<std::string>());
}

// ---- What the connection check tells --------------------------------------------------------------------

// A 403 on the offline permit records a revocation: every command is refused from then on. The next check, whose
// permit the platform gives again, does not answer a verified connection: it names the revocation and what lifts
// it, a sign-in that the platform accepts, after which the work goes on.
TEST_F(Field, TheCheckAfterA403OnThePermitTellsTheRevocationAndWhatLiftsIt) {
  identity.permit_lifetime = 2 * 86'400;
  sign_in();
  ASSERT_TRUE(sync().contains("ok"));
  const std::string before = saved("RP-1");
  identity.refuse_next("/v1/offline-permit", 403);
  EXPECT_EQ(sync(), error(qv::test::kRevoked));
  EXPECT_EQ(save_project("RP-2"), error(qv::test::kLocked));
  const json checked = one(req("cloud_check"));
  ASSERT_TRUE(checked.contains("ok")) << checked;
  EXPECT_EQ(checked["ok"]["blocked"],
            json({{"reason", "revoked"},
                  {"message", "Accès révoqué par la plateforme : les commandes de ce poste sont refusées jusqu’à une "
                              "nouvelle connexion au compte central que la plateforme accepte. Données conservées."}}));
  sign_in();
  EXPECT_EQ(one(req("cloud_check"))["ok"]["blocked"], json(nullptr));
  const std::string after = saved("RP-2");
  ASSERT_TRUE(sync().contains("ok"));
  expect_on_platform({before, after});
}

// ---- A restart after the permit ended --------------------------------------------------------------------

// Restarted after the permit ended while the program was stopped: the refresh token in hand renews the session
// and the permit, and the profile opens without a browser; only a refused renewal, or one that cannot be had,
// asks for the browser, and then one sign-in brings every save to the platform.
TEST_F(Field, ARestartAfterThePermitEndedTriesTheRefreshTokenInHand) {
  enum class Renewal { Granted, Refused, Unreachable, PlatformUnreachable, Uncertain, PermitRefused };
  const std::pair<Renewal, std::string> cases[] = {
      {Renewal::Granted, "granted"},
      {Renewal::Refused, "refused (invalid_grant)"},
      {Renewal::Unreachable, "identity server out of reach"},
      {Renewal::PlatformUnreachable, "renewed, the platform unable to check the session (503)"},
      {Renewal::Uncertain, "an earlier answer lost"},
      {Renewal::PermitRefused, "renewed, the permit refused (403)"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& [renewal, name] = cases[i];
    SCOPED_TRACE(name);
    const std::string number = "RS" + std::to_string(i) + "-";
    std::vector<std::string> ids{signed_in_with_a_short_permit(number + "1")};
    if (renewal == Renewal::Uncertain) {
      identity.expire_access_tokens();
      identity.lose_refresh_answers = 1;
      EXPECT_EQ(sync(), error(kInterrupted));
    }
    stopped_past_the_permit();
    if (renewal == Renewal::Refused) identity.refresh_status = 400;
    if (renewal == Renewal::Unreachable) identity.identity_status = 503;
    if (renewal == Renewal::PlatformUnreachable) identity.session_status = 503;
    if (renewal == Renewal::PermitRefused) identity.refuse_next("/v1/offline-permit", 403);
    restart();
    const std::size_t asked = identity.count("/auth/token");
    const json restored = one(req("cloud_restore"));
    identity.refresh_status = 0;
    identity.identity_status = 0;
    identity.session_status = 200;
    // Only a token that may be sent is: not one whose earlier answer was lost, nor to a server that cannot be had.
    const bool sent = renewal != Renewal::Uncertain && renewal != Renewal::Unreachable;
    EXPECT_EQ(identity.count("/auth/token"), asked + (sent ? 1 : 0));
    if (renewal == Renewal::PermitRefused) {
      // The platform refused this device its permit: recorded as a revocation, which a sign-in lifts.
      EXPECT_EQ(restored, error(qv::test::kRevoked));
      EXPECT_TRUE(fs::exists(marker()));
      ASSERT_TRUE(sign_in().contains("user"));
      EXPECT_FALSE(fs::exists(marker()));
      ids.push_back(saved(number + "2"));
      ASSERT_TRUE(sync().contains("ok"));
      expect_on_platform(ids);
      continue;
    }
    ASSERT_TRUE(restored.contains("ok")) << restored;
    if (renewal == Renewal::Granted) {
      EXPECT_EQ(restored["ok"]["user"]["id"], identity.account_id);
      EXPECT_EQ(restored["ok"]["offline"], false);
      EXPECT_EQ(restored["ok"]["loginRequired"], false);
      EXPECT_GT(restored["ok"]["expiresAt"].get<std::int64_t>(), workstation.unix_seconds() + 86'400);
    } else {
      // Only out of reach, nothing granted: the profile waits for a later try, no sign-in asked.
      const bool waits = renewal == Renewal::Unreachable || renewal == Renewal::PlatformUnreachable;
      EXPECT_EQ(restored["ok"]["loginRequired"], !waits);
      EXPECT_EQ(restored["ok"]["blocked"]["reason"], waits ? "renewal" : "unbound");
      EXPECT_FALSE(restored["ok"].contains("user"));
      // Offline only when nothing answered: the identity server that refused the token did.
      EXPECT_EQ(restored["ok"]["offline"], renewal != Renewal::Refused);
      const json checked = one(req("cloud_check"));
      ASSERT_TRUE(checked.contains("ok")) << checked;
      if (renewal == Renewal::Unreachable || renewal == Renewal::PlatformUnreachable) {
        // The peers are back: the check renews the session and the permit, and opens the profile it
        // renewed them for.
        ASSERT_TRUE(checked["ok"].contains("user")) << checked;
        EXPECT_EQ(checked["ok"]["user"]["id"], identity.account_id);
        EXPECT_EQ(checked["ok"]["blocked"], json(nullptr));
      } else {
        // Nothing opened: the connection check says so, and what opens it.
        EXPECT_FALSE(checked["ok"].contains("user"));
        EXPECT_EQ(checked["ok"]["blocked"],
                  json({{"reason", "unbound"},
                        {"message", "Espace central non ouvert sur ce poste : les commandes sont refusées jusqu’à "
                                    "l’ouverture de votre espace par la connexion au compte central. Données "
                                    "conservées."}}));
        ASSERT_TRUE(sign_in().contains("user"));
      }
    }
    everything_goes_out(ids, number + "2");
  }
}

// ---- Smaller -------------------------------------------------------------------------------------------------

// A 403 on the account's sessions is the platform's answer, not a server out of reach: the session is asked again
// (whose own refusal would be the answer), and the refusal of the sessions is answered; nothing is revoked.
TEST_F(Field, A403OnTheSessionsIsTheResourcesRefusal) {
  sign_in();
  ASSERT_TRUE(sync().contains("ok"));
  const json list = req("cloud_sessions", {{"revoke", nullptr}});
  ASSERT_TRUE(one(list).contains("ok"));
  const std::size_t checks = identity.count("/v1/session");
  identity.refuse_next("/v1/sessions", 403);
  EXPECT_EQ(one(list), forbidden("Accès aux sessions de ce compte refusé par la plateforme. Les chantiers et les "
                                 "données conservées restent inchangés."));
  EXPECT_EQ(identity.count("/v1/session"), checks + 2);
  EXPECT_TRUE(save_project("SE-1").contains("ok"));
}

// A renewal deferred for the token of one sign-in does not hold back the renewal of the next sign-in's token.
TEST_F(Field, ARenewalDeferralEndsWithTheTokenItWasFor) {
  identity.access_lifetime = 600;
  sign_in();
  ASSERT_TRUE(sync().contains("ok"));
  wait_seconds(570);
  identity.refresh_status = 503;
  // Due, unavailable: the token in hand serves, the renewal waits for its end.
  ASSERT_TRUE(sync().contains("ok"));
  identity.refresh_status = 0;
  // The next sign-in's token is due at once.
  identity.access_lifetime = 20;
  const int grants = identity.refresh_grants;
  sign_in();
  EXPECT_EQ(identity.refresh_grants, grants + 1);
  ASSERT_TRUE(sync().contains("ok"));
  EXPECT_EQ(identity.reused_refresh_tokens(), std::vector<std::string>());
}


// ---- The synchronisation names the clock ----------------------------------------------------------------

// A clock 97 h ahead, within the permit, running or restarted: the platform's new page has ended by this clock
// alone. The synchronisation names the clock as the gate does (not the access refusal, which would ask for a
// synchronisation); put right, the next check frees it, and nothing is lost.
TEST_F(ClockGate, ASynchronisationWithTheClockDaysAheadNamesTheClockAsTheGateDoes) {
  for (const bool restarted : {false, true}) {
    SCOPED_TRACE(restarted ? "restarted" : "running");
    const std::string number = restarted ? "DR-" : "DA-";
    restart();
    platform.now = peers.unix_seconds();
    sign_in();
    ASSERT_TRUE(sync().contains("ok"));
    const std::string project = synced_project(number + "1");
    wait_seconds(100);
    platform.now = peers.unix_seconds();
    if (restarted) restart();
    workstation.shift_wall_seconds(97 * 3600);
    if (restarted) {
      const json restored = one(req("cloud_restore"));
      ASSERT_TRUE(restored.contains("ok")) << restored;
      EXPECT_EQ(restored["ok"]["offline"], false);
    }
    const std::string refusal = "L’horloge de ce poste avance de 4 jours 1 h sur l’heure de la plateforme" + kAfterCheck;
    EXPECT_EQ(sync(), error(refusal));
    EXPECT_EQ(read(project), forbidden(refusal));
    EXPECT_EQ(blocked(), json({{"reason", "clock"}, {"message", refusal}}));
    EXPECT_EQ(sync(), error(refusal));
    workstation.shift_wall_seconds(-97 * 3600);
    ASSERT_EQ(one(req("cloud_check"))["ok"]["offline"], false);
    EXPECT_EQ(blocked(), json(nullptr));
    const std::string later = saved(number + "2");
    ASSERT_TRUE(sync().contains("ok"));
    ASSERT_TRUE(sync().contains("ok"));
    expect_on_platform({project, later});
  }
}

// The platform's clock set back 2 min after it sent the page stored here: its new page is older, which is
// refused. The synchronisation says the platform's clock went back and that it goes on by itself once that time
// has passed; the local work goes on meanwhile, and then the synchronisation takes the page.
TEST_F(ClockGate, APlatformWhoseClockWentBackIsNamedByTheSynchronisation) {
  sign_in();
  ASSERT_TRUE(sync().contains("ok"));
  const std::string project = synced_project("PB-1");
  qv::ManualClock platform_clock{peers.unix_seconds() - 120};
  identity.date_clock = &platform_clock;
  platform.now = platform_clock.unix_seconds();
  EXPECT_EQ(sync(), error("L’horloge de la plateforme a reculé : l’autorisation des chantiers qu’elle envoie est "
                          "antérieure de 2 min à celle déjà reçue sur ce poste. La synchronisation reprend d’elle-même "
                          "dans 2 min ; le travail sur ce poste continue. Données conservées."));
  EXPECT_TRUE(read(project).contains("ok"));
  const std::string later = saved("PB-2");
  EXPECT_EQ(blocked(), json(nullptr));
  // An older page of a lower revision, or one with the platform's time past the stored page, is no clock's
  // doing: the access refusal.
  const std::int64_t revision = platform.authorization_revision;
  platform.authorization_revision = revision - 1;
  EXPECT_EQ(sync(), forbidden(kAccessRefused));
  platform.authorization_revision = revision;
  platform_clock.advance_seconds(200);
  EXPECT_EQ(sync(), forbidden(kAccessRefused));
  platform_clock.advance_seconds(-80);
  platform.now = platform_clock.unix_seconds();
  ASSERT_TRUE(sync().contains("ok"));
  ASSERT_TRUE(sync().contains("ok"));
  expect_on_platform({project, later});
  identity.date_clock = &peers;
}

// A first page that has ended by this clock, which runs ahead of the platform's "Date": named for the clock only
// past the tolerance, and only while the page still holds by the platform's time (a page ended for the platform
// too is no clock's doing: the access refusal).
TEST_F(ClockGate, AFirstPageEndedByThisClockNamesItOnlyPastTheTolerance) {
  struct Case {
    std::string name;
    std::int64_t ahead;      // this clock ahead of the platform's "Date"
    std::int64_t page_left;  // the page's life left by the platform's time (negative: ended for it too)
    bool clock;
  };
  const Case cases[] = {
      {"60 s ahead, the page ending in 30 s", 60, 30, false},
      {"61 s ahead, the page ending in 30 s", 61, 30, true},
      {"2 min ahead, the page ended 30 s ago by the platform's time", 120, -30, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    workstation.set_wall_seconds(peers.unix_seconds() + c.ahead);
    platform.now = peers.unix_seconds() - 86'400 + c.page_left;
    sign_in();
    const json synced = sync();
    if (c.clock) {
      EXPECT_EQ(synced, error("L’horloge de ce poste avance de 1 min 1 s sur l’heure de la plateforme" + kAfterCheck));
    } else {
      EXPECT_EQ(synced, forbidden(kAccessRefused));
    }
    workstation.set_wall_seconds(peers.unix_seconds());
  }
}

// ---- A restart with the clock ahead past the permit -----------------------------------------------------

// Restarted with the clock set 192 h ahead while the program was stopped (the platform up and right): the permit
// has ended by this clock, and so has the one the platform gives now, by this clock alone. The restore renews the
// session and opens the profile, not offline, and tells the clock with its gap, as the saves, the
// synchronisation and the check do; the clock put right, the next check frees it, as a running workstation's.
TEST_F(Field, ARestartWithTheClockDaysAheadPastThePermitNamesTheClock) {
  sign_in();
  ASSERT_TRUE(sync().contains("ok"));
  const std::string before = saved("CA-1");
  ASSERT_TRUE(sync().contains("ok"));
  restart();
  workstation.shift_wall_seconds(192 * 3600);
  const int grants = identity.refresh_grants;
  const json restored = one(req("cloud_restore"));
  ASSERT_TRUE(restored.contains("ok")) << restored;
  EXPECT_EQ(identity.refresh_grants, grants + 1);
  const std::string refusal = "L’horloge de ce poste avance de 8 jours sur l’heure de la plateforme" + kAfterCheck;
  const json clock = {{"reason", "clock"}, {"message", refusal}};
  EXPECT_EQ(restored["ok"]["offline"], false);
  EXPECT_EQ(restored["ok"]["loginRequired"], false);
  EXPECT_EQ(restored["ok"]["user"]["id"], identity.account_id);
  EXPECT_EQ(restored["ok"]["blocked"], clock);
  EXPECT_EQ(save_project("CA-2"), error(refusal));
  EXPECT_EQ(sync(), error(refusal));
  const json checked = one(req("cloud_check"));
  ASSERT_TRUE(checked.contains("ok")) << checked;
  EXPECT_EQ(checked["ok"]["offline"], false);
  EXPECT_EQ(checked["ok"]["blocked"], clock);
  workstation.shift_wall_seconds(-192 * 3600);
  const json freed = one(req("cloud_check"));
  ASSERT_TRUE(freed.contains("ok")) << freed;
  EXPECT_EQ(freed["ok"]["blocked"], json(nullptr));
  const std::string after = saved("CA-2");
  ASSERT_TRUE(sync().contains("ok"));
  expect_on_platform({before, after});
  EXPECT_EQ(identity.reused_refresh_tokens(), std::vector<std::string>());
}

// ---- The synchronisation after a suspend -----------------------------------------------------------------

// Woken after a suspend past the permit's end: the synchronisation, the one command the user presses, renews the
// permit itself as a check would when the platform answers, then takes the new page; with the network gone, its
// refusal is the ended permit's, as the saves'.
TEST_F(Field, TheSynchronisationAfterASuspendPastThePermitRenewsItItself) {
  enum class Woken { Online, Offline, PermitRefused };
  const std::pair<Woken, std::string> cases[] = {
      {Woken::Online, "online"}, {Woken::Offline, "offline"}, {Woken::PermitRefused, "the permit refused (403)"}};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& [woken, name] = cases[i];
    SCOPED_TRACE(name);
    const std::string number = "SW" + std::to_string(i) + "-";
    restart();
    platform.now = peers.unix_seconds();
    sign_in();
    ASSERT_TRUE(sync().contains("ok"));
    const std::string before = saved(number + "1");
    ASSERT_TRUE(sync().contains("ok"));
    if (woken == Woken::Offline) identity.go_offline();
    workstation.suspend_seconds(192 * 3600);
    peers.advance_seconds(192 * 3600);
    platform.now = peers.unix_seconds();
    EXPECT_EQ(save_project(number + "2"), error(qv::test::kLocked));
    if (woken == Woken::PermitRefused) {
      // Refused its permit, the device is revoked: recorded, and a sign-in lifts it.
      identity.refuse_next("/v1/offline-permit", 403);
      EXPECT_EQ(sync(), error(qv::test::kRevoked));
      EXPECT_TRUE(fs::exists(marker()));
      ASSERT_TRUE(sign_in().contains("user"));
      ASSERT_TRUE(sync().contains("ok"));
    } else {
      if (woken == Woken::Offline) {
        EXPECT_EQ(sync(), error(qv::test::kLocked));
        EXPECT_EQ(save_project(number + "2"), error(qv::test::kLocked));
        ASSERT_TRUE(identity.back_online());
      }
      const json synced = sync();
      ASSERT_TRUE(synced.contains("ok")) << synced;
      // The renewed permit is kept with the account: a program ended at once opens offline with it.
      restart();
      identity.go_offline();
      EXPECT_EQ(one(req("cloud_restore"))["ok"]["user"]["id"], identity.account_id);
      ASSERT_TRUE(identity.back_online());
    }
    EXPECT_EQ(one(req("cloud_check"))["ok"]["blocked"], json(nullptr));
    const std::string after = saved(number + "2");
    ASSERT_TRUE(sync().contains("ok"));
    expect_on_platform({before, after});
    EXPECT_EQ(identity.reused_refresh_tokens(), std::vector<std::string>());
    // The renewed permit is the account's: a restart offline opens the profile with it.
    restart();
    identity.go_offline();
    const json restored = one(req("cloud_restore"));
    ASSERT_TRUE(restored.contains("ok")) << restored;
    EXPECT_EQ(restored["ok"]["user"]["id"], identity.account_id);
    ASSERT_TRUE(identity.back_online());
  }
}

// ---- A restart after the permit ended, the session revoked meanwhile -------------------------------------

// Restarted after the permit ended while the platform revoked the session meanwhile (its session check refuses,
// 401 to a renewed token or 403): the restore answers the revocation, not a sign-in view, records it (the marker,
// and a restart again answers it), and one sign-in that the platform accepts lifts it.
TEST_F(Field, ARestartAfterThePermitEndedWhileTheSessionWasRevokedAnswersTheRevocation) {
  for (const int status : {401, 403}) {
    SCOPED_TRACE(status);
    const std::string number = "RV" + std::to_string(status) + "-";
    identity.permit_lifetime = 3600;
    restart();
    platform.now = peers.unix_seconds();
    sign_in();
    ASSERT_TRUE(sync().contains("ok"));
    const std::string before = saved(number + "1");
    ipc.reset();
    wait_seconds(7200);
    identity.permit_lifetime = 7 * 86'400;
    platform.now = peers.unix_seconds();
    identity.session_status = status;
    restart();
    EXPECT_EQ(one(req("cloud_restore")), error(qv::test::kRevoked));
    EXPECT_TRUE(fs::exists(marker()));
    restart();
    EXPECT_EQ(one(req("cloud_restore")), error(qv::test::kRevoked));
    EXPECT_EQ(one(req("cloud_device_unlock")), json({{"ok", false}}));
    identity.session_status = 200;
    ASSERT_TRUE(sign_in().contains("user"));
    EXPECT_FALSE(fs::exists(marker()));
    const std::string after = saved(number + "2");
    ASSERT_TRUE(sync().contains("ok"));
    expect_on_platform({before, after});
  }
  EXPECT_EQ(identity.reused_refresh_tokens(), std::vector<std::string>());
}

// A session locked here stays locked through a connection check that renews the permit: the check opens only a
// profile that a restart left closed.
TEST_F(Field, ACheckThatRenewsThePermitLeavesALockedSessionLocked) {
  identity.permit_lifetime = 2 * 86'400;
  sign_in();
  ASSERT_TRUE(sync().contains("ok"));
  ASSERT_TRUE(one(req("lock_session")).contains("ok"));
  EXPECT_TRUE(one(req("current_user")).contains("error"));
  const int permits = identity.permits;
  const json checked = one(req("cloud_check"));
  ASSERT_TRUE(checked.contains("ok")) << checked;
  EXPECT_EQ(identity.permits, permits + 1);
  EXPECT_FALSE(checked["ok"].contains("user"));
  EXPECT_TRUE(one(req("current_user")).contains("error"));
  EXPECT_TRUE(save_project("LK-1").contains("error"));
}

// A profile that a restore left closed, opened since by the check that renewed its permit, by a sign-in or by a
// restore again: once its session is locked, no later check opens it again.
TEST_F(Field, AProfileALeftClosedRestoreOpenedSinceStaysLockedOnceLocked) {
  enum class Opener { Check, SignIn, Restore };
  const std::pair<Opener, std::string> cases[] = {
      {Opener::Check, "the check"}, {Opener::SignIn, "a sign-in"}, {Opener::Restore, "a restore again"}};
  for (const auto& [opener, name] : cases) {
    SCOPED_TRACE(name);
    identity.permit_lifetime = 3600;
    restart();
    platform.now = peers.unix_seconds();
    sign_in();
    ASSERT_TRUE(sync().contains("ok"));
    ipc.reset();
    wait_seconds(7200);
    // Every permit from now on ends within the days a check renews it ahead.
    identity.permit_lifetime = 2 * 86'400;
    identity.identity_status = 503;
    restart();
    const json left = one(req("cloud_restore"));
    ASSERT_TRUE(left.contains("ok")) << left;
    ASSERT_FALSE(left["ok"].contains("user"));
    ASSERT_EQ(left["ok"]["blocked"]["reason"], "renewal");
    identity.identity_status = 0;
    if (opener == Opener::Check) {
      ASSERT_TRUE(one(req("cloud_check"))["ok"].contains("user"));
    } else if (opener == Opener::SignIn) {
      ASSERT_TRUE(sign_in().contains("user"));
    } else {
      ASSERT_TRUE(one(req("cloud_restore"))["ok"].contains("user"));
    }
    ASSERT_TRUE(one(req("lock_session")).contains("ok"));
    const int permits = identity.permits;
    const json checked = one(req("cloud_check"));
    ASSERT_TRUE(checked.contains("ok")) << checked;
    EXPECT_EQ(identity.permits, permits + 1);
    EXPECT_FALSE(checked["ok"].contains("user"));
    EXPECT_TRUE(one(req("current_user")).contains("error"));
  }
}

// ---- The clock set back offline --------------------------------------------------------------------------

// Offline, the clock set back 2 h behind the time already seen: the check tells the clock with the refusal's own
// text, at every check (not the ended authorisation, though the refusal zeroed it), until the clock is right.
TEST_F(Field, OfflineWithTheClockSetBackTheCheckTellsTheClock) {
  sign_in();
  ASSERT_TRUE(sync().contains("ok"));
  const std::string before = saved("OB-1");
  identity.go_offline();
  workstation.shift_wall_seconds(-7200);
  const std::string refusal = "L’horloge de ce poste retarde de 2 h sur l’heure déjà constatée" + kAfterCheck;
  EXPECT_EQ(save_project("OB-2"), error(refusal));
  for (int i = 0; i < 2; ++i) {
    const json checked = one(req("cloud_check"));
    ASSERT_TRUE(checked.contains("ok")) << checked;
    EXPECT_EQ(checked["ok"]["offline"], true);
    EXPECT_EQ(checked["ok"]["blocked"], json({{"reason", "clock"}, {"message", refusal}}));
  }
  workstation.shift_wall_seconds(7200);
  const json freed = one(req("cloud_check"));
  ASSERT_TRUE(freed.contains("ok")) << freed;
  EXPECT_EQ(freed["ok"]["blocked"], json(nullptr));
  const std::string after = saved("OB-2");
  ASSERT_TRUE(identity.back_online());
  ASSERT_TRUE(sync().contains("ok"));
  expect_on_platform({before, after});
}

// ---- The renewal deferral --------------------------------------------------------------------------------

// A renewal due with 30 s left that the identity server cannot serve waits, on the boot clock, for the end of
// the token in hand: not asked again before (the token serves), and asked again once that time has passed,
// a suspend included, even with the wall clock set back within the tolerance meanwhile, before the platform is
// asked with the ended token.
TEST_F(Field, ARenewalDeferralIsCountedOnTheBootClock) {
  identity.access_lifetime = 600;
  sign_in();
  ASSERT_TRUE(sync().contains("ok"));
  wait_seconds(570);
  identity.refresh_status = 503;
  ASSERT_TRUE(sync().contains("ok"));
  const std::size_t asked = identity.count("/auth/token");
  wait_seconds(10);
  // The session checks of a synchronisation that needs no renewal.
  const std::size_t checks_before = identity.count("/v1/session");
  ASSERT_TRUE(sync().contains("ok"));
  const std::size_t per_sync = identity.count("/v1/session") - checks_before;
  EXPECT_EQ(identity.count("/auth/token"), asked);
  identity.refresh_status = 0;
  // Asleep 40 s, past the token's end; the wall clock then set back 50 s, so that by it the token has 10 s left.
  workstation.suspend_seconds(40);
  peers.advance_seconds(40);
  workstation.shift_wall_seconds(-50);
  const int grants = identity.refresh_grants;
  const std::size_t checks = identity.count("/v1/session");
  ASSERT_TRUE(sync().contains("ok"));
  EXPECT_EQ(identity.refresh_grants, grants + 1);
  // Renewed before the session checks, none of which the ended token made refuse first.
  EXPECT_EQ(identity.count("/v1/session"), checks + per_sync);
  EXPECT_EQ(identity.reused_refresh_tokens(), std::vector<std::string>());
}

// New tokens from a renewal end a deferral, as a sign-in's do: after a deferred renewal, a token the platform
// refused is renewed at once (forced), and that short-lived new token is renewed when due, not held back until
// the end of the token the deferral was for.
TEST_F(Field, NewTokensFromARenewalEndTheDeferral) {
  identity.access_lifetime = 600;
  sign_in();
  ASSERT_TRUE(sync().contains("ok"));
  wait_seconds(570);
  identity.refresh_status = 503;
  ASSERT_TRUE(sync().contains("ok"));
  identity.refresh_status = 0;
  // The new token lives 45 s: due 15 s after its grant, before the end of the token the deferral was for.
  identity.access_lifetime = 45;
  identity.expire_access_tokens();
  const int grants = identity.refresh_grants;
  ASSERT_TRUE(sync().contains("ok"));
  EXPECT_EQ(identity.refresh_grants, grants + 1);
  wait_seconds(20);
  ASSERT_TRUE(sync().contains("ok"));
  EXPECT_EQ(identity.refresh_grants, grants + 2);
  EXPECT_EQ(identity.reused_refresh_tokens(), std::vector<std::string>());
}

// ---- A renewal whose answer was lost, on its second path -------------------------------------------------

// The permit no longer matches the account (its revision moved on) and the platform refuses it once (401): the
// tokens are renewed on the way, inside the access refresh, and that answer is lost. The refresh token is kept as
// uncertain: never sent again, by this process or after a restart, and one sign-in brings the saves through.
TEST_F(Field, ARenewalLostInsideTheAccessRefreshIsNeverSentAgain) {
  identity.end_family_on_reuse = true;
  sign_in();
  ASSERT_TRUE(sync().contains("ok"));
  std::vector<std::string> ids{saved("LR-1")};
  identity.principal["revision"] = identity.principal["revision"].get<int>() + 1;
  platform.authorization_revision = identity.principal["revision"].get<int>();
  identity.refuse_next("/v1/offline-permit", 401);
  identity.lose_refresh_answers = 1;
  const std::size_t asked = identity.count("/auth/token");
  EXPECT_EQ(sync(), error(kInterrupted));
  EXPECT_EQ(identity.count("/auth/token"), asked + 1);
  EXPECT_EQ(sync(), error(kInterrupted));
  EXPECT_EQ(one(req("cloud_check"))["ok"]["reauthenticationRequired"], true);
  EXPECT_EQ(identity.count("/auth/token"), asked + 1);
  restart();
  ASSERT_TRUE(one(req("cloud_restore")).contains("ok"));
  EXPECT_EQ(sync(), error(kInterrupted));
  EXPECT_EQ(identity.count("/auth/token"), asked + 1);
  EXPECT_EQ(identity.reused_refresh_tokens(), std::vector<std::string>());
  ASSERT_TRUE(sign_in().contains("user"));
  ASSERT_TRUE(sync().contains("ok"));
  ids.push_back(saved("LR-2"));
  ASSERT_TRUE(sync().contains("ok"));
  expect_on_platform(ids);
  EXPECT_EQ(identity.reused_refresh_tokens(), std::vector<std::string>());
}

// ---- A restart whose renewal waits -------------------------------------------------------------------------

std::string renewal_waits(bool identity_server, const std::string& wait) {
  return std::string("Autorisation hors ligne à renouveler : ") +
         (identity_server ? "le serveur d’identité ne répond pas" : "la plateforme ne répond pas") +
         " pour l’instant. Nouvel essai automatique " +
         (wait.empty() ? "à la prochaine vérification de la connexion" : "dans " + wait) +
         " ; vous pouvez aussi vous reconnecter au compte central. Données conservées.";
}

// The permit ended while the program was stopped, and at the restart the renewal of the tokens cannot be had. Only
// out of reach (503, 429 with its wait, 408, a token endpoint where nothing listens: nothing granted, nothing
// rotated), the restore asks for no sign-in: the profile waits, the view says so and when it is tried again, and the
// next check past that wait renews with the same token and opens the profile. What may have rotated the token (a
// gateway's 502 or 504, an answer lost on the way) asks for a new sign-in, and the token is never sent again.
TEST_F(Field, ARenewalOutOfReachAtARestartWaitsAndIsTriedAgain) {
  struct Case {
    std::string name;
    std::function<void(qv::fakes::IdentityServer&)> set;
    bool waits;
    std::string wait;  // as the message gives it
    int grants;        // refresh grants the restore sends
  };
  const Case cases[] = {
      {"503 from the identity server", [](auto& s) { s.identity_status = 503; }, true, "", 0},
      {"429 with Retry-After 60",
       [](auto& s) {
         s.refresh_status = 429;
         s.refresh_retry_after = "60";
       },
       true, "1 min", 1},
      {"408", [](auto& s) { s.refresh_status = 408; }, true, "", 1},
      {"nothing listens at the token endpoint", [](auto& s) { s.token_endpoint = "http://127.0.0.1:9/token"; }, true,
       "", 0},
      {"renewed, the permit refused once (401) and the renewal after it 503",
       [](auto& s) {
         s.refuse_next("/v1/offline-permit", 401);
         s.after_refresh_grant = [&s] { s.refresh_status = 503; };
       },
       true, "", 2},
      {"a gateway's 502 after the grant", [](auto& s) {
         s.gateway_grants = 1;
         s.gateway_status = 502;
       },
       false, "", 1},
      {"a gateway's 504 after the grant", [](auto& s) {
         s.gateway_grants = 1;
         s.gateway_status = 504;
       },
       false, "", 1},
      {"the answer lost on the way", [](auto& s) { s.lose_refresh_answers = 1; }, false, "", 1},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string number = "RW" + std::to_string(i) + "-";
    const std::vector<std::string> ids{signed_in_with_a_short_permit(number + "1")};
    stopped_past_the_permit();
    c.set(identity);
    restart();
    const std::size_t sent = identity.count("/auth/token");
    const json restored = one(req("cloud_restore"));
    ASSERT_TRUE(restored.contains("ok")) << restored;
    EXPECT_EQ(identity.count("/auth/token"), sent + c.grants);
    EXPECT_FALSE(restored["ok"].contains("user"));
    EXPECT_EQ(restored["ok"]["offline"], true);
    EXPECT_EQ(restored["ok"]["loginRequired"], !c.waits);
    EXPECT_EQ(restored["ok"]["reauthenticationRequired"], !c.waits);
    EXPECT_EQ(save_project(number + "2"), error(qv::test::kLocked));
    if (c.waits) {
      EXPECT_EQ(restored["ok"]["blocked"],
                json({{"reason", "renewal"},
                      {"message", renewal_waits(true, c.wait)},
                      {"retryIn", c.wait.empty() ? json(nullptr) : json(60)}}));
      if (!c.wait.empty()) {
        // Asked again before the wait is over: nothing is sent, the view still counts it down.
        identity.refresh_status = 0;
        wait_seconds(30);
        const json early = one(req("cloud_check"));
        ASSERT_TRUE(early.contains("ok")) << early;
        EXPECT_EQ(identity.count("/auth/token"), sent + 1);
        EXPECT_EQ(early["ok"]["blocked"]["retryIn"], 30);
        EXPECT_FALSE(early["ok"].contains("user"));
        wait_seconds(31);
      }
    } else {
      EXPECT_EQ(restored["ok"]["blocked"]["reason"], "unbound");
    }
    identity.identity_status = 0;
    identity.refresh_status = 0;
    identity.refresh_retry_after.clear();
    identity.token_endpoint.clear();
    identity.after_refresh_grant = nullptr;
    const json checked = one(req("cloud_check"));
    ASSERT_TRUE(checked.contains("ok")) << checked;
    if (c.waits) {
      // The same token, once, and the profile it renewed for opens.
      ASSERT_TRUE(checked["ok"].contains("user")) << checked;
      EXPECT_EQ(checked["ok"]["blocked"], json(nullptr));
    } else {
      // The token may have rotated: it is not sent again, and only a sign-in opens the profile.
      EXPECT_FALSE(checked["ok"].contains("user"));
      EXPECT_EQ(checked["ok"]["blocked"]["reason"], "unbound");
      EXPECT_EQ(identity.count("/auth/token"), sent + c.grants);
      ASSERT_TRUE(sign_in().contains("user"));
    }
    everything_goes_out(ids, number + "2");
  }
}

// A profile a restart left waiting for its renewal follows what the next checks meet: the identity server that
// answers again but refuses the token turns the wait into a sign-in asked for, and the page stops trying; the
// sign-in opens the work, nothing lost and no refresh token sent twice.
TEST_F(Field, AWaitingRenewalThatIsThenRefusedAsksForASignIn) {
  const std::vector<std::string> ids{signed_in_with_a_short_permit("WR-1")};
  stopped_past_the_permit();
  identity.identity_status = 503;
  restart();
  const json restored = one(req("cloud_restore"));
  ASSERT_TRUE(restored.contains("ok")) << restored;
  EXPECT_EQ(restored["ok"]["blocked"]["reason"], "renewal");
  identity.identity_status = 0;
  identity.refuse_refresh = true;
  const json refused = one(req("cloud_check"));
  ASSERT_TRUE(refused.contains("ok")) << refused;
  EXPECT_FALSE(refused["ok"].contains("user"));
  EXPECT_EQ(refused["ok"]["reauthenticationRequired"], true);
  EXPECT_EQ(refused["ok"]["blocked"]["reason"], "unbound");
  EXPECT_EQ(save_project("WR-2"), error(qv::test::kLocked));
  identity.refuse_refresh = false;
  ASSERT_TRUE(sign_in().contains("user"));
  everything_goes_out(ids, "WR-2");
}

// Stopped, the clock set 192 h ahead, started with the platform out of reach, then the platform back. The permit
// has ended by this clock only: where the boot clock, which the user does not set, tells so (the same boot of the
// workstation), the restore offline opens the profile with every command refused for the clock, as a running
// workstation's; where it cannot (the workstation itself started again), the profile waits for the renewal. Once
// the platform answers, the check names the clock with its gap either way; with the clock put right, a check opens
// the work without a sign-in, and nothing is lost.
TEST_F(Field, ARestartOfflineWithTheClockDaysAheadIsToldTheClockOnceItCanBe) {
  const std::string refusal = "L’horloge de ce poste avance de 8 jours sur l’heure de la plateforme" + kAfterCheck;
  const json clock = {{"reason", "clock"}, {"message", refusal}};
  for (const bool machine_restarted : {false, true}) {
    SCOPED_TRACE(machine_restarted ? "the workstation started again" : "the program started again");
    const std::string number = machine_restarted ? "CM-" : "CP-";
    restart();
    platform.now = peers.unix_seconds();
    sign_in();
    ASSERT_TRUE(sync().contains("ok"));
    const std::string before = saved(number + "1");
    ASSERT_TRUE(sync().contains("ok"));
    ipc.reset();
    if (machine_restarted) workstation.restart_machine_seconds(0);
    workstation.shift_wall_seconds(192 * 3600);
    identity.go_offline();
    restart();
    const json restored = one(req("cloud_restore"));
    ASSERT_TRUE(restored.contains("ok")) << restored;
    EXPECT_EQ(restored["ok"]["offline"], true);
    EXPECT_EQ(restored["ok"]["loginRequired"], false);
    if (machine_restarted) {
      EXPECT_FALSE(restored["ok"].contains("user"));
      EXPECT_EQ(restored["ok"]["blocked"],
                json({{"reason", "renewal"}, {"message", renewal_waits(true, "")}, {"retryIn", nullptr}}));
      EXPECT_EQ(save_project(number + "2"), error(qv::test::kLocked));
    } else {
      EXPECT_EQ(restored["ok"]["user"]["id"], identity.account_id);
      EXPECT_EQ(restored["ok"]["blocked"], clock);
      EXPECT_EQ(save_project(number + "2"), error(refusal));
    }
    // Offline still, the check tells the same.
    const json offline = one(req("cloud_check"));
    ASSERT_TRUE(offline.contains("ok")) << offline;
    EXPECT_EQ(offline["ok"]["blocked"], restored["ok"]["blocked"]);

    ASSERT_TRUE(identity.back_online());
    const json online = one(req("cloud_check"));
    ASSERT_TRUE(online.contains("ok")) << online;
    EXPECT_EQ(online["ok"]["offline"], false);
    EXPECT_EQ(online["ok"]["user"]["id"], identity.account_id);
    EXPECT_EQ(online["ok"]["blocked"], clock);
    EXPECT_EQ(save_project(number + "2"), error(refusal));
    EXPECT_EQ(sync(), error(refusal));

    workstation.shift_wall_seconds(-192 * 3600);
    const json freed = one(req("cloud_check"));
    ASSERT_TRUE(freed.contains("ok")) << freed;
    EXPECT_EQ(freed["ok"]["blocked"], json(nullptr));
    const std::string after = saved(number + "2");
    ASSERT_TRUE(sync().contains("ok"));
    expect_on_platform({before, after});
    EXPECT_EQ(identity.reused_refresh_tokens(), std::vector<std::string>());
  }
}

// The clock put right while the platform is still out of reach: a check opens the profile a restore left closed
// from the permit in hand, as a second restore would, without a sign-in.
TEST_F(Field, AProfileLeftClosedOpensOfflineOnceTheClockIsRight) {
  sign_in();
  ASSERT_TRUE(sync().contains("ok"));
  const std::string before = saved("CR-1");
  ipc.reset();
  workstation.restart_machine_seconds(0);
  workstation.shift_wall_seconds(192 * 3600);
  identity.go_offline();
  restart();
  const json restored = one(req("cloud_restore"));
  ASSERT_TRUE(restored.contains("ok")) << restored;
  EXPECT_FALSE(restored["ok"].contains("user"));
  workstation.shift_wall_seconds(-192 * 3600);
  const json checked = one(req("cloud_check"));
  ASSERT_TRUE(checked.contains("ok")) << checked;
  EXPECT_EQ(checked["ok"]["user"]["id"], identity.account_id);
  EXPECT_EQ(checked["ok"]["offline"], true);
  EXPECT_EQ(checked["ok"]["blocked"], json(nullptr));
  const std::string after = saved("CR-2");
  ASSERT_TRUE(identity.back_online());
  everything_goes_out({before, after}, "CR-3");
}

// A profile left closed offline opens from the permit in hand only while it holds: not at the very second it ends,
// one second before it, once the clock is put that second back.
TEST_F(Field, AProfileLeftClosedOpensOnlyBeforeItsPermitsLastSecond) {
  const std::string before = signed_in_with_a_short_permit("LS-1");
  const json view = one(req("cloud_check"));
  ASSERT_TRUE(view["ok"]["expiresAt"].is_number_integer()) << view;
  const std::int64_t ends = view["ok"]["expiresAt"].get<std::int64_t>();
  ipc.reset();
  identity.go_offline();
  wait_seconds(ends - workstation.unix_seconds());
  ASSERT_EQ(workstation.unix_seconds(), ends);
  restart();
  const json restored = one(req("cloud_restore"));
  ASSERT_TRUE(restored.contains("ok")) << restored;
  EXPECT_FALSE(restored["ok"].contains("user"));
  const json at_the_end = one(req("cloud_check"));
  ASSERT_TRUE(at_the_end.contains("ok")) << at_the_end;
  EXPECT_FALSE(at_the_end["ok"].contains("user")) << at_the_end;
  workstation.shift_wall_seconds(-1);
  const json just_before = one(req("cloud_check"));
  ASSERT_TRUE(just_before.contains("ok")) << just_before;
  EXPECT_EQ(just_before["ok"]["user"]["id"], identity.account_id) << just_before;
  const std::string after = saved("LS-2");
  ASSERT_TRUE(identity.back_online());
  everything_goes_out({before, after}, "LS-3");
}

// The restore tells what the check a moment later tells: the access pages ended during a long stop (the permit
// still running), or ended by a clock set days ahead.
TEST_F(ClockGate, TheRestoreTellsWhatStillBlocksAsTheCheckDoes) {
  struct Case {
    std::string name;
    std::int64_t stopped;  // seconds gone by for everyone
    std::int64_t ahead;    // seconds this clock was set ahead
    bool online;
    json blocked;
  };
  const Case cases[] = {
      {"two days stopped, offline", 2 * 86'400, 0, false, {{"reason", "access"}, {"message", kAccessToSynchronise}}},
      {"two days stopped, online", 2 * 86'400, 0, true, {{"reason", "access"}, {"message", kAccessToSynchronise}}},
      {"the clock 97 h ahead, online", 100, 97 * 3600, true,
       {{"reason", "clock"},
        {"message", "L’horloge de ce poste avance de 4 jours 1 h sur l’heure de la plateforme" + kAfterCheck}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    platform.now = peers.unix_seconds();
    sign_in();
    ASSERT_TRUE(sync().contains("ok"));
    synced_project("RB" + std::to_string(&c - cases) + "-1");
    ipc.reset();
    wait_seconds(c.stopped);
    workstation.shift_wall_seconds(c.ahead);
    if (!c.online) identity.go_offline();
    restart();
    const json restored = one(req("cloud_restore"));
    ASSERT_TRUE(restored.contains("ok")) << restored;
    EXPECT_EQ(restored["ok"]["blocked"], c.blocked);
    EXPECT_EQ(blocked(), c.blocked);
    if (!c.online) {
      ASSERT_TRUE(identity.back_online());
    }
    workstation.shift_wall_seconds(-c.ahead);
    platform.now = peers.unix_seconds();
    ASSERT_TRUE(one(req("cloud_check")).contains("ok"));
    const json synced = sync();
    ASSERT_TRUE(synced.contains("ok")) << synced;
    EXPECT_EQ(blocked(), json(nullptr));
  }
}

// A project made here and not yet sent, when the page the platform sends withdraws the creation right: it stays
// in the listing, held back with the access refusal that its commands answer, and goes out once the right is
// given again.
TEST_F(ClockGate, AProjectMadeHereIsHeldBackWhenTheCreationRightIsWithdrawn) {
  sign_in();
  ASSERT_TRUE(sync().contains("ok"));
  const std::string made = saved("WC-1");
  platform.can_create_projects = false;
  // The page comes; the push of the creation does not get through.
  identity.refuse_next("/v1/sync/push", 503);
  EXPECT_TRUE(sync().contains("error"));
  const std::string withdrawn(
      "Chantier non autorisé ou habilitation locale à synchroniser. Les données et modifications en attente sont "
      "conservées.");
  const json listed = one(req("list_projects"));
  ASSERT_TRUE(listed.contains("ok") && listed["ok"].size() == 1) << listed;
  EXPECT_EQ(listed["ok"][0]["id"], made);
  EXPECT_EQ(listed["ok"][0]["refusal"], withdrawn);
  EXPECT_EQ(read(made), forbidden(withdrawn));
  platform.can_create_projects = true;
  ASSERT_TRUE(sync().contains("ok"));
  ASSERT_TRUE(sync().contains("ok"));
  EXPECT_EQ(one(req("list_projects"))["ok"][0]["refusal"], json(nullptr));
  expect_on_platform({made});
}

// ---- The clock and the permit --------------------------------------------------------------------------

// Online with its clock set 2 h back while it runs: every synchronisation is refused for the clock, and none asks
// the platform for a new permit (the permit has not ended: only the clock is at fault).
TEST_F(Field, AClockSetBackIsNoEndedPermitForTheSynchronisation) {
  sign_in();
  ASSERT_TRUE(sync().contains("ok"));
  const std::string before = saved("CB-1");
  workstation.shift_wall_seconds(-7200);
  const int permits = identity.permits;
  const json first = sync();
  ASSERT_TRUE(first.contains("error")) << first;
  EXPECT_NE(first["error"]["message"].get<std::string>().find("retarde de 2 h"), std::string::npos) << first;
  for (int i = 0; i < 2; ++i) EXPECT_EQ(sync(), first);
  EXPECT_EQ(identity.permits, permits);
  workstation.shift_wall_seconds(7200);
  ASSERT_TRUE(one(req("cloud_check")).contains("ok"));
  ASSERT_TRUE(sync().contains("ok"));
  expect_on_platform({before});
}

// A permit the platform gives at a restart with the clock days ahead, ended by this clock alone, is kept: the next
// restart, offline with the clock put right, opens the profile with it (the permit before it had ended for good).
TEST_F(Field, APermitEndedByThisClockAloneIsKeptForTheNextRestart) {
  const std::string before = signed_in_with_a_short_permit("PK-1");
  stopped_past_the_permit();
  workstation.shift_wall_seconds(192 * 3600);
  restart();
  const json ahead = one(req("cloud_restore"));
  ASSERT_TRUE(ahead.contains("ok")) << ahead;
  EXPECT_EQ(ahead["ok"]["blocked"]["reason"], "clock");
  ipc.reset();
  workstation.shift_wall_seconds(-192 * 3600);
  identity.go_offline();
  restart();
  const json right = one(req("cloud_restore"));
  ASSERT_TRUE(right.contains("ok")) << right;
  EXPECT_EQ(right["ok"]["user"]["id"], identity.account_id);
  EXPECT_EQ(right["ok"]["blocked"], json(nullptr));
  const std::string after = saved("PK-2");
  ASSERT_TRUE(identity.back_online());
  everything_goes_out({before, after}, "PK-3");
}

// Woken past the permit's end: the synchronisation renews the tokens, and the platform refuses the permit's
// request once (401) while the identity server cannot serve the renewal that follows. Out of reach, the refusal is
// the ended permit's, as the saves', not the identity server's passing state; the next synchronisation renews.
TEST_F(Field, AnIdentityServerOutOfReachDuringThePermitsRenewalLeavesTheEndedPermitsRefusal) {
  sign_in();
  ASSERT_TRUE(sync().contains("ok"));
  const std::string before = saved("IR-1");
  workstation.suspend_seconds(192 * 3600);
  peers.advance_seconds(192 * 3600);
  platform.now = peers.unix_seconds();
  identity.after_refresh_grant = [this] { identity.refresh_status = 503; };
  identity.refuse_next("/v1/offline-permit", 401);
  EXPECT_EQ(sync(), error(qv::test::kLocked));
  EXPECT_EQ(save_project("IR-2"), error(qv::test::kLocked));
  identity.after_refresh_grant = nullptr;
  identity.refresh_status = 0;
  ASSERT_TRUE(sync().contains("ok"));
  const std::string after = saved("IR-2");
  ASSERT_TRUE(sync().contains("ok"));
  expect_on_platform({before, after});
  EXPECT_EQ(identity.reused_refresh_tokens(), std::vector<std::string>());
}

}  // namespace

}  // namespace unit_cloud_account_local_work
