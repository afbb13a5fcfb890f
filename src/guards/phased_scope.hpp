#pragma once
// The guard scope of a command body in several phases (guards/scope.hpp is the same scope for a body in one
// phase): the guards of `enter` — writes not paused, the central guard, the central right, the Store, a
// signed-in session, the reader role refused for writes — plus the session's documentary right and the
// project gate (its role kept) when asked. A body that waits on the network leaves the scope first, so that
// the Store is not held during the wait, and re-enters it afterwards; re-entering passes every guard again
// and refuses when the signed-in user or the session generation changed meanwhile (the reply then belongs
// to another profile):
//
//   auto scope = TRY(guards::enter_phased(state, {.library = "references"}));
//   auto ticket = std::move(scope).leave();
//   auto answer = TRY(call_the_platform());
//   auto again = TRY(guards::reenter(ticket));

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_state.hpp"
#include "app/session.hpp"
#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "domain/clock.hpp"
#include "guards/project_access.hpp"
#include "guards/scope.hpp"

namespace qv::guards {

inline constexpr std::string_view kProfileChangedMessage = "Profil changé ; réponse ignorée.";

struct PhaseNeeds {
  bool writes = false;             // a change: the reader role is refused
  std::string_view right = {};     // a central right the session must hold, when not empty
  bool connection = true;          // the open database is needed (a body that only checks the session may not)
  std::string_view library = {};   // a documentary right ("references", "ns1", …) the session must hold
  std::string_view project = {};   // a project the session must reach; its role is kept in the scope
  bool polling = false;            // a poll of the page: the session's idle time keeps counting
};

class PhasedScope;

// What re-entering a left scope checks: the same needs, the same signed-in user, the same session generation.
class Ticket {
 public:
  AppState& state() const { return *state_; }
  const std::string& user_id() const { return user_id_; }

 private:
  friend class PhasedScope;
  friend Result<PhasedScope> reenter(const Ticket& ticket);
  AppState* state_ = nullptr;
  bool writes_ = false;
  bool connection_ = true;
  bool polling_ = false;
  std::string right_;
  std::string library_;
  std::string project_;
  std::string user_id_;
  std::uint64_t generation_ = 0;
  std::optional<AppError> changed_;
};

class PhasedScope {
 public:
  Store& store() { return *lock_; }
  database::Connection& conn() { return *conn_; }
  const SessionUser& user() const { return user_; }
  AppState& state() { return *state_; }
  const Clock& clock() const { return state_->process.clock(); }
  // The session's role on the project named in the needs (none when no project was named).
  std::optional<ProjectRole> role() const { return role_; }

  // Releases the Store for a wait; `changed` is the answer of a re-entry after the profile changed
  // (Session kProfileChangedMessage when not given).
  Ticket leave(std::optional<AppError> changed = std::nullopt) &&;

 private:
  friend Result<PhasedScope> enter_phased(AppState& state, PhaseNeeds needs);
  PhasedScope(AppState& state, StoreLock lock, SessionUser user, database::Connection* conn, PhaseNeeds needs,
        std::optional<ProjectRole> role)
      : state_(&state), lock_(std::move(lock)), user_(std::move(user)), conn_(conn), needs_(needs), role_(role) {}

  AppState* state_;
  StoreLock lock_;
  SessionUser user_;
  database::Connection* conn_;
  PhaseNeeds needs_;
  std::optional<ProjectRole> role_;
};

Result<PhasedScope> enter_phased(AppState& state, PhaseNeeds needs = {});

// Enters the left scope again with its needs; refuses with the ticket's answer when the user or the session
// generation changed since it was left.
Result<PhasedScope> reenter(const Ticket& ticket);

}  // namespace qv::guards
