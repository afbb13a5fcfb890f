/*
 * Copies the data directory into a new folder before an update, and later reads such a backup back
 * with proof that it is intact. A backup run first checks that writes are paused, takes the file
 * write lock and then the store, lists the files, checks the free space, copies and hashes, and
 * writes the manifest last. A folder without a readable manifest is therefore an unfinished
 * backup, and the reader refuses it. During the database copy a second thread reports progress
 * alongside the copying one, so both share one progress object that settles which of them emits.
 */
#include "updates/backup/backup.hpp"

#include <sqlite3.h>
#include <sys/statvfs.h>

#include <openssl/evp.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "database/sealed/protected_files.hpp"
#include "database/sql/connection.hpp"
#include "domain/helpers.hpp"
#include "domain/time.hpp"
#include "guards/scope.hpp"
#include "platform/files.hpp"
#include "platform/posix_file.hpp"
#include "updates/journal.hpp"
#include "updates/startup.hpp"
#include "updates/updates.hpp"
#include "domain/crypto.hpp"

namespace qv::updates {
namespace {

namespace fs = std::filesystem;

AppError backup_failed() { return AppError::validation(kBackupFailedMessage); }

// One file found by the walk. The size is the one seen while listing and feeds the space check;
// the copy loop measures the file again.
struct Listed {
  fs::path path;
  std::uint64_t size = 0;
};

// Tests before adding, so a refused sum leaves the total unchanged: with a total 5 below the
// maximum, adding 6 returns false.
bool add_checked(std::uint64_t& total, std::uint64_t more) {
  if (more > std::numeric_limits<std::uint64_t>::max() - total) return false;
  total += more;
  return true;
}

// Folders of secrets and older copies that a backup leaves where they are: directly in the data directory,
// or directly in a profile folder of "cloud-profiles".
bool skipped_folder(const fs::path& relative) {
  // The walk never passes an empty path, so there is a last part.
  // "cloud-profiles/p1/recovery-backups" has three parts and is skipped; "other/recovery-backups"
  // has two and is copied.
  std::vector<std::string> parts;
  for (const auto& p : relative) parts.push_back(p.string());
  const std::string& name = parts.back();
  if (name != "recovery-backups" && name != "encryption-recovery-v1" && name != "migration-backups") return false;
  return parts.size() == 1 || (parts.size() == 3 && parts[0] == "cloud-profiles");
}

// Goes down the tree depth first and adds each file to the shared list and total. The first entry
// that can't be handled ends the whole backup, so a partial list is never copied from.
Status walk(const fs::path& data_dir, const fs::path& folder, std::vector<Listed>& list, std::uint64_t& total) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return fail(backup_failed());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail(backup_failed());
    const fs::path path = it->path();
    const fs::path relative = path.lexically_relative(data_dir);
    // Backups are themselves made under the updates folder; without this skip each new one would
    // contain all earlier ones.
    if (relative.empty() || *relative.begin() == kUpdatesDir) continue;
    const auto st = platform::entry_status(path);
    if (!st) return fail(backup_failed());
    // A link is neither followed nor copied: the backup would copy what it points at, anywhere.
    if (st->link()) return fail(backup_failed());
    if (st->directory()) {
      if (skipped_folder(relative)) continue;
      TRY(walk(data_dir, path, list, total));
      continue;
    }
    // A pipe, a socket or a device would block the copy or stream into it for ever.
    if (!st->regular()) return fail(backup_failed());
    // Tested before the file is added, so exactly the maximum number of files is still accepted.
    if (list.size() >= kMaxBackupFiles) return fail(backup_failed());
    if (!add_checked(total, st->size)) return fail(backup_failed());
    list.push_back({path, st->size});
  }
  return {};
}

struct DigestFree {
  void operator()(EVP_MD_CTX* c) const { ossl::EVP_MD_CTX_free(c); }
};

