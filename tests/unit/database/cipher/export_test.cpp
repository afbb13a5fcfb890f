// The fingerprint, ATTACH … KEY, sqlcipher_export and the verified sealed export.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "cipher_test_support.hpp"
#include "database/cipher/cipher_vfs.hpp"
#include "test_util.hpp"

namespace qv::database {
namespace unit_database_cipher_export {

namespace {

namespace fs = std::filesystem;
using test::rows;

// Runs the script in a fresh in-memory database, so two fingerprints can differ only through what
// the scripts themselves create and insert.
Fingerprint fingerprint_of(const std::string& script) {
  auto conn = open_plain_connection(":memory:");
  EXPECT_TRUE(conn->execute_batch(script)) << script;
  auto f = database_fingerprint(*conn);
  EXPECT_TRUE(f);
  return *f;
}

TEST(Fingerprint, EqualExactlyForTheSameSchemaAndRows) {
  const std::string schema = "CREATE TABLE t(a, b);";
  // The row (2,'y') stands twice on purpose: a fingerprint that treated the rows as a set would
  // miss a change in the number of copies.
  const Fingerprint base = fingerprint_of(schema + "INSERT INTO t VALUES (1,'x'),(2,'y'),(2,'y');");
  // The same three rows in another order also get other implicit rowids: (1,'x') has rowid 1 in
  // the base and 2 here. Equality therefore shows that neither order nor implicit rowid counts.
  EXPECT_EQ(base, fingerprint_of(schema + "INSERT INTO t VALUES (2,'y'),(1,'x'),(2,'y');")) << "row order is free";
  struct Case {
    const char* what;
    std::string script;
  };
  // Each script departs from the base in one respect. The columns have no declared type, so SQLite
  // stores 1, 1.0 and '1' as integer, real and text without converting them; SQL finds 1 and 1.0
  // equal, but the fingerprint must not. The two duplicate cases hold (2,'y') three times and once
  // against twice in the base. The schema text case adds a single space, so the stored SQL is
  // compared as written.
  const Case different[] = {
      {"a value", schema + "INSERT INTO t VALUES (1,'x'),(2,'z'),(2,'y');"},
      {"real type", schema + "INSERT INTO t VALUES (1.0,'x'),(2,'y'),(2,'y');"},
      {"text type", schema + "INSERT INTO t VALUES ('1','x'),(2,'y'),(2,'y');"},
      {"blob type", schema + "INSERT INTO t VALUES (1,CAST('x' AS BLOB)),(2,'y'),(2,'y');"},
      {"null", schema + "INSERT INTO t VALUES (NULL,'x'),(2,'y'),(2,'y');"},
      {"a duplicate row", schema + "INSERT INTO t VALUES (1,'x'),(2,'y'),(2,'y'),(2,'y');"},
      {"a missing duplicate", schema + "INSERT INTO t VALUES (1,'x'),(2,'y');"},
      {"schema text", "CREATE TABLE t(a,  b); INSERT INTO t VALUES (1,'x'),(2,'y'),(2,'y');"},
      {"an index", schema + "CREATE INDEX ta ON t(a); INSERT INTO t VALUES (1,'x'),(2,'y'),(2,'y');"},
  };
  for (const auto& c : different) EXPECT_NE(base, fingerprint_of(c.script)) << c.what;
}

// The table's name is we"ird, with the quote doubled inside the SQL identifier. The schemas are
// identical and only the row differs, so equal fingerprints would mean that the table had been
// skipped when the rows were read.
TEST(Fingerprint, TableNameWithQuote) {
  auto one = fingerprint_of("CREATE TABLE \"we\"\"ird\"(v); INSERT INTO \"we\"\"ird\" VALUES (1);");
  auto two = fingerprint_of("CREATE TABLE \"we\"\"ird\"(v); INSERT INTO \"we\"\"ird\" VALUES (2);");
  EXPECT_NE(one, two) << "the rows of the table are read";
}

// One database with what a naive copy loses. The sequence of events is set to 9000 although its
// highest id is 500, so re-inserting the rows alone would not restore it. In plain_rows the rows
// b, a, b lose rowid 1 and gain c, which leaves a, b, c at rowids 2 to 4. Even x go to u1 and odd
// x to u2, 250 events each. randomblob makes every run different, so a copy can be compared only
// with the very source it came from.
const char* const kRichSchema =
    "PRAGMA user_version=60; PRAGMA application_id=1363433793;"
    "CREATE TABLE users(id TEXT PRIMARY KEY, name TEXT NOT NULL UNIQUE);"
    "CREATE TABLE events(id INTEGER PRIMARY KEY AUTOINCREMENT, user_id TEXT REFERENCES users(id), what TEXT,"
    " amount REAL, raw BLOB);"
    "CREATE TABLE plain_rows(v TEXT);"
    "CREATE TABLE \"odd\"\"name\"(v);"
    "CREATE INDEX events_user ON events(user_id);"
    "CREATE VIEW named_events AS SELECT e.id, u.name, e.what FROM events e JOIN users u ON u.id = e.user_id;"
    "CREATE TRIGGER events_guard BEFORE DELETE ON events BEGIN SELECT RAISE(ABORT, 'Append-only audit'); END;"
    "CREATE VIRTUAL TABLE notes USING fts5(body, tokenize='unicode61 remove_diacritics 2');"
    "INSERT INTO users VALUES ('u1','Élodie'),('u2','Marc');"
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<500)"
    " INSERT INTO events(user_id, what, amount, raw) SELECT CASE x % 2 WHEN 0 THEN 'u1' ELSE 'u2' END,"
    " 'event ' || x, x / 3.0, randomblob(50) FROM c;"
    "DELETE FROM sqlite_sequence; INSERT INTO sqlite_sequence VALUES ('events', 9000);"
    "INSERT INTO plain_rows VALUES ('b'),('a'),('b');"
    "INSERT INTO \"odd\"\"name\" VALUES (x'00ff');"
    "INSERT INTO notes(body) VALUES ('relevé de poste'),('autre relevé'),('rien');"
    "DELETE FROM plain_rows WHERE rowid = 1; INSERT INTO plain_rows VALUES ('c');"
    "ANALYZE;";

TEST(SealedExport, PlainDatabaseBecomesAnEqualEncryptedCopy) {
  test::TempDir dir;
  auto source = open_plain_connection(dir / "plain.db");
  ASSERT_TRUE(source);
  ASSERT_TRUE(source->execute_batch(kRichSchema));
  // The export then has to work on a connection that enforces foreign keys, with events.user_id
  // referring to users.
  ASSERT_TRUE(source->execute_batch("PRAGMA foreign_keys=ON"));
  auto key = test::make_key(50);
  auto exported = sealed_export(*source, key, dir / "sealed.db");
  ASSERT_TRUE(exported) << exported.error().diagnostic();
  // The target is attached to the source's connection while it is written. SQLite refuses a second
  // attachment under a name in use, so a schema left behind would block the next export.
  EXPECT_EQ(rows(*source, "SELECT count(*) FROM pragma_database_list WHERE name='sealed_backup'"), "0") << "detached";

  auto copy = open_keyed_connection(key, dir / "sealed.db");
  ASSERT_TRUE(copy) << copy.error().diagnostic();
  // Compared with the live source, not with a second run of the script, whose random blobs would
  // differ. The checks after it name the single properties, so a failure tells which one was lost.
  EXPECT_EQ(*database_fingerprint(*copy), *database_fingerprint(*source));
  EXPECT_EQ(rows(*copy, "PRAGMA user_version"), "60");
  EXPECT_EQ(rows(*copy, "PRAGMA application_id"), "1363433793");
  // The view joins events to users: Élodie is u1, who has the even x from 2 to 500, hence 250.
  EXPECT_EQ(rows(*copy, "SELECT count(*) FROM named_events WHERE name='Élodie'"), "250");
  // The tokenizer strips diacritics, so releve finds both notes with relevé and not the third.
  // This needs a working full-text index in the copy, not just the text of the notes.
  EXPECT_EQ(rows(*copy, "SELECT count(*) FROM notes WHERE notes MATCH 'releve'"), "2");
  EXPECT_EQ(rows(*copy, "SELECT seq FROM sqlite_sequence"), "9000");
  EXPECT_EQ(rows(*copy, "SELECT group_concat(v) FROM (SELECT v FROM plain_rows ORDER BY v)"), "a,b,c");
  // A row trigger fires only for a row that exists, so this answer needs both the trigger and
  // event 1 in the copy.
  EXPECT_EQ(rows(*copy, "DELETE FROM events WHERE id=1"), "error: Append-only audit");
  // The stock shell knows no key and finds no SQLite header in the first page. It reports that on
  // stderr, hence the redirection.
  EXPECT_EQ(test::command_output("sqlite3 '" + (dir / "sealed.db").string() + "' 'PRAGMA user_version' 2>&1")
                .find("file is not a database") != std::string::npos,
            true);
}

// In an SQLite URI a question mark starts the parameters, a hash the fragment and a percent sign
// an escape. A path put into a URI unescaped would name another file, and the open by the same
// path below would not find the row.
TEST(SealedExport, FromAnInMemoryDatabaseAndAnOddPath) {
  test::TempDir dir;
  auto source = open_plain_connection(":memory:");
  ASSERT_TRUE(source);
  ASSERT_TRUE(source->execute_batch("CREATE TABLE t(v); INSERT INTO t VALUES ('mémoire');"));
  auto key = test::make_key(55);
  const fs::path destination = dir / "a file?with #odd%chars.db";
  ASSERT_TRUE(sealed_export(*source, key, destination));
  auto copy = open_keyed_connection(key, destination);
  ASSERT_TRUE(copy);
  EXPECT_EQ(rows(*copy, "SELECT v FROM t"), "mémoire");
}

TEST(SealedExport, KeyedDatabaseAndItsFailures) {
  test::TempDir dir;
  auto key = test::make_key(60);
  // The file does not exist yet, so the keyed open creates it and the script writes it encrypted
  // from the first page.
  auto source = open_keyed_connection(key, dir / "profile.db");
  ASSERT_TRUE(source);
  ASSERT_TRUE(source->execute_batch(kRichSchema));
  ASSERT_TRUE(sealed_export(*source, key, dir / "backup.db"));
  auto copy = open_keyed_connection(key, dir / "backup.db");
  ASSERT_TRUE(copy);
  EXPECT_EQ(*database_fingerprint(*copy), *database_fingerprint(*source));

  // The four failures below have different causes but must all give this one error, so the caller
  // learns nothing more from it than that the encrypted storage failed.
  const AppError encrypted = AppError::storage(std::string(kEncryptedStorageMessage));
  // Into an existing database: the copy cannot be made, the source keeps working.
  EXPECT_EQ(sealed_export(*source, key, dir / "backup.db").error(), encrypted);
  EXPECT_EQ(sealed_export(*source, key, dir / "absent" / "x.db").error(), encrypted);
  // SQLite itself would accept an empty name in ATTACH and open a temporary database, so the
  // export has to turn it down rather than report a backup that exists nowhere.
  EXPECT_EQ(sealed_export(*source, key, "").error(), encrypted);
  // The byte 0xFF never occurs in valid UTF-8, the encoding SQLite expects of its text. The dot
  // after it ends the hex escape in the literal.
  EXPECT_EQ(sealed_export(*source, key, dir / "bad-\xff.db").error(), encrypted);
  // Counted after all four failures: none of them may leave the target attached. The next check
  // shows that the source can still be read in full.
  EXPECT_EQ(rows(*source, "SELECT count(*) FROM pragma_database_list WHERE name='sealed_backup'"), "0");
  EXPECT_EQ(rows(*source, "SELECT count(*) FROM events"), "500");
}

TEST(AttachKey, AsSqlcipherHasIt) {
  test::TempDir dir;
  const std::string main_key = test::key_text(70);
  const std::string other_key = test::key_text(71);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2((dir / "main.db").c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            cipher::ensure_registered()),
            SQLITE_OK);
  // The key is given before any other statement, since the CREATE TABLE that follows already
  // writes pages of the file.
  EXPECT_EQ(rows(db, "PRAGMA key = \"" + main_key + "\""), "ok");
  EXPECT_EQ(rows(db, "CREATE TABLE t(v)"), "");
  EXPECT_EQ(rows(db, "INSERT INTO t VALUES ('from main')"), "");

