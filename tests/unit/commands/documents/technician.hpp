#pragma once
// The start of the documents tests: an administrator created, then the technician Léa Petit signed in, with the
// projects she saved.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/ipc_in_process.hpp"
#include "support/ipc_session.hpp"

namespace unit_commands_documents {

// The ids of the active projects saved, one per name in this order, numbered "N-1", "N-2", ….
inline std::vector<std::string> technician_with_projects(qv::test::InProcessIpc& ipc,
                                                         const std::vector<std::string>& names) {
  using nlohmann::json;
  using qv::test::req;
  std::vector<json> requests = {
      req("create_admin", {{"input", json::array({"Alice", "Martin", "admin", "un mot de passe solide"})}}),
      req("create_user",
          {{"input", json::array({"Léa", "Petit", "lpetit", "mot de passe de Léa", "technician", "", ""})}}),
      req("login", {{"username", "lpetit"}, {"password", "mot de passe de Léa"}}),
  };
  for (std::size_t i = 0; i < names.size(); ++i) {
    requests.push_back(req("save_project", {{"input",
                                             {{"name", names[i]},
                                              {"number", "N-" + std::to_string(i + 1)},
                                              {"status", "active"},
                                              {"details", json::object()}}}}));
  }
  const auto replies = ipc.run(requests);
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < names.size(); ++i) ids.push_back(replies.at(3 + i).at("ok").get<std::string>());
  return ids;
}

}  // namespace unit_commands_documents
