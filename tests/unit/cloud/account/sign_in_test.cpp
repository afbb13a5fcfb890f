// The central account through the ipc front, on the program's own start-up in central mode, against the
// loopback identity server and platform, with a browser double: the PKCE sign-in, the choice of organisation that
// opens an encrypted profile, a restart that restores it offline until the permit ends, the connection check,
// re-authentication and revocation.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "app/app_state.hpp"
#include "cloud/account/account.hpp"
#include "commands/cloud/account.hpp"
#include "cloud/cloud_state.hpp"
#include "cloud/platform_call.hpp"
#include "support/central_account.hpp"

namespace unit_cloud_account_sign_in {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using qv::test::req;

using qv::test::CentralAccount;
using qv::test::kLocked;
using qv::test::kRevoked;

TEST_F(CentralAccount, SignInWithPkceThenTheOrganisationOpensAnEncryptedProfile) {
  EXPECT_EQ(one(req("cloud_known_account")), json({{"ok", nullptr}}));
  // Before any sign-in, the guarded commands are refused.
  EXPECT_EQ(one(req("list_projects"))["error"]["message"], kLocked);

  json login = one(req("cloud_login"));
  ASSERT_TRUE(login.contains("ok")) << login;
  const json view = login["ok"];
  EXPECT_FALSE(view.contains("user"));
  EXPECT_EQ(view["offline"], false);
  EXPECT_EQ(view["principal"]["displayName"], "Léa Petit");
  EXPECT_EQ(view["principal"]["organizations"][0]["id"], identity.organization);
  EXPECT_EQ(identity.code_grants, 1);
  browser.join();
  ASSERT_EQ(browser.opened.size(), 1u);
  const std::string& authorize = browser.opened[0];
  EXPECT_TRUE(authorize.starts_with(identity.issuer() + "/authorize?response_type=code&client_id=xnkkxlsgzg-cmndebx"));
  EXPECT_NE(authorize.find("code_challenge_method=S256"), std::string::npos);
  EXPECT_NE(authorize.find("redirect_uri=http%3A%2F%2F127.0.0.1%3A"), std::string::npos);
  EXPECT_EQ(browser.landed_status, 200);
  EXPECT_NE(browser.landed.find("Connexion terminée"), std::string::npos);
  EXPECT_EQ(identity.device_label, "PC Windows");
  // No organisation chosen yet: nothing to check.
  EXPECT_EQ(one(req("cloud_check")),
            json({{"error", {{"code", "Session"}, {"message", "Session centrale requise"}}}}));

  json opened = one(req("cloud_select_organization", {{"organization", identity.organization}}));
  ASSERT_TRUE(opened.contains("ok")) << opened;
  EXPECT_EQ(opened["ok"]["user"]["id"], identity.account_id);
  EXPECT_EQ(opened["ok"]["user"]["role"], "technician");
  EXPECT_EQ(opened["ok"]["user"]["libraryRights"]["ns1"], true);
  EXPECT_EQ(opened["ok"]["offline"], false);
  EXPECT_EQ(opened["ok"]["expiresSoon"], false);
  EXPECT_TRUE(opened["ok"]["expiresAt"].is_number_integer());

  // The profile is encrypted: plain SQLite cannot read it.
  ASSERT_TRUE(fs::exists(profile_db()));
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(profile_db().c_str(), &db), SQLITE_OK);
  EXPECT_NE(sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  EXPECT_TRUE(fs::exists(profile_db().parent_path() / ".storage-v1"));

  // Guarded commands now pass, as the account.
  EXPECT_EQ(one(req("list_projects")), json({{"ok", json::array()}}));
  EXPECT_EQ(one(req("current_user"))["ok"]["id"], identity.account_id);
  // The account's e-mail is its user name in the profile.
  EXPECT_EQ(one(req("current_user"))["ok"]["username"], "lea.petit@exemple.fr");
  EXPECT_EQ(one(req("cloud_known_account"))["ok"]["displayName"], "Léa Petit");
  EXPECT_EQ(one(req("cloud_sessions", {{"revoke", nullptr}}))["ok"]["current"], "session-1");
}

// The profile already holds a local account named by the central account's e-mail (letter case aside, the user
// names being unique without case): the bound account takes its own id as its name and the sign-in opens the
// profile; the local account keeps its name.
TEST_F(CentralAccount, AnEmailAlreadyTakenAsALocalUserNameLeavesTheSignInWorking) {
  for (const std::string taken : {"lea.petit@exemple.fr", "Lea.PETIT@Exemple.fr"}) {
    SCOPED_TRACE(taken);
    sign_in();
    {
      auto store = ipc->app.state->store.lock();
      ASSERT_TRUE(store);
      ASSERT_TRUE((*store)->connection);
      auto made = (*store)->connection->execute_batch(
          "PRAGMA foreign_keys=OFF; DELETE FROM users WHERE id='" + identity.account_id +
          "'; DELETE FROM users WHERE id='local-1'; INSERT INTO users(id,first_name,last_name,username,password_hash,"
          "role,created_at) VALUES('local-1','Léa','Petit','" + taken + "','x','technician','t'); PRAGMA foreign_keys=ON");
      ASSERT_TRUE(made) << made.error().text();
    }
    start();
    json login = one(req("cloud_login"));
    ASSERT_TRUE(login.contains("ok")) << login;
    json opened = one(req("cloud_select_organization", {{"organization", identity.organization}}));
    ASSERT_TRUE(opened.contains("ok")) << opened;
    EXPECT_EQ(opened["ok"]["user"]["id"], identity.account_id);
    const json me = one(req("current_user"));
    EXPECT_EQ(me["ok"]["id"], identity.account_id);
    EXPECT_EQ(me["ok"]["username"], identity.account_id);
    EXPECT_EQ(one(req("list_projects")), json({{"ok", json::array()}}));
    auto store = ipc->app.state->store.lock();
    ASSERT_TRUE(store);
    auto kept = (*store)->connection->query_row<std::string>("SELECT username FROM users WHERE id='local-1'");
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, taken);
  }
}

