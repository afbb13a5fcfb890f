#include "database/sealed/reference_objects.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "database/sealed/protected_files.hpp"
#include "domain/encoding.hpp"
#include "domain/helpers.hpp"

namespace qv::database {
namespace fs = std::filesystem;

namespace {

AppError documentary_error() { return AppError::storage(kDocumentaryStorageMessage); }

bool exists_following_links(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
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
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return fail(documentary_error());
  if (!S_ISREG(st.st_mode)) return fail(AppError::validation(kSpecialFileMessage));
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
      if (::rename(target.c_str(), quarantine_name(target).c_str()) != 0) return fail(documentary_error());
    }
  }

  if (!in_place) {
    // A hard link never replaces what another task may have placed meanwhile.
    if (::linkat(AT_FDCWD, staging.c_str(), AT_FDCWD, target.c_str(), 0) != 0) {
      if (errno != EEXIST) return fail(documentary_error());
      bool winner_good = TRY(verify_reference_object(target, entry, false));
      if (!winner_good) return fail(documentary_error());
    }
  }

  if (::unlink(staging.c_str()) != 0) return fail(documentary_error());
  return {};
}

}  // namespace qv::database
