#pragma once
// One SQLite connection and the single way the program runs SQL on it: prepared statements with
// bound parameters only (cached per connection), parameter counts checked against the values given,
// single-row, optional-row and multi-row queries, and transactions: "BEGIN IMMEDIATE" for work that will
// write, "BEGIN DEFERRED" for reads only.
//
//   auto conn = TRY(qv::database::open_connection(path));
//   TRY(conn.execute("INSERT INTO settings VALUES (?1,?2)", key, value));
//   auto n = TRY(conn.query_row<std::int64_t>("SELECT count(*) FROM users"));
//   auto [id, name] = TRY(conn.query_row<std::string, std::string>("SELECT id,username FROM users WHERE id=?1", id));
//   auto maybe = TRY(conn.query_optional<std::string>("SELECT value FROM settings WHERE key=?1", key));
//   TRY(conn.query("SELECT id FROM users WHERE role=?1", role, [&](Row& row) -> Status {
//     ids.push_back(TRY(row.get<std::string>(0)));
//     return {};
//   }));
//   auto tx = TRY(conn.transaction());
//   TRY(tx->execute(...));
//   TRY(tx.commit());  // the destructor rolls back when commit was not reached
//
// Failures are `DbError` values: they keep the SQLite code and text so that a caller can test them
// (a unique constraint, the absence of a row), and they turn into the neutral `AppError` `Storage`
// through `database::from_sqlite_error` as soon as they reach code that answers `Result`/`Status`
// (TRY does that conversion on return).

#include <chrono>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "database/sql/sqlite_error.hpp"
#include "domain/app_error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace qv::database {

using Blob = std::vector<std::uint8_t>;

// Bytes to bind as a BLOB without copying them (text binds as TEXT).
struct BlobView {
  std::span<const std::uint8_t> bytes;
};
inline BlobView as_blob(std::span<const std::uint8_t> b) { return {b}; }
inline BlobView as_blob(std::string_view s) {
  return {{reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}};
}

// A dynamically typed SQL value, for parameter lists built at run time and for free reading.
using Value = std::variant<std::monostate, std::int64_t, double, std::string, Blob>;

// Parameters assembled at run time; bound in order, as ?1, ?2, …
struct Params {
  std::vector<Value> values;
};

// A failure of the database layer. Our own failures (no row, parameter count, column type,
// invalid UTF-8, several statements where one is expected) carry no SQLite code.
class DbError {
 public:
  enum class Kind : std::uint8_t { Sqlite, NoRows, ParameterCount, ColumnType, InvalidUtf8, MultipleStatements, Path };

  static DbError sqlite(int extended_code, std::string text) { return {Kind::Sqlite, extended_code, std::move(text)}; }
  static DbError own(Kind kind, std::string text) { return {kind, 0, std::move(text)}; }
  // The failure `rc` of a statement or step on `db`, with SQLite's text, the errno of the file operation that
  // failed under it (when there was one) and the connection's database file.
  static DbError of(sqlite3* db, int rc);

  Kind kind() const { return kind_; }
  // SQLite's extended result code; 0 for our own failures.
  int extended_code() const { return code_; }
  int primary_code() const { return code_ & 0xff; }
  // SQLite's error text (for a guard trigger: its fixed abort message). For logs and tests only.
  const std::string& text() const { return text_; }
  // The errno of the file operation under the failure, 0 when none is known.
  int system_errno() const { return errno_; }
  // The database file of the connection that failed ("" in memory or unknown).
  const std::string& file() const { return file_; }
  DbError with_file(std::string file) && {
    file_ = std::move(file);
    return std::move(*this);
  }

  bool is_no_rows() const { return kind_ == Kind::NoRows; }
  bool is_constraint() const;
  bool is_unique_constraint() const;
  bool is_busy() const;

  database::SqliteFailure failure() const {
    if (code_ == 0) return database::SqliteFailure::other();
    return {code_, errno_, file_};
  }
  // The conversion every command answers with: logs the failure class, the cause's text or the neutral one.
  AppError to_app_error() const { return database::from_sqlite_error(failure()); }
  operator AppError() const { return to_app_error(); }  // NOLINT: lets TRY carry it into Result

