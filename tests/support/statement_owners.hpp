#pragma once
// The owners' map of the tables: which family or lower module each table belongs to, and the few statements
// of one owner on another's table that stay, each with its reason (ARCHITECTURE.md, "Within layers 5 and 6").
// Every test program records what each source file's statements read and write as SQLite prepares them
// (database/sql/statement_owners.hpp), in its own process and in the programs it starts, and fails the test
// that made a touch the map does not allow; the layering test holds the statements' text to the same map.

#include <string>
#include <string_view>
#include <vector>

namespace qv::test_owners {

// The owner of a file of src/ ("commands/<family>/…" gives the family; a lower layer's file its path without
// the extension, "database/schema/upkeep"), "" for a file outside src/ (the tests' own).
std::string owner_of_file(std::string_view file);

// The family or module a table belongs to (a lower module as its folder, ending in "/"); "" for the lower
// layers' tables open to every family (the audit, the settings, the access gate, the listing counters, the
// central mode's caches) and SQLite's own; "?" for none known, which no file of src/ may touch.
std::string owner_of_table(std::string_view table);

// Whether `owner`'s statements may read (or write) `table`: its own, an open one, or one the map lets it touch.
bool allowed(std::string_view owner, std::string_view table, bool write);

// One owner's statements on another's tables: `owner` a file of src/ without its extension, or a folder
// ending in "/"; `table` a table, or a prefix ending in "*". A line leaves the map with its last statement.
struct Allowance {
  std::string_view owner;
  std::string_view table;
  bool write;  // a write allowance covers the reads too
  std::string_view why;
  bool named_in_text = true;  // the file's literals name the table (else it is handed in as a value)
};
const std::vector<Allowance>& allowances();
// Whether that line of the map lets `file`'s statement read (or write) `table`.
bool allowed_by(const Allowance& line, std::string_view file, std::string_view table, bool write);

// What a file's statement touched.
struct Touch {
  std::string file;
  std::string table;
  bool write = false;
  std::string sql = {};    // the statement, when known
  bool in_child = false;  // run by a program the test started
};
// A line per touch the map does not allow: the file, the table, read or write and the table's owner (or that it
// has none).
std::vector<std::string> faults(const std::vector<Touch>& touches);
// The same, each with the statement that did it and whether a program the test started ran it.
std::vector<std::string> faults_with_statements(const std::vector<Touch>& touches);

}  // namespace qv::test_owners
