#include "database/sql/statement_owners.hpp"

#ifdef QV_SQL_OWNERS

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <tuple>
#include <unordered_map>
#include <utility>

#include <sqlite3.h>

namespace qv::database::statement_owners {
namespace {

struct Access {
  std::string table;
  bool write = false;
  std::string via;  // the trigger, view or common table whose text holds it, "" at the statement's top
};

std::atomic<bool> g_started{false};

struct Book {
  std::mutex mutex;
  std::set<Touch> touches;
  // What each prepared statement touches, for the files that take it again from a connection's cache.
  struct Prepared {
    std::vector<std::pair<std::string, bool>> accesses;
    std::vector<const char*> noted;  // the files already noted for it (a call site's name is one pointer)
  };
  std::unordered_map<sqlite3_stmt*, Prepared> by_statement;
};

Book& book() {
  static Book* b = new Book;  // outlives every connection closed at exit
  return *b;
}

thread_local const char* t_file = nullptr;
thread_local std::vector<Access> t_gathered;

int on_access(void*, int action, const char* first, const char*, const char*, const char* via) {
  if (t_file == nullptr || first == nullptr) return SQLITE_OK;
  bool write = false;
  switch (action) {
    case SQLITE_READ: break;
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE: write = true; break;
    default: return SQLITE_OK;
  }
  t_gathered.push_back({first, write, via != nullptr ? via : ""});
  return SQLITE_OK;
}

bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// Whether `sql` defines a common table `name` ("name AS (", "name(a, b) AS (", any case).
bool defines_common_table(std::string_view sql, std::string_view name) {
  for (auto at = sql.find(name); at != std::string_view::npos; at = sql.find(name, at + 1)) {
    if (at > 0 && word_char(sql[at - 1])) continue;
    std::size_t i = at + name.size();
    if (i < sql.size() && word_char(sql[i])) continue;
    while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i])) != 0) ++i;
    if (i < sql.size() && sql[i] == '(') {
      const auto close = sql.find(')', i);
      if (close == std::string_view::npos) return false;
      i = close + 1;
      while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i])) != 0) ++i;
    }
    if (i + 2 < sql.size() && (sql[i] == 'A' || sql[i] == 'a') && (sql[i + 1] == 'S' || sql[i + 1] == 's') &&
        !word_char(sql[i + 2]))
      return true;
  }
  return false;
}

// The statement's own accesses: those at its top and those SQLite reports under the name of a common table the
// statement defines or of a view it reads (the view's read is reported at the top too), through every level;
// a trigger's body belongs to the schema.
std::vector<std::pair<std::string, bool>> own_accesses(const std::vector<Access>& gathered, std::string_view sql) {
  std::set<std::string> counted = {""};
  for (const Access& a : gathered)
    if (!a.via.empty() && !counted.contains(a.via) && defines_common_table(sql, a.via)) counted.insert(a.via);
  for (bool grew = true; grew;) {
    grew = false;
    for (const Access& a : gathered)
      if (counted.contains(a.via) && !a.write && counted.insert(a.table).second) grew = true;
  }
  std::set<std::pair<std::string, bool>> out;
  for (const Access& a : gathered)
    if (counted.contains(a.via)) out.insert({a.table, a.write});
  return {out.begin(), out.end()};
}

using ForeignKeys = std::vector<std::pair<std::string, std::string>>;

// The main schema's version, or -1.
std::int64_t schema_version(sqlite3* db) {
  sqlite3_stmt* st = nullptr;
  std::int64_t version = -1;
  if (sqlite3_prepare_v2(db, "PRAGMA main.schema_version", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
    version = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  return version;
}

ForeignKeys read_foreign_keys(sqlite3* db);

// The keys of a schema are read once a connection, file and schema version: reading them at every prepare of a
// write made the test programs several times slower.
const ForeignKeys& foreign_keys(sqlite3* db) {
  struct Key {
    sqlite3* db;
    std::string file;
    std::int64_t version;
    bool operator<(const Key& o) const { return std::tie(db, file, version) < std::tie(o.db, o.file, o.version); }
  };
  static std::mutex mutex;
  static auto* cache = new std::map<Key, ForeignKeys>;  // outlives every connection closed at exit
  const char* name = sqlite3_db_filename(db, "main");
  Key key{db, name != nullptr ? name : "", schema_version(db)};
  std::lock_guard lock(mutex);
  auto it = cache->find(key);
  if (it == cache->end() || key.version < 0) it = cache->insert_or_assign(key, read_foreign_keys(db)).first;
  return it->second;
}

// The foreign keys of `db`'s main schema, child and parent tables: SQLite enforces them with reads of the
// parents and, for a deletion or a change of a key, with reads and writes of the children that no statement
// names. Read once the statement is prepared, never from inside the authorizer.
ForeignKeys read_foreign_keys(sqlite3* db) {
  ForeignKeys out;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db,
                         "SELECT t.name,f.\"table\" FROM pragma_table_list t JOIN pragma_foreign_key_list(t.name) f "
                         "WHERE t.schema='main'",
                         -1, &st, nullptr) != SQLITE_OK) {
    sqlite3_finalize(st);
    return out;
  }
  while (sqlite3_step(st) == SQLITE_ROW) {
    const auto* child = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    const auto* parent = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
    if (child != nullptr && parent != nullptr) out.emplace_back(child, parent);
  }
  sqlite3_finalize(st);
  return out;
}