 private:
  DbError(Kind k, int c, std::string t) : kind_(k), code_(c), text_(std::move(t)) {}
  Kind kind_;
  int code_;
  std::string text_;
  int errno_ = 0;
  std::string file_;
};

template <class T>
using DbResult = std::expected<T, DbError>;
using DbStatus = std::expected<void, DbError>;

inline std::unexpected<DbError> db_fail(DbError e) { return std::unexpected<DbError>(std::move(e)); }

// An FTS5 string of any text, for a MATCH: in double quotes, a double quote doubled.
inline std::string fts5_string(std::string_view text) {
  std::string out = "\"";
  for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// A statement's text as a caller hands it in: a literal, a std::string or a view of one. Built with the tests
// (QV_SQL_OWNERS) it also keeps the source file of the call, so that the tests hold each file to the tables
// it may touch (database/sql/statement_owners.hpp); the product's build keeps the text alone.
class Sql {
 public:
#ifdef QV_SQL_OWNERS
  template <class S>
    requires std::convertible_to<const S&, std::string_view>
  constexpr Sql(const S& text, const char* file = __builtin_FILE())  // NOLINT: every text converts
      : text_(text), file_(file) {}
  constexpr const char* file() const { return file_; }
#else
  template <class S>
    requires std::convertible_to<const S&, std::string_view>
  constexpr Sql(const S& text)  // NOLINT: every text converts
      : text_(text) {}
#endif
  constexpr std::string_view text() const { return text_; }

 private:
  std::string_view text_;
#ifdef QV_SQL_OWNERS
  const char* file_;
#endif
};

class Connection;

// The current row of a query. Columns are numbered from 0.
class Row {
 public:
  explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}

  int column_count() const;
  std::string_view column_name(int i) const;
  bool is_null(int i) const;

  // Reads a column as std::int64_t/int/bool (INTEGER), double (INTEGER or REAL), std::string
  // (TEXT, valid UTF-8), Blob (BLOB or TEXT), Value (any), or std::optional of those (NULL = absent).
  // A NULL into a non-optional type, or another storage class, is a ColumnType failure.
  template <class T>
  DbResult<T> get(int i) const;

 private:
  DbResult<std::int64_t> read_int(int i) const;
  DbResult<double> read_real(int i) const;
  DbResult<std::string> read_text(int i) const;
  DbResult<Blob> read_blob(int i) const;
  Value read_value(int i) const;
  DbError type_error(int i, std::string_view wanted) const;

  sqlite3_stmt* stmt_;
};

namespace detail {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
using bare = std::remove_cvref_t<T>;

// Binds one value at a 1-based index; answers the SQLite result code.
int bind_null(sqlite3_stmt* s, int i);
int bind_int(sqlite3_stmt* s, int i, std::int64_t v);
int bind_real(sqlite3_stmt* s, int i, double v);
int bind_text(sqlite3_stmt* s, int i, std::string_view v);
int bind_blob(sqlite3_stmt* s, int i, std::span<const std::uint8_t> v);
int bind_value(sqlite3_stmt* s, int i, const Value& v);

template <class T>
constexpr int arg_width() {
  if constexpr (std::is_same_v<bare<T>, Params>) return -1;  // run-time width
  else return 1;
}

template <class T>
int bind_one(sqlite3_stmt* s, int i, const T& v) {
  using B = bare<T>;
  if constexpr (std::is_same_v<B, std::nullopt_t> || std::is_same_v<B, std::nullptr_t> ||
                std::is_same_v<B, std::monostate>) {
    return bind_null(s, i);
  } else if constexpr (is_optional<B>::value) {
    return v ? bind_one(s, i, *v) : bind_null(s, i);
  } else if constexpr (std::is_same_v<B, bool>) {
    return bind_int(s, i, v ? 1 : 0);
  } else if constexpr (std::is_integral_v<B> || std::is_enum_v<B>) {
    return bind_int(s, i, static_cast<std::int64_t>(v));
  } else if constexpr (std::is_floating_point_v<B>) {
    return bind_real(s, i, static_cast<double>(v));
  } else if constexpr (std::is_same_v<B, Blob>) {
    return bind_blob(s, i, v);
  } else if constexpr (std::is_same_v<B, BlobView>) {
    return bind_blob(s, i, v.bytes);
  } else if constexpr (std::is_same_v<B, Value>) {
    return bind_value(s, i, v);
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return bind_text(s, i, std::string_view(v));
  } else {
    static_assert(sizeof(T) == 0, "type cannot be bound as an SQL parameter");
  }
}

template <class T>
std::size_t arg_count(const T& v) {
  if constexpr (std::is_same_v<bare<T>, Params>) return v.values.size();
  else return 1;
}

template <class T>
int bind_arg(sqlite3_stmt* s, int& index, const T& v) {
  if constexpr (std::is_same_v<bare<T>, Params>) {
    for (const auto& value : v.values) {
      if (int rc = bind_value(s, index++, value); rc != 0) return rc;
    }
    return 0;
  } else {
    return bind_one(s, index++, v);
  }
}

// What a query of one column answers (T), or of several (a tuple).
template <class... T>
struct row_type {
  using type = std::tuple<T...>;
};
template <class T>
struct row_type<T> {
  using type = T;
};

}  // namespace detail

