// The plain and keyed opens, their refusals and the cipher pragmas.

#include <cstdlib>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "cipher_test_support.hpp"
#include "database/cipher/cipher_vfs.hpp"
#include "database/sql/connection.hpp"
#include "test_util.hpp"

namespace qv::database {
namespace unit_database_cipher_keyed_open {

namespace {

namespace fs = std::filesystem;
using test::rows;

// The same answer is expected for a wrong key, for a plain file opened with a key and for a failed
// integrity check, so a caller cannot tell these apart.
const AppError kEncrypted = AppError::storage(std::string(kEncryptedStorageMessage));

TEST(PlainOpen, MemoryAndFiles) {
  auto memory = open_plain_connection(":memory:");
  ASSERT_TRUE(memory);
  EXPECT_EQ(rows(*memory, "SELECT count(*) FROM sqlite_master"), "0");
  // Neither function is built into SQLite, so the connection must come with them registered.
  // Packing and unpacking has to give back the same two bytes.
  EXPECT_EQ(rows(*memory, "SELECT history_unpack(history_pack(x'0102'))"), "\x01\x02");
  EXPECT_EQ(profile_key_for_path(":memory:"), nullptr);

  test::TempDir dir;
  auto file = open_plain_connection(dir / "plain.sqlite");
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->execute_batch("CREATE TABLE t(v); INSERT INTO t VALUES ('visible');"));
  // Unkeyed files are ordinary SQLite files.
  EXPECT_EQ(test::command_output("sqlite3 '" + (dir / "plain.sqlite").string() + "' 'SELECT v FROM t'"), "visible\n");

  auto no_parent = open_plain_connection(dir / "absent" / "x.sqlite");
  ASSERT_FALSE(no_parent);
  // A missing parent folder is reported as a path error, distinct from an error of SQLite's own.
  EXPECT_EQ(no_parent.error().kind(), DbError::Kind::Path);
  EXPECT_FALSE(open_plain_connection(""));
}

TEST(KeyedOpen, MissingFileIsCreatedEmpty) {
  test::TempDir dir;
  auto key = test::make_key(1);
  fs::path p = dir / "new.db";
  auto conn = open_keyed_connection(key, p);
  ASSERT_TRUE(conn) << conn.error().diagnostic();
  EXPECT_TRUE(fs::exists(p));
  EXPECT_EQ(fs::file_size(p), 0u) << "no page is written by the open";
  EXPECT_EQ(rows(*conn, "SELECT count(*) FROM sqlite_master"), "0");
  // The file has no pages yet, and an empty database passes the check that every keyed open makes.
  EXPECT_EQ(rows(*conn, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(rows(*conn, "PRAGMA cipher_memory_security"), "1");
  // The value 2 is MEMORY: temporary tables and indices stay in memory and are not written to a
  // temporary file on disk.
  EXPECT_EQ(rows(*conn, "PRAGMA temp_store"), "2");
  // The work after the open keeps 32 MiB of decrypted pages, not SQLite's default 2 MiB.
  EXPECT_EQ(rows(*conn, "PRAGMA cache_size"), "-32768");
}

TEST(KeyedOpen, RefusalsLeaveTheFileAsItWas) {
  test::TempDir dir;
  auto key = test::make_key(1);
  fs::path p = dir / "profile.db";
  {
    auto conn = open_keyed_connection(key, p);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->execute_batch("CREATE TABLE t(v); INSERT INTO t VALUES (1);"));
  }
  // Read after the block has closed its connection, so that nothing but the refused open could
  // change the bytes.
  const auto before = test::read_bytes(p);
  auto wrong = open_keyed_connection(test::make_key(2), p);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), kEncrypted);
  EXPECT_EQ(test::read_bytes(p), before);

  // A plain database opened with a key.
  fs::path plain = dir / "plain.db";
  {
    auto conn = open_plain_connection(plain);
    ASSERT_TRUE(conn->execute_batch("CREATE TABLE t(v); INSERT INTO t VALUES (1);"));
  }
  const auto plain_before = test::read_bytes(plain);
  // The other way round from a wrong key: the open must neither encrypt the plain file in place
  // nor take it for a new, empty one.
  auto keyed_plain = open_keyed_connection(key, plain);
  ASSERT_FALSE(keyed_plain);
  EXPECT_EQ(keyed_plain.error(), kEncrypted);
  EXPECT_EQ(test::read_bytes(plain), plain_before);