// A running digest whose first failure sticks: later updates do nothing and the final call returns
// nothing, so callers check only there. Reading the result finalises the context, which allows it
// once per object.
class Sha256 {
 public:
  Sha256() : ctx_(ossl::EVP_MD_CTX_new()) {
    ok_ = ctx_ && ossl::EVP_DigestInit_ex(ctx_.get(), ossl::EVP_sha256(), nullptr) == 1;
  }
  void update(const std::uint8_t* data, std::size_t n) {
    ok_ = ok_ && ossl::EVP_DigestUpdate(ctx_.get(), data, n) == 1;
  }
  std::optional<std::string> hex() {
    std::array<std::uint8_t, 32> out{};
    unsigned int n = 0;
    if (!ok_ || ossl::EVP_DigestFinal_ex(ctx_.get(), out.data(), &n) != 1 || n != out.size()) return std::nullopt;
    return hex_lower(out);
  }

 private:
  std::unique_ptr<EVP_MD_CTX, DigestFree> ctx_;
  bool ok_ = false;
};

// The byte count and SHA-256 of a file, read in blocks of 65,536 bytes.
std::optional<std::pair<std::uint64_t, std::string>> hash_file(const fs::path& path) {
  platform::FileHandle fd = platform::open_to_read(path);
  if (!fd.valid()) return std::nullopt;
  Sha256 sha;
  std::vector<std::uint8_t> buffer(kCopyBuffer);
  std::uint64_t count = 0;
  while (true) {
    const auto n = platform::read_some(fd.get(), buffer);
    if (!n) return std::nullopt;
    // An empty result is a read error, a count of zero is the end of the file; only the second may
    // lead to a digest.
    if (*n == 0) break;
    sha.update(buffer.data(), *n);
    count += *n;
  }
  auto digest = sha.hex();
  if (!digest) return std::nullopt;
  return std::pair{count, *digest};
}

// Copies through one buffer with a running digest, flushes, then reads the copy back: same count, same digest.
std::optional<std::pair<std::uint64_t, std::string>> copy_verified(const fs::path& source, const fs::path& target) {
  platform::FileHandle in = platform::open_to_read(source);
  if (!in.valid()) return std::nullopt;
  platform::FileHandle out = platform::create_private_file(target);
  if (!out.valid()) return std::nullopt;
  Sha256 sha;
  std::vector<std::uint8_t> buffer(kCopyBuffer);
  std::uint64_t count = 0;
  while (true) {
    const auto n = platform::read_some(in.get(), buffer);
    if (!n) return std::nullopt;
    if (*n == 0) break;
    if (!platform::write_all(out.get(), {buffer.data(), *n})) return std::nullopt;
    sha.update(buffer.data(), *n);
    count += *n;
  }
  if (platform::fsync_retrying(out.get()) != 0) return std::nullopt;
  // Gives up the write handle before the copy is opened again for reading.
  out = platform::FileHandle();
  const auto digest = sha.hex();
  const auto back = hash_file(target);
  // The first digest covers the bytes read from the source, the second those the copy gives back,
  // so a short or altered write shows up here.
  if (!digest || !back || back->first != count || back->second != *digest) return std::nullopt;
  return back;
}

// A missing file counts as 0, which suits the ticker: it may look before the database copy has
// been created.
std::uint64_t current_size(const fs::path& path) {
  const auto st = platform::entry_status(path);
  return st ? st->size : 0;
}

// Polls the size of the database copy every 250 ms while it is made: the copy's share of the progress, up to
// 95 % of the database file (the rest is reported once the copy is done).
class CopyTicker {
 public:
  CopyTicker(BackupProgress& progress, fs::path copy, std::uint64_t source_size, std::uint64_t done_before)
      : thread_([this, &progress, copy = std::move(copy), source_size, done_before] {
          std::unique_lock lock(mutex_);
          while (!stop_) {
            // Dividing first keeps the product from overflowing. For a source of 1,000,000 bytes
            // the cap is 950,000; with 200,000 done before and 500,000 copied so far, 700,000 is
            // reported.
            const std::uint64_t share = std::min(source_size / 100 * 95, current_size(copy));
            std::uint64_t estimate = done_before;
            if (!add_checked(estimate, share)) estimate = std::numeric_limits<std::uint64_t>::max();
            progress.advance(estimate);
            // Waiting releases the mutex, which lets the destructor set the flag. The predicate
            // ends the wait at once on a stop and ignores wake-ups without one.
            wake_.wait_for(lock, std::chrono::milliseconds(250), [this] { return stop_; });
          }
        }) {}
  // The flag changes under the mutex, so the notice can't fall between the thread's test and its
  // sleep. The join guarantees that no tick uses the progress object after the ticker is gone.
  ~CopyTicker() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  // Declared last on purpose: members are built in this order, and the thread uses the mutex, the
  // condition and the flag as soon as it starts.
  std::thread thread_;
};

