// The access check of the remote library commands, its credentials, cancel and transfer cleaning.

#include <system_error>

#include "cloud/documentary_client.hpp"
#include "cloud/documentary_credentials.hpp"
#include "cloud/remote_operation.hpp"
#include "commands/references/library.hpp"
#include "commands/references/remote.hpp"
#include "guards/guards.hpp"
#include "guards/scope.hpp"
#include "platform/posix_file.hpp"

namespace qv::commands::references {
namespace fs = std::filesystem;
namespace {

// Thirty days in seconds: 30 × 86,400.
constexpr std::chrono::seconds kAbandonedAfter{2'592'000};

// Accepts exactly 64 lowercase hexadecimal digits followed by ".part", 69 characters in all.
// Uppercase digits are refused, and other files in the folder are left alone.
bool partial_download_name(const std::string& name) {
  if (name.size() != 64 + 5 || !name.ends_with(".part")) return false;
  for (std::size_t i = 0; i < 64; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

Result<SessionUser> open_remote_library_session(App& app, bool publication) {
  if (!app.state) return fail(AppError::storage(std::string(guards::kStoreUnavailableMessage)));
  SessionUser user;
  {
    // The rights are read with the Store released: the guard and rights locks are never held with it.
    auto scope = TRY(guards::enter(*app.state, {.connection = false}));
    // Copied out because the scope ends with this block, while the user is still needed for the
    // role test and the result.
    user = scope.user();
  }
  // Both conditions must hold: a user who has the right but not the administrator role is still
  // refused.
  if (publication) {
    TRY(guards::require_right("references.publish", app.state->process));
    if (user.role != Role::Admin) return fail(AppError::forbidden(kPublicationAdminOnlyMessage));
  }
  return user;
}

Result<fs::path> reference_staging_dir(const App& app) {
  const fs::path objects = TRY(reference_objects_dir(app));
  // The staging folder sits beside the objects folder, under the same parent.
  return objects.parent_path() / "reference-staging";
}

Result<std::uint64_t> clean_abandoned_transfers(const fs::path& staging, std::chrono::system_clock::time_point now) {
  const AppError storage = AppError::storage(cloud::kDocumentaryStorageMessage);
  // Taken before the folder is listed and held by this local until the function returns, so the
  // listing and the removals both run under it.
  auto lock = TRY(cloud::acquire_sync_lock(staging));
  std::error_code ec;
  fs::directory_iterator it(staging, ec);
  if (ec) return fail(storage);
  std::uint64_t removed = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail(storage);
    const fs::path path = it->path();
    if (!partial_download_name(path.filename().string())) continue;
    const auto st = platform::entry_status(path);
    if (!st || !st->regular()) continue;
    const auto written = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(st->modified_seconds) + std::chrono::nanoseconds(st->modified_nanoseconds)));
    // A file dated in the future is kept, and so is one exactly 30 days old; one second more and
    // it goes.
    if (written > now || now - written <= kAbandonedAfter) continue;
    // Stricter than the error code alone: a file that was gone before the call makes remove return
    // false, and this too ends the cleaning with an error.
    if (!fs::remove(path, ec) || ec) return fail(storage);
    ++removed;
  }
  // A failed increment turns the iterator into the end iterator, which leaves the loop before the
  // test inside it can run; this one catches that case.
  if (ec) return fail(storage);
  cloud::set_remote_progress("Nettoyage terminé — objets validés et historiques conservés", 0, 0);
  return removed;
}

Status store_remote_credential(App& app, platform::Vault& vault, std::string_view right,
                               std::optional<std::string_view> value) {
  TRY(guards::read_central_guard(app.state ? app.state->process : process_state()));
  // Only "publish" asks for the publishing rights. Any other word, even an unknown one, opens a
  // plain session first and is refused on the next line.
  const SessionUser user = TRY(open_remote_library_session(app, right == "publish"));
  if (right != "read" && right != "publish") return fail(AppError::validation(kUnknownRightMessage));
  return cloud::store_documentary_credential(vault, user.id, right, value);
}

Status reference_remote_credentials(App& app, std::string_view right, std::optional<std::string_view> value) {
  return store_remote_credential(app, platform::native_vault(), right, value);
}

Status reference_remote_cancel(App& app) {
  // Cancelling needs an open session but not the publishing right.
  TRY(open_remote_library_session(app, false));
  cloud::request_remote_cancel();
  return {};
}

Result<std::uint64_t> reference_remote_cleanup(App& app) {
  TRY(open_remote_library_session(app, true));
  // Kept in a local so that the operation lasts until the cleaning has returned.
  auto operation = TRY(cloud::RemoteOperation::start());
  cloud::set_remote_progress("Nettoyage des transferts abandonnés", 0, 0);
  const fs::path staging = TRY(reference_staging_dir(app));
  auto removed = clean_abandoned_transfers(staging, std::chrono::system_clock::now());
  // A failure replaces the progress text with its message and is still returned. On success the
  // final text was already set by clean_abandoned_transfers.
  if (!removed) cloud::set_remote_progress(removed.error().message(), 0, 0);
  return removed;
}

}  // namespace qv::commands::references