  // A bad path is a database error converted with the neutral text.
  auto bad = open_keyed_connection(key, dir / "absent" / "x.db");
  ASSERT_FALSE(bad);
  // The kind is the same as for a wrong key and only the message differs, so a mistyped path does
  // not look like a damaged or foreign profile.
  EXPECT_EQ(bad.error().kind(), ErrorKind::Storage);
  EXPECT_NE(bad.error().message(), kEncryptedStorageMessage);
}

// The index ti is built on a, then its stored definition is rewritten to name b. The row (3,-3)
// has the entry 3 in the index, while the new definition calls for -3, and so on for all 50 rows.
// Every page still decrypts properly, so only the integrity check can notice.
TEST(KeyedOpen, IntegrityCheckOtherThanOkRefuses) {
  test::TempDir dir;
  auto key = test::make_key(5);
  fs::path p = dir / "broken.db";
  {
    auto conn = open_keyed_connection(key, p);
    ASSERT_TRUE(conn);
    // Pages that authenticate but an index that no longer matches its table.
    ASSERT_TRUE(conn->execute_batch(
        "CREATE TABLE t(a, b); CREATE INDEX ti ON t(a);"
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<50) INSERT INTO t SELECT x, -x FROM c;"
        "PRAGMA writable_schema=ON; UPDATE sqlite_master SET sql='CREATE INDEX ti ON t(b)' WHERE name='ti';"));
  }
  // A new connection reads the altered definition from the file; the one that wrote it worked with
  // the schema it had already loaded.
  auto conn = open_keyed_connection(key, p);
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error(), kEncrypted);
}

// The registered key applies to files in the folder and not to outside.db beside it. The last open
// passes the key directly, which shows that the file was really written with that key and not
// merely marked as keyed.
TEST(KeyedOpen, OpenConnectionFollowsTheRegistry) {
  test::TempDir dir;
  fs::create_directories(dir / "profile");
  auto key = std::make_shared<const ProfileKey>(test::make_key(40));
  ASSERT_TRUE(register_profile_key(dir / "profile", key));
  {
    auto conn = open_connection(dir / "profile" / "data.db");
    ASSERT_TRUE(conn) << conn.error().diagnostic();
    EXPECT_TRUE(cipher::is_keyed(conn->handle(), "main"));
    ASSERT_TRUE(conn->execute_batch("CREATE TABLE t(v); INSERT INTO t VALUES ('x');"));
    auto plain = open_connection(dir / "outside.db");
    ASSERT_TRUE(plain);
    EXPECT_FALSE(cipher::is_keyed(plain->handle(), "main"));
  }
  auto reread = open_keyed_connection(*key, dir / "profile" / "data.db");
  ASSERT_TRUE(reread);
  EXPECT_EQ(rows(*reread, "SELECT v FROM t"), "x");
}