  // A bound key, as the sealed export binds it.
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "ATTACH DATABASE ?1 AS other KEY ?2", -1, &stmt, nullptr), SQLITE_OK);
  // SQLITE_TRANSIENT makes SQLite take its own copy. The path is a temporary that is gone at the
  // end of this line, well before the statement is stepped.
  sqlite3_bind_text(stmt, 1, (dir / "other.db").c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(stmt, 2, other_key.c_str(), -1, SQLITE_TRANSIENT);
  EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
  // Finalized before going on: sqlite3_close refuses to close a connection that still has an open
  // statement.
  sqlite3_finalize(stmt);
  EXPECT_TRUE(cipher::is_keyed(db, "other"));
  // sqlcipher_export copies the main database into the named schema and returns NULL, which the
  // helper prints as text. What it copied is checked further down by reading the row back.
  EXPECT_EQ(rows(db, "SELECT sqlcipher_export('other')"), "NULL");
  // No KEY clause: the main database's key; KEY '': a plain file.
  EXPECT_EQ(rows(db, "ATTACH '" + (dir / "same.db").string() + "' AS same"), "");
  EXPECT_EQ(rows(db, "SELECT sqlcipher_export('same')"), "NULL");
  EXPECT_EQ(rows(db, "ATTACH '" + (dir / "clear.db").string() + "' AS clear KEY ''"), "");
  EXPECT_FALSE(cipher::is_keyed(db, "clear"));
  EXPECT_EQ(rows(db, "SELECT sqlcipher_export('clear')"), "NULL");
  EXPECT_EQ(rows(db, "SELECT v FROM other.t"), "from main");
  // All three are detached here, because other.db is attached again below under other names and
  // with other keys.
  EXPECT_EQ(rows(db, "DETACH other"), "");
  EXPECT_EQ(rows(db, "DETACH same"), "");
  EXPECT_EQ(rows(db, "DETACH clear"), "");
  // A literal key, and a wrong one.
  EXPECT_EQ(rows(db, "ATTACH '" + (dir / "other.db").string() + "' AS again KEY \"" + other_key + "\""), "");
  EXPECT_EQ(rows(db, "SELECT v FROM again.t"), "from main");
  // The wrong key must fail the ATTACH itself, not the first read after it. The error names the
  // file and does not mention the key.
  EXPECT_EQ(rows(db, "ATTACH '" + (dir / "other.db").string() + "' AS wrong KEY \"" + main_key + "\""),
            "error: unable to open database: " + (dir / "other.db").string());
  EXPECT_EQ(rows(db, "SELECT count(*) FROM pragma_database_list WHERE name='wrong'"), "0");
  // A key written as an expression gets the same answer as the wrong key above.
  EXPECT_EQ(rows(db, "ATTACH '" + (dir / "other.db").string() + "' AS expr KEY 'x' || 'y'"),
            "error: unable to open database: " + (dir / "other.db").string());
  sqlite3_close(db);

  EXPECT_EQ(test::command_output("sqlite3 '" + (dir / "clear.db").string() + "' 'SELECT v FROM t'"), "from main\n");
  // same.db was attached without a key of its own. That make_key(70) opens it shows that it took
  // the main database's key, which was given as key_text(70).
  auto same = open_keyed_connection(test::make_key(70), dir / "same.db");
  ASSERT_TRUE(same) << same.error().diagnostic();
  EXPECT_EQ(rows(*same, "SELECT v FROM t"), "from main");
}

