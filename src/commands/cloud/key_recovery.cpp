#include "commands/cloud/key_recovery.hpp"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "app/app_state.hpp"
#include "cloud/account/account.hpp"
#include "cloud/account/session_steps.hpp"
#include "cloud/cloud_state.hpp"
#include "cloud/errors.hpp"
#include "cloud/key_recovery/recovery_key.hpp"
#include "cloud/platform_call.hpp"
#include "database/cipher/profile_database.hpp"
#include "database/cipher/profile_key.hpp"
#include "database/sealed/protected_files.hpp"
#include "database/sealed/sealed_blob.hpp"
#include "guards/active_data_dir.hpp"
#include "guards/guards.hpp"
#include "guards/scope.hpp"
#include "platform/dialogs.hpp"
#include "platform/open_dialog.hpp"
#include "platform/posix_file.hpp"
#include "platform/save_dialogs.hpp"
#include "domain/crypto.hpp"

namespace qv::commands::cloud {
namespace fs = std::filesystem;
using namespace ::qv::cloud;
using namespace ::qv::cloud::detail;
namespace {

constexpr std::string_view kDialogFilter = "Clé de récupération Quentrovia";

struct WipedPhrase {
  std::string& text;
  ~WipedPhrase() {
    // The whole buffer, not only the length in use.
    if (text.capacity() > 0) ossl::OPENSSL_cleanse(text.data(), text.capacity());
    text.clear();
  }
};

// Whether `path` lies inside `folder`, component by component, as both are written.
bool inside(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

// Writes the file as a new one (never over an existing file, no link followed) and flushes it to the disk. A
// file this call created is removed again when a later step fails, so that no half file is left to be taken
// for a key.
Status write_new_file(const fs::path& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(cloud_error_from_io(std::error_code(errno, std::generic_category())));
  std::error_code failure;
  std::size_t done = 0;
  while (!failure && done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) failure = std::error_code(n < 0 ? errno : EIO, std::generic_category());
    else done += static_cast<std::size_t>(n);
  }
  if (!failure && ::fsync(fd) != 0) failure = std::error_code(errno, std::generic_category());
  if (failure) {
    // Only the file this call created: the same inode as the open descriptor.
    struct stat mine {}, there {};
    if (::fstat(fd, &mine) == 0 && ::lstat(path.c_str(), &there) == 0 && mine.st_dev == there.st_dev &&
        mine.st_ino == there.st_ino) {
      ::unlink(path.c_str());
    }
    ::close(fd);
    return fail(cloud_error_from_io(failure));
  }
  if (::close(fd) != 0) {
    ::unlink(path.c_str());
    return fail(cloud_error_from_io(std::error_code(errno, std::generic_category())));
  }
  // The new name is on the disk only with its folder: a key file answered as written survives a power cut.
  if (!platform::sync_parent_folder(path)) {
    const std::error_code flushed(errno, std::generic_category());
    ::unlink(path.c_str());
    return fail(cloud_error_from_io(flushed));
  }
  return {};
}

std::shared_ptr<const database::ProfileKey> candidate_key(const Key32& key, std::string_view identifier) {
  std::array<std::uint8_t, 32> id{};
  ossl::SHA256(reinterpret_cast<const unsigned char*>(identifier.data()), identifier.size(), id.data());
  return std::make_shared<const database::ProfileKey>(std::span<const std::uint8_t, 32>(key),
                                                      std::span<const std::uint8_t, 32>(id));
}

}  // namespace

Result<bool> cloud_key_export(App& app, std::string phrase) {
  WipedPhrase wiped{phrase};
  ProcessState& process = app.state ? app.state->process : process_state();
  TRY(guards::check_central_guard(process));
  if (!app.state) return fail(vault_storage_error());
  // The local session is only verified: the scope is left at once.
  TRY(guards::enter(*app.state, {.connection = false}));
  const fs::path data_dir = TRY(guards::active_data_dir(app));
  const std::uint64_t generation = ::qv::cloud::session_generation();
  auto key = database::profile_key_for_path(data_dir);
  if (!key) return fail(AppError::session(kNoEncryptedProfileMessage));

  // The background part: the file's content first (a phrase outside the rules is refused before any dialog).
  std::string content = TRY(write_recovery_key(*key, phrase));
  platform::SaveDialog& dialog = platform::save_dialog_of(app);
  auto choice = dialog.show(platform::SaveDialogRequest{"Sauvegarder la clé chiffrée de ce profil",
                                                        std::string(kDialogFilter),
                                                        {"qvkey"},
                                                        std::string(kRecoveryFileName)});
  if (!choice) return fail(choice.error());
  if (choice->kind == platform::SaveDialogChoice::Kind::Cancelled) return false;
  TRY(guards::check_central_guard(process));
  if (::qv::cloud::session_generation() != generation) return fail(AppError::session(kExportSessionChangedMessage));
  if (choice->kind != platform::SaveDialogChoice::Kind::Path) {
    return fail(cloud_error_from_fs(std::make_error_code(std::errc::invalid_argument)));
  }
  const fs::path& path = choice->path;
  if (inside(path, data_dir) || path.extension() != ".qvkey") return fail(AppError::session(kKeepOutsideMessage));
  TRY(write_new_file(path, content));
  return true;
}

Result<bool> cloud_key_restore(App& app, std::string phrase) {
  WipedPhrase wiped{phrase};
  const std::uint64_t generation = ::qv::cloud::session_generation();
  if (!app.cloud) return fail(vault_storage_error());
  Cloud& cloud = *app.cloud;
  std::unique_lock sign_in(cloud.sign_in, std::try_to_lock);
  if (!sign_in.owns_lock()) return fail(AppError::session(kSignInBusyMessage));
  if (!cloud.configured) return fail(AppError::session(kCentralConfigurationRequiredMessage));
  auto slot = TRY(lock_slot(cloud));
  // The browser sign-in under way at the choice of organisation, else the account in hand.
  std::optional<Vault>& source = cloud.signing_in ? cloud.signing_in : cloud.vault;
  if (!source) return fail(AppError::session(kRestoreSignInMessage));
  Vault vault = *source;
  KeepInSlot keep{source, vault};
  if (TRY(read_denied_marker(*cloud.credentials, main_name_of(cloud, vault.subject)))) {
    return fail(AppError::session(kDeviceRevokedMessage));
  }
  const std::string ca = ca_file(app);
  const std::int64_t now = now_seconds(app);
  // A restore needs the platform's word on the account now, not the permit in hand.
  if (const SessionOutcome outcome = confirm_session(app, cloud, ca, vault, now); outcome != SessionOutcome::Confirmed) {
    if (outcome == SessionOutcome::PlatformUnreachable) return fail(AppError::session(kOnlineRequiredMessage));
    return fail(outcome_error(outcome));
  }
  if (!vault.organization) return fail(AppError::session(kChooseOrganizationMessage));
  auto permit = refresh_offline_permit(cloud, ca, vault, *vault.organization, now);
  if (!permit) {
    if (permit.error().message() == kRevokedMessage) return fail(record_revocation(app, cloud, vault));
    return fail(permit.error());
  }
  (void)store_vault(cloud, vault);

  const std::string identifier = profile_identifier(cloud.settings, vault.subject, *vault.organization);
  const fs::path folder = cloud.profiles_dir / identifier;
  std::error_code ec;
  if (fs::symlink_status(folder / kRevokedFile, ec).type() != fs::file_type::not_found && !ec) {
    return fail(AppError::session(kKnownRevocationMessage));
  }
  if (!fs::exists(fs::symlink_status(folder / kStorageMarkerFile, ec))) {
    return fail(AppError::session(kNoCompleteProfileMessage));
  }
  const std::string entry = "profile-key:" + identifier;
  if (auto present = TRY(vault_entry_get(*cloud.credentials, entry))) {
    wipe(*present);
    return fail(AppError::session(kKeyPresentMessage));
  }

  // The background part: dialog, file, unsealing, proofs, credential.
  platform::OpenDialog* dialog = TRY(platform::open_dialog_of(app));
  auto chosen = dialog->show(
      platform::OpenDialogRequest{"Restaurer la clé de ce profil", std::string(kDialogFilter), {"qvkey"}});
  if (!chosen) return fail(chosen.error());
  if (!*chosen) return false;
  auto file = TRY(database::read_file_bounded(**chosen, kRecoveryFileLimit));
  Key32 key = TRY(unseal_recovery_key(file, phrase, identifier));
  auto candidate = candidate_key(key, identifier);
  auto marker = database::read_file_bounded(folder / kStorageMarkerFile, 4'096);
  if (!marker) {
    wipe_key(key);
    return fail(AppError::storage(kEncryptedStorageMessage));
  }
  auto opened = database::open_sealed_blob(*candidate, *marker, 64);
  if (!opened) {
    wipe_key(key);
    return fail(opened.error());
  }
  if (std::string_view(reinterpret_cast<const char*>(opened->data()), opened->size()) != "complete") {
    wipe_key(key);
    return fail(AppError::session(kKeyMismatchMessage));
  }
  {
    auto conn = database::open_keyed_connection(*candidate, folder / kProfileDatabaseFile);
    if (!conn) {
      wipe_key(key);
      return fail(conn.error());
    }
  }
  if (::qv::cloud::session_generation() != generation) {
    wipe_key(key);
    return fail(AppError::session(kRestoreCancelledMessage));
  }
  std::string written(reinterpret_cast<const char*>(key.data()), key.size());
  wipe_key(key);
  auto stored = vault_entry_set(*cloud.credentials, entry, written);
  if (!stored) {
    wipe(written);
    return fail(stored.error());
  }
  auto back = vault_entry_get(*cloud.credentials, entry);
  const bool same = back && *back && **back == written;
  if (back && *back) wipe(**back);
  wipe(written);
  if (!same) {
    // A wrong value left in the entry would make the profile unopenable and every later restore answer "La clé
    // existe déjà": the entry this call wrote (absent before) goes.
    (void)vault_entry_delete(*cloud.credentials, entry);
    if (!back) return fail(back.error());
    return fail(cloud_error_plain());
  }
  return true;
}

}  // namespace qv::commands::cloud
