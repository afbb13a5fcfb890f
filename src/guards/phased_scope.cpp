/*
 * Turns a set of needs into a scope holding the Store lock, the scope into a ticket holding no
 * lock, and the ticket back into a scope. The ticket carries its own copy of the needs, plus the
 * user id and session generation that re-entry compares.
 */
#include "guards/phased_scope.hpp"

#include "app/session_generation.hpp"
#include "guards/guards.hpp"

namespace qv::guards {

Result<PhasedScope> enter_phased(AppState& state, PhaseNeeds needs) {
  // The rights list is read before the Store is locked, as the lock order demands.
  if (!needs.right.empty()) TRY(require_right(needs.right, state.process));
  StoreLock lock = TRY(lock_store_for_write(state));
  std::optional<Clock::Instant> before;
  // Saved first because the session check below refreshes last_activity.
  if (needs.polling && lock->session) before = lock->session->last_activity;
  SessionUser user = needs.library.empty() ? TRY(require_session(*lock)) : TRY(require_library_right(*lock, needs.library));
  // Polling is no activity: the idle limit keeps counting from the user's last real action.
  if (before && lock->session) lock->session->last_activity = *before;
  if (needs.writes && user.role == Role::Reader) return fail(AppError::forbidden(kReaderMessage));
  database::Connection* conn = nullptr;
  // Naming a project opens the connection even when needs.connection is false, since the role is
  // read from it.
  if (needs.connection || !needs.project.empty()) conn = TRY(connection_of(*lock));
  std::optional<ProjectRole> role;
  if (!needs.project.empty()) role = TRY(project_role(*conn, needs.project, user, state.process));
  return PhasedScope(state, std::move(lock), std::move(user), conn, needs, role);
}

Ticket PhasedScope::leave(std::optional<AppError> changed) && {
  Ticket ticket;
  ticket.state_ = state_;
  ticket.writes_ = needs_.writes;
  ticket.connection_ = needs_.connection;
  ticket.polling_ = needs_.polling;
  // Copied because the needs hold views, whose text may be gone after the wait.
  ticket.right_ = std::string(needs_.right);
  ticket.library_ = std::string(needs_.library);
  ticket.project_ = std::string(needs_.project);
  ticket.user_id_ = user_.id;
  ticket.generation_ = session_generation();
  ticket.changed_ = std::move(changed);
  // The Store goes with the scope.
  lock_.unlock();
  conn_ = nullptr;
  return ticket;
}

Result<PhasedScope> reenter(const Ticket& ticket) {
  const AppError changed = ticket.changed_ ? *ticket.changed_ : AppError::session(kProfileChangedMessage);
  // Left at generation 4 and now at 5, it refuses before any guard runs.
  if (session_generation() != ticket.generation_) return fail(changed);
  // The new scope's needs view the ticket's strings, so the ticket must outlive any later leave().
  PhasedScope scope = TRY(enter_phased(*ticket.state_, PhaseNeeds{.writes = ticket.writes_,
                                                .right = ticket.right_,
                                                .connection = ticket.connection_,
                                                .library = ticket.library_,
                                                .project = ticket.project_,
                                                .polling = ticket.polling_}));
  // Checked again under the Store lock, since the profile may have changed while waiting for it.
  if (scope.user().id != ticket.user_id_ || session_generation() != ticket.generation_) return fail(changed);
  return scope;
}

}  // namespace qv::guards
