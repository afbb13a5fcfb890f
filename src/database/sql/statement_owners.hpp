#pragma once
// What each source file's statements read and write, as SQLite sees them once prepared, in builds with the
// tests only (QV_SQL_OWNERS): the tests hold every file to the tables it may touch, whatever form its SQL
// takes. Nothing is recorded until `start` is called; the product's own build has none of this.

#ifdef QV_SQL_OWNERS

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
  bool operator<(const Touch& o) const;
};

// From now on, every connection opened records its statements; already open ones do not.
void start();
bool started();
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
