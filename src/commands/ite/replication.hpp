#pragma once
// The replication of ITE sheets (entity kind "sheet"), kept together so that it can move to the business
// sync engine's declaration row: the queued `Sheet` operation of a change and the question the engine asks
// of received states. Nothing is queued on a workstation bound to no central profile.

#include <string_view>

#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "domain/clock.hpp"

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

}  // namespace qv::commands::ite