TEST(VacuumInto, AnEncryptedDatabaseIsCopiedEncryptedWithItsKey) {
  test::TempDir dir;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2((dir / "main.db").c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            cipher::ensure_registered()),
            SQLITE_OK);
  EXPECT_EQ(rows(db, "PRAGMA key = \"" + test::key_text(72) + "\""), "ok");
  EXPECT_EQ(rows(db, "CREATE TABLE t(v)"), "");
  EXPECT_EQ(rows(db, "INSERT INTO t VALUES ('secret')"), "");
  EXPECT_EQ(rows(db, "VACUUM INTO '" + (dir / "copy.db").string() + "'"), "");
  // The same request with a leading comment, in lower case and with the schema named: whether the
  // copy is encrypted must not depend on how the statement is spelled.
  EXPECT_EQ(rows(db, "/* a copy */ vacuum main into '" + (dir / "copy2.db").string() + "'"), "");
  sqlite3_close(db);
  for (const char* name : {"copy.db", "copy2.db"}) {
    // Plain sqlite3 sees no database; the key opens it.
    EXPECT_NE(test::command_output("sqlite3 '" + (dir / name).string() + "' 'SELECT v FROM t' 2>&1"), "secret\n") << name;
    // VACUUM INTO has no place for a key, so the copy must have taken over that of its source,
    // number 72.
    auto copy = open_keyed_connection(test::make_key(72), dir / name);
    ASSERT_TRUE(copy) << copy.error().diagnostic();
    EXPECT_EQ(rows(*copy, "SELECT v FROM t"), "secret") << name;
  }
  // A plain database still vacuums into a plain copy.
  ASSERT_EQ(sqlite3_open_v2((dir / "plain.db").c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            cipher::ensure_registered()),
            SQLITE_OK);
  EXPECT_EQ(rows(db, "CREATE TABLE t(v)"), "");
  EXPECT_EQ(rows(db, "INSERT INTO t VALUES ('open')"), "");
  EXPECT_EQ(rows(db, "VACUUM INTO '" + (dir / "plain-copy.db").string() + "'"), "");
  sqlite3_close(db);
  EXPECT_EQ(test::command_output("sqlite3 '" + (dir / "plain-copy.db").string() + "' 'SELECT v FROM t'"), "open\n");
}

