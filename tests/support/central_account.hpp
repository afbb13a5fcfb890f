#pragma once
// A central-mode start of the program inside the test process, on a data folder that survives restarts, with
// the loopback identity server and platform (its account routes, and its replication side behind them), a
// browser double at sign-in and an in-memory vault.

#include <filesystem>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "cloud/account/account.hpp"
#include "cloud/cloud_state.hpp"
#include "fakes/identity_server.hpp"
#include "fakes/sync_platform.hpp"
#include "support/browser_double.hpp"
#include "support/ipc_in_process.hpp"
#include "support/ipc_session.hpp"
#include "support/memory_vault.hpp"

namespace qv::test {

namespace fs = std::filesystem;
using nlohmann::json;

inline const std::string kRevoked = "Accès révoqué ou session refusée par la plateforme.";
inline const std::string kLocked = "Accès central verrouillé, révoqué ou autorisation hors ligne expirée. Données conservées.";

class CentralAccount : public ::testing::Test {
 protected:
  void SetUp() override {
    // The replication side answers on the same address, for the callers the identity server has checked.
    identity.platform_routes = [this](const httplib::Request& req, httplib::Response& res,
                                      const qv::fakes::IdentityServer::Caller& caller) {
      platform.serve_as(req, res, {caller.account_id, "Léa PETIT", caller.device_id});
    };
    fs::create_directories(data());
    std::ofstream(data() / "central-settings.json") << identity.settings().dump();
    start();
  }

  fs::path data() { return home.path() / "data" / "com.quentrovia.studio"; }

  // A start of the program on the same data folder (the process's central guard as a fresh start has it).
  void start() {
    ipc.reset();
    if (auto* cell = qv::process_state().guard()) {
      auto guard = cell->write();
      (*guard)->profile_dir.reset();
      (*guard)->offline_expiry = 0;
      (*guard)->revoked = false;
      (*guard)->reference_instant.reset();
      (*guard)->platform_time.reset();
      (*guard)->reference_time = 0;
      (*guard)->platform_reference = false;
      (*guard)->clock_gap = 0;
      (*guard)->highest_seen_time = 0;
    }
    ipc = std::make_unique<qv::test::InProcessIpc>(false, &vault, home.path());
    ASSERT_TRUE(ipc->ready());
    ipc->app.opener = &browser;
  }
  json one(const json& r) { return ipc->run_one(r); }

  // Signs in through the browser and opens the organisation's profile: the view that opened it.
  json sign_in() {
    json login = one(req("cloud_login"));
    EXPECT_TRUE(login.contains("ok")) << login;
    json opened = one(req("cloud_select_organization", {{"organization", identity.organization}}));
    EXPECT_TRUE(opened.contains("ok")) << opened;
    return opened.value("ok", json());
  }

  // A project saved on this workstation: its id, or the refusal.
  json save_project(const std::string& number) {
    return one(req("save_project", {{"input",
                                     {{"name", "Poste " + number},
                                      {"number", number},
                                      {"status", "active"},
                                      {"details", json::object()}}}}));
  }

  // Another account of the organisation, Marc Roux, that the next browser sign-in opens: its account id.
  std::string next_sign_in_is_another_account() {
    json principal = identity.principal;
    principal["id"] = kOtherAccountId;
    principal["displayName"] = "Marc Roux";
    principal["email"] = "marc.roux@exemple.fr";
    identity.add_account({"sujet-marc-roux", kOtherAccountId, principal, identity.library_rights});
    identity.sign_in_as = "sujet-marc-roux";
    return kOtherAccountId;
  }
  static constexpr const char* kOtherAccountId = "77777777-7777-4777-8777-777777777777";

  fs::path profile_db() {
    qv::cloud::CentralSettings settings{identity.url(), identity.issuer(), identity.permit_key(), true};
    return data() / "cloud-profiles" / qv::cloud::profile_identifier(settings, identity.subject, identity.organization) /
           "quentrovia.sqlite";
  }

  qv::fakes::IdentityServer identity;
  qv::fakes::SyncPlatform platform{identity.organization};
  qv::test::TempDir home{"central-account"};
  qv::test::MemoryVault vault;
  qv::test::BrowserDouble browser;
  std::unique_ptr<qv::test::InProcessIpc> ipc;
};

}  // namespace qv::test
