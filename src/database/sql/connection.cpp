#include "database/sql/connection.hpp"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "database/sql/io_failure.hpp"
#include "database/sql/statement_owners.hpp"
#include "domain/disk_notice.hpp"
#include "domain/log.hpp"
#include "domain/text.hpp"
#include "platform/posix_file.hpp"

namespace qv::database {

std::string quote_identifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    out.push_back(c);
    if (c == '"') out.push_back('"');
  }
  out.push_back('"');
  return out;
}
namespace {

bool only_separators(std::string_view tail) {
  return std::all_of(tail.begin(), tail.end(), [](char c) {
    return c == ';' || c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\v';
  });
}

constexpr int kBusyTimeoutMs = 5000;

// Whether a transaction whose COMMIT answered the I/O error `code` is in the database file all the same; SQLite
// ended it (the caller checked). In rollback-journal mode the commit is the removal of the journal: only the
// failures SQLite meets after that removal (the folder's flush of it, the release of the lock) leave the
// transaction in the file, and then no journal is there any more. Any other failure came before: SQLite played
// the journal back, or leaves it for the next open to play back.
bool reached_the_file(sqlite3* db, int code) {
  if (code != SQLITE_IOERR_DIR_FSYNC && code != SQLITE_IOERR_UNLOCK) return false;
  const char* file = sqlite3_db_filename(db, "main");
  if (file == nullptr || *file == '\0') return false;
  const std::string journal = std::string(file) + "-journal";
  struct stat st {};
  if (::lstat(journal.c_str(), &st) == 0) return false;
  return errno == ENOENT;
}


const char* errno_text(int system_errno) {
  const char* text = system_errno != 0 ? ::strerrordesc_np(system_errno) : nullptr;
  return text != nullptr ? text : "unknown";
}

// The folders of this process's databases, as to their flush. A folder is owed its flush when the flush after a
// commit removed its journal there failed: until one succeeds, a power cut can bring that journal back, and the next
// open would roll the commit back. A folder is flushed once before this process first writes there, and again
// before every write while it is owed (owed_flush::journal_may_be_created). Process-wide, as the disk is.
class OwedFlushes {
 public:
  // Whether any folder is owed its flush: the saves' cheap test, before any path is made or the lock taken.
  bool any() const { return any_owed_.load(std::memory_order_acquire); }

  void owe(const std::filesystem::path& folder) {
    std::lock_guard lock(m_);
    if (!contains(owed_, folder)) owed_.push_back(folder);
    any_owed_.store(true, std::memory_order_release);
  }

  bool owed(const std::filesystem::path& folder) {
    std::lock_guard lock(m_);
    return contains(owed_, folder);
  }

  // Whether nothing written in `folder` waits for its flush any more: flushed now when it is owed or was never
  // flushed by this process. A folder gone holds no journal to come back.
  bool settle(const std::filesystem::path& folder) {
    std::lock_guard lock(m_);
    if (!contains(owed_, folder) && contains(flushed_, folder)) return true;
    return flush(folder, true);
  }

  // Flushes `folder` now, whatever was flushed before (a name was just made there): as settle, but a folder that
  // is gone is a failure, the new name being gone with it.
  bool flush_now(const std::filesystem::path& folder) {
    std::lock_guard lock(m_);
    return flush(folder, false);
  }

 private:
  static bool contains(const std::vector<std::filesystem::path>& list, const std::filesystem::path& folder) {
    return std::find(list.begin(), list.end(), folder) != list.end();
  }

  // The flush itself, the lock held: on success nothing there waits any more; on failure (errno kept) the folder
  // owes its flush, unless it is gone and `gone_is_settled`.
  bool flush(const std::filesystem::path& folder, bool gone_is_settled) {
    const bool was_owed = contains(owed_, folder);
    if (platform::sync_folder(folder)) {
      std::erase(owed_, folder);
      any_owed_.store(!owed_.empty(), std::memory_order_release);
      if (!contains(flushed_, folder)) flushed_.push_back(folder);
      if (was_owed) log_flush(folder, 0);
      return true;
    }
    const int failed = errno;
    if (failed == ENOENT && gone_is_settled) {
      std::erase(owed_, folder);
      any_owed_.store(!owed_.empty(), std::memory_order_release);
      return true;
    }
    if (!was_owed) owed_.push_back(folder);
    any_owed_.store(true, std::memory_order_release);
    log_flush(folder, failed);
    errno = failed;
    return false;
  }

