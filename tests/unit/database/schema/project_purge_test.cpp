// The project purge list against the schema of this build: every table that holds a project's rows, by a
// `project_id` column or by a key into such a table, is purged, and the list names no table that is gone.

#include <map>
#include <set>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "database/schema/database.hpp"
#include "database/schema/project_purge.hpp"
#include "database/sql/connection.hpp"

namespace qv::database {
namespace unit_database_schema_project_purge {

namespace {

// The table each statement deletes from.
std::string purged_table(std::string_view sql) {
  constexpr std::string_view kPrefix = "DELETE FROM ";
  if (!sql.starts_with(kPrefix)) return {};
  sql.remove_prefix(kPrefix.size());
  return std::string(sql.substr(0, sql.find(' ')));
}

TEST(ProjectPurge, EveryTableHoldingProjectDataIsPurged) {
  auto conn = open_database(":memory:");
  ASSERT_TRUE(conn) << conn.error().diagnostic();
  auto tables = conn->query_all<std::string>(
      "SELECT name FROM sqlite_schema WHERE type='table' AND name NOT LIKE 'sqlite_%' "
      "AND sql NOT LIKE 'CREATE VIRTUAL TABLE%' ORDER BY name");
  ASSERT_TRUE(tables);

  std::set<std::string> purged;
  for (const auto& statement : project_purge_statements()) {
    const std::string_view sql = statement.text();
    const std::string table = purged_table(sql);
    ASSERT_FALSE(table.empty()) << sql;
    purged.insert(table);
  }

  // Tables with a project column, then, until nothing changes, tables with a key into one of those.
  std::set<std::string> holding;
  std::map<std::string, std::set<std::string>> references;
  std::map<std::string, std::set<std::string>> cascades;
  for (const auto& table : *tables) {
    auto columns = conn->query_all<std::string>("SELECT name FROM pragma_table_info(?1)", table);
    ASSERT_TRUE(columns);
    for (const auto& c : *columns)
      if (c == "project_id") holding.insert(table);
    auto keys = conn->query_all<std::string, std::string>(
        "SELECT \"table\",on_delete FROM pragma_foreign_key_list(?1)", table);
    ASSERT_TRUE(keys);
    for (const auto& [parent, on_delete] : *keys) {
      references[table].insert(parent);
      if (on_delete == "CASCADE") cascades[table].insert(parent);
    }
  }
  holding.insert("projects");
  for (bool grown = true; grown;) {
    grown = false;
    for (const auto& [table, parents] : references)
      for (const auto& parent : parents)
        if (holding.contains(parent) && holding.insert(table).second) grown = true;
  }
  // The tombstones outlive the purge: they are what keeps a purged project from coming back.
  holding.erase("project_tombstones");

  // Rows also go with a purged parent whose key cascades, and with the view of a packed history.
  std::set<std::string> gone = purged;
  for (bool grown = true; grown;) {
    grown = false;
    for (const auto& [table, parents] : cascades)
      for (const auto& parent : parents)
        if (gone.contains(parent) && gone.insert(table).second) grown = true;
  }
  for (const auto& table : purged) gone.insert(table + "_packed");
  for (const auto& table : holding) EXPECT_TRUE(gone.contains(table)) << table << " holds project data";
  for (const auto& table : purged) {
    // Full-text tables and the views over packed histories are purged through their own statements too.
    auto known = conn->query_row<std::int64_t>(
        "SELECT count(*) FROM sqlite_schema WHERE name=?1 AND type IN('table','view')", table);
    ASSERT_TRUE(known);
    EXPECT_EQ(*known, 1) << table << " is not in the schema";
  }
}

}  // namespace
}  // namespace unit_database_schema_project_purge
}  // namespace qv::database
