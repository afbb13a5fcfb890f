#pragma once
// A migrated in-memory profile database with a signed-in local user and a clock the tests move.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "database/sql/connection.hpp"
#include "database/schema/database.hpp"
#include "domain/clock.hpp"
#include "app/app_state.hpp"

namespace qv::maps_test {

class SignedIn : public ::testing::Test {
 protected:
  void SetUp() override {
    auto conn = database::open_database(":memory:");
    ASSERT_TRUE(conn) << conn.error().diagnostic();
    db = std::make_shared<database::Connection>(std::move(*conn));
    state = std::make_unique<AppState>(db, process);
    sign_in("technician");
  }

  // Creates the local user when needed and signs it in.
  void sign_in(const std::string& role, const std::string& id = "00000000-0000-4000-8000-0000000000a1") {
    auto r = db->execute(
        "INSERT OR IGNORE INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
        "VALUES(?1,'Jean','Dupont',?2,'x',?3,'2026-01-01T00:00:00+00:00')",
        id, "u" + id.substr(id.size() - 4), role);
    ASSERT_TRUE(r) << r.error().text();
    auto lock = state->store.lock();
    ASSERT_TRUE(lock);
    SessionUser user;
    user.id = id;
    user.username = "u" + id.substr(id.size() - 4);
    user.role = role_from_stored(role);
    (*lock)->start_session(user);
  }

  void sign_out() {
    auto lock = state->store.lock();
    (*lock)->session.reset();
  }

  std::int64_t count(const std::string& sql) { return *db->query_row<std::int64_t>(sql); }
  // Runs statements that must succeed.
  void exec(const std::string& sql) {
    auto r = db->execute_batch(sql);
    ASSERT_TRUE(r) << r.error().text() << "\n" << sql;
  }
  // The one text value of a query, or the error between angle brackets.
  std::string text(const std::string& sql) {
    auto r = db->query_row<std::string>(sql);
    return r ? *r : "<" + r.error().text() + ">";
  }

  ManualClock clock;
  ProcessState process{clock};
  std::shared_ptr<database::Connection> db;
  std::unique_ptr<AppState> state;
};

}  // namespace qv::maps_test
