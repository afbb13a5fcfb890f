#pragma once
// Start-up of the update service: the updates folder, "state.json" loaded (or made fresh) and checked, the
// journal settled for this run (`restore_update_state`), and old update backups pruned after an update. It
// never fails the application's start: an unusable journal disables the service for this run, leaves the
// file exactly as it was and says why once in the log.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "domain/app_error.hpp"
#include "updates/journal.hpp"

namespace qv::updates {

struct Service;

inline constexpr std::string_view kUpdatesDir = "updates";
inline constexpr std::string_view kLockFile = "installation.lock";
inline constexpr std::string_view kBackupsDir = "backups";
inline constexpr std::uintmax_t kJournalMaxBytes = 262'144;
inline constexpr std::string_view kLogTarget = "quentrovia_studio_lib::updates";
inline constexpr std::string_view kDisabledJournalMessage =
    "Mises à jour indisponibles : journal local inaccessible ou invalide. Vos données restent accessibles ; "
    "aucun journal n’a été remplacé.";

// The outcome of loading "updates/state.json": the journal to run with, or the reason the service is
// disabled (the journal is then the disabled one and `dir` is empty).
struct JournalLoad {
  Journal journal;
  std::filesystem::path dir;
  std::string failure;  // empty on success
  std::string detail;   // what the reader refused, for the log
};
JournalLoad load_update_journal(const std::filesystem::path& data_dir, std::string_view running_version);

// The journal of a disabled service: fresh, phase "recoverable_error", the disabled message.
Journal disabled_journal(std::string_view running_version);

// The UUID text forms accepted for an installation id (hyphenated, 32 digits, braced, URN).
bool is_uuid_text(std::string_view text);

// Records a new running version or settles an operation the last run left unfinished, writes the journal
// when that changed its text (a fresh journal, a file in another form included), and prunes update backups after an update to a newer version.
Status restore_update_state(Service& updates, std::string_view running_version);

// Removes the update backups beyond the two newest complete ones (unfinished ones first); the number removed,
// or the first failure.
std::expected<std::size_t, std::error_code> prune_update_backups(const std::filesystem::path& backups);

}  // namespace qv::updates
