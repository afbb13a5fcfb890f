// Every connection the program opens commits durably ("synchronous=EXTRA": a commit returns once its journal's
// removal is on the disk): plain files and the in-memory database, keyed files once keyed, databases opened for
// the program's use, and a database attached to one. The power-cut tests show what it keeps; this holds the
// setting on each way of opening.

#include <array>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cipher_test_support.hpp"
#include "database/cipher/cipher_vfs.hpp"
#include "database/cipher/profile_key.hpp"
#include "database/schema/database.hpp"
#include "database/sql/connection.hpp"
#include "support/temp_dir.hpp"

namespace qv::database {
namespace unit_database_cipher_durable_commits {

namespace {

namespace fs = std::filesystem;
using test::rows;

constexpr const char* kExtra = "3";

TEST(DurableCommits, EveryWayOfOpeningCommitsDurably) {
  test::TempDir dir, profile;
  const auto key = test::make_key(9);
  std::array<std::uint8_t, 32> bytes{}, id{};
  std::iota(bytes.begin(), bytes.end(), 9);
  ASSERT_TRUE(register_profile_key(profile.path(), std::make_shared<const ProfileKey>(bytes, id)));
  struct Case {
    std::string name;
    std::function<DbResult<Connection>()> open;
  };
  const auto app = [](Result<Connection> r) -> DbResult<Connection> {
    if (!r) return db_fail(DbError::own(DbError::Kind::Path, r.error().message()));
    return std::move(*r);
  };
  const std::vector<Case> cases = {
      {"a raw open of a file", [&] { return Connection::open(dir / "raw.sqlite"); }},
      {"a raw open of the in-memory database", [] { return Connection::open(":memory:"); }},
      {"a plain file", [&] { return open_plain_connection(dir / "plain.sqlite"); }},
      {"the in-memory database", [] { return open_plain_connection(":memory:"); }},
      {"a keyed file", [&] { return app(open_keyed_connection(key, dir / "keyed.sqlite")); }},
      {"a file under a profile key", [&] { return app(open_connection(profile / "profil.sqlite")); }},
      {"the program's database", [&] { return app(open_database(dir / "quentrovia.sqlite")); }},
      {"a profile's database", [&] { return app(open_database(profile / "quentrovia.sqlite")); }},
  };
  for (const auto& c : cases) {
    auto conn = c.open();
    ASSERT_TRUE(conn) << c.name << ": " << conn.error().text();
    EXPECT_EQ(rows(*conn, "PRAGMA synchronous"), kExtra) << c.name;
  }
}

TEST(DurableCommits, AKeyedFileIsSetOnceKeyedAndAnAttachedDatabaseOnAsking) {
  test::TempDir dir;
  // Before its key a keyed file cannot be read, and the setting reads the schema: the open leaves it to the caller.
  auto later = Connection::open(dir / "later.sqlite", cipher::ensure_registered(), Connection::Commits::DurableOnceKeyed);
  ASSERT_TRUE(later);
  EXPECT_EQ(rows(*later, "PRAGMA synchronous"), "2");
  ASSERT_TRUE(later->make_commits_durable());
  EXPECT_EQ(rows(*later, "PRAGMA synchronous"), kExtra);

  // An attached database keeps SQLite's own setting until it is asked, whatever its name.
  ASSERT_TRUE(later->execute_batch("ATTACH '" + (dir / "other.sqlite").string() + "' AS \"copie \"\"1\"\"\""));
  EXPECT_EQ(rows(*later, "PRAGMA \"copie \"\"1\"\"\".synchronous"), "2");
  ASSERT_TRUE(later->make_commits_durable("copie \"1\""));
  EXPECT_EQ(rows(*later, "PRAGMA \"copie \"\"1\"\"\".synchronous"), kExtra);
  EXPECT_FALSE(later->make_commits_durable("absente"));
}

}  // namespace
}  // namespace unit_database_cipher_durable_commits
}  // namespace qv::database
