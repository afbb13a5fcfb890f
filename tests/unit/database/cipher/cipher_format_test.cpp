// The on-disk format: the reference file reads, our files have its layout and read back through an
// independent decryptor, nothing is in clear (database, journal, WAL), every page is authenticated,
// and a killed writer leaves the committed data.

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "cipher_test_support.hpp"
#include "database/cipher/cipher_vfs.hpp"
#include "reference_decryptor.hpp"
#include "test_util.hpp"

namespace qv::database {
namespace unit_database_cipher_cipher_format {

namespace {

namespace fs = std::filesystem;
using test::rows;

const fs::path kFixture = fs::path(QV_FIXTURES_DIR) / "sqlcipher4" / "sample-profile.db";

bool contains(const std::vector<std::uint8_t>& bytes, std::string_view needle) {
  return std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end()) != bytes.end();
}

// Opens the plain SQLite image `bytes` with the system's own VFS.
std::string plain_query(const test::TempDir& dir, const std::vector<std::uint8_t>& bytes, const std::string& sql) {
  fs::path p = dir / ("plain-" + new_id() + ".db");
  test::write_bytes(p, bytes);
  sqlite3* db = nullptr;
  sqlite3_open_v2(p.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  std::string out = rows(db, sql);
  sqlite3_close(db);
  return out;
}

// A keyed database with a table, an index and an FTS5 table, written by this program.
fs::path write_sample(const test::TempDir& dir, const ProfileKey& key, int count = 400) {
  fs::path p = dir / "written.db";
  auto conn = open_keyed_connection(key, p);
  EXPECT_TRUE(conn) << conn.error().diagnostic();
  EXPECT_TRUE(conn->execute_batch(
      "CREATE TABLE items(id INTEGER PRIMARY KEY, name TEXT NOT NULL, body BLOB);"
      "CREATE INDEX items_name ON items(name);"
      "CREATE VIRTUAL TABLE notes USING fts5(body, tokenize='unicode61 remove_diacritics 2');"));
  auto tx = conn->transaction();
  for (int i = 0; i < count; ++i) {
    EXPECT_TRUE(tx.value()->execute("INSERT INTO items(name, body) VALUES (?1, randomblob(300))",
                                    "SECRET-NAME-" + std::to_string(i)));
    EXPECT_TRUE(tx.value()->execute("INSERT INTO notes(body) VALUES (?1)", "relevé numéro " + std::to_string(i)));
  }
  EXPECT_TRUE(tx->commit());
  return p;
}

TEST(CipherFormat, ReferenceFixtureAnswersItsQueries) {
  test::TempDir dir;
  fs::path copy = dir / "sample-profile.db";
  fs::copy_file(kFixture, copy);
  auto key_bytes = test::fixture_key_bytes();
  std::array<std::uint8_t, 32> id{};
  ProfileKey key(key_bytes, id);
  auto conn = open_keyed_connection(key, copy);
  ASSERT_TRUE(conn) << conn.error().diagnostic();
  EXPECT_EQ(rows(*conn, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(rows(*conn, "PRAGMA user_version"), "60");
  EXPECT_EQ(rows(*conn, "SELECT count(*), sum(length(payload)) FROM projects"), "300,316050");
  EXPECT_EQ(rows(*conn, "SELECT name FROM projects WHERE id = 'p-0042'"), "Chantier 42 — poste électrique");
  EXPECT_EQ(rows(*conn, "SELECT count(*) FROM notes_fts WHERE notes_fts MATCH 'releve'"), "300");
  EXPECT_EQ(rows(*conn, "PRAGMA cipher_version"), std::string(cipher::kCipherVersion));
  conn = fail(AppError::storage(""));  // closes
  EXPECT_EQ(test::read_bytes(copy), test::read_bytes(kFixture)) << "reading must not write";

  // The independent decryptor reads the reference file too, which validates it for the checks below.
  auto plain = test::reference_decrypt(test::read_bytes(kFixture), key_bytes);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain_query(dir, *plain, "SELECT count(*), sum(length(payload)) FROM projects"), "300,316050");
}

TEST(CipherFormat, WrittenFileHasTheLayoutAndReadsIndependently) {
  test::TempDir dir;
  auto key = test::make_key(7);
  fs::path p = write_sample(dir, key);
  auto bytes = test::read_bytes(p);
  ASSERT_GT(bytes.size(), 10 * 4096u);
  EXPECT_EQ(bytes.size() % 4096, 0u);
  EXPECT_NE(std::string(bytes.begin(), bytes.begin() + 16), std::string("SQLite format 3\0", 16));
  EXPECT_FALSE(contains(bytes, "SECRET-NAME")) << "no clear text on disk";
  EXPECT_FALSE(contains(bytes, "relev"));

  std::array<std::uint8_t, 32> raw{};
  std::copy(key.key().begin(), key.key().end(), raw.begin());
  auto plain = test::reference_decrypt(bytes, raw);
  ASSERT_TRUE(plain) << "every page authenticates with the SQLCipher 4 rules";
  EXPECT_EQ((*plain)[16], 0x10);  // page size 4096
  EXPECT_EQ((*plain)[17], 0x00);
  EXPECT_EQ((*plain)[20], 80);  // reserved bytes per page
  EXPECT_EQ(plain_query(dir, *plain, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(plain_query(dir, *plain, "SELECT count(*) FROM items"), "400");
  EXPECT_EQ(plain_query(dir, *plain, "SELECT name FROM items WHERE id=42"), "SECRET-NAME-41");

  // Read back through the program after the writer is gone.
  auto again = open_keyed_connection(key, p);
  ASSERT_TRUE(again) << again.error().diagnostic();
  EXPECT_EQ(rows(*again, "SELECT count(*) FROM items WHERE name LIKE 'SECRET-NAME-%'"), "400");
  EXPECT_EQ(rows(*again, "SELECT count(*) FROM notes WHERE notes MATCH 'releve'"), "400");
}

TEST(CipherFormat, PlainSqliteSeesNoDatabase) {
  test::TempDir dir;
  fs::path p = write_sample(dir, test::make_key(9), 20);
  std::string out = test::command_output("sqlite3 '" + p.string() + "' 'SELECT count(*) FROM sqlite_master' 2>&1");
  EXPECT_NE(out.find("file is not a database"), std::string::npos) << out;
}

TEST(CipherFormat, FlippedByteInAnyPageIsDetected) {
  test::TempDir dir;
  auto key = test::make_key(3);
  fs::path p = write_sample(dir, key, 120);
  const auto original = test::read_bytes(p);
  const std::size_t pages = original.size() / 4096;
  ASSERT_GE(pages, 5u);
  for (std::size_t page = 0; page < pages; ++page) {
    // One offset in the encrypted bytes, the IV or the HMAC, varying with the page.
    for (std::size_t within : {std::size_t{5}, std::size_t{4020} , std::size_t{4090}, (page * 997) % 4096}) {
      auto damaged = original;
      damaged[page * 4096 + within] ^= 0x01;
      test::write_bytes(p, damaged);
      auto conn = open_keyed_connection(key, p);
      ASSERT_FALSE(conn) << "page " << page + 1 << " offset " << within;
      EXPECT_EQ(conn.error(), AppError::storage(std::string(kEncryptedStorageMessage)));
      EXPECT_EQ(test::read_bytes(p), damaged) << "a refused open writes nothing";
    }
  }
}

TEST(CipherFormat, JournalAndWalHoldNoClearText) {
  test::TempDir dir;
  auto key = test::make_key(11);
  fs::path p = write_sample(dir, key, 50);
  {
    // A transaction larger than the page cache writes the journal, then database pages, before commit.
    auto conn = open_keyed_connection(key, p);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->execute_batch("PRAGMA cache_size=2; BEGIN; UPDATE items SET name = name || '-CHANGED';"));
    auto journal = test::read_bytes(fs::path(p.string() + "-journal"));
    ASSERT_GT(journal.size(), 4096u);
    EXPECT_FALSE(contains(journal, "SECRET-NAME"));
    EXPECT_FALSE(contains(test::read_bytes(p), "CHANGED"));
    ASSERT_TRUE(conn->execute_batch("ROLLBACK;"));
    EXPECT_EQ(rows(*conn, "SELECT count(*) FROM items WHERE name LIKE '%CHANGED'"), "0");
    EXPECT_EQ(rows(*conn, "PRAGMA integrity_check"), "ok");
  }
  {
    auto conn = open_keyed_connection(key, p);
    ASSERT_TRUE(conn);
    EXPECT_EQ(rows(*conn, "PRAGMA journal_mode=WAL"), "wal");
    ASSERT_TRUE(conn->execute_batch("UPDATE items SET name = name || '-IN-WAL';"));
    auto wal = test::read_bytes(fs::path(p.string() + "-wal"));
    ASSERT_GT(wal.size(), 4096u);
    EXPECT_FALSE(contains(wal, "IN-WAL"));
    EXPECT_FALSE(contains(wal, "SECRET-NAME"));
    auto other = open_keyed_connection(key, p);  // reads through the WAL
    ASSERT_TRUE(other);
    EXPECT_EQ(rows(*other, "SELECT count(*) FROM items WHERE name LIKE '%-IN-WAL'"), "50");
  }
  auto reopened = open_keyed_connection(key, p);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(rows(*reopened, "SELECT count(*) FROM items WHERE name LIKE '%-IN-WAL'"), "50");
}

// A writer killed in the middle of a transaction, in both journal modes.
class KilledWriter : public ::testing::TestWithParam<const char*> {};

TEST_P(KilledWriter, LeavesTheCommittedData) {
  test::TempDir dir;
  auto key = test::make_key(21);
  fs::path p = dir / "crash.db";
  const std::string mode = GetParam();
  int status = test::in_child([&] {
    auto first = open_keyed_connection(key, p);
    if (!first || !first->execute_batch("PRAGMA journal_mode=" + mode +
                                        "; CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT);"
                                        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<100) "
                                        "INSERT INTO t(v) SELECT 'committed-' || x FROM c;")) {
      ::_exit(10);
    }
    // A second connection, that has not met the frames of the first, continues the WAL. Pages
    // spilled, then changed again in the same transaction: their frames are overwritten and their
    // checksums rewritten at the commit, from those of the frames before.
    auto conn = open_keyed_connection(key, p);
    if (!conn) ::_exit(10);
    auto ok = conn->execute_batch("PRAGMA cache_size=2; PRAGMA cache_spill=2; BEGIN;"
                                  "WITH RECURSIVE c(x) AS (SELECT 101 UNION ALL SELECT x+1 FROM c WHERE x<300) "
                                  "INSERT INTO t(v) SELECT 'pending-' || x || hex(randomblob(400)) FROM c;"
                                  "UPDATE t SET v = replace(v, 'pending-', 'committed-');"
                                  "COMMIT;");
    if (!ok) ::_exit(11);
    // Uncommitted: enough changes that pages reach the file (journal mode) or the WAL.
    ok = conn->execute_batch("BEGIN; UPDATE t SET v = 'lost'; DELETE FROM t WHERE id > 100;"
                             "INSERT INTO t(v) SELECT v FROM t;");
    if (!ok) ::_exit(12);
    ::kill(::getpid(), SIGKILL);
  });
  ASSERT_EQ(status, -SIGKILL);
  if (mode == "DELETE") {
    // A hot journal is left. As in SQLCipher, each record's checksum is the header's nonce plus
    // every 200th byte of the encrypted image, so that either program can roll it back.
    auto journal = test::read_bytes(fs::path(p.string() + "-journal"));
    ASSERT_GT(journal.size(), 8192u);
    auto be32 = [&](std::size_t at) {
      return std::uint32_t{journal[at]} << 24 | std::uint32_t{journal[at + 1]} << 16 |
             std::uint32_t{journal[at + 2]} << 8 | journal[at + 3];
    };
    const std::uint32_t nonce = be32(12);
    const std::size_t first = be32(20);  // the header fills one sector
    ASSERT_EQ(be32(24), 4096u);
    std::uint32_t sum = nonce;
    for (int i = 4096 - 200; i > 0; i -= 200) sum += journal[first + 4 + i];
    EXPECT_EQ(be32(first + 4 + 4096), sum);
  }
  if (mode == "WAL") {
    // The reference build recovers the WAL from the bytes on disk: frame checksums over the
    // encrypted pages, as it writes them.
    std::array<std::uint8_t, 32> raw{};
    std::copy(key.key().begin(), key.key().end(), raw.begin());
    const auto wal = test::read_bytes(fs::path(p.string() + "-wal"));
    ASSERT_FALSE(test::reference_wal_frames(wal).empty()) << "no frame of our WAL checks";
    auto plain = test::reference_decrypt_with_wal(test::read_bytes(p), wal, raw);
    ASSERT_TRUE(plain);
    test::TempDir plain_dir;
    EXPECT_EQ(plain_query(plain_dir, *plain, "SELECT count(*), sum(v LIKE 'committed-%') FROM t"), "300,300");
  }
  auto conn = open_keyed_connection(key, p);
  ASSERT_TRUE(conn) << conn.error().diagnostic();
  EXPECT_EQ(rows(*conn, "SELECT count(*), sum(v LIKE 'committed-%') FROM t"), "300,300");
  EXPECT_EQ(rows(*conn, "PRAGMA integrity_check"), "ok");
}

INSTANTIATE_TEST_SUITE_P(JournalModes, KilledWriter, ::testing::Values("DELETE", "WAL"));

// A wrong key meets the file a killed writer left, in either journal mode: the hot journal (rollback mode) or the
// WAL holding the only copy of the rows. It is refused with the storage message, changes no byte of the database
// nor of that file, and the right key then finds the committed rows.
struct WrongKeyCase {
  const char* mode;
  const char* before;  // run and closed before the writer (empty: nothing)
  const char* killed;  // run by the writer, killed right after
  const char* side;    // the file it leaves beside the database
  const char* rows;    // what the right key reads then
};

void PrintTo(const WrongKeyCase& c, std::ostream* out) { *out << c.mode; }

class WrongKey : public ::testing::TestWithParam<WrongKeyCase> {};

TEST_P(WrongKey, LeavesTheFilesOfAKilledWriterForTheRightKey) {
  const WrongKeyCase& c = GetParam();
  test::TempDir dir;
  auto key = test::make_key(31);
  fs::path p = dir / "killed.db";
  if (*c.before) {
    auto conn = open_keyed_connection(key, p);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->execute_batch(c.before));
  }
  int status = test::in_child([&] {
    auto conn = open_keyed_connection(key, p);
    if (!conn || !conn->execute_batch(c.killed)) ::_exit(10);
    ::kill(::getpid(), SIGKILL);
  });
  ASSERT_EQ(status, -SIGKILL);
  const fs::path side(p.string() + c.side);
  ASSERT_TRUE(fs::exists(side));
  const auto database_before = test::read_bytes(p);
  const auto side_before = test::read_bytes(side);
  ASSERT_GT(side_before.size(), 4096u);
  auto wrong = open_keyed_connection(test::make_key(32), p);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), AppError::storage(std::string(kEncryptedStorageMessage)));
  wrong = fail(AppError::storage(""));  // closed: a close must not roll back, checkpoint nor drop anything
  EXPECT_TRUE(test::read_bytes(p) == database_before) << "a wrong key changes no byte of the database";
  EXPECT_TRUE(test::read_bytes(side) == side_before) << "the " << c.side << " is not discarded by a wrong key";
  auto right = open_keyed_connection(key, p);
  ASSERT_TRUE(right) << right.error().diagnostic();
  EXPECT_EQ(rows(*right, "SELECT group_concat(v) FROM t"), c.rows);
}

INSTANTIATE_TEST_SUITE_P(
    JournalModes, WrongKey,
    ::testing::Values(
        // Pages of an uncommitted transaction spilled to the file: the journal holds what rolls them back.
        WrongKeyCase{"DELETE", "CREATE TABLE t(v); INSERT INTO t VALUES ('kept');",
                     "PRAGMA cache_size=2; BEGIN; "
                     "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<2000) "
                     "INSERT INTO t SELECT hex(randomblob(100)) FROM c; DELETE FROM t WHERE v='kept';",
                     "-journal", "kept"},
        // No checkpoint: the rows live in the WAL only.
        WrongKeyCase{"WAL", "",
                     "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                     "CREATE TABLE t(v); INSERT INTO t VALUES ('only in the wal');",
                     "-wal", "only in the wal"}),
    [](const auto& info) { return std::string(info.param.mode); });

}  // namespace
}  // namespace unit_database_cipher_cipher_format
}  // namespace qv::database

