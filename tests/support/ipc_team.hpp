#pragma once
// The local team that the command families' ipc tests share: an administrator (Alice Martin), a technician
// (Léa Petit) and a reader (Paul Roux), created in one session in which the technician, signed in, creates the
// projects. Each test then replays a session of its own under one of the three logins.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/ipc_session.hpp"
#include "support/temp_dir.hpp"

namespace qv::test {

inline const nlohmann::json kAdminLogin = {{"username", "admin"}, {"password", "un mot de passe solide"}};
inline const nlohmann::json kTechLogin = {{"username", "lpetit"}, {"password", "mot de passe de Léa"}};
inline const nlohmann::json kReaderLogin = {{"username", "proux"}, {"password", "mot de passe de Paul"}};

class IpcTeamTest : public ::testing::Test {
 protected:
  // Creates the team and `projects` active projects ("Poste 12", then "Poste 13" as `other`). The
  // technician's names are passed as typed, for the tests of how names are trimmed.
  void seed_team(int projects = 1, const std::string& tech_first = "Léa", const std::string& tech_last = "Petit") {
    using nlohmann::json;
    std::vector<json> script = {
        req("create_admin", {{"input", json::array({"Alice", "Martin", "admin", "un mot de passe solide"})}}),
        req("create_user", {{"input", json::array({tech_first, tech_last, "lpetit", "mot de passe de Léa",
                                                   "technician", "", ""})}}),
        req("create_user",
            {{"input", json::array({"Paul", "Roux", "proux", "mot de passe de Paul", "reader", "", ""})}}),
        req("login", kTechLogin),
    };
    for (int i = 0; i < projects; ++i) {
      script.push_back(req("save_project", {{"input",
                                             {{"name", "Poste " + std::to_string(12 + i)},
                                              {"number", "N-" + std::to_string(1 + i)},
                                              {"status", "active"},
                                              {"details", json::object()}}}}));
    }
    auto r = run_ipc(dir.path(), script);
    project = r.replies.at(4).at("ok").get<std::string>();
    if (projects > 1) other = r.replies.at(5).at("ok").get<std::string>();
    db = find_database(dir.path() / "data");
    ASSERT_FALSE(db.empty());
  }

  // Adds a site and, on it, the installation `poste_id` named "  PN 4 " to `project`.
  void add_poste(const std::string& poste_id) {
    sql_rows(db, "INSERT INTO sites VALUES('s1','" + project + "','{}',1,'t','t');"
                 "INSERT INTO installations VALUES('" + poste_id + "','" + project +
                     "','s1','{\"name\":\"  PN 4 \"}',1,'t','t')");
  }

  // One session signed in as `login`: the reply lines, the login's first.
  std::vector<std::string> run(const nlohmann::json& login, std::vector<nlohmann::json> requests) {
    requests.insert(requests.begin(), req("login", login));
    return run_ipc(dir.path(), requests).lines;
  }
  std::string sql(const std::string& text) { return sql_text(db, text); }

  TempDir dir;
  std::string project;
  std::string other;
  std::filesystem::path db;
};

}  // namespace qv::test
