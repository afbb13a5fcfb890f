#pragma once
// Every row a project owns, in the order that deletes them: the replication rows first, then the tables no
// replicated kind owns that other tables lean on, then each replicated kind's rows as its family declares
// them (database/sync/replicated_kinds.hpp, in the joined order), the remaining tables, the project's own
// row last. A schema test holds the whole list to the migrations.

#include <string_view>
#include <vector>

namespace qv::database {

// The DELETE statements, each taking the project id as ?1.
std::vector<std::string_view> project_purge_statements();

}  // namespace qv::database
