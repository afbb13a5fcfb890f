// The close of a workstation whose central access was revoked: no profile is bound any more, so there is no
// draft to save and the program ends at once, even after the platform answered a connection check again.
// In the startup folder, whose cases run a process each: the exit flags never go back.

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/exit_flags.hpp"
#include "startup/setup.hpp"
#include "support/central_account.hpp"

namespace unit_startup_revoked_exit {
namespace {

using nlohmann::json;
using qv::test::req;

class Recorder : public qv::EventSink {
 public:
  void emit(std::string_view event, std::string payload) override { events.emplace_back(event, std::move(payload)); }
  std::vector<std::pair<std::string, std::string>> events;
};

class RevokedExit : public qv::test::CentralAccount {};

TEST_F(RevokedExit, ARevokedProfileStaysUnboundAfterACheckAndTheCloseEndsAtOnce) {
  sign_in();
  ASSERT_TRUE(one(req("business_sync_run")).contains("ok"));
  identity.session_status = 403;
  EXPECT_EQ(one(req("cloud_check"))["error"]["message"], qv::test::kRevoked);
  // The platform answers the session again: the check binds no folder to the revoked access.
  identity.session_status = 200;
  (void)one(req("cloud_check"));
  EXPECT_EQ(one(req("list_projects"))["error"]["message"], qv::test::kLocked);

  Recorder events;
  ipc->app.events = &events;
  int ended = 0;
  ipc->app.end = [&] { ++ended; };
  qv::startup::Hooks hooks = qv::startup::default_hooks();
  hooks.bench_capture_running = [] { return false; };
  (void)qv::startup::main_window_close_guard(ipc->app, "main", hooks);
  EXPECT_EQ(ended, 1);
  EXPECT_TRUE(qv::exit_confirmed());
  EXPECT_TRUE(events.events.empty());
  ipc->app.end = nullptr;
  ipc->app.events = nullptr;
}

}  // namespace

}  // namespace unit_startup_revoked_exit