// A first transaction larger than the cache keeps (cache_spill, 16,384 pages): SQLite writes pages of the new
// file before its first one, which the file then holds as zeros until the commit. So does the copy VACUUM INTO
// writes.
TEST(VacuumInto, A70MegabyteKeyedDatabaseGivesACopyTheProductOpens) {
  test::TempDir dir;
  const ProfileKey key = test::make_key(74);
  {
    auto db = open_keyed_connection(key, dir / "main.db");
    ASSERT_TRUE(db) << db.error().diagnostic();
    // 18,000 blobs of 4,000 bytes make 72,000,000 bytes. The explicit BEGIN and COMMIT keep the
    // table and its rows in a single transaction, which is what forces pages out before the
    // commit.
    const auto made = db->execute_batch(
        "BEGIN; CREATE TABLE t(n INTEGER PRIMARY KEY, v BLOB);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<18000) "
        "INSERT INTO t SELECT i, randomblob(4000) FROM n; COMMIT;");
    ASSERT_TRUE(made) << made.error().text();
    // Guards the premise of the test: above 17,500 pages the database is surely past the 16,384 at
    // which the cache spills. With fewer the test could pass without reaching that path.
    EXPECT_GT(std::stoll(rows(*db, "PRAGMA page_count")), 17'500);
    // A cheap digest that does not depend on row order. hex turns the first byte into two digits
    // and unicode takes the code of the first: 0xA7 gives 'A7', then 65. The sum of the lengths
    // must come to 72,000,000.
    const std::string digest = rows(*db, "SELECT sum(length(v)), sum(unicode(hex(substr(v,1,1)))) FROM t");
    EXPECT_EQ(rows(*db, "VACUUM INTO '" + (dir / "copy.db").string() + "'"), "");
    // The export the migration backups take goes through the same writes.
    ASSERT_TRUE(sealed_export(*db, key, dir / "export.db"));
    for (const char* name : {"copy.db", "export.db"}) {
      SCOPED_TRACE(name);
      EXPECT_GT(fs::file_size(dir / name), 70'000'000u);
      // The product's own open: key, first read and the integrity check of every page.
      auto copy = open_keyed_connection(key, dir / name);
      ASSERT_TRUE(copy) << copy.error().diagnostic();
      EXPECT_EQ(rows(*copy, "SELECT sum(length(v)), sum(unicode(hex(substr(v,1,1)))) FROM t"), digest);
      EXPECT_EQ(rows(*copy, "SELECT count(*) FROM t"), "18000");
    }
  }
  // And a wrong key still changes nothing in either.
  for (const char* name : {"copy.db", "export.db"}) {
    // The connection that made both files is closed by now, so any difference in the bytes would
    // come from the refused open.
    const auto before = test::read_bytes(dir / name);
    EXPECT_FALSE(open_keyed_connection(test::make_key(75), dir / name)) << name;
    EXPECT_TRUE(test::read_bytes(dir / name) == before) << name;
  }
}

}  // namespace
}  // namespace unit_database_cipher_export
}  // namespace qv::database