namespace qv::database {
namespace unit_database_cipher_cipher_format {

namespace {

// Two connections take turns writing the WAL (each meets frames the other wrote), pages spill and
// are rewritten, checkpoints restart the WAL, then the process is killed in a transaction: the
// reference reader and ours both find exactly the committed rows.
TEST(CipherFormat, WalWrittenByTurnsRecoversTheCommittedRows) {
  auto key = test::make_key(51);
  std::array<std::uint8_t, 32> raw{};
  std::copy(key.key().begin(), key.key().end(), raw.begin());
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    test::TempDir dir;
    const fs::path p = dir / "turns.db";
    const fs::path count_file = dir / "committed";
    {
      auto conn = open_keyed_connection(key, p);
      ASSERT_TRUE(conn);
      ASSERT_TRUE(conn->execute_batch("PRAGMA journal_mode=WAL; CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT);"
                                      "CREATE INDEX t_v ON t(v);"));
    }
    int status = test::in_child([&] {
      std::mt19937 rng(seed);
      auto a = open_keyed_connection(key, p);
      auto b = open_keyed_connection(key, p);
      if (!a || !b) ::_exit(10);
      for (auto* c : {&*a, &*b}) {
        if (!c->execute_batch("PRAGMA wal_autocheckpoint=0; PRAGMA cache_size=3; PRAGMA cache_spill=3;")) ::_exit(11);
      }
      int committed = 0;
      for (int round = 0; round < 10; ++round) {
        Connection& c = rng() % 2 ? *a : *b;
        const unsigned n = 20 + rng() % 300;
        if (!c.execute_batch("BEGIN; WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM r WHERE x<" +
                             std::to_string(n) + ") INSERT INTO t(v) SELECT hex(randomblob(" +
                             std::to_string(50 + rng() % 300) + ")) FROM r; UPDATE t SET v = v || 'x' WHERE id % 7 = " +
                             std::to_string(rng() % 7) + "; COMMIT;")) {
          ::_exit(12);
        }
        committed += static_cast<int>(n);
        if (rng() % 4 == 0 &&
            !c.execute_batch(std::string("PRAGMA wal_checkpoint(") + (rng() % 2 ? "PASSIVE" : "RESTART") + ")")) {
          ::_exit(13);
        }
      }
      std::vector<std::uint8_t> digits;
      for (char ch : std::to_string(committed)) digits.push_back(static_cast<std::uint8_t>(ch));
      test::write_bytes(count_file, digits);
      if (!a->execute_batch("BEGIN; UPDATE t SET v = 'lost'; INSERT INTO t(v) SELECT v FROM t;")) ::_exit(14);
      ::kill(::getpid(), SIGKILL);
    });
    ASSERT_EQ(status, -SIGKILL);
    const auto digits = test::read_bytes(count_file);
    const std::string expected = std::string(digits.begin(), digits.end()) + ",0";
    auto plain = test::reference_decrypt_with_wal(test::read_bytes(p), test::read_bytes(fs::path(p.string() + "-wal")), raw);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain_query(dir, *plain, "SELECT count(*), sum(v = 'lost') FROM t"), expected);
    auto conn = open_keyed_connection(key, p);
    ASSERT_TRUE(conn) << conn.error().diagnostic();
    EXPECT_EQ(rows(*conn, "SELECT count(*), sum(v = 'lost') FROM t"), expected);
  }
}

// A WAL whose last commit frame is damaged: recovery keeps the commits before it and drops that one,
// whichever byte of the frame is wrong (its checksum, its encrypted page, its salt).
TEST(CipherFormat, DamagedLastWalFrameLosesOnlyItsCommit) {
  auto key = test::make_key(52);
  test::TempDir dir;
  const fs::path p = dir / "damaged.db";
  int status = test::in_child([&] {
    auto conn = open_keyed_connection(key, p);
    if (!conn || !conn->execute_batch("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                                      "CREATE TABLE t(v TEXT); INSERT INTO t VALUES ('first');"
                                      "INSERT INTO t VALUES ('second');")) {
      ::_exit(10);
    }
    ::kill(::getpid(), SIGKILL);  // the two commits live in the WAL only
  });
  ASSERT_EQ(status, -SIGKILL);
  const auto db = test::read_bytes(p);
  const auto wal = test::read_bytes(fs::path(p.string() + "-wal"));
  const std::size_t page = (std::size_t{wal[8]} << 24) | (std::size_t{wal[9]} << 16) | (std::size_t{wal[10]} << 8) | wal[11];
  const std::size_t frame = 24 + page;
  ASSERT_EQ((wal.size() - 32) % frame, 0u);
  const std::size_t last = 32 + (wal.size() - 32) / frame * frame - frame;
  // The last frame alone holds the second commit (one table page).
  ASSERT_NE(wal[last + 4] | wal[last + 5] | wal[last + 6] | wal[last + 7], 0) << "the last frame commits";
  struct Case {
    const char* name;
    std::size_t offset;  // -1: left as written
    const char* rows;
  };
  const Case cases[] = {
      {"as written", std::size_t(-1), "first,second"},
      {"checksum", last + 16, "first"},
      {"second checksum word", last + 23, "first"},
      {"encrypted page", last + 24 + page / 2, "first"},
      {"salt", last + 8, "first"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir copy;
    const fs::path q = copy / "damaged.db";
    test::write_bytes(q, db);
    auto damaged = wal;
    if (c.offset != std::size_t(-1)) damaged[c.offset] ^= 0x01;
    test::write_bytes(fs::path(q.string() + "-wal"), damaged);
    auto conn = open_keyed_connection(key, q);
    ASSERT_TRUE(conn) << conn.error().diagnostic();
    EXPECT_EQ(rows(*conn, "SELECT group_concat(v) FROM (SELECT v FROM t ORDER BY rowid)"), c.rows);
  }
}

// A database left by a killed reference SQLCipher 4 process, with 200 committed rows only in its WAL.
TEST(CipherFormat, ReferenceHotWalIsRecovered) {
  test::TempDir dir;
  const fs::path source = fs::path(QV_FIXTURES_DIR) / "sqlcipher4" / "hot-wal";
  const fs::path p = dir / "hot.db";
  for (const char* name : {"hot.db", "hot.db-wal"}) {
    fs::copy_file(source / name, dir / name);
    fs::permissions(dir / name, fs::perms::owner_read | fs::perms::owner_write);
  }
  auto key_bytes = test::fixture_key_bytes();
  // The independent reader recovers it, which validates its frame checks against the reference.
  auto plain = test::reference_decrypt_with_wal(test::read_bytes(p), test::read_bytes(dir / "hot.db-wal"), key_bytes);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain_query(dir, *plain, "SELECT count(*), sum(id) FROM t"), "300,45150");

  std::array<std::uint8_t, 32> id{};
  {
    auto conn = open_keyed_connection(ProfileKey(key_bytes, id), p);
    ASSERT_TRUE(conn) << conn.error().diagnostic();
    EXPECT_EQ(rows(*conn, "SELECT count(*), sum(id) FROM t"), "300,45150");
    EXPECT_EQ(rows(*conn, "SELECT v FROM t WHERE id = 300"), "only in the wal 300");
    EXPECT_EQ(rows(*conn, "PRAGMA integrity_check"), "ok");
  }
  // Checkpointed on close: the rows now live in the database file itself.
  auto checkpointed = test::reference_decrypt(test::read_bytes(p), key_bytes);
  ASSERT_TRUE(checkpointed);
  EXPECT_EQ(plain_query(dir, *checkpointed, "SELECT count(*), sum(id) FROM t"), "300,45150");
}

// Transactions of many frames (more than are encrypted together, and not a multiple of them): one whose
// pages spill and which rolls back, another connection's commit over the frames it left, and commits
// whose spilled frames are rewritten, the last one killed right after it returns. Readers of the WAL
// as it stands and the reference reader find exactly the committed rows.
TEST(CipherFormat, LargeWalTransactionsKeepEveryCommit) {
  auto key = test::make_key(53);
  std::array<std::uint8_t, 32> raw{};
  std::copy(key.key().begin(), key.key().end(), raw.begin());
  test::TempDir dir;
  const fs::path p = dir / "large.db";
  const std::string insert = "WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM r WHERE x<?1) "
                             "INSERT INTO t(v) SELECT ?2 || hex(randomblob(700)) FROM r";
  int status = test::in_child([&] {
    auto a = open_keyed_connection(key, p);
    auto b = open_keyed_connection(key, p);
    // synchronous=NORMAL: a commit does not sync the WAL, nothing after its last write touches the file.
    if (!a || !b || !a->execute_batch("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; PRAGMA synchronous=NORMAL;"
                                      "CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT); CREATE INDEX t_v ON t(v);")) {
      ::_exit(10);
    }
    if (!b->execute_batch("PRAGMA wal_autocheckpoint=0; PRAGMA synchronous=NORMAL;")) ::_exit(10);
    if (!a->execute(insert, 3000, "kept-")) ::_exit(11);  // about 1,400 frames
    if (rows(*b, "SELECT count(*) FROM t") != "3000") ::_exit(12);
    // Spills fewer frames than are encrypted together, then rolls back: the frames it held are no
    // commit's, and the next writer writes over where they would go.
    if (!a->execute_batch("PRAGMA cache_size=10; PRAGMA cache_spill=10; BEGIN;"
                          "UPDATE t SET v = 'lost-' || v WHERE id <= 200;") ||
        !a->execute(insert, 50, "lost-") || !a->execute_batch("ROLLBACK")) {
      ::_exit(13);
    }
    if (!b->execute(insert, 700, "kept-")) ::_exit(14);
    if (rows(*a, "SELECT count(*), sum(v LIKE 'kept-%') FROM t") != "3700,3700") ::_exit(15);
    // Spilled pages changed again before the commit: their frames are rewritten in place.
    if (!a->execute_batch("BEGIN; UPDATE t SET v = 'kept-' || v WHERE id % 3 = 0;") || !a->execute(insert, 300, "kept-") ||
        !a->execute_batch("COMMIT")) {
      ::_exit(16);
    }
    ::kill(::getpid(), SIGKILL);  // every commit lives in the WAL only
  });
  ASSERT_EQ(status, -SIGKILL);
  const std::string expected = "4000,4000,1233";
  const std::string query = "SELECT count(*), sum(v LIKE 'kept-%'), sum(v LIKE 'kept-kept-%') FROM t";
  auto plain = test::reference_decrypt_with_wal(test::read_bytes(p), test::read_bytes(fs::path(p.string() + "-wal")), raw);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain_query(dir, *plain, query), expected);
  auto conn = open_keyed_connection(key, p);
  ASSERT_TRUE(conn) << conn.error().diagnostic();
  EXPECT_EQ(rows(*conn, query), expected);
}

