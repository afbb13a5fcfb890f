// What a database failure tells the user: the cause, where a retry cannot mend it, from the SQLite code, the
// errno of the system call under it and, for a file or journal the system refused to open, the state of its folder.

#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include "database/sql/connection.hpp"
#include "database/sql/io_failure.hpp"
#include "database/sql/sqlite_error.hpp"
#include "domain/log.hpp"
#include "domain/messages.hpp"
#include "support/temp_dir.hpp"
#include "support/unwritable_folder.hpp"

namespace qv::database {
namespace unit_database_sql_failure_causes {
namespace {

namespace fs = std::filesystem;

const char* name_of(FailureCause c) {
  switch (c) {
    case FailureCause::Transient: return "Transient";
    case FailureCause::DiskFull: return "DiskFull";
    case FailureCause::ReadOnly: return "ReadOnly";
    case FailureCause::Damaged: return "Damaged";
    case FailureCause::Unreadable: return "Unreadable";
  }
  return "?";
}

TEST(FailureCauses, EveryCodeAndErrnoHasItsCause) {
  qv::test::TempDir dir;
  const std::string file = (dir.path() / "quentrovia.sqlite").string();
  struct Case {
    int code;
    int system_errno;
    FailureCause cause;
  };
  const Case cases[] = {
      {SQLITE_FULL, 0, FailureCause::DiskFull},
      {SQLITE_IOERR_WRITE, ENOSPC, FailureCause::DiskFull},
      {SQLITE_IOERR_FSYNC, EDQUOT, FailureCause::DiskFull},
      {SQLITE_CANTOPEN, ENOSPC, FailureCause::DiskFull},
      {SQLITE_READONLY, 0, FailureCause::ReadOnly},
      {SQLITE_READONLY_DIRECTORY, 0, FailureCause::ReadOnly},
      {SQLITE_READONLY_ROLLBACK, 0, FailureCause::ReadOnly},
      {SQLITE_IOERR_WRITE, EROFS, FailureCause::ReadOnly},
      {SQLITE_CANTOPEN, EROFS, FailureCause::ReadOnly},
      {SQLITE_CORRUPT, 0, FailureCause::Damaged},
      {SQLITE_CORRUPT_INDEX, 0, FailureCause::Damaged},
      {SQLITE_NOTADB, 0, FailureCause::Damaged},
      // A page the disk could not read, which SQLite reports as a corrupt one.
      {SQLITE_CORRUPT, EIO, FailureCause::Unreadable},
      {SQLITE_IOERR_CORRUPTFS, EIO, FailureCause::Unreadable},
      {SQLITE_NOTADB, ENXIO, FailureCause::Unreadable},
      {SQLITE_NOTADB, EIO, FailureCause::Unreadable},
      {SQLITE_CORRUPT, ENXIO, FailureCause::Unreadable},
      {SQLITE_IOERR_WRITE, ENXIO, FailureCause::Unreadable},
      {SQLITE_CANTOPEN, EIO, FailureCause::Unreadable},
      {SQLITE_CANTOPEN, ENXIO, FailureCause::Unreadable},
      {SQLITE_CANTOPEN, EDQUOT, FailureCause::DiskFull},
      {SQLITE_IOERR_READ, 0, FailureCause::Unreadable},
      {SQLITE_IOERR_SHORT_READ, 0, FailureCause::Unreadable},
      {SQLITE_IOERR_FSYNC, EIO, FailureCause::Unreadable},
      {SQLITE_IOERR_WRITE, EIO, FailureCause::Unreadable},
      // What a retry may mend keeps the neutral sentence.
      {SQLITE_BUSY, 0, FailureCause::Transient},
      {SQLITE_LOCKED, 0, FailureCause::Transient},
      {SQLITE_CONSTRAINT_UNIQUE, 0, FailureCause::Transient},
      {SQLITE_INTERRUPT, 0, FailureCause::Transient},
      {SQLITE_READONLY_DBMOVED, 0, FailureCause::Transient},
      {SQLITE_IOERR_LOCK, 0, FailureCause::Transient},
      {SQLITE_IOERR_WRITE, EFBIG, FailureCause::Transient},
      {SQLITE_IOERR_WRITE, 0, FailureCause::Transient},
      // Refused opens in a folder that can be written: nothing the user must do.
      {SQLITE_CANTOPEN, ENOENT, FailureCause::Transient},
      {SQLITE_CANTOPEN, 0, FailureCause::Transient},
      {SQLITE_IOERR_WRITE, EACCES, FailureCause::Transient},
      {SQLITE_ERROR, 0, FailureCause::Transient},
      {0, 0, FailureCause::Transient},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + " errno " + std::to_string(c.system_errno));
    EXPECT_STREQ(name_of(failure_cause({c.code, c.system_errno, file})), name_of(c.cause));
  }
}

TEST(FailureCauses, AJournalThatCannotBeMadeInAReadOnlyFolderIsTheFolder) {
  qv::test::TempDir dir;
  const fs::path folder = dir.path() / "data";
  fs::create_directories(folder);
  const std::string file = (folder / "quentrovia.sqlite").string();
  qv::test::UnwritableFolder read_only(folder);
  if (!read_only.made) GTEST_SKIP() << "this file system cannot refuse writes to root";
  // However the system said it (the journal's open retried without creating it, a refused right).
  for (int e : {ENOENT, EACCES, EPERM, 0}) {
    SCOPED_TRACE(e);
    EXPECT_STREQ(name_of(failure_cause({SQLITE_CANTOPEN, e, file})), "ReadOnly");
  }
  EXPECT_STREQ(name_of(failure_cause({SQLITE_IOERR_WRITE, EPERM, file})), "ReadOnly");
  EXPECT_STREQ(name_of(failure_cause({SQLITE_IOERR_WRITE, 0, file})), "Transient");
}

// A file the system refused to open, in a folder that can be written: the file itself is the cause. Root, whom
// the rights do not stop, is refused by the file system's immutable flag.
TEST(FailureCauses, AFileThatCannotBeOpenedInAWritableFolderIsTheFile) {
  qv::test::TempDir dir;
  const fs::path file = dir.path() / "quentrovia.sqlite";
  std::ofstream(file) << "x";
  fs::permissions(file, fs::perms::none);
  const bool made = ::geteuid() != 0 || qv::test::set_immutable(file, true);
  const auto restore = [&] {
    if (::geteuid() == 0) qv::test::set_immutable(file, false);
    fs::permissions(file, fs::perms::owner_all);
  };
  if (!made) {
    restore();
    GTEST_SKIP() << "this file system cannot refuse a file to root";
  }
  EXPECT_STREQ(name_of(failure_cause({SQLITE_CANTOPEN, EACCES, file.string()})), "Unreadable");
  EXPECT_STREQ(name_of(failure_cause({SQLITE_CANTOPEN, 0, file.string()})), "Unreadable");
  // A file that is not there is nobody's fault.
  EXPECT_STREQ(name_of(failure_cause({SQLITE_CANTOPEN, ENOENT, (dir.path() / "absent.sqlite").string()})), "Transient");
  // Nor is a failure that names no file (an in-memory database).
  EXPECT_STREQ(name_of(failure_cause({SQLITE_CANTOPEN, EACCES, ""})), "Transient");
  restore();
  // The same file, open to all again.
  EXPECT_STREQ(name_of(failure_cause({SQLITE_CANTOPEN, EACCES, file.string()})), "Transient");
}

TEST(FailureCauses, EachCauseHasItsSentenceNamingTheFileOrTheFolder) {
  const fs::path file = "/srv/terrain/com.quentrovia.studio/quentrovia.sqlite";
  EXPECT_EQ(from_sqlite_error({SQLITE_FULL, 0, file.string()}),
            AppError::storage("Espace disque insuffisant : rien n’a été enregistré. Les données déjà enregistrées sont "
                              "conservées ; libérez de l’espace sur le disque, puis recommencez."));
  EXPECT_EQ(from_sqlite_error({SQLITE_READONLY, 0, file.string()}).message(),
            "Dossier de données en lecture seule : « /srv/terrain/com.quentrovia.studio » ne peut pas être modifié, rien "
            "n’a été enregistré. Les données déjà enregistrées sont conservées ; rendez ce dossier accessible en "
            "écriture, puis recommencez.");
  EXPECT_EQ(from_sqlite_error({SQLITE_CORRUPT, 0, file.string()}).message(),
            "Fichier de données endommagé : « /srv/terrain/com.quentrovia.studio/quentrovia.sqlite » ne peut pas être "
            "utilisé. Il est conservé tel quel ; restaurez une sauvegarde ou transmettez ce fichier à l’assistance.");
  EXPECT_EQ(from_sqlite_error({SQLITE_IOERR_READ, EIO, file.string()}).message(),
            "Fichier de données inaccessible : « /srv/terrain/com.quentrovia.studio/quentrovia.sqlite » n’a pas pu être "
            "lu ou écrit (erreur du disque ou accès refusé). Il est conservé tel quel ; vérifiez le disque et les "
            "droits d’accès, puis recommencez.");
  // An in-memory database names no file.
  EXPECT_EQ(from_sqlite_error({SQLITE_CORRUPT, 0, ""}).message(),
            "Fichier de données endommagé : ce fichier ne peut pas être utilisé. Il est conservé tel quel ; "
            "restaurez une sauvegarde ou transmettez ce fichier à l’assistance.");
  EXPECT_EQ(from_sqlite_error({SQLITE_BUSY, 0, file.string()}), AppError::storage(kStorageFailureMessage));
  for (const auto& e : {from_sqlite_error({SQLITE_FULL, 0, ""}), from_sqlite_error({SQLITE_READONLY, 0, file.string()}),
                        from_sqlite_error({SQLITE_NOTADB, 0, file.string()}),
                        from_sqlite_error({SQLITE_IOERR_READ, 0, file.string()}), foreign_file_error(file),
                        plain_profile_error(file), migration_failed_error(file),
                        // A newer database is refused for good too: the start shows why.
                        AppError::storage("Cette base nécessite une version plus récente de Quentrovia Studio."),
                        // So is a write the failing disk refuses, at the start as on a save.
                        from_sqlite_error({io_failure::kWriteRefused, EIO, file.string()}),
                        disk_refusal_error(file.parent_path())}) {
    EXPECT_EQ(e.kind(), ErrorKind::Storage);
    EXPECT_TRUE(names_cause(e)) << e.message();
  }
  EXPECT_FALSE(names_cause(AppError::storage(kStorageFailureMessage)));
  EXPECT_FALSE(names_cause(AppError::validation(kDiskFullMessage)));
}

// A folder the program could not make durable says its cause: a flush the disk failed is the failing disk's
// refusal naming that folder, a full disk or a read-only folder their own sentence, anything else the caller's
// text. Only the causes that leave what is stored readable count as writes that cannot be made now.
TEST(FailureCauses, AFolderThatCouldNotBeMadeDurableNamesItsCause) {
  const fs::path folder = "/srv/terrain/com.quentrovia.studio/migration-backups";
  const AppError otherwise = AppError::storage("Impossible de créer la sauvegarde avant migration.");
  EXPECT_EQ(folder_failure_error(EIO, folder, otherwise), disk_refusal_error(folder));
  EXPECT_EQ(disk_refusal_error(folder),
            from_sqlite_error({io_failure::kWriteRefused, EIO, (folder / "x.sqlite").string()}));
  EXPECT_EQ(folder_failure_error(ENOSPC, folder, otherwise), AppError::storage(kDiskFullMessage));
  EXPECT_EQ(folder_failure_error(EROFS, folder, otherwise).message(),
            "Dossier de données en lecture seule : « " + folder.string() +
                " » ne peut pas être modifié, rien n’a été enregistré. Les données déjà enregistrées sont conservées ; "
                "rendez ce dossier accessible en écriture, puis recommencez.");
  for (int other : {ENOENT, EEXIST, 0}) EXPECT_EQ(folder_failure_error(other, folder, otherwise), otherwise);

  const fs::path file = folder / "x.sqlite";
  for (const AppError& e : {disk_refusal_error(folder), from_sqlite_error({SQLITE_FULL, 0, file.string()}),
                            from_sqlite_error({SQLITE_READONLY, 0, file.string()})})
    EXPECT_TRUE(writes_impossible(e)) << e.message();
  for (const AppError& e : {from_sqlite_error({SQLITE_CORRUPT, 0, file.string()}),
                            from_sqlite_error({SQLITE_IOERR_READ, EIO, file.string()}),
                            from_sqlite_error({SQLITE_BUSY, 0, file.string()}), AppError::validation(kDiskFullMessage)})
    EXPECT_FALSE(writes_impossible(e)) << e.message();
}

TEST(FailureCauses, TheLogSaysTheExtendedCodeAndTheErrno) {
  std::ostringstream out;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
  sink->set_pattern("%v");
  log::set_sinks({sink});
  (void)from_sqlite_error({SQLITE_CORRUPT, EIO, "/x.sqlite"});
  (void)from_sqlite_error({SQLITE_IOERR_WRITE, ENOSPC, "/x.sqlite"});
  (void)from_sqlite_error({SQLITE_BUSY, 0, "/x.sqlite"});
  (void)from_sqlite_error({0, EIO, ""});
  log::set_sinks({});
  EXPECT_EQ(out.str(),
            "SQLite operation failed: DatabaseCorrupt (extended code 11, errno 5: Input/output error)\n"
            "SQLite operation failed: SystemIoFailure (extended code 778, errno 28: No space left on device)\n"
            "SQLite operation failed: DatabaseBusy\n"
            "SQLite operation failed: other (errno 5: Input/output error)\n");
}

TEST(FailureCauses, AFailureKeepsItsFileAndTheErrnoSqliteHeld) {
  qv::test::TempDir dir;
  const fs::path path = dir.path() / "a.sqlite";
  auto conn = Connection::open(path);
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->execute_batch("CREATE TABLE t(id INTEGER PRIMARY KEY); INSERT INTO t VALUES (1);"));
  auto again = conn->execute("INSERT INTO t VALUES (1)");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().extended_code(), SQLITE_CONSTRAINT_PRIMARYKEY);
  EXPECT_EQ(again.error().file(), path.string());
  EXPECT_EQ(again.error().failure().file, path.string());
  EXPECT_EQ(again.error().system_errno(), 0);
  // A file that cannot be opened is named too.
  auto missing = Connection::open(dir.path() / "absent" / "b.sqlite");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().primary_code(), SQLITE_CANTOPEN);
  EXPECT_EQ(missing.error().file(), (dir.path() / "absent" / "b.sqlite").string());
  EXPECT_NE(missing.error().system_errno(), 0);
}

TEST(FailureCauses, AFileSystemRefusalAtTheStartHasItsCause) {
  EXPECT_STREQ(name_of(errno_cause(ENOSPC)), "DiskFull");
  EXPECT_STREQ(name_of(errno_cause(EDQUOT)), "DiskFull");
  EXPECT_STREQ(name_of(errno_cause(EROFS)), "ReadOnly");
  EXPECT_STREQ(name_of(errno_cause(EACCES)), "ReadOnly");
  EXPECT_STREQ(name_of(errno_cause(EPERM)), "ReadOnly");
  EXPECT_STREQ(name_of(errno_cause(EIO)), "Unreadable");
  EXPECT_STREQ(name_of(errno_cause(ENXIO)), "Unreadable");
  EXPECT_STREQ(name_of(errno_cause(ENOENT)), "Transient");
  EXPECT_STREQ(name_of(errno_cause(ELOOP)), "Transient");
}

}  // namespace
}  // namespace unit_database_sql_failure_causes
}  // namespace qv::database