// Flushes the file's content first and then its folder, since a new file's name may be lost in a
// crash while the folder is not yet on disk.
Status write_manifest(const fs::path& folder, const nlohmann::json& manifest) {
  const std::string text = manifest.dump();
  const fs::path path = folder / kBackupManifest;
  platform::FileHandle fd = platform::create_private_file(path);
  if (!fd.valid()) return fail(backup_failed());
  if (!platform::write_all(fd.get(), {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}) ||
      platform::fsync_retrying(fd.get()) != 0) {
    return fail(backup_failed());
  }
  fd = platform::FileHandle();
  if (!platform::sync_folder(folder)) return fail(backup_failed());
  return {};
}

}  // namespace

// Emits only when the whole percentage rises. With a total of 200, 50 gives 25 % and is sent; 51
// still gives 25 % and stays silent. Values past the total are cut to it.
void BackupProgress::advance(std::uint64_t done) {
  const std::uint64_t shown = std::min(done, total_);
  // The product is formed in 128 bits because a size times 100 can exceed 64. A total of zero
  // counts as complete and avoids the division.
  const unsigned percent = total_ == 0 ? 100u : static_cast<unsigned>(static_cast<unsigned __int128>(shown) * 100 / total_);
  unsigned previous = last_percent_.load();
  // A failed exchange reloads the previous value. If the other thread has reached this percentage
  // meanwhile, the loop ends without a win and nothing is emitted, so no percentage is sent twice.
  while (previous < percent && !last_percent_.compare_exchange_weak(previous, percent)) {
  }
  if (previous < percent) emit_(shown, total_);
}

// Sends the closing event only if 100 % has not been reported yet, as with an empty data
// directory, where no file advances the progress.
void BackupProgress::finish() {
  if (last_percent_.exchange(100) < 100) emit_(total_, total_);
}

std::optional<std::uint64_t> free_space_of(const fs::path& path) {
  struct statvfs st {};
  if (::statvfs(path.c_str(), &st) != 0) return std::nullopt;
  // Counts the blocks open to an unprivileged process, not all free ones, in units of the fragment
  // size.
  return static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
}

