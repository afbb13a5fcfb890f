#pragma once
// Every row a project owns, in the order that deletes them: children before their parents, the project's own
// row last. A table that holds project data (a `project_id` column, or a key into such a table) belongs here;
// a schema test holds the list to the migrations.

#include <span>
#include <string_view>

namespace qv::database {

// The DELETE statements, each taking the project id as ?1.
std::span<const std::string_view> project_purge_statements();

}  // namespace qv::database
