#pragma once
// Plans and source files the platform accepted, written into the project's geo tables (a pulled state, an
// accepted receipt, a conflict settled for the server version). On the caller's connection and transaction.

#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "domain/clock.hpp"

namespace qv::protocol {
struct State;
}

namespace qv::commands::geo {

// A shared plan: its sources named by the local files of the same content (a file not yet here is
// Storage: the plan waits for it), its evidence following them, and the local revision of the plan one
// more than the stored one (1 for a new plan), in the table and in the document; the server operation
// goes to the plan's history once. An invalid document is sync_invalid_error().
Status apply_received_geo_plan(database::Connection& tx, const protocol::State& state, const Clock& clock);

// One chunk of a source file: kept until the file's last chunk is in, then the whole file is checked
// against its hash and against a verified local copy of the same id, stored, and its chunks removed.
Status apply_received_geo_source(database::Connection& tx, const protocol::State& state, const Clock& clock);

}  // namespace qv::commands::geo