  static void log_flush(const std::filesystem::path& folder, int failed) {
    try {
      if (failed == 0) {
        log::get("quentrovia_studio_lib::domain")
            ->info("Database folder {} flushed again: the saves made there are on the disk", folder.string());
      } else {
        log::get("quentrovia_studio_lib::domain")
            ->warn("Database folder {} not flushed (errno {}: {}): no write begins there until it is",
                   folder.string(), failed, errno_text(failed));
      }
    } catch (...) {
      // Logging is best effort.
    }
  }

  std::mutex m_;
  std::vector<std::filesystem::path> owed_;
  std::atomic<bool> any_owed_{false};
  std::vector<std::filesystem::path> flushed_;
};

OwedFlushes& owed_flushes() {
  static OwedFlushes owed;
  return owed;
}

std::filesystem::path folder_of(sqlite3* db) {
  const char* file = sqlite3_db_filename(db, "main");
  if (file == nullptr || *file == '\0') return {};
  return std::filesystem::path(file).parent_path();
}

// A commit the file kept although SQLite answered `e`: logged, and noted for the page, as done only once its
// folder is on the disk.
void note_kept(sqlite3* db, const DbError& e) {
  try {
    const database::SqliteFailure f = e.failure();
    log::get("quentrovia_studio_lib::domain")
        ->warn("SQLite commit kept despite {} (extended code {}, errno {}: {})", sqlite_failure_class(f),
               f.extended_code, f.system_errno, errno_text(f.system_errno));
  } catch (...) {
    // Logging is best effort.
  }
  // The failed flush is the one that makes the removal of the journal durable: tried once more at once. A failed
  // unlock comes after that flush succeeded.
  const std::filesystem::path folder = folder_of(db);
  if (e.extended_code() == SQLITE_IOERR_DIR_FSYNC && !folder.empty()) {
    owed_flushes().owe(folder);
    if (!owed_flushes().settle(folder)) {
      disk_notice::note_unsecured_save();
      return;
    }
  }
  disk_notice::note_kept_save();
}

// A save committed while its folder is owed its flush (another connection's commit failed it meanwhile) is told as
// unsecured as that one, unless the flush now succeeds.
void after_save(sqlite3* db) {
  if (!owed_flushes().any()) return;
  const std::filesystem::path folder = folder_of(db);
  if (folder.empty() || !owed_flushes().owed(folder)) return;
  if (!owed_flushes().settle(folder)) disk_notice::note_unsecured_save();
}

}  // namespace

// ---- io_failure

namespace io_failure {
namespace {
thread_local int t_noted = 0;

}  // namespace

void note(int system_errno) { t_noted = system_errno; }
int take() { return std::exchange(t_noted, 0); }

}  // namespace io_failure

namespace owed_flush {

bool journal_may_be_created(const std::filesystem::path& folder) { return owed_flushes().settle(folder); }

JournalName make_journal_durable(const std::filesystem::path& journal) {
  bool made = false;
  {
    const platform::FileHandle file = platform::create_private_file(journal);
    if (file.valid()) {
      made = true;
    } else if (errno != EEXIST) {
      return JournalName::NotMade;
    }
  }
  if (owed_flushes().flush_now(journal.parent_path())) return JournalName::Durable;
  const int failed = errno;
  // Its name may still reach the disk: empty, it is never taken for a journal to play back.
  if (made) (void)platform::remove_file(journal);
  io_failure::note(failed);
  return JournalName::Refused;
}

}  // namespace owed_flush

// ---- DbError

