/*
 * Checks how a profile key is laid out, how database paths are brought to one form and how the key
 * for a path is found. The registry lookup rests on the canonical form, so the tests of links and
 * missing files also cover what the lookup needs. The registry is reached through free functions,
 * with no object to reset, so its entries are made under a fresh temporary folder. Keys found
 * there are compared as shared pointers, which tells the very registered object from an equal one.
 */
#include "database/cipher/profile_key.hpp"

#include <array>
#include <numeric>

#include <gtest/gtest.h>

#include "test_util.hpp"

namespace qv::database {
namespace unit_database_cipher_profile_key {

namespace {

namespace fs = std::filesystem;

// Counts up from the given value, so different arguments give different keys: 1 fills the key with
// 1 to 32 and the identifier with 101 to 132.
SharedProfileKey key_filled(std::uint8_t first) {
  std::array<std::uint8_t, 32> key{};
  std::array<std::uint8_t, 32> id{};
  std::iota(key.begin(), key.end(), first);
  std::iota(id.begin(), id.end(), static_cast<std::uint8_t>(first + 100));
  return std::make_shared<const ProfileKey>(key, id);
}

TEST(ProfileKey, HoldsKeyThenIdentifier) {
  std::array<std::uint8_t, 64> record{};
  std::iota(record.begin(), record.end(), 0);
  ProfileKey key{std::span<const std::uint8_t, 64>(record)};
  EXPECT_EQ(key.key()[0], 0);
  EXPECT_EQ(key.key()[31], 31);
  EXPECT_EQ(key.key_id()[0], 32);
  EXPECT_EQ(key.key_id()[31], 63);
}

TEST(CanonicalPath, ResolvesLinksAndMissingFiles) {
  test::TempDir dir;
  fs::create_directories(dir / "real");
  fs::create_directory_symlink(dir / "real", dir / "link");
  EXPECT_EQ(canonical_path(dir / "link"), dir / "real");
  // A missing file takes the canonical form of its parent.
  EXPECT_EQ(canonical_path(dir / "link" / "missing.db"), dir / "real" / "missing.db");
  EXPECT_EQ(canonical_path(":memory:"), fs::path(":memory:"));
  EXPECT_EQ(canonical_path("relative-missing.db"), fs::path("relative-missing.db"));
  // Here the parent is missing too, so there is nothing to resolve and the path comes back as
  // given.
  EXPECT_EQ(canonical_path(dir / "nowhere" / "x.db"), dir / "nowhere" / "x.db");
}

TEST(CheckDatabasePath, Cases) {
  test::TempDir dir;
  fs::create_directories(dir / "real");
  fs::create_directory_symlink(dir / "real", dir / "link");

  auto empty = check_database_path("");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().kind, PathError::Kind::InvalidInput);
  EXPECT_EQ(empty.error().message, "cannot make an empty path absolute");

  auto root = check_database_path("/");
  ASSERT_FALSE(root);
  EXPECT_EQ(root.error().message, "Database parent missing");

  // The path ends in two dots, which names a folder and not a file.
  auto dotdot = check_database_path(dir / "real" / "..");
  ASSERT_FALSE(dotdot);
  EXPECT_EQ(dotdot.error().message, "Database name missing");

  auto missing_parent = check_database_path(dir / "absent" / "x.db");
  ASSERT_FALSE(missing_parent);
  EXPECT_EQ(missing_parent.error().kind, PathError::Kind::System);
  EXPECT_EQ(missing_parent.error().code, std::make_error_code(std::errc::no_such_file_or_directory));

  // On success the caller gets the path with the link resolved, even though x.db itself does not
  // exist.
  auto ok = check_database_path(dir / "link" / "x.db");
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, dir / "real" / "x.db");
}

TEST(ProfileKeyRegistry, NearestFolderByWholeComponents) {
  test::TempDir dir;
  fs::create_directories(dir / "P" / "sub");
  fs::create_directories(dir / "P2");
  auto outer = key_filled(1);
  auto inner = key_filled(2);
  ASSERT_TRUE(register_profile_key(dir / "P", outer));
  ASSERT_TRUE(register_profile_key(dir / "P" / "sub", inner));

  EXPECT_EQ(profile_key_for_path(dir / "P" / "sub" / "profile.db"), inner);
  EXPECT_EQ(profile_key_for_path(dir / "P" / "profile.db"), outer);
  EXPECT_EQ(profile_key_for_path(dir / "P"), outer);
  // P2 begins with the letters of P but is another folder; comparing the paths as plain text would
  // wrongly hand out the outer key.
  EXPECT_EQ(profile_key_for_path(dir / "P2" / "profile.db"), nullptr);
  EXPECT_EQ(profile_key_for_path(dir / "profile.db"), nullptr);
  EXPECT_EQ(profile_key_for_path(":memory:"), nullptr);
  // A file that does not exist yet, named through a link, finds the key of the real folder.
  fs::create_directory_symlink(dir / "P" / "sub", dir / "alias");
  EXPECT_EQ(profile_key_for_path(dir / "alias" / "new.db"), inner);

  // Registering again replaces the key.
  auto replacement = key_filled(3);
  // The trailing dot names the same folder, so this must replace the entry for sub and not add a
  // second one.
  ASSERT_TRUE(register_profile_key(dir / "P" / "sub" / ".", replacement));
  EXPECT_EQ(profile_key_for_path(dir / "P" / "sub" / "x"), replacement);
}

}  // namespace
}  // namespace unit_database_cipher_profile_key
}  // namespace qv::database
