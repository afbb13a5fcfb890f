// The local session ends after 1,800 s without a command, seen through the ipc front with a clock the
// test moves.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/ipc_in_process.hpp"
#include "support/ipc_session.hpp"

namespace unit_fronts_ipc_idle_session {
namespace {

using nlohmann::json;
using qv::test::req;

const json kLocked = {{"error", {{"code", "Session"}, {"message", "Session verrouillée. Connectez-vous pour continuer."}}}};

TEST(IpcIdleSession, EndsAtEighteenHundredSecondsWithoutACommand) {
  qv::ManualClock clock;
  qv::test::InProcessIpc ipc;
  ASSERT_TRUE(ipc.ready());
  ipc.time_sessions_with(clock);
  auto admin = ipc.run_one(
      req("create_admin", {{"input", json::array({"Alice", "Martin", "admin", "un mot de passe solide"})}}));
  ASSERT_TRUE(admin.contains("ok")) << admin;

  // Every command that finds the session counts as activity: 1,799 s twice keeps it open.
  clock.advance_seconds(1'799);
  EXPECT_EQ(ipc.run_one(req("current_user"))["ok"]["username"], "admin");
  clock.advance_seconds(1'799);
  EXPECT_EQ(ipc.run_one(req("list_projects")), json({{"ok", json::array()}}));

  // 1,800 s: locked, and it stays locked until the next sign-in.
  clock.advance_seconds(1'800);
  EXPECT_EQ(ipc.run_one(req("current_user")), kLocked);
  EXPECT_EQ(ipc.run_one(req("list_projects")), kLocked);
  auto again = ipc.run_one(req("login", {{"username", "admin"}, {"password", "un mot de passe solide"}}));
  ASSERT_TRUE(again.contains("ok")) << again;
  EXPECT_EQ(ipc.run_one(req("current_user"))["ok"]["username"], "admin");
}

}  // namespace

}  // namespace unit_fronts_ipc_idle_session
