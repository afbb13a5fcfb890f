/*
 * Gives access to the shared state: the store's open connection, the access record created once,
 * and the process-wide values, built on first use.
 */
#include "app/app_state.hpp"

#include "domain/log.hpp"
#include "domain/messages.hpp"

namespace qv {

Result<database::Connection*> connection_of(Store& store) {
  if (!store.connection) {
    // Logged as the database layer logs a failure of its own that carries no SQLite code.
    log::get("quentrovia_studio_lib::domain")->error("SQLite operation failed: other");
    return fail(AppError::storage(kStorageFailureMessage));
  }
  return store.connection.get();
}

bool ProcessState::create_guard(qv::Guard initial) {
  std::lock_guard lock(create_mutex_);
  if (guard_storage_) return false;
  guard_storage_ = std::make_unique<CentralGuardLock>(std::move(initial));
  // Release pairs with the acquire load in `guard()`, which takes no mutex: a reader that sees the
  // pointer also sees the finished record.
  guard_.store(guard_storage_.get(), std::memory_order_release);
  return true;
}

ProcessState& process_state() {
  static ProcessState state;
  return state;
}

// The store keeps the clock in use now; a later `use_clock` does not reach it.
AppState::AppState(std::shared_ptr<database::Connection> connection, ProcessState& process_values)
    : process(process_values), store(Store{std::nullopt, std::move(connection), &process_values.clock()}) {}

}  // namespace qv