DbError DbError::of(sqlite3* db, int rc) {
  int code = rc;
  if (db != nullptr && (code == SQLITE_ERROR || code == 0)) {
    // A prepare or a library call answers the primary code; the connection holds the extended one.
    const int held = sqlite3_extended_errcode(db);
    if (held != 0) code = held;
  }
  DbError e(Kind::Sqlite, code, db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
  e.errno_ = io_failure::take();
  if (e.errno_ == 0 && db != nullptr && ((code & 0xff) == SQLITE_IOERR || (code & 0xff) == SQLITE_CANTOPEN))
    e.errno_ = sqlite3_system_errno(db);
  if (db != nullptr) {
    const char* file = sqlite3_db_filename(db, "main");
    if (file != nullptr) e.file_ = file;
  }
  return e;
}

bool DbError::is_constraint() const { return kind_ == Kind::Sqlite && primary_code() == SQLITE_CONSTRAINT; }
bool DbError::is_unique_constraint() const {
  return kind_ == Kind::Sqlite &&
         (code_ == SQLITE_CONSTRAINT_UNIQUE || code_ == SQLITE_CONSTRAINT_PRIMARYKEY);
}
bool DbError::is_busy() const {
  return kind_ == Kind::Sqlite && (primary_code() == SQLITE_BUSY || primary_code() == SQLITE_LOCKED);
}

// ---- binding

namespace detail {

int bind_null(sqlite3_stmt* s, int i) { return sqlite3_bind_null(s, i); }
int bind_int(sqlite3_stmt* s, int i, std::int64_t v) { return sqlite3_bind_int64(s, i, v); }
int bind_real(sqlite3_stmt* s, int i, double v) { return sqlite3_bind_double(s, i, v); }
int bind_text(sqlite3_stmt* s, int i, std::string_view v) {
  return sqlite3_bind_text64(s, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}
int bind_blob(sqlite3_stmt* s, int i, std::span<const std::uint8_t> v) {
  // A null pointer would bind NULL; an empty BLOB must stay a zero-length BLOB.
  static const std::uint8_t empty = 0;
  return sqlite3_bind_blob64(s, i, v.empty() ? &empty : v.data(), v.size(), SQLITE_TRANSIENT);
}
int bind_value(sqlite3_stmt* s, int i, const Value& v) {
  return std::visit([&](const auto& x) { return bind_one(s, i, x); }, v);
}

}  // namespace detail

// ---- Row

int Row::column_count() const { return sqlite3_column_count(stmt_); }

std::string_view Row::column_name(int i) const {
  const char* n = sqlite3_column_name(stmt_, i);
  return n ? std::string_view(n) : std::string_view();
}

bool Row::is_null(int i) const { return sqlite3_column_type(stmt_, i) == SQLITE_NULL; }

DbError Row::type_error(int i, std::string_view wanted) const {
  std::string text = "Invalid column type at index ";
  text += std::to_string(i);
  text += " (";
  text += column_name(i);
  text += "), expected ";
  text += wanted;
  return DbError::own(DbError::Kind::ColumnType, std::move(text));
}

DbResult<std::int64_t> Row::read_int(int i) const {
  if (i < 0 || i >= column_count()) return db_fail(type_error(i, "an existing column"));
  if (sqlite3_column_type(stmt_, i) != SQLITE_INTEGER) return db_fail(type_error(i, "INTEGER"));
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, i));
}

DbResult<double> Row::read_real(int i) const {
  if (i < 0 || i >= column_count()) return db_fail(type_error(i, "an existing column"));
  int t = sqlite3_column_type(stmt_, i);
  if (t == SQLITE_INTEGER) return static_cast<double>(sqlite3_column_int64(stmt_, i));
  if (t != SQLITE_FLOAT) return db_fail(type_error(i, "REAL"));
  return sqlite3_column_double(stmt_, i);
}

DbResult<std::string> Row::read_text(int i) const {
  if (i < 0 || i >= column_count()) return db_fail(type_error(i, "an existing column"));
  if (sqlite3_column_type(stmt_, i) != SQLITE_TEXT) return db_fail(type_error(i, "TEXT"));
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
  std::string out(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i)));
  if (!text::is_valid_utf8(out)) {
    return db_fail(DbError::own(DbError::Kind::InvalidUtf8, "Invalid UTF-8 text at index " + std::to_string(i)));
  }
  return out;
}

