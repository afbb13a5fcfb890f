#include "database/sql/sqlite_error.hpp"
#include "app/app_state.hpp"

namespace qv {

Result<database::Connection*> connection_of(Store& store) {
  if (!store.connection) return fail(database::from_sqlite_error(database::SqliteFailure::other()));
  return store.connection.get();
}

bool ProcessState::create_guard(cloud::Guard initial) {
  std::lock_guard lock(create_mutex_);
  if (guard_storage_) return false;
  guard_storage_ = std::make_unique<CentralGuardLock>(std::move(initial));
  guard_.store(guard_storage_.get(), std::memory_order_release);
  return true;
}

ProcessState& process_state() {
  static ProcessState state;
  return state;
}

AppState::AppState(std::shared_ptr<database::Connection> connection, ProcessState& process_values)
    : process(process_values), store(Store{std::nullopt, std::move(connection), &process_values.clock()}) {}

}  // namespace qv
