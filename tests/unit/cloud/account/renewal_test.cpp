// The central session through the ipc front, against the loopback identity server and platform: a 401 from
// any platform route is answered by one renewal of the tokens and the call sent again, and a refused renewal, or
// one whose answer is lost, asks for a new sign-in without locking anything; the tokens are renewed from 30 s
// before they end; the session is confirmed at every preparation; a permit that no longer matches the session
// brings a refresh of the project access with a new permit; and a permit is renewed before it ends.

#include <climits>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "app/session_generation.hpp"
#include "database/sql/connection.hpp"
#include "cloud/account/account.hpp"
#include "cloud/account/session_steps.hpp"
#include "cloud/cloud_state.hpp"
#include "cloud/vault/credential_store.hpp"
#include "domain/clock.hpp"
#include "identity_protocol/permit.hpp"
#include "support/central_account.hpp"

namespace unit_cloud_account_renewal {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using qv::test::kRevoked;
using qv::test::req;

const std::string kReauthenticate = "La session centrale doit être réauthentifiée.";

class Session : public qv::test::CentralAccount {
 protected:
  fs::path marker() { return profile_db().parent_path() / "access-revoked.lock"; }
  // The offline permit the account service holds now.
  qv::identity_protocol::PermitContent held_permit() {
    auto* cloud = ipc->app.cloud;
    std::lock_guard slot(cloud->vault_slot);
    auto content = qv::identity_protocol::verify_permit(cloud->vault->permit->payload, cloud->vault->permit->signature,
                                               cloud->settings.permit_key);
    EXPECT_TRUE(content);
    return content ? *content : qv::identity_protocol::PermitContent{};
  }
  std::int64_t guard_expiry() { return (*qv::process_state().guard()->read())->offline_expiry; }
  // The account's principal on the platform moves to another authorisation revision.
  void new_revision(std::int64_t revision) {
    identity.principal["revision"] = revision;
    platform.authorization_revision = revision;
  }
};

// One platform route that refuses the token once, the command that reaches it, and how that command answers a
// refused renewal: with the renewal's own error, or (the connection check) with a view that asks for a new
// sign-in.
struct Route {
  std::string path;
  std::string command;
  json args;
  bool answers_view;
};

const Route kRoutes[] = {
    {"/v1/session", "cloud_check", json::object(), true},
    {"/v1/offline-permit", "cloud_check", json::object(), true},
    {"/v1/sync/project-access", "business_sync_run", json::object(), false},
    {"/v1/sync/pull", "business_sync_run", json::object(), false},
    {"/v1/sync/push", "business_sync_run", json::object(), false},
    {"/v1/push/register", "push_register", {{"platform", "android"}, {"token", "jeton-de-notification-0001"}}, false},
    {"/v1/sessions", "cloud_sessions", {{"revoke", nullptr}}, false},
};

// How the identity server answers the renewal the 401 brings: it renews, it refuses, or it renews and its answer
// is lost on the way (the refresh token may have been rotated: it is never sent again).
enum class Renewal { kGranted, kRefused, kLost };

const std::string kInterrupted =
    "Réauthentification requise après un renouvellement interrompu. Vos données sont conservées.";

class ARefusedToken : public Session, public ::testing::WithParamInterface<std::tuple<Route, Renewal>> {
 protected:
  // Signs in, then puts the workstation where the command reaches the route.
  void prepare(const Route& route) {
    // A permit that ends soon is renewed by the check: the route of the permit is reached.
    if (route.path == "/v1/offline-permit") identity.permit_lifetime = 86'400;
    sign_in();
    identity.permit_lifetime = 7 * 86'400;
    if (route.path == "/v1/sync/push") {
      // The right to create projects comes with the first synchronisation.
      ASSERT_TRUE(one(req("business_sync_run")).contains("ok"));
      const json saved = one(req("save_project", {{"input",
                                                  {{"name", "Poste de Nancy"},
                                                   {"number", "NY-01"},
                                                   {"status", "active"},
                                                   {"details", json::object()}}}}));
      ASSERT_TRUE(saved.contains("ok")) << saved;
    }
    // The permit no longer matches the session: the session preparation asks the project access again.
    if (route.path == "/v1/sync/project-access") new_revision(2);
  }
};

TEST_P(ARefusedToken, IsRenewedOnceAndTheCallGoesAgainARefusedOrLostRenewalAsksForASignInAndLocksNothing) {
  const auto& [route, renewal] = GetParam();
  prepare(route);
  const int grants = identity.refresh_grants;
  identity.refuse_next(route.path, 401);
  if (renewal == Renewal::kRefused) identity.refuse_refresh = true;
  if (renewal == Renewal::kLost) identity.lose_refresh_answers = 1;
  const json answer = one(req(route.command, route.args));

  if (renewal == Renewal::kGranted) {
    // The platform's clock ran ahead of ours: one renewal, and the technician goes on working.
    EXPECT_TRUE(answer.contains("ok")) << answer;
    EXPECT_EQ(identity.refresh_grants, grants + 1);
    EXPECT_EQ(one(req("list_projects"))["ok"].is_array(), true);
    EXPECT_FALSE(fs::exists(marker()));
    start();
    EXPECT_TRUE(one(req("cloud_restore"))["ok"].contains("user"));
    return;
  }
  // A renewal problem, never a revocation: the local work goes on, and the next start asks for a sign-in.
  const std::string message = renewal == Renewal::kLost ? kInterrupted : kReauthenticate;
  if (route.answers_view) {
    EXPECT_EQ(answer["ok"]["reauthenticationRequired"], true) << answer;
  } else {
    EXPECT_EQ(answer, json({{"error", {{"code", "Session"}, {"message", message}}}}));
  }
  // A lost answer was a renewal the identity server gave: the token it rotated is not asked for again.
  const int given = renewal == Renewal::kLost ? 1 : 0;
  EXPECT_EQ(identity.refresh_grants, grants + given);
  EXPECT_EQ(one(req("list_projects"))["ok"].is_array(), true);
  if (renewal == Renewal::kLost && !route.answers_view) {
    // Asked again, the renewal is not tried again.
    EXPECT_EQ(one(req(route.command, route.args)), json({{"error", {{"code", "Session"}, {"message", message}}}}));
  }
  EXPECT_EQ(identity.refresh_grants, grants + given);
  EXPECT_FALSE(fs::exists(marker()));
  identity.refuse_refresh = false;
  start();
  const json restored = one(req("cloud_restore"));
  if (renewal == Renewal::kLost) {
    // The tokens in hand may be spent: the account opens offline and asks to be signed in again.
    EXPECT_EQ(restored["ok"]["user"]["id"], identity.account_id) << restored;
    EXPECT_EQ(restored["ok"]["offline"], true) << restored;
    EXPECT_EQ(restored["ok"]["reauthenticationRequired"], true) << restored;
  } else {
    EXPECT_EQ(restored["ok"]["loginRequired"], true) << restored;
  }
  EXPECT_EQ(identity.refresh_grants, grants + given);
  EXPECT_EQ(identity.reused_refresh_tokens(), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(EveryRoute, ARefusedToken,
                         ::testing::Combine(::testing::ValuesIn(kRoutes),
                                            ::testing::Values(Renewal::kGranted, Renewal::kRefused, Renewal::kLost)),
                         [](const auto& info) {
                           std::string name;
                           for (char c : std::get<0>(info.param).path)
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           const Renewal r = std::get<1>(info.param);
                           return name + (r == Renewal::kGranted   ? "Renewed"
                                          : r == Renewal::kRefused ? "RenewalRefused"
                                                                   : "RenewalAnswerLost");
                         });

// Every token issued so far has ended for the platform: the first call renews, the following ones use the new
// token, and nothing is revoked.
TEST_F(Session, APlatformClockAheadOfOursCostsOneRenewal) {
  sign_in();
  identity.expire_access_tokens();
  ASSERT_TRUE(one(req("business_sync_run")).contains("ok"));
  EXPECT_EQ(identity.refresh_grants, 1);
  const json checked = one(req("cloud_check"));
  ASSERT_TRUE(checked.contains("ok")) << checked;
  EXPECT_EQ(checked["ok"]["offline"], false);
  EXPECT_EQ(identity.refresh_grants, 1);
  EXPECT_EQ(one(req("list_projects"))["ok"], json::array());
}

// Two calls sent with the same token and both refused: the first renews, the second finds the token renewed
// meanwhile and sends the new one without a second grant (a second grant would spend the new refresh token).
TEST_F(Session, TwoCallsRefusedTheSameTokenCostOneRenewal) {
  sign_in();
  qv::App& app = ipc->app;
  const auto sent = app.central_sessions->central_session(app);
  ASSERT_TRUE(sent) << sent.error().message();
  identity.expire_access_tokens();
  const int grants = identity.refresh_grants;
  const qv::cloud::TokenRenewal first = app.central_sessions->renew_refused_tokens(app, *sent);
  ASSERT_TRUE(first.credentials);
  EXPECT_NE(first.credentials->access_token, sent->access_token);
  EXPECT_EQ(identity.refresh_grants, grants + 1);
  const qv::cloud::TokenRenewal second = app.central_sessions->renew_refused_tokens(app, *sent);
  ASSERT_TRUE(second.credentials);
  EXPECT_EQ(second.credentials->access_token, first.credentials->access_token);
  EXPECT_EQ(identity.refresh_grants, grants + 1);
  // The renewed token serves the next command as it is.
  const json synced = one(req("business_sync_run"));
  EXPECT_TRUE(synced.contains("ok")) << synced;
  EXPECT_EQ(identity.refresh_grants, grants + 1);
  EXPECT_EQ(identity.reused_refresh_tokens(), std::vector<std::string>());
}

// The tokens are renewed once the workstation's clock reaches 30 s before the access token ends, and not a
// second earlier, by every command that prepares a session: the account service and the identity server read
// the test's clock.
TEST_F(Session, TheTokensAreRenewedFromThirtySecondsBeforeTheyEnd) {
  struct Case {
    std::string command;
    json args;
  };
  const Case commands[] = {
      {"push_register", {{"platform", "android"}, {"token", "jeton-de-notification-0001"}}},
      {"cloud_check", json::object()},
      {"cloud_restore", json::object()},
      {"cloud_select_organization", {{"organization", identity.organization}}},
  };
  qv::ManualClock clock(std::time(nullptr));
  identity.clock = &clock;
  for (const Case& c : commands) {
    SCOPED_TRACE(c.command);
    ipc->app.cloud->clock = &clock;
    sign_in();
    const std::int64_t lifetime = identity.access_lifetime;
    for (const auto& [seconds, renewed] : {std::pair{lifetime - 31, false}, std::pair{std::int64_t{1}, true}}) {
      clock.advance_seconds(seconds);
      if (c.command == "cloud_restore") {
        start();
        ipc->app.cloud->clock = &clock;
      }
      const int grants = identity.refresh_grants;
      const json answer = one(req(c.command, c.args));
      ASSERT_TRUE(answer.contains("ok")) << answer;
      EXPECT_EQ(identity.refresh_grants, grants + (renewed ? 1 : 0)) << seconds;
    }
    start();
  }
}

// The platform's answers are read by their status: any success status confirms the session or gives the permit,
// any other leaves the session unconfirmed and the permit in hand (offline), and only a 403, or a 401 to the
// renewed token of the session check, is a revocation; a
// permit is taken only when it verifies, names this device and has not ended.
// A permit in hand opens the profile offline, at the choice of organisation or at a restart, until it ends.
TEST_F(Session, TheSessionAndThePermitAreReadByTheirStatus) {
  qv::ManualClock clock(std::time(nullptr));
  identity.clock = &clock;
  const json online = {{"offline", false}};
  const json offline = {{"offline", true}};
  const std::string unbound(qv::cloud::kPermitUnboundMessage);
  // A permit of this device in the vault that ends `left` seconds from now.
  const auto hold_permit_ending_in = [&](std::int64_t left) {
    auto* cloud = ipc->app.cloud;
    std::lock_guard slot(cloud->vault_slot);
    const std::int64_t now = clock.unix_seconds();
    const json permit = identity.signed_permit(identity.organization, cloud->vault->device, now - 60, now + left);
    cloud->vault->permit = qv::cloud::SignedPermit{permit["payload"], permit["signature"]};
    ASSERT_TRUE(qv::cloud::vault_store(*cloud->credentials,
                                       qv::cloud::credential_entry_name(identity.url(), identity.issuer(), identity.subject),
                                       *cloud->vault));
  };
  struct Case {
    std::string name;
    std::function<void()> arm;
    std::string command;
    json expected;  // the answer's error message, or members of its view
  };
  const std::string select = "cloud_select_organization";
  const Case cases[] = {
      {"session 299", [&] { identity.session_status = 299; }, "cloud_check", online},
      {"session 300", [&] { identity.session_status = 300; }, "cloud_check", offline},
      {"permit 299", [&] { identity.permit_status = 299; }, select, online},
      {"permit 300", [&] { identity.refuse_next("/v1/offline-permit", 300); }, select, offline},
      {"permit 503", [&] { identity.refuse_next("/v1/offline-permit", 503); }, select, offline},
      {"permit 403", [&] { identity.refuse_next("/v1/offline-permit", 403); }, select, kRevoked},
      // Refused to the renewed token, the permit is not given: no revocation (only the session check records one).
      {"permit 401 to the renewed token", [&] { identity.refuse_next("/v1/offline-permit", 401, 2); }, select,
       "Accès central refusé ; opérations conservées sur cet appareil."},
      {"permit 401 once", [&] { identity.refuse_next("/v1/offline-permit", 401); }, select, online},
      {"permit not Base64", [&] { identity.permit_bad_encoding = true; }, select,
       std::string(qv::cloud::kPermitSignatureMessage)},
      {"permit of another device", [&] { identity.permit_device = "44444444-4444-4444-8444-999999999999"; }, select,
       unbound},
      {"permit that ends now", [&] { identity.permit_lifetime = 0; }, select, unbound},
      {"permit that ends in a second", [&] { identity.permit_lifetime = 1; }, select, online},
      {"permit in hand that ends now, platform out of reach",
       [&] {
         hold_permit_ending_in(0);
         identity.refuse_next("/v1/offline-permit", 503);
       },
       select, std::string(qv::cloud::kServerUnavailableMessage)},
      {"permit in hand that ends in a second, platform out of reach",
       [&] {
         hold_permit_ending_in(1);
         identity.refuse_next("/v1/offline-permit", 503);
       },
       select, offline},
      // Ended, the permit is asked again with the tokens in hand; a platform out of reach leaves the profile
      // waiting for it, no sign-in asked.
      {"restart with a permit that ends now", [&] { hold_permit_ending_in(0); }, "cloud_restore", online},
      {"restart with a permit that ends now, platform out of reach",
       [&] {
         hold_permit_ending_in(0);
         identity.refuse_next("/v1/offline-permit", 503);
       },
       "cloud_restore",
       {{"loginRequired", false},
        {"offline", true},
        {"blocked",
         {{"reason", "renewal"},
          {"message", "Autorisation hors ligne à renouveler : la plateforme ne répond pas pour l’instant. Nouvel essai "
                      "automatique à la prochaine vérification de la connexion ; vous pouvez aussi vous reconnecter au "
                      "compte central. Données conservées."},
          {"retryIn", nullptr}}}}},
      {"restart with a permit that ends in a second", [&] { hold_permit_ending_in(1); }, "cloud_restore", online},
      {"permit ending soon, platform out of reach at the session preparation",
       [&] {
         hold_permit_ending_in(86'400);
         identity.refuse_next("/v1/offline-permit", 503);
       },
       "push_register", json::object()},
      {"permit ending soon, refused at the session preparation",
       [&] {
         hold_permit_ending_in(86'400);
         identity.refuse_next("/v1/offline-permit", 403);
       },
       "push_register", kRevoked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start();
    ipc->app.cloud->clock = &clock;
    sign_in();
    c.arm();
    if (c.command == "cloud_restore") {
      start();
      ipc->app.cloud->clock = &clock;
    }
    const json args = c.command == select ? json{{"organization", identity.organization}}
                      : c.command == "push_register"
                          ? json{{"platform", "android"}, {"token", "jeton-de-notification-0001"}}
                          : json::object();
    const json answer = one(req(c.command, args));
    if (c.expected.is_string()) {
      EXPECT_EQ(answer, json({{"error", {{"code", "Session"}, {"message", c.expected}}}}));
      EXPECT_EQ(fs::exists(marker()), c.expected == kRevoked);
    } else {
      ASSERT_TRUE(answer.contains("ok")) << answer;
      for (const auto& [key, value] : c.expected.items()) EXPECT_EQ(answer["ok"][key], value) << key;
      EXPECT_FALSE(fs::exists(marker()));
    }
    identity.session_status = 200;
    identity.permit_status = 200;
    identity.permit_bad_encoding = false;
    identity.permit_device.clear();
    identity.permit_lifetime = 7 * 86'400;
  }
}

// Every preparation asks the platform for the session, however close the previous one.
TEST_F(Session, TheSessionIsConfirmedAtEveryPreparation) {
  sign_in();
  const std::size_t before = identity.count("/v1/session");
  const json args = {{"platform", "android"}, {"token", "jeton-de-notification-0001"}};
  ASSERT_TRUE(one(req("push_register", args)).contains("ok"));
  ASSERT_TRUE(one(req("push_register", args)).contains("ok"));
  EXPECT_EQ(identity.count("/v1/session"), before + 2);
  // A refusal of the session at the second one is seen there; a 403 is no ended token, nothing is renewed.
  identity.session_status = 403;
  EXPECT_EQ(one(req("push_register", args))["error"]["message"], kRevoked);
  EXPECT_EQ(identity.refresh_grants, 0);
}

// Each preparation takes the rights list from the principal it has just confirmed, whatever permit is in hand;
// a profile whose binding no longer names the signed-in account is refused and moves the session generation
// on, so that work begun for the bound identity drops its answer.
TEST_F(Session, ThePreparationTakesTheRightsFromThePrincipalAndRefusesAnotherBinding) {
  identity.principal["role"] = "PLATFORM_ADMIN";
  identity.principal["permissions"] = json::array({"references.edit"});
  sign_in();
  const auto rights = [&] {
    auto held = ipc->app.state->process.rights.read();
    EXPECT_TRUE(held);
    return held ? **held : std::vector<std::string>{};
  };
  ASSERT_EQ(rights(), std::vector<std::string>{"references.edit"});
  {
    // No permit in hand: the user is not written again, but the rights still follow the principal.
    std::lock_guard slot(ipc->app.cloud->vault_slot);
    ipc->app.cloud->vault->permit.reset();
  }
  identity.principal["permissions"] = json::array({"references.publish"});
  ASSERT_TRUE(one(req("business_sync_run")).contains("ok"));
  EXPECT_EQ(rights(), std::vector<std::string>{"references.publish"});
  identity.principal["role"] = "TECHNICIAN";
  ASSERT_TRUE(one(req("business_sync_run")).contains("ok"));
  EXPECT_EQ(rights(), std::vector<std::string>{});

  start();
  identity.principal["role"] = "PLATFORM_ADMIN";
  sign_in();
  {
    auto store = ipc->app.state->store.lock();
    ASSERT_TRUE(store);
    ASSERT_TRUE((*store)->connection->execute(
        "UPDATE cloud_profile_binding SET account_id='99999999-9999-4999-8999-999999999999' WHERE id=1"));
  }
  const std::uint64_t generation = qv::session_generation();
  EXPECT_EQ(one(req("business_sync_run"))["error"]["message"],
            "L’identité du profil a changé. Rouvrez le compte concerné.");
  EXPECT_GT(qv::session_generation(), generation);
}

// The permit no longer matches the session when the principal names another revision (up to the largest
// signed 64-bit one) or another account: the next session preparation (a synchronisation) or check asks the
// access of every known project again with a new permit, and a changed account is refused there. A permit that
// matches, or none at all, brings nothing; nor does the same revision asked again.
TEST_F(Session, APermitThatNoLongerMatchesBringsTheAccessRefreshWithANewPermit) {
  struct Case {
    std::string name;
    std::string command;
    std::function<void()> change;
    bool refreshed;
    std::string refusal;  // of a changed account
    json args = json::object();
  };
  const json push = {{"platform", "android"}, {"token", "jeton-de-notification-0001"}};
  const std::string identity_changed = "L’identité du profil a changé. Rouvrez le compte concerné.";
  // In this order: a revision only ever grows (the access pages of an older one are refused).
  const Case cases[] = {
      {"same permit", "business_sync_run", [] {}, false, ""},
      {"no permit", "business_sync_run",
       [this] {
         std::lock_guard slot(ipc->app.cloud->vault_slot);
         ipc->app.cloud->vault->permit.reset();
       },
       false, ""},
      {"revision, by a synchronisation", "business_sync_run", [this] { new_revision(2); }, true, ""},
      {"revision, by the check", "cloud_check", [this] { new_revision(3); }, true, ""},
      // One platform call prepares one session: the new permit is kept by that preparation itself.
      {"revision, by a platform call", "push_register", [this] { new_revision(4); }, true, "", push},
      {"account", "business_sync_run",
       [this] { identity.principal["id"] = "77777777-7777-4777-8777-777777777777"; }, false, identity_changed},
      {"largest revision", "business_sync_run", [this] { new_revision(INT64_MAX); }, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    identity.principal["id"] = identity.account_id;
    sign_in();
    ASSERT_TRUE(one(req("business_sync_run")).contains("ok"));
    const std::int64_t before = held_permit().revision;
    c.change();
    const std::size_t asked = platform.count("/v1/sync/project-access");
    const int permits = identity.permits;
    const json answer = one(req(c.command, c.args));
    if (!c.refusal.empty()) {
      EXPECT_EQ(answer["error"]["message"], c.refusal) << answer;
      EXPECT_EQ(identity.permits, permits);
      start();
      continue;
    }
    ASSERT_TRUE(answer.contains("ok")) << answer;
    if (c.refreshed) {
      EXPECT_EQ(held_permit().revision, identity.principal["revision"].get<std::int64_t>());
      EXPECT_GE(platform.count("/v1/sync/project-access"), asked + 1);
      EXPECT_EQ(identity.permits, permits + 1);
      if (c.command == "cloud_check") {
        EXPECT_EQ(answer["ok"]["accessRefreshRequired"], false);
      }
      // The new permit is the one kept for the next start, by the command that brought it.
      start();
      ASSERT_TRUE(one(req("cloud_restore")).contains("ok"));
      EXPECT_EQ(held_permit().revision, identity.principal["revision"].get<std::int64_t>());
      // And the same revision asked again brings nothing more.
      const int renewed = identity.permits;
      ASSERT_TRUE(one(req("cloud_check")).contains("ok"));
      EXPECT_EQ(identity.permits, renewed);
    } else {
      // The pull asks the access of the accepted projects on its own; no permit comes with it.
      EXPECT_EQ(identity.permits, permits);
      if (c.name == "same permit") {
        EXPECT_EQ(held_permit().revision, before);
      }
    }
    start();
  }
}

// Another account's sign-in on this workstation has no organisation until it chooses one: meanwhile the account
// in hand stays the one that platform calls and connection checks go out for, and nothing goes out for the
// other.
TEST_F(Session, AnotherAccountsSignInUnderWayLeavesTheAccountInHandWorking) {
  sign_in();
  next_sign_in_is_another_account();
  const json login = one(req("cloud_login"));
  ASSERT_TRUE(login.contains("ok")) << login;
  EXPECT_EQ(login["ok"]["principal"]["displayName"], "Marc Roux");
  const std::size_t sent = identity.count("/v1/push/register");
  const json answer = one(req("push_register", {{"platform", "android"}, {"token", "jeton-de-notification-0001"}}));
  EXPECT_TRUE(answer.contains("ok")) << answer;
  EXPECT_EQ(identity.count("/v1/push/register"), sent + 1);
  const json checked = one(req("cloud_check"));
  ASSERT_TRUE(checked.contains("ok")) << checked;
  EXPECT_EQ(checked["ok"]["principal"]["displayName"], "Léa Petit");
  EXPECT_EQ(checked["ok"]["user"]["id"], identity.account_id);
  identity.sign_in_as.clear();
}

// A permit held for another organisation, device or account does not open the profile on this device.
TEST_F(Session, OnlyAPermitBoundToThisAccountOrganisationAndDeviceUnlocks) {
  sign_in();
  const std::string device = ipc->app.cloud->vault->device;
  struct Case {
    std::string name;
    std::string organization, device, account;
    bool unlocks;
  };
  const Case cases[] = {
      {"bound", identity.organization, device, identity.account_id, true},
      {"another organisation", "88888888-8888-4888-8888-888888888888", device, identity.account_id, false},
      {"another device", identity.organization, "44444444-4444-4444-8444-999999999999", identity.account_id, false},
      {"another account", identity.organization, device, "99999999-9999-4999-8999-999999999999", false},
  };
  const std::string own = identity.account_id;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    identity.account_id = c.account;
    const std::int64_t now = std::time(nullptr);
    const json permit = identity.signed_permit(c.organization, c.device, now, now + 86'400);
    identity.account_id = own;
    auto* cloud = ipc->app.cloud;
    {
      std::lock_guard slot(cloud->vault_slot);
      cloud->vault->permit = qv::cloud::SignedPermit{permit["payload"], permit["signature"]};
      ASSERT_TRUE(qv::cloud::vault_store(*cloud->credentials,
                                         qv::cloud::credential_entry_name(identity.url(), identity.issuer(), identity.subject),
                                         *cloud->vault));
    }
    EXPECT_EQ(one(req("cloud_device_unlock")), json({{"ok", c.unlocks}}));
    // The session preparation takes the user's rights from a permit bound to this profile only.
    const json registered = one(req("push_register", {{"platform", "android"}, {"token", "jeton-de-notification-0001"}}));
    EXPECT_TRUE(registered.contains("ok")) << registered;
  }
}

// A refresh the platform cannot complete (its pages name another revision than the principal's) expires the
// project access: the projects are refused until a refresh succeeds, and the view says so.
TEST_F(Session, AFailedRefreshExpiresTheAccessUntilOneSucceeds) {
  sign_in();
  ASSERT_TRUE(one(req("business_sync_run")).contains("ok"));
  const std::string project = one(req("save_project", {{"input",
                                                        {{"name", "Poste de Toul"},
                                                         {"number", "TL-01"},
                                                         {"status", "active"},
                                                         {"details", json::object()}}}}))["ok"];
  ASSERT_TRUE(one(req("business_sync_run")).contains("ok"));
  identity.principal["revision"] = 2;  // the platform's pages stay at revision 1
  const json checked = one(req("cloud_check"));
  ASSERT_TRUE(checked.contains("ok")) << checked;
  EXPECT_EQ(checked["ok"]["accessRefreshRequired"], true);
  EXPECT_EQ(held_permit().revision, 1);
  const json refused = one(req("save_project_record", {{"input",
                                                        {{"projectId", project},
                                                         {"kind", "site"},
                                                         {"fields", {{"name", "Gare"}}}}}}));
  EXPECT_TRUE(refused.contains("error")) << refused;
  platform.authorization_revision = 2;
  const json again = one(req("cloud_check"));
  EXPECT_EQ(again["ok"]["accessRefreshRequired"], false);
  EXPECT_EQ(held_permit().revision, 2);
  EXPECT_TRUE(one(req("save_project_record", {{"input",
                                               {{"projectId", project},
                                                {"kind", "site"},
                                                {"fields", {{"name", "Gare"}}}}}}))
                  .contains("ok"));
  // The same through the session preparation of a platform call.
  identity.principal["revision"] = 3;
  EXPECT_TRUE(one(req("push_register", {{"platform", "android"}, {"token", "jeton-de-notification-0001"}}))
                  .contains("error"));
  EXPECT_TRUE(one(req("save_project_record", {{"input",
                                               {{"projectId", project},
                                                {"kind", "site"},
                                                {"fields", {{"name", "Quai"}}}}}}))
                  .contains("error"));
  platform.authorization_revision = 3;
  EXPECT_TRUE(one(req("push_register", {{"platform", "android"}, {"token", "jeton-de-notification-0001"}}))
                  .contains("ok"));
  EXPECT_TRUE(one(req("save_project_record", {{"input",
                                               {{"projectId", project},
                                                {"kind", "site"},
                                                {"fields", {{"name", "Quai"}}}}}}))
                  .contains("ok"));
}

// A permit is renewed online once fewer than three days are left, and the workstation's offline authorisation
// follows it; one with more left is kept.
TEST_F(Session, APermitIsRenewedBeforeItEnds) {
  struct Case {
    std::int64_t first_lifetime;
    bool renewed;
  };
  for (const Case c : {Case{3 * 86'400 - 60, true}, Case{3 * 86'400 + 60, false}}) {
    SCOPED_TRACE(c.first_lifetime);
    identity.permit_lifetime = c.first_lifetime;
    sign_in();
    const std::int64_t first = held_permit().expires_at;
    EXPECT_EQ(guard_expiry(), first);
    identity.permit_lifetime = 7 * 86'400;
    const int permits = identity.permits;
    ASSERT_TRUE(one(req("business_sync_run")).contains("ok"));
    EXPECT_EQ(identity.permits, permits + (c.renewed ? 1 : 0));
    if (c.renewed) {
      EXPECT_GT(held_permit().expires_at, first + 3 * 86'400);
      EXPECT_EQ(guard_expiry(), held_permit().expires_at);
    } else {
      EXPECT_EQ(held_permit().expires_at, first);
    }
    // What was renewed is what the next start finds.
    const std::int64_t kept = held_permit().expires_at;
    start();
    ASSERT_TRUE(one(req("cloud_restore")).contains("ok"));
    EXPECT_EQ(held_permit().expires_at, kept);
    // The check renews the same way.
    identity.permit_lifetime = c.first_lifetime;
    ASSERT_TRUE(one(req("cloud_check")).contains("ok"));
    start();
  }
}


// The permit is renewed once it has fewer than three days left, and kept with three days exactly, by the session
// preparation and by the check alike: the account service and the identity server read the test's clock.
TEST_F(Session, APermitIsRenewedOnlyWithFewerThanThreeDaysLeft) {
  struct Case {
    std::string command;
    std::int64_t left;
    bool renewed;
  };
  const Case cases[] = {
      {"business_sync_run", 3 * 86'400, false},
      {"business_sync_run", 3 * 86'400 - 1, true},
      {"cloud_check", 3 * 86'400, false},
      {"cloud_check", 3 * 86'400 - 1, true},
  };
  qv::ManualClock clock(std::time(nullptr));
  identity.clock = &clock;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.command << ", " << c.left << " s left");
    start();
    ipc->app.cloud->clock = &clock;
    identity.permit_lifetime = c.left;
    sign_in();
    identity.permit_lifetime = 7 * 86'400;
    const std::int64_t first = held_permit().expires_at;
    ASSERT_EQ(first - clock.unix_seconds(), c.left);
    const int permits = identity.permits;
    ASSERT_TRUE(one(req(c.command)).contains("ok"));
    EXPECT_EQ(identity.permits, permits + (c.renewed ? 1 : 0));
    EXPECT_EQ(held_permit().expires_at, c.renewed ? clock.unix_seconds() + 7 * 86'400 : first);
  }
}

// The new permit that comes with the access refresh is refused by the platform (403): a revocation, recorded, by
// the synchronisation and by the check; a platform out of reach for it (503) revokes nothing.
TEST_F(Session, APermitRefusedDuringTheAccessRefreshIsARevocation) {
  struct Case {
    std::string command;
    int status;
  };
  const Case cases[] = {{"business_sync_run", 403}, {"business_sync_run", 503}, {"cloud_check", 403}, {"cloud_check", 503}};
  std::int64_t revision = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.command << " " << c.status);
    start();
    sign_in();
    ASSERT_FALSE(fs::exists(marker()));
    new_revision(++revision);
    identity.refuse_next("/v1/offline-permit", c.status);
    const json answer = one(req(c.command));
    const bool revoked = c.status == 403;
    EXPECT_EQ(fs::exists(marker()), revoked) << answer;
    if (revoked) {
      EXPECT_EQ(answer, json({{"error", {{"code", "Session"}, {"message", kRevoked}}}}));
      // The next row's new sign-in of the account lifts the refusal.
      EXPECT_EQ(one(req("list_projects"))["error"]["message"], qv::test::kLocked);
    } else {
      EXPECT_EQ(one(req("list_projects"))["ok"].is_array(), true) << answer;
    }
  }
}

// The wait an identity server's "Retry-After" asks: seconds (leading zeros count for nothing) or a date read
// against the answer's own "Date", never below nothing nor above an hour; an unreadable one asks none.
TEST(RetryAfter, IsReadAsSecondsOrADateAndHeldWithinAnHour) {
  using qv::fakes::IdentityServer;
  const std::int64_t now = 1'790'000'000;
  struct Case {
    std::string value;
    std::string date;  // the answer's "Date" (empty: none)
    std::optional<std::int64_t> wait;
  };
  const Case cases[] = {
      {"90", "", 90},
      {"0", "", 0},
      {"0000090", "", 90},
      {"000", "", 0},
      {"3600", "", 3600},
      {"3601", "", 3600},
      {"99999999999999999999999", "", 3600},
      {IdentityServer::http_date(now + 90), "", 90},
      // Against the server's clock, 10 min behind this one.
      {IdentityServer::http_date(now - 600 + 90), IdentityServer::http_date(now - 600), 90},
      {IdentityServer::http_date(now - 30), "", 0},
      {IdentityServer::http_date(now + 7200), "", 3600},
      {"", "", std::nullopt},
      {"bientôt", "", std::nullopt},
      {"-5", "", std::nullopt},
      {"9 0", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    qv::cloud::CentralReply reply;
    reply.status = 503;
    reply.headers.emplace_back("retry-after", c.value);
    if (!c.date.empty()) reply.headers.emplace_back("date", c.date);
    EXPECT_EQ(qv::cloud::detail::retry_after_seconds(reply, now), c.wait);
  }
  EXPECT_EQ(qv::cloud::detail::retry_after_seconds(qv::cloud::CentralReply{503, "", {}}, now), std::nullopt);
}

}  // namespace

}  // namespace unit_cloud_account_renewal
