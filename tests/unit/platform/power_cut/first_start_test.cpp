// A first start under a power cut: the data folder, made by this very start, holds after the cut the first
// administrator and the first project it answered; a cut in the middle of the first start leaves a folder the
// next start opens.

#include <optional>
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
  std::optional<Home> home;
  run_case({.name = "first start",
            .home = [&](int) -> Home& { return home.emplace(); },  // nothing yet: the start makes the data folder
            // Even rounds cut after the project, answered; odd ones at an instant of the administrator's creation,
            // the start's first write.
            .round =
                [](Home&, int i) {
                  if (i % 2 == 1) return Round{"create_admin", kAdmin, [](Program&) {}};
                  return Round{"save_project", kProject, [](Program& p) {
                                 p.ok("create_admin", kAdmin);
                                 sign_in(p);
                               }};
                },
            .kept =
                [](Home& h, Program& p, const json& saved) {
                  const bool admin = p.call("login", kAdminLogin).contains("ok");
                  if (!saved.is_string()) return admin;
                  return admin && h.sql("SELECT count(*) FROM projects WHERE id='" + saved.get<std::string>() + "'") == "1";
                },
            // Whatever the cut took, the start goes on: an administrator is there or can be created.
            .after =
                [](Home&, Program& p) {
                  if (!p.call("login", kAdminLogin).contains("ok")) {
                    EXPECT_TRUE(p.call("create_admin", kAdmin).contains("ok"));
                  }
                },
            .sign_in_after = false});
}

}  // namespace
}  // namespace unit_platform_power_cut_first_start
