// The Excel copy of a maintenance sheet must land outside the protected profile: the test compares resolved
// paths, so neither a link nor ".." smuggles the copy into the profile folder.

#include <filesystem>

#include <gtest/gtest.h>

#include "commands/ite/maintenance.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using qv::commands::ite::path_inside;

TEST(IteExcelCopy, ProfileFolderComparedResolved) {
  qv::test::TempDir dir("ite-copy");
  const fs::path profile = dir.path() / "profile";
  fs::create_directories(profile / "sub");
  fs::create_directories(dir.path() / "out");
  fs::create_directory_symlink(profile, dir.path() / "link");
  EXPECT_TRUE(path_inside(profile / "copie.xlsx", profile));
  EXPECT_TRUE(path_inside(profile, profile));
  EXPECT_TRUE(path_inside(dir.path() / "out" / ".." / "profile" / "sub" / "copie.xlsx", profile));
  EXPECT_TRUE(path_inside(dir.path() / "link" / "copie.xlsx", profile));
  EXPECT_FALSE(path_inside(dir.path() / "out" / "copie.xlsx", profile));
  EXPECT_FALSE(path_inside(dir.path() / "profile2" / "copie.xlsx", profile));  // a prefix of the text only
}

}  // namespace
