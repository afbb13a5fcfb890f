#include "database/cipher/profile_database.hpp"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include "database/cipher/cipher_vfs.hpp"
#include "database/sync/history.hpp"
#include "database/cipher/locked_bytes.hpp"
#include "domain/crypto.hpp"

namespace qv::database {
namespace {

namespace fs = std::filesystem;

AppError encrypted_storage_error() { return AppError::storage(kEncryptedStorageMessage); }

std::expected<void, ProtectedMemoryFailure> compute_protected_memory() {
  constexpr rlim_t kWanted = 67'108'864;   // 64 MiB
  constexpr rlim_t kCeiling = 134'217'728;  // 128 MiB
  rlimit current{};
  if (::getrlimit(RLIMIT_MEMLOCK, &current) != 0) return std::unexpected(ProtectedMemoryFailure{errno});
  if (current.rlim_cur != RLIM_INFINITY && current.rlim_cur < kWanted) {
    rlimit wanted{kWanted, current.rlim_max == RLIM_INFINITY || current.rlim_max > kCeiling ? current.rlim_max : kCeiling};
    if (::setrlimit(RLIMIT_MEMLOCK, &wanted) != 0 && current.rlim_cur < current.rlim_max) {
      // Without the privilege to raise the hard limit, go as far as it allows.
      rlimit allowed{std::min(kWanted, current.rlim_max), current.rlim_max};
      ::setrlimit(RLIMIT_MEMLOCK, &allowed);
    }
  }
  // The key material of this process lives on locked pages: one must be lockable.
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  void* p = ::mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return std::unexpected(ProtectedMemoryFailure{errno});
  int locked = ::mlock(p, page);
  int error = errno;
  if (locked == 0) ::munlock(p, page);
  ::munmap(p, page);
  if (locked != 0) return std::unexpected(ProtectedMemoryFailure{error});
  return {};
}

bool is_valid_utf8_text(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80 ? 1 : (c & 0xe0) == 0xc0 ? 2 : (c & 0xf0) == 0xe0 ? 3 : (c & 0xf8) == 0xf0 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    std::uint32_t cp = len == 1 ? c : c & (0x7f >> len);
    for (std::size_t k = 1; k < len; ++k) {
      auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xc0) != 0x80) return false;
      cp = cp << 6 | (d & 0x3f);
    }
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10ffff ||
        (cp >= 0xd800 && cp <= 0xdfff)) {
      return false;
    }
    i += len;
  }
  return true;
}

// "x'<64 hex digits>'" in locked memory, so that it is wiped whatever happens.
class KeyText {
 public:
  explicit KeyText(const ProfileKey& key) : bytes_(kLength + 1) {
    static constexpr char digits[] = "0123456789abcdef";
    char* out = text();
    out[0] = 'x';
    out[1] = '\'';
    for (std::size_t i = 0; i < ProfileKey::kKeySize; ++i) {
      out[2 + 2 * i] = digits[key.key()[i] >> 4];
      out[3 + 2 * i] = digits[key.key()[i] & 0x0f];
    }
    out[kLength - 1] = '\'';
  }
  const char* data() const { return reinterpret_cast<const char*>(bytes_.data()); }
  static constexpr std::size_t size() { return kLength; }

 private:
  static constexpr std::size_t kLength = 2 * ProfileKey::kKeySize + 3;
  char* text() { return reinterpret_cast<char*>(bytes_.data()); }
  LockedBytes bytes_;
};

// PRAGMA key = '<key text as an SQL string literal>'. Prepared without keeping a copy of the SQL
// (sqlite3_prepare), never cached; the statement text is wiped with its buffer.
bool set_key(sqlite3* db, const KeyText& key) {
  LockedBytes sql(64 + 2 * KeyText::size());
  std::size_t n = 0;
  auto put = [&](char c) { sql.data()[n++] = static_cast<std::uint8_t>(c); };
  for (char c : std::string_view("PRAGMA key = '")) put(c);
  for (std::size_t i = 0; i < KeyText::size(); ++i) {
    put(key.data()[i]);
    if (key.data()[i] == '\'') put('\'');
  }
  put('\'');
  put('\0');
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare(db, reinterpret_cast<const char*>(sql.data()), static_cast<int>(n), &stmt, nullptr);
  if (rc == SQLITE_OK && stmt != nullptr) {
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    if (rc == SQLITE_DONE) rc = SQLITE_OK;
  }
  sqlite3_finalize(stmt);
  // A new file needs its reserved bytes before its first page is written.
  cipher::apply_pending_reserve(db);
  return rc == SQLITE_OK;
}

