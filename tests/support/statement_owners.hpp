#pragma once
// The owners' map of the tables: one row per table (or per prefix of a family's tables) with its owner and why,
// and the few statements of one owner on another's table that stay, each with its reason (ARCHITECTURE.md,
// "Within layers 5 and 6"). Every test program records what each source file's statements read and write as
// SQLite prepares them (database/sql/statement_owners.hpp), in its own process and in the programs it starts,
// and fails the test that made a touch the map does not allow; the browser stories hold their programs' record
// to it through `qv_sql_owners_check`; the layering test holds the statements' text to the same map.
//
// A family's new table needs nothing here when its name starts with the family's prefix; a table of another
// name gets a row in `table_rows`; a statement of one owner on another's table gets a line in `allowances`.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv::test_owners {

// Who a table belongs to.
enum class Owner : std::uint8_t {
  kFamily,  // a family of commands/, by its folder's name ("missions")
  kModule,  // a lower module: a folder ending in "/" ("database/sync/") or a file without its extension
  kOpen,    // every file of src/
};

// One row of the tables' map: a table, or every table of a prefix ending in "*", and who it belongs to.
struct TableRow {
  std::string_view table;
  Owner kind;
  std::string_view owner;  // the family or the module; "" when open
  std::string_view why;
  // false: the family reads it, and writes it only through the functions of the module the map lets write it.
  bool family_writes = true;
};
const std::vector<TableRow>& table_rows();
// The table's row: its own, else the longest prefix's; null for a table the map does not know, which no file of
// src/ may touch but those the map lets touch every table.
const TableRow* row_of(std::string_view table);
// Whose table it is, as a fault tells it: "a table of missions", or that it has none.
std::string described(std::string_view table);

// Whether `file`'s statements may read (or write) `table`: its own, an open one, or one the map lets it touch.
bool allowed(std::string_view file, std::string_view table, bool write);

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
