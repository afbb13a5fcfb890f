// A power cut while a transaction grows a profile's database can tear page 1 of the file (some sectors of the
// commit's page, the rest of the former one) and leave the hot journal, which holds page 1's former image. Plain
// SQLite rolls such a file back to its last commit; the profile's open must too: the journal's records, which
// authenticate with the key, prove it. What neither the file nor its journal proves stays refused, every byte
// of both kept for the right key.

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "cipher_test_support.hpp"
#include "database/cipher/profile_key.hpp"
#include "database/schema/database.hpp"
#include "test_util.hpp"

namespace qv::database {
namespace unit_database_cipher_torn_page {

namespace {

namespace fs = std::filesystem;
using test::rows;

constexpr int kAnswered = 30;
constexpr std::size_t kPage = 4096;

// The commits answered before the cut, one by one; then what every open must read back.
std::string answered_sql() {
  std::string sql;
  for (int i = 0; i < kAnswered; ++i) {
    sql += "INSERT INTO local_maintenance VALUES ('save-" + std::to_string(i) + "', 'kept-' || hex(zeroblob(600)));";
  }
  return sql;
}
// The product's own marks share the table: the saves as committed and the pending rows are counted.
const std::string kAnsweredRows = "30,0";
constexpr const char* kReadBack =
    "SELECT sum(name LIKE 'save-%' AND done_at LIKE 'kept-%'), sum(name LIKE 'pending-%') FROM local_maintenance";

// The transaction the cut interrupts: it changes the pages of the saves and grows the file well past its size,
// with a cache so small that its pages reach the file before any commit (page 1, which the growth changes, is
// journaled with the saves' pages and written last, at the commit).
constexpr const char* kGrowing =
    "PRAGMA cache_size=2; PRAGMA cache_spill=2; BEGIN;"
    "UPDATE local_maintenance SET done_at = 'lost' WHERE name LIKE 'save-%';"
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<1500) "
    "INSERT INTO local_maintenance SELECT 'pending-' || x || hex(randomblob(300)), 't' FROM c;";

// A database as plain SQLite keeps it, or as the product keeps a profile's: its folder's key registered, opened
// by the product's open.
class Store {
 public:
  Store(bool keyed, const fs::path& folder) : keyed_(keyed), folder_(folder) {
    fs::create_directories(folder_);
    if (keyed_) use_key(60);
  }
  fs::path database() const { return folder_ / "quentrovia.sqlite"; }
  fs::path journal() const { return fs::path(database().string() + "-journal"); }
  void use_key(std::uint8_t first) const {
    EXPECT_TRUE(register_profile_key(folder_, std::make_shared<const ProfileKey>(test::make_key(first))));
  }

  // Runs `sql`, then answers what `query` reads: "error: …" when the open or a statement fails. `cut`: the
  // process is killed once `sql` ran, its connection still open.
  std::string run(const std::string& sql, const std::string& query = "SELECT 1", bool cut = false) const {
    if (keyed_) {
      auto conn = open_database(database());
      if (!conn) return "error: " + conn.error().message();
      if (!sql.empty() && !conn->execute_batch(sql)) return "error: statement";
      if (cut) ::kill(::getpid(), SIGKILL);
      return rows(*conn, query);
    }
    sqlite3* db = nullptr;
    std::string out;
    if (sqlite3_open_v2(database().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
      out = std::string("error: ") + sqlite3_errmsg(db);
    } else if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
      out = std::string("error: ") + sqlite3_errmsg(db);
    } else {
      if (cut) ::kill(::getpid(), SIGKILL);
      out = rows(db, query);
    }
    sqlite3_close(db);
    return out;
  }

  // The file with its answered commits, then the cut: the growing transaction killed with its pages in the file
  // and its journal hot, and page 1 torn at `tear`: the bytes before it those the commit would have written.
  void plant_torn_growth(std::size_t tear) const {
    const std::string schema =
        keyed_ ? "" : "CREATE TABLE local_maintenance(name TEXT PRIMARY KEY, done_at TEXT NOT NULL);";
    ASSERT_EQ(run(schema + answered_sql()), "1");
    const auto committed = test::read_bytes(database());

    // The commit's page 1: the same transaction, committed on a copy of the file.
    const Store copy(keyed_, folder_.parent_path() / (folder_.filename().string() + "-commit"));
    test::write_bytes(copy.database(), committed);
    ASSERT_EQ(copy.run(std::string(kGrowing) + "COMMIT;"), "1");
    const auto committed_page1 = test::read_bytes(copy.database());

    const int status = test::in_child([&] {
      run(kGrowing, "SELECT 1", true);
      ::_exit(10);
    });
    ASSERT_EQ(status, -SIGKILL);
    ASSERT_TRUE(fs::exists(journal()));
    auto file = test::read_bytes(database());
    ASSERT_GT(file.size(), committed.size() + 10 * kPage) << "the transaction grew the file";
    ASSERT_TRUE(std::equal(file.begin(), file.begin() + kPage, committed.begin())) << "page 1 waits for the commit";
    std::copy(committed_page1.begin(), committed_page1.begin() + static_cast<std::ptrdiff_t>(tear), file.begin());
    ASSERT_FALSE(std::equal(file.begin(), file.begin() + kPage, committed.begin()));
    // Encrypted, every byte of the commit's page differs: the torn page is neither.
    if (keyed_) {
      ASSERT_FALSE(std::equal(file.begin(), file.begin() + kPage, committed_page1.begin()));
    }
    test::write_bytes(database(), file);
  }