TEST_F(CentralAccount, TheProfileDatabaseIsPrivateWhateverTheUmask) {
  const mode_t previous = ::umask(0);
  sign_in();
  ::umask(previous);
  struct stat st {};
  ASSERT_EQ(::lstat(profile_db().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(::lstat(profile_db().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

// A permit whose signature does not verify with the settings' key is refused as such, not as a permit of
// another profile; the profile is not opened.
TEST_F(CentralAccount, APermitWhoseSignatureFailsIsRefusedForItsSignature) {
  json settings = identity.settings();
  qv::fakes::IdentityServer other;
  settings["permitKey"] = other.permit_key();
  std::ofstream(data() / "central-settings.json", std::ios::trunc) << settings.dump();
  start();
  ASSERT_TRUE(one(req("cloud_login")).contains("ok"));
  json opened = one(req("cloud_select_organization", {{"organization", identity.organization}}));
  ASSERT_TRUE(opened.contains("error")) << opened;
  EXPECT_EQ(opened["error"]["message"], qv::cloud::kPermitSignatureMessage);
  EXPECT_EQ(one(req("list_projects"))["error"]["message"], kLocked);
}

TEST_F(CentralAccount, ARestartRestoresOfflineUntilThePermitEnds) {
  sign_in();
  identity.session_status = 503;  // the platform is out of reach from now on
  start();
  EXPECT_EQ(one(req("list_projects"))["error"]["message"], kLocked);
  EXPECT_EQ(one(req("cloud_device_unlock")), json({{"ok", true}}));
  json restored = one(req("cloud_restore"));
  ASSERT_TRUE(restored.contains("ok")) << restored;
  EXPECT_EQ(restored["ok"]["user"]["id"], identity.account_id);
  EXPECT_EQ(restored["ok"]["offline"], true);
  EXPECT_EQ(restored["ok"]["loginRequired"], false);
  EXPECT_EQ(one(req("list_projects")), json({{"ok", json::array()}}));
  // The connection check answers offline.
  json checked = one(req("cloud_check"));
  ASSERT_TRUE(checked.contains("ok")) << checked;
  EXPECT_EQ(checked["ok"]["offline"], true);
  identity.session_status = 200;
  EXPECT_EQ(one(req("cloud_check"))["ok"]["offline"], false);

  // A permit that ended: the next start, the platform out of reach, asks for a sign-in; in reach, the tokens in
  // hand bring a new permit.
  {
    auto* cloud = ipc->app.cloud;
    std::lock_guard slot(cloud->vault_slot);
    auto expired = identity.signed_permit(identity.organization, cloud->vault->device, 1'000, 2'000);
    cloud->vault->permit = qv::cloud::SignedPermit{expired["payload"], expired["signature"]};
    ASSERT_TRUE(qv::cloud::vault_store(*cloud->credentials,
                                       qv::cloud::credential_entry_name(identity.url(), identity.issuer(), identity.subject),
                                       *cloud->vault));
  }
  start();
  EXPECT_EQ(one(req("cloud_device_unlock")), json({{"ok", false}}));
  identity.session_status = 503;
  json again = one(req("cloud_restore"));
  ASSERT_TRUE(again.contains("ok")) << again;
  EXPECT_EQ(again["ok"]["loginRequired"], true);
  EXPECT_FALSE(again["ok"].contains("user"));
  EXPECT_EQ(one(req("list_projects"))["error"]["message"], kLocked);
  identity.session_status = 200;
  start();
  json renewed = one(req("cloud_restore"));
  ASSERT_TRUE(renewed.contains("ok")) << renewed;
  EXPECT_EQ(renewed["ok"]["user"]["id"], identity.account_id);
  EXPECT_EQ(renewed["ok"]["offline"], false);
  EXPECT_EQ(one(req("list_projects")), json({{"ok", json::array()}}));
}

TEST_F(CentralAccount, ARefusedRenewalAsksForANewSignIn) {
  identity.access_lifetime = 10;  // every call renews
  sign_in();
  identity.refuse_refresh = true;
  json checked = one(req("cloud_check"));
  ASSERT_TRUE(checked.contains("ok")) << checked;
  EXPECT_EQ(checked["ok"]["reauthenticationRequired"], true);
  identity.refuse_refresh = false;
  json login = one(req("cloud_login"));
  ASSERT_TRUE(login.contains("ok")) << login;
  EXPECT_EQ(login["ok"]["reauthenticationRequired"], false);
  EXPECT_TRUE(one(req("cloud_select_organization", {{"organization", identity.organization}})).contains("ok"));
  EXPECT_GE(identity.refresh_grants, 1);
}

TEST_F(CentralAccount, ARevokedSessionLocksTheProfileAndStaysRevoked) {
  sign_in();
  identity.session_status = 401;
  EXPECT_EQ(one(req("cloud_check")), json({{"error", {{"code", "Session"}, {"message", kRevoked}}}}));
  EXPECT_EQ(one(req("list_projects"))["error"]["message"], kLocked);
  EXPECT_TRUE(fs::exists(profile_db().parent_path() / "access-revoked.lock"));
  start();
  EXPECT_EQ(one(req("cloud_known_account")), json({{"ok", nullptr}}));
  EXPECT_EQ(one(req("cloud_restore")), json({{"error", {{"code", "Session"}, {"message", kRevoked}}}}));
}

TEST_F(CentralAccount, OneSignInAtATimeAndCancelEndsTheWait) {
  browser.idle = true;
  qv::Result<json> first = qv::fail(qv::AppError::session("pas encore"));
  std::thread waiting([&] { first = qv::commands::cloud::cloud_login(ipc->app); });
  for (int i = 0; i < 500 && browser.opened.empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(browser.opened.size(), 1u);
  EXPECT_EQ(one(req("cloud_login")), json({{"error", {{"code", "Session"}, {"message", "Connexion déjà en cours"}}}}));
  EXPECT_EQ(one(req("cloud_cancel")), json({{"ok", nullptr}}));
  waiting.join();
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().message(), "Connexion annulée.");
}

// The listener's HTTP side is in a library opened on the first sign-in: without it (or without a free port) the
// sign-in is refused before the browser opens, and the program goes on.
TEST_F(CentralAccount, WithoutItsLoopbackListenerTheSignInIsRefusedBeforeTheBrowserOpens) {
  ipc->app.cloud->open_sign_in_http = []() -> std::expected<std::unique_ptr<qv::cloud::LoopbackHttp>, std::string> {
    return std::unexpected(std::string("libqv_serve.so not found"));
  };
  EXPECT_EQ(one(req("cloud_login")),
            json({{"error", {{"code", "Session"}, {"message", std::string(qv::cloud::kSignInListenerMissingMessage)}}}}));
  ipc->app.cloud->open_sign_in_http = nullptr;
  EXPECT_EQ(one(req("cloud_login")),
            json({{"error", {{"code", "Session"}, {"message", std::string(qv::cloud::kSignInListenerMissingMessage)}}}}));
  // No port could be bound: the storage error of a local failure.
  ipc->app.cloud->open_sign_in_http = [] { return std::unique_ptr<qv::cloud::LoopbackHttp>(); };
  EXPECT_EQ(one(req("cloud_login"))["error"]["code"], "Storage");
  EXPECT_TRUE(browser.opened.empty());
  EXPECT_EQ(one(req("cloud_known_account")), json({{"ok", nullptr}}));
}

TEST_F(CentralAccount, ARefusalElsewhereLocksTheProfileUntilTheSessionIsConfirmedAgain) {
  sign_in();
  // A platform call answered 401: the session must be established again.
  qv::cloud::bump_session_generation();
  EXPECT_EQ(one(req("list_projects"))["error"]["message"], kLocked);
  json checked = one(req("cloud_check"));
  ASSERT_TRUE(checked.contains("ok")) << checked;
  EXPECT_EQ(checked["ok"]["offline"], false);
  EXPECT_EQ(one(req("list_projects")), json({{"ok", json::array()}}));
}

// Locking the session unbinds the profile: every guarded command is refused, a connection check without a
// session binds nothing, and the unlock of the page (the restore, online or out of reach) opens it again.
TEST_F(CentralAccount, ALockedSessionKeepsTheProfileLockedUntilItIsUnlocked) {
  sign_in();
  for (const int status : {200, 503}) {
    identity.session_status = status;
    EXPECT_EQ(one(req("lock_session")), json({{"ok", nullptr}})) << status;
    EXPECT_EQ(one(req("list_projects"))["error"]["message"], kLocked) << status;
    EXPECT_EQ(one(req("current_user"))["error"]["message"], kLocked) << status;
    EXPECT_TRUE(one(req("cloud_check")).contains("ok")) << status;
    EXPECT_EQ(one(req("list_projects"))["error"]["message"], kLocked) << status;
    json restored = one(req("cloud_restore"));
    ASSERT_TRUE(restored.contains("ok")) << restored;
    EXPECT_EQ(restored["ok"]["user"]["id"], identity.account_id);
    EXPECT_EQ(restored["ok"]["offline"], status != 200);
    EXPECT_EQ(one(req("list_projects")), json({{"ok", json::array()}})) << status;
    EXPECT_EQ(one(req("current_user"))["ok"]["id"], identity.account_id) << status;
  }
}

// A profile opens only with the reference library its account may read: without the right "references", the
// official PDFs and partial downloads left in the profile go, whichever command opens it (the choice of
// organisation, the restore at a start); with the right they stay.
TEST_F(CentralAccount, AProfileOpensWithoutTheReferencesItsAccountMayNotRead) {
  identity.library_rights["references"] = true;
  sign_in();
  const fs::path folder = profile_db().parent_path();
  const fs::path object = folder / "reference-objects" / (std::string(64, 'a') + ".pdf");
  const fs::path partial = folder / "reference-staging" / "official-file.part";
  const auto plant = [&] {
    std::ofstream(object) << "%PDF-1.4 officiel";
    std::ofstream(partial) << "%PDF-1.4 offic";
  };
  const auto reopen = [&](bool restart) {
    if (!restart) return one(req("cloud_select_organization", {{"organization", identity.organization}}));
    start();
    EXPECT_EQ(one(req("cloud_device_unlock")), json({{"ok", true}}));
    return one(req("cloud_restore"));
  };
  // The rows run in this order: the platform withdraws the right between the second and the third.
  struct Case {
    bool references;
    bool restart;
  };
  for (const Case c : {Case{true, false}, Case{true, true}, Case{false, false}, Case{false, true}}) {
    SCOPED_TRACE(testing::Message() << "references " << c.references << ", restart " << c.restart);
    identity.library_rights["references"] = c.references;
    plant();
    json opened = reopen(c.restart);
    ASSERT_TRUE(opened.contains("ok")) << opened;
    EXPECT_EQ(opened["ok"]["user"]["libraryRights"]["references"], c.references);
    EXPECT_EQ(fs::exists(object), c.references);
    EXPECT_EQ(fs::exists(partial), c.references);
    EXPECT_EQ(one(req("list_projects")), json({{"ok", json::array()}}));
  }
}

// The permit's documentary rights are read strictly: an object of the four flags, each a boolean and none
// left out, or the array of the four; anything else leaves the account with none of them, whichever flags
// the value holds.
TEST_F(CentralAccount, ThePermitsRightsAreReadStrictlyOrNotAtAll) {
  const json none = {{"procedures", false}, {"ns1", false}, {"references", false}, {"knowledge", false}};
  struct Case {
    std::string name;
    json sent;
    json held;
  };
  const Case cases[] = {
      {"the four flags", {{"procedures", true}, {"ns1", false}, {"references", true}, {"knowledge", true}},
       {{"procedures", true}, {"ns1", false}, {"references", true}, {"knowledge", true}}},
      {"the array of the four", json::array({false, true, true, false}),
       {{"procedures", false}, {"ns1", true}, {"references", true}, {"knowledge", false}}},
      {"one flag left out", {{"procedures", true}, {"ns1", true}, {"references", true}}, none},
      {"one flag null", {{"procedures", true}, {"ns1", true}, {"references", true}, {"knowledge", nullptr}}, none},
      {"a flag given as 1", {{"procedures", 1}, {"ns1", true}, {"references", true}, {"knowledge", true}}, none},
      {"a key of its own",
       {{"procedures", true}, {"ns1", true}, {"references", true}, {"knowledge", true}, {"admin", true}}, none},
      {"an array of three", json::array({true, true, true}), none},
      {"null", nullptr, none},
      {"a text", "tout", none},
  };
  sign_in();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    identity.library_rights = c.sent;
    const json opened = one(req("cloud_select_organization", {{"organization", identity.organization}}));
    ASSERT_TRUE(opened.contains("ok")) << opened;
    EXPECT_EQ(opened["ok"]["user"]["libraryRights"], c.held);
    EXPECT_EQ(one(req("current_user"))["ok"]["libraryRights"], c.held);
  }
}

// A profile database of zero bytes is what a first start leaves before its first page (with the empty journal of a
// first transaction cut at once): the profile opens as a new one, keyed as before, whether it is found on a restart
// or on a new choice of the organisation.
TEST_F(CentralAccount, AZeroLengthProfileDatabaseOpensAsANewProfile) {
  struct Case {
    bool restart;
    bool empty_journal;
  };
  for (const Case c : {Case{false, false}, Case{true, false}, Case{true, true}}) {
    SCOPED_TRACE(testing::Message() << "restart " << c.restart << ", empty journal " << c.empty_journal);
    const bool restart = c.restart;
    sign_in();
    fs::resize_file(profile_db(), 0);
    if (c.empty_journal) std::ofstream(profile_db().string() + "-journal").close();
    json opened;
    if (restart) {
      start();
      EXPECT_EQ(one(req("cloud_device_unlock")), json({{"ok", true}}));
      opened = one(req("cloud_restore"));
    } else {
      opened = one(req("cloud_select_organization", {{"organization", identity.organization}}));
    }
    ASSERT_TRUE(opened.contains("ok")) << opened;
    EXPECT_EQ(opened["ok"]["user"]["id"], identity.account_id);
    EXPECT_EQ(one(req("list_projects")), json({{"ok", json::array()}}));
    // Made anew, encrypted with the profile's key.
    EXPECT_GT(fs::file_size(profile_db()), 0u);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(profile_db().c_str(), &db), SQLITE_OK);
    EXPECT_NE(sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
}

// The central rights list holds the principal's permissions only when its role is exactly "PLATFORM_ADMIN" and they
// come as a list; it is written when the profile opens and again at each connection check. The reference library
// shows it: managing and publishing need both the administrator role and the right.
TEST_F(CentralAccount, OnlyAPlatformAdministratorsListedPermissionsAreItsRights) {
  identity.library_rights["references"] = true;
  const json rights = json::array({"references.edit", "references.publish"});
  struct Case {
    std::string name;
    json permissions;  // null: none given
    bool held;
  };
  const Case cases[] = {
      {"a list", rights, true},
      {"a text instead of a list", "references.edit", false},
      {"none", nullptr, false},
  };
  const auto library = [&] {
    const json answer = one(req("reference_library"));
    EXPECT_TRUE(answer.contains("ok")) << answer;
    return answer.value("ok", json::object());
  };
  identity.principal["role"] = "PLATFORM_ADMIN";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.permissions.is_null()) {
      identity.principal.erase("permissions");
    } else {
      identity.principal["permissions"] = c.permissions;
    }
    EXPECT_EQ(sign_in()["user"]["role"], "admin");
    const json opened = library();
    EXPECT_EQ(opened["canManage"], c.held);
    EXPECT_EQ(opened["canPublish"], c.held);
  }
  // The check takes the platform's word again: the rights follow the principal both ways.
  for (const bool held : {true, false}) {
    SCOPED_TRACE(held);
    identity.principal["permissions"] = held ? rights : json::array();
    const json checked = one(req("cloud_check"));
    ASSERT_TRUE(checked.contains("ok")) << checked;
    EXPECT_EQ(checked["ok"]["offline"], false);
    EXPECT_EQ(library()["canManage"], held);
  }
}

TEST_F(CentralAccount, AnUnusableSettingsFileLeavesTheCentralModeUnconfigured) {
  // Plain HTTP to a host that is not a loopback one is never allowed.
  std::ofstream(data() / "central-settings.json") << R"({"apiBase":"http://plateforme.exemple.fr","allowLoopbackHttp":true})";
  start();
  const json unconfigured = {{"error", {{"code", "Session"}, {"message", "Configuration centrale requise"}}}};
  EXPECT_EQ(one(req("cloud_login")), unconfigured);
  EXPECT_EQ(one(req("cloud_restore")), unconfigured);
  EXPECT_EQ(one(req("cloud_key_restore", {{"phrase", "une phrase assez longue pour passer"}})), unconfigured);
  EXPECT_EQ(browser.opened.size(), 0u);
}

TEST(SignInNavigation, OnlyTheIssuerAndTheListenersRootAreAllowed) {
  const std::string issuer = "https://connexion.exemple.fr/realms/studio";
  const std::string redirect = "http://127.0.0.1:4711/";
  struct Case {
    std::string address;
    bool allowed;
    bool cancel;
  };
  const Case cases[] = {
      {"https://connexion.exemple.fr/realms/studio/protocol/auth?x=1", true, false},
      {"https://connexion.exemple.fr/realms/studio", false, false},
      {"https://connexion.exemple.fr/realms/studioX/a", false, false},
      {"https://user:pw@connexion.exemple.fr/realms/studio/a", false, false},
      {"https://autre.exemple.fr/realms/studio/a", false, false},
      {"http://127.0.0.1:4711/?code=1&state=2", true, false},
      {"http://127.0.0.1:4711/autre", false, false},
      {"http://127.0.0.1:4712/", false, false},
      {"http://127.0.0.1:4711/?cancel=1", false, true},
  };
  for (const Case& c : cases) {
    bool cancel = false;
    EXPECT_EQ(qv::cloud::sign_in_navigation_allowed(c.address, issuer, redirect, cancel), c.allowed) << c.address;
    EXPECT_EQ(cancel, c.cancel) << c.address;
  }
}

}  // namespace

}  // namespace unit_cloud_account_sign_in
