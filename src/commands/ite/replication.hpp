#pragma once
// The replication of ITE sheets (entity kind "sheet"), kept together so that it can move to the business
// sync engine's declaration row: the queued `Sheet` operation of a change and the question the engine asks
// of received states. Nothing is queued on a workstation bound to no central profile.

#include <string_view>

#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "domain/clock.hpp"

namespace qv::protocol {
struct State;
}

namespace qv::commands::ite {

// Whether the workstation is bound to a central account.
Result<bool> is_profile_bound(database::Connection& conn);

// Queues the sheet's stored state, inside the caller's transaction: `with_version` adds the newest frozen
// version, `deleted` marks a removal. Texts that cannot be read, or a payload the platform would refuse,
// are Validation "Données de synchronisation invalides ; saisie conservée." and the caller rolls back.
Status enqueue_ite_sheet(database::Connection& tx, std::string_view sheet_id, bool with_version, bool deleted,
                         const Clock& clock = system_clock());

// Whether an ITE sheet of that id is stored here (soft-deleted sheets included).
Result<bool> ite_sheet_exists(database::Connection& conn, std::string_view sheet_id);

// A sheet state the platform accepted, written over the stored sheet (the local revision counts one more
// write; its creation columns and project stay), its installation taken from its inputs, its deletion mark
// following the state's, then the version it froze. A state of another kind, or texts that cannot be
// written, are sync_invalid_error().
Status apply_received_ite_sheet(database::Connection& tx, const protocol::State& state, const Clock& clock);

// The frozen version of a (not deleted) sheet state carrying one: inserted once, numbered after the sheet's
// last version, authored by the state's author (a placeholder user when unknown here).
Status record_received_ite_version(database::Connection& tx, const protocol::State& state, const Clock& clock);

}  // namespace qv::commands::ite