DbResult<Blob> Row::read_blob(int i) const {
  if (i < 0 || i >= column_count()) return db_fail(type_error(i, "an existing column"));
  int t = sqlite3_column_type(stmt_, i);
  if (t != SQLITE_BLOB && t != SQLITE_TEXT) return db_fail(type_error(i, "BLOB"));
  const auto* p = static_cast<const std::uint8_t*>(t == SQLITE_BLOB ? sqlite3_column_blob(stmt_, i)
                                                                     : sqlite3_column_text(stmt_, i));
  auto n = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i));
  return p ? Blob(p, p + n) : Blob();
}

Value Row::read_value(int i) const {
  switch (sqlite3_column_type(stmt_, i)) {
    case SQLITE_INTEGER: return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, i));
    case SQLITE_FLOAT: return sqlite3_column_double(stmt_, i);
    case SQLITE_TEXT: {
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
      return std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i)));
    }
    case SQLITE_BLOB: {
      const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, i));
      auto n = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i));
      return p ? Blob(p, p + n) : Blob();
    }
    default: return std::monostate{};
  }
}

// ---- Statement

Statement::~Statement() {
  if (stmt_ == nullptr) return;
  if (owner_ != nullptr) {
    owner_->release(std::move(sql_), stmt_);
  } else {
    sqlite3_finalize(stmt_);
  }
}

int Statement::parameter_count() const { return sqlite3_bind_parameter_count(stmt_); }

DbError Statement::parameter_count_error(std::size_t given) const {
  return DbError::own(DbError::Kind::ParameterCount, "Wrong number of parameters passed to query. Got " +
                                                         std::to_string(given) + ", needed " +
                                                         std::to_string(parameter_count()));
}

DbError Statement::last_error(int rc) const {
  sqlite3* db = sqlite3_db_handle(stmt_);
  return DbError::of(db, sqlite3_extended_errcode(db) != 0 ? sqlite3_extended_errcode(db) : rc);
}

DbResult<bool> Statement::step() {
  // Only a failure of this step's own calls is its errno: one an earlier statement met and SQLite got over is not.
  (void)io_failure::take();
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) {
    // A change run outside a transaction committed itself: the same rules as a COMMIT's.
    if (owner_ != nullptr && sqlite3_stmt_readonly(stmt_) == 0 && sqlite3_get_autocommit(sqlite3_db_handle(stmt_)) != 0)
      after_save(sqlite3_db_handle(stmt_));
    return false;
  }
  // The statement's own code is exact (sqlite3_step answers the extended code with v2/v3 prepares).
  sqlite3* db = sqlite3_db_handle(stmt_);
  DbError e = DbError::of(db, rc);
  sqlite3_reset(stmt_);
  // A change run outside a transaction commits itself: the same rules as a COMMIT's.
  if ((rc & 0xff) == SQLITE_IOERR && owner_ != nullptr && sqlite3_stmt_readonly(stmt_) == 0) {
    owner_->reopen_pending_ = true;
    if (sqlite3_get_autocommit(db) != 0 && reached_the_file(db, e.extended_code())) {
      note_kept(db, e);
      return false;
    }
  }
  return db_fail(std::move(e));
}

// ---- Connection

namespace {
std::uint64_t next_connection_serial() {
  static std::atomic<std::uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}
}  // namespace

Connection::Connection(sqlite3* adopted) : db_(adopted), serial_(next_connection_serial()) {
  if (db_ != nullptr) {
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
#ifdef QV_SQL_OWNERS
    statement_owners::watch(db_);
#endif
  }
}

Connection::Connection(Connection&& o) noexcept
    : db_(std::exchange(o.db_, nullptr)), serial_(o.serial_), reopen_pending_(std::exchange(o.reopen_pending_, false)),
      cache_(std::move(o.cache_)) {
  o.cache_.clear();
}

