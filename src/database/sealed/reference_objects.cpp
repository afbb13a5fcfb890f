#include "database/sealed/reference_objects.hpp"

#include <cerrno>

#include <nlohmann/json.hpp>

#include "database/cipher/profile_key.hpp"
#include "database/sealed/protected_files.hpp"
#include "database/sealed/sealed_blob.hpp"
#include "database/sql/connection.hpp"
#include "domain/encoding.hpp"
#include "domain/helpers.hpp"
#include "domain/log.hpp"
#include "platform/files.hpp"
#include "platform/posix_file.hpp"

namespace qv::database {
namespace fs = std::filesystem;

namespace {

AppError documentary_error() { return AppError::storage(kDocumentaryStorageMessage); }

bool exists_following_links(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// "x.pdf" becomes "x.corrupt-<uuid>", beside it.
fs::path quarantine_name(const fs::path& target) {
  fs::path moved = target;
  moved.replace_extension(".corrupt-" + new_id());
  return moved;
}

}  // namespace

std::atomic<bool>& remote_cancel_flag() {
  static std::atomic<bool> flag{false};
  return flag;
}

Status reject_special_file(const fs::path& path) {
  const auto st = platform::entry_status(path);
  if (!st) return fail(documentary_error());
  if (!st->regular()) return fail(AppError::validation(kSpecialFileMessage));
  return {};
}

Result<bool> verify_reference_object(const fs::path& path, const ObjectManifestEntry& entry, bool check_pages,
                                     const PdfPageCounter& count_pages) {
  if (!exists_following_links(path)) return false;
  TRY(reject_special_file(path));
  auto bytes = read_sealed_object(path, kReferenceObjectLimit);
  if (!bytes) return false;
  if (bytes->size() != entry.size) return false;
  auto digest = sha256_hex(*bytes);
  if (digest.empty() || digest != entry.sha256) return false;
  if (!check_pages) return true;
  if (!count_pages) return fail(AppError::validation(kUnavailableMessage));
  auto pages = TRY(count_pages(*bytes));
  if (pages != entry.pages) return fail(AppError::validation(kPageCountMismatchMessage));
  return true;
}

Status install_reference_object(const fs::path& target, const ObjectManifestEntry& entry, const fs::path& staging) {
  if (remote_cancel_flag().load()) return fail(AppError::validation(kRemoteCancelledMessage));

  bool in_place = false;
  if (exists_following_links(target)) {
    in_place = TRY(verify_reference_object(target, entry, false));
    if (!in_place) {
      TRY(reject_special_file(target));
      if (platform::rename_durably(target, quarantine_name(target))) return fail(documentary_error());
    }
  }

  if (!in_place) {
    // A hard link never replaces what another task may have placed meanwhile; the new name is durable before
    // the row that names the object commits.
    if (!platform::link_to_new(staging, target)) {
      if (errno != EEXIST) return fail(documentary_error());
      bool winner_good = TRY(verify_reference_object(target, entry, false));
      if (!winner_good) return fail(documentary_error());
    }
  }

  std::error_code removed;
  if (!fs::remove(staging, removed) || removed) return fail(documentary_error());
  return {};
}

}  // namespace qv::database

namespace qv::database {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kReferenceSweepLogTarget = "quentrovia_studio_lib::references";

bool all_hex(std::string_view s) {
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

bool lower_hex(std::string_view s) {
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool hex_digits(std::string_view s) {
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

std::string object_name(std::string_view digest) { return std::string(digest) + ".pdf"; }

// Deletes the temporary file on every way out of a write.
struct RemovedTemporary {
  fs::path path;
  ~RemovedTemporary() {
    if (!path.empty()) (void)platform::remove_file(path);
  }
};

Result<bool> holds_digest(const fs::path& path, std::string_view digest) {
  auto bytes = TRY(read_sealed_object(path, kReferenceObjectLimit));
  return sha256_hex(bytes) == digest;
}

DbResult<std::string> stored_digest(Connection& conn, std::string_view file_id) {
  return conn.query_row<std::string>("SELECT sha256 FROM reference_files WHERE id=?1", file_id);
}

// A sealed blob that no registered key covers cannot be judged: it is left for the profile that owns it.
bool unjudgeable(const fs::path& path) {
  if (profile_key_for_path(path)) return false;
  platform::FileHandle file = platform::open_to_read(path);
  if (!file.valid()) return false;
  std::uint8_t magic[8] = {};
  const auto n = platform::read_some(file.get(), magic);
  return n == 8u && std::string_view(reinterpret_cast<const char*>(magic), 8) == kSealedMagic;
}

}  // namespace

AppError local_file_error() { return AppError::storage(std::string(kLocalFileMessage)); }
AppError local_file_error(int system_errno, const fs::path& file, FileFolder folder) {
  return AppError::storage(with_file_cause(kLocalFileMessage, system_errno, file, folder));
}

Status store_reference_object(const fs::path& folder, std::string_view digest, std::span<const std::uint8_t> bytes) {
  if (auto ec = platform::make_private_dir(folder)) return fail(local_file_error(ec.value(), folder / "x"));
  const fs::path target = folder / object_name(digest);

  if (exists_following_links(target)) {
    if (!TRY(holds_digest(target, digest))) return fail(AppError::validation(std::string(kStoredCopyCorruptMessage)));
    return {};
  }

  RemovedTemporary temporary{folder / (new_id() + ".tmp")};
  auto sealed = TRY(seal_for_path(temporary.path, bytes));
  if (!platform::write_new_private_file(temporary.path, sealed, true)) {
    // An existing name was refused: nothing of ours to delete.
    const int failed = errno;
    if (failed == EEXIST) temporary.path.clear();
    return fail(local_file_error(failed, target));
  }
  auto copied = holds_digest(temporary.path, digest);
  // The copy just written, gone or unreadable, is no damaged encrypted storage: only a sealed copy that is there
  // and does not open is.
  if (!copied) return fail(profile_key_for_path(folder) && platform::entry_status(temporary.path) ? copied.error()
                                                                                                   : local_file_error());
  if (!*copied) return fail(AppError::validation(std::string(kCopyCheckFailedMessage)));

  // A hard link never replaces an object that another writer put in place meanwhile; the new name is durable
  // before the row that names the object commits.
  if (!platform::link_to_new(temporary.path, target)) {
    if (errno != EEXIST) return fail(local_file_error(errno, target));
    auto winner = holds_digest(target, digest);
    if (!winner) return fail(winner.error());
    if (!*winner) return fail(local_file_error());
  }
  return {};
}

Result<fs::path> verify_reference_file_integrity(Connection& conn, const fs::path& folder, std::string_view file_id) {
  auto digest = stored_digest(conn, file_id);
  if (!digest) {
    if (digest.error().is_no_rows()) return fail(AppError::validation(std::string(kFileRowMissingMessage)));
    return fail(digest.error().to_app_error());
  }
  if (digest->size() != 64 || !all_hex(*digest))
    return fail(AppError::validation(std::string(kStoredDigestInvalidMessage)));
  std::error_code ec;
  const fs::path base = fs::canonical(folder, ec);
  if (ec) return fail(local_file_error());
  const fs::path file = fs::canonical(folder / object_name(*digest), ec);
  if (ec) return fail(local_file_error());
  // Component by component: "objects-other/x" does not lie in "objects".
  auto b = base.begin();
  auto f = file.begin();
  for (; b != base.end(); ++b, ++f)
    if (f == file.end() || *f != *b) return fail(AppError::validation(std::string(kOpenIntegrityMessage)));
  if (!TRY(holds_digest(file, *digest))) return fail(AppError::validation(std::string(kOpenIntegrityMessage)));
  return file;
}

Result<std::vector<std::uint8_t>> read_verified_reference_file(Connection& conn, const fs::path& folder,
                                                               std::string_view file_id) {
  const fs::path file = TRY(verify_reference_file_integrity(conn, folder, file_id));
  auto bytes = TRY(read_sealed_object(file, kReferenceObjectLimit));
  auto digest = stored_digest(conn, file_id);
  if (!digest) return fail(digest.error().to_app_error());
  if (sha256_hex(bytes) != *digest) return fail(AppError::validation(std::string(kReadIntegrityMessage)));
  return bytes;
}

Result<ReferenceObjectsHold> hold_reference_objects(const fs::path& folder) {
  if (auto ec = platform::make_private_dir(folder)) return fail(local_file_error(ec.value(), folder / "x"));
  ReferenceObjectsHold hold;
  // A folder that cannot be locked (a file system without locks) is written as before.
  if (auto shared = platform::FolderLock::share(folder)) hold.lock_.emplace(std::move(*shared));
  return hold;
}

Status sweep_reference_objects(Connection& conn, const fs::path& folder) {
  std::error_code ec;
  if (!fs::exists(folder, ec)) return {};
  // Alone on the folder for the whole sweep: no import of this process or another one is between its first
  // write and its commit. A folder that cannot be locked at all is swept as before.
  auto alone = platform::FolderLock::try_acquire(folder);
  if (!alone && alone.error() == std::errc::operation_would_block) {
    log::event(kReferenceSweepLogTarget,
               nlohmann::json{{"event", "reference_objects_sweep_deferred"}, {"folder", folder.string()}}.dump());
    return {};
  }
  fs::directory_iterator it(folder, ec);
  if (ec) return fail(local_file_error());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail(local_file_error());
    std::error_code sec;
    auto status = it->symlink_status(sec);
    if (sec) return fail(local_file_error());
    if (!fs::is_regular_file(status)) continue;
    const fs::path path = it->path();
    const std::string name = path.filename().string();
    if (name.size() < 4) continue;
    bool remove = false;
    if (name.ends_with(".tmp")) {
      remove = true;
    } else if (name.ends_with(".pdf") && name.size() == 68 && hex_digits(std::string_view(name).substr(0, 64))) {
      // A digest's name in either case: the rows name it exactly, so an upper-case name stays only while a row
      // holds that same text.
      const std::string digest = name.substr(0, 64);
      auto wanted = conn.query_row<std::int64_t>(
          "SELECT EXISTS(SELECT 1 FROM reference_files WHERE sha256=?1 UNION ALL "
          "SELECT 1 FROM reference_object_pins WHERE sha256=?1)",
          digest);
      if (!wanted) return fail(wanted.error().to_app_error());
      if (*wanted == 0) {
        remove = true;
      } else if (lower_hex(digest) && !unjudgeable(path)) {
        // Only a name this store writes can match the bytes' digest; another one is kept as its row wants.
        auto good = holds_digest(path, digest);
        if (!good || !*good) {
          if (platform::rename_durably(path, folder / (digest + ".corrupt-" + new_id()))) return fail(local_file_error());
        }
      }
    }
    if (remove && platform::remove_file(path)) return fail(local_file_error());
  }
  return {};
}

}  // namespace qv::database