// Large commits on several threads at once share the helper threads that encrypt their frames (or go
// without them when another commit holds them): each file ends with its own rows, readable by the
// reference reader.
TEST(CipherFormat, LargeCommitsOnSeveralThreadsAtOnce) {
  test::TempDir dir;
  constexpr int kThreads = 3;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      auto conn = open_keyed_connection(test::make_key(static_cast<std::uint8_t>(60 + t)),
                                        dir / ("thread-" + std::to_string(t) + ".db"));
      if (!conn || !conn->execute_batch("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                                        "CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT);")) {
        ++failures;
        return;
      }
      for (int round = 0; round < 3; ++round) {
        if (!conn->execute("WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM r WHERE x<1500) "
                           "INSERT INTO t(v) SELECT ?1 || hex(randomblob(700)) FROM r",
                           "thread-" + std::to_string(t) + "-")) {
          ++failures;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  ASSERT_EQ(failures.load(), 0);
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE("thread " + std::to_string(t));
    const auto key = test::make_key(static_cast<std::uint8_t>(60 + t));
    std::array<std::uint8_t, 32> raw{};
    std::copy(key.key().begin(), key.key().end(), raw.begin());
    const fs::path p = dir / ("thread-" + std::to_string(t) + ".db");
    const std::string expected = "4500,4500";
    const std::string query = "SELECT count(*), sum(v LIKE 'thread-" + std::to_string(t) + "-%') FROM t";
    auto plain = test::reference_decrypt(test::read_bytes(p), raw);  // checkpointed on close
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain_query(dir, *plain, query), expected);
    auto conn = open_keyed_connection(key, p);
    ASSERT_TRUE(conn) << conn.error().diagnostic();
    EXPECT_EQ(rows(*conn, query), expected);
  }
}