Connection& Connection::operator=(Connection&& o) noexcept {
  if (this != &o) {
    clear_cache();
    if (db_) sqlite3_close_v2(db_);
    db_ = std::exchange(o.db_, nullptr);
    serial_ = o.serial_;
    reopen_pending_ = std::exchange(o.reopen_pending_, false);
    cache_ = std::move(o.cache_);
    o.cache_.clear();
  }
  return *this;
}

Connection::~Connection() {
  clear_cache();
  if (db_) sqlite3_close_v2(db_);
}

void Connection::clear_cache() {
  for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
  cache_.clear();
}

DbResult<Connection> Connection::open(const std::filesystem::path& path, const char* vfs, Commits commits) {
  sqlite3* raw = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  (void)io_failure::take();
  int rc = sqlite3_open_v2(path.c_str(), &raw, flags, vfs);
  if (rc != SQLITE_OK) {
    DbError e = raw ? DbError::of(raw, sqlite3_extended_errcode(raw)) : DbError::of(nullptr, rc);
    // A file that could not be opened is not yet the connection's: it is named all the same.
    if (e.file().empty() && path != std::filesystem::path(":memory:")) e = std::move(e).with_file(path.string());
    sqlite3_close_v2(raw);
    return db_fail(std::move(e));
  }
  Connection conn(raw);
  if (commits == Commits::DurableNow) TRY(conn.make_commits_durable());
  return conn;
}

DbStatus Connection::make_commits_durable(std::string_view schema) {
  std::string sql = "PRAGMA \"";
  for (char c : schema) {
    if (c == '"') sql += '"';
    sql += c;
  }
  sql += "\".synchronous=EXTRA";
  return execute_batch(sql);
}

DbError Connection::last_error(int rc) const {
  int code = db_ ? sqlite3_extended_errcode(db_) : rc;
  if (code == 0) code = rc;
  return DbError::of(db_, code);
}

DbResult<Statement> Connection::prepare(Sql text) {
  const std::string_view sql = text.text();
  for (auto it = cache_.rbegin(); it != cache_.rend(); ++it) {
    if (it->first == sql) {
      auto found = std::move(*it);
      cache_.erase(std::next(it).base());
#ifdef QV_SQL_OWNERS
      statement_owners::reused(found.second, text.file());
#endif
      return Statement(this, std::move(found.first), found.second);
    }
  }
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
#ifdef QV_SQL_OWNERS
  statement_owners::Preparing preparing(text.file());
#endif
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, &tail);
  if (rc != SQLITE_OK) return db_fail(last_error(rc));
#ifdef QV_SQL_OWNERS
  preparing.prepared(stmt, sql);
#endif
  if (stmt == nullptr) {
    return db_fail(DbError::sqlite(SQLITE_MISUSE, "Empty statement"));
  }
  std::string_view rest = tail ? std::string_view(tail, sql.data() + sql.size() - tail) : std::string_view();
  if (!only_separators(rest)) {
    sqlite3_finalize(stmt);
    return db_fail(DbError::own(DbError::Kind::MultipleStatements, "Multiple statements provided"));
  }
  return Statement(this, std::string(sql), stmt);
}

void Connection::release(std::string sql, sqlite3_stmt* stmt) {
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  if (db_ == nullptr) {
    sqlite3_finalize(stmt);
    return;
  }
  cache_.emplace_back(std::move(sql), stmt);
  if (cache_.size() > kCacheCapacity) {
    sqlite3_finalize(cache_.front().second);
    cache_.erase(cache_.begin());
  }
}

DbStatus Connection::execute_batch(Sql sql) {
  std::string text(sql.text());
  const char* p = text.c_str();
  const char* end = p + text.size();
  while (p < end) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
#ifdef QV_SQL_OWNERS
    statement_owners::Preparing preparing(sql.file());
#endif
    int rc = sqlite3_prepare_v2(db_, p, static_cast<int>(end - p), &stmt, &tail);
    if (rc != SQLITE_OK) return db_fail(last_error(rc));
#ifdef QV_SQL_OWNERS
    preparing.prepared(stmt, std::string_view(p, static_cast<std::size_t>(tail - p)));
#endif
    p = tail;
    if (stmt == nullptr) continue;  // whitespace or a comment
    (void)io_failure::take();
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
      DbError e = DbError::of(db_, rc);
      sqlite3_finalize(stmt);
      return db_fail(std::move(e));
    }
    sqlite3_finalize(stmt);
  }
  return {};
}