#include "database/schema/database.hpp"
#include "database/schema/migrations.hpp"

namespace qv::database {
namespace unit_database_cipher_export {

namespace {

TEST(SealedExport, MigrationOfAKeyedProfileKeepsAnEncryptedVerifiedBackup) {
  test::TempDir dir;
  fs::create_directories(dir / "profile");
  auto key = std::make_shared<const ProfileKey>(test::make_key(80));
  // Registered before the first open, because open_connection picks the key by the folder of the
  // path. Without an entry the profile would be created as a plain file.
  ASSERT_TRUE(register_profile_key(dir / "profile", key));
  const fs::path db = dir / "profile" / "profile.sqlite";
  {
    auto conn = open_connection(db);
    ASSERT_TRUE(conn) << conn.error().diagnostic();
    ASSERT_TRUE(ensure_schema_migrations(*conn));
    ASSERT_TRUE(conn->execute_batch("PRAGMA foreign_keys=OFF;"));
    auto tx = conn->transaction();
    ASSERT_TRUE(tx);
    // Stops at version 30 to leave an older profile behind. Closing the connection at the end of
    // the block hands a settled file to open_database, which brings it up to kSchemaVersion.
    auto applied = apply_migrations(*conn, 0, 30);
    ASSERT_TRUE(applied) << applied.error().text();
    ASSERT_TRUE(tx->commit());
  }
  auto opened = open_database(db);
  ASSERT_TRUE(opened) << opened.error().diagnostic();
  EXPECT_EQ(rows(*opened, "SELECT max(version) FROM schema_migrations"), std::to_string(kSchemaVersion));
  EXPECT_TRUE(cipher::is_keyed(opened->handle(), "main"));

  std::vector<fs::path> backups;
  for (const auto& e : fs::directory_iterator(dir / "profile" / "migration-backups")) {
    // Other kinds of file in the backup folder are passed over; only the databases are counted.
    if (e.path().extension() == ".sqlite") backups.push_back(e.path());
  }
  // An assertion rather than an expectation, since the lines below read the first element.
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_NE(test::command_output("sqlite3 '" + backups[0].string() + "' 'PRAGMA user_version' 2>&1")
                .find("file is not a database"),
            std::string::npos);
  auto backup = open_keyed_connection(*key, backups[0]);
  ASSERT_TRUE(backup) << backup.error().diagnostic();
  // Still 30, not the current version: the backup holds the state from before the migration.
  EXPECT_EQ(rows(*backup, "SELECT max(version) FROM schema_migrations"), "30");
}

}  // namespace
}  // namespace unit_database_cipher_export
}  // namespace qv::database
