// The central session through the ipc front, against the loopback identity server and platform: a 401 from
// any platform route is answered by one renewal of the tokens and the call sent again, and only a refused
// renewal locks the workstation as a refusal does; the session is confirmed at every preparation; a permit that
// no longer matches the session brings a refresh of the project access with a new permit; and a permit is
// renewed before it ends.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "cloud/account/account.hpp"
#include "cloud/cloud_state.hpp"
#include "identity_protocol/permit.hpp"
#include "support/central_account.hpp"

namespace unit_cloud_account_renewal {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using qv::test::kLocked;
using qv::test::kRevoked;
using qv::test::req;

const std::string kCentralRefused = "Accès central refusé ; opérations conservées sur cet appareil.";
const std::string kReauthenticate = "La session centrale doit être réauthentifiée.";
const std::string kAccessRefused = "Session ou organisation refusée par la plateforme.";

class Session : public qv::test::CentralAccount {
 protected:
  fs::path marker() { return profile_db().parent_path() / "access-revoked.lock"; }
  // The offline permit the account service holds now.
  qv::identity::PermitContent held_permit() {
    auto* cloud = ipc->app.cloud;
    std::lock_guard slot(cloud->vault_slot);
    auto content = qv::identity::verify_permit(cloud->vault->permit->payload, cloud->vault->permit->signature,
                                               cloud->settings.permit_key);
    EXPECT_TRUE(content);
    return content ? *content : qv::identity::PermitContent{};
  }
  std::int64_t guard_expiry() { return (*qv::process_state().guard()->read())->offline_expiry; }
  // The account's principal on the platform moves to another authorisation revision.
  void new_revision(std::int64_t revision) {
    identity.principal["revision"] = revision;
    platform.authorization_revision = revision;
  }
};

// One platform route that refuses the token once, the command that reaches it, and what a refused renewal
// leaves: the command's answer, and whether the refusal is recorded as a revocation.
struct Route {
  std::string path;
  std::string command;
  json args;
  std::string refused_answer;
  bool revokes;
};

const Route kRoutes[] = {
    {"/v1/session", "cloud_check", json::object(), kRevoked, true},
    {"/v1/offline-permit", "cloud_check", json::object(), kRevoked, true},
    {"/v1/sync/project-access", "business_sync_run", json::object(), kAccessRefused, true},
    {"/v1/sync/pull", "business_sync_run", json::object(), kCentralRefused, false},
    {"/v1/sync/push", "business_sync_run", json::object(), kCentralRefused, false},
    {"/v1/push/register", "push_register", {{"platform", "android"}, {"token", "jeton-de-notification-0001"}},
     kCentralRefused, false},
    {"/v1/sessions", "cloud_sessions", {{"revoke", nullptr}}, kReauthenticate, false},
};

class ARefusedToken : public Session, public ::testing::WithParamInterface<std::tuple<Route, bool>> {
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

TEST_P(ARefusedToken, IsRenewedOnceAndTheCallGoesAgainOnlyARefusedRenewalLocks) {
  const auto& [route, renewal_refused] = GetParam();
  prepare(route);
  const int grants = identity.refresh_grants;
  identity.refuse_next(route.path, 401);
  if (renewal_refused) identity.refuse_refresh = true;
  const json answer = one(req(route.command, route.args));

  if (!renewal_refused) {
    // The platform's clock ran ahead of ours: one renewal, and the technician goes on working.
    EXPECT_TRUE(answer.contains("ok")) << answer;
    EXPECT_EQ(identity.refresh_grants, grants + 1);
    EXPECT_EQ(one(req("list_projects"))["ok"].is_array(), true);
    EXPECT_FALSE(fs::exists(marker()));
    start();
    EXPECT_TRUE(one(req("cloud_restore"))["ok"].contains("user"));
    return;
  }
  EXPECT_EQ(answer, json({{"error", {{"code", "Session"}, {"message", route.refused_answer}}}}));
  EXPECT_EQ(identity.refresh_grants, grants);
  EXPECT_EQ(one(req("list_projects"))["error"]["message"], kLocked);
  EXPECT_EQ(fs::exists(marker()), route.revokes);
  identity.refuse_refresh = false;
  start();
  // A revocation survives the restart; a refused renewal alone asks for a new sign-in.
  if (route.revokes) {
    EXPECT_EQ(one(req("cloud_restore")), json({{"error", {{"code", "Session"}, {"message", kRevoked}}}}));
  } else {
    EXPECT_EQ(one(req("cloud_restore"))["ok"]["loginRequired"], true);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryRoute, ARefusedToken, ::testing::Combine(::testing::ValuesIn(kRoutes), ::testing::Bool()),
                         [](const auto& info) {
                           std::string name;
                           for (char c : std::get<0>(info.param).path)
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           return name + (std::get<1>(info.param) ? "RenewalRefused" : "Renewed");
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

// Every preparation asks the platform for the session, however close the previous one.
TEST_F(Session, TheSessionIsConfirmedAtEveryPreparation) {
  sign_in();
  const std::size_t before = identity.count("/v1/session");
  const json args = {{"platform", "android"}, {"token", "jeton-de-notification-0001"}};
  ASSERT_TRUE(one(req("push_register", args)).contains("ok"));
  ASSERT_TRUE(one(req("push_register", args)).contains("ok"));
  EXPECT_EQ(identity.count("/v1/session"), before + 2);
  // A refusal of the session at the second one is seen there.
  identity.session_status = 403;
  EXPECT_EQ(one(req("push_register", args))["error"]["message"], kRevoked);
}

// The principal's authorisation revision moved on: the next session preparation (a synchronisation) or check
// asks the access of every known project again and renews the permit to the new revision; while the revision
// stands, nothing more is asked.
TEST_F(Session, APermitOfAnotherRevisionBringsTheAccessRefreshWithANewPermit) {
  for (const std::string command : {"business_sync_run", "cloud_check"}) {
    SCOPED_TRACE(command);
    sign_in();
    const std::int64_t revision = held_permit().revision + 1;
    new_revision(revision);
    const std::size_t asked = platform.count("/v1/sync/project-access");
    const json answer = one(req(command));
    ASSERT_TRUE(answer.contains("ok")) << answer;
    EXPECT_EQ(held_permit().revision, revision);
    EXPECT_GE(platform.count("/v1/sync/project-access"), asked + 1);
    if (command == "cloud_check") EXPECT_EQ(answer["ok"]["accessRefreshRequired"], false);
    ASSERT_FALSE(ipc->events.empty());
    const std::size_t permits = identity.permits;
    const std::size_t again = platform.count("/v1/sync/project-access");
    ASSERT_TRUE(one(req("cloud_check")).contains("ok"));
    EXPECT_EQ(identity.permits, static_cast<int>(permits));
    EXPECT_EQ(platform.count("/v1/sync/project-access"), again);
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
    // The check renews the same way.
    identity.permit_lifetime = c.first_lifetime;
    ASSERT_TRUE(one(req("cloud_check")).contains("ok"));
    start();
  }
}

}  // namespace

}  // namespace unit_cloud_account_renewal