template <class... T>
using row_type_t = typename detail::row_type<T...>::type;

// A prepared statement borrowed from the connection's cache; reset and returned to it when destroyed.
class Statement {
 public:
  Statement(Connection* owner, std::string sql, sqlite3_stmt* stmt) : owner_(owner), sql_(std::move(sql)), stmt_(stmt) {}
  Statement(Statement&& o) noexcept
      : owner_(std::exchange(o.owner_, nullptr)), sql_(std::move(o.sql_)), stmt_(std::exchange(o.stmt_, nullptr)) {}
  Statement& operator=(Statement&&) = delete;
  ~Statement();

  sqlite3_stmt* handle() const { return stmt_; }
  int parameter_count() const;

  // Binds every argument in order after checking that their number matches the statement's parameters.
  template <class... A>
  DbStatus bind(const A&... args) {
    std::size_t given = (std::size_t{0} + ... + detail::arg_count(args));
    if (given != static_cast<std::size_t>(parameter_count())) return db_fail(parameter_count_error(given));
    [[maybe_unused]] int index = 1;
    [[maybe_unused]] int rc = 0;
    ((rc == 0 ? (void)(rc = detail::bind_arg(stmt_, index, args)) : (void)0), ...);
    if (rc != 0) return db_fail(last_error(rc));
    return {};
  }

  // Steps once: true when a row is available, false when done.
  DbResult<bool> step();
  Row row() const { return Row(stmt_); }

 private:
  DbError parameter_count_error(std::size_t given) const;
  DbError last_error(int rc) const;

  Connection* owner_;
  std::string sql_;
  sqlite3_stmt* stmt_;
};

class Transaction;

class Connection {
 public:
  // Takes ownership of an open handle (closed by the destructor).
  // Turns on extended result codes and the 5 s busy timeout.
  explicit Connection(sqlite3* adopted);
  Connection(Connection&& o) noexcept;
  Connection& operator=(Connection&& o) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // When an open makes the commits durable (below): at once, or once the caller has keyed the file, which
  // cannot be read before its key (the setting reads the schema).
  enum class Commits { DurableNow, DurableOnceKeyed };

  // Opens a file (created when missing) or ":memory:" with read-write, create, URI names and no
  // per-connection mutex, and a busy timeout of 5 s, its commits durable unless told otherwise. No SQL
  // function is registered here.
  static DbResult<Connection> open(const std::filesystem::path& path, const char* vfs = nullptr,
                                   Commits commits = Commits::DurableNow);

  // Every commit of `schema` returns only once the removal of its journal is on the disk
  // ("synchronous=EXTRA"): with FULL, a power cut just after a commit can bring the journal back, and the next
  // open rolls the committed transaction back. The file format is unchanged. Set on every connection the
  // program opens, and on every database it attaches.
  DbStatus make_commits_durable(std::string_view schema = "main");

  sqlite3* handle() const { return db_; }
  // Distinct for every connection this process opens: it names a database that has no file.
  std::uint64_t serial() const { return serial_; }
  explicit operator bool() const { return db_ != nullptr; }

  // The statement cache keeps this many prepared statements (least recently used dropped first).
  static constexpr std::size_t kCacheCapacity = 16;

