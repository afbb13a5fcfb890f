#include "database/sql/statement_owners.hpp"

#ifdef QV_SQL_OWNERS

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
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
// The file this process appends its touches to when the test program that started it asked (-1: none).
int g_record_fd = -1;

struct Book {
  std::mutex mutex;
  std::set<Touch> touches;
  // What each prepared statement touches, for the files that take it again from a connection's cache.
  struct Prepared {
    std::vector<std::pair<std::string, bool>> accesses;
    std::string sql;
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
thread_local bool t_again = false;  // the second prepare of a write, its keys' enforcement off

int on_access(void*, int action, const char* first, const char*, const char*, const char* via) {
  if ((t_file == nullptr && !t_again) || first == nullptr) return SQLITE_OK;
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
  // A view is no table: what it reads is counted above, under its name.
  std::set<std::string> views;
  for (const Access& a : gathered)
    if (!a.via.empty()) views.insert(a.via);
  std::set<std::pair<std::string, bool>> out;
  for (const Access& a : gathered)
    if (counted.contains(a.via) && !views.contains(a.table)) out.insert({a.table, a.write});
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

// The accesses of `sql` prepared again on `db` with the foreign keys' enforcement off, then on again, or
// nothing when it does not prepare so. Turning it off and on makes SQLite prepare the connection's other
// statements again at their next run, the cached ones too: a cost of the recording alone.
std::optional<std::vector<Access>> gathered_without_keys(sqlite3* db, std::string_view sql) {
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FKEY, 0, nullptr);
  const char* file = std::exchange(t_file, nullptr);
  t_again = true;
  t_gathered.clear();
  sqlite3_stmt* st = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &st, nullptr);
  sqlite3_finalize(st);
  t_again = false;
  t_file = file;
  std::vector<Access> out = std::move(t_gathered);
  t_gathered.clear();
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FKEY, 1, nullptr);
  if (rc != SQLITE_OK) return std::nullopt;
  return out;
}

// A statement's own accesses without what its foreign keys' enforcement adds: SQLite reports the checks of
// a written table's parents and the actions on its children (an ON DELETE CASCADE is a trigger without a
// name) at the statement's top, like the statement's own reads of those tables. When a write's accesses
// hold a table linked by a key to what it writes, the statement is prepared a second time with the
// enforcement off, whose accesses are the statement's own alone (a read of a linked table written in the
// statement stays its own). Without such a table, or with the keys off, there is nothing to tell apart.
std::vector<std::pair<std::string, bool>> without_foreign_key_work(sqlite3* db, const std::vector<Access>& gathered,
                                                                   std::vector<std::pair<std::string, bool>> own,
                                                                   std::string_view sql) {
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
  if (written.empty() || !keyed) return own;
  int enforced = 0;
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FKEY, -1, &enforced);
  if (enforced == 0) return own;
  const ForeignKeys keys = foreign_keys(db);
  std::set<std::string> children = written;
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [child, parent] : keys)
      if (children.contains(parent) && children.insert(child).second) grew = true;
  }
  std::set<std::string> related = children;
  for (const auto& [child, parent] : keys)
    if (children.contains(child)) related.insert(parent);
  const bool linked = std::any_of(own.begin(), own.end(), [&](const std::pair<std::string, bool>& a) {
    return a.first != target && related.contains(a.first);
  });
  if (!linked) return own;
  if (auto again = gathered_without_keys(db, sql)) return own_accesses(*again, sql);
  return own;
}

// One line of a record file: file, table, "w" or "r", the statement, tab-separated.
std::string record_line(const Touch& t) {
  std::string line = t.file + '\t' + t.table + '\t' + (t.write ? "w" : "r") + '\t';
  for (char c : t.sql) line += (c == '\t' || c == '\n' || c == '\r') ? ' ' : c;
  return line + '\n';
}

void note(const char* file, const std::vector<std::pair<std::string, bool>>& accesses, std::string_view sql) {
  Book& b = book();
  for (const auto& [table, write] : accesses) {
    auto [it, added] = b.touches.insert({file, table, write, std::string(sql.substr(0, 400))});
    if (!added || g_record_fd < 0) continue;
    // One write a line, to a file opened to append: lines of the threads (and of a forked child) never mix.
    const std::string line = record_line(*it);
    [[maybe_unused]] const auto n = ::write(g_record_fd, line.data(), line.size());
  }
}

}  // namespace

bool Touch::operator<(const Touch& o) const {
  return std::tie(file, table, write) < std::tie(o.file, o.table, o.write);
}

void start() { g_started.store(true); }
bool started() { return g_started.load(); }

void start_when_asked() {
  const char* folder = std::getenv(kRecordFolderVariable);
  if (folder == nullptr || *folder == '\0') return;
  // The test program names the folder; the first program it starts makes it.
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::string path = std::string(folder) + "/" + std::to_string(::getpid()) + ".touches";
  g_record_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (g_record_fd >= 0) start();
}

std::vector<Touch> read_folder(const std::string& folder, std::map<std::string, std::size_t>& offsets) {
  std::vector<Touch> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (!entry.is_regular_file(ec)) continue;
    const std::string name = entry.path().string();
    std::ifstream in(name, std::ios::binary);
    std::size_t& offset = offsets[name];
    in.seekg(static_cast<std::streamoff>(offset));
    std::string line;
    // A line not yet ended (its process still writing) waits for the next reading.
    while (std::getline(in, line) && !in.eof()) {
      offset += line.size() + 1;
      std::vector<std::string> fields;
      for (std::size_t from = 0;;) {
        const auto tab = fields.size() < 3 ? line.find('\t', from) : std::string::npos;
        fields.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
        if (tab == std::string::npos) break;
        from = tab + 1;
      }
      if (fields.size() == 4) out.push_back({fields[0], fields[1], fields[2] == "w", fields[3]});
    }
  }
  return out;
}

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
  auto accesses = without_foreign_key_work(sqlite3_db_handle(stmt), gathered, own_accesses(gathered, sql), sql);
  t_file = file;
  Book& b = book();
  std::lock_guard lock(b.mutex);
  note(t_file, accesses, sql);
  b.by_statement[stmt] = {std::move(accesses), std::string(sql.substr(0, 400)), {t_file}};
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
  note(file, it->second.accesses, it->second.sql);
}

}  // namespace qv::database::statement_owners

#endif