// Scans read pages ahead of SQLite, forward and backward: what another connection changes in the file
// between two scans (its checkpoint), or this one, is read anew, never served from the pages read before.
TEST(CipherFormat, ScansReadWhatTheFileHoldsNow) {
  test::TempDir dir;
  const auto key = test::make_key(54);
  const fs::path p = dir / "scans.db";
  auto a = open_keyed_connection(key, p);
  auto b = open_keyed_connection(key, p);
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(a->execute_batch("PRAGMA journal_mode=WAL; CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT);"
                               "WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM r WHERE x<3000) "
                               "INSERT INTO t(v) SELECT 'first-' || hex(randomblob(500)) FROM r;"
                               "PRAGMA wal_checkpoint(TRUNCATE);"));
  // A scan, then a read of where it ended: the rows there come from the pages last read ahead.
  struct Case {
    const char* scan;
    const char* where_it_ended;
  };
  const Case cases[] = {
      {"SELECT count(*), sum(v LIKE 'second-%') FROM t", "SELECT count(*), sum(v LIKE 'second-%') FROM t WHERE id > 2900"},
      {"SELECT count(*), sum(v LIKE 'second-%') FROM (SELECT v FROM t ORDER BY id DESC)",
       "SELECT count(*), sum(v LIKE 'second-%') FROM t WHERE id <= 100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scan);
    ASSERT_TRUE(a->execute_batch("UPDATE t SET v = 'first-' || substr(v, instr(v, '-') + 1); PRAGMA wal_checkpoint(TRUNCATE);"
                                 "PRAGMA shrink_memory;"));
    EXPECT_EQ(rows(*a, c.scan), "3000,0");
    // The other connection rewrites every page and copies them into the file.
    ASSERT_TRUE(b->execute_batch("UPDATE t SET v = 'second-' || substr(v, instr(v, '-') + 1);"
                                 "PRAGMA wal_checkpoint(TRUNCATE);"));
    ASSERT_TRUE(a->execute_batch("PRAGMA shrink_memory"));
    EXPECT_EQ(rows(*a, c.where_it_ended), "100,100");
    EXPECT_EQ(rows(*a, c.scan), "3000,3000");
    EXPECT_EQ(rows(*a, "PRAGMA integrity_check"), "ok");
  }
}

// What the process has read through the system so far: bytes and read calls (/proc/self/io).
struct SystemReads {
  std::int64_t bytes = 0;
  std::int64_t calls = 0;
};
SystemReads system_reads() {
  std::ifstream io("/proc/self/io");
  SystemReads out;
  std::string name;
  std::int64_t value = 0;
  while (io >> name >> value) {
    if (name == "rchar:") out.bytes = value;
    if (name == "syscr:") out.calls = value;
  }
  return out;
}

// Pages are read ahead as far as reads go one way, not a fixed window whatever they ask: a long text read
// alone costs about its own pages, and a scan of the whole file reads it about once, in large reads.
TEST(CipherFormat, ReadAheadFollowsWhatIsAsked) {
  test::TempDir dir;
  const auto key = test::make_key(61);
  const fs::path p = dir / "books.db";
  constexpr int kBooks = 24;
  constexpr std::int64_t kText = 300'000;
  {
    auto conn = open_keyed_connection(key, p);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->execute_batch("CREATE TABLE books(id INTEGER PRIMARY KEY, body TEXT);"
                                    "WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM r WHERE x<" +
                                    std::to_string(kBooks) + ") INSERT INTO books(body) SELECT substr(hex(randomblob(" +
                                    std::to_string(kText) + ")), 1, " + std::to_string(kText) + ") FROM r;"
                                    "CREATE TABLE lines(id INTEGER PRIMARY KEY, v TEXT);"
                                    "WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM r WHERE x<4000) "
                                    "INSERT INTO lines(v) SELECT hex(randomblob(250)) FROM r;"));
  }
  const auto file = static_cast<std::int64_t>(fs::file_size(p));
  auto conn = open_keyed_connection(key, p);
  ASSERT_TRUE(conn);
  constexpr std::int64_t kLines = 4000 * 500;
  const std::int64_t lines_pages = std::stoll(rows(*conn, "SELECT sum(pgsize) FROM dbstat WHERE name = 'lines'"));
  struct Case {
    const char* what;
    std::string sql;
    std::string answer;
    std::int64_t least_bytes;
    std::int64_t most_bytes;
  };
  const Case cases[] = {
      // Old windows of 256 pages read 1 MiB for each text of 300 KB.
      {"one text", "SELECT length(body) FROM books WHERE id = 17", std::to_string(kText), kText, 2 * kText},
      {"every text", "SELECT sum(length(body)) FROM books", std::to_string(kText * kBooks), kText * kBooks,
       file + file / 10},
      // A table written in one go, read from its last pages to its first.
      {"lines backwards", "SELECT sum(length(v)) FROM (SELECT v FROM lines ORDER BY id DESC)", std::to_string(kLines),
       kLines, lines_pages + lines_pages / 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(conn->execute_batch("PRAGMA shrink_memory"));
    const SystemReads before = system_reads();
    EXPECT_EQ(rows(*conn, c.sql), c.answer);
    const SystemReads after = system_reads();
    const std::int64_t read = after.bytes - before.bytes;
    EXPECT_GE(read, c.least_bytes) << "the rows themselves";
    EXPECT_LE(read, c.most_bytes);
    // A page a read would be 4 KiB a call: the pages read ahead come many at a time.
    EXPECT_LE(after.calls - before.calls, read / (4 * 4096)) << read;
  }
}

TEST(CipherFormat, TemporaryFilesHoldNoClearText) {
  test::TempDir dir;
  auto conn = open_keyed_connection(test::make_key(45), dir / "temp.db");
  ASSERT_TRUE(conn);
  // Temporary tables on disk with a tiny cache: their pages spill into a temporary file.
  ASSERT_TRUE(conn->execute_batch(
      "PRAGMA temp_store=FILE; CREATE TEMP TABLE tt(v); PRAGMA temp.cache_size=2;"
      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<3000)"
      " INSERT INTO tt SELECT 'TEMP-MARKER-' || x FROM c;"));
  bool seen = false;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
    auto target = fs::read_symlink(entry.path(), ec).string();
    if (ec || target.find("etilqs_") == std::string::npos) continue;
    auto bytes = test::read_bytes(entry.path());
    if (bytes.size() < 4096) continue;
    seen = true;
    EXPECT_FALSE(contains(bytes, "TEMP-MARKER")) << target;
  }
  EXPECT_TRUE(seen) << "a temporary file was written";
  EXPECT_EQ(rows(*conn, "SELECT count(*) FROM tt WHERE v LIKE 'TEMP-MARKER-%'"), "3000");
}

}  // namespace
}  // namespace unit_database_cipher_cipher_format
}  // namespace qv::database
