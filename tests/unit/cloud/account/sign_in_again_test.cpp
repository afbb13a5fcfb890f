// A token or session problem never locks the workstation for good: through the ipc front, against the loopback
// identity server (which rotates refresh tokens, refuses and records a reuse, and here ends the token family
// on one) and platform. After each trigger — the platform refusing the session, the permit or the project
// access, a refused renewal, a 401 to the renewed token, a renewal whose answer is lost after its request left
// (on a 401 and when due) — one new browser sign-in of the same account restores the workstation with nothing
// lost: the revocation marker goes,
// the saves made before reach the platform at the next synchronisation, and no refresh token is ever sent twice.
// A renewal problem is no revocation: the local work goes on meanwhile.

#include <ctime>
#include <fstream>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cloud/cloud_state.hpp"
#include "domain/clock.hpp"
#include "support/central_account.hpp"

namespace unit_cloud_account_sign_in_again {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using qv::test::kLocked;
using qv::test::kRevoked;
using qv::test::req;

const std::string kReauthenticate = "La session centrale doit être réauthentifiée.";
const std::string kInterrupted =
    "Réauthentification requise après un renouvellement interrompu. Vos données sont conservées.";

class SignInAgain : public qv::test::CentralAccount {
 protected:
  void SetUp() override {
    CentralAccount::SetUp();
    // A replayed refresh token ends every session of its family, as a strict identity server does.
    identity.end_family_on_reuse = true;
    use_clock();
  }
  // The account service and the identity server read the test's clock.
  void use_clock() {
    identity.clock = &clock;
    ipc->app.cloud->clock = &clock;
  }
  void restart() {
    start();
    use_clock();
  }
  fs::path marker() { return profile_db().parent_path() / "access-revoked.lock"; }
  json error(const std::string& message) { return json({{"error", {{"code", "Session"}, {"message", message}}}}); }

