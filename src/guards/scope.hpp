#pragma once
// The one way into a command body that touches local data: writes not paused, the central guard passed,
// the central right held (checked before the Store lock: the guard and rights locks are never held with
// it), the Store locked for the whole body, a signed-in session, and the reader role refused for writes.
//
//   auto scope = TRY(guards::enter(state, {.writes = true}));
//   database::Connection& conn = scope.conn();
//   const SessionUser& user = scope.user();

#include <string_view>

#include "app/app_state.hpp"
#include "app/session.hpp"
#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "domain/clock.hpp"

namespace qv::guards {

inline constexpr std::string_view kReaderMessage = "Le compte lecteur est en consultation seule.";

struct Needs {
  bool writes = false;             // a change: the reader role is refused
  std::string_view right = {};     // a central right the session must hold, when not empty
  bool connection = true;          // the open database is needed (a body that only checks the session may not)
};

class Scope {
 public:
  Store& store() { return *lock_; }
  database::Connection& conn() { return *conn_; }
  const SessionUser& user() const { return user_; }
  AppState& state() { return *state_; }
  const Clock& clock() const { return state_->process.clock(); }

 private:
  friend Result<Scope> enter(AppState& state, Needs needs);
  Scope(AppState& state, StoreLock lock, SessionUser user, database::Connection* conn)
      : state_(&state), lock_(std::move(lock)), user_(std::move(user)), conn_(conn) {}

  AppState* state_;
  StoreLock lock_;
  SessionUser user_;
  database::Connection* conn_;
};

Result<Scope> enter(AppState& state, Needs needs = {});

}  // namespace qv::guards