 private:
  bool keyed_;
  fs::path folder_;
};

// Plain SQLite's rollback is the reference: the planted file is one it mends, whatever the sectors of page 1 the
// cut took; the product's open of the profile's file mends it the same way.
TEST(TornPage, PageOneTornWhileATransactionGrowsTheFileRollsBackLikePlainSqlite) {
  for (const std::size_t tear : {std::size_t{512}, std::size_t{2048}, std::size_t{3584}}) {
    for (const bool keyed : {false, true}) {
      SCOPED_TRACE((keyed ? "profile, tear at " : "plain SQLite, tear at ") + std::to_string(tear));
      test::TempDir dir;
      const Store store(keyed, dir / "profil");
      store.plant_torn_growth(tear);
      if (HasFatalFailure()) return;
      EXPECT_EQ(store.run("", kReadBack), kAnsweredRows);
      EXPECT_FALSE(fs::exists(store.journal()));
      EXPECT_EQ(store.run("", "PRAGMA integrity_check"), "ok");
      // And the profile works on: a new commit, read back by the next open.
      EXPECT_EQ(store.run("INSERT INTO local_maintenance VALUES ('after', 't');"), "1");
      EXPECT_EQ(store.run("", "SELECT count(*) FROM local_maintenance WHERE name IN ('after', 'save-29')"), "2");
    }
  }
}

// A wrong key finds neither page 1 nor any journal record that authenticates; nor does the right key when the
// journal's records are damaged too. Either open is refused with the storage message and changes no byte of the
// file nor of its journal; the right key with the journal as the cut left it then mends the file.
TEST(TornPage, WhatNeitherTheFileNorItsJournalProvesIsRefusedUntouched) {
  test::TempDir dir;
  const Store store(true, dir / "profil");
  store.plant_torn_growth(2048);
  ASSERT_FALSE(HasFatalFailure());
  const auto file = test::read_bytes(store.database());
  const auto journal = test::read_bytes(store.journal());
  const std::string refused = "error: " + std::string(kEncryptedStorageMessage) + std::string(kConcernedFileHead) +
                              "« " + canonical_path(store.database()).string() + " ».";

  // Every record image of the journal's first segment one byte off: none authenticates.
  auto damaged = journal;
  auto be32 = [&](std::size_t at) {
    return std::uint32_t{damaged[at]} << 24 | std::uint32_t{damaged[at + 1]} << 16 |
           std::uint32_t{damaged[at + 2]} << 8 | damaged[at + 3];
  };
  const std::size_t records = be32(8), first = be32(20);
  ASSERT_GT(records, 0u);
  for (std::size_t r = 0; r < records; ++r) damaged[first + r * (kPage + 8) + 4 + 100] ^= 0x01;

  struct Case {
    const char* name;
    std::uint8_t key;
    const std::vector<std::uint8_t>& journal;
  };
  for (const Case& c : {Case{"a wrong key", 61, journal}, Case{"a journal that proves nothing", 60, damaged}}) {
    SCOPED_TRACE(c.name);
    store.use_key(c.key);
    test::write_bytes(store.journal(), c.journal);
    EXPECT_EQ(store.run("", kReadBack), refused);
    EXPECT_TRUE(test::read_bytes(store.database()) == file) << "no byte of the file changes";
    EXPECT_TRUE(test::read_bytes(store.journal()) == c.journal) << "no byte of the journal changes";
  }

  store.use_key(60);
  test::write_bytes(store.journal(), journal);
  EXPECT_EQ(store.run("", kReadBack), kAnsweredRows);
  EXPECT_FALSE(fs::exists(store.journal()));
}

}  // namespace
}  // namespace unit_database_cipher_torn_page
}  // namespace qv::database
