#pragma once
// The geographic family's own step of the database open: the one-time merge of duplicate plan sources, handed
// to the open at start (commands/all_services.cpp) and run there after the migrations' foreign-key check,
// before anything reads the sources (database/schema/open_upkeep.hpp).

#include <cstdint>
#include <string_view>

#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"

namespace qv::commands::geo {

// Inside the caller's transaction: merges the plan sources of one project with the same hash and
// kind. Referenced copies stay (or the smallest id when none is); answers the bytes removed.
Result<std::int64_t> dedupe_geo_sources(database::Connection& conn);

// Whether a stored document, a replication text or a received chunk still names the source.
Result<bool> is_geo_source_referenced(database::Connection& conn, std::string_view source_id);

}  // namespace qv::commands::geo