TEST(CipherPragmas, Answers) {
  test::TempDir dir;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2((dir / "p.db").c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            cipher::ensure_registered()),
            SQLITE_OK);
  // Answered before any key has been given.
  EXPECT_EQ(rows(db, "PRAGMA cipher_version"), std::string(cipher::kCipherVersion));
  EXPECT_EQ(rows(db, "PRAGMA key = \"" + test::key_text(3) + "\""), "ok");
  EXPECT_EQ(rows(db, "PRAGMA cipher_page_size = 1024"), "error: this cipher setting is not supported");
  EXPECT_EQ(rows(db, "PRAGMA rekey = 'other'"), "error: PRAGMA rekey is not supported");
  // Only the first statement of the text runs here, which is why the answer is empty rather than
  // 1. The table is created but 42 is never inserted, so the final check finds 43 alone.
  EXPECT_EQ(rows(db, "CREATE TABLE t(v); INSERT INTO t VALUES (42); SELECT 1"), "");
  EXPECT_EQ(rows(db, "INSERT INTO t VALUES (43)"), "");
  EXPECT_EQ(rows(db, "PRAGMA cipher_memory_security = ON"), "");
  EXPECT_EQ(rows(db, "PRAGMA cipher_memory_security = OFF"), "");
  EXPECT_EQ(rows(db, "PRAGMA cipher_memory_security"), "1") << "once on, it stays on";
  sqlite3_close(db);
  // Written through raw SQL with PRAGMA key: the format holds, reserved bytes included.
  auto conn = open_keyed_connection(test::make_key(3), dir / "p.db");
  ASSERT_TRUE(conn) << conn.error().diagnostic();
  EXPECT_EQ(rows(*conn, "SELECT group_concat(v) FROM t"), "43");

  // In-memory databases have no cipher: the keyed open's version check relies on that.
  sqlite3* memory = nullptr;
  sqlite3_open(":memory:", &memory);
  EXPECT_EQ(rows(memory, "PRAGMA cipher_version"), "");
  sqlite3_close(memory);
}

// Protected memory refused: run in a fresh process that may not lock memory.
TEST(ProtectedMemory, RefusalBlocksEveryKeyedOpen) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer replaces mlock with a call that always succeeds: no refusal to observe";
#endif
  test::TempDir dir;
  const fs::path target = dir / "never.db";
  // The child replaces itself with this same test program, limited to the one test below. If that
  // fails it leaves with 99, which cannot be mistaken for the 0 of a passed run.
  int status = test::in_child([&] {
    ::setenv("QV_CIPHER_LOCKLESS_TARGET", target.c_str(), 1);
    ::execl("/proc/self/exe", "test_cipher", "--gtest_filter=ProtectedMemory.ChildWithoutLockedMemory", nullptr);
    ::_exit(99);
  });
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(fs::exists(target)) << "nothing is opened";
}

TEST(ProtectedMemory, ChildWithoutLockedMemory) {
  const char* target = std::getenv("QV_CIPHER_LOCKLESS_TARGET");
  // In an ordinary run of the whole program the variable is not set and the test steps aside, as
  // it would otherwise take locked memory away from the tests after it.
  if (target == nullptr) GTEST_SKIP() << "runs as the child of RefusalBlocksEveryKeyedOpen";
  // Drop the privileges that bypass or raise the locked-memory limit, then set it to zero.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  // Version 3 of the interface spreads 64 capability bits over two 32-bit words. They are read
  // first, so that only the two bits below change.
  __user_cap_data_struct caps[2] = {};
  ASSERT_EQ(::syscall(SYS_capget, &header, caps), 0);
  for (int cap : {CAP_IPC_LOCK, CAP_SYS_RESOURCE}) {
    // The word is cap / 32 and the bit cap % 32: CAP_IPC_LOCK is 14, so bit 14 of word 0. Clearing
    // the permitted set as well keeps the process from raising the capability again.
    caps[cap / 32].effective &= ~(1u << (cap % 32));
    caps[cap / 32].permitted &= ~(1u << (cap % 32));
  }
  ASSERT_EQ(::syscall(SYS_capset, &header, caps), 0);
  // Both the soft and the hard limit are zero, so the process cannot lift the soft one again.
  rlimit none{0, 0};
  ASSERT_EQ(::setrlimit(RLIMIT_MEMLOCK, &none), 0);

  EXPECT_FALSE(ensure_protected_memory());
  const AppError refused = AppError::validation(std::string(kProtectedMemoryMessage));
  // Tried twice: a first refusal must not leave a state in which the second open goes through.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto conn = open_keyed_connection(test::make_key(1), target);
    ASSERT_FALSE(conn);
    EXPECT_EQ(conn.error(), refused);
  }
  // A plain open needs no protected memory and still works, so the refusal of the export comes
  // from its key and not from its source.
  auto memory = open_plain_connection(":memory:");
  ASSERT_TRUE(memory);
  EXPECT_EQ(sealed_export(*memory, test::make_key(1), target).error(), refused);
}

}  // namespace
}  // namespace unit_database_cipher_keyed_open
}  // namespace qv::database
