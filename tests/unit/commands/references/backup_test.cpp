// The library backup of a profile whose objects are sealed: the backup folder takes the same key, so its
// objects are sealed too and read back with it; refusals write nothing.

#include <fstream>

#include <gtest/gtest.h>

#include "commands/references/inspect_pdf.hpp"
#include "commands/references/library.hpp"
#include "database/cipher/profile_key.hpp"
#include "database/sealed/protected_files.hpp"
#include "database/sealed/reference_objects.hpp"
#include "database/sealed/sealed_blob.hpp"
#include "database/schema/database.hpp"
#include "domain/encoding.hpp"
#include "support/temp_dir.hpp"

namespace unit_commands_references_backup {
namespace {

namespace fs = std::filesystem;

// The key is registered for the profile folder before the object is stored there and before the
// backup runs. Both session users share the same database and the same destination, so the refused
// attempt has to come first, while an untouched destination can still be checked.
TEST(ReferenceBackup, SealedProfileGivesASealedBackupAndRefusalsLeaveNothing) {
  qv::test::TempDir profile{"profil"}, destination{"dest"};
  std::array<std::uint8_t, 64> record{};
  // The bytes count down from 200 to 137, so no two of the 64 are equal.
  for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<std::uint8_t>(200 - i);
  ASSERT_TRUE(qv::database::register_profile_key(
      profile.path(), std::make_shared<const qv::database::ProfileKey>(std::span<const std::uint8_t, 64>(record))));
  auto opened = qv::database::open_database(":memory:");
  ASSERT_TRUE(opened);
  auto& conn = *opened;
  const std::string pdf = "%PDF-1.4 sauvegarde";
  const std::string digest = qv::sha256_hex(std::string_view(pdf));
  const fs::path objects = profile.path() / "reference-objects";
  ASSERT_TRUE(qv::database::store_reference_object(
      objects, digest, {reinterpret_cast<const std::uint8_t*>(pdf.data()), pdf.size()}));
  // Both rows carry the same digest but differ in version and original name, which sets up the
  // single-object check at the end. The user row goes in first because the file rows name it in
  // created_by.
  ASSERT_TRUE(conn.execute_batch(
      "INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) VALUES"
      "('u1','Alice','Martin','alice','x','admin','t');"
      "INSERT INTO reference_files(id,number,title,version,version_date,kind,category,pages,sha256,original_name,"
      "notes,created_by,created_at) VALUES('f1','IN 1','A','1','','document','',1,'" + digest + "','a.pdf','','u1','t'),"
      "('f2','IN 1','A','2','','document','',1,'" + digest + "','b.pdf','','u1','t')"));

  qv::ProcessState process;
  const qv::SessionUser technician{.id = "u1", .role = qv::Role::Technician};
  // The stored row for u1 has the role admin while this session says Technician, so the refusal
  // follows the session's role and not the row.
  auto refused = qv::commands::references::write_reference_backup(conn, objects, technician, destination.path(), process);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), qv::commands::references::kAdminOnlyMessage);
  EXPECT_TRUE(fs::is_empty(destination.path()));

  const qv::SessionUser admin{.id = "u1", .role = qv::Role::Admin};
  auto folder = qv::commands::references::write_reference_backup(conn, objects, admin, destination.path(), process);
  ASSERT_TRUE(folder) << folder.error().message();
  const fs::path copy = *folder / "reference-objects" / (digest + ".pdf");
  // Read as raw bytes, without unsealing, to see the form the copy has on disk.
  std::ifstream in(copy, std::ios::binary);
  const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(stored.starts_with(qv::database::kSealedMagic));
  // The call is given the copy's path and neither a key nor the profile's path, so the backup
  // folder must have its own way to the key.
  auto clear = qv::database::read_sealed_object(copy, 1000);
  ASSERT_TRUE(clear);
  EXPECT_EQ(std::string(clear->begin(), clear->end()), pdf);
  // Two rows, one digest: one object.
  EXPECT_EQ(std::distance(fs::directory_iterator(*folder / "reference-objects"), fs::directory_iterator()), 1);
  EXPECT_TRUE(fs::exists(*folder / "quentrovia.sqlite"));
  // One event in total: the technician's refused attempt adds none under this action.
  EXPECT_EQ(*conn.query_row<std::int64_t>("SELECT count(*) FROM audit_events WHERE action='reference_backup_created'"), 1);
}

}  // namespace

}  // namespace unit_commands_references_backup
