/*
 * Gives the outbox functions and limits a second name in this namespace, each passing its
 * arguments on to the database layer. The overloads without a clock argument use the system clock,
 * and callers may pass their own. Callers supply the connection, named `tx` where rows are
 * written, and no state is kept here.
 */
#pragma once
// The outbox entry points as the features first called them. The replication tables belong to
// database/sync/outbox.hpp, which performs every statement on them; these forward to it unchanged so that
// code written against them keeps working. New code calls database/sync/outbox.hpp directly.

#include <cstddef>
#include <optional>
#include <string_view>

#include "database/sync/outbox.hpp"

namespace qv::cloud {

// Defined from the database constants, so the message and limits seen through either namespace
// cannot drift apart.
inline constexpr std::string_view kSyncDataInvalidMessage = database::kSyncDataInvalidMessage;
inline constexpr std::size_t kHeavyOperationTextLimit = database::kHeavyOperationTextLimit;
inline constexpr std::size_t kOperationTextLimit = database::kOperationTextLimit;

inline Result<bool> profile_is_bound(database::Connection& conn) { return database::profile_is_bound(conn); }

inline std::size_t operation_text_limit(const protocol::Payload& payload) {
  return database::operation_text_limit(payload);
}

inline Status insert_outbox_operation(database::Connection& tx, const protocol::Operation& operation,
                                      std::optional<std::string_view> base_json = std::nullopt,
                                      const Clock& clock = system_clock()) {
  return database::insert_outbox_operation(tx, operation, base_json, clock);
}

// The database function takes `after` before `resolves`. Both are optional ids of one type, so the
// compiler would not notice a swap; the nullopt holds the place of `after`.
inline Status enqueue_entity_operation(database::Connection& tx, std::string_view project_id,
                                       std::string_view entity_id, protocol::Payload payload,
                                       std::optional<protocol::Uuid> resolves = std::nullopt,
                                       const Clock& clock = system_clock()) {
  return database::enqueue_entity_operation(tx, project_id, entity_id, std::move(payload), std::nullopt, resolves,
                                            clock);
}

// Calls the same database function as enqueue_entity_operation. Here `after` has no default, so a
// caller must say which operation comes first, or pass nullopt.
inline Status enqueue_entity_operation_after(database::Connection& tx, std::string_view project_id,
                                             std::string_view entity_id, protocol::Payload payload,
                                             std::optional<protocol::Uuid> after,
                                             std::optional<protocol::Uuid> resolves = std::nullopt,
                                             const Clock& clock = system_clock()) {
  return database::enqueue_entity_operation(tx, project_id, entity_id, std::move(payload), after, resolves, clock);
}

inline Status project_snapshot(database::Connection& tx, std::string_view project_id,
                               const Clock& clock = system_clock()) {
  return database::project_snapshot(tx, project_id, clock);
}

}  // namespace qv::cloud
