/*
 * Prepares the update journal when the program starts. load_update_journal yields either a usable
 * journal with its folder or a disabled one with a reason, and writes no journal itself.
 * restore_update_state then works on the journal held by the service: it compares the recorded
 * version with the running one, settles the phase left behind, and has the result written before
 * any backup is removed. Old backups are deleted only after a move to a newer version and under
 * the installation lock.
 */
#include "updates/startup.hpp"


#include <cctype>

#include "updates/backup/retention.hpp"
#include "domain/log.hpp"
#include "platform/file_lock.hpp"
#include "platform/files.hpp"
#include "platform/posix_file.hpp"
#include "updates/semver.hpp"
#include "updates/updates.hpp"

namespace qv::updates {
namespace {

namespace fs = std::filesystem;

bool is_hyphenated_uuid(std::string_view s) {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Hyphens stand at these four places and hex digits everywhere else, giving groups of 8, 4, 4,
    // 4 and 12.
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

bool is_plain_uuid(std::string_view s) {
  if (s.size() != 32) return false;
  for (char c : s)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

bool is_uuid_text(std::string_view t) {
  if (is_plain_uuid(t) || is_hyphenated_uuid(t)) return true;
  // 38 is the 36 characters plus two braces; in the next form, 45 is the nine of "urn:uuid:" plus
  // 36. That prefix is matched in lower case only.
  if (t.size() == 38 && t.front() == '{' && t.back() == '}') return is_hyphenated_uuid(t.substr(1, 36));
  if (t.size() == 45 && t.starts_with("urn:uuid:")) return is_hyphenated_uuid(t.substr(9));
  return false;
}

Journal disabled_journal(std::string_view running_version) {
  Journal j = fresh_journal(running_version);
  j.phase = "recoverable_error";
  j.message = std::string(kDisabledJournalMessage);
  return j;
}

JournalLoad load_update_journal(const fs::path& data_dir, std::string_view running_version) {
  JournalLoad out;
  // Every refusal goes through here, so a reason comes with an empty `dir` and the disabled
  // journal. `detail` is left as it stands, which lets the parsing step fill it first.
  auto disabled = [&](std::string reason) {
    out.failure = std::move(reason);
    out.dir.clear();
    out.journal = disabled_journal(running_version);
    return out;
  };
  const fs::path dir = data_dir / kUpdatesDir;
  // A true result here is the error.
  if (platform::make_private_dir(dir)) return disabled("Dossier mise à jour indisponible");
  const fs::path file = dir / kJournalFile;
  // Nothing there, or a link to nothing: a first journal.
  std::error_code followed;
  // This status follows links, whereas entry_status below looks at the entry itself: a link to an
  // existing file passes here and is refused there.
  if (!fs::exists(fs::status(file, followed)) || followed) {
    out.dir = dir;
    out.journal = fresh_journal(running_version);
    return out;
  }
  const auto own = platform::entry_status(file);
  if (!own) return disabled("Journal inaccessible");
  if (own->directory() || own->link() || own->size > kJournalMaxBytes) {
    return disabled("Journal de mise à jour invalide");
  }
  // Bounded read: the file may have grown since it was measured.
  const auto bytes = platform::read_own_file(file, kJournalMaxBytes);
  if (!bytes) return disabled("Journal inaccessible");
  // A result longer than the limit means the file grew after its size was taken.
  if (bytes->size() > kJournalMaxBytes) return disabled("Journal de mise à jour invalide");
  const std::string text(bytes->begin(), bytes->end());
  auto journal = read_journal(text);
  if (!journal) {
    out.detail = journal.error();
    return disabled("Journal de mise à jour invalide ; aucune donnée effacée");
  }
  // The text may parse and still not be usable: only schema 1 with a recognised UUID is accepted.
  if (journal->schema_version != 1 || !is_uuid_text(journal->installation_id)) {
    return disabled("Journal de mise à jour incompatible");
  }
  out.dir = dir;
  out.journal = std::move(*journal);
  return out;
}

// Stops at the first folder that can't be removed. Those already deleted stay deleted, and their
// number is not reported.
std::expected<std::size_t, std::error_code> prune_update_backups(const fs::path& backups) {
  auto listed = scan_update_backups(backups, 2);
  if (!listed) return std::unexpected(listed.error());
  std::size_t removed = 0;
  for (const auto& folder : *listed) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (ec) return std::unexpected(ec);
    ++removed;
  }
  return removed;
}

// Fails only if the journal can't be settled; trouble with the backups is logged and the start
// goes on.
Status restore_update_state(Service& updates, std::string_view running_version) {
  bool newer = false;
  auto written = settle_journal(updates, [&](Journal& j) {
    // Must be read before running_version is overwritten below. Pre-releases count, so going from
    // 1.2.0 to 1.3.0-beta.1 is newer.
    newer = is_newer_version(j.running_version, running_version, true);
    // Only an hour, a day or seven days is kept; 30, for example, becomes 60.
    if (j.preferences.interval_minutes != 60 && j.preferences.interval_minutes != 1440 &&
        j.preferences.interval_minutes != 10080) {
      j.preferences.interval_minutes = 60;
    }
    // Any different version is recorded, an older one included, but only a newer one leads to
    // pruning.
    if (j.running_version != running_version) {
      j.previous_version = j.running_version;
      j.running_version = std::string(running_version);
      j.startup_validated = true;
      j.phase = "startup_validated";
      j.target_version.reset();
      j.downloaded = 0;
      j.total.reset();
      j.message = "Nouveau binaire démarré. Les profils verrouillés seront vérifiés à leur ouverture.";
      j.notes = std::string(release_notes());
    } else {
      switch (phase_left(j.phase)) {
        // A verified package lives in memory only and went with the last process. A known target
        // is offered again for download; without one the phase returns to idle.
        case PhaseLeft::kInterrupted:
          j.phase = j.target_version ? "available" : "idle";
          j.message = "Téléchargez à nouveau le paquet pour vérifier sa signature dans cette session.";
          j.downloaded = 0;
          break;
        // An installation was under way, yet the same version is running, so it can't be taken as
        // done.
        case PhaseLeft::kUnconfirmedInstallation:
          j.phase = "recoverable_error";
          j.message = "L’ancienne version a redémarré. L’installation n’est pas confirmée.";
          break;
        case PhaseLeft::kSettled:
          break;
      }
    }
  });
  if (!written) return fail(written.error());

  if (newer) {
    auto logger = log::get(kLogTarget);
    // Taken without waiting, and held until the end of this block, so the pruning and its logging
    // happen under it.
    auto lock = platform::ExclusiveFileLock::try_acquire(updates.dir / kLockFile);
    if (!lock) {
      logger->warn("Updater backup cleanup deferred: {}",
                   lock.error() == platform::ExclusiveFileLock::Failure::Open ? "verrou d’installation inaccessible"
                                                                               : "installation en cours ailleurs");
    } else if (auto pruned = prune_update_backups(updates.dir / kBackupsDir); !pruned) {
      logger->warn("Updater backup cleanup deferred: {}", pruned.error().message());
    } else if (*pruned > 0) {
      logger->info("Updater backups pruned: {}; keeping two complete backups", *pruned);
    }
  }
  return {};
}

}  // namespace qv::updates
