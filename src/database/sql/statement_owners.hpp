#pragma once
// What each source file's statements read and write, as SQLite sees them once prepared, in builds with the
// tests only (QV_SQL_OWNERS): the tests hold every file to the tables it may touch, whatever form its SQL
// takes. Nothing is recorded until `start` is called; the product's own build has none of this.

#ifdef QV_SQL_OWNERS

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace qv::database::statement_owners {

// One table a file's statement reads or writes (a write: insert, update or delete).
struct Touch {
  std::string file;  // as the compiler named it
  std::string table;
  bool write = false;
  std::string sql;  // the first statement seen to do it (not compared)
  bool operator<(const Touch& o) const;
};

// From now on, every connection opened records its statements; already open ones do not.
void start();
bool started();
// The variable by which a test program asks the programs it starts to record too: a folder, where each
// process appends what it touched to a file of its own as it goes (a process killed keeps what it wrote).
inline constexpr const char* kRecordFolderVariable = "QV_SQL_OWNERS_RECORD";
// In the program's main: starts recording when the variable is set.
void start_when_asked();
// What the processes wrote in `folder`, each file read from `offsets[file]` on (moved on to its end).
std::vector<Touch> read_folder(const std::string& folder, std::map<std::string, std::size_t>& offsets);
// Every distinct touch recorded in this process so far.
std::vector<Touch> recorded();
// Forgets what `file`'s statements touched (a test that plants statements of its own under a file's name).
void forget(std::string_view file);

// The connection's hooks (database/sql/connection.cpp).
void watch(sqlite3* db);
// Around one prepare of `file`'s statement: its accesses are gathered while it lives, then `prepared` keeps them.
class Preparing {
 public:
  explicit Preparing(const char* file);
  Preparing(const Preparing&) = delete;
  Preparing& operator=(const Preparing&) = delete;
  ~Preparing();
  void prepared(sqlite3_stmt* stmt, std::string_view sql);

 private:
  const char* previous_;
};
// A cached statement handed out again, to another file maybe.
void reused(sqlite3_stmt* stmt, const char* file);

}  // namespace qv::database::statement_owners

#endif