  DbResult<Statement> prepare(Sql sql);

  // One statement, no rows expected; answers the number of rows changed.
  template <class... A>
  DbResult<std::size_t> execute(Sql sql, const A&... args) {
    auto st = TRY(prepare(sql));
    TRY(st.bind(args...));
    while (TRY(st.step())) {
    }
    return changes();
  }

  // Several statements separated by semicolons, without parameters (schema scripts, pragmas).
  DbStatus execute_batch(Sql sql);

  // Exactly the first row; NoRows when nothing matches. One type gives T, several give std::tuple.
  template <class... T, class... A>
  auto query_row(Sql sql, const A&... args) -> DbResult<row_type_t<T...>> {
    auto st = TRY(prepare(sql));
    TRY(st.bind(args...));
    if (!TRY(st.step())) return db_fail(DbError::own(DbError::Kind::NoRows, "Query returned no rows"));
    return read_row<T...>(st.row());
  }

  // The first row, or nullopt when nothing matches (exactly the NoRows case is absence).
  template <class... T, class... A>
  auto query_optional(Sql sql, const A&... args) -> DbResult<std::optional<row_type_t<T...>>> {
    auto r = query_row<T...>(sql, args...);
    if (r) return std::optional<row_type_t<T...>>(std::move(*r));
    if (r.error().is_no_rows()) return std::optional<row_type_t<T...>>();
    return db_fail(std::move(r).error());
  }

  // Every row mapped to T (or a tuple); stops at the first failure.
  template <class... T, class... A>
  auto query_all(Sql sql, const A&... args) -> DbResult<std::vector<row_type_t<T...>>> {
    auto st = TRY(prepare(sql));
    TRY(st.bind(args...));
    std::vector<row_type_t<T...>> out;
    while (TRY(st.step())) out.push_back(TRY(read_row<T...>(st.row())));
    return out;
  }

  // query(sql, args..., fn): fn(Row&) is called for each row; it may return void or a
  // Status/DbStatus, whose first failure stops the query and is answered.
  template <class... A>
  Status query(Sql sql, A&&... args_then_fn) {
    static_assert(sizeof...(A) >= 1, "query needs a row callback as its last argument");
    auto all = std::forward_as_tuple(args_then_fn...);
    return query_impl(sql, all, std::make_index_sequence<sizeof...(A) - 1>{});
  }

  // "BEGIN IMMEDIATE": the write lock is taken at the start. A deferred transaction that reads and then
  // writes fails busy at once when another process wrote in between (no busy wait can help it), and the
  // check it read would be stale. The transaction rolls back unless committed.
  DbResult<Transaction> transaction();
  // "BEGIN DEFERRED", for work that only reads: one consistent snapshot, no write lock.
  DbResult<Transaction> read_transaction();

  DbStatus set_busy_timeout(std::chrono::milliseconds timeout);

  std::size_t changes() const;
  std::int64_t last_insert_rowid() const;
  bool in_transaction() const;

  // The error SQLite holds for this connection now.
  DbError last_error(int rc) const;

  // Set by a commit that met an I/O error, kept or not: the connection is opened anew before the next write
  // (`reopen_connection`), so that no state of the failed pager is written on.
  bool reopen_pending() const { return reopen_pending_; }

 private:
  friend class Statement;

  template <class... T>
  static DbResult<row_type_t<T...>> read_row(const Row& row) {
    if constexpr (sizeof...(T) == 1) {
      return row.get<T...>(0);
    } else {
      return read_tuple<T...>(row, std::index_sequence_for<T...>{});
    }
  }

  template <class... T, std::size_t... I>
  static DbResult<std::tuple<T...>> read_tuple(const Row& row, std::index_sequence<I...>) {
    std::tuple<DbResult<T>...> cells{row.get<T>(static_cast<int>(I))...};
    std::optional<DbError> first;
    ((!std::get<I>(cells) && !first ? (void)(first = std::get<I>(cells).error()) : (void)0), ...);
    if (first) return db_fail(std::move(*first));
    return std::tuple<T...>(std::move(*std::get<I>(cells))...);
  }