// The first row's first column as text, or nothing (no row, NULL, error).
std::optional<std::string> first_text(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) return std::nullopt;
  std::optional<std::string> out;
  if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) != SQLITE_NULL) {
    const auto* text = sqlite3_column_text(stmt, 0);
    out.emplace(reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)));
  }
  sqlite3_finalize(stmt);
  return out;
}

struct Stmt {
  sqlite3_stmt* s = nullptr;
  ~Stmt() { sqlite3_finalize(s); }
};

// Runs one statement to its end, rows ignored.
bool run(sqlite3* db, const char* sql) {
  Stmt stmt;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt.s, nullptr) != SQLITE_OK) return false;
  int rc;
  while ((rc = sqlite3_step(stmt.s)) == SQLITE_ROW) {
  }
  return rc == SQLITE_DONE;
}

// The destination as an SQLite URI naming the cipher VFS, so that the copy is encrypted whatever
// VFS the source connection uses (":memory:" included).
std::string cipher_uri(const fs::path& path) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out = "file:";
  for (unsigned char c : path.native()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 15]);
    }
  }
  return out + "?vfs=" + cipher::ensure_registered();
}

// ---- fingerprint

class Sha256 {
 public:
  Sha256() : ctx_(ossl::EVP_MD_CTX_new()) {
    ok_ = ctx_ != nullptr && ossl::EVP_DigestInit_ex(ctx_, ossl::EVP_sha256(), nullptr) == 1;
  }
  ~Sha256() { ossl::EVP_MD_CTX_free(ctx_); }
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void bytes(const void* p, std::size_t n) {
    if (ok_ && n > 0) ok_ = ossl::EVP_DigestUpdate(ctx_, p, n) == 1;
  }
  void u64(std::uint64_t v) {
    std::uint8_t b[8];
    for (int i = 7; i >= 0; --i, v >>= 8) b[i] = static_cast<std::uint8_t>(v);
    bytes(b, 8);
  }
  void byte(std::uint8_t b) { bytes(&b, 1); }
  void sized(const void* p, std::size_t n) {
    u64(n);
    bytes(p, n);
  }
  bool finish(Fingerprint& out) {
    unsigned int n = 0;
    return ok_ && ossl::EVP_DigestFinal_ex(ctx_, out.data(), &n) == 1 && n == out.size();
  }

 private:
  EVP_MD_CTX* ctx_;
  bool ok_;
};

bool table_rows(sqlite3* db, const std::string& table, Sha256& outer) {
  Stmt rows;
  const std::string sql = "SELECT * FROM " + quote_identifier(table);
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &rows.s, nullptr) != SQLITE_OK) return false;
  std::vector<Fingerprint> digests;
  const int columns = sqlite3_column_count(rows.s);
  int rc;
  while ((rc = sqlite3_step(rows.s)) == SQLITE_ROW) {
    Sha256 row;
    for (int i = 0; i < columns; ++i) {
      switch (sqlite3_column_type(rows.s, i)) {
        case SQLITE_NULL:
          row.byte(0);
          break;
        case SQLITE_INTEGER:
          row.byte(1);
          row.u64(static_cast<std::uint64_t>(sqlite3_column_int64(rows.s, i)));
          break;
        case SQLITE_FLOAT:
          row.byte(2);
          row.u64(std::bit_cast<std::uint64_t>(sqlite3_column_double(rows.s, i)));
          break;
        case SQLITE_TEXT: {
          row.byte(3);
          const auto* text = sqlite3_column_text(rows.s, i);
          row.sized(text, static_cast<std::size_t>(sqlite3_column_bytes(rows.s, i)));
          break;
        }
        default: {
          row.byte(4);
          const void* blob = sqlite3_column_blob(rows.s, i);
          row.sized(blob, static_cast<std::size_t>(sqlite3_column_bytes(rows.s, i)));
          break;
        }
      }
    }
    if (!row.finish(digests.emplace_back())) return false;
  }
  if (rc != SQLITE_DONE) return false;
  std::sort(digests.begin(), digests.end());
  outer.u64(digests.size());
  for (const auto& d : digests) outer.bytes(d.data(), d.size());
  return true;
}

}  // namespace