// Leaves out of a statement's own accesses what its foreign keys' enforcement adds: SQLite reports the
// statement's target first, then the checks of its parents and the actions on its children (an ON DELETE
// CASCADE is a trigger without a name), at the statement's top like the statement's own accesses.
std::vector<std::pair<std::string, bool>> without_foreign_key_work(sqlite3* db, const std::vector<Access>& gathered,
                                                                   std::vector<std::pair<std::string, bool>> own) {
  std::string target;
  std::set<std::string> written;
  bool keyed = false;
  for (const Access& a : gathered) {
    if (!a.write) continue;
    // SQLite's own tables (the schema a CREATE writes, the sequences) are in no foreign key: a script's
    // statements, each a new schema version, would otherwise read every table's keys again.
    if (!a.table.starts_with("sqlite_")) keyed = true;
    if (target.empty() && a.via.empty()) target = a.table;
    written.insert(a.table);
  }
  if (written.empty()) return own;
  const ForeignKeys keys = keyed ? foreign_keys(db) : ForeignKeys{};
  std::set<std::string> children = written;
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [child, parent] : keys)
      if (children.contains(parent) && children.insert(child).second) grew = true;
  }
  std::set<std::string> related = children;
  for (const auto& [child, parent] : keys)
    if (children.contains(child)) related.insert(parent);
  std::erase_if(own, [&](const std::pair<std::string, bool>& a) {
    if (a.first == target) return false;
    return a.second ? children.contains(a.first) : related.contains(a.first);
  });
  return own;
}

void note(const char* file, const std::vector<std::pair<std::string, bool>>& accesses) {
  Book& b = book();
  for (const auto& [table, write] : accesses) b.touches.insert({file, table, write});
}

}  // namespace

bool Touch::operator<(const Touch& o) const {
  return std::tie(file, table, write) < std::tie(o.file, o.table, o.write);
}

void start() { g_started.store(true); }
bool started() { return g_started.load(); }

std::vector<Touch> recorded() {
  Book& b = book();
  std::lock_guard lock(b.mutex);
  return {b.touches.begin(), b.touches.end()};
}

void forget(std::string_view file) {
  Book& b = book();
  std::lock_guard lock(b.mutex);
  std::erase_if(b.touches, [&](const Touch& t) { return t.file == file; });
  for (auto& [stmt, prepared] : b.by_statement) prepared.noted.clear();  // noted again at their next run
}

void watch(sqlite3* db) {
  if (started()) sqlite3_set_authorizer(db, on_access, nullptr);
}

Preparing::Preparing(const char* file) : previous_(std::exchange(t_file, started() ? file : nullptr)) {
  t_gathered.clear();
}

Preparing::~Preparing() {
  t_file = previous_;
  t_gathered.clear();
}

void Preparing::prepared(sqlite3_stmt* stmt, std::string_view sql) {
  if (t_file == nullptr || stmt == nullptr) return;
  const std::vector<Access> gathered = std::move(t_gathered);
  t_gathered.clear();
  const char* file = std::exchange(t_file, nullptr);  // the keys' own query is nobody's statement
  auto accesses = without_foreign_key_work(sqlite3_db_handle(stmt), gathered, own_accesses(gathered, sql));
  t_file = file;
  Book& b = book();
  std::lock_guard lock(b.mutex);
  note(t_file, accesses);
  b.by_statement[stmt] = {std::move(accesses), {t_file}};
}

void reused(sqlite3_stmt* stmt, const char* file) {
  if (!started()) return;
  Book& b = book();
  std::lock_guard lock(b.mutex);
  auto it = b.by_statement.find(stmt);
  if (it == b.by_statement.end()) return;
  // A statement runs again and again from the same places: each file is noted once.
  auto& noted = it->second.noted;
  if (std::find(noted.begin(), noted.end(), file) != noted.end()) return;
  noted.push_back(file);
  note(file, it->second.accesses);
}

}  // namespace qv::database::statement_owners

#endif
