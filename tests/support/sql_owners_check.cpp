// The owners' check of what programs recorded in a folder (QV_SQL_OWNERS_RECORD), for the test runners that are
// no test program of ours (the browser stories): prints each touch the owners' map refuses, with its file, table
// and statement, and exits 1 when there is one; 0 when there is none or the folder was never made.
//
//   qv_sql_owners_check <folder>

#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "database/sql/statement_owners.hpp"
#include "support/statement_owners.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: qv_sql_owners_check <folder>\n";
    return 2;
  }
  std::map<std::string, std::size_t> offsets;
  std::vector<qv::test_owners::Touch> touches;
  for (auto& t : qv::database::statement_owners::read_folder(argv[1], offsets))
    touches.push_back({std::move(t.file), std::move(t.table), t.write, std::move(t.sql), true});
  const std::vector<std::string> found = qv::test_owners::faults_with_statements(touches);
  if (found.empty()) return 0;
  std::cout << "statements on a table of another owner (tests/support/owners_map.cpp):\n";
  for (const std::string& f : found) std::cout << "  " << f << "\n";
  return 1;
}
