#pragma once
// The local side of replication: every change of a replicated record, made on a workstation bound to a
// central profile, leaves one `Operation` in `sync_outbox`, written inside the transaction of the change
// so that the row, its audit event and its queued operation stand or fall together.
//
// Usual call, inside the caller's transaction (`*tx`), after the row and its audit event, with the clock
// that dated the row (`state.process.clock()`):
//   TRY(cloud::project_snapshot(*tx, project_id, clock));  // a project or one of its records
//   TRY(cloud::enqueue_entity_operation(*tx, project_id, id, payload, std::nullopt, clock));  // any other record
//
// On a workstation bound to no central profile both do nothing. A payload that would not pass the
// platform's checks is refused here, before it is queued, and the caller's save rolls back.

#include <cstddef>
#include <optional>
#include <string_view>

#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "domain/clock.hpp"
#include "protocol/envelope.hpp"
#include "protocol/payload.hpp"

namespace qv::cloud {

inline constexpr std::string_view kSyncDataInvalidMessage = "Données de synchronisation invalides ; saisie conservée.";

// Longest operation text, in bytes: the heavy kinds (a VT book, a battery test, the start act of a VT book)
// and every other kind.
inline constexpr std::size_t kHeavyOperationTextLimit = 67'107'840;
inline constexpr std::size_t kOperationTextLimit = 1'047'552;

// Whether a central profile is bound (the single row of `cloud_profile_binding`).
Result<bool> profile_is_bound(database::Connection& conn);

// The byte limit of the operation text that carries `payload`.
std::size_t operation_text_limit(const protocol::Payload& payload);

// Writes the operation as its compact text and inserts it, status 'pending', with the text of the base
// state it was built on (none for an entity the platform never accepted). The size limit is checked
// first, `payload_is_valid` second; either refusal is Validation kSyncDataInvalidMessage and writes nothing.
// `clock` dates the row: pass the one that dates the change itself.
Status insert_outbox_operation(database::Connection& tx, const protocol::Operation& operation,
                               std::optional<std::string_view> base_json = std::nullopt,
                               const Clock& clock = system_clock());

// Queues the change of one entity: nothing on an unbound workstation; otherwise the operation of the
// binding's organisation, based on the entity's accepted state (revision 0 without one) and depending on
// the entity's newest unresolved operation. Identifiers that are not UUIDs refuse the change with
// Validation kSyncDataInvalidMessage.
Status enqueue_entity_operation(database::Connection& tx, std::string_view project_id, std::string_view entity_id,
                                protocol::Payload payload, std::optional<protocol::Uuid> resolves = std::nullopt,
                                const Clock& clock = system_clock());

// The same with the dependency chosen by the caller (a chain of operations that must reach the platform in
// order, such as a file's chunks before the plan drawn over it); without one, the rule above applies.
Status enqueue_entity_operation_after(database::Connection& tx, std::string_view project_id,
                                      std::string_view entity_id, protocol::Payload payload,
                                      std::optional<protocol::Uuid> after,
                                      std::optional<protocol::Uuid> resolves = std::nullopt,
                                      const Clock& clock = system_clock());

// Rebuilds the whole `Project` payload (project, company, sites, then installations) from the tables and
// queues it as the project's operation. Nothing on an unbound workstation.
Status project_snapshot(database::Connection& tx, std::string_view project_id,
                        const Clock& clock = system_clock());

}  // namespace qv::cloud
