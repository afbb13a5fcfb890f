// A first start under a power cut: the data folder, made by this very start, holds after the cut the first
// administrator and the first project it answered; a cut in the middle of the first start leaves a folder the
// next start opens.

#include <chrono>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "power_cut.hpp"

namespace unit_platform_power_cut_first_start {
namespace {

using nlohmann::json;
using namespace qv::power_cut;

const json kAdmin = {{"input", json::array({"Alice", "Martin", "admin", "un mot de passe solide"})}};
const json kProject = {{"input", {{"name", "Poste 12"}, {"number", "N-1"}, {"status", "active"}, {"details", json::object()}}}};

TEST(PowerCut, FirstStartKeepsItsAdministratorAndProject) {
  Tally tally{"first start"};
  Instants instants;
  for (int i = 0; i < rounds(); ++i) {
    SCOPED_TRACE("round " + std::to_string(i));
    Home home;  // nothing yet: the start makes the data folder
    const auto at = instants.next(i);
    // Answered rounds cut after the project; the others at an instant of the administrator's creation, the
    // start's first write.
    const Cut cut = at ? cut_round(home, [](Program&) {}, "create_admin", kAdmin, at)
                       : cut_round(
                             home,
                             [](Program& p) {
                               p.ok("create_admin", kAdmin);
                               sign_in(p);
                             },
                             "save_project", kProject, at);
    if (!at) {
      EXPECT_TRUE(cut.answered) << cut.reply.dump();
    }
    instants.took(cut);
    ++tally.rounds;
    auto p = home.start();
    ASSERT_TRUE(p->ready());
    if (cut.answered) {
      ++tally.answered;
      const json login = p->call("login", kAdminLogin);
      const bool kept = at ? login.contains("ok")
                           : login.contains("ok") && home.sql("SELECT count(*) FROM projects WHERE id='" +
                                                              cut.reply["ok"].get<std::string>() + "'") == "1";
      if (!kept) ++tally.lost;
    } else {
      // Whatever the cut took, the start goes on: an administrator is there or can be created.
      const json login = p->call("login", kAdminLogin);
      if (!login.contains("ok")) {
        EXPECT_TRUE(p->call("create_admin", kAdmin).contains("ok"));
      }
    }
    EXPECT_EQ(p->stop(), 0);
    EXPECT_EQ(home.sql("PRAGMA integrity_check"), "ok");
  }
}

}  // namespace
}  // namespace unit_platform_power_cut_first_start
