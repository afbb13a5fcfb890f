#pragma once
// What the file kinds' rules read of the replication tables: whether the platform purged a file's identity
// (a document naming it waits, the repairs publish it again), and what the status hint of a refused chunk
// looks at (documents, bases and unsent plans naming the file, the local copy). Read only.

#include <cstdint>
#include <optional>
#include <string_view>

#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"

namespace qv::database {

// A `geo_source` operation of that source rejected or superseded with the receipt code "source_purged" (a
// receipt that is not JSON has no code).
Result<bool> is_source_purged(Connection& conn, std::string_view source_id);

// Active documents of the project (not deleted) whose payload holds the value anywhere.
Result<bool> active_document_names(Connection& conn, std::string_view project_id, std::string_view value);
// Accepted document or plan states of the project holding the value anywhere.
Result<bool> accepted_state_names(Connection& conn, std::string_view project_id, std::string_view value);
// Plan operations of the project not yet accepted (nor superseded) holding the value anywhere.
Result<bool> unsent_plan_names(Connection& conn, std::string_view project_id, std::string_view value);
// The byte length of the project's local file of that digest, if any.
Result<std::optional<std::int64_t>> local_copy_length(Connection& conn, std::string_view project_id,
                                                      std::string_view sha256);

}  // namespace qv::database
