// Atomic replacement, bounded reads and stored-object reads.

#include <chrono>
#include <csignal>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "database/sealed/protected_files.hpp"
#include "database/sealed/sealed_blob.hpp"
#include "support/ends_with_test.hpp"
#include "test_support.hpp"

namespace qv::database::testing {
namespace unit_database_sealed_protected_files {

namespace {

using ProtectedFilesTest = ScratchTest;

// Looks only at the folder itself, not below it. The prefix has to match the names
// write_file_atomic gives its temporary files, otherwise the checks for an empty list prove
// nothing.
std::vector<std::string> temporary_names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(dir)) {
    auto name = entry.path().filename().string();
    if (name.starts_with(".tmp")) out.push_back(name);
  }
  return out;
}

TEST_F(ProtectedFilesTest, AtomicWriteCreatesAndReplaces) {
  auto path = dir_ / "logo.png";
  ASSERT_TRUE(write_file_atomic(path, pattern(10, 1)));
  EXPECT_EQ(get_file(path), pattern(10, 1));
  ASSERT_TRUE(write_file_atomic(path, pattern(300'000, 2)));
  EXPECT_EQ(get_file(path), pattern(300'000, 2));
  // Empty content is a valid write: it leaves a file of zero bytes, neither an error nor a removed
  // file.
  ASSERT_TRUE(write_file_atomic(path, {}));
  EXPECT_TRUE(get_file(path).empty());
  EXPECT_TRUE(temporary_names(dir_).empty());
}

TEST_F(ProtectedFilesTest, AtomicWriteFailuresLeaveTheTargetAndNoTemporaryFile) {
  auto missing = dir_ / "absent" / "file";
  auto a = write_file_atomic(missing, pattern(5));
  ASSERT_FALSE(a);
  EXPECT_TRUE(is_encrypted_storage_error(a.error()));
  // The missing parent is not created on the way to the failure.
  EXPECT_FALSE(fs::exists(dir_ / "absent"));

  // The rename onto a folder fails after the temporary file was written.
  auto folder = dir_ / "folder";
  fs::create_directory(folder);
  auto b = write_file_atomic(folder, pattern(5));
  ASSERT_FALSE(b);
  EXPECT_TRUE(is_encrypted_storage_error(b.error()));
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(temporary_names(dir_).empty());

  // A link at the target is neither followed nor replaced.
  auto real = dir_ / "real";
  put_file(real, {7});
  fs::create_symlink(real, dir_ / "link");
  ASSERT_FALSE(write_file_atomic(dir_ / "link", pattern(5)));
  EXPECT_TRUE(fs::is_symlink(dir_ / "link"));
  EXPECT_EQ(get_file(real), Bytes{7});
  EXPECT_TRUE(temporary_names(dir_).empty());

  // A bare name carries no folder in which to put the temporary file; it is refused rather than
  // taken as relative to the working directory.
  ASSERT_FALSE(write_file_atomic("relative-without-folder", pattern(5)));
}

TEST_F(ProtectedFilesTest, PausedWritesAndAPoisonedLockTouchNothing) {
  auto path = dir_ / "marker";
  put_file(path, {1});
  // The pause is set on a local ProcessState handed to the write, so it ends with this test and
  // does not reach the writes that other tests make.
  ProcessState process;
  process.pause_writes();
  auto paused = write_file_atomic(path, Bytes{2}, process);
  ASSERT_FALSE(paused);
  EXPECT_EQ(paused.error(),
            AppError::update_paused("Mise à jour en préparation. Les écritures sont temporairement suspendues."));
  EXPECT_EQ(get_file(path), Bytes{1});
  EXPECT_TRUE(temporary_names(dir_).empty());

  // Poisoning lasts for the whole process, so it is tried in a child.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    {
      // The inner scope gives the lock back before the write below. A write waits while the lock
      // is held, so the child would otherwise block on itself.
      auto backup = file_write_lock().write();
      backup->poison("backup failed");
    }
    auto r = write_file_atomic(path, Bytes{3});
    // A failed expectation in the child would be recorded only in the child's copy of the test
    // program. The result therefore travels as the exit code, and _exit leaves without running the
    // rest of the tests or the exit handlers inherited from the parent.
    bool expected = !r && r.error() == AppError::validation("Sauvegarde avant mise à jour impossible. "
                                                            "Installation suspendue, données conservées.");
    ::_exit(expected ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // WIFEXITED comes first so that a child ended by a signal counts as a failure too.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(get_file(path), Bytes{1});
  EXPECT_TRUE(temporary_names(dir_).empty());
}

TEST_F(ProtectedFilesTest, BackupHoldsOffWritesUntilItEnds) {
  auto path = dir_ / "held";
  std::atomic<bool> written{false};
  std::thread writer;
  {
    auto exclusive = file_write_lock().write();
    // Taking the lock can fail once it is poisoned, which is why the poisoning above has to stay
    // in a child process.
    ASSERT_TRUE(exclusive);
    writer = std::thread([&] {
      // An ASSERT inside the lambda leaves only the lambda. The flag then stays false, and the
      // check after the join fails as well.
      ASSERT_TRUE(write_file_atomic(path, Bytes{5}));
      written = true;
    });
    // Gives the writer time to start and reach the lock. A thread that starts late cannot fail the
    // test, since nothing is written in that case either.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(written.load());
    EXPECT_FALSE(fs::exists(path));
  }
  // The join has to stay outside the scope that holds the lock: inside it, the writer would wait
  // for the lock and the test for the writer, without end.
  writer.join();
  EXPECT_TRUE(written.load());
}

// Killed at random moments while replacing the file, a writer leaves either the old or the new content whole.
TEST_F(ProtectedFilesTest, KilledWriterLeavesTheOldOrTheNewFileWhole) {
  auto path = dir_ / "state.bin";
  // 4 << 20 is 4,194,304 bytes, enough for a replacement to take a noticeable time and for some
  // kills to land in the middle of one.
  const Bytes old_bytes = pattern(4 << 20, 1);
  const Bytes new_bytes = pattern(4 << 20, 2);
  ASSERT_TRUE(write_file_atomic(path, old_bytes));
  int saw_old = 0;
  int saw_new = 0;
  for (int round = 0; round < 12; ++round) {
    // Read before the fork, because getpid in the child would give the child's own number.
    const pid_t test_program = ::getpid();
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // A writer that never ends by itself: it goes with the test program whatever becomes of it.
      qv::test::end_with_test(test_program);
      for (;;) {
        // Writing the new and the old content in turn makes either one a possible find after the
        // kill. A refused write exits with 2, which the WIFSIGNALED check below tells apart from
        // the kill.
        if (!write_file_atomic(path, new_bytes)) ::_exit(2);
        if (!write_file_atomic(path, old_bytes)) ::_exit(2);
      }
    }
    // The delay grows from 3 ms in round 0 to 3 + 7 * 11 = 80 ms in round 11, so the kills fall at
    // different points of the writer's work.
    std::this_thread::sleep_for(std::chrono::milliseconds(3 + 7 * round));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed on its own";
    // Only the target is judged here. SIGKILL leaves the writer no chance to remove a temporary
    // file, so none is looked for.
    auto now = get_file(path);
    if (now == old_bytes) {
      ++saw_old;
    } else {
      ASSERT_EQ(now, new_bytes) << "round " << round << ": a mixed or partial file";
      ++saw_new;
    }
  }
  EXPECT_EQ(saw_old + saw_new, 12);
  // How the rounds divide between old and new depends on timing, so the two counts go into the
  // test report and are not asserted.
  RecordProperty("old", saw_old);
  RecordProperty("new", saw_new);
}

TEST_F(ProtectedFilesTest, BoundedReadLimits) {
  auto path = dir_ / "f";
  put_file(path, pattern(4'096));
  EXPECT_EQ(read_file_bounded(path, 4'096).value(), pattern(4'096));
  auto over = read_file_bounded(path, 4'095);
  ASSERT_FALSE(over);
  EXPECT_TRUE(is_encrypted_storage_error(over.error()));
  // A reader that asks for limit + 1 bytes to notice an excess would wrap to 0 at this value; the
  // largest limit still has to return the file.
  EXPECT_EQ(read_file_bounded(path, std::numeric_limits<std::uint64_t>::max()).value(), pattern(4'096));

  put_file(path, {});
  // Zero bytes are not over a limit of 0, so this is a success with empty content. It must stay
  // distinct from the error for a missing file.
  auto empty = read_file_bounded(path, 0);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_FALSE(read_file_bounded(dir_ / "missing", 10));
}

TEST_F(ProtectedFilesTest, BoundedReadRefusesLinksFoldersFifosAndDevices) {
  auto real = dir_ / "real";
  put_file(real, {1, 2});
  fs::create_symlink(real, dir_ / "link");
  auto fifo = dir_ / "fifo";
  // Nobody opens the other end of this FIFO. A plain blocking open for reading would wait for a
  // writer forever, so a wrong reader shows up as a hanging test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const fs::path& p : {dir_ / "link", dir_, fifo, fs::path("/dev/null"), fs::path("/dev/zero")}) {
    auto r = read_file_bounded(p, 1'000);
    ASSERT_FALSE(r) << p;
    EXPECT_TRUE(is_encrypted_storage_error(r.error())) << p;
  }
}

TEST_F(ProtectedFilesTest, StoredObjectReadsPlainOutsideProfilesAndSealedInside) {
  // Outside every registered folder the bytes come back as stored, even when they look sealed.
  const auto record = key_record(11, 12);
  // Sealed directly with a record while no folder is registered. This shows that the place of the
  // file decides whether it is opened as sealed, not the look of its bytes.
  auto looks_sealed = seal_blob(record, pattern(50)).value();
  put_file(dir_ / "plain", looks_sealed);
  EXPECT_EQ(read_sealed_object(dir_ / "plain", 1'000).value(), looks_sealed);

  auto profile = dir_ / "p";
  fs::create_directory(profile);
  auto key = make_profile_key(record);
  ASSERT_TRUE(register_profile_key(profile, key));
  auto path = profile / "catalog.json";
  ASSERT_TRUE(write_file_atomic(path, seal_for_path(path, pattern(70'000, 3)).value()));
  EXPECT_EQ(read_sealed_object(path, 70'000).value(), pattern(70'000, 3));
  auto over = read_sealed_object(path, 69'999);
  ASSERT_FALSE(over);
  EXPECT_TRUE(is_encrypted_storage_error(over.error()));

  // A plain file inside a profile folder is not a sealed object.
  put_file(profile / "stray", pattern(10));
  EXPECT_FALSE(read_sealed_object(profile / "stray", 1'000));
}

TEST_F(ProtectedFilesTest, StoredObjectReadRefusesFilesBeyondTheSealedBound) {
  auto profile = dir_ / "p";
  fs::create_directory(profile);
  ASSERT_TRUE(register_profile_key(profile, make_profile_key(key_record(1, 2))));
  // limit 65,536: the largest valid blob is 65,536 + 32 + 104 bytes; one more is refused before decrypting.
  auto path = profile / "obj";
  put_file(path, Bytes(65'536 + 32 + 104 + 1, 0));
  EXPECT_FALSE(read_sealed_object(path, 65'536));
}

}  // namespace
}  // namespace unit_database_sealed_protected_files
}  // namespace qv::database::testing
