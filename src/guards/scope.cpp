#include "guards/scope.hpp"

#include "guards/guards.hpp"

namespace qv::guards {

Result<Scope> enter(AppState& state, Needs needs) {
  if (!needs.right.empty()) TRY(require_right(needs.right, state.process));
  StoreLock lock = TRY(lock_store_for_write(state));
  SessionUser user = TRY(require_session(*lock));
  if (needs.writes && user.role == Role::Reader) return fail(AppError::forbidden(kReaderMessage));
  database::Connection* conn = nullptr;
  if (needs.connection) conn = TRY(connection_of(*lock));
  return Scope(state, std::move(lock), std::move(user), conn);
}

}  // namespace qv::guards
