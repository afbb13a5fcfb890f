// Files that are not ours, where a database of ours should stand, are refused before anything is written into
// them; ours carry our mark, and those written before the mark, or cut short on a first start, open as before.

#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database/cipher/profile_key.hpp"
#include "database/schema/database.hpp"
#include "database/sql/sqlite_error.hpp"
#include "support/database_files.hpp"
#include "unit/database/cipher/cipher_test_support.hpp"
#include "unit/database/cipher/reference_decryptor.hpp"

namespace qv::database {
namespace unit_database_schema_foreign_files {
namespace {

namespace fs = std::filesystem;
using testing::backups_in;
using testing::build_at;
using testing::read_text;

constexpr const char* kFirstTables =
    "CREATE TABLE users(id TEXT PRIMARY KEY); CREATE TABLE audit_events(id TEXT PRIMARY KEY);";
constexpr const char* kOurRecordAtThree =
    "CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY, applied_at TEXT NOT NULL);"
    "INSERT INTO schema_migrations VALUES (3,'2024-01-01');";

class ForeignFiles : public testing::ScratchTest {
 protected:
  fs::path db() const { return dir_ / "quentrovia.sqlite"; }
  // A plain SQLite file written by `sql` alone, as another program would write it.
  void written_by_another_program(const std::string& sql) {
    auto conn = Connection::open(db());
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->execute_batch(sql)) << sql;
  }
  std::int64_t mark_of(Connection& conn) { return *conn.query_row<std::int64_t>("PRAGMA application_id"); }
};

TEST_F(ForeignFiles, AFileThatIsNotOursIsRefusedAndLeftAsItWas) {
  struct Case {
    const char* what;
    std::string sql;  // empty: our own database of version 60, then `mark`
    std::int64_t mark = 0;
  };
  const Case cases[] = {
      {"another program's tables", "CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT); INSERT INTO notes(body) VALUES ('a');"},
      {"another program's mark, nothing else", "PRAGMA application_id=1179406164;"},
      {"another program's mark over tables like ours", "", 0x12345678},
      {"a migration record of another shape",
       "CREATE TABLE schema_migrations(version varchar NOT NULL PRIMARY KEY); INSERT INTO schema_migrations VALUES "
       "('20240101000000'); CREATE TABLE accounts(id INTEGER PRIMARY KEY);"},
      {"our record's shape beside tables that are not ours",
       "CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY, applied_at TEXT NOT NULL);"
       "CREATE TABLE orders(id INTEGER PRIMARY KEY);"},
      {"our record's shape with versions but none of our tables",
       "CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY, applied_at TEXT NOT NULL);"
       "INSERT INTO schema_migrations VALUES (3,'2024-01-01'); CREATE TABLE orders(id INTEGER PRIMARY KEY);"},
      {"a view only", "CREATE VIEW v AS SELECT 1;"},
      // A record with versions and both tables of our first migration, but one column of the record differs from
      // ours: each column's type, key and NOT NULL is ours, and nothing more.
      {"a record whose applied_at allows null",
       "CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY, applied_at TEXT);"
       "INSERT INTO schema_migrations VALUES (3,'2024-01-01');" + std::string(kFirstTables)},
      {"a record whose applied_at is not text",
       "CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY, applied_at INTEGER NOT NULL);"
       "INSERT INTO schema_migrations VALUES (3,1);" + std::string(kFirstTables)},
      {"a record whose version is text",
       "CREATE TABLE schema_migrations (version TEXT PRIMARY KEY, applied_at TEXT NOT NULL);"
       "INSERT INTO schema_migrations VALUES ('3','2024-01-01');" + std::string(kFirstTables)},
      {"a record whose version is not its key",
       "CREATE TABLE schema_migrations (version INTEGER NOT NULL, applied_at TEXT NOT NULL);"
       "INSERT INTO schema_migrations VALUES (3,'2024-01-01');" + std::string(kFirstTables)},
      {"a record with a third column",
       "CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY, applied_at TEXT NOT NULL, name TEXT);"
       "INSERT INTO schema_migrations VALUES (3,'2024-01-01','init');" + std::string(kFirstTables)},
      // Our record, column for column, with versions: the two tables of the first migration must both be there.
      {"users but no audit_events",
       std::string(kOurRecordAtThree) + "CREATE TABLE users(id TEXT PRIMARY KEY);"},
      {"audit_events but no users",
       std::string(kOurRecordAtThree) + "CREATE TABLE audit_events(id TEXT PRIMARY KEY);"},
      {"users beside a view named audit_events",
       std::string(kOurRecordAtThree) +
           "CREATE TABLE users(id TEXT PRIMARY KEY); CREATE VIEW audit_events AS SELECT id FROM users;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    if (c.sql.empty()) {
      build_at(db(), kSchemaVersion);
      auto conn = Connection::open(db());
      ASSERT_TRUE(conn->execute_batch("PRAGMA application_id=" + std::to_string(c.mark)));
    } else {
      written_by_another_program(c.sql);
    }
    const std::string before = read_text(db());
    auto refused = open_database(db());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), foreign_file_error(db()));
    EXPECT_EQ(refused.error().message(),
              "Fichier étranger à Quentrovia Studio : « " + db().string() +
                  " » appartient à une autre application. Il est laissé tel quel ; déplacez-le ou renommez-le, puis "
                  "relancez Quentrovia Studio.");
    EXPECT_TRUE(names_cause(refused.error()));
    EXPECT_EQ(read_text(db()), before);
    EXPECT_FALSE(fs::exists(dir_ / "quentrovia.sqlite-journal"));
    EXPECT_TRUE(backups_in(dir_).empty());
  }
}