// Expects that nothing else writes to the data directory meanwhile. An error on the way leaves the
// new folder without a complete manifest; it is not removed here.
Result<fs::path> backup_before_update(const BackupInput& input) {
  const fs::path& data_dir = input.data_dir;
  // 1. The database file of the open store, if it has one on disk.
  std::optional<fs::path> database;
  if (input.connection) {
    // SQLite gives an empty name for a temporary or in-memory database. The database then stays
    // unset, and every file takes the plain copy path.
    const char* name = sqlite3_db_filename(input.connection->handle(), "main");
    if (name && *name && std::string_view(name) != ":memory:") {
      std::error_code ec;
      // Resolved so that it compares equal to the resolved paths in the copy loop, however the
      // store spelled it.
      fs::path canonical = fs::canonical(name, ec);
      if (ec) return fail(backup_failed());
      database = std::move(canonical);
    }
  }
  // 2–4. What will be copied, and room for it, three packages and the installation's margin.
  std::vector<Listed> list;
  std::uint64_t total = 0;
  TRY(walk(data_dir, data_dir, list, total));
  std::uint64_t required = total;
  // The division rules out an overflow of the multiplication below. Files of 500 MB and a package
  // of 100 MB need 800 MB plus the margin.
  if (input.package_size > std::numeric_limits<std::uint64_t>::max() / 3 ||
      !add_checked(required, input.package_size * 3) || !add_checked(required, kInstallationMargin)) {
    return fail(backup_failed());
  }
  const auto free = input.free_space(data_dir);
  if (!free) return fail(backup_failed());
  if (*free < required) return fail(AppError::validation(kNoSpaceMessage));

  // 5. A new folder: the copies at their paths relative to the data directory, "backup.json" beside them.
  const fs::path folder = data_dir / kUpdatesDir / kBackupsDir / new_id();
  const fs::path& copies = folder;
  // Every folder is made durable in its parent as it is made, and every folder that receives a copy is flushed
  // before the manifest is written: a manifest never outlives a copy it lists.
  if (platform::make_folders(copies)) return fail(backup_failed());
  // A set, so a folder that receives many copies is flushed once.
  std::set<fs::path> filled;

  BackupProgress progress(input.emit, total);
  progress.start();
  nlohmann::json files = nlohmann::json::array();
  std::uint64_t done = 0;
  for (const Listed& file : list) {
    // Progress adds up present sizes while the total comes from the walk; the two may differ, and
    // the progress object cuts off any excess.
    const std::uint64_t size_now = current_size(file.path);
    std::error_code cec;
    const fs::path canonical = fs::canonical(file.path, cec);
    const fs::path relative = file.path.lexically_relative(data_dir);
    if (cec || relative.empty()) return fail(backup_failed());
    const std::string name = file.path.filename().string();
    const bool lock_file = name == "client.lock";
    // For "/d/q.sqlite" these are "/d/q.sqlite-wal" and "/d/q.sqlite-shm". They belong to the live
    // file; beside a copy made through the connection, SQLite could take them for the copy's own.
    const bool journal_of_database =
        database && (canonical == fs::path(database->string() + "-wal") || canonical == fs::path(database->string() + "-shm"));
    if (lock_file || journal_of_database) {
      // Counted in the total, never copied: the progress still ends at the total.
      done = std::min(done + size_now, std::numeric_limits<std::uint64_t>::max());
      progress.advance(done);
      continue;
    }
    const fs::path target = copies / relative;
    // A true result means an error here, the reverse of the sync calls.
    if (platform::make_folders(target.parent_path())) return fail(backup_failed());
    filled.insert(target.parent_path());
    std::optional<std::pair<std::uint64_t, std::string>> copied;
    if (database && canonical == *database) {
      {
        // The inner block ends the ticker before the copy is flushed and hashed, also when the
        // copy fails and returns early.
        CopyTicker ticker(progress, target, size_now, done);
        TRY(database::backup_database_to(*input.connection, target, *database));
      }
      if (!platform::sync_file(target)) return fail(backup_failed());
      // The database copy need not equal its source byte for byte, so its digest is taken from the
      // copy alone and not compared with the source.
      copied = hash_file(target);
    } else {
      copied = copy_verified(file.path, target);
    }
    if (!copied) return fail(backup_failed());
    nlohmann::json entry = nlohmann::json::object();
    entry["bytes"] = copied->first;
    entry["path"] = lossy_text(relative.string());
    entry["sha256"] = copied->second;
    files.push_back(std::move(entry));
    if (!add_checked(done, size_now)) done = std::numeric_limits<std::uint64_t>::max();
    progress.advance(done);
  }
  // Added even if no file lies directly in it.
  filled.insert(copies);
  for (const fs::path& f : filled)
    if (!platform::sync_folder(f)) return fail(backup_failed());

  // 8. The manifest, keys in byte order (nlohmann's objects keep them so), written last.
  nlohmann::json manifest = nlohmann::json::object();
  manifest["automaticRestore"] = false;
  manifest["binaryVersion"] = input.binary_version;
  // Reached only after all copies are verified or hashed and their folders flushed; the reader
  // insists on this value.
  manifest["complete"] = true;
  manifest["createdAt"] = time::format_rfc3339(system_clock().wall());
  manifest["files"] = std::move(files);
  manifest["historicalBackups"] = "retained-in-original-location-not-duplicated";
  manifest["keys"] = "retained-in-os-vault";
  manifest["lockedProfiles"] = "copied-without-migration";
  manifest["schemaVersion"] = 1;
  TRY(write_manifest(folder, manifest));
  progress.finish();
  return folder;
}