std::expected<void, ProtectedMemoryFailure> ensure_protected_memory() {
  static const std::expected<void, ProtectedMemoryFailure> result = compute_protected_memory();
  return result;
}

namespace {

DbResult<Connection> open_through_cipher(const fs::path& path, Connection::Commits commits) {
  // Registered first, so that every connection gets the cipher's per-connection hooks.
  const char* vfs = cipher::ensure_registered();
  DbResult<Connection> opened = [&]() -> DbResult<Connection> {
    if (path == fs::path(":memory:")) return Connection::open(path, nullptr, commits);
    auto checked = check_database_path(path);
    if (!checked) return db_fail(DbError::own(DbError::Kind::Path, checked.error().message));
    return Connection::open(*checked, vfs, commits);
  }();
  if (!opened) return opened;
  TRY(register_history_functions(*opened));
  return opened;
}

}  // namespace

DbResult<Connection> open_plain_connection(const fs::path& path) {
  return open_through_cipher(path, Connection::Commits::DurableNow);
}

Result<Connection> open_keyed_connection(const ProfileKey& key, const fs::path& path) {
  if (!ensure_protected_memory()) return fail(AppError::validation(kProtectedMemoryMessage));
  auto opened = open_through_cipher(path, Connection::Commits::DurableOnceKeyed);
  if (!opened) return fail(opened.error().to_app_error());
  Connection conn = std::move(*opened);
  if (path == fs::path(":memory:")) {
    // A database in memory has no page that reaches a file: keyed, it takes what the keyed open gives the
    // memory (every block SQLite frees is wiped, temporary data kept in memory), so that a copy of an
    // encrypted profile leaves nothing readable behind once closed.
    if (!cipher::enable_memory_security() || !conn.execute_batch("PRAGMA temp_store=MEMORY;"))
      return fail(encrypted_storage_error());
    return conn;
  }
  sqlite3* db = conn.handle();
  {
    KeyText text(key);
    if (!set_key(db, text)) return fail(encrypted_storage_error());
  }
  auto version = first_text(db, "PRAGMA cipher_version");
  if (!version || version->empty()) return fail(encrypted_storage_error());
  // Every page that leaves the cache costs its encryption, and its decryption when read back: a large
  // transaction keeps up to 64 MiB of its changed pages rather than writing them out (and again, each time the
  // transaction changes them anew) once the cache is full.
  if (!conn.execute_batch("PRAGMA cipher_memory_security=ON; PRAGMA temp_store=MEMORY; PRAGMA cache_spill=16384;")) {
    return fail(encrypted_storage_error());
  }
  // The first read of the file: a wrong key or a damaged page shows here, and so does a disk that cannot read
  // the file, which no key would mend: that one is said as such.
  if (auto first = conn.query_row<std::int64_t>("SELECT count(*) FROM sqlite_master"); !first) {
    if (failure_cause(first.error().failure()) == FailureCause::Unreadable)
      return fail(cause_error(FailureCause::Unreadable, path));
    return fail(encrypted_storage_error());
  }
  // The check reads every page, most several times (an index against its table): with a cache that holds
  // them all (up to 64 MiB, for the check only) each page is authenticated and decrypted once.
  if (!conn.execute_batch("PRAGMA cache_size=-65536")) return fail(encrypted_storage_error());
  auto integrity = first_text(db, "PRAGMA integrity_check");
  // Then a cache for the work: every page read again is decrypted again, and a day's sync reads a whole book
  // (up to a few MiB with its receipt and base) several times per operation. SQLite's default 2 MiB holds
  // less than one book; 32 MiB hold the books, receipts and indexes a sync cycle goes back to.
  if (!conn.execute_batch("PRAGMA cache_size=-" + std::to_string(kProfileCacheKib)))
    return fail(encrypted_storage_error());
  if (!integrity || *integrity != "ok") return fail(encrypted_storage_error());
  if (!conn.make_commits_durable()) return fail(encrypted_storage_error());
  return conn;
}