  qv::ManualClock clock{static_cast<std::int64_t>(std::time(nullptr))};
};

const std::string kAccessRefused = "Session ou organisation refusée par la plateforme.";
constexpr std::int64_t kFiveDays = 5 * 86'400;

struct Trigger {
  std::string name;
  std::function<void(qv::fakes::IdentityServer&, qv::fakes::SyncPlatform&, qv::ManualClock&)> arm;
  std::string answer;  // of the command that meets it
  bool revokes;        // a revocation (the local work waits for the sign-in); else a renewal problem
  std::string command = "business_sync_run";
};

const Trigger kTriggers[] = {
    {"403 on the session check", [](auto& identity, auto&, auto&) { identity.session_status = 403; }, kRevoked, true},
    {"403 on the permit renewed before it ends",
     [](auto& identity, auto&, auto& clock) {
       clock.advance_seconds(kFiveDays);
       identity.refuse_next("/v1/offline-permit", 403);
     },
     kRevoked, true},
    {"403 on the project access, met by the connection check",
     [](auto& identity, auto& platform, auto&) {
       // A new authorisation revision: the check asks the project access again.
       const std::int64_t revision = identity.principal["revision"].template get<std::int64_t>() + 1;
       identity.principal["revision"] = revision;
       platform.authorization_revision = revision;
       identity.refuse_next("/v1/sync/project-access", 403);
     },
     kAccessRefused, true, "cloud_check"},
    {"401 to the renewed token on the project access, met by the connection check",
     [](auto& identity, auto& platform, auto&) {
       const std::int64_t revision = identity.principal["revision"].template get<std::int64_t>() + 1;
       identity.principal["revision"] = revision;
       platform.authorization_revision = revision;
       identity.refuse_next("/v1/sync/project-access", 401, 2);
     },
     kAccessRefused, true, "cloud_check"},
    {"refused renewal after a 401",
     [](auto& identity, auto&, auto&) {
       // The platform counts the token in hand as ended, and the identity server will not renew it.
       identity.expire_access_tokens();
       identity.refuse_refresh = true;
     },
     kReauthenticate, false},
    {"401 to the renewed token", [](auto& identity, auto&, auto&) { identity.refuse_next("/v1/session", 401, 2); },
     kRevoked, true},
    {"answer lost on the 401 path",
     [](auto& identity, auto&, auto&) {
       identity.expire_access_tokens();
       identity.lose_refresh_answers = 1;
     },
     kInterrupted, false},
    {"answer lost on the due path",
     [](auto& identity, auto&, auto& clock) {
       // As the access token ends, by the workstation's own clock (before, the token in hand serves).
       clock.advance_seconds(identity.access_lifetime);
       identity.lose_refresh_answers = 1;
     },
     kInterrupted, false},
};

TEST_F(SignInAgain, AfterEachTriggerOneSignInOfTheSameAccountRestoresTheWorkstationWithNothingLost) {
  for (const Trigger& t : kTriggers) {
    SCOPED_TRACE(t.name);
    sign_in();
    // The first synchronisation brings the right to create projects; the saves after it wait in the outbox.
    ASSERT_TRUE(one(req("business_sync_run")).contains("ok"));
    const json before = save_project("AV-" + std::to_string(&t - kTriggers));
    ASSERT_TRUE(before.contains("ok")) << before;
    const int grants = identity.refresh_grants;

    t.arm(identity, platform, clock);
    EXPECT_EQ(one(req(t.command)), error(t.answer));
    EXPECT_EQ(fs::exists(marker()), t.revokes);
    std::vector<std::string> saved{before["ok"]};
    const json after = save_project("AP-" + std::to_string(&t - kTriggers));
    if (t.revokes) {
      EXPECT_EQ(after["error"]["message"], kLocked);
    } else {
      // Local work never waits on a renewal.
      ASSERT_TRUE(after.contains("ok")) << after;
      saved.push_back(after["ok"]);
      // The renewal is not tried again: a lost answer may have rotated the token, a refused one is gone.
      const std::size_t grants_asked = identity.count("/auth/token");
      EXPECT_EQ(one(req("business_sync_run")), error(t.answer));
      EXPECT_EQ(identity.count("/auth/token"), grants_asked);
      EXPECT_EQ(one(req("cloud_check"))["ok"]["reauthenticationRequired"], true);
    }
    for (const std::string& id : saved) EXPECT_TRUE(platform.state("project", id).is_null()) << id;

    identity.session_status = 200;
    identity.refuse_refresh = false;
    const json view = sign_in();
    EXPECT_EQ(view["reauthenticationRequired"], false);
    EXPECT_FALSE(fs::exists(marker()));
    ASSERT_TRUE(one(req("business_sync_run")).contains("ok"));
    for (const std::string& id : saved) EXPECT_FALSE(platform.state("project", id).is_null()) << id;
    EXPECT_TRUE(save_project("AS-" + std::to_string(&t - kTriggers)).contains("ok"));
    // The new session renews as any other does.
    identity.refuse_next("/v1/session", 401);
    ASSERT_TRUE(one(req("business_sync_run")).contains("ok"));
    EXPECT_GT(identity.refresh_grants, grants);
    EXPECT_EQ(identity.reused_refresh_tokens(), std::vector<std::string>());
    // And it stands after a restart.
    restart();
    const json restored = one(req("cloud_restore"));
    ASSERT_TRUE(restored.contains("ok")) << restored;
    EXPECT_EQ(restored["ok"]["user"]["id"], identity.account_id);
    EXPECT_EQ(restored["ok"]["offline"], false);
  }
}

// Only a browser sign-in after the revocation lifts it, and only the account's own: choosing the organisation
// again with the session in hand, or another account signing in on this workstation, leaves it.
TEST_F(SignInAgain, OnlyANewSignInOfTheSameAccountLiftsARevocation) {
  sign_in();
  ASSERT_TRUE(one(req("business_sync_run")).contains("ok"));
  identity.session_status = 403;
  EXPECT_EQ(one(req("cloud_check")), error(kRevoked));
  ASSERT_TRUE(fs::exists(marker()));
  identity.session_status = 200;

  // The platform answers again, but nobody signed in: the workstation stays locked, the platform is not asked.
  EXPECT_EQ(one(req("cloud_select_organization", {{"organization", identity.organization}})), error(kRevoked));
  EXPECT_EQ(one(req("cloud_sessions", {{"revoke", nullptr}}))["error"]["message"], kLocked);
  EXPECT_TRUE(fs::exists(marker()));

  // Another account of the organisation signs in here: its own profile opens, the revocation stays.
  const std::string other = next_sign_in_is_another_account();
  const json theirs = sign_in();
  EXPECT_EQ(theirs["user"]["id"], other);
  EXPECT_TRUE(fs::exists(marker()));
  restart();
  EXPECT_EQ(one(req("cloud_restore"))["ok"]["user"]["id"], other);

  identity.sign_in_as.clear();
  EXPECT_EQ(sign_in()["user"]["id"], identity.account_id);
  EXPECT_FALSE(fs::exists(marker()));
  EXPECT_EQ(identity.reused_refresh_tokens(), std::vector<std::string>());
}

// The answer of a renewal is lost only once its request has left: when the token endpoint cannot be reached at
// all, nothing was granted and the refresh token in hand serves at the next call.
TEST_F(SignInAgain, ARenewalThatNeverLeftKeepsTheTokenInHand) {
  sign_in();
  ASSERT_TRUE(one(req("business_sync_run")).contains("ok"));
  identity.token_endpoint = "http://127.0.0.1:1/auth/token";  // nothing listens there
  clock.advance_seconds(identity.access_lifetime - 30);
  // Due with 30 s left: the call goes on with the token in hand, and the renewal waits for it to end.
  const std::string discovery = "/auth/.well-known/openid-configuration";
  const std::size_t asked = identity.count(discovery);
  EXPECT_TRUE(one(req("push_register", {{"platform", "android"}, {"token", "jeton-de-notification-0001"}})).contains("ok"));
  EXPECT_TRUE(one(req("push_register", {{"platform", "android"}, {"token", "jeton-de-notification-0001"}})).contains("ok"));
  EXPECT_EQ(identity.count(discovery), asked + 1);
  clock.advance_seconds(30);
  const json unreachable = one(req("push_register", {{"platform", "android"}, {"token", "jeton-de-notification-0001"}}));
  EXPECT_EQ(unreachable, error("Serveur d’identité injoignable : nouvel essai automatique. Vos données sont conservées."));
  EXPECT_TRUE(save_project("HS-01").contains("ok"));
  identity.token_endpoint.clear();
  const int grants = identity.refresh_grants;
  EXPECT_TRUE(one(req("push_register", {{"platform", "android"}, {"token", "jeton-de-notification-0001"}})).contains("ok"));
  EXPECT_EQ(identity.refresh_grants, grants + 1);
  EXPECT_EQ(one(req("cloud_check"))["ok"]["reauthenticationRequired"], false);
  EXPECT_EQ(identity.reused_refresh_tokens(), std::vector<std::string>());
}

// A new sign-in of the account in hand whose renewal fails when its organisation is chosen completes nothing:
// the account's stored vault (its tokens, its permit) is the one it was, as a restart offline finds it.
class SignInAgainAtTheOrganisation : public SignInAgain {
 protected:
  std::map<std::string, std::string> stored() const {
    std::map<std::string, std::string> out;
    for (const auto& [name, entry] : vault.entries) out[name] = entry.bytes;
    return out;
  }
  void renewal_fails(const std::function<void(qv::fakes::IdentityServer&)>& arm, const std::string& answer) {
    ASSERT_EQ(sign_in()["user"]["id"], identity.account_id);
    const auto before = stored();
    ASSERT_TRUE(one(req("cloud_login")).contains("ok"));
    clock.advance_seconds(identity.access_lifetime - 30);  // the new sign-in's tokens are due
    arm(identity);
    EXPECT_EQ(one(req("cloud_select_organization", {{"organization", identity.organization}})), error(answer));
    EXPECT_EQ(stored(), before);

    identity.go_offline();
    restart();
    EXPECT_EQ(one(req("cloud_device_unlock")), json({{"ok", true}}));
    const json restored = one(req("cloud_restore"));
    ASSERT_TRUE(restored.contains("ok")) << restored;
    EXPECT_EQ(restored["ok"]["user"]["id"], identity.account_id);
    EXPECT_EQ(restored["ok"]["offline"], true);
    EXPECT_EQ(restored["ok"]["loginRequired"], false);
    EXPECT_EQ(restored["ok"]["reauthenticationRequired"], false);
    EXPECT_EQ(one(req("list_projects")), json({{"ok", json::array()}}));
  }
};

TEST_F(SignInAgainAtTheOrganisation, ARefusedRenewalLeavesTheStoredAccountAsItWas) {
  renewal_fails([](auto& identity) { identity.refuse_refresh = true; }, kReauthenticate);
}

// A marker that cannot be removed keeps the profile closed: the revocation would otherwise come back at the
// next start while the session ran as if lifted.
TEST_F(SignInAgain, AMarkerThatCannotBeRemovedKeepsTheProfileClosed) {
  sign_in();
  identity.session_status = 403;
  EXPECT_EQ(one(req("cloud_check")), error(kRevoked));
  identity.session_status = 200;
  fs::remove(marker());
  fs::create_directories(marker() / "kept");
  ASSERT_TRUE(one(req("cloud_login")).contains("ok"));
  EXPECT_EQ(one(req("cloud_select_organization", {{"organization", identity.organization}}))["error"]["code"], "Storage");
  EXPECT_EQ(one(req("list_projects"))["error"]["message"], kLocked);
  fs::remove_all(marker());
  std::ofstream(marker()) << "revoked";
  EXPECT_EQ(sign_in()["user"]["id"], identity.account_id);
  EXPECT_FALSE(fs::exists(marker()));
}

}  // namespace

}  // namespace unit_cloud_account_sign_in_again
