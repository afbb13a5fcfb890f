#pragma once
// Derived data the listings read instead of whole payloads: per VT book its reserve counters, per anomaly
// sheet its status, the lifted reserves of each book once worked out, and an index of the outbox by entity.
// None of it is part of the numbered schema: the tables, triggers and index are created when missing at
// every open, and filled for the rows written before they existed. The triggers keep them in the same
// transaction as the row they derive from, whoever writes it.

#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"

namespace qv::database {

// Creates what is missing and fills the counters of rows that have none, in one write transaction.
Status ensure_listing_counters(Connection& conn);

}  // namespace qv::database
