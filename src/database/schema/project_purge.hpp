#pragma once
// Every row a project owns, in the order that deletes them: the replication rows first, then the tables of
// the families that keep project rows without replicating them (declared by each family as a project-table
// row, below), then each replicated kind's rows as its family declares them (database/sync/replicated_kinds.hpp,
// in the joined order), the project-table rows that lean on those, the access gate's grants, the project's
// own row last. A schema test holds the whole list to the migrations.

#include <span>
#include <string_view>
#include <vector>

#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"

namespace qv::database {

// The project rows of a family that replicates nothing, declared by the family (its `tables.cpp`) and joined
// in one list (commands/all_kinds.cpp) the way the replicated kinds are; start-up installs the list.
struct ProjectTables {
  // The DELETE statements, each taking the project id as ?1, children before their parents; each carries the
  // family's file (database::Sql), so that the tests count what the purge runs as the family's.
  std::span<const Sql> purge;
  // Deleted after the replicated kinds' rows rather than before them.
  bool after_kinds = false;
};

// Installs the joined rows once (start-up); a later call is ignored.
void install_project_tables(std::vector<ProjectTables> rows);

// The DELETE statements, each taking the project id as ?1.
std::vector<Sql> project_purge_statements();

// Writes the tombstone, then deletes every row of the project, table by table. Runs inside the caller's
// transaction, which undoes everything when a statement fails; touches no file and writes no audit row.
Status purge_project_locally(Connection& conn, std::string_view project_id);

}  // namespace qv::database
