/*
 * Turns a list of needs into a held Store lock, and lets a body give that lock up for a wait and
 * win it back. Entry runs its checks in a fixed order and stops at the first refusal, so nothing
 * is handed out half checked. The resulting scope owns the lock and remembers the last project
 * gate passed, which later gate and role questions reuse. Leaving copies the needs, user and
 * session generation into a ticket; re-entry compares these and goes through entry again. The
 * named holds at the end return a bare lock, or a copy of the signed-in user, without a session
 * check.
 */
#include "guards/scope.hpp"

#include "app/session_generation.hpp"
#include "database/sql/profile_binding.hpp"
#include "guards/editable_project.hpp"
#include "guards/guards.hpp"
#include "guards/store_lock.hpp"

namespace qv::guards {

Result<Scope> enter(AppState& state, Needs needs) {
  if (!needs.right.empty()) TRY(require_right(needs.right, state.process));
  std::optional<AppError> clock_refusal;
  Result<StoreLock> locked = lock_store_for_write(state);
  // Only a Session refusal caused by the clock is retried without the central check; a refusal for
  // paused writes, for example, falls through to the TRY below. The error is moved out first
  // because the second attempt overwrites `locked`.
  if (!locked && needs.past_clock && locked.error().kind() == ErrorKind::Session &&
      central_guard_clock_refused(state.process)) {
    clock_refusal = std::move(locked).error();
    locked = lock_store_past_central_guard(state);
  }
  StoreLock lock = TRY(std::move(locked));
  // Opens the connection itself, so this hook works even when `connection` is false.
  if (needs.before_session) TRY(needs.before_session(*TRY(connection_of(*lock))));
  std::optional<Clock::Instant> before;
  if (needs.polling && lock->session) before = lock->session->last_activity;
  SessionUser user =
      needs.library.empty() ? TRY(require_session(*lock)) : TRY(require_library_right(*lock, needs.library));
  // Polling is no activity: the idle limit keeps counting from the user's last real action.
  if (before && lock->session) lock->session->last_activity = *before;
  if (needs.writes && user.role == Role::Reader) return fail(AppError::forbidden(kReaderMessage));
  database::Connection* conn = nullptr;
  // A named project forces the connection open whatever `connection` says, since the gate reads
  // the database.
  if (needs.connection || !needs.project.empty()) conn = TRY(connection_of(*lock));
  // The scope keeps `needs` with its string views, not copies; leave() still reads them, so the
  // strings behind them must live until then.
  Scope scope(state, std::move(lock), std::move(user), conn, needs);
  scope.clock_refusal_ = std::move(clock_refusal);
  if (!needs.project.empty()) TRY(scope.gate(needs.project, needs.editable));
  return scope;
}

Status Scope::gate(std::string_view project_id, bool editable) {
  if (!conn_) conn_ = TRY(connection_of(*lock_));
  // Entered with `editable` false, then gated again on the same project with true, only the open
  // status is read and the role stays. Another project runs the full gate and replaces the role,
  // so role() speaks for the last project passed. A refusal returns before any of the three fields
  // change.
  if (role_ && project_id == gated_) {
    if (editable && !gated_open_) {
      TRY(require_open_project(*conn_, project_id));
      gated_open_ = true;
    }
    return {};
  }
  role_ = TRY(project_gate(*conn_, project_id, user_, state_->process, editable));
  gated_ = std::string(project_id);
  gated_open_ = editable;
  return {};
}

Status Scope::require_writes() const {
  if (user_.role == Role::Reader) return fail(AppError::forbidden(kReaderMessage));
  return {};
}

Status Scope::require_manager() const {
  // Before any gate role() is Agent, so this refuses until a project has been gated.
  if (role() < ProjectRole::VtManager) return fail(AppError::forbidden(kVtManagerOnlyMessage));
  return {};
}

Status Scope::require_library(std::string_view right) {
  TRY(require_library_right(*lock_, right));
  return {};
}

Result<std::string> Scope::actor() {
  if (!conn_) conn_ = TRY(connection_of(*lock_));
  return database::bound_account_id(*conn_, user_.id);
}

// Only the project named in the needs is carried over; one gated later inside the body must be
// gated again after re-entry.
Ticket Scope::leave(std::optional<AppError> changed) && {
  Ticket ticket;
  ticket.state_ = state_;
  ticket.writes_ = needs_.writes;
  ticket.editable_ = needs_.editable;
  ticket.polling_ = needs_.polling;
  ticket.connection_ = needs_.connection;
  ticket.past_clock_ = needs_.past_clock;
  ticket.before_session_ = needs_.before_session;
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

Result<Scope> reenter(const Ticket& ticket) {
  // A ticket no scope has left: nothing to re-enter.
  if (!ticket.state_) return fail(AppError::storage(kStoreUnavailableMessage));
  const AppError changed = ticket.changed_ ? *ticket.changed_ : AppError::session(kProfileChangedMessage);
  // Checked before entering so that a changed profile gets the ticket's answer instead of a
  // refusal from the guards. The ticket must outlive the new scope's own leave(), as the needs
  // below view its strings.
  if (session_generation() != ticket.generation_) return fail(changed);
  Scope scope = TRY(enter(*ticket.state_, Needs{.writes = ticket.writes_,
                                                .right = ticket.right_,
                                                .library = ticket.library_,
                                                .project = ticket.project_,
                                                .editable = ticket.editable_,
                                                .polling = ticket.polling_,
                                                .connection = ticket.connection_,
                                                .past_clock = ticket.past_clock_,
                                                .before_session = ticket.before_session_}));
  // Asked again because the session may have changed between the first check and obtaining the
  // lock.
  if (scope.user().id != ticket.user_id_ || session_generation() != ticket.generation_) return fail(changed);
  return scope;
}

Result<StoreLock> hold_store_without_session(AppState& state, HoldBadge<NamedHold::WithoutSession>) {
  return lock_store_for_write(state);
}

std::optional<SessionUser> signed_in_user(AppState& state, HoldBadge<NamedHold::SignedInUser>) {
  auto lock = state.store.lock();
  if (!lock || !(*lock)->session) return std::nullopt;
  return (*lock)->session->user;
}

Result<StoreLock> hold_store_for_status(AppState& state, std::string_view unavailable,
                                        HoldBadge<NamedHold::ForStatus>) {
  if (!state.process.writes_paused.load()) {
    auto lock = state.store.lock();
    if (!lock) return fail(AppError::storage(unavailable));
    return std::move(*lock);
  }
  // Two layers: the outer result fails when the Store is unusable, the inner one is empty when
  // someone else holds it. Paused but free still returns the lock.
  auto tried = state.store.try_lock();
  if (!tried) return fail(AppError::storage(unavailable));
  if (!*tried) return fail(AppError::update_paused(kWritesPausedMessage));
  return std::move(**tried);
}

Result<StoreLock> hold_store_for_backup(AppState& state, HoldBadge<NamedHold::ForBackup>) {
  // The backup is the installation's own work: it runs only while writes are paused, never beside them.
  if (!state.process.writes_paused.load()) return fail(AppError::update_paused(kWritesPausedMessage));
  auto lock = state.store.lock();
  if (!lock) return fail(AppError::storage(kStoreUnavailableMessage));
  return std::move(*lock);
}

}  // namespace qv::guards
