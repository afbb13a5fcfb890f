#pragma once
// What the sync benchmarks share: a signed-in administrator with one project, on a fresh profile (made as the
// program makes it) bound to the organisation of a loopback platform that knows the administrator's account.

#include <memory>
#include <string>

#include "fakes/sync_platform.hpp"
#include "local_fronts.hpp"
#include "support/central_session_double.hpp"

namespace qv::bench {

class SyncStation {
 public:
  inline static const std::string organization = "66666666-6666-4666-8666-666666666666";
  inline static const std::string device = "77777777-7777-4777-8777-777777777777";

  explicit SyncStation(const std::string& name, database::SharedProfileKey key = nullptr)
      : local(name, true, std::move(key)), platform(organization), sessions(platform.url(), "jeton-a") {
    auto created = local.ready() ? local.admin_project() : std::nullopt;
    if (!created) return;
    if (!created->is_string()) return;
    project = created->get<std::string>();
    local.app().central_sessions = &sessions;
    {
      auto store = local.app().state->store.lock();
      if (!store) return;
      auto& conn = *(*store)->connection;
      auto id = conn.query_row<std::string>("SELECT id FROM users WHERE username='admin'");
      if (!id) return;
      account = *id;
      ok = conn.execute("INSERT INTO cloud_profile_binding VALUES(1,'prod','iss','sub',?1,?2,?3)", account,
                        organization, device)
               .has_value() &&
           conn.execute_batch("INSERT OR REPLACE INTO project_access_state VALUES(1,1,0,4102444800,1)").has_value();
    }
    platform.add_account("jeton-a", {account, "Alice MARTIN", device});
  }

  bool exec(const std::string& sql) {
    auto store = local.app().state->store.lock();
    return store && (*store)->connection->execute_batch(sql).has_value();
  }

  LocalApp local;
  fakes::SyncPlatform platform;
  test::SessionDouble sessions;
  std::string account;
  std::string project;
  bool ok = false;
};

}  // namespace qv::bench
