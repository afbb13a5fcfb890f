/*
 * Deletes a project's rows from the local database by running one ordered list of statements, each
 * bound to the project id. The list is put together at each call from the sync rows, the installed
 * family tables and the replicated kinds, so the families' tables must be installed before the
 * first purge.
 */
#include "database/schema/project_purge.hpp"

#include "database/sync/outbox.hpp"
#include "database/sync/replicated_kinds.hpp"
#include "domain/installed_table.hpp"

namespace qv::database {
namespace {

// The tombstone goes first: it is what lets the history triggers accept these deletes.
constexpr std::string_view kTombstone = "INSERT OR IGNORE INTO project_tombstones VALUES(?1)";

// The access gate's grants and the project's own row, after every family's rows.
constexpr Sql kLast[] = {
    "DELETE FROM project_access_grants WHERE project_id=?1",
    "DELETE FROM projects WHERE id=?1",
};

// A function-local static is built on first use, so installing does not depend on the
// initialisation order of other files.
InstalledTable<ProjectTables>& installed_tables() {
  static InstalledTable<ProjectTables> table;
  return table;
}

// Called once for each value of `after_kinds`, so every installed row lands on exactly one side of
// the replicated kinds and keeps its installed order there.
void append_tables(std::vector<Sql>& out, bool after_kinds) {
  for (const ProjectTables& row : installed_tables().rows())
    if (row.after_kinds == after_kinds) out.insert(out.end(), row.purge.begin(), row.purge.end());
}

}  // namespace

void install_project_tables(std::vector<ProjectTables> rows) {
  installed_tables().install([&] { return std::move(rows); });
}

std::vector<Sql> project_purge_statements() {
  std::vector<Sql> out;
  for (const Sql& sql : project_sync_purge_statements()) out.push_back(sql);
  append_tables(out, false);
  for (const ReplicatedKind& row : replicated_kinds()) out.insert(out.end(), row.project_purge.begin(), row.project_purge.end());
  append_tables(out, true);
  out.insert(out.end(), std::begin(kLast), std::end(kLast));
  return out;
}

Status purge_project_locally(Connection& conn, std::string_view project_id) {
  // OR IGNORE lets a project that already has its tombstone be purged again.
  TRY(conn.execute(kTombstone, project_id));
  for (const Sql& sql : project_purge_statements()) TRY(conn.execute(sql, project_id));
  return {};
}

}  // namespace qv::database
