// The stored-object read past its limit, plain or sealed: one answer, the encrypted-storage error.

#include <fcntl.h>
#include <unistd.h>

#include "database/sealed/protected_files.hpp"
#include "database/sealed/sealed_blob.hpp"
#include "test_support.hpp"

namespace qv::database::testing {
namespace unit_database_sealed_oversized_read {

namespace {

using OversizedReadTest = ScratchTest;

TEST_F(OversizedReadTest, APlainFileOverTheLimitAndEveryPathThatIsNoFileGetTheOneStorageAnswer) {
  auto path = dir_ / "picked.pdf";
  // A sparse file: the size alone decides, nothing is read.
  {
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // The length is one byte more than the limit of 104,857,600 passed below, so the refusal is
    // tried at its exact edge.
    ASSERT_EQ(::ftruncate(fd, 104'857'601), 0);
    ::close(fd);
  }
  EXPECT_TRUE(is_encrypted_storage_error(read_sealed_object(path, 104'857'600).error()));

  put_file(path, pattern(4'096));
  EXPECT_EQ(read_sealed_object(path, 4'096).value(), pattern(4'096));
  // The limit is inclusive: the same 4,096 bytes pass at 4,096 and are refused at 4,095.
  EXPECT_TRUE(is_encrypted_storage_error(read_sealed_object(path, 4'095).error()));
  fs::create_symlink(path, dir_ / "lien");
  // The link leads to a file well within 10,000 bytes, so only its being a link can refuse it.
  // /dev/zero reports a size of 0 but never ends, so a check of the size alone would let it
  // through.
  for (const fs::path& refused : {dir_ / "missing", dir_, dir_ / "lien", fs::path("/dev/zero")}) {
    EXPECT_TRUE(is_encrypted_storage_error(read_sealed_object(refused, 10'000).error())) << refused;
  }
}

TEST_F(OversizedReadTest, SealedObjectOverTheLimitStaysAStorageError) {
  auto profile = dir_ / "p";
  fs::create_directory(profile);
  // seal_for_path is given a path and no key, so the folder's key has to be registered first.
  ASSERT_TRUE(register_profile_key(profile, make_profile_key(key_record(1, 2))));
  auto path = profile / "obj";
  ASSERT_TRUE(write_file_atomic(path, seal_for_path(path, pattern(70'000, 3)).value()));
  // The limit counts the 70,000 bytes that were sealed, not the longer blob on disk, so 69,999 is
  // one too few.
  auto over = read_sealed_object(path, 69'999);
  ASSERT_FALSE(over);
  EXPECT_TRUE(is_encrypted_storage_error(over.error()));
}

}  // namespace
}  // namespace unit_database_sealed_oversized_read
}  // namespace qv::database::testing
