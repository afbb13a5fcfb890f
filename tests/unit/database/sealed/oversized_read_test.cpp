// A plain file larger than the read limit is told so, not reported as damaged storage.

#include <fcntl.h>
#include <unistd.h>

#include "database/sealed/protected_files.hpp"
#include "database/sealed/sealed_blob.hpp"
#include "test_support.hpp"

namespace qv::database::testing {
namespace unit_database_sealed_oversized_read {

namespace {

using OversizedReadTest = ScratchTest;

TEST_F(OversizedReadTest, PlainFileOverTheLimitIsAValidationNamingIt) {
  auto path = dir_ / "picked.pdf";
  // A sparse file: the size alone decides, nothing is read.
  {
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 104'857'601), 0);
    ::close(fd);
  }
  auto over = read_sealed_object(path, 104'857'600);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), AppError::validation("Fichier trop volumineux : 100 Mo au maximum."));

  put_file(path, pattern(4'096));
  EXPECT_EQ(read_sealed_object(path, 4'096).value(), pattern(4'096));
  EXPECT_EQ(read_sealed_object(path, 4'095).error().message(), "Fichier trop volumineux : 3 Ko au maximum.");
  EXPECT_EQ(file_too_large_error(5'000'000).message(), "Fichier trop volumineux : 4,7 Mo au maximum.");

  // Nothing here is sealed: a missing file is a local file that cannot be read, a folder or a link is said
  // to be one; none is reported as damaged encrypted storage.
  EXPECT_EQ(read_sealed_object(dir_ / "missing", 10).error(),
            AppError::storage("Impossible de lire ou conserver le fichier local. Vérifiez son accès."));
  EXPECT_EQ(read_sealed_object(dir_, 10).error(), AppError::validation(std::string(kNotRegularFileMessage)));
  fs::create_symlink(path, dir_ / "lien");
  EXPECT_EQ(read_sealed_object(dir_ / "lien", 10'000).error(), AppError::validation(std::string(kLinkRefusedMessage)));
}

TEST_F(OversizedReadTest, SealedObjectOverTheLimitStaysAStorageError) {
  auto profile = dir_ / "p";
  fs::create_directory(profile);
  ASSERT_TRUE(register_profile_key(profile, make_profile_key(key_record(1, 2))));
  auto path = profile / "obj";
  ASSERT_TRUE(write_file_atomic(path, seal_for_path(path, pattern(70'000, 3)).value()));
  auto over = read_sealed_object(path, 69'999);
  ASSERT_FALSE(over);
  EXPECT_TRUE(is_encrypted_storage_error(over.error()));
}

}  // namespace
}  // namespace unit_database_sealed_oversized_read
}  // namespace qv::database::testing