TEST_F(ForeignFiles, OurOwnFilesOpenAndCarryOurMark) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    std::int64_t rows_kept;  // settings rows the open must keep
  };
  const Case cases[] = {
      {"a zero-length file, as a first start cut before its first commit leaves it",
       [](const fs::path& p) { testing::write_text(p, ""); }, 0},
      {"the migration record alone, a first start cut before its migration committed",
       [](const fs::path& p) {
         auto conn = Connection::open(p);
         ASSERT_TRUE(ensure_schema_migrations(*conn));
       },
       0},
      {"a current file written before the mark",
       [](const fs::path& p) {
         build_at(p, kSchemaVersion, [](Connection& c) { ASSERT_TRUE(c.execute_batch("INSERT INTO settings VALUES ('a','1');")); });
       },
       1},
      // As the build before the mark left its files: complete, with nothing for an open to do but the mark.
      {"a file opened by the build before the mark",
       [](const fs::path& p) {
         {
           auto conn = open_database(p);
           ASSERT_TRUE(conn);
           ASSERT_TRUE(conn->execute_batch("INSERT INTO settings VALUES ('a','1');"));
         }
         auto raw = Connection::open(p);
         ASSERT_TRUE(raw->execute_batch("PRAGMA application_id=0;"));
       },
       1},
      {"an older file written before the mark",
       [](const fs::path& p) {
         build_at(p, 30, [](Connection& c) { ASSERT_TRUE(c.execute_batch("INSERT INTO settings VALUES ('a','1');")); });
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    c.make(db());
    {
      auto conn = open_database(db());
      ASSERT_TRUE(conn) << conn.error().diagnostic();
      EXPECT_EQ(mark_of(*conn), kApplicationId);
      EXPECT_EQ(*conn->query_row<std::int64_t>("SELECT count(*) FROM settings WHERE key='a'"), c.rows_kept);
      EXPECT_EQ(*conn->query_row<std::int64_t>("SELECT max(version) FROM schema_migrations"), kSchemaVersion);
    }
    // As SQLite itself reads the file: header bytes 68 to 71, big-endian.
    const std::string bytes = read_text(db());
    ASSERT_GE(bytes.size(), 72u);
    EXPECT_EQ(bytes.substr(68, 4), "QVST");
    // And the marked file opens again, unchanged by the open.
    ASSERT_TRUE(open_database(db()));
    EXPECT_EQ(read_text(db()), bytes);
  }
}

TEST_F(ForeignFiles, WhereAProfileDatabaseStandsWhatIsThereIsNamedAndLeftAsItWas) {
  const fs::path profile = dir_ / "profile";
  fs::create_directories(profile);
  ASSERT_TRUE(register_profile_key(profile, std::make_shared<const ProfileKey>(qv::test::make_key(0))));
  const fs::path path = profile / "quentrovia.sqlite";
  ASSERT_TRUE(open_database(db()));  // a plain database of ours, with our mark
  struct Case {
    const char* what;
    std::function<void()> make;
    AppError refusal;
  };
  const Case cases[] = {
      {"a plain SQLite file of another program",
       [&] {
         auto conn = Connection::open(path);
         ASSERT_TRUE(conn->execute_batch("CREATE TABLE notes(body TEXT); INSERT INTO notes VALUES ('x');"));
       },
       foreign_file_error(path)},
      // Encrypted with the profile's very key, but another program's tables.
      {"an encrypted file of another program",
       [&] { fs::copy_file(fs::path(QV_FIXTURES_DIR) / "sqlcipher4" / "sample-profile.db", path); },
       foreign_file_error(path)},
      // Ours, but plain: not another program's.
      {"our own plain database", [&] { fs::copy_file(db(), path); },
       AppError::storage("Base non chiffrée : « " + path.string() +
                         " » est une base de Quentrovia Studio enregistrée en clair, à la place de la base chiffrée "
                         "de ce profil. Elle est laissée telle quelle ; déplacez-la ou renommez-la, puis relancez "
                         "Quentrovia Studio.")},
      // Bytes the key cannot open: the encrypted storage's text names the file.
      {"random bytes",
       [&] {
         std::string bytes(8192, '\0');
         for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919 + 13) % 251);
         testing::write_text(path, bytes);
       },
       AppError::storage("Stockage chiffré inaccessible ou altéré. Données conservées ; récupération requise. "
                         "Fichier concerné : « " + path.string() + " ».")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(path);
    c.make();
    const std::string before = read_text(path);
    auto refused = open_database(path);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), c.refusal);
    EXPECT_EQ(read_text(path), before);
    EXPECT_FALSE(fs::exists(profile / "migration-backups"));
  }
}

TEST_F(ForeignFiles, AnEncryptedProfileOfOursCarriesTheMarkInTheSqlcipherFormat) {
  const fs::path profile = dir_ / "profile";
  fs::create_directories(profile);
  const auto key = std::make_shared<const ProfileKey>(qv::test::make_key(9));
  ASSERT_TRUE(register_profile_key(profile, key));
  ASSERT_TRUE(open_database(profile / "quentrovia.sqlite"));
  const std::string file = read_text(profile / "quentrovia.sqlite");
  // The bytes on disk show no plain header, and the page a SQLCipher 4 reader decrypts carries the mark.
  EXPECT_FALSE(file.starts_with("SQLite format 3"));
  const std::vector<std::uint8_t> bytes(file.begin(), file.end());
  auto clear = qv::test::reference_decrypt(bytes, key->key());
  ASSERT_TRUE(clear);
  EXPECT_EQ(std::string(clear->begin() + 68, clear->begin() + 72), "QVST");
  ASSERT_TRUE(open_database(profile / "quentrovia.sqlite"));
}

}  // namespace
}  // namespace unit_database_schema_foreign_files
}  // namespace qv::database
