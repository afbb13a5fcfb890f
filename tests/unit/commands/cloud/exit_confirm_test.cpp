// The held-back close of a central profile, through the ipc front: the page is asked to save its drafts at each
// close attempt, and the application ends only once cloud_recovery_confirm_exit is called.

#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "app/exit_flags.hpp"
#include "database/schema/database.hpp"
#include "database/sql/connection.hpp"
#include "fronts/ipc_front.hpp"
#include "startup/setup.hpp"

namespace unit_commands_cloud_exit_confirm {
namespace {

using nlohmann::json;
using namespace qv;

// Keeps the events in the order they were emitted. The name arrives as a view and is copied into a
// string, so it stays valid after the call.
class Recorder : public EventSink {
 public:
  void emit(std::string_view event, std::string payload) override { events.emplace_back(event, std::move(payload)); }
  std::vector<std::pair<std::string, std::string>> events;
};

// Feeds one request line to the front with fresh streams but the same App, so state set by one
// call is seen by the next.
std::string ipc(App& app, const std::string& line) {
  std::istringstream in(line + "\n");
  std::ostringstream out;
  EXPECT_EQ(run_ipc(app, in, out), 0);
  return out.str();
}

TEST(HeldExit, TheCloseWaitsForTheConfirmation) {
  ManualClock clock;
  ProcessState process(clock);
  qv::Guard guard = qv::Guard::initial(true);
  guard.profile_dir = "/profils/p1";
  // One day ahead of a manual clock that the test does not advance, so the offline period cannot
  // run out midway.
  guard.offline_expiry = clock.unix_seconds() + 86'400;
  ASSERT_TRUE(process.create_guard(guard));
  auto conn = database::open_database(":memory:");
  ASSERT_TRUE(conn);
  AppState state(std::make_shared<database::Connection>(std::move(*conn)), process);
  App app;
  app.state = &state;
  Recorder events;
  app.events = &events;
  int ended = 0;
  // Counts the end requests in place of ending the test process.
  app.end = [&] { ++ended; };
  startup::Hooks hooks = startup::default_hooks();
  // With the guard reported armed and no capture running, the outcome of a close depends on the
  // confirmation alone.
  hooks.guard_armed = [](App&) { return true; };
  hooks.bench_capture_running = [] { return false; };

  const std::string confirm = R"({"command":"cloud_recovery_confirm_exit","args":{}})";
  // A confirmation with no close pending is an error. The exit flags are read without the App, so
  // they belong to the process, and this line relies on no earlier close request.
  EXPECT_EQ(ipc(app, confirm), R"({"error":{"code":"Session","message":"Aucune fermeture demandée"}})" "\n");

  EXPECT_EQ(startup::main_window_close_guard(app, "main", hooks), startup::CloseOutcome::HeldForRecovery);
  // A second attempt must emit the event again, hence two events below.
  EXPECT_EQ(startup::main_window_close_guard(app, "main", hooks), startup::CloseOutcome::HeldForRecovery);
  ASSERT_EQ(events.events.size(), 2u);
  EXPECT_EQ(events.events[1], std::make_pair(std::string("cloud-recovery-before-exit"), std::string("null")));
  EXPECT_EQ(ended, 0);
  EXPECT_TRUE(exit_requested());
  EXPECT_FALSE(exit_confirmed());

  EXPECT_EQ(ipc(app, confirm), "{\"ok\":null}\n");
  EXPECT_EQ(ended, 1);
  EXPECT_TRUE(exit_confirmed());
  // The close that `end` asks for goes through.
  EXPECT_EQ(startup::main_window_close_guard(app, "main", hooks), startup::CloseOutcome::Proceed);
}

}  // namespace

}  // namespace unit_commands_cloud_exit_confirm
