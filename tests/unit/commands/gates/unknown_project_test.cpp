// A project identifier that names no project on this workstation, given to every command whose one argument
// is a project: each says so, or answers what it has for it, and none answers a storage failure because of the
// unknown project (the page would tell the user to try again, and the log would hold a database error for
// each call).

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "router/router.hpp"
#include "support/ipc_in_process.hpp"

namespace unit_commands_gates_unknown_project {
namespace {

using nlohmann::json;

constexpr const char* kUnknown = "0e000000-0000-4000-8000-0000000000aa";

json answer(qv::App& app, const std::string& name, const json& args) {
  auto r = qv::router::call_blocking(app, name, args);
  return r ? json{{"ok", json::parse(*r)}} : json{{"error", json::parse(qv::router::failure_json(r.error()))}};
}

// The page arguments of a command: its parameters without the state and application handles.
std::vector<std::string> page_parameters(std::string_view params) {
  std::vector<std::string> out;
  while (!params.empty()) {
    const auto comma = params.find(',');
    const std::string_view one = params.substr(0, comma);
    if (one != "state" && one != "app") out.emplace_back(one);
    params = comma == std::string_view::npos ? std::string_view() : params.substr(comma + 1);
  }
  return out;
}

TEST(UnknownProject, EveryCommandOfOneProjectSaysWhatHappened) {
  qv::test::InProcessIpc ipc;
  ASSERT_TRUE(ipc.ready());
  ASSERT_TRUE(answer(ipc.app, "create_admin",
                     {{"input", json::array({"Alice", "Martin", "admin", "un mot de passe solide"})}})
                  .contains("ok"));
  const std::string known = answer(ipc.app, "save_project",
                                   {{"input", {{"name", "Gare"}, {"number", "N-1"}, {"status", "active"},
                                               {"details", json::object()}}}})
                               .at("ok");
  // The commands that read or mark one project's records: the workstation holds no such project.
  const std::vector<std::string> unknown_is_said = {"fa_list", "planning_seen"};
  // The listings of one project's documents answer its empty list, as for a project without any.
  const std::vector<std::string> listed_empty = {"maintenance_list", "cable_list", "battery_test_list", "safety_list"};
  std::size_t rows = 0;
  for (const auto& row : qv::router::command_table()) {
    if (page_parameters(row.args) != std::vector<std::string>{"projectId:s"}) continue;
    ++rows;
    const std::string name(row.name);
    SCOPED_TRACE(name);
    const json got = answer(ipc.app, name, {{"projectId", kUnknown}});
    if (got.contains("error") && got["error"].value("code", "") == "Storage") {
      // Only a refusal of its own that a project of the workstation meets too (a profile bound to no
      // account refuses the platform's models whatever the project).
      EXPECT_EQ(answer(ipc.app, name, {{"projectId", known}}), got) << "the unknown project answers " << got;
    }
    if (std::find(unknown_is_said.begin(), unknown_is_said.end(), name) != unknown_is_said.end()) {
      EXPECT_EQ(got, (json{{"error", {{"code", "Validation"}, {"message", "Sélectionnez un chantier existant."}}}}));
    }
    if (std::find(listed_empty.begin(), listed_empty.end(), name) != listed_empty.end()) {
      EXPECT_EQ(got.value("/ok/items"_json_pointer, json()), json::array()) << got;
    }
  }
  EXPECT_GE(rows, 20u);
  // A mission's refusal is dismissed whatever the project: nothing of it is there to change.
  EXPECT_EQ(answer(ipc.app, "mission_acknowledge", {{"projectId", kUnknown}, {"id", kUnknown}}), (json{{"ok", nullptr}}));

  // An NS1 request or archived export that does not exist keeps the export's own storage sentence.
  const json storage = {{"error", {{"code", "Storage"}, {"message", "Impossible d’effectuer cette opération. Réessayez."}}}};
  EXPECT_EQ(answer(ipc.app, "ns1_export", {{"id", kUnknown}, {"draft", true}, {"archive", nullptr}}), storage);
  EXPECT_EQ(answer(ipc.app, "ns1_export", {{"id", kUnknown}, {"draft", false}, {"archive", kUnknown}}), storage);
}

}  // namespace
}  // namespace unit_commands_gates_unknown_project
