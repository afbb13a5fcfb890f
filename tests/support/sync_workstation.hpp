#pragma once
// A workstation of the platform sync tests: the ipc front run in the test process on a data folder of its own
// (local mode), an administrator signed in, the profile bound to the loopback platform's organisation as the
// account service binds it (the account being the administrator), and the account's session stood in for.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "database/sql/connection.hpp"
#include "fakes/sync_platform.hpp"
#include "support/central_session_double.hpp"
#include "support/ipc_in_process.hpp"

namespace qv::sync_test {

using nlohmann::json;

inline const std::string kOrganization = "66666666-6666-4666-8666-666666666666";
// The device of a test's first workstation.
inline const std::string kDevice = "77777777-7777-4777-8777-777777777777";
inline const std::string k83 = "Synchronisation interrompue. Les opérations locales sont conservées ; réessayez.";

inline json request(std::string command, json args = json::object()) {
  return {{"command", std::move(command)}, {"args", std::move(args)}};
}

class Workstation {
 public:
  Workstation(fakes::SyncPlatform& platform, const std::string& token, const std::string& device,
              const std::string& first_name = "Alice", bool bound = true)
      : platform_(platform), device(device) {
    sessions.base = platform.url();
    sessions.token = token;
    ipc.app.central_sessions = &sessions;
    auto r = ipc.run({request("create_admin", {{"input", json::array({first_name, "Martin", "admin", "un mot de passe solide"})}}),
                      request("login", {{"username", "admin"}, {"password", "un mot de passe solide"}})});
    EXPECT_TRUE(r[1].contains("ok")) << r[1];
    account = text("SELECT id FROM users WHERE username='admin'");
    platform.add_account(token, {account, first_name + " MARTIN", device});
    if (bound) bind();
  }

  void bind() {
    exec("INSERT INTO cloud_profile_binding VALUES(1,'prod','iss','sub','" + account + "','" + kOrganization + "','" +
         device + "');INSERT OR REPLACE INTO project_access_state VALUES(1,1,0,4102444800,1)");
  }

  json call(const std::string& command, json args = json::object()) { return ipc.run_one(request(command, std::move(args))); }
  // The reply's value; a failed test when it is an error.
  json ok(const std::string& command, json args = json::object()) {
    json r = call(command, std::move(args));
    EXPECT_TRUE(r.contains("ok")) << command << ": " << r;
    return r.contains("ok") ? r["ok"] : json();
  }
  // "Kind message" of an error reply.
  std::string error(const std::string& command, json args = json::object()) {
    json r = call(command, std::move(args));
    if (!r.contains("error")) return "ok " + r.dump();
    const json& e = r["error"];
    return e.is_object() ? e["code"].get<std::string>() + " " + e["message"].get<std::string>() : e.dump();
  }

  std::string create_project(const std::string& name, const std::string& number) {
    return ok("save_project", {{"input", {{"name", name}, {"number", number}, {"status", "active"}, {"details", json::object()}}}})
        .get<std::string>();
  }
  // A site and an installation on it; answers the installation.
  std::string add_poste(const std::string& project) {
    const std::string site =
        ok("save_project_record", {{"input", {{"projectId", project}, {"kind", "site"}, {"fields", {{"name", "Gare"}}}}}})
            .get<std::string>();
    return ok("save_project_record", {{"input", {{"projectId", project},
                                                 {"kind", "installation"},
                                                 {"parentId", site},
                                                 {"fields", {{"name", "PN 4"}}}}}})
        .get<std::string>();
  }

  void exec(const std::string& sql) {
    auto store = ipc.app.state->store.lock();
    ASSERT_TRUE(store);
    auto r = (*store)->connection->execute_batch(sql);
    ASSERT_TRUE(r) << r.error().text() << "\n" << sql;
  }
  std::string text(const std::string& sql) {
    auto store = ipc.app.state->store.lock();
    if (!store) return "<verrou>";
    auto r = (*store)->connection->query_optional<std::string>(sql);
    if (!r) return "<" + r.error().text() + ">";
    return r->value_or("");
  }
  std::int64_t number(const std::string& sql) {
    auto store = ipc.app.state->store.lock();
    auto r = (*store)->connection->query_row<std::int64_t>(sql);
    return r ? *r : -1;
  }
  std::vector<json> events_named(const std::string& name) const {
    std::vector<json> out;
    for (const auto& e : ipc.events)
      if (e["event"] == name) out.push_back(e["payload"]);
    return out;
  }

  fakes::SyncPlatform& platform_;
  test::InProcessIpc ipc;
  test::SessionDouble sessions;
  std::string device;
  std::string account;
};

}  // namespace qv::sync_test
