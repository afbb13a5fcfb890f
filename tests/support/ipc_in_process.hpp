#pragma once
// The `ipc` front run inside the test process, on the application that the program's own start-up builds
// (setup hook, data folder, database), so that a test can hand it what a separate process cannot take:
// loopback peers, an opener double, a central session stand-in, a clock it moves. Each instance has its
// own data and cache folders.

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/runtime.hpp"
#include "cloud/cloud_state.hpp"
#include "domain/clock.hpp"
#include "fronts/ipc_front.hpp"
#include "startup/setup.hpp"
#include "support/temp_dir.hpp"

namespace qv::test {

class InProcessIpc {
 public:
  // Local (legacy-migration) mode unless told otherwise; the account service's vault is `vault` when given
  // (else the system's Secret Service).
  // `home`, when given, is an existing folder whose data the program finds again (a restart).
  explicit InProcessIpc(bool legacy = true, platform::Vault* vault = nullptr, std::filesystem::path home = {}) {
    if (home.empty()) {
      own_home_.emplace("ipc-in-process");
      home = own_home_->path();
    }
    home_ = home;
    // The data folder is resolved from the environment, as in the program.
    ::setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home_ / "cache").c_str(), 1);
    app.runtime = &runtime_;
    app.legacy_mode = legacy;
    app.vault = vault;
    auto ready = startup::setup_local_services(app, services_);
    EXPECT_TRUE(ready) << (ready ? "" : ready.error());
    ready_ = ready.has_value();
  }
  ~InProcessIpc() {
    runtime_.drain();
    // The vault's background clean-up may still be reading the test's vault.
    if (app.cloud) cloud::wait_for_housekeeping(*app.cloud);
  }
  InProcessIpc(const InProcessIpc&) = delete;
  InProcessIpc& operator=(const InProcessIpc&) = delete;

  bool ready() const { return ready_; }
  const std::filesystem::path& home() const { return home_; }

  // Session activity is timed by `clock` from now on (set it before signing in).
  void time_sessions_with(const Clock& clock) {
    auto lock = app.state->store.lock();
    ASSERT_TRUE(lock);
    (*lock)->clock = &clock;
  }

  // The replies of the requests, one each, events left out; the same App (session, store) throughout.
  std::vector<nlohmann::json> run(const std::vector<nlohmann::json>& requests) {
    std::stringstream in;
    for (const auto& r : requests) in << r.dump() << '\n';
    std::ostringstream out;
    EXPECT_EQ(run_ipc(app, in, out), 0);
    std::vector<nlohmann::json> replies;
    std::istringstream lines(out.str());
    for (std::string line; std::getline(lines, line);) {
      auto v = nlohmann::json::parse(line);
      if (v.contains("event")) {
        events.push_back(std::move(v));
      } else {
        replies.push_back(std::move(v));
      }
    }
    EXPECT_EQ(replies.size(), requests.size()) << out.str();
    replies.resize(requests.size());
    return replies;
  }
  nlohmann::json run_one(const nlohmann::json& request) { return run({request})[0]; }

  App app;
  // The events written so far, in order ({"event":…,"payload":…}).
  std::vector<nlohmann::json> events;

 private:
  std::optional<TempDir> own_home_;
  std::filesystem::path home_;
  Runtime runtime_{2};
  startup::LocalServices services_;
  bool ready_ = false;
};

}  // namespace qv::test
