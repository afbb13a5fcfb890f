// The small remote library commands on a signed-in store: who may store a token, the cancel request, and
// which partial downloads the cleaning removes.

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "cloud/documentary_credentials.hpp"
#include "cloud/remote_operation.hpp"
#include "commands/references/remote.hpp"
#include "guards/guards.hpp"
#include "support/file_times.hpp"
#include "support/memory_vault.hpp"
#include "support/signed_in_store.hpp"
#include "support/temp_dir.hpp"

namespace unit_commands_references_remote_commands {
namespace {

namespace fs = std::filesystem;
using namespace qv::commands::references;
using Clock = std::chrono::system_clock;

// Accepts a plain status as well as a result carrying a value; the value is dropped, so tests that
// need it read it separately.
std::string message(const auto& r) { return r ? "ok" : r.error().message(); }

// Starts from the session opened by the base fixture, which is not an administrator's; tests
// change role with sign_in. The vault is handed to store_remote_credential as an argument and is
// not part of app.
class RemoteCommands : public qv::maps_test::SignedIn {
 protected:
  void SetUp() override {
    SignedIn::SetUp();
    app.state = state.get();
    app.data_dir = data.path();
  }
  qv::test::TempDir data{"data"};
  qv::test::MemoryVault vault;
  qv::App app;
};

TEST_F(RemoteCommands, CredentialsCheckTheSessionThenTheRight) {
  const std::string token(64, 'c');
  EXPECT_EQ(message(store_remote_credential(app, vault, "read", token)), "ok");
  // The entry name joins the user id and the right, so two accounts, or two rights of one account,
  // never share a token.
  EXPECT_EQ(vault.entries.at("com.quentrovia.studio.references|00000000-0000-4000-8000-0000000000a1:read").bytes, token);
  // A technician may not hold a publishing token, whatever its rights.
  EXPECT_EQ(message(store_remote_credential(app, vault, "publish", token)), kPublicationAdminOnlyMessage);
  // Rights are matched with their case: "Read" is not "read".
  EXPECT_EQ(message(store_remote_credential(app, vault, "Read", token)), kUnknownRightMessage);

  sign_in("admin", "00000000-0000-4000-8000-0000000000b2");
  EXPECT_EQ(message(store_remote_credential(app, vault, "publish", token)), "ok");
  // A null value deletes the entry instead of storing an empty token.
  EXPECT_EQ(message(store_remote_credential(app, vault, "publish", std::nullopt)), "ok");
  // What remains is the first user's read token; the administrator's publishing token was added,
  // then removed.
  EXPECT_EQ(vault.entries.size(), 1u);

  sign_out();
  // Both the session and the right are wrong here, and the session message wins, which fixes the
  // order of the checks.
  EXPECT_EQ(message(store_remote_credential(app, vault, "Read", token)), qv::guards::kSessionLockedMessage);
  vault.up = false;
  sign_in("technician");
  EXPECT_EQ(message(store_remote_credential(app, vault, "read", token)), qv::cloud::kVaultUnavailableMessage);
}

TEST_F(RemoteCommands, CancelNeedsASessionAndRaisesTheFlagEvenWhenNothingRuns) {
  sign_out();
  EXPECT_EQ(message(reference_remote_cancel(app)), qv::guards::kSessionLockedMessage);
  // A refused cancel must leave the flag down. check_not_cancelled takes no app, so the flag is
  // shared beyond this fixture.
  EXPECT_EQ(message(qv::cloud::check_not_cancelled()), "ok");
  sign_in("reader", "00000000-0000-4000-8000-0000000000c3");
  EXPECT_EQ(message(reference_remote_cancel(app)), "ok");
  EXPECT_EQ(message(qv::cloud::check_not_cancelled()), "Opération annulée — données validées conservées.");
  auto next = qv::cloud::RemoteOperation::start();  // the next operation starts uncancelled
  EXPECT_EQ(message(qv::cloud::check_not_cancelled()), "ok");
}

// The date is set after the stream, a temporary, has closed at the end of its statement; a later
// write would bring the modification time back to the present.
void touch(const fs::path& p, Clock::time_point written) {
  std::ofstream(p) << "partiel";
  qv::test::set_modified(p, written);
}

TEST_F(RemoteCommands, CleaningRemovesOnlyOldPartialDownloadsNamedByTheirDigest) {
  const fs::path staging = data.path() / "reference-staging";
  fs::create_directories(staging);
  // Taken once and passed to the cleaning as well, otherwise the file aged exactly 30 days would
  // be slightly older by the time it is judged.
  const auto now = Clock::now();
  const std::string a(64, 'a'), b(64, 'b'), c(64, 'c'), d(64, 'd');
  touch(staging / (a + ".part"), now - std::chrono::hours(24 * 31));
  touch(staging / (b + ".part"), now - std::chrono::hours(24 * 29));
  // 30 * 86,400 s = 2,592,000 s: the age has to exceed the limit, not just reach it.
  touch(staging / (c + ".part"), now - std::chrono::seconds(2'592'000));  // exactly 30 days: kept
  touch(staging / (d + ".part"), now + std::chrono::hours(1));            // written in the future: kept
  // This file and the next two are 40 days old, so their names alone keep them: capital letters,
  // another extension, a stem that is no digest.
  touch(staging / (std::string(64, 'A') + ".part"), now - std::chrono::hours(24 * 40));
  touch(staging / (a + ".pdf"), now - std::chrono::hours(24 * 40));
  touch(staging / "notes.part", now - std::chrono::hours(24 * 40));
  fs::create_directories(staging / (std::string(64, 'e') + ".part"));
  // The target is 40 days old and the link's name is well formed, so judging the link by its
  // target's age would make it look abandoned.
  fs::create_symlink(staging / (a + ".pdf"), staging / (std::string(64, 'f') + ".part"));

  auto removed = clean_abandoned_transfers(staging, now);
  ASSERT_TRUE(removed) << message(removed);
  EXPECT_EQ(*removed, 1u);
  EXPECT_FALSE(fs::exists(staging / (a + ".part")));
  std::size_t left = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(staging)) ++left;
  // Nine entries were created and one was removed, which leaves eight; the lock file stays after
  // the cleaning has finished.
  EXPECT_EQ(left, 9u);  // the eight kept entries and "sync.lock"

