// One documentary operation at a time, the sync lock across opens, the cancel flag and the progress entry.

#include <filesystem>
#include <fstream>
#include <limits>

#include <gtest/gtest.h>

#include "cloud/remote_operation.hpp"
#include "database/sealed/reference_objects.hpp"
#include "support/temp_dir.hpp"

namespace unit_cloud_remote_operation {
namespace {

namespace fs = std::filesystem;
using namespace qv::cloud;

std::string message(const auto& r) { return r ? "ok" : r.error().message(); }

TEST(RemoteOperation, OnlyOneRunsAndANewOneClearsAnOldCancel) {
  request_remote_cancel();  // raised while nothing runs
  {
    auto first = RemoteOperation::start();
    ASSERT_TRUE(first);
    EXPECT_EQ(message(check_not_cancelled()), "ok");
    EXPECT_TRUE(remote_operation_running());
    EXPECT_EQ(message(RemoteOperation::start()), kOperationRunningMessage);
    EXPECT_TRUE(remote_operation_running());  // the refused one left the first in place
    request_remote_cancel();
    EXPECT_EQ(message(check_not_cancelled()), "Opération annulée — données validées conservées.");
  }
  EXPECT_FALSE(remote_operation_running());
  auto next = RemoteOperation::start();
  ASSERT_TRUE(next);
  EXPECT_EQ(message(check_not_cancelled()), "ok");
}

TEST(RemoteOperation, SyncLockKeepsOutASecondHolderUntilReleased) {
  qv::test::TempDir dir("sync");
  const fs::path staging = dir.path() / "a" / "reference-staging";
  {
    auto held = acquire_sync_lock(staging);
    ASSERT_TRUE(held) << message(held);
    EXPECT_TRUE(fs::is_regular_file(staging / "sync.lock"));
    // flock is per open file: a second open, as another process would make, is refused.
    EXPECT_EQ(message(acquire_sync_lock(staging)), kSyncLockHeldMessage);
  }
  EXPECT_EQ(message(acquire_sync_lock(staging)), "ok");
  EXPECT_EQ(fs::file_size(staging / "sync.lock"), 0u);
}

TEST(RemoteOperation, SyncLockRefusesAnIrregularLockFile) {
  qv::test::TempDir dir("sync");
  const fs::path as_dir = dir.path() / "d", as_link = dir.path() / "l";
  fs::create_directories(as_dir / "sync.lock");
  fs::create_directories(as_link);
  std::ofstream(dir.path() / "target") << "";
  fs::create_symlink(dir.path() / "target", as_link / "sync.lock");
  EXPECT_EQ(message(acquire_sync_lock(as_dir)), kIrregularFileMessage);
  EXPECT_EQ(message(acquire_sync_lock(as_link)), kIrregularFileMessage);
  // A folder that cannot be made.
  std::ofstream(dir.path() / "file") << "";
  EXPECT_EQ(message(acquire_sync_lock(dir.path() / "file" / "staging")),
            "Stockage documentaire indisponible : vérifiez l’espace disque et les permissions.");
}

// One test for the process-wide entry, in order: before any update, then the saturating advance.
TEST(RemoteOperation, ProgressEntryIsReplacedAndAdvancedWithinItsTotal) {
  EXPECT_EQ(remote_progress_done(), 0u);
  advance_remote_progress(5, 5);  // no entry: nothing happens
  EXPECT_FALSE(remote_progress());

  set_remote_progress("Téléchargement", 900, 1000);
  advance_remote_progress(900, 200);
  EXPECT_EQ(remote_progress_done(), 1000u);
  EXPECT_EQ(remote_progress()->dump(), R"({"done":1000,"label":"Téléchargement","total":1000})");

  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  set_remote_progress("Sans mesure", 0, kMax);
  advance_remote_progress(kMax - 10, 100);
  EXPECT_EQ(remote_progress_done(), kMax);

  set_remote_progress("Échec", 3, 0);
  EXPECT_EQ(remote_progress()->at("label"), "Échec");
}

}  // namespace

namespace {

// The object installation reads the same flag as the transfers: a cancel stops it before anything is
// placed, and the next operation installs again.
TEST(RemoteOperation, CancelStopsTheObjectInstallation) {
  qv::test::TempDir dir("install");
  const fs::path staging = dir.path() / "staging.part", target = dir.path() / "object.pdf";
  std::ofstream(staging) << "sealed bytes";
  const qv::database::ObjectManifestEntry entry{std::string(64, 'a'), 12, 1};
  {
    auto op = qv::cloud::RemoteOperation::start();
    ASSERT_TRUE(op);
    qv::cloud::request_remote_cancel();
    auto installed = qv::database::install_reference_object(target, entry, staging);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().message(), qv::database::kRemoteCancelledMessage);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(fs::exists(staging));  // kept for the next attempt
  }
  auto next = qv::cloud::RemoteOperation::start();
  ASSERT_TRUE(next);
  auto installed = qv::database::install_reference_object(target, entry, staging);
  ASSERT_TRUE(installed) << installed.error().diagnostic();
  EXPECT_TRUE(fs::exists(target));
  EXPECT_FALSE(fs::exists(staging));
}

}  // namespace

}  // namespace unit_cloud_remote_operation