  template <class Tuple, std::size_t... I>
  Status query_impl(Sql sql, Tuple& all, std::index_sequence<I...>) {
    auto& fn = std::get<std::tuple_size_v<Tuple> - 1>(all);
    auto st = TRY(prepare(sql));
    TRY(st.bind(std::get<I>(all)...));
    while (TRY(st.step())) {
      Row row = st.row();
      using R = std::invoke_result_t<decltype(fn), Row&>;
      if constexpr (std::is_void_v<R>) {
        fn(row);
      } else {
        auto r = fn(row);
        if (!r) return std::unexpected<AppError>(AppError(std::move(r).error()));
      }
    }
    return {};
  }

  void release(std::string sql, sqlite3_stmt* stmt);
  void clear_cache();

  friend class Transaction;
  friend Status reopen_connection(Connection& conn);

  sqlite3* db_ = nullptr;
  std::uint64_t serial_ = 0;
  bool reopen_pending_ = false;
  // Idle prepared statements, most recently used last.
  std::vector<std::pair<std::string, sqlite3_stmt*>> cache_;
};

// An open transaction; rolled back by the destructor unless committed.
class Transaction {
 public:
  explicit Transaction(Connection& conn) : conn_(&conn) {}
  Transaction(Transaction&& o) noexcept : conn_(std::exchange(o.conn_, nullptr)) {}
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();

  Connection& connection() const { return *conn_; }
  Connection* operator->() const { return conn_; }
  Connection& operator*() const { return *conn_; }

  DbStatus commit();
  DbStatus rollback();

 private:
  Connection* conn_;
};

// The work of `body` in one write transaction taken at once (a deferred one that reads first could find the
// database busy when it comes to write), committed only when it succeeds.
template <class Body>
Status in_write_transaction(Connection& conn, Body&& body) {
  auto tx = TRY(conn.transaction());
  TRY(body());
  TRY(tx.commit());
  return {};
}

// Opens a database path for `open_database`: the keyed open when a profile key covers the path,
// the plain open otherwise (file or ":memory:"), with the history functions registered.
Result<Connection> open_connection(const std::filesystem::path& path);

// Copies the "main" database of `conn` into a new database at `backup_path`: an encrypted copy
// with the same key when a profile key covers `db_path`, a plain online backup otherwise.
Status backup_database_to(Connection& conn, const std::filesystem::path& backup_path,
                          const std::filesystem::path& db_path);

// Opens the connection's database file anew in its place (keyed as before, the foreign keys as they were), once a
// commit met an I/O error; nothing to do otherwise or for a database in memory.
Status reopen_connection(Connection& conn);

// The plain online backup: 128 pages a step, 10 ms between steps.
DbStatus online_backup(Connection& source, Connection& destination);

// An SQL identifier in double quotes, inner quotes doubled: for the names of schemas and tables that
// cannot be bound as parameters.
std::string quote_identifier(std::string_view name);

}  // namespace qv::database

// Row::get is defined here so that every caller instantiates the same conversions.
namespace qv::database {

template <class T>
DbResult<T> Row::get(int i) const {
  using B = std::remove_cvref_t<T>;
  if constexpr (detail::is_optional<B>::value) {
    if (is_null(i)) return B(std::nullopt);
    auto inner = get<typename B::value_type>(i);
    if (!inner) return db_fail(std::move(inner).error());
    return B(std::move(*inner));
  } else if constexpr (std::is_same_v<B, Value>) {
    return read_value(i);
  } else if constexpr (std::is_same_v<B, bool>) {
    auto v = TRY(read_int(i));
    return v != 0;
  } else if constexpr (std::is_same_v<B, std::int64_t>) {
    return read_int(i);
  } else if constexpr (std::is_integral_v<B>) {
    auto v = TRY(read_int(i));
    if (!std::in_range<B>(v)) return db_fail(type_error(i, "integer in range"));
    return static_cast<B>(v);
  } else if constexpr (std::is_floating_point_v<B>) {
    auto v = TRY(read_real(i));
    return static_cast<B>(v);
  } else if constexpr (std::is_same_v<B, std::string>) {
    return read_text(i);
  } else if constexpr (std::is_same_v<B, Blob>) {
    return read_blob(i);
  } else {
    static_assert(sizeof(T) == 0, "type cannot be read from an SQL column");
  }
}

}  // namespace qv::database