  // Another holder of the lock keeps the cleaning out.
  auto held = qv::cloud::acquire_sync_lock(staging);
  // Succeeds although "sync.lock" already exists: the lock is what is held on the file, not its
  // presence. While it is held, the cleaning fails at once instead of waiting.
  ASSERT_TRUE(held);
  EXPECT_EQ(message(clean_abandoned_transfers(staging, now)), qv::cloud::kSyncLockHeldMessage);
}

TEST_F(RemoteCommands, CleaningCommandIsForTheAdministratorAndCreatesTheFolder) {
  EXPECT_EQ(message(reference_remote_cleanup(app)), kPublicationAdminOnlyMessage);
  sign_in("admin", "00000000-0000-4000-8000-0000000000b2");
  auto removed = reference_remote_cleanup(app);
  ASSERT_TRUE(removed) << message(removed);
  EXPECT_EQ(*removed, 0u);
  EXPECT_TRUE(fs::is_directory(data.path() / "reference-staging"));
  EXPECT_EQ(qv::cloud::remote_progress()->at("label"), "Nettoyage terminé — objets validés et historiques conservés");
  EXPECT_FALSE(qv::cloud::remote_operation_running());

  // Kept in a named variable because the operation counts as running for as long as this object
  // lives.
  auto other = qv::cloud::RemoteOperation::start();
  EXPECT_EQ(message(reference_remote_cleanup(app)), qv::cloud::kOperationRunningMessage);
}

}  // namespace

}  // namespace unit_commands_references_remote_commands