Result<Fingerprint> database_fingerprint(Connection& conn) {
  sqlite3* db = conn.handle();
  Sha256 outer;
  Stmt schema;
  if (sqlite3_prepare_v2(db, "SELECT type,name,tbl_name,coalesce(sql,'') FROM sqlite_master ORDER BY type,name", -1,
                         &schema.s, nullptr) != SQLITE_OK) {
    return fail(encrypted_storage_error());
  }
  int rc;
  while ((rc = sqlite3_step(schema.s)) == SQLITE_ROW) {
    std::string columns[4];
    for (int i = 0; i < 4; ++i) {
      const auto* text = sqlite3_column_text(schema.s, i);
      if (text != nullptr) columns[i].assign(reinterpret_cast<const char*>(text), sqlite3_column_bytes(schema.s, i));
      outer.sized(columns[i].data(), columns[i].size());
    }
    if (columns[0] == "table" && !table_rows(db, columns[1], outer)) return fail(encrypted_storage_error());
  }
  Fingerprint out{};
  if (rc != SQLITE_DONE || !outer.finish(out)) return fail(encrypted_storage_error());
  return out;
}

Status sealed_export(Connection& conn, const ProfileKey& key, const fs::path& destination) {
  if (!ensure_protected_memory()) return fail(AppError::validation(kProtectedMemoryMessage));
  if (!cipher::enable_memory_security()) return fail(encrypted_storage_error());
  KeyText text(key);
  auto checked = check_database_path(destination);
  if (!checked || !is_valid_utf8_text(checked->native())) return fail(encrypted_storage_error());
  sqlite3* db = conn.handle();
  cipher::ensure_registered();
  cipher::install_connection_hooks(db);
  {
    // The key text is bound without a copy and the statement finalized at once.
    Stmt attach;
    if (sqlite3_prepare_v2(db, "ATTACH DATABASE ?1 AS sealed_backup KEY ?2", -1, &attach.s, nullptr) != SQLITE_OK ||
        sqlite3_bind_text(attach.s, 1, cipher_uri(*checked).c_str(), -1, SQLITE_TRANSIENT) != SQLITE_OK ||
        sqlite3_bind_text(attach.s, 2, text.data(), static_cast<int>(KeyText::size()), SQLITE_STATIC) != SQLITE_OK) {
      return fail(encrypted_storage_error());
    }
    int rc = sqlite3_step(attach.s);
    sqlite3_clear_bindings(attach.s);
    if (rc != SQLITE_DONE) return fail(encrypted_storage_error());
  }
  auto detach = [&] { return conn.execute_batch("DETACH DATABASE sealed_backup").has_value(); };
  // Never export into a file that would not be encrypted; the copy's commit is as durable as the database's.
  if (!cipher::is_keyed(db, "sealed_backup") || !conn.make_commits_durable("sealed_backup")) {
    detach();
    return fail(encrypted_storage_error());
  }
  Fingerprint source{};
  bool copied = [&] {
    if (!conn.execute_batch("SAVEPOINT sealed_export")) return false;
    bool ok = [&] {
      auto fingerprint = database_fingerprint(conn);
      if (!fingerprint) return false;
      source = *fingerprint;
      auto user_version = conn.query_row<std::int64_t>("PRAGMA main.user_version");
      auto application_id = conn.query_row<std::int64_t>("PRAGMA main.application_id");
      if (!user_version || !application_id) return false;
      if (!run(db, "SELECT sqlcipher_export('sealed_backup')")) return false;
      return conn.execute_batch("PRAGMA sealed_backup.user_version=" + std::to_string(*user_version) +
                                "; PRAGMA sealed_backup.application_id=" + std::to_string(*application_id) +
                                "; RELEASE sealed_export;")
          .has_value();
    }();
    if (!ok) (void)conn.execute_batch("ROLLBACK TO sealed_export; RELEASE sealed_export;");
    return ok;
  }();
  bool detached = detach();
  if (!copied || !detached) return fail(encrypted_storage_error());

  auto copy = open_keyed_connection(key, *checked);
  if (!copy) return fail(encrypted_storage_error());
  auto copy_fingerprint = database_fingerprint(*copy);
  if (!copy_fingerprint || *copy_fingerprint != source) return fail(encrypted_storage_error());
  return {};
}

}  // namespace qv::database