DbResult<Transaction> Connection::transaction() {
  TRY(execute_batch("BEGIN IMMEDIATE"));
  return Transaction(*this);
}

DbResult<Transaction> Connection::read_transaction() {
  TRY(execute_batch("BEGIN DEFERRED"));
  return Transaction(*this);
}

DbStatus Connection::set_busy_timeout(std::chrono::milliseconds timeout) {
  int rc = sqlite3_busy_timeout(db_, static_cast<int>(timeout.count()));
  if (rc != SQLITE_OK) return db_fail(last_error(rc));
  return {};
}

std::size_t Connection::changes() const { return static_cast<std::size_t>(sqlite3_changes64(db_)); }
std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
bool Connection::in_transaction() const { return db_ != nullptr && sqlite3_get_autocommit(db_) == 0; }

// ---- Transaction

Transaction::~Transaction() {
  if (conn_ != nullptr) (void)rollback();
}

DbStatus Transaction::commit() {
  if (conn_ == nullptr) return db_fail(DbError::sqlite(SQLITE_MISUSE, "Transaction already ended"));
  const bool writes = sqlite3_txn_state(conn_->handle(), nullptr) == SQLITE_TXN_WRITE;
  auto r = conn_->execute_batch("COMMIT");
  if (r) {
    sqlite3* db = std::exchange(conn_, nullptr)->handle();
    if (writes) after_save(db);
    return {};
  }
  if (r.error().primary_code() != SQLITE_IOERR) return r;  // still open: the destructor rolls back
  conn_->reopen_pending_ = true;
  // Still open: nothing reached the file, and the destructor rolls back.
  if (conn_->in_transaction()) return r;
  Connection* c = std::exchange(conn_, nullptr);
  if (!reached_the_file(c->handle(), r.error().extended_code())) return r;
  // Kept: answering a failure would make the caller's retry save it twice.
  note_kept(c->handle(), r.error());
  return {};
}

DbStatus Transaction::rollback() {
  Connection* c = std::exchange(conn_, nullptr);
  if (c == nullptr) return {};
  // SQLite may already have rolled back on its own (some I/O and busy errors): nothing to undo then.
  if (!c->in_transaction()) return {};
  return c->execute_batch("ROLLBACK");
}

// ---- online backup

DbStatus online_backup(Connection& source, Connection& destination) {
  sqlite3_backup* b = sqlite3_backup_init(destination.handle(), "main", source.handle(), "main");
  if (b == nullptr) return db_fail(destination.last_error(SQLITE_ERROR));
  int rc = SQLITE_OK;
  int busy_rounds = 0;
  for (;;) {
    rc = sqlite3_backup_step(b, 128);
    if (rc == SQLITE_DONE) break;
    // The copy goes on step after step without a pause: the caller holds the store for its duration.
    if (rc == SQLITE_OK) continue;
    // A lock held elsewhere is waited for, within the busy timeout.
    if ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && ++busy_rounds > kBusyTimeoutMs / 10) break;
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    break;
  }
  int finish = sqlite3_backup_finish(b);
  if (rc != SQLITE_DONE) {
    // The failure may be the source's (a page it could not read) or the copy's (a full disk).
    const bool reading = (rc & 0xff) == SQLITE_CORRUPT || rc == SQLITE_IOERR_READ || rc == SQLITE_IOERR_SHORT_READ;
    DbError e = DbError::of(reading ? source.handle() : destination.handle(), rc);
    return db_fail(std::move(e));
  }
  if (finish != SQLITE_OK) return db_fail(destination.last_error(finish));
  return {};
}

}  // namespace qv::database
