#pragma once
// The triggers that keep the replication history: an operation of the outbox, and the receipt of one, may
// be deleted only when its project was deleted here or when its kind's row says it may leave
// (`ReplicatedKind::erasable`). The live texts are written from the installed rows when the database opens;
// the migrations that created the earlier texts keep theirs, as they ran.

#include <span>
#include <string>

#include "database/sql/connection.hpp"
#include "database/sync/replicated_kinds.hpp"
#include "domain/app_error.hpp"

namespace qv::database {

// The two CREATE TRIGGER statements (as sqlite_master keeps them: no closing semicolon) for these rows.
std::string operation_retention_trigger(std::span<const ReplicatedKind> rows);
std::string receipt_retention_trigger(std::span<const ReplicatedKind> rows);

// Whether both triggers stand with the texts of the installed rows (true when no row is installed: then
// nothing is written).
Result<bool> retention_triggers_current(Connection& conn);
// Replaces each trigger whose text differs from the installed rows', in the caller's transaction.
Status write_retention_triggers(Connection& tx);

}  // namespace qv::database