// All or nothing: one bad entry, size or digest refuses the whole backup. Files in the folder that
// the manifest doesn't list are ignored.
Result<std::vector<BackupCopy>> read_update_backup(const fs::path& folder) {
  const auto unreadable = [] { return fail(AppError::validation(kBackupUnreadableMessage)); };
  platform::FileHandle fd = platform::open_to_read(folder / kBackupManifest);
  if (!fd.valid()) return unreadable();
  std::string text;
  std::array<std::uint8_t, kCopyBuffer> buffer{};
  for (;;) {
    const auto n = platform::read_some(fd.get(), buffer);
    if (!n) return unreadable();
    if (*n == 0) break;
    text.append(reinterpret_cast<const char*>(buffer.data()), *n);
    // Checked after every block, so an oversized file is dropped at most one block past the limit.
    if (text.size() > kMaxBackupManifestBytes) return unreadable();
  }
  // Without exceptions, malformed text yields a discarded value, which the object test below turns
  // away.
  const nlohmann::json manifest = nlohmann::json::parse(text, nullptr, false);
  if (!manifest.is_object() || manifest.value("complete", false) != true || !manifest.contains("files") ||
      !manifest["files"].is_array()) {
    return unreadable();
  }
  std::vector<BackupCopy> copies;
  for (const auto& entry : manifest["files"]) {
    // Only unsigned numbers pass, so a negative or fractional byte count can't be converted into a
    // wrong size.
    if (!entry.is_object() || !entry.contains("path") || !entry["path"].is_string() || !entry.contains("bytes") ||
        !entry["bytes"].is_number_unsigned() || !entry.contains("sha256") || !entry["sha256"].is_string()) {
      return unreadable();
    }
    const fs::path relative = entry["path"].get<std::string>();
    // A listed path stays inside the backup: no root, no "..".
    if (relative.empty() || relative.is_absolute()) return unreadable();
    // Refuses even a ".." that would stay inside, such as "a/../b".
    for (const auto& part : relative)
      if (part == "..") return unreadable();
    copies.push_back({relative, {}, entry["bytes"].get<std::uint64_t>(), entry["sha256"].get<std::string>()});
  }
  // The copies beside the manifest; a backup of an earlier version keeps them under its "data" folder.
  const auto lays_in = [&](const fs::path& base) {
    // A cheap test of type and size that picks the layout. One mismatch rejects the base for all
    // copies, so the two layouts are never mixed.
    for (const BackupCopy& c : copies) {
      const auto st = platform::entry_status(base / c.relative);
      if (!st || !st->regular() || st->size != c.bytes) return false;
    }
    return true;
  };
  fs::path base = folder;
  if (!lays_in(base)) {
    base = folder / kBackupDataDir;
    if (!lays_in(base)) return unreadable();
  }
  for (BackupCopy& c : copies) {
    c.copy = base / c.relative;
    // Full hashing happens once the layout is settled; a wrong digest is final and does not lead
    // to a try of the other folder.
    const auto read = hash_file(c.copy);
    if (!read || read->first != c.bytes || read->second != c.sha256) return unreadable();
  }
  return copies;
}

// Both the write lock and the store are held by locals until the return, which keeps the files
// still for the whole copy. Writes must already be paused by the caller.
Result<fs::path> run_update_backup(App& app, std::uint64_t package_size) {
  if (!app.state || !app.state->process.writes_paused.load()) return fail(backup_failed());
  auto write_lock = database::file_write_lock().write();
  if (!write_lock) return fail(backup_failed());
  auto store = guards::hold_store_for_backup(*app.state);
  if (!store) return fail(backup_failed());
  if (app.data_dir.empty()) return fail(backup_failed());
  BackupInput input;
  input.data_dir = app.data_dir;
  // A borrowed pointer, valid because the store stays held until the backup returns.
  input.connection = (*store)->connection.get();
  input.package_size = package_size;
  // The version is only recorded in the manifest; without a service or journal the backup still
  // runs, with the input's default.
  if (Service* service = service_of(app)) {
    if (auto journal = current_journal(*service, kUnavailableMessage)) input.binary_version = journal->running_version;
  }
  // Also called from the ticker's thread during the database copy, so it must not rely on running
  // on the caller's thread.
  input.emit = [&app](std::uint64_t done, std::uint64_t total) {
    app.emit("updates:backup-progress", nlohmann::json{{"done", done}, {"total", total}}.dump());
  };
  return backup_before_update(input);
}

}  // namespace qv::updates
